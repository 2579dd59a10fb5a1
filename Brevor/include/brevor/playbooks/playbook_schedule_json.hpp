// The JSON form of a PlaybookSchedule, with the keys of its YAML mapping:
// "recurrence" and "time" always, "dayOfWeek", "dayOfMonth" and "date" only
// when present. An export schedule record keeps a schedule as this text.
// Stateless; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "brevor/playbooks/playbook_schedule.hpp"
#include "brevor/transport/json_coding.hpp"

namespace brevor {

// Reading fails (orlim::JsonError naming the key) for a missing or null
// "recurrence" or "time", a value of the wrong kind, a fractional number where
// an integer belongs, or a recurrence other than the four texts; other keys
// are ignored, and a null optional member reads as absent.
template <>
struct JsonCoding<PlaybookSchedule> {
    static PlaybookSchedule decode(const orlim::JsonReader& reader);
    // Keys sorted, as every orlim::Json tree keeps them.
    static orlim::Json encode(const PlaybookSchedule& schedule);
    static std::string typeName() { return "PlaybookSchedule"; }
};

// Compact text with the keys in the mapping's order ("recurrence", "time",
// "dayOfWeek", "dayOfMonth", "date") and "/" escaped, as the platform's
// encoder writes it by default. Throws orlim::JsonError for a text that is
// not valid UTF-8.
std::string playbookScheduleJSON(const PlaybookSchedule& schedule);

// Nothing when `text` is not JSON or not a schedule; the reason is dropped.
std::optional<PlaybookSchedule> playbookScheduleFromJSON(std::string_view text);

}  // namespace brevor

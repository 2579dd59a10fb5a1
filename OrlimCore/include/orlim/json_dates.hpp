// Dates as JSON values: ISO-8601 text in UTC with whole seconds (see
// iso8601.hpp), read strictly through JsonReader. Thread-safe.
#pragma once

#include <optional>
#include <string_view>

#include "orlim/clock.hpp"
#include "orlim/json.hpp"

namespace orlim {

// This node as a date. Throws JsonError naming the node when it is not a
// string or not ISO-8601 text.
SysTime readDate(const JsonReader& node);
// A required date under `key`: missing or null fails like any required field.
SysTime readDate(const JsonReader& object, std::string_view key);
// An optional date: nothing for a missing or null key; a present value that is
// not a date fails.
std::optional<SysTime> readOptionalDate(const JsonReader& object, std::string_view key);

// The JSON string of a date; the fraction of a second is not written.
Json dateJson(SysTime time);

}  // namespace orlim

// One line of a backup's manifest per section: how the section's run ended,
// an explanation for the user, its counts and where its index file lies.
// A plain value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <orlim/json.hpp>

#include "veltocore/archive/change_counts.hpp"

namespace velto {

struct SectionSummary {
    enum class Status { complete, partial, notPermitted, notAvailable, failed, disabled };

    std::string id;  // the section's catalogue ID, also its index file's base name
    std::string title;
    Status status = Status::complete;
    std::optional<std::string> message;
    ChangeCounts counts;
    std::optional<std::string> index;  // "sections/<id>.json" when the index was written

    static std::string_view rawValue(Status status);
    // Exact raw values only; nothing for any other text.
    static std::optional<Status> parseStatus(std::string_view rawValue);

    orlim::Json toJson() const;
    // Throws orlim::JsonError; also for an id that could name something
    // outside the sections folder (BackupFormat::isPathComponent).
    static SectionSummary fromJson(const orlim::JsonReader& json);

    friend bool operator==(const SectionSummary&, const SectionSummary&) = default;
};

}  // namespace velto

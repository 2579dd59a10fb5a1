// The six counts of a section summary: items new, changed and unchanged
// against the parent backup, removed since it, and unreadable. A plain value.
#pragma once

#include <cstdint>

#include <orlim/json.hpp>

namespace velto {

struct ChangeCounts {
    std::int64_t total = 0;  // new_ + changed + unchanged
    std::int64_t new_ = 0;   // JSON key "new"
    std::int64_t changed = 0;
    std::int64_t unchanged = 0;
    std::int64_t removed = 0;
    std::int64_t failed = 0;

    // All six keys are always written and required when read.
    orlim::Json toJson() const;
    // Throws orlim::JsonError.
    static ChangeCounts fromJson(const orlim::JsonReader& json);

    friend bool operator==(const ChangeCounts&, const ChangeCounts&) = default;
};

}  // namespace velto

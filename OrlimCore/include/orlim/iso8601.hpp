// ISO-8601 internet date-time text, the form of every date in our JSON
// documents: UTC, whole seconds, "Z" ("2026-12-14T06:04:07Z"). Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orlim/clock.hpp"

namespace orlim {

// Writes `time` in UTC with the fraction of a second cut off (towards the past).
std::string formatISO8601(SysTime time);

// Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a numeric offset ("+01:00",
// "-0530"). Nothing for any other form: fractions of a second, lower-case
// letters, spaces, out-of-range fields (month 13, 30 February, hour 24,
// second 60, offset beyond 23:59) and moments SysTime cannot hold (before 1678
// or after 2261).
std::optional<SysTime> parseISO8601(std::string_view text);

}  // namespace orlim

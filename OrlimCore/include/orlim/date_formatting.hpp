// Dates and durations as people read them, in a locale and a time zone: the
// platform's date styles, relative dates ("yesterday", "3 hours ago"),
// durations ("1h 15m") and fixed patterns. An empty locale or zone means the
// user's (see user_locale.hpp). Thread-safe.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "orlim/clock.hpp"

namespace orlim {

enum class DateStyle {
    Omitted,
    Abbreviated,  // en_US: "Dec 14, 2026"
    Complete,     // en_US: "Monday, December 14, 2026"
};

enum class TimeStyle {
    Omitted,
    Shortened,  // en_US: "6:04 AM" (hours and minutes)
    Standard,   // en_US: "6:04:07 AM"
};

// The locale's own form for the pair of styles, e.g. en_US "Dec 14, 2026, 6:04 AM"
// for Abbreviated/Shortened (as the locale data writes it: U+202F before AM/PM).
// Both omitted gives the empty text. Throws std::invalid_argument for an unknown zone.
std::string formatDate(SysTime time, DateStyle date, TimeStyle timeStyle, std::string_view locale = {},
                       std::string_view timeZone = {});

// `time` relative to `now` in words, with named forms where the locale has them
// and full unit names: "now", "30 seconds ago", "3 hours ago", "yesterday",
// "2 days ago", "last week", "in 5 minutes". Seconds, minutes and hours are
// rounded to the nearest whole unit; days, weeks, months and years count
// calendar boundaries in `timeZone` (a moment late yesterday is "yesterday"
// even when fewer than 24 hours have passed).
std::string formatRelativeDate(SysTime time, SysTime now, std::string_view locale = {},
                               std::string_view timeZone = {});

// A whole-second duration in hours, minutes and seconds with abbreviated unit
// names, units of value zero left out: en_US "1m 15s", "1h", "25h 0m 3s" is
// "25h 3s", zero is "0s". A negative duration counts as zero.
std::string formatDuration(std::chrono::seconds duration, std::string_view locale = {});

// `time` written with an ICU/Unicode date pattern ("yyyy-MM-dd'T'HHmmss'Z'").
std::string formatDatePattern(SysTime time, std::string_view pattern, std::string_view locale = {},
                              std::string_view timeZone = {});

// Reads text written with a date pattern, as the platform's date formatter
// reads it: the whole text must be consumed and fields must be in range, but
// numeric fields may be shorter than the pattern's ("2025-3-14"), a literal
// missing at the very end is tolerated and a zone field may name any offset.
// Callers that need the exact form also compare formatDatePattern of the
// result with the text. Nothing when the text does not read.
std::optional<SysTime> parseDatePattern(std::string_view text, std::string_view pattern,
                                        std::string_view locale = {}, std::string_view timeZone = {});

}  // namespace orlim

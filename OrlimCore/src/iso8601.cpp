/*
 * Formats a SysTime as UTC text to the whole second. Parses only the fixed form
 * YYYY-MM-DDTHH:MM:SS followed by Z or an offset of ±HH:MM or ±HHMM. Fractions of a second are
 * dropped when formatting and refused when parsing, since anything after the seconds must be a
 * valid zone.
 */
#include "orlim/iso8601.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace orlim {
namespace {

using namespace std::chrono;

// Reads `count` decimal digits at `pos`; nothing when any is not a digit.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count) {
    // Only plain digits pass, so a sign or a space fails; with at most four digits requested here,
    // value stays well within int.
    if (pos + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// The zone suffix as seconds east of UTC.
std::optional<int> zoneOffsetSeconds(std::string_view zone) {
    if (zone == "Z") {
        return 0;
    }
    // "+05:30" has six characters with a colon at index 3, and "+0530" has five; hours above 23 or
    // minutes above 59 fail.
    if (zone.size() != 5 && zone.size() != 6) {
        return std::nullopt;
    }
    const char sign = zone[0];
    if (sign != '+' && sign != '-') {
        return std::nullopt;
    }
    const bool colon = zone.size() == 6;
    if (colon && zone[3] != ':') {
        return std::nullopt;
    }
    const auto hours = digits(zone, 1, 2);
    const auto minutes = digits(zone, colon ? 4 : 3, 2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59) {
        return std::nullopt;
    }
    const int seconds = *hours * 3600 + *minutes * 60;
    // Example: "-0130" gives -(1 * 3600 + 30 * 60) = -5400 seconds.
    return sign == '-' ? -seconds : seconds;
}

}  // namespace

std::string formatISO8601(SysTime time) {
    // floor rather than truncation puts a moment before 1970 that carries a fraction into the
    // earlier second and day.
    const auto secs = floor<seconds>(time);
    const auto day = floor<days>(secs);
    const year_month_day date{sys_days{day}};
    const hh_mm_ss clock{secs - day};
    // Years print with at least four digits; 32 bytes leave room for a sign and extra year digits.
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                                static_cast<int>(clock.seconds().count()));
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::optional<SysTime> parseISO8601(std::string_view text) {
    // 2026-12-14T06:04:07 is 19 characters; the zone follows.
    constexpr std::size_t zoneStart = 19;
    // The length check comes first, so every fixed position read below lies in range.
    if (text.size() < zoneStart + 1 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    const auto y = digits(text, 0, 4);
    const auto mo = digits(text, 5, 2);
    const auto d = digits(text, 8, 2);
    const auto h = digits(text, 11, 2);
    const auto mi = digits(text, 14, 2);
    const auto s = digits(text, 17, 2);
    const auto offset = zoneOffsetSeconds(text.substr(zoneStart));
    if (!y || !mo || !d || !h || !mi || !s || !offset) {
        return std::nullopt;
    }
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    // date.ok() rejects days past the month's end, such as 2026-02-30, and months 0 or 13.
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) {
        return std::nullopt;
    }
    // Subtracting the offset yields UTC: 06:00:00+02:00 becomes 04:00:00Z.
    const std::int64_t epochSeconds = sys_days{date}.time_since_epoch().count() * std::int64_t{86400} +
                                      *h * 3600 + *mi * 60 + *s - *offset;
    // Second counts beyond what SysTime's duration holds, less one for margin, give nothing
    // instead of an overflowing cast.
    constexpr std::int64_t limit = duration_cast<seconds>(SysTime::duration::max()).count() - 1;
    if (epochSeconds > limit || epochSeconds < -limit) {
        return std::nullopt;
    }
    return SysTime(duration_cast<SysTime::duration>(seconds(epochSeconds)));
}

}  // namespace orlim

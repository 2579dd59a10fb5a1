/*
 * Parses an internet date-time by checking its zone's shape here, passing the first 19 characters
 * plus the zone to orlim's strict whole-second parser, and adding any fraction to the result. The
 * fraction is read here because the strict parser gets only whole seconds.
 */
#include "reading/internet_date_time.hpp"

#include <chrono>
#include <string>

#include <orlim/iso8601.hpp>

namespace velto {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<orlim::SysTime> InternetDateTime::parse(std::string_view text) {
    // "YYYY-MM-DDTHH:MM:SS" is 19 characters; a fraction and the zone follow.
    constexpr std::size_t kSecondsEnd = 19;
    // Exactly 19 characters means there is no zone, so it fails like anything shorter.
    if (text.size() <= kSecondsEnd) {
        return std::nullopt;
    }
    std::size_t zoneStart = kSecondsEnd;
    std::chrono::nanoseconds fraction{0};
    if (text[kSecondsEnd] == '.') {
        std::size_t end = kSecondsEnd + 1;
        // Each digit is weighted by a scale that starts at a tenth of a second: ".25" gives
        // 2×100,000,000 + 5×10,000,000 = 250,000,000 ns. After the ninth digit the scale is 0, so
        // later digits add nothing.
        std::int64_t scale = 100'000'000;
        while (end < text.size() && isDigit(text[end])) {
            fraction += std::chrono::nanoseconds((text[end] - '0') * scale);
            scale /= 10;
            ++end;
        }
        if (end == kSecondsEnd + 1) {
            return std::nullopt;
        }
        zoneStart = end;
    }
    const std::string_view zone = text.substr(zoneStart);
    // The strict reader also takes "+0200"; the internet form always has the colon.
    if (zone != "Z" && (zone.size() != 6 || zone[3] != ':')) {
        return std::nullopt;
    }
    std::string whole(text.substr(0, kSecondsEnd));
    whole.append(zone);
    const auto seconds = orlim::parseISO8601(whole);
    if (!seconds) {
        return std::nullopt;
    }
    // The duration_cast truncates any part of the fraction finer than the clock's own tick.
    return *seconds + std::chrono::duration_cast<orlim::SysTime::duration>(fraction);
}

}  // namespace velto

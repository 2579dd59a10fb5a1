/*
 * Bridges UTF-8 strings, locale and zone identifiers, and SysTime to their ICU counterparts, and
 * turns ICU error codes into exceptions. Empty identifiers fall back to the user's locale or the
 * process's default zone.
 */
#include "icu_support.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include "orlim/user_locale.hpp"

namespace orlim::icu_support {

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

void check(UErrorCode status, const char* what) {
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string(what) + " failed: " + u_errorName(status));
    }
}

icu::Locale locale(std::string_view identifier) {
    const std::string id = identifier.empty() ? userLocale() : std::string(identifier);
    return icu::Locale::createCanonical(id.c_str());
}

std::unique_ptr<icu::TimeZone> timeZone(std::string_view identifier) {
    if (identifier.empty()) {
        return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    }
    // A lookup that fails compares equal to the unknown zone; only an explicit request for
    // "Etc/Unknown" is allowed to return it.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(fromUtf8(identifier)));
    // ICU answers an unknown identifier with the "Etc/Unknown" zone (GMT).
    if (!zone || (*zone == icu::TimeZone::getUnknown() && identifier != "Etc/Unknown")) {
        throw std::invalid_argument("unknown time zone \"" + std::string(identifier) + "\"");
    }
    return zone;
}

UDate toUDate(SysTime time) {
    // Any part below one millisecond survives only as far as a double's precision allows.
    return std::chrono::duration<double, std::milli>(time.time_since_epoch()).count();
}

std::optional<SysTime> fromUDate(UDate date) {
    using Rep = SysTime::duration::rep;
    if (!std::isfinite(date)) {
        return std::nullopt;
    }
    // Whole milliseconds in integers: a double of nanoseconds would lose the
    // last digits of a present-day moment.
    const double whole = std::floor(date);
    // The bound keeps whole * 1,000,000, plus a rounded fraction of at most 1,000,000, below Rep's
    // maximum.
    constexpr double limit = static_cast<double>(std::numeric_limits<Rep>::max() / 1'000'000 - 1);
    if (whole > limit || whole < -limit) {
        return std::nullopt;
    }
    // floor keeps the fraction in [0, 1): 1.5 ms gives 1,000,000 + 500,000 ns, and -1.5 ms gives
    // -2,000,000 + 500,000 = -1,500,000 ns.
    const auto nanos = static_cast<Rep>(whole) * 1'000'000 + static_cast<Rep>(std::llround((date - whole) * 1e6));
    return SysTime(std::chrono::duration_cast<SysTime::duration>(std::chrono::nanoseconds(nanos)));
}

}  // namespace orlim::icu_support

// Conversions between our types and ICU's, shared by the date and text layers.
// Internal to OrlimCore: ICU headers never reach a public header.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include "orlim/clock.hpp"

namespace orlim::icu_support {

// Ill-formed UTF-8 becomes U+FFFD, one per maximal ill-formed subsequence.
icu::UnicodeString fromUtf8(std::string_view text);
std::string toUtf8(const icu::UnicodeString& text);

// Throws std::runtime_error naming `what` when ICU reports a failure.
void check(UErrorCode status, const char* what);

// An ICU locale for an identifier; empty means userLocale().
icu::Locale locale(std::string_view identifier);

// An ICU zone for an IANA identifier; empty means the process's zone. Throws
// std::invalid_argument for an identifier the zone data does not know.
std::unique_ptr<icu::TimeZone> timeZone(std::string_view identifier);

// ICU counts milliseconds since 1970 in a double.
UDate toUDate(SysTime time);
// Nothing when the moment lies outside what SysTime can hold.
std::optional<SysTime> fromUDate(UDate date);

}  // namespace orlim::icu_support

#include "kelvar/managed_config_key.hpp"

#include <orlim/json.hpp>

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace kelvar::codec {

namespace {

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// The C locale regardless of the process's locale, so a decimal comma in the
// user's locale never changes what a setting means.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::optional<bool> decodeBoolean(std::string_view text) {
    std::string lower;
    lower.reserve(text.size());
    for (char c : text) {
        lower.push_back(asciiLower(c));
    }
    if (lower == "true" || lower == "1" || lower == "yes") {
        return true;
    }
    if (lower == "false" || lower == "0" || lower == "no") {
        return false;
    }
    return std::nullopt;
}

std::string encodeBoolean(bool value) {
    return value ? "true" : "false";
}

std::optional<std::int64_t> decodeInteger(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    for (char c : digits) {
        if (!isAsciiDigit(c)) {
            return std::nullopt;
        }
    }
    // from_chars takes "-" but not "+"; the digits were checked above.
    std::string_view number = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) {
        return std::nullopt;
    }
    return value;
}

std::string encodeInteger(std::int64_t value) {
    return std::to_string(value);
}

std::optional<double> decodeDouble(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // strtod would skip leading white space; the whole text must be the number.
    switch (text.front()) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
        return std::nullopt;
    default:
        break;
    }
    const std::string copy(text);  // strtod needs the terminating NUL
    char* end = nullptr;
    double value = strtod_l(copy.c_str(), &end, cLocale());
    // A NUL inside the text also ends the conversion early and is refused here.
    if (end != copy.c_str() + copy.size()) {
        return std::nullopt;
    }
    // Out-of-range texts give infinity or zero, as the conversion reads them.
    return value;
}

std::string encodeDouble(double value) {
    return orlim::formatDouble(value);
}

}  // namespace kelvar::codec

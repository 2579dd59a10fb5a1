// Reading the text fields of stored Jamf Pro records. Pure functions; safe
// from any thread.
#pragma once

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace velto::recordtext {

// The first of the texts that is present and not empty.
inline std::optional<std::string> firstNonEmpty(std::initializer_list<std::optional<std::string>> texts) {
    for (const auto& text : texts) {
        if (text && !text->empty()) return text;
    }
    return std::nullopt;
}

// Plain decimal digits with an optional "-" (no exponent, no separators)
// within the signed 64-bit range.
inline std::optional<std::int64_t> decimalInt64(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::int64_t value = 0;
    const char* end = text->data() + text->size();
    auto [stop, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

}  // namespace velto::recordtext

// Plain ASCII checks and case mapping, for the text layer's fast paths: on
// ASCII text, full case mapping, case folding and grapheme clusters reduce to
// byte rules, and ICU's conversions to UTF-16 cost more than the work itself.
// Internal to OrlimCore.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace orlim::ascii_text {

inline bool isAscii(std::string_view text) {
    const char* at = text.data();
    std::size_t left = text.size();
    // Eight bytes at a time: most texts searched are long and plain.
    for (; left >= 8; at += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0) return false;
    }
    for (; left > 0; ++at, --left) {
        if ((static_cast<unsigned char>(*at) & 0x80) != 0) return false;
    }
    return true;
}

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
inline char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

}  // namespace orlim::ascii_text

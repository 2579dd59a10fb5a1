// Unicode scalars and user-perceived characters of UTF-8 text: decoding,
// character classes, trimming and grapheme-cluster boundaries, for the rules
// that speak of letters, digits, white space or "characters". Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orlim {

// The scalars of UTF-8 text; each ill-formed sequence becomes U+FFFD.
std::u32string decodeUtf8(std::string_view text);
std::string encodeUtf8(std::u32string_view scalars);
// Appends one scalar in UTF-8; a surrogate or a value past U+10FFFF is
// written as U+FFFD, as encodeUtf8 does.
void appendUtf8(std::string& out, char32_t scalar);

// Letters, marks and numbers: general categories L*, M* and N*.
bool isAlphanumeric(char32_t c);
// Any character with a numeric value (digits of every script, "½", "Ⅻ").
bool isNumeric(char32_t c);
// The Unicode Uppercase and Lowercase properties.
bool isUppercase(char32_t c);
bool isLowercase(char32_t c);
// Space separators, general category Zs.
bool isSpaceSeparator(char32_t c);
// White space and line breaks: categories Z*, U+0009 to U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t c);

// `text` without the leading and trailing scalars for which `drop` is true.
std::string_view trimScalars(std::string_view text, bool (*drop)(char32_t));

// Byte offsets of the boundaries between user-perceived characters (extended
// grapheme clusters), from 0 to text.size() inclusive; {0} for empty text.
// "e" + U+0301 + "x" has the boundaries {0, 3, 4}.
std::vector<std::size_t> graphemeBoundaries(std::string_view text);

}  // namespace orlim

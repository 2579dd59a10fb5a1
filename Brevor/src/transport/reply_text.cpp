/*
 * Turns a failed reply's body into bounded text that can be shown. A UTF-16 byte-order mark
 * selects UTF-16; any other body is read as UTF-8. The body is cut at kReplyTextBytes without
 * splitting a character, and ICU's decoding macros map ill-formed sequences and control characters
 * to the replacement character.
 */
#include <algorithm>
#include <cstdint>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "transport/transport_support.hpp"

namespace brevor::detail {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// C0 controls other than tab, LF and CR, plus DEL and the C1 range 0x80–0x9F.
bool isShownAsReplacement(UChar32 c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F);
}

// A negative `c` is what the ICU NEXT macros give for an ill-formed sequence. Any other value
// reaching the unsafe append is a valid scalar, because the caller maps surrogates to -1.
void appendScalar(std::string& text, UChar32 c) {
    if (c < 0 || isShownAsReplacement(c)) {
        text += kReplacement;
        return;
    }
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    text.append(bytes, static_cast<std::size_t>(length));
}

// Well-formed sequences are copied byte for byte instead of being re-encoded. The extra 16 bytes
// of reserve leave room for a few three-byte replacements.
std::string fromUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() + 16);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t i = 0; i < length;) {
        const std::int64_t start = i;
        UChar32 c;
        // ICU stops an ill-formed sequence after its maximal subpart.
        U8_NEXT(data, i, length, c);
        if (c >= 0 && !isShownAsReplacement(c)) {
            text.append(bytes.data() + start, static_cast<std::size_t>(i - start));
        } else {
            text += kReplacement;
        }
    }
    return text;
}

std::string fromUtf16(std::string_view bytes, bool bigEndian) {
    // An odd last byte is dropped here; replyText accounts for it.
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    std::string text;
    text.reserve(units.size() + 16);
    const auto length = static_cast<std::int32_t>(units.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(units.data(), i, length, c);
        // A lone surrogate reads as U+FFFD.
        appendScalar(text, U_IS_SURROGATE(c) ? -1 : c);
    }
    return text;
}

}  // namespace

std::string replyText(std::string_view body) {
    std::string text;
    bool cut = false;
    if (body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF")) {
        const bool bigEndian = body[0] == '\xFE';
        const std::string_view units = body.substr(2);
        cut = units.size() > kReplyTextBytes;
        // Without a cut, an odd count is rounded down to whole units, so 11 bytes become 10 and
        // the eleventh is reported separately.
        std::size_t size = cut ? kReplyTextBytes : units.size() & ~std::size_t{1};
        // Not within a surrogate pair: its first half would read as U+FFFD.
        if (cut && (static_cast<unsigned char>(units[size - (bigEndian ? 2 : 1)]) & 0xFC) == 0xD8) size -= 2;
        text = fromUtf16(units.substr(0, size), bigEndian);
        // A last odd byte is too little for a character.
        if (!cut && size < units.size()) text += kReplacement;
    } else {
        cut = body.size() > kReplyTextBytes;
        std::size_t size = std::min(body.size(), kReplyTextBytes);
        // Not within a character: its bytes would read as ill-formed.
        for (int i = 0; i < 3 && cut && (static_cast<unsigned char>(body[size]) & 0xC0) == 0x80; ++i) --size;
        text = fromUtf8(body.substr(0, size));
    }
    if (cut) text += "\u2026";
    return text;
}

}  // namespace brevor::detail

#include "orlim/unicode_scalars.hpp"

#include <memory>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "ascii_text.hpp"
#include "icu_support.hpp"

namespace orlim {
namespace {

// Decodes the scalar at `i`, moving `i` past it.
char32_t nextScalar(std::string_view text, int32_t& i) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// Decodes the scalar ending at `i`, moving `i` to its start.
char32_t previousScalar(std::string_view text, int32_t& i) {
    UChar32 c;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool inCategories(char32_t c, uint32_t mask) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0;
}

}  // namespace

std::u32string decodeUtf8(std::string_view text) {
    std::u32string scalars;
    int32_t i = 0;
    while (i < static_cast<int32_t>(text.size())) {
        scalars.push_back(nextScalar(text, i));
    }
    return scalars;
}

void appendUtf8(std::string& out, char32_t c) {
    uint8_t buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    const UChar32 scalar = c <= 0x10FFFF && !U_IS_SURROGATE(c) ? static_cast<UChar32>(c) : 0xFFFD;
    U8_APPEND_UNSAFE(buffer, length, scalar);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::string encodeUtf8(std::u32string_view scalars) {
    std::string out;
    for (char32_t c : scalars) appendUtf8(out, c);
    return out;
}

bool isAlphanumeric(char32_t c) {
    return inCategories(c, U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK);
}

bool isNumeric(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isUppercase(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool isLowercase(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

bool isSpaceSeparator(char32_t c) {
    return inCategories(c, U_GC_ZS_MASK);
}

bool isWhitespaceOrNewline(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || inCategories(c, U_GC_Z_MASK);
}

std::string_view trimScalars(std::string_view text, bool (*drop)(char32_t)) {
    int32_t begin = 0;
    while (begin < static_cast<int32_t>(text.size())) {
        int32_t next = begin;
        if (!drop(nextScalar(text, next))) {
            break;
        }
        begin = next;
    }
    auto end = static_cast<int32_t>(text.size());
    while (end > begin) {
        int32_t previous = end;
        if (!drop(previousScalar(text, previous))) {
            break;
        }
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

namespace {

// Opening a character break iterator loads its rules and costs far more than
// most texts take to walk; ICU's iterators are not shared across threads, so
// each thread keeps one and points it at each new text.
icu::BreakIterator& characterBreaks() {
    thread_local const std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        icu_support::check(status, "creating a character break iterator");
        return made;
    }();
    return *breaks;
}

}  // namespace

std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    std::vector<std::size_t> boundaries;
    // In ASCII every character stands alone but CR LF, which is one.
    if (ascii_text::isAscii(text)) {
        boundaries.reserve(text.size() + 1);
        boundaries.push_back(0);
        for (std::size_t at = 1; at <= text.size(); ++at) {
            if (at < text.size() && text[at - 1] == '\r' && text[at] == '\n') continue;
            boundaries.push_back(at);
        }
        return boundaries;
    }
    UErrorCode status = U_ZERO_ERROR;
    // A UTF-8 UText makes the iterator's indexes byte offsets. The iterator
    // keeps pointing at the text after this returns, but reads it again only
    // once given new text.
    UText utext = UTEXT_INITIALIZER;
    utext_openUTF8(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
    icu_support::check(status, "opening text");
    const std::unique_ptr<UText, decltype(&utext_close)> closing(&utext, &utext_close);
    icu::BreakIterator& breaks = characterBreaks();
    breaks.setText(&utext, status);
    icu_support::check(status, "reading text");
    for (int32_t at = breaks.first(); at != icu::BreakIterator::DONE; at = breaks.next()) {
        boundaries.push_back(static_cast<std::size_t>(at));
    }
    return boundaries;
}

}  // namespace orlim

/*
 * Checks the scalar-level helpers: decoding UTF-8 to code points and encoding them back, the
 * character-class predicates, trimming by a caller's predicate, and grapheme boundaries given as
 * byte offsets. Decoding and encoding both write U+FFFD for what they cannot represent, so only
 * valid text makes an exact round trip.
 */
#include "orlim/unicode_scalars.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(UnicodeScalarsTest, DecodesAndEncodesUtf8) {
    const std::string text = "a\u00E9\u20AC\U0001F600";
    EXPECT_EQ(orlim::decodeUtf8(text), (std::u32string{U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}));
    EXPECT_EQ(orlim::encodeUtf8(orlim::decodeUtf8(text)), text);
    // Each ill-formed byte decodes to one U+FFFD, including a two-byte lead cut off at the end.
    EXPECT_EQ(orlim::decodeUtf8("a\xFF" "b\xC3"), (std::u32string{U'a', U'\uFFFD', U'b', U'\uFFFD'}));
    // A surrogate and a value past U+10FFFF are not scalars, so encoding writes one U+FFFD for
    // each.
    EXPECT_EQ(orlim::encodeUtf8(std::u32string{char32_t{0xD800}, char32_t{0x110000}}), "\uFFFD\uFFFD");
}

// The six predicate results expected for one scalar, in the order the loop checks them.
struct ClassCase {
    char32_t c;
    bool alphanumeric, numeric, upper, lower, spaceSeparator, whitespaceOrNewline;
};

// A combining mark counts as alphanumeric, and digits, fractions and letter numbers count as
// numeric, with the Roman numeral also uppercase. No-break and ideographic spaces are space
// separators. Tab, CR, LF, U+0085 and the line separator are whitespace but not space separators,
// and zero width space is neither.
TEST(UnicodeScalarsTest, CharacterClasses) {
    const ClassCase cases[] = {
        {U'a', true, false, false, true, false, false},
        {U'Z', true, false, true, false, false, false},
        {U'\u00DF', true, false, false, true, false, false},   // ß
        {U'\u00C9', true, false, true, false, false, false},   // É
        {U'\u0301', true, false, false, false, false, false},  // combining acute: a mark
        {U'7', true, true, false, false, false, false},
        {U'\u0663', true, true, false, false, false, false},   // Arabic-Indic three
        {U'\u00BD', true, true, false, false, false, false},   // ½
        {U'\u216B', true, true, true, false, false, false},    // Roman numeral twelve
        {U'-', false, false, false, false, false, false},
        {U'.', false, false, false, false, false, false},
        {U' ', false, false, false, false, true, true},
        {U'\u00A0', false, false, false, false, true, true},   // no-break space
        {U'\u3000', false, false, false, false, true, true},   // ideographic space
        {U'\t', false, false, false, false, false, true},
        {U'\n', false, false, false, false, false, true},
        {U'\r', false, false, false, false, false, true},
        {U'\u0085', false, false, false, false, false, true},
        {U'\u2028', false, false, false, false, false, true},  // line separator
        {U'\u200B', false, false, false, false, false, false}, // zero width space is a format character
    };
    for (const auto& c : cases) {
        // Puts the scalar's number in any failure message so the failing row can be found.
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        EXPECT_EQ(orlim::isAlphanumeric(c.c), c.alphanumeric);
        EXPECT_EQ(orlim::isNumeric(c.c), c.numeric);
        EXPECT_EQ(orlim::isUppercase(c.c), c.upper);
        EXPECT_EQ(orlim::isLowercase(c.c), c.lower);
        EXPECT_EQ(orlim::isSpaceSeparator(c.c), c.spaceSeparator);
        EXPECT_EQ(orlim::isWhitespaceOrNewline(c.c), c.whitespaceOrNewline);
    }
}

// A trimScalars predicate that accepts space separators and tab but not line breaks.
bool spaceOrTab(char32_t c) {
    return orlim::isSpaceSeparator(c) || c == U'\t';
}

// Only the ends are trimmed, and inner spaces stay. A newline that spaceOrTab rejects stops the
// trim, an all-matching text becomes empty, and a two-byte é is kept whole.
TEST(UnicodeScalarsTest, TrimsOnlyTheChosenScalarsAtBothEnds) {
    EXPECT_EQ(orlim::trimScalars("\u3000 \tcaf\u00E9 au lait\n \u00A0", orlim::isWhitespaceOrNewline),
              "caf\u00E9 au lait");
    EXPECT_EQ(orlim::trimScalars("\t line\n ", spaceOrTab), "line\n");
    EXPECT_EQ(orlim::trimScalars(" \t ", spaceOrTab), "");
    EXPECT_EQ(orlim::trimScalars("", spaceOrTab), "");
    EXPECT_EQ(orlim::trimScalars("\u00E9", spaceOrTab), "\u00E9");
}

struct GraphemeCase {
    std::string text;
    std::vector<std::size_t> boundaries;
};

// Boundaries list every break as a byte offset, from 0 to the text's size, so empty text gives
// only {0}. e with a combining acute is one 3-byte character, and CR LF is one character. Each
// flag is two 4-byte regional indicators, 8 bytes, and the family of three emoji joined by two
// zero width joiners is 18 bytes.
TEST(UnicodeScalarsTest, GraphemeBoundariesAreByteOffsetsOfUserPerceivedCharacters) {
    const GraphemeCase cases[] = {
        {"", {0}},
        {"abc", {0, 1, 2, 3}},
        {"e\u0301x", {0, 3, 4}},
        {"\r\n!", {0, 2, 3}},
        {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", {0, 8, 16}},  // two flags
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", {0, 18}},   // one family
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orlim::graphemeBoundaries(c.text), c.boundaries) << c.text;
    }
}

}  // namespace

// ASCII text takes shortcuts past ICU in case mapping, case-insensitive
// search and grapheme boundaries; here every ASCII byte and every pair of
// them is checked against what ICU itself gives.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "orlim/text.hpp"
#include "orlim/unicode_scalars.hpp"

namespace {

using orlim::TextRange;

// Every ASCII text of one and of two bytes, NUL and controls included.
const std::vector<std::string>& shortAsciiTexts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> all;
        for (int a = 0; a < 128; ++a) {
            all.emplace_back(1, static_cast<char>(a));
            for (int b = 0; b < 128; ++b) all.push_back({static_cast<char>(a), static_cast<char>(b)});
        }
        return all;
    }();
    return texts;
}

icu::UnicodeString unicode(const std::string& text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// ICU's answer, for ASCII only: there one UTF-16 unit is one byte.
std::optional<TextRange> icuFind(const icu::UnicodeString& foldedHaystack, const icu::UnicodeString& foldedNeedle) {
    if (foldedNeedle.isEmpty()) return std::nullopt;
    const int32_t at = foldedHaystack.indexOf(foldedNeedle);
    if (at < 0) return std::nullopt;
    return TextRange{static_cast<std::size_t>(at), static_cast<std::size_t>(at + foldedNeedle.length())};
}

icu::UnicodeString folded(const std::string& text) { return unicode(text).foldCase(U_FOLD_CASE_DEFAULT); }

TEST(TextAsciiTest, CaseMappingIsICUs) {
    for (const std::string& text : shortAsciiTexts()) {
        ASSERT_EQ(orlim::lowercased(text), utf8(unicode(text).toLower(icu::Locale::getRoot()))) << int(text[0]);
        ASSERT_EQ(orlim::uppercased(text), utf8(unicode(text).toUpper(icu::Locale::getRoot()))) << int(text[0]);
    }
    EXPECT_EQ(orlim::lowercased(""), "");
    EXPECT_EQ(orlim::uppercased("Mixed Case 0-9 {}"), "MIXED CASE 0-9 {}");
}

TEST(TextAsciiTest, CaseInsensitiveFindIsICUs) {
    std::vector<icu::UnicodeString> foldedBytes;
    for (int c = 0; c < 128; ++c) foldedBytes.push_back(folded(std::string(1, static_cast<char>(c))));
    for (const std::string& haystack : shortAsciiTexts()) {
        const icu::UnicodeString foldedHaystack = folded(haystack);
        for (int c = 0; c < 128; ++c) {
            const std::string needle(1, static_cast<char>(c));
            ASSERT_EQ(orlim::findCaseInsensitive(haystack, needle), icuFind(foldedHaystack, foldedBytes[c]))
                << int(haystack[0]) << " / " << c;
        }
        // The pair itself, in its own, upper and lower case, inside a longer text.
        const std::string longer = "x" + haystack + haystack;
        const icu::UnicodeString foldedLonger = folded(longer);
        for (const std::string& needle : {haystack, orlim::uppercased(haystack), orlim::lowercased(haystack)}) {
            ASSERT_EQ(orlim::findCaseInsensitive(longer, needle), icuFind(foldedLonger, folded(needle)))
                << int(haystack[0]);
        }
    }
    EXPECT_EQ(orlim::findCaseInsensitive("abc", ""), std::nullopt);
    EXPECT_EQ(orlim::findCaseInsensitive("ab", "abc"), std::nullopt);
    EXPECT_EQ(orlim::findCaseInsensitive("aaAB", "aab"), (TextRange{1, 4}));
}

// An ASCII needle in a text that is not ASCII still matches what folds to it.
TEST(TextAsciiTest, AnAsciiNeedleFindsWhatFoldsToItInOtherText) {
    EXPECT_EQ(orlim::findCaseInsensitive("Stra\u00DFe", "strasse"), (TextRange{0, 7}));
    EXPECT_EQ(orlim::findCaseInsensitive("\u212Aelvin", "kelvin"), (TextRange{0, 8}));
    EXPECT_EQ(orlim::lowercased("A\u03A3"), "a\u03C2");  // a final sigma after an ASCII letter
}

TEST(TextAsciiTest, GraphemeBoundariesAreICUs) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    const auto icuBoundaries = [&](const std::string& text) {
        const icu::UnicodeString kept = unicode(text);  // the iterator reads it in place
        breaks->setText(kept);
        std::vector<std::size_t> out;
        for (int32_t at = breaks->first(); at != icu::BreakIterator::DONE; at = breaks->next()) {
            out.push_back(static_cast<std::size_t>(at));
        }
        return out;
    };
    for (const std::string& text : shortAsciiTexts()) {
        ASSERT_EQ(orlim::graphemeBoundaries(text), icuBoundaries(text)) << int(text[0]);
    }
    for (const std::string text : {"\r\n\r\n", "\n\r\n", "a\r\r\nb", "line\r\nnext\n"}) {
        EXPECT_EQ(orlim::graphemeBoundaries(text), icuBoundaries(text)) << text;
    }
}

}  // namespace

#include "orlim/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using orlim::TextRange;

TEST(TextTest, StandardOrderIsCaseInsensitiveAndNumeric) {
    std::vector<std::string> names = {"Server 10", "file10", "server 9", "Beta", "file2", "alpha", "Éclair", "eclair 2"};
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return orlim::localizedStandardCompare(a, b, "en_US") < 0;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "Éclair", "eclair 2", "file2", "file10", "server 9",
                                               "Server 10"}));
}

TEST(TextTest, StandardOrderBreaksTiesSoOnlyIdenticalTextsAreEqual) {
    EXPECT_EQ(orlim::localizedStandardCompare("Server", "Server", "en_US"), 0);
    const int caseOnly = orlim::localizedStandardCompare("server", "Server", "en_US");
    EXPECT_NE(caseOnly, 0);
    EXPECT_EQ(orlim::localizedStandardCompare("Server", "server", "en_US"), -caseOnly);
    // Case decides only between otherwise equal texts.
    EXPECT_LT(orlim::localizedStandardCompare("Server 9", "server 10", "en_US"), 0);
    EXPECT_LT(orlim::localizedStandardCompare("a", "B", "en_US"), 0);
    EXPECT_LT(orlim::localizedStandardCompare("e", "é", "en_US"), 0);
    EXPECT_LT(orlim::localizedStandardCompare("é", "f", "en_US"), 0);
}

TEST(TextTest, StandardOrderFollowsTheLocale) {
    // Swedish sorts "ö" after "z"; German sorts it with "o".
    EXPECT_GT(orlim::localizedStandardCompare("öl", "zebra", "sv_SE"), 0);
    EXPECT_LT(orlim::localizedStandardCompare("öl", "zebra", "de_DE"), 0);
}

TEST(TextTest, SortKeysOrderAsTheStandardComparison) {
    const std::vector<std::string> names = {"Server 10", "file10", "server 9", "Beta",  "file2", "alpha", "Éclair",
                                            "eclair 2",  "Server", "server",   "e",     "é",     "f",     "",
                                            "a b",       "ab",     "Item 2",   "Item 10", "item 02", "öl", "zebra"};
    for (const char* locale : {"en_US", "sv_SE"}) {
        for (const std::string& a : names) {
            for (const std::string& b : names) {
                const int compared = orlim::localizedStandardCompare(a, b, locale);
                const std::string keyA = orlim::localizedStandardSortKey(a, locale);
                const std::string keyB = orlim::localizedStandardSortKey(b, locale);
                const int byKey = keyA < keyB ? -1 : keyB < keyA ? 1 : 0;
                EXPECT_EQ(byKey, compared) << locale << ": " << a << " | " << b;
            }
        }
    }
}

struct Utf8Case {
    std::string text;
    bool valid;
};

TEST(TextTest, ValidatesUtf8) {
    const Utf8Case cases[] = {
        {"", true},
        {"héllo", true},
        {"\xF0\x9F\x98\x80", true},                  // U+1F600
        {"\xC3", false},                             // truncated
        {"\xC0\xAF", false},                         // overlong "/"
        {"\xED\xA0\x80", false},                     // surrogate
        {"\xF4\x90\x80\x80", false},                 // beyond U+10FFFF
        {"ok\xFFok", false},
        {std::string("nul\0ok", 6), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orlim::isValidUtf8(c.text), c.valid) << c.text;
    }
}

TEST(TextTest, CanonicallyEquivalentTextsAreEqual) {
    const std::string precomposed = "Caf\u00E9";
    const std::string decomposed = "Cafe\u0301";
    EXPECT_NE(precomposed, decomposed);
    EXPECT_EQ(orlim::normalizedNFC(decomposed), precomposed);
    EXPECT_TRUE(orlim::canonicallyEqual(precomposed, decomposed));
    EXPECT_TRUE(orlim::canonicallyEqual("\u212B", "\u00C5"));  // Angstrom sign and Å
    EXPECT_FALSE(orlim::canonicallyEqual("Caf\u00E9", "CAF\u00C9"));
    EXPECT_FALSE(orlim::canonicallyEqual("\uFB01", "fi"));      // compatibility, not canonical
}

TEST(TextTest, CaseMappingIsFullAndLocaleIndependent) {
    EXPECT_EQ(orlim::uppercased("stra\u00DFe"), "STRASSE");
    EXPECT_EQ(orlim::uppercased("\uFB01le"), "FILE");
    EXPECT_EQ(orlim::uppercased("daily"), "DAILY");  // no Turkish dotted I
    EXPECT_EQ(orlim::lowercased("\u00C0\u00C9\u00CE"), "\u00E0\u00E9\u00EE");
    EXPECT_EQ(orlim::lowercased("Server-01.Corp.Local"), "server-01.corp.local");
    EXPECT_EQ(orlim::lowercased("\u0130"), "i\u0307");
    EXPECT_EQ(orlim::lowercased("E621E1F8-C36C-495A"), "e621e1f8-c36c-495a");
}

struct FindCase {
    std::string haystack;
    std::string needle;
    std::optional<TextRange> expected;
};

TEST(TextTest, FindsCaseInsensitivelyOnWholeCharacters) {
    const FindCase cases[] = {
        {"Hello World", "WORLD", TextRange{6, 11}},
        {"Hello World", "o", TextRange{4, 5}},
        {"Die Stra\u00DFe", "STRASSE", TextRange{4, 11}},
        {"Gr\u00F6\u00DFe", "SSE", TextRange{4, 7}},   // "ß" folds to "ss"
        {"\u00DF", "s", std::nullopt},                 // half of a character is no match
        {"\u00C4rger", "\u00E4RG", TextRange{0, 4}},
        {"abc", "abcd", std::nullopt},
        {"abc", "", std::nullopt},
        {"", "a", std::nullopt},
        {"x\xFFy Value", "value", TextRange{4, 9}},    // an ill-formed byte is one character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orlim::findCaseInsensitive(c.haystack, c.needle), c.expected) << c.haystack << " / " << c.needle;
        EXPECT_EQ(orlim::containsCaseInsensitive(c.haystack, c.needle), c.expected.has_value());
    }
}

}  // namespace

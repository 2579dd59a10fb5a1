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

TEST(TextTest, CaseInsensitiveSortKeysTieOnCaseAlone) {
    const auto key = [](const char* text) { return orlim::localizedStandardCaseInsensitiveSortKey(text, "en_US"); };
    EXPECT_EQ(key("acme"), key("Acme"));
    EXPECT_LT(key("Org 2"), key("Org 10"));
    EXPECT_LT(key("Mac 1"), key("mac 2"));
    EXPECT_LT(key("e"), key("é"));  // accents still count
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

TEST(TextTest, ReplacesEachMaximalSubpartOfIllFormedUtf8) {
    const std::string fffd = "\uFFFD";
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"Caf\u00E9 \U0001F600", "Caf\u00E9 \U0001F600"},
        {"Caf\xE9", "Caf" + fffd},                                    // ISO-8859-1
        {"\xE9t\xE9", fffd + "t" + fffd},
        {"\xC3", fffd},                                                // cut short at the end
        {"\xE2\x82", fffd},                                            // a lead and one trail: one subpart
        {"\xF1\x80\x80z", fffd + "z"},
        {"\xC0\xAF", fffd + fffd},                                     // overlong: no subpart is a prefix
        {"\xED\xA0\x80", fffd + fffd + fffd},                          // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},               // beyond U+10FFFF
        {"\xFF\xFE", fffd + fffd},
        {std::string("nul\0\xFF", 5), std::string("nul\0", 4) + fffd},
        // Unicode's own example (table 3-8).
        {"a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
         "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d"},
    };
    for (const auto& c : cases) {
        const std::string repaired = orlim::replacingInvalidUtf8(c.text);
        EXPECT_EQ(repaired, c.expected) << c.text;
        EXPECT_TRUE(orlim::isValidUtf8(repaired));
    }
}

TEST(TextTest, QuotesTheFirstLineOfAReplyCutOnACharacterBoundary) {
    const std::string a200(200, 'a');
    const struct {
        std::string reply;
        std::size_t max;
        std::string expected;
    } cases[] = {
        {"", 200, ""},
        {"Not Found", 200, "Not Found"},
        {"  {\"httpStatus\":404}\n", 200, "{\"httpStatus\":404}"},
        {"<html>\r\n<body>Bad gateway</body>\r\n</html>", 200, "<html>\u2026"},
        {"\n\n  Error 500 \n trace", 200, "Error 500\u2026"},
        {"one\u2028two", 200, "one\u2026"},
        {"Caf\xE9\nmore", 200, "Caf\uFFFD\u2026"},
        {a200, 200, a200},
        {a200 + "b", 200, a200 + "\u2026"},
        {"abc def", 4, "abc\u2026"},                      // no white space before the mark
        {"\u00E9\u00E9\u00E9", 2, "\u00E9\u00E9\u2026"},   // whole scalars
        {"xe\u0301e\u0301", 2, "xe\u0301\u2026"},         // whole user-perceived characters
        {"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 1, "\U0001F1EB\U0001F1F7\u2026"},  // a flag stays whole
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orlim::quotedReply(c.reply, c.max), c.expected) << c.reply;
    }
    // Appended rather than added: GCC 12 sees a false out-of-bounds copy in
    // std::string(n, c) + "…".
    std::string longReply(5000, 'x');
    longReply += "\n";
    std::string cut(200, 'x');
    cut += "\u2026";
    EXPECT_EQ(orlim::quotedReply(longReply), cut);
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

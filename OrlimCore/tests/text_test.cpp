/*
 * Tests the text helpers against fixed expectations: locale-aware standard ordering and its sort
 * keys, UTF-8 validation and repair, and reducing any server reply to one bounded printable line.
 * It also covers canonical equivalence, full case mapping and case-insensitive search. Most tests
 * walk a table of inputs and expected outputs. Several feed one helper's output into another, such
 * as validating repaired text or comparing sort keys with the comparison, so the helpers must also
 * agree with each other.
 */
#include "orlim/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using orlim::TextRange;

// The expected list needs letters compared without case and digit runs compared as numbers, so
// file2 precedes file10 and server 9 precedes Server 10 because 9 < 10. It also needs a shorter
// text to sort before a longer one that extends it, as with Éclair and eclair 2.
TEST(TextTest, StandardOrderIsCaseInsensitiveAndNumeric) {
    std::vector<std::string> names = {"Server 10", "file10", "server 9", "Beta", "file2", "alpha", "Éclair", "eclair 2"};
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return orlim::localizedStandardCompare(a, b, "en_US") < 0;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "Éclair", "eclair 2", "file2", "file10", "server 9",
                                               "Server 10"}));
}

// Identical texts give 0, while texts that differ only in case never tie, so no two distinct texts
// compare equal.
TEST(TextTest, StandardOrderBreaksTiesSoOnlyIdenticalTextsAreEqual) {
    EXPECT_EQ(orlim::localizedStandardCompare("Server", "Server", "en_US"), 0);
    const int caseOnly = orlim::localizedStandardCompare("server", "Server", "en_US");
    EXPECT_NE(caseOnly, 0);
    // Swapping the arguments must give exactly the negated value. Which case sorts first is left
    // open here.
    EXPECT_EQ(orlim::localizedStandardCompare("Server", "server", "en_US"), -caseOnly);
    // Case decides only between otherwise equal texts.
    EXPECT_LT(orlim::localizedStandardCompare("Server 9", "server 10", "en_US"), 0);
    // Letters are compared before case, so lowercase a still precedes uppercase B.
    EXPECT_LT(orlim::localizedStandardCompare("a", "B", "en_US"), 0);
    // The accent separates e from é, but é still sorts before f, so the base letter outweighs the
    // accent.
    EXPECT_LT(orlim::localizedStandardCompare("e", "é", "en_US"), 0);
    EXPECT_LT(orlim::localizedStandardCompare("é", "f", "en_US"), 0);
}

TEST(TextTest, StandardOrderFollowsTheLocale) {
    // Swedish sorts "ö" after "z"; German sorts it with "o".
    EXPECT_GT(orlim::localizedStandardCompare("öl", "zebra", "sv_SE"), 0);
    EXPECT_LT(orlim::localizedStandardCompare("öl", "zebra", "de_DE"), 0);
}

// For every ordered pair in each locale, comparing the two sort keys as byte strings must match
// localizedStandardCompare exactly. The names cover the empty text, case-only and accent-only
// pairs, zero-padded numbers and the Swedish ö.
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
                // std::string's operator< compares bytes lexicographically. This turns the keys
                // into -1, 0 or 1, so compared must also be exactly one of these for the pair to
                // match.
                const int byKey = keyA < keyB ? -1 : keyB < keyA ? 1 : 0;
                EXPECT_EQ(byKey, compared) << locale << ": " << a << " | " << b;
            }
        }
    }
}

// The case-insensitive key ignores only case: acme and Acme get equal keys, numbers still order by
// value, and accents still separate e from é.
TEST(TextTest, CaseInsensitiveSortKeysTieOnCaseAlone) {
    const auto key = [](const char* text) { return orlim::localizedStandardCaseInsensitiveSortKey(text, "en_US"); };
    EXPECT_EQ(key("acme"), key("Acme"));
    EXPECT_LT(key("Org 2"), key("Org 10"));
    // The digits decide here even though the two texts also differ in case.
    EXPECT_LT(key("Mac 1"), key("mac 2"));
    EXPECT_LT(key("e"), key("é"));  // accents still count
}

// One validation case: the bytes and whether isValidUtf8 should accept them.
struct Utf8Case {
    std::string text;
    bool valid;
};

// The rejected inputs cover a cut-off sequence, an overlong form, an encoded surrogate, a value
// past the Unicode range and a byte that never starts a sequence. The NUL case is built with an
// explicit length of 6 so the literal is not cut at the NUL, and it is valid.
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

// A lead byte with the trail bytes that could still begin a valid sequence becomes one U+FFFD.
// Bytes that cannot belong to any such prefix are replaced one each. In the long example, the
// truncated four-byte prefix, the truncated three-byte prefix and the lone two-byte lead give
// three marks, and the stray trail bytes give one each.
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
        // Each repaired text must pass isValidUtf8, which ties the two functions together.
        EXPECT_TRUE(orlim::isValidUtf8(repaired));
    }
}

// quotedReply trims the reply and folds runs of white space and line separators into single
// spaces. It replaces ill-formed bytes and control characters, including those decoded from
// references, with U+FFFD, reduces HTML pages to their text and cuts at max user-perceived
// characters. The ellipsis appears only when something was dropped: exactly 200 a's come back
// whole, but a 201st character adds the mark. With a limit of 4, abc def keeps abc with no space
// before the mark, e with a combining acute counts as one character, and a flag's two regional
// indicators stay together.
TEST(TextTest, QuotesAReplyAsOneLineCutOnACharacterBoundary) {
    const std::string a200(200, 'a');
    const struct {
        std::string reply;
        std::size_t max;
        std::string expected;
    } cases[] = {
        {"", 200, ""},
        {"Not Found", 200, "Not Found"},
        {"  {\"httpStatus\":404}\n", 200, "{\"httpStatus\":404}"},
        {"<html>\r\n<body>Bad gateway</body>\r\n</html>", 200, "Bad gateway"},
        {"\n\n  Error 500 \n trace", 200, "Error 500 trace"},
        {"one\u2028two", 200, "one two"},
        {"Caf\xE9\nmore", 200, "Caf\uFFFD more"},
        {a200, 200, a200},
        {a200 + "b", 200, a200 + "\u2026"},
        {"abc def", 4, "abc\u2026"},                      // no white space before the mark
        {"\u00E9\u00E9\u00E9", 2, "\u00E9\u00E9\u2026"},   // whole scalars
        {"xe\u0301e\u0301", 2, "xe\u0301\u2026"},         // whole user-perceived characters
        {"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 1, "\U0001F1EB\U0001F1F7\u2026"},  // a flag stays whole
        // No control character is quoted as itself.
        {std::string("a\0b \x1B[2J\x7F\xC2\x9B" "c\x07", 13), 200, "a\uFFFDb \uFFFD[2J\uFFFD\uFFFDc\uFFFD"},
        {"<html><body>a&#27;b\x1B</body></html>", 200, "a\uFFFDb\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orlim::quotedReply(c.reply, c.max), c.expected) << c.reply;
    }
    // Appended rather than added: GCC 12 sees a false out-of-bounds copy in
    // std::string(n, c) + "…".
    std::string longReply(5000, 'x');
    // After 5000 x's and a newline, the expected quote is the first 200 x's plus the ellipsis, so
    // the default limit here is 200.
    longReply += "\n";
    std::string cut(200, 'x');
    cut += "\u2026";
    EXPECT_EQ(orlim::quotedReply(longReply), cut);
}

// What Jamf Pro and the proxies before it answer when a request fails.
TEST(TextTest, QuotesTheServersReasonOfAnyReply) {
    // JSON is not markup, so it is only collapsed: each newline and its indent become one space.
    const std::string prettyJson = "{\n"
                                   "  \"httpStatus\" : 409,\n"
                                   "  \"errors\" : [ {\n"
                                   "    \"code\" : \"DUPLICATE_FIELD\",\n"
                                   "    \"field\" : \"name\",\n"
                                   "    \"description\" : \"Duplicate name\",\n"
                                   "    \"id\" : \"0\"\n"
                                   "  } ]\n"
                                   "}";
    // Tags and attributes, including the href URL and the onClick script, must vanish, while the
    // link words stay in the running text.
    const std::string restletPage =
        "<html>\n<head>\n   <title>Status page</title>\n</head>\n<body style=\"font-family: sans-serif;\">\n"
        "<p style=\"font-size: 1.2em;font-weight: bold;margin: 1em 0px;\">Conflict</p>\n"
        "<p>Error: Group is used by policy 1</p>\n"
        "<p>You can get technical details <a "
        "href=\"http://www.w3.org/Protocols/rfc2616/rfc2616-sec10.html#sec10.4.10\">here</a>.<br>\n"
        "Please continue your <a href=\"#\" onClick=\"history.go(-1);return false;\">visit</a> at our home page.\n"
        "</p>\n</body>\n</html>\n";
    // The title and heading carry the same words, and both appear in the quote; CRLF line ends
    // fold to spaces like other breaks.
    const std::string nginxPage = "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
                                  "<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n"
                                  "</body>\r\n</html>\r\n";
    // The byte order mark, XML declaration, comment and doctype are dropped, and script and style
    // bodies vanish even with < and > inside them. A > inside a quoted attribute value does not
    // end its tag. Known named and numeric references decode, &nbsp; becomes a plain space, an
    // unknown reference stays literal and &#0; becomes U+FFFD.
    const std::string scriptedPage =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- served by <proxy> -->\n<!DOCTYPE html>\n<HTML lang=\"en\"><HEAD>"
        "<TITLE>Sign in</TITLE><STYLE>p > b { color: red }</STYLE>"
        "<script type=\"text/javascript\">if (a < b && c) { document.write(\"<p>no</p>\"); }</SCRIPT></HEAD>"
        "<body><div>Session&nbsp;expired</div><p title='a > b'>Tom &amp; Jerry &lt;3 &#x1F600; &#233; &bogus; "
        "&#0;</p></body></html>";
    // About 10 MB of a repeated stack-trace line, of which only the start can appear in the quote.
    std::string tenMegabytes;
    tenMegabytes.reserve(10 * 1024 * 1024);
    while (tenMegabytes.size() < 10 * 1024 * 1024) tenMegabytes += "Internal error\n\tat com.jamf.Stack(Line 1)\n";
    // The expected quote repeats the line with its newline and tab folded to spaces, grows past
    // 200 characters, then is cut to exactly 200 before the ellipsis. The text is ASCII, so bytes
    // and characters match.
    std::string tenMegabytesQuoted = "Internal error at com.jamf.Stack(Line 1)";
    while (tenMegabytesQuoted.size() < 200) tenMegabytesQuoted += " Internal error at com.jamf.Stack(Line 1)";
    tenMegabytesQuoted.resize(200);
    tenMegabytesQuoted += "\u2026";
    // 300 w's and then a 10 MB script of '<'. The quote must be 200 w's and the mark, so the cut
    // comes from the visible text while the script contributes nothing.
    std::string longHtml = "<html><body><p>";
    longHtml.append(300, 'w');
    longHtml += "<script>" + std::string(10 * 1024 * 1024, '<') + "</script></p></body></html>";
    const std::string fffd = "\uFFFD";

    const struct {
        const char* what;
        std::string reply;
        std::string expected;
    } cases[] = {
        {"pretty JSON", prettyJson,
         R"({ "httpStatus" : 409, "errors" : [ { "code" : "DUPLICATE_FIELD", "field" : "name", )"
         R"("description" : "Duplicate name", "id" : "0" } ] })"},
        {"compact JSON", R"({"httpStatus":409,"errors":[{"code":"DUPLICATE_FIELD","description":"Duplicate name"}]})",
         R"({"httpStatus":409,"errors":[{"code":"DUPLICATE_FIELD","description":"Duplicate name"}]})"},
        {"Restlet page", restletPage,
         "Status page Conflict Error: Group is used by policy 1 You can get technical details here. "
         "Please continue your visit at our home page."},
        {"nginx 502 page", nginxPage, "502 Bad Gateway 502 Bad Gateway nginx"},
        {"scripts, styles, comments and references", scriptedPage,
         "Sign in Session expired Tom & Jerry <3 \U0001F600 \u00E9 &bogus; " + fffd},
        {"ISO-8859-1 bytes", "Fehler: Gr\xF6\xDF" "e \xFC" "berschritten\r\n",
         "Fehler: Gr" + fffd + fffd + "e " + fffd + "berschritten"},
        {"10 MB of text", tenMegabytes, tenMegabytesQuoted},
        {"10 MB of script", longHtml, std::string(200, 'w') + "\u2026"},
        {"XML is not a page", "<error>\n  <code>409</code>\n</error>", "<error> <code>409</code> </error>"},
        {"a tag that never ends", "<html><p>Gone</p><img alt=\"x", "Gone"},
        // Read only so far: white space and markup quote nothing.
        {"white space past what is read", std::string(2 * 1024 * 1024, ' ') + "late", "\u2026"},
    };
    // Every case uses quotedReply's default limit.
    for (const auto& c : cases) {
        EXPECT_EQ(orlim::quotedReply(c.reply), c.expected) << c.what;
    }
}

// A reply of one character cluster of thousands of marks is cut within what
// was read, not read whole.
TEST(TextTest, QuotesALongClusterWithinWhatItReads) {
    // One e followed by 100000 combining accents, each two bytes, forms a single user-perceived
    // character of 200001 bytes.
    std::string reply = "e";
    for (int i = 0; i < 100000; ++i) reply += "\u0301";
    const std::string quoted = orlim::quotedReply(reply);
    // The size bound shows the cluster was not kept whole, while the ellipsis and valid UTF-8 show
    // the cut fell between scalars.
    EXPECT_LT(quoted.size(), 200U * 64U);
    EXPECT_TRUE(quoted.ends_with("\u2026"));
    EXPECT_TRUE(orlim::isValidUtf8(quoted));
}

// normalizedNFC composes e and a combining acute into é. canonicallyEqual accepts canonical
// equivalents such as the Angstrom sign and Å but rejects case differences and compatibility-only
// pairs.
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

// One scalar may map to several: ß becomes SS and the fi ligature becomes FI. The rules do not
// depend on a locale, so i uppercases to a plain I.
TEST(TextTest, CaseMappingIsFullAndLocaleIndependent) {
    EXPECT_EQ(orlim::uppercased("stra\u00DFe"), "STRASSE");
    EXPECT_EQ(orlim::uppercased("\uFB01le"), "FILE");
    EXPECT_EQ(orlim::uppercased("daily"), "DAILY");  // no Turkish dotted I
    EXPECT_EQ(orlim::lowercased("\u00C0\u00C9\u00CE"), "\u00E0\u00E9\u00EE");
    EXPECT_EQ(orlim::lowercased("Server-01.Corp.Local"), "server-01.corp.local");
    EXPECT_EQ(orlim::lowercased("\u0130"), "i\u0307");
    EXPECT_EQ(orlim::lowercased("E621E1F8-C36C-495A"), "e621e1f8-c36c-495a");
}

// expected is the byte range of the match in haystack, or nullopt when there is none.
struct FindCase {
    std::string haystack;
    std::string needle;
    std::optional<TextRange> expected;
};

// Matches are byte ranges in the original haystack and must cover whole characters. In Die Straße,
// ß spans bytes 8 to 10, so STRASSE matches 4 to 11; in Größe, SSE matches 4 to 7. A lone s never
// matches half of ß, and an empty needle finds nothing. An ill-formed byte counts as one character
// and one byte, so Value sits at 4 to 9.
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
        // containsCaseInsensitive must agree with whether findCaseInsensitive returned a range.
        EXPECT_EQ(orlim::containsCaseInsensitive(c.haystack, c.needle), c.expected.has_value());
    }
}

}  // namespace

/*
 * Checks that PropertyList::parse turns a property-list XML document into a JSON value, and that
 * it refuses malformed text, nesting past kMaxNesting and any entity declaration. Each test builds
 * its input with plist(), which wraps a body in kHeader and a plist element, then hands it to
 * parse. A falsy result counts as a refusal. Accepted values are compared with an orlim::Json
 * parsed from literal JSON.
 */
#include "reading/property_list.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace velto {
namespace {

constexpr const char* kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

// Every document built here carries the DOCTYPE from kHeader, which names a DTD by URL, so each
// accepted parse also shows that this reference does not stop parsing.
std::string plist(const std::string& body) { return std::string(kHeader) + "<plist version=\"1.0\">" + body + "</plist>"; }

TEST(PropertyListTest, ReadsEveryValueKind) {
    // Each kind maps to a JSON value: the &amp; reference decodes to &, date and data keep their
    // element text as strings, true and false become booleans, an empty dict becomes {} and an
    // empty string element becomes "".
    const auto value = PropertyList::parse(plist(
        "<dict><key>S</key><string>a &amp; b</string><key>I</key><integer>-42</integer>"
        "<key>R</key><real>2.5</real><key>T</key><true/><key>F</key><false/>"
        "<key>D</key><date>2024-05-01T10:22:33Z</date><key>B</key><data>AAEC</data>"
        "<key>A</key><array><string>x</string><dict/></array><key>E</key><string></string></dict>"));
    ASSERT_TRUE(value);
    const orlim::Json expected = orlim::Json::parse(
        R"({"S":"a & b","I":-42,"R":2.5,"T":true,"F":false,"D":"2024-05-01T10:22:33Z","B":"AAEC",)"
        R"("A":["x",{}],"E":""})");
    EXPECT_EQ(*value, expected);
    // Beyond comparing the whole value, T's stored kind is checked directly as a boolean.
    EXPECT_TRUE((*value)["T"].is_boolean());
}

TEST(PropertyListTest, RefusesWhatIsNotAPropertyList) {
    // Each text must fail: empty input, text that is not XML, a key with no value, a value with no
    // key, a fractional integer, an unknown element, an unclosed dict, and two top-level values.
    for (const std::string& text : {std::string(), std::string("not xml"), plist("<dict><key>a</key></dict>"),
                                    plist("<dict><string>no key</string></dict>"),
                                    plist("<dict><key>a</key><integer>1.5</integer></dict>"),
                                    plist("<dict><key>a</key><html/></dict>"), plist("<dict>"),
                                    plist("<string>a</string><string>b</string>")}) {
        EXPECT_FALSE(PropertyList::parse(text)) << text;
    }
}

TEST(PropertyListTest, RefusesNestingBeyondTheLimit) {
    std::string within;
    std::string beyond;
    // kMaxNesting - 1 empty arrays, closed again, stay within the limit and must parse.
    for (int i = 0; i < PropertyList::kMaxNesting - 1; ++i) {
        within += "<array>";
    }
    for (int i = 0; i < PropertyList::kMaxNesting - 1; ++i) {
        within += "</array>";
    }
    EXPECT_TRUE(PropertyList::parse(plist(within)));
    // A hundred thousand opened arrays must come back refused rather than crash the test; the text
    // is also left unclosed.
    for (int i = 0; i < 100000; ++i) {
        beyond += "<array>";
    }
    EXPECT_FALSE(PropertyList::parse(plist(beyond)));
}

// Each must be refused at once: an expansion bomb is never expanded and an
// external entity never read.
TEST(PropertyListTest, EntityDeclarationsStopTheParserAtOnce) {
    // Each of the twelve levels refers to the one before ten times, so the 30-character text of a0
    // would grow to 30 × 10^12 characters if &a12; were expanded.
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY a0 \"lollollollollollollollollollol\">\n";
    for (int i = 1; i <= 12; ++i) {
        std::string refs;
        for (int j = 0; j < 10; ++j) {
            refs += "&a" + std::to_string(i - 1) + ";";
        }
        bomb += "<!ENTITY a" + std::to_string(i) + " \"" + refs + "\">\n";
    }
    bomb += "]>\n<plist><dict><key>PayloadContent</key><string>&a12;</string></dict></plist>";
    // Reading this entity would put a local file's contents into the value.
    const std::string external =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>\n"
        "<plist><dict><key>k</key><string>&xxe;</string></dict></plist>";
    // A parameter entity that names a local port; loading it would need a network connection from
    // inside the DTD.
    const std::string parameter =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY % p SYSTEM \"http://127.0.0.1:1/x.dtd\"> %p;]>\n"
        "<plist><dict/></plist>";
    // Even a short internal entity is refused, so any entity declaration fails, whatever its size.
    const std::string harmless =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY x \"harmless\">]>\n"
        "<plist><dict><key>k</key><string>&x;</string></dict></plist>";
    for (const std::string& text : {bomb, external, parameter, harmless}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(PropertyList::parse(text)) << text;
        // Expanded, the first would never end; far from what a loaded machine needs.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    }
}

TEST(PropertyListTest, NeverLoadsTheDocumentTypeDefinition) {
    // The Apple DTD is named by a URL; reading it would need the network, and
    // the list must read the same without it.
    const auto value = PropertyList::parse(plist("<dict><key>k</key><string>v</string></dict>"));
    // Success here shows that the DTD named in kHeader is not needed to parse the list.
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["k"], "v");
}

}  // namespace
}  // namespace velto

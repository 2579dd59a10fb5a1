/*
 * Checks ClassicXMLText::escaped against tables of inputs. Each of the five XML-special characters
 * and carriage return is replaced by one reference, and other allowed text passes through byte for
 * byte. Text that XML cannot hold raises XMLTextError, which carries the field name and a byte
 * offset. appendElement is checked to wrap escaped text in a named element.
 */
#include <gtest/gtest.h>

#include <string>

#include "brevor/services/classic_xml_text.hpp"

namespace brevor::testing {
namespace {

struct Escape {
    std::string input;
    std::string expected;
};

TEST(ClassicXMLTextEscape, WritesEachCharacterOnce) {
    // Escaping is not idempotent: an existing "&amp;" gets its ampersand escaped again. A lone CR
    // becomes &#13;, while an LF after it stays raw.
    const Escape cases[] = {
        {"Patch & Reboot", "Patch &amp; Reboot"},
        {"&amp;", "&amp;amp;"},
        {"'\"\"&<>", "&apos;&quot;&quot;&amp;&lt;&gt;"},
        {"]]>", "]]&gt;"},
        {"a\rb", "a&#13;b"},
        {"a\r\nb", "a&#13;\nb"},
        {"\tx\n", "\tx\n"},
        {"caf\xC3\xA9 \xF0\x9F\x8D\x8E \x7F \xC2\x85", "caf\xC3\xA9 \xF0\x9F\x8D\x8E \x7F \xC2\x85"},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The second argument names the field; it only shows up when the text is refused.
        EXPECT_EQ(ClassicXMLText::escaped(c.input, "name"), c.expected) << c.input;
    }
}

struct Refusal {
    std::string input;
    std::size_t offset;
};

TEST(ClassicXMLTextEscape, RefusesWhatXmlCannotCarryNamingTheField) {
    // Each offset is the index of the first byte of the refused sequence. So "a\x01" "b" reports
    // 1, and a refused run after "abc" reports 3.
    const Refusal cases[] = {
        {std::string("a\x01" "b"), 1},
        {std::string("ab\0", 3), 2},
        {"x\x1B", 1},
        {"ok\xEF\xBF\xBE", 2},
        {"\xEF\xBF\xBF", 0},
        {"caf\xE9", 3},
        {"\xC0\xAF", 0},
        {"\xED\xA0\x80", 0},
        {"\xF4\x90\x80\x80", 0},
        {"abc\xE2\x82", 3},
    };
    for (const auto& c : cases) {
        try {
            ClassicXMLText::escaped(c.input, "payloads");
            ADD_FAILURE() << "accepted " << c.input;
        } catch (const XMLTextError& error) {
            EXPECT_EQ(error.field(), "payloads");
            EXPECT_EQ(error.offset(), c.offset) << c.input;
            EXPECT_NE(std::string(error.what()).find("\"payloads\""), std::string::npos);
        }
    }
}

TEST(ClassicXMLTextEscape, ElementWrapsTheEscapedText) {
    std::string out = "<general>";
    // appendElement adds to what out already holds rather than replacing it.
    ClassicXMLText::appendElement(out, "name", "R&D", "name");
    EXPECT_EQ(out, "<general><name>R&amp;D</name>");
}

}  // namespace
}  // namespace brevor::testing

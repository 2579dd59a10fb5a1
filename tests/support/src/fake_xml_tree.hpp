// A strict reader of the XML bodies the fake server's Classic collections
// accept, on expat: no DOCTYPE (so no entity is ever declared or expanded),
// no attributes, character data kept exactly as a parser reports it.
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::testing {

struct FakeXmlNode {
    std::string name;
    std::string text;  // the element's own character data, all of it
    std::vector<FakeXmlNode> children;

    const FakeXmlNode* child(std::string_view childName) const;
};

// The document element; nothing when the text is not well-formed, declares a
// DOCTYPE or carries an attribute.
std::optional<FakeXmlNode> parseFakeXml(std::string_view text);

}  // namespace velto::testing

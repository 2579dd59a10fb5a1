// The text of one element of a Classic API XML body, escaped in a single pass
// so that an XML parser on the server reads back exactly the caller's bytes.
// Shared by every Classic XML writer. Stateless; any thread.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brevor {

// A value that XML 1.0 cannot carry. Thrown while a body is built, so nothing
// has been sent; names the field so the caller knows which value to fix.
class XMLTextError : public std::invalid_argument {
public:
    XMLTextError(std::string field, std::size_t offset, const std::string& reason);

    const std::string& field() const { return m_field; }
    // The byte offset of the first character that cannot be written.
    std::size_t offset() const { return m_offset; }

private:
    std::string m_field;
    std::size_t m_offset;
};

struct ClassicXMLText {
    // Appends `text` with "&", "<", ">", '"' and "'" as their five entities
    // and CR as "&#13;" (a parser turns a bare CR into LF, which would change
    // the value silently); TAB, LF and all other characters unchanged.
    // Throws XMLTextError naming `field` for invalid UTF-8, C0 controls other
    // than TAB, LF and CR, and U+FFFE/U+FFFF; `out` may then hold a prefix.
    static void append(std::string& out, std::string_view text, std::string_view field);

    static std::string escaped(std::string_view text, std::string_view field);

    // <tag>escaped text</tag>
    static void appendElement(std::string& out, std::string_view tag, std::string_view text, std::string_view field);
};

}  // namespace brevor

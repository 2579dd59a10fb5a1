/*
 * Escapes text for Classic API XML and refuses what XML cannot hold. append copies runs of plain
 * ASCII unchanged, replaces the five markup characters and carriage return with references, and
 * keeps tab and newline. Each non-ASCII sequence must be well-formed UTF-8 other than U+FFFE or
 * U+FFFF. Any other control character or bad byte throws XMLTextError with the field name and byte
 * offset. escaped and appendElement are thin wrappers around append.
 */
#include "brevor/services/classic_xml_text.hpp"

#include <cstdint>
#include <cstdio>

namespace brevor {

namespace {

// Formats a byte as, for example, 0xC3, for use in error messages.
std::string hexByte(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// Gives at least four hex digits: 0x1F becomes "U+001F" and 0x10000 becomes "U+10000".
std::string scalarName(std::uint32_t scalar) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", scalar);
    return text;
}

// The length of the well-formed UTF-8 sequence at `at` and its scalar, or 0
// when the bytes there are not one (overlong forms and surrogates included).
std::size_t decodeScalar(std::string_view text, std::size_t at, std::uint32_t& scalar) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    // Leads C0 and C1 are excluded because they can only start overlong 2-byte forms, and leads
    // above F4 would go past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, scalar = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, scalar = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, scalar = lead & 0x07u, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        // Each continuation byte must have the form 10xxxxxx and adds six bits; for example, C3 A9
        // gives (0x03 << 6) | 0x29 = 0xE9.
        if ((byte(i) & 0xC0u) != 0x80u) return 0;
        scalar = (scalar << 6) | (byte(i) & 0x3Fu);
    }
    // minimum rejects overlong forms; for example, E0 80 80 decodes to 0, which is below 0x800.
    if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

// The message names the field, the reason and the byte offset where the problem starts.
XMLTextError::XMLTextError(std::string field, std::size_t offset, const std::string& reason)
    : std::invalid_argument("The value of \"" + field + "\" cannot be written as XML: " + reason + " at byte " +
                            std::to_string(offset)),
      m_field(std::move(field)),
      m_offset(offset) {}

void ClassicXMLText::append(std::string& out, std::string_view text, std::string_view field) {
    // Reserves an eighth extra for escapes.
    out.reserve(out.size() + text.size() + text.size() / 8);
    std::size_t i = 0;
    while (i < text.size()) {
        // Copy the longest run that needs nothing, then handle one character.
        std::size_t run = i;
        while (run < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[run]);
            // The scan stops at any byte that needs handling: a control character other than tab
            // or newline, a markup character, or a byte at or above 0x80.
            if (c < 0x20 && c != '\t' && c != '\n') break;
            if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c >= 0x80) break;
            ++run;
        }
        out.append(text.data() + i, run - i);
        i = run;
        if (i == text.size()) break;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '&': out += "&amp;"; ++i; continue;
            case '<': out += "&lt;"; ++i; continue;
            case '>': out += "&gt;"; ++i; continue;
            case '"': out += "&quot;"; ++i; continue;
            case '\'': out += "&apos;"; ++i; continue;
            // Carriage return is written as a character reference so that an XML parser's line-end
            // normalization keeps it instead of turning it into a newline.
            case '\r': out += "&#13;"; ++i; continue;
            default: break;
        }
        // Any byte below 0x80 that reaches this point is a control character other than tab,
        // newline or carriage return.
        if (c < 0x80) {
            throw XMLTextError(std::string(field), i, "the control character " + scalarName(c));
        }
        std::uint32_t scalar = 0;
        const std::size_t length = decodeScalar(text, i, scalar);
        if (length == 0) throw XMLTextError(std::string(field), i, "invalid UTF-8 (byte " + hexByte(c) + ")");
        // These two scalars are well-formed UTF-8 but are not allowed as XML characters.
        if (scalar == 0xFFFE || scalar == 0xFFFF) {
            throw XMLTextError(std::string(field), i, "the noncharacter " + scalarName(scalar));
        }
        // A valid sequence is copied as its original bytes.
        out.append(text.data() + i, length);
        i += length;
    }
}

std::string ClassicXMLText::escaped(std::string_view text, std::string_view field) {
    std::string out;
    append(out, text, field);
    return out;
}

// The tag is written as given, without escaping; only the text is checked and escaped.
void ClassicXMLText::appendElement(std::string& out, std::string_view tag, std::string_view text,
                                   std::string_view field) {
    out += '<';
    out += tag;
    out += '>';
    append(out, text, field);
    out += "</";
    out += tag;
    out += '>';
}

}  // namespace brevor

/*
 * Parses an XML property list into a Json value through expat's streaming callbacks. parse creates
 * a parser whose handlers feed a Builder: dict and array elements push frames onto a stack, scalar
 * elements collect their text and add the value to the top frame or make it the root, and a key
 * pairs with the next value in its dict. Entity declarations fail the parse and external entity
 * references are refused. Input goes to expat in chunks of 1 MiB. Bad structure, nesting that is
 * too deep or a malformed number gives nullopt rather than part of a tree.
 */
#include "reading/property_list.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <expat.h>

namespace velto {
namespace {

// Builds the tree from expat's callbacks. Any surprise sets m_failed and stops
// the parser; the caller then discards everything.
class Builder {
public:
    explicit Builder(XML_Parser parser) : m_parser(parser) {}

    bool failed() const { return m_failed; }
    std::optional<orlim::Json> take() {
        // Also covers input that produced no value, e.g. an empty "<plist/>".
        if (m_failed || !m_root || !m_stack.empty()) {
            return std::nullopt;
        }
        return std::move(m_root);
    }

    void start(std::string_view name) {
        if (m_failed) {
            return;
        }
        // plist itself counts as depth 1. Any element that opens inside a text element, such as a
        // child of a string, fails.
        if (++m_depth > PropertyList::kMaxNesting || m_collecting) {
            fail();
            return;
        }
        if (name == "plist") {
            // plist is accepted only as the outermost element.
            if (m_depth != 1) {
                fail();
            }
        } else if (name == "dict") {
            m_stack.push_back({orlim::Json::object(), {}, false});
        } else if (name == "array") {
            m_stack.push_back({orlim::Json::array(), {}, false});
        } else if (name == "key" || name == "string" || name == "integer" || name == "real" ||
                   name == "date" || name == "data") {
            // Text is kept only inside these elements, so whitespace between elements is dropped.
            m_collecting = true;
            m_text.clear();
        } else if (name != "true" && name != "false") {
            fail();
        }
    }

    void end(std::string_view name) {
        if (m_failed) {
            return;
        }
        --m_depth;
        m_collecting = false;
        // plist adds nothing: its one child has already become the root.
        if (name == "plist") {
            return;
        }
        if (name == "dict" || name == "array") {
            Frame frame = std::move(m_stack.back());
            m_stack.pop_back();
            // A dict that closes after a key with no value fails.
            if (frame.hasKey) {
                fail();
                return;
            }
            add(std::move(frame.value));
        } else if (name == "key") {
            // A key is valid only directly inside a dict and never twice in a row.
            if (m_stack.empty() || !m_stack.back().value.is_object() || m_stack.back().hasKey) {
                fail();
                return;
            }
            m_stack.back().key = std::move(m_text);
            m_stack.back().hasKey = true;
        } else if (name == "integer") {
            addInteger();
        } else if (name == "real") {
            addReal();
        } else if (name == "true" || name == "false") {
            add(orlim::Json(name == "true"));
        } else {
            // string, date and data are all stored as their raw text; date and data are not
            // decoded.
            add(orlim::Json(std::move(m_text)));
        }
        m_text.clear();
    }

    // expat may deliver one element's text in several pieces, so they are appended.
    void characters(std::string_view text) {
        if (m_collecting) {
            m_text.append(text);
        }
    }

    void fail() {
        if (!m_failed) {
            m_failed = true;
            // Stopping without resume makes the current XML_Parse return an error, so parse
            // returns nullopt.
            XML_StopParser(m_parser, XML_FALSE);
        }
    }

private:
    // hasKey is true between a key's end and the value that pairs with it; `key` holds that
    // pending name.
    struct Frame {
        orlim::Json value;
        std::string key;
        bool hasKey = false;
    };

    void add(orlim::Json value) {
        if (m_stack.empty()) {
            // A second top-level value fails.
            if (m_root) {
                fail();
                return;
            }
            m_root = std::move(value);
            return;
        }
        Frame& top = m_stack.back();
        if (top.value.is_array()) {
            top.value.push_back(std::move(value));
        } else if (top.hasKey) {
            top.value[top.key] = std::move(value);
            top.hasKey = false;
        } else {
            // A value inside a dict with no preceding key fails.
            fail();
        }
    }

    // from_chars rejects a leading '+', so it is stripped first. The signed parse is tried first
    // and the unsigned one takes values above INT64_MAX: "+42" gives 42, while
    // "18446744073709551615" overflows int64 and is stored unsigned.
    void addInteger() {
        const std::string_view digits = trimmed(m_text);
        const char* first = digits.data();
        const char* last = digits.data() + digits.size();
        if (!digits.empty() && digits.front() == '+') {
            ++first;
        }
        std::int64_t value = 0;
        const auto [ptr, ec] = std::from_chars(first, last, value);
        if (ec == std::errc() && ptr == last && first != last) {
            add(orlim::Json(value));
            return;
        }
        std::uint64_t unsignedValue = 0;
        const auto [uptr, uec] = std::from_chars(first, last, unsignedValue);
        if (uec == std::errc() && uptr == last && first != last) {
            add(orlim::Json(unsignedValue));
            return;
        }
        fail();
    }

    // No '+' is stripped here, so from_chars rejects it; forms such as "1e3", "inf" and "nan" are
    // accepted.
    void addReal() {
        const std::string_view digits = trimmed(m_text);
        double value = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty()) {
            fail();
            return;
        }
        add(orlim::Json(value));
    }

    static std::string_view trimmed(std::string_view text) {
        // Only these four ASCII whitespace characters are trimmed.
        const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        while (!text.empty() && isSpace(text.front())) {
            text.remove_prefix(1);
        }
        while (!text.empty() && isSpace(text.back())) {
            text.remove_suffix(1);
        }
        return text;
    }

    XML_Parser m_parser;
    std::vector<Frame> m_stack;
    std::optional<orlim::Json> m_root;
    std::string m_text;
    int m_depth = 0;
    bool m_collecting = false;
    bool m_failed = false;
};

// Attributes are ignored; only the element name is passed on.
void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
    static_cast<Builder*>(data)->start(name);
}

void XMLCALL onEnd(void* data, const XML_Char* name) { static_cast<Builder*>(data)->end(name); }

void XMLCALL onCharacters(void* data, const XML_Char* text, int length) {
    static_cast<Builder*>(data)->characters(std::string_view(text, static_cast<std::size_t>(length)));
}

// Internal entities are how expansion bombs work and a plist has no use for
// them; an external one would reach the file system or the network.
void XMLCALL onEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Builder*>(data)->fail();
}

// Returning an error makes expat stop on any external entity reference.
int XMLCALL onExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    return XML_STATUS_ERROR;
}

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

std::optional<orlim::Json> PropertyList::parse(std::string_view xml) {
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
    if (!parser) {
        return std::nullopt;
    }
    Builder builder(parser.get());
    XML_SetUserData(parser.get(), &builder);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onCharacters);
    XML_SetEntityDeclHandler(parser.get(), onEntityDeclaration);
    XML_SetExternalEntityRefHandler(parser.get(), onExternalEntity);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    // XML_Parse takes an int length, so large input goes in pieces: 2.5 MiB is fed as 1, 1 and 0.5
    // MiB, with only the last piece flagged final.
    constexpr std::size_t kChunk = 1 << 20;
    // The do-while still makes one final call for empty input, which expat rejects because it
    // holds no element.
    do {
        const std::size_t size = std::min(xml.size(), kChunk);
        const bool last = size == xml.size();
        if (XML_Parse(parser.get(), xml.data(), static_cast<int>(size), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            return std::nullopt;
        }
        xml.remove_prefix(size);
    } while (!xml.empty());
    return builder.take();
}

}  // namespace velto

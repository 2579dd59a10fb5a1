// A typed view of one node of a checked YamlDocument, with the coding path
// that led to it, for reading records key by key. Scalars are read as text
// exactly as written, as Booleans (true/yes/on, false/no/off, any letter case)
// or as decimal 64-bit integers; tags are ignored. Only a plain scalar that is
// empty, "~", "null", "Null" or "NULL" is null. Required reads fail on a
// missing key or a null value; optional reads give nothing for either.
// Failures are YamlDecodingError. A reader refers to its parent reader and
// its document: it must not outlive either. Not for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playbooks/yaml/yaml_decoding_error.hpp"

struct yaml_node_s;

namespace brevor {

class YamlDocument;

class YamlReader {
public:
    // The root of `document`; a document without a root reads as null.
    explicit YamlReader(const YamlDocument& document);

    bool isNull() const;

    std::string text() const;
    bool boolean() const;
    std::int64_t integer() const;
    // `parse` maps the text to a case; `what` names the enumeration in the
    // failure ("recurrence").
    template <class Enum, class Parse>
    Enum enumeration(Parse parse, std::string_view what) const {
        std::string value = text();
        if (std::optional<Enum> result = parse(value)) {
            return *result;
        }
        fail(YamlDecodingError::Kind::dataCorrupted, "\"" + value + "\" is not a valid " + std::string(what) + ".");
    }

    // The value of a key of this mapping; a missing key fails with the path of
    // this mapping.
    YamlReader at(std::string_view key) const;
    // Nothing for a missing key or a null value.
    std::optional<YamlReader> find(std::string_view key) const;
    // Calls `read` with each element of this sequence, in order.
    void forEachElement(const std::function<void(const YamlReader&)>& read) const;

    std::string text(std::string_view key) const { return at(key).text(); }
    std::optional<std::string> optionalText(std::string_view key) const;
    std::optional<bool> optionalBoolean(std::string_view key) const;
    template <class Enum, class Parse>
    std::optional<Enum> optionalEnumeration(std::string_view key, Parse parse, std::string_view what) const {
        if (auto value = find(key)) {
            return value->template enumeration<Enum>(parse, what);
        }
        return std::nullopt;
    }

    std::vector<std::string> codingPath() const;
    [[noreturn]] void fail(YamlDecodingError::Kind kind, const std::string& description) const;

private:
    YamlReader(const YamlDocument& document, const yaml_node_s* node, const YamlReader* parent, std::string_view key,
               std::ptrdiff_t index)
        : m_document(&document), m_node(node), m_parent(parent), m_key(key), m_index(index) {}

    std::string_view scalar(std::string_view expected) const;
    const yaml_node_s* requireMapping() const;
    const yaml_node_s* lookup(std::string_view key) const;
    std::string found() const;

    const YamlDocument* m_document;
    const yaml_node_s* m_node;     // nothing for a document without a root
    const YamlReader* m_parent;    // nothing for the root
    std::string_view m_key;        // the key that led here, when m_index < 0
    std::ptrdiff_t m_index = -1;   // the sequence position that led here
};

}  // namespace brevor

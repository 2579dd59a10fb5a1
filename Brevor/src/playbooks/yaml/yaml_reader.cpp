/*
 * Gives typed reads over the nodes of a checked YamlDocument. Each reader holds one node, the
 * document, the reader that made it and the key or sequence index that led there; at, find and
 * forEachElement make child readers that point back at their maker. Every typed read first tells
 * null apart from the libyaml node type, then throws YamlDecodingError through fail, which walks
 * the parent chain to build the coding path. Mapping lookup scans the pairs in order and relies on
 * the document's checks that keys are unique scalars.
 */
#include "playbooks/yaml/yaml_reader.hpp"

#include <yaml.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "playbooks/yaml/yaml_document.hpp"

namespace brevor {
namespace {

using YamlErrorKind = YamlDecodingError::Kind;

// A missing node counts as null, which covers a document without a root and a key that find did
// not match. Only plain style qualifies, so a quoted "null" or "" stays text.
bool isNullNode(const yaml_node_t* node) {
    if (node == nullptr) {
        return true;
    }
    if (node->type != YAML_SCALAR_NODE || node->data.scalar.style != YAML_PLAIN_SCALAR_STYLE) {
        return false;
    }
    const std::string_view text = scalarText(*node);
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// Lowers each byte of `text` and compares it with `lower`, which must already be lowercase.
// Passing both ends makes texts of different lengths unequal, so "yess" does not match "yes". The
// cast to unsigned char keeps bytes above 0x7F valid for tolower.
bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    return std::equal(text.begin(), text.end(), lower.begin(), lower.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

}  // namespace

// The root has no parent, so its coding path is empty; its node is null when the text holds no
// document.
YamlReader::YamlReader(const YamlDocument& document) : YamlReader(document, document.root(), nullptr, {}, -1) {}

bool YamlReader::isNull() const { return isNullNode(m_node); }

// Describes the node for failure messages: null, a collection kind, or the scalar's text quoted
// and cut by excerpt.
std::string YamlReader::found() const {
    if (isNullNode(m_node)) {
        return "null";
    }
    switch (m_node->type) {
        case YAML_MAPPING_NODE:
            return "a mapping";
        case YAML_SEQUENCE_NODE:
            return "a sequence";
        default:
            return "\"" + excerpt(scalarText(*m_node)) + "\"";
    }
}

// Null is tested before the type, so a null plain scalar fails as valueNotFound, not typeMismatch.
// An empty plain scalar is null, so text() can return "" only for a quoted "".
std::string_view YamlReader::scalar(std::string_view expected) const {
    if (isNullNode(m_node)) {
        fail(YamlErrorKind::valueNotFound, "Expected " + std::string(expected) + " but found null instead.");
    }
    if (m_node->type != YAML_SCALAR_NODE) {
        fail(YamlErrorKind::typeMismatch, "Expected " + std::string(expected) + " but found " + found() + " instead.");
    }
    return scalarText(*m_node);
}

std::string YamlReader::text() const { return std::string(scalar("a text")); }

// Matches words in any letter case, so "YES" gives true and "Off" gives false; "1" or "0" fails as
// typeMismatch.
bool YamlReader::boolean() const {
    const std::string_view value = scalar("a Boolean");
    for (std::string_view word : {"true", "yes", "on"}) {
        if (equalsIgnoringCase(value, word)) {
            return true;
        }
    }
    for (std::string_view word : {"false", "no", "off"}) {
        if (equalsIgnoringCase(value, word)) {
            return false;
        }
    }
    fail(YamlErrorKind::typeMismatch, "Expected a Boolean but found " + found() + " instead.");
}

// Accepts only an optional sign and decimal digits, with leading zeros allowed ("007" gives 7). A
// lone "+" or "-" is refused here, and "1_000" or "0x1F" is refused in the loop.
std::int64_t YamlReader::integer() const {
    const std::string_view value = scalar("an integer");
    std::size_t i = 0;
    const bool negative = !value.empty() && value[0] == '-';
    if (!value.empty() && (value[0] == '-' || value[0] == '+')) {
        i = 1;
    }
    if (i == value.size()) {
        fail(YamlErrorKind::typeMismatch, "Expected an integer but found " + found() + " instead.");
    }
    // Accumulated as a negative number, whose range is the larger one.
    std::int64_t result = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; i < value.size(); ++i) {
        const char c = value[i];
        if (c < '0' || c > '9') {
            fail(YamlErrorKind::typeMismatch, "Expected an integer but found " + found() + " instead.");
        }
        const int digit = c - '0';
        // Truncating division makes this refuse exactly the steps whose result*10 - digit would
        // pass below kMin. With result = -922337203685477580, digit 8 gives a bound of
        // -922337203685477580 and passes to reach kMin, while digit 9 gives -922337203685477579
        // and fails.
        if (result < (kMin + digit) / 10) {
            fail(YamlErrorKind::dataCorrupted, "The integer " + found() + " does not fit in 64 bits.");
        }
        result = result * 10 - digit;
    }
    // kMin has no positive counterpart, so "9223372036854775808" reaches kMin and fails here,
    // while "-9223372036854775808" is returned as is.
    if (!negative) {
        if (result == kMin) {
            fail(YamlErrorKind::dataCorrupted, "The integer " + found() + " does not fit in 64 bits.");
        }
        result = -result;
    }
    return result;
}

const yaml_node_t* YamlReader::requireMapping() const {
    if (isNullNode(m_node)) {
        fail(YamlErrorKind::valueNotFound, "Expected a mapping but found null instead.");
    }
    if (m_node->type != YAML_MAPPING_NODE) {
        fail(YamlErrorKind::typeMismatch, "Expected a mapping but found " + found() + " instead.");
    }
    return m_node;
}

// Returns the value node of the first pair whose key text equals `key`, or nullptr for a missing
// key. Comparing text alone means a quoted key and a plain key with the same characters match
// alike.
const yaml_node_t* YamlReader::lookup(std::string_view key) const {
    const yaml_node_t* mapping = requireMapping();
    for (const auto* pair = mapping->data.mapping.pairs.start; pair != mapping->data.mapping.pairs.top; ++pair) {
        // Keys are scalars: the document refuses any other.
        if (scalarText(*m_document->node(pair->key)) == key) {
            return m_document->node(pair->value);
        }
    }
    return nullptr;
}

// A key present with a null value still gives a reader, whose isNull() is true; only a missing key
// fails, and that failure carries this mapping's path.
YamlReader YamlReader::at(std::string_view key) const {
    const yaml_node_t* value = lookup(key);
    if (value == nullptr) {
        fail(YamlErrorKind::keyNotFound, "No value associated with key \"" + std::string(key) + "\".");
    }
    return YamlReader(*m_document, value, this, key, -1);
}

// A missing key and a null value both give nothing. A present value of the wrong type still fails
// later, when it is read.
std::optional<YamlReader> YamlReader::find(std::string_view key) const {
    const yaml_node_t* value = lookup(key);
    if (isNullNode(value)) {
        return std::nullopt;
    }
    return YamlReader(*m_document, value, this, key, -1);
}

// Each element reader is a temporary that refers to this reader, so `read` must not keep it past
// the call. Its index is the element's offset from the first item.
void YamlReader::forEachElement(const std::function<void(const YamlReader&)>& read) const {
    if (isNullNode(m_node)) {
        fail(YamlErrorKind::valueNotFound, "Expected a sequence but found null instead.");
    }
    if (m_node->type != YAML_SEQUENCE_NODE) {
        fail(YamlErrorKind::typeMismatch, "Expected a sequence but found " + found() + " instead.");
    }
    const auto* begin = m_node->data.sequence.items.start;
    for (const auto* item = begin; item != m_node->data.sequence.items.top; ++item) {
        read(YamlReader(*m_document, m_document->node(*item), this, {}, item - begin));
    }
}

std::optional<std::string> YamlReader::optionalText(std::string_view key) const {
    if (auto value = find(key)) {
        return value->text();
    }
    return std::nullopt;
}

std::optional<bool> YamlReader::optionalBoolean(std::string_view key) const {
    if (auto value = find(key)) {
        return value->boolean();
    }
    return std::nullopt;
}

// Walks up until the root, which adds no entry. For example, the name of the third step gives
// ["steps", "Index 2", "name"]. An index of 0 or more wins over the key.
std::vector<std::string> YamlReader::codingPath() const {
    std::vector<std::string> path;
    for (const YamlReader* r = this; r->m_parent != nullptr; r = r->m_parent) {
        path.push_back(r->m_index >= 0 ? "Index " + std::to_string(r->m_index) : std::string(r->m_key));
    }
    std::reverse(path.begin(), path.end());
    return path;
}

void YamlReader::fail(YamlDecodingError::Kind kind, const std::string& description) const {
    throw YamlDecodingError(kind, codingPath(), description);
}

}  // namespace brevor

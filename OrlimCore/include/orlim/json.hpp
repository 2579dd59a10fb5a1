// JSON coding for every record of the project: nlohmann::json as the tree,
// read through JsonReader's strict typed accessors and written by writeJson in
// the fixed layouts below. Never use nlohmann's lenient get<T>() on outside
// data. Free functions and JsonReader are safe to use from several threads on
// distinct values.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace orlim {

using Json = nlohmann::json;

// A document that is not JSON, or a value that does not match what a record
// requires. `path()` names the offending key ("sections[2].status").
class JsonError : public std::runtime_error {
public:
    JsonError(std::string path, const std::string& what);
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The deepest nesting of arrays and objects a document may have, a top-level
// array or object being one level; about where the platform's JSON reader
// stops too. Deeper text is not JSON to parseJson and tryParseJson, and
// writeJson refuses a deeper tree, so nothing that walks a tree recursively
// ever sees more levels than this, whatever a server sends.
inline constexpr int kMaxJsonDepth = 512;

// Parses a complete document (top-level scalars allowed). Throws JsonError on
// malformed JSON, invalid UTF-8 or nesting deeper than kMaxJsonDepth.
Json parseJson(std::string_view text);
// The same, returning nothing instead of throwing.
std::optional<Json> tryParseJson(std::string_view text);
// tryParseJson for a text the caller gives up: its buffer may become the
// tree's longest string when that string is at least half of it, so a
// document that is mostly one long text costs its size once. `text` is left
// unspecified.
std::optional<Json> tryParseOwnedJson(std::string&& text);

enum class JsonLayout {
    // Two-space indent, "key" : value, keys sorted by UTF-8 bytes, slashes
    // unescaped. The archive's form; fixed for ever, since object names rest on it.
    Pretty,
    // No whitespace, keys sorted by UTF-8 bytes, slashes unescaped: journal
    // and audit lines.
    Compact,
    // Compact with sorted keys and "/" escaped as "\/", as the platform's
    // encoder does by default.
    CompactEscapedSlashes,
    // Pretty with "/" escaped as "\/".
    PrettyEscapedSlashes,
};

// Writes a value. Numbers: integers as decimal digits; a floating-point value
// that is whole and below 2^53 in magnitude is written as an integer, any other
// in its shortest round-trip form. Throws JsonError for invalid UTF-8 in a
// string, for non-finite numbers and for nesting deeper than kMaxJsonDepth.
std::string writeJson(const Json& value, JsonLayout layout);

// Decodes the escape whose backslash is just before `text[at]` as the parser
// reads it (a \u pair of surrogates is one character), appends its UTF-8 to
// `out` and moves `at` past it. False, with `at` somewhere inside, for an
// escape the parser refuses. For readers of JSON text of their own.
bool appendJsonUnescaped(std::string_view text, std::size_t& at, std::string& out);

// Appends `text`, which must be valid UTF-8, with the escapes writeJson uses
// inside a string, without the quotes. For writers that lay out JSON without
// building a tree and must give the same bytes.
void appendJsonEscaped(std::string& out, std::string_view text, bool escapeSlashes);

// The shortest text that reads back to the same double, in the style
// "10.0", "2.5", "0.25", "1e-05", "1e+16", "inf", "nan".
std::string formatDouble(double value);

// A strict, typed view of one node of a parsed document. Required reads fail
// when the key is missing, null or of the wrong type; optional reads give
// nothing for a missing or null key and fail for a wrong type. Integers are
// accepted only from integral numbers within range (34.0 yes, 0.5 and "3" no);
// Booleans only from true/false; unknown keys are ignored.
class JsonReader {
public:
    explicit JsonReader(const Json& node, std::string path = {});

    const Json& node() const { return *m_node; }
    const std::string& path() const { return m_path; }

    bool isNull() const { return m_node->is_null(); }
    bool isObject() const { return m_node->is_object(); }
    bool isArray() const { return m_node->is_array(); }
    bool has(std::string_view key) const;  // present and not null

    // This node as a value.
    std::string string() const;
    bool boolean() const;
    double number() const;
    std::int64_t int64() const;
    // The whole unsigned range, 2^63 to 2^64-1 included; negatives fail.
    std::uint64_t uint64() const;
    template <class Int>
    Int integer() const {
        static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool>);
        if constexpr (std::is_signed_v<Int>) {
            const std::int64_t value = int64();
            if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max()) {
                fail("integer out of range");
            }
            return static_cast<Int>(value);
        } else {
            const std::uint64_t value = uint64();
            if (value > std::numeric_limits<Int>::max()) {
                fail("integer out of range");
            }
            return static_cast<Int>(value);
        }
    }
    // Maps this node's text through `parse` (raw text -> optional case);
    // fails when it gives nothing.
    template <class Enum, class Parse>
    Enum enumeration(Parse parse) const {
        auto text = string();
        std::optional<Enum> value = parse(text);
        if (!value) {
            fail("unknown value \"" + text + "\"");
        }
        return *value;
    }

    // Children. `at` requires the key (missing or null fails); `find` gives
    // nothing for missing or null. `elements` requires this node to be an array.
    JsonReader at(std::string_view key) const;
    std::optional<JsonReader> find(std::string_view key) const;
    std::vector<JsonReader> elements() const;
    // Requires this node to be an object; key order is the tree's (sorted).
    std::vector<std::pair<std::string, JsonReader>> members() const;

    // Shorthands for keyed reads of common types.
    std::string string(std::string_view key) const { return at(key).string(); }
    bool boolean(std::string_view key) const { return at(key).boolean(); }
    double number(std::string_view key) const { return at(key).number(); }
    std::int64_t int64(std::string_view key) const { return at(key).int64(); }
    template <class Int>
    Int integer(std::string_view key) const { return at(key).template integer<Int>(); }
    std::optional<std::string> optionalString(std::string_view key) const;
    std::optional<bool> optionalBoolean(std::string_view key) const;
    std::optional<double> optionalNumber(std::string_view key) const;
    std::optional<std::int64_t> optionalInt64(std::string_view key) const;
    std::vector<std::string> stringArray(std::string_view key) const;

    // Throws JsonError naming this node's path.
    [[noreturn]] void fail(const std::string& what) const;

private:
    // A floating-point node's value when it is integral; fails otherwise.
    double integralDouble() const;
    std::string childPath(std::string_view key) const;

    const Json* m_node;
    std::string m_path;
};

}  // namespace orlim

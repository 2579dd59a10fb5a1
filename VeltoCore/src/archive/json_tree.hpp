// A read-only navigator over one parsed JSON value, for reading Jamf Pro
// responses without typed records. Every accessor is total: a missing member
// or a value of another kind gives an empty tree or nothing, so lookups chain.
// Immutable: copies and subtrees share the parsed value and may be read from
// any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orlim/json.hpp>

namespace velto {

class JSONTree {
public:
    // The empty tree: what every failed lookup gives.
    JSONTree() = default;
    explicit JSONTree(orlim::Json raw);

    // The value, or null for the empty tree. A member whose value is JSON null
    // gives a tree whose raw() is a null value, not the empty tree.
    const orlim::Json* raw() const { return m_node; }
    bool isEmpty() const { return m_node == nullptr; }

    // The member `key` of an object; the empty tree otherwise.
    JSONTree operator[](std::string_view key) const;
    // A text as it is; a number as plain decimal digits when integral (true is
    // "1", false "0"); nothing for anything else.
    std::optional<std::string> string() const;
    // One tree per element of an array; nothing for anything else.
    std::optional<std::vector<JSONTree>> array() const;
    // For each path in order (an empty path is this tree), the value reached as
    // string() gives it, if that is a non-empty text.
    std::optional<std::string> first(const std::vector<std::vector<std::string>>& paths) const;
    // A number truncated toward zero (true 1, false 0), or a text of an
    // optional sign and ASCII digits only; nothing outside the signed 64-bit
    // range and for anything else.
    std::optional<std::int64_t> integer() const;
    // Compact JSON with "/" escaped; nothing for the empty tree, for null and
    // when the value cannot be written.
    std::optional<std::string> serialized() const;

private:
    JSONTree(std::shared_ptr<const orlim::Json> root, const orlim::Json* node);

    std::shared_ptr<const orlim::Json> m_root;
    const orlim::Json* m_node = nullptr;
};

}  // namespace velto

/*
 * Navigates one parsed JSON value read-only. The public constructor moves the value into a shared
 * constant root. Every subtree, from a key lookup or an array element, holds that root plus a
 * pointer to its own node, so nodes stay valid while any tree exists. A null node is the empty
 * tree, and each accessor checks for it first.
 */
#include "archive/json_tree.hpp"

#include <charconv>
#include <cmath>

namespace velto {

using orlim::Json;

// m_root is declared before m_node and so is initialised first; m_root.get() already points at the
// moved value.
JSONTree::JSONTree(Json raw) : m_root(std::make_shared<const Json>(std::move(raw))), m_node(m_root.get()) {}

JSONTree::JSONTree(std::shared_ptr<const Json> root, const Json* node) : m_root(std::move(root)), m_node(node) {}

JSONTree JSONTree::operator[](std::string_view key) const {
    if (m_node == nullptr || !m_node->is_object()) {
        return {};
    }
    auto it = m_node->find(key);
    if (it == m_node->end()) {
        return {};
    }
    // The subtree shares the root, so it outlives this tree.
    return JSONTree(m_root, &*it);
}

std::optional<std::string> JSONTree::string() const {
    if (m_node == nullptr) {
        return std::nullopt;
    }
    switch (m_node->type()) {
        case Json::value_t::string: return m_node->get_ref<const std::string&>();
        case Json::value_t::boolean: return m_node->get<bool>() ? "1" : "0";
        case Json::value_t::number_integer: return std::to_string(m_node->get<std::int64_t>());
        case Json::value_t::number_unsigned: return std::to_string(m_node->get<std::uint64_t>());
        case Json::value_t::number_float: {
            double d = m_node->get<double>();
            // An integral double within the signed 64-bit range prints without a fraction: 3.0
            // gives "3". NaN fails the first test and infinities fail the second, so they go to
            // formatDouble, as 2.5 does.
            if (d == std::trunc(d) && std::fabs(d) < 9223372036854775808.0) {
                return std::to_string(static_cast<long long>(d));
            }
            return orlim::formatDouble(d);
        }
        default: return std::nullopt;
    }
}

std::optional<std::vector<JSONTree>> JSONTree::array() const {
    if (m_node == nullptr || !m_node->is_array()) {
        return std::nullopt;
    }
    std::vector<JSONTree> elements;
    elements.reserve(m_node->size());
    for (const Json& element : *m_node) {
        elements.push_back(JSONTree(m_root, &element));
    }
    return elements;
}

std::optional<std::string> JSONTree::first(const std::vector<std::vector<std::string>>& paths) const {
    for (const auto& path : paths) {
        JSONTree tree = *this;
        for (const auto& key : path) {
            tree = tree[key];
        }
        // string() converts numbers and booleans, so a path ending at 0 or false still wins with
        // "0". Empty text, objects, arrays, null and missing values fall through to the next path.
        if (auto text = tree.string(); text && !text->empty()) {
            return text;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> JSONTree::integer() const {
    if (m_node == nullptr) {
        return std::nullopt;
    }
    switch (m_node->type()) {
        case Json::value_t::boolean: return m_node->get<bool>() ? 1 : 0;
        case Json::value_t::number_integer: return m_node->get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            auto value = m_node->get<std::uint64_t>();
            // 2^63 and above have no signed form and give nothing.
            if (value > static_cast<std::uint64_t>(INT64_MAX)) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(value);
        }
        case Json::value_t::number_float: {
            double d = std::trunc(m_node->get<double>());
            // The negated test also rejects NaN, which fails both comparisons; -2.7 truncates to
            // -2.
            if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(d);
        }
        case Json::value_t::string: {
            std::string_view text = m_node->get_ref<const std::string&>();
            // std::from_chars accepts no leading '+', so one is stripped: "+42" gives 42, and
            // "+-42" is refused.
            if (!text.empty() && text.front() == '+') {
                text.remove_prefix(1);
                if (!text.empty() && text.front() == '-') {
                    return std::nullopt;
                }
            }
            std::string_view digits = text;
            if (!digits.empty() && digits.front() == '-') {
                digits.remove_prefix(1);
            }
            if (digits.empty()) {
                return std::nullopt;
            }
            // Only ASCII digits may follow the sign, so "1.0", "1e3" or " 1" give nothing.
            for (char c : digits) {
                if (c < '0' || c > '9') {
                    return std::nullopt;
                }
            }
            std::int64_t value = 0;
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            // Overflow such as "9223372036854775808" gives result_out_of_range and so nothing.
            if (error != std::errc() || end != text.data() + text.size()) {
                return std::nullopt;
            }
            return value;
        }
        default: return std::nullopt;
    }
}

std::optional<std::string> JSONTree::serialized() const {
    // A JSON null member gives nothing, as a missing one does.
    if (m_node == nullptr || m_node->is_null()) {
        return std::nullopt;
    }
    try {
        return orlim::writeJson(*m_node, orlim::JsonLayout::CompactEscapedSlashes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace velto

/*
 * Reads the stored arguments two ways: option() returns the word after the first exact match,
 * positional() drops every "--" word with the word after it, and operand() indexes that filtered
 * list, rebuilding it on each call.
 */
#include "arguments.hpp"

namespace velto::cli {

std::vector<std::string> Arguments::positional() const {
    std::vector<std::string> operands;
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        if (m_values[i].starts_with("--")) {
            // Skips the option's value too: in {"--key", "k", "dir"} only "dir" is an operand; a
            // trailing "--x" just ends the loop.
            ++i;
            continue;
        }
        operands.push_back(m_values[i]);
    }
    return operands;
}

std::optional<std::string> Arguments::option(std::string_view name) const {
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        if (m_values[i] == name) {
            if (i + 1 < m_values.size()) {
                return m_values[i + 1];
            }
            // A flag given last has no value; later matches are never looked at.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Arguments::operand(std::size_t index) const {
    std::vector<std::string> operands = positional();
    if (index < operands.size()) {
        return operands[index];
    }
    return std::nullopt;
}

}  // namespace velto::cli

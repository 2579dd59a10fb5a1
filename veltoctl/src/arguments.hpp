// The arguments after the command word, and the two ways commands read them:
// options ("--name value", wherever they stand) and operands (the rest).
// A plain value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::cli {

class Arguments {
public:
    explicit Arguments(std::vector<std::string> values) : m_values(std::move(values)) {}

    const std::vector<std::string>& values() const { return m_values; }

    // Every argument except those that begin with "--" and the argument after
    // each of them, whatever it is; order kept.
    std::vector<std::string> positional() const;
    // The argument after the first one equal to `name`; nothing when `name`
    // is absent or last.
    std::optional<std::string> option(std::string_view name) const;
    // The operand at `index`, if there is one.
    std::optional<std::string> operand(std::size_t index) const;

private:
    std::vector<std::string> m_values;
};

}  // namespace velto::cli

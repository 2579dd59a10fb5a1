// One argument a tool announces to the assistant: its name, a short
// description, its JSON Schema type and whether it must be present.
// An immutable value; safe to share between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevor {

struct JamfToolParameter {
    enum class ParameterType { string, integer, boolean };

    // "string", "integer", "boolean".
    static std::string_view rawValue(ParameterType type);
    // Exactly those three texts, case-sensitive; nothing for any other.
    static std::optional<ParameterType> typeFromRawValue(std::string_view text);

    std::string name;
    std::string description;
    ParameterType type = ParameterType::string;
    bool required = false;
};

}  // namespace brevor

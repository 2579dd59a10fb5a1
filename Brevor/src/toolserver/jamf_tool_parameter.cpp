/*
 * Maps each parameter type to and from the type name written in a tool's parameter description.
 */
#include "brevor/toolserver/jamf_tool_parameter.hpp"

namespace brevor {

std::string_view JamfToolParameter::rawValue(ParameterType type) {
    switch (type) {
        case ParameterType::string: return "string";
        case ParameterType::integer: return "integer";
        case ParameterType::boolean: return "boolean";
    }
    // A value outside the three named types falls back to "string".
    return "string";
}

std::optional<JamfToolParameter::ParameterType> JamfToolParameter::typeFromRawValue(std::string_view text) {
    for (auto type : {ParameterType::string, ParameterType::integer, ParameterType::boolean}) {
        // Reusing rawValue keeps both directions in step. Unknown text, or a name in another
        // letter case, gives nothing.
        if (rawValue(type) == text) return type;
    }
    return std::nullopt;
}

}  // namespace brevor

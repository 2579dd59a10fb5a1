// JamfTool::decodeJSONArgument: a JSON-valued text argument decoded with a
// record's JSON coding. Stateless; any thread.
#pragma once

#include <optional>
#include <string_view>

#include <orlim/json.hpp>

#include "brevor/toolserver/jamf_tool.hpp"
#include "brevor/transport/json_coding.hpp"

namespace brevor {

// A list of texts as an argument holds it, e.g. ["12","34"]: numbers are not texts.
template <>
struct JsonCoding<std::string> {
    static std::string decode(const orlim::JsonReader& reader) { return reader.string(); }
    static std::string typeName() { return "String"; }
};

template <class T>
std::optional<T> JamfTool::decodeJSONArgument(const ToolArguments& arguments, std::string_view name) {
    std::optional<orlim::Json> tree = jsonArgument(arguments, name);
    if (!tree) return std::nullopt;
    try {
        return JsonCoding<T>::decode(orlim::JsonReader(*tree));
    } catch (const orlim::JsonError& error) {
        throwJSONShapeError(name, error.what());
    }
}

}  // namespace brevor

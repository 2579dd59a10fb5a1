/*
 * Turns a tool description into its wire form, made of a name, a description and an input schema,
 * and writes that as one JSON object. The schema is derived from the tool's parameters as a JSON
 * object schema, and encode places it after the name and description.
 */
#include "brevor/toolserver/wire_tool.hpp"

#include "toolserver/json_text.hpp"

namespace brevor {

namespace {

// Each parameter becomes a property carrying its type name and description, and only required ones
// are listed under required. A repeated parameter name keeps the last property written, but it is
// pushed into required once for each required occurrence.
JSONValue inputSchemaOf(const std::vector<JamfToolParameter>& parameters) {
    JSONValue::Object properties;
    JSONValue::Array required;
    for (const auto& parameter : parameters) {
        properties.insert_or_assign(
            parameter.name,
            JSONValue::object({{"type", JSONValue::text(std::string(JamfToolParameter::rawValue(parameter.type)))},
                               {"description", JSONValue::text(parameter.description)}}));
        if (parameter.required) required.push_back(JSONValue::text(parameter.name));
    }
    return JSONValue::object({{"type", JSONValue::text("object")},
                              {"properties", JSONValue::object(std::move(properties))},
                              {"required", JSONValue::array(std::move(required))}});
}

}  // namespace

// Delegates, so both constructors end in the same member initialisation.
WireTool::WireTool(const JamfTool& tool)
    : WireTool(tool.name, tool.description, inputSchemaOf(tool.parameters)) {}

WireTool::WireTool(std::string name, std::string description, JSONValue inputSchema)
    : name(std::move(name)), description(std::move(description)), inputSchema(std::move(inputSchema)) {}

std::string WireTool::encode() const {
    std::string out = "{";
    jsontext::appendKey(out, "name");
    jsontext::appendString(out, name);
    out += ',';
    jsontext::appendKey(out, "description");
    jsontext::appendString(out, description);
    out += ',';
    jsontext::appendKey(out, "inputSchema");
    jsontext::appendValue(out, inputSchema);
    out += '}';
    return out;
}

}  // namespace brevor

// One tool as a client sees it in "tools/list": name, description and the
// JSON Schema of its arguments. An immutable value; safe to share.
#pragma once

#include <string>

#include <brevor/toolserver/jamf_tool.hpp>
#include <brevor/toolserver/json_value.hpp>

namespace brevor {

struct WireTool {
    // The schema {"type":"object","properties":{name:{"type","description"}…},
    // "required":[names of required parameters in order]}; a later parameter
    // of the same name replaces an earlier one's property.
    explicit WireTool(const JamfTool& tool);
    WireTool(std::string name, std::string description, JSONValue inputSchema);

    // {"name":…,"description":…,"inputSchema":…}. Throws orlim::JsonError for
    // a text that is not valid UTF-8.
    std::string encode() const;

    std::string name;
    std::string description;
    JSONValue inputSchema;
};

}  // namespace brevor

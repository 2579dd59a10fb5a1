/*
 * Serializes a tool-call result by hand as a JSON object holding a content array of type and text
 * entries followed by the isError flag.
 */
#include "brevor/toolserver/tools_call_result.hpp"

#include "toolserver/json_text.hpp"

namespace brevor {

std::string ToolsCallResult::encode() const {
    std::string out = "{\"content\":[";
    // Commas go only between entries, so an empty list with isError false gives
    // {"content":[],"isError":false}.
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (i > 0) out += ',';
        out += '{';
        jsontext::appendKey(out, "type");
        jsontext::appendString(out, content[i].type);
        out += ',';
        jsontext::appendKey(out, "text");
        jsontext::appendString(out, content[i].text);
        out += '}';
    }
    out += "],\"isError\":";
    out += isError ? "true" : "false";
    out += '}';
    return out;
}

}  // namespace brevor

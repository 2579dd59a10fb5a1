/*
 * Builds the tools-list reply as {"tools":[...]}, joining each tool's own encoding with commas; no
 * tools give an empty array.
 */
#include "brevor/toolserver/tools_list_result.hpp"

#include "toolserver/json_text.hpp"

namespace brevor {

std::string ToolsListResult::encode() const {
    std::string out = "{\"tools\":[";
    for (std::size_t i = 0; i < tools.size(); ++i) {
        if (i > 0) out += ',';
        out += tools[i].encode();
    }
    out += "]}";
    return out;
}

}  // namespace brevor

// The answer to "tools/list": every offered tool, in the handler's order,
// without paging. An immutable value; safe to share.
#pragma once

#include <string>
#include <vector>

#include <brevor/toolserver/wire_tool.hpp>

namespace brevor {

struct ToolsListResult {
    // {"tools":[…]}. Throws orlim::JsonError for a text that is not valid UTF-8.
    std::string encode() const;

    std::vector<WireTool> tools;
};

}  // namespace brevor

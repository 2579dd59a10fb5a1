// The answer to "tools/call": the tool's output as content items and whether
// the tool failed. An immutable value; safe to share.
#pragma once

#include <string>
#include <vector>

namespace brevor {

struct ToolsCallResult {
    struct ContentItem {
        std::string type;  // always "text" from the handler
        std::string text;
    };

    // {"content":[{"type":…,"text":…}…],"isError":false|true}. Throws
    // orlim::JsonError for a text that is not valid UTF-8.
    std::string encode() const;

    std::vector<ContentItem> content;
    bool isError = false;
};

}  // namespace brevor

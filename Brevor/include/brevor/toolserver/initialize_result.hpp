// The answer to "initialize": the protocol revision, the capabilities (tools
// only) and who the server is. An immutable value; safe to share.
#pragma once

#include <string>

namespace brevor {

struct InitializeResult {
    struct Capabilities {
        struct Tools {};  // written as {}
        Tools tools;
    };
    struct ServerInfo {
        std::string name;
        std::string version;
    };

    // {"protocolVersion":…,"capabilities":{"tools":{}},"serverInfo":{"name":…,"version":…}}
    // Throws orlim::JsonError for a text that is not valid UTF-8.
    std::string encode() const;

    std::string protocolVersion;
    Capabilities capabilities;
    ServerInfo serverInfo;
};

}  // namespace brevor

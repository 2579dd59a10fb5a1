// Answers one decoded Model Context Protocol request ("initialize", "ping",
// "tools/list", "tools/call") with the bytes of one JSON-RPC reply, or with
// nothing for a notification. Keeps nothing between requests but the calls
// running now, which "notifications/cancelled" may stop; copies share them.
// `handle` may run for several requests at once, and tool handlers then run
// concurrently.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <brevor/toolserver/jamf_tool.hpp>
#include <brevor/toolserver/json_rpc_request.hpp>

namespace brevor {

class MCPRequestHandler {
public:
    static constexpr const char* kServerName = "Quarn";
    static constexpr const char* kServerVersion = "0.1.0";
    static constexpr const char* kDefaultProtocolVersion = "2025-06-18";

    // Fixed replies, without id, for when a reply cannot be encoded.
    static constexpr const char* kResultEncodingFailure =
        R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"Internal error encoding response"}})";
    static constexpr const char* kErrorEncodingFailure =
        R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"Internal error encoding error response"}})";

    MCPRequestHandler(std::vector<JamfTool> tools, std::shared_ptr<OrgManager> orgManager);

    // Nothing when the request has no id (a notification); otherwise the
    // reply, compact JSON. Never throws: every failure becomes a reply. Waits
    // for the tool it calls, without a time limit; the tool is given a token
    // that stops once `stop` does or a "notifications/cancelled" names the
    // call's id while it runs (one that comes first is ignored).
    std::optional<std::string> handle(const JSONRPCRequest& request, std::stop_token stop = {}) const;

    const std::vector<JamfTool>& tools() const { return m_tools; }

private:
    struct RunningCalls;

    std::string handleToolsCall(const JSONRPCRequest& request, const JSONValue& id, std::stop_token stop) const;
    void cancel(const JSONRPCRequest& notification) const;

    std::vector<JamfTool> m_tools;
    std::shared_ptr<OrgManager> m_orgManager;
    std::shared_ptr<RunningCalls> m_running;
};

}  // namespace brevor

// The bridge from the loopback server to the request handler: a POST of
// application/json to one path carries one JSON-RPC request; the reply goes
// back as 200, a notification as 202. Immutable; `respond` may run for
// several requests at once.
#pragma once

#include <stop_token>
#include <string>

#include <brevor/toolserver/http_request.hpp>
#include <brevor/toolserver/http_response.hpp>
#include <brevor/toolserver/mcp_request_handler.hpp>

namespace brevor {

class MCPHTTPEndpoint {
public:
    static constexpr const char* kDefaultPath = "/mcp";

    explicit MCPHTTPEndpoint(MCPRequestHandler handler, std::string path = kDefaultPath);

    // 404 for another path, 405 (Allow: POST) for another method, 415 unless
    // the Content-Type is application/json (parameters allowed), 400 for a
    // body that is not a JSON-RPC request; otherwise 200 with the reply, or
    // 202 with an empty body for a notification. Never throws.
    // `stop` reaches the tool a call runs.
    HTTPResponse respond(const HTTPRequest& request, std::stop_token stop = {}) const;

private:
    MCPRequestHandler m_handler;
    std::string m_path;
};

}  // namespace brevor

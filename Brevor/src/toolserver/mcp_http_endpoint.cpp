/*
 * Serves the JSON-RPC handler over HTTP at a single path. It checks the path, the method and the
 * media type in that order, then decodes the body and turns the handler's outcome into a status.
 */
#include "brevor/toolserver/mcp_http_endpoint.hpp"

#include <orlim/text.hpp>

namespace brevor {

namespace {

bool isJsonMediaType(const std::optional<std::string>& contentType) {
    if (!contentType) return false;
    std::string_view type = *contentType;
    // Parameters after ';', trailing blanks and letter case are all ignored, so "Application/JSON
    // ; charset=utf-8" becomes "application/json" and matches.
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    return orlim::lowercased(type) == "application/json";
}

}  // namespace

MCPHTTPEndpoint::MCPHTTPEndpoint(MCPRequestHandler handler, std::string path)
    : m_handler(std::move(handler)), m_path(std::move(path)) {}

HTTPResponse MCPHTTPEndpoint::respond(const HTTPRequest& request, std::stop_token stop) const {
    if (request.path != m_path) return HTTPResponse::status(404);
    if (request.method != "POST") {
        HTTPResponse response = HTTPResponse::status(405);
        response.headers.emplace("Allow", "POST");
        return response;
    }
    if (!isJsonMediaType(request.header("content-type"))) return HTTPResponse::status(415);
    try {
        const JSONRPCRequest rpc = JSONRPCRequest::decode(request.body);
        std::optional<std::string> reply = m_handler.handle(rpc, std::move(stop));
        // No reply means a notification, which gets 202 and no body.
        if (!reply) return HTTPResponse::status(202);
        return HTTPResponse::json(std::move(*reply));
    } catch (...) {
        return HTTPResponse::status(400);
    }
}

}  // namespace brevor

/*
 * Decides whether an HTTP request may reach the tool server's handlers. refusal applies its checks
 * in a fixed order: Host, then every Origin line, then Authorization. It returns the first failing
 * status, so a request from a foreign host gets 403 even when its token is right. isAllowedHost
 * compares against the port the guard was built with, while isLocalOrigin is static and uses no
 * state.
 */
#include "toolserver/request_guard.hpp"

#include <string>

#include <orlim/http/http_headers.hpp>

namespace brevor {

namespace {

// Accepts 1 to 5 decimal digits whose value is at most 65535; the length cap keeps stoul from
// overflowing. "08080" passes as 8080, while "65536" and "" fail.
bool isPort(std::string_view text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
    return std::stoul(std::string(text)) <= 65535;
}

}  // namespace

RequestGuard::RequestGuard(std::uint16_t port, BearerToken token) : m_port(port), m_token(std::move(token)) {}

bool RequestGuard::isAllowedHost(std::string_view host) const {
    const std::string port = ":" + std::to_string(m_port);
    for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (orlim::equalsIgnoringAsciiCase(host, std::string(name) + port)) return true;
    }
    return false;
}

bool RequestGuard::isLocalOrigin(std::string_view origin) {
    std::size_t separator = origin.find("://");
    if (separator == std::string_view::npos) return false;
    std::string_view scheme = origin.substr(0, separator);
    if (!orlim::equalsIgnoringAsciiCase(scheme, "http") && !orlim::equalsIgnoringAsciiCase(scheme, "https")) {
        return false;
    }
    std::string_view authority = origin.substr(separator + 3);
    for (std::string_view host : {"localhost", "127.0.0.1", "[::1]"}) {
        if (authority.substr(0, host.size()) != host) continue;
        std::string_view rest = authority.substr(host.size());
        return rest.empty() || (rest.front() == ':' && isPort(rest.substr(1)));
    }
    return false;
}

std::optional<HTTPResponse> RequestGuard::refusal(const HTTPRequest& request) const {
    const auto hosts = request.headerValues("host");
    if (hosts.size() != 1 || !isAllowedHost(hosts.front())) return HTTPResponse::status(403);
    for (const auto& origin : request.headerValues("origin")) {
        if (!isLocalOrigin(origin)) return HTTPResponse::status(403);
    }
    const auto authorizations = request.headerValues("authorization");
    if (authorizations.size() != 1 || !m_token.acceptsAuthorization(authorizations.front())) {
        HTTPResponse response = HTTPResponse::status(401);
        response.headers.emplace("WWW-Authenticate", "Bearer");
        return response;
    }
    return std::nullopt;
}

}  // namespace brevor

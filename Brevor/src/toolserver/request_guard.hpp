// The checks every request to the tool server passes before its handler sees
// it: a Host of this loopback port (against DNS rebinding), only local browser
// Origins, and the bearer token. Immutable; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "brevor/toolserver/http_request.hpp"
#include "brevor/toolserver/http_response.hpp"
#include "toolserver/bearer_token.hpp"

namespace brevor {

class RequestGuard {
public:
    RequestGuard(std::uint16_t port, BearerToken token);

    // 403 for a missing, repeated or foreign Host or any Origin line that is
    // not local, then 401 without exactly one Authorization carrying the
    // token; nothing when the request may reach the handler.
    std::optional<HTTPResponse> refusal(const HTTPRequest& request) const;

    // "127.0.0.1:<port>", "localhost:<port>" or "[::1]:<port>", host in any case.
    bool isAllowedHost(std::string_view host) const;
    // http or https, host exactly localhost, 127.0.0.1 or [::1], an optional
    // port, nothing else (no user part, path or further labels).
    static bool isLocalOrigin(std::string_view origin);

    const BearerToken& token() const { return m_token; }

private:
    std::uint16_t m_port;
    BearerToken m_token;
};

}  // namespace brevor

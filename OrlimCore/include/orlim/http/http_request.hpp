// One HTTP request as handed to an HttpSession. A plain value; the progress
// callback runs on the thread that sends the request.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "orlim/http/http_body.hpp"
#include "orlim/http/http_headers.hpp"

namespace orlim {

struct HttpProgress {
    std::uint64_t uploaded = 0;
    std::uint64_t uploadTotal = 0;    // 0 when unknown or nothing to send
    std::uint64_t downloaded = 0;
    std::uint64_t downloadTotal = 0;  // 0 when unknown
};

struct HttpRequest {
    // An HTTP method token ("GET", "POST", ...), sent as given.
    std::string method = "GET";
    // Absolute http or https URL, already percent-encoded.
    std::string url;
    // Exactly the fields sent besides Host, User-Agent and Content-Length;
    // the session adds no Accept, Content-Type or Expect of its own.
    HttpHeaders headers;
    HttpBody body;
    // Longest silence allowed on the connection (nothing sent or received);
    // a slow but moving transfer is never cut off by it.
    std::chrono::seconds idleTimeout{60};
    // Limit on the whole exchange; none by default.
    std::optional<std::chrono::milliseconds> totalTimeout;
    // Called whenever one of the byte counts changed.
    std::function<void(const HttpProgress&)> onProgress;
    // When false, a redirect is the response itself and nothing is sent to the
    // address it names: HttpResponseHead::redirectUrl says where it points, for
    // callers that must vet every hop, or that carry a secret in the body, which
    // a 307 or 308 would send again to whatever host it points at.
    bool followRedirects = true;
};

}  // namespace orlim

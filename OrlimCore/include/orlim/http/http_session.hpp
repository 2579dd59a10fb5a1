// The HTTP client every part of the system talks through. Implementations are
// safe to use from many threads at once; each call is one transfer.
#pragma once

#include <functional>
#include <stop_token>
#include <string_view>

#include "orlim/http/http_request.hpp"
#include "orlim/http/http_response.hpp"
#include "orlim/http/http_response_head.hpp"

namespace orlim {

// Receives one response as it arrives. Both run on the calling thread:
// onHead exactly once before any body bytes (also for an empty body), then
// onData once per chunk. Either may return false to end the transfer early
// and quietly; either may throw, and the exception reaches the caller after
// the transfer is torn down.
struct HttpStreamHandler {
    std::function<bool(const HttpResponseHead&)> onHead;
    std::function<bool(std::string_view chunk)> onData;
};

class HttpSession {
public:
    virtual ~HttpSession() = default;

    // Streams the final response of `request` to `handler`. Returns true when
    // the whole body arrived, false when a handler ended the transfer.
    // A request whose method is not GET, HEAD or OPTIONS is sent at most
    // once, never again after a lost connection.
    // Throws HttpTransportError when no complete response arrived, Cancelled
    // when `stop` was requested before or during the transfer (a transfer in
    // flight ends at once),
    // std::runtime_error when this machine's HTTP client could not be set up
    // for the request (never worth retrying), and
    // std::invalid_argument for a malformed request (a method that is not a
    // token, a line break in a header). A status of 4xx or 5xx is a response,
    // not an error.
    virtual bool stream(const HttpRequest& request, const HttpStreamHandler& handler,
                        std::stop_token stop = {}) = 0;

    // Sends `request` and returns the final response with its whole body held
    // in memory, however long it grows: only for a peer trusted to end its
    // replies. Throws as stream() does.
    HttpResponse send(const HttpRequest& request, std::stop_token stop = {});
};

}  // namespace orlim

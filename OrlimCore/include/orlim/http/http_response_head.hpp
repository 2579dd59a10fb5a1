// The status and header fields of the final HTTP response of a request (after
// redirects and interim 1xx responses). A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "orlim/http/http_headers.hpp"

namespace orlim {

struct HttpResponseHead {
    int status = 0;
    HttpHeaders headers;
    // The announced body length, when the server announced one.
    std::optional<std::int64_t> contentLength;
    // Where a 3xx response's Location points, resolved against the request's
    // URL; only for a request that does not follow redirects, and nothing
    // when the Location is missing or not a URL.
    std::optional<std::string> redirectUrl;
};

}  // namespace orlim

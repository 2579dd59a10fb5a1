// The status and header fields of the final HTTP response of a request (after
// redirects and interim 1xx responses). A plain value.
#pragma once

#include <cstdint>
#include <optional>

#include "orlim/http/http_headers.hpp"

namespace orlim {

struct HttpResponseHead {
    int status = 0;
    HttpHeaders headers;
    // The announced body length, when the server announced one.
    std::optional<std::int64_t> contentLength;
};

}  // namespace orlim

// A complete HTTP response: the final status, its header fields and the whole
// body. A plain value.
#pragma once

#include <string>

#include "orlim/http/http_headers.hpp"

namespace orlim {

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;
};

}  // namespace orlim

/*
 * Collects a streamed response into one HttpResponse: the head handler copies status and headers,
 * and the chunk handler appends each chunk to the body.
 */
#include "orlim/http/http_session.hpp"

namespace orlim {

HttpResponse HttpSession::send(const HttpRequest& request, std::stop_token stop) {
    HttpResponse response;
    HttpStreamHandler handler{
        [&](const HttpResponseHead& head) {
            response.status = head.status;
            response.headers = head.headers;
            // Reserves only for a declared positive length; appending still grows the body if the
            // chunks exceed it.
            if (head.contentLength && *head.contentLength > 0) {
                response.body.reserve(static_cast<std::size_t>(*head.contentLength));
            }
            return true;
        },
        [&](std::string_view chunk) {
            response.body.append(chunk);
            return true;
        },
    };
    stream(request, handler, std::move(stop));
    return response;
}

}  // namespace orlim

// One HTTP/1.1 response of the loopback server and the exact bytes it is sent
// as. A plain value; safe to share.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace brevor {

struct HTTPResponse {
    // 200 "OK", 202 "Accepted", 400 "Bad Request", 401 "Unauthorized",
    // 403 "Forbidden", 404 "Not Found", 405 "Method Not Allowed",
    // 413 "Content Too Large", 415 "Unsupported Media Type",
    // 431 "Request Header Fields Too Large", any other "Error".
    static std::string reasonPhrase(int statusCode);

    // That code with its reason phrase, no headers, an empty body.
    static HTTPResponse status(int statusCode);
    // That code, the single header Content-Type: application/json, the body.
    static HTTPResponse json(std::string body, int statusCode = 200);

    // "HTTP/1.1 <code> <text>", "Content-Length: <n>", "Connection: close",
    // then one line per header, each ended by CR LF, a blank line, the body.
    std::string rawBytes() const;

    int statusCode = 200;
    std::string statusText;
    std::map<std::string, std::string> headers;
    std::string body;
};

}  // namespace brevor

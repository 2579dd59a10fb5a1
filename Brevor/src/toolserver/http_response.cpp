/*
 * Builds HTTP responses and writes them as bytes. status sets the code and its reason phrase, and
 * json adds a JSON content type and body. rawBytes writes the status line, a Content-Length taken
 * from the body's size, Connection: close, the extra headers, a blank line and the body.
 */
#include "brevor/toolserver/http_response.hpp"

namespace brevor {

std::string HTTPResponse::reasonPhrase(int statusCode) {
    switch (statusCode) {
        case 200: return "OK";
        case 202: return "Accepted";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Content Too Large";
        case 415: return "Unsupported Media Type";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        // Codes not listed get the generic phrase "Error".
        default: return "Error";
    }
}

HTTPResponse HTTPResponse::status(int statusCode) {
    HTTPResponse response;
    response.statusCode = statusCode;
    response.statusText = reasonPhrase(statusCode);
    return response;
}

HTTPResponse HTTPResponse::json(std::string body, int statusCode) {
    HTTPResponse response = status(statusCode);
    response.headers.emplace("Content-Type", "application/json");
    response.body = std::move(body);
    return response;
}

std::string HTTPResponse::rawBytes() const {
    std::string out = "HTTP/1.1 " + std::to_string(statusCode) + " " + statusText + "\r\n";
    // The length is always computed from the body actually sent, so it matches the bytes that
    // follow.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // Every response asks for the connection to close after it.
    out += "Connection: close\r\n";
    for (const auto& [key, value] : headers) out += key + ": " + value + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

}  // namespace brevor

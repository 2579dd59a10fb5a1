// One HTTP/1.1 request as the loopback server reads it, and the parser that
// finds one complete request in the bytes received so far. Pure values and
// functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevor {

struct HTTPRequest {
    using Header = std::pair<std::string, std::string>;

    // The value of the last line whose key equals `name` ignoring ASCII case,
    // so a repeated key reads as its latest line.
    std::optional<std::string> header(std::string_view name) const;
    // Every value whose key equals `name` ignoring ASCII case, in arrival order.
    std::vector<std::string> headerValues(std::string_view name) const;

    bool operator==(const HTTPRequest&) const = default;

    std::string method;  // as sent, no case folding
    std::string path;    // as sent, query included
    std::vector<Header> headers;  // in arrival order, keys and values trimmed
    std::string body;
};

// The request line and header lines of a head (the bytes before CR LF CR LF).
struct HTTPHead {
    enum class ContentLength {
        absent,
        valid,     // `contentLength` holds it
        negative,
        tooLarge,  // decimal digits beyond the 64-bit range
        invalid,   // not a decimal integer
    };

    // Nothing when the head is not valid UTF-8 or its request line has fewer
    // than two words. Header lines without a colon are skipped.
    static std::optional<HTTPHead> parse(std::string_view head);

    HTTPRequest request;  // body empty
    ContentLength contentLengthKind = ContentLength::absent;
    std::uint64_t contentLength = 0;
};

// One request from the start of `bytes`: nothing while the head's end or part
// of the body is missing, and nothing for a malformed head or a negative
// Content-Length. A Content-Length that is not a decimal integer counts as 0;
// bytes beyond the body are ignored.
std::optional<HTTPRequest> parseHTTPRequest(std::string_view bytes);

}  // namespace brevor

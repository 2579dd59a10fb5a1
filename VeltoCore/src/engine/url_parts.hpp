// The parts of a server address the instance rules look at, read by a strict
// RFC 3986 parser: an absolute URL with an authority and a host. Pure
// functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto {

struct UrlParts {
    std::string scheme;  // as written
    std::string host;    // as written, percent escapes kept; IPv6 without brackets

    // Whether the host names this machine: "localhost", 127.0.0.0/8 or ::1.
    bool isLoopback() const;

    // Nothing unless `text` is "scheme://[userinfo@]host[:port][path][?query][#fragment]"
    // with a non-empty host and only the characters RFC 3986 allows (so no
    // white space and no bytes beyond ASCII).
    static std::optional<UrlParts> parse(std::string_view text);
};

}  // namespace velto

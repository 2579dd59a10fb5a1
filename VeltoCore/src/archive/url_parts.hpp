// The parts of a server address the instance rules look at, read by a strict
// RFC 3986 parser: an absolute URL with an authority and a host. Pure
// functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto {

// "scheme://[userinfo@]host[:port][rest]" cut at its delimiters, each part
// as written and none of them checked beyond that: callers apply their own
// rules. Nothing when the text has no scheme, no "//" authority, an
// unclosed "[" literal, or something other than ":port" after one.
struct UrlAuthority {
    std::string_view scheme;
    std::optional<std::string_view> userinfo;
    std::string_view host;  // IPv6 literals without their brackets
    bool bracketed = false;
    std::string_view port;
    std::string_view rest;  // from the first "/", "?" or "#" after the authority

    static std::optional<UrlAuthority> split(std::string_view text);
};

struct UrlParts {
    std::string scheme;  // as written
    std::string host;    // as written, percent escapes kept; IPv6 without brackets

    // Whether the host names this machine: "localhost", 127.0.0.0/8 or ::1.
    bool isLoopback() const;

    // Nothing unless `text` is "scheme://[userinfo@]host[:port][path][?query][#fragment]"
    // with a non-empty host and only the characters RFC 3986 allows (so no
    // white space and no bytes beyond ASCII).
    static std::optional<UrlParts> parse(std::string_view text);

    // Whether two addresses name one server: the scheme and the host in any
    // letter case, no port and the scheme's default one (443 for https, 80
    // for http), and trailing slashes are alike; user information, path and
    // query compare as written, so http and https stay two. Texts that are
    // no "scheme://host" URL compare as written, less trailing slashes.
    // Linear in the texts' length.
    static bool sameServer(std::string_view first, std::string_view second);
};

}  // namespace velto

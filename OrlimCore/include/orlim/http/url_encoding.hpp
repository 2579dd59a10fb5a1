// Percent-encoding of outside text for URLs and form bodies, and joining a
// request path to a base URL. Every byte outside ALPHA, DIGIT and "-._~" is
// encoded, so "+", "&", "=", "/" and "%" in a value always arrive as the
// characters they are. Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlim {

struct QueryItem {
    std::string name;
    std::optional<std::string> value;  // none: the name stands alone

    bool operator==(const QueryItem&) const = default;
};

// Encodes every byte except ALPHA, DIGIT, "-", ".", "_" and "~" as %XX with
// upper-case hexadecimal digits.
std::string percentEncode(std::string_view text);

// "name=value" pairs, both strictly encoded, joined by "&"; an item without a
// value is written as its name alone. The form of a query and of an
// application/x-www-form-urlencoded body.
std::string encodeQuery(const std::vector<QueryItem>& items);

// Caller text (an id, a name) as exactly one path segment, strictly encoded.
// Throws std::invalid_argument for an empty text, "." and "..", which would
// address another object than the one named.
std::string encodePathSegment(std::string_view text);

// A request path for a URL: "/" stay separators, %XX escapes already in it
// stay as they are, and every other character that may not stand in a path
// (space, "?", "#", "%" not starting an escape, controls, non-ASCII bytes) is
// encoded.
std::string encodePath(std::string_view path);

// `base` (an absolute http or https URL with a host) with `path` appended to
// its path (one "/" between them, none doubled) and, when `encodedQuery` is
// given, its query replaced. Nothing when `base` is not such a URL.
std::optional<std::string> appendingPath(std::string_view base, std::string_view path,
                                         const std::optional<std::string>& encodedQuery = std::nullopt);

// Where a request to an absolute http or https URL goes.
struct UrlOrigin {
    std::string scheme;  // "http" or "https"
    std::string host;    // ASCII lower case
    int port = 0;        // the explicit port, else the scheme's default

    bool operator==(const UrlOrigin&) const = default;
};

// The origin of `url` read as libcurl reads it when sending, so a check made
// on the result holds for the request. Nothing when `url` is not an absolute
// http or https URL with a host.
std::optional<UrlOrigin> urlOrigin(std::string_view url);

}  // namespace orlim

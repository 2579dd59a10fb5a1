/*
 * Percent-encodes query items, path segments and whole paths, and uses libcurl's URL parser to
 * split http and https URLs. percentEncode escapes everything outside the unreserved set, while
 * encodePath also lets path delimiters and existing %XX escapes through. appendingPath rebuilds a
 * parsed base URL from its parts, appending an encoded path and a query. urlOrigin reduces a URL
 * to its scheme, lowercased host and port.
 */
#include "orlim/http/url_encoding.hpp"

#include <curl/curl.h>

#include "http/curl_global.hpp"

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace orlim {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Characters that may stand unencoded in a path besides the unreserved ones.
bool isPathSafe(unsigned char c) {
    switch (c) {
        case '/': case '!': case '$': case '&': case '\'': case '(': case ')':
        case '*': case '+': case ',': case '=': case ':': case '@':
            return true;
        default:
            return isUnreserved(c);
    }
}

void appendEscaped(std::string& out, unsigned char c) {
    out += '%';
    // High nibble first: byte 0x2F gives "%2F", always with uppercase hex digits.
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    // A missing part or any libcurl error gives nothing; the text is copied before curl_free
    // releases it.
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) {
        return std::nullopt;
    }
    std::string result(text);
    curl_free(text);
    return result;
}

}  // namespace

std::string percentEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out += ch;
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

std::string encodeQuery(const std::vector<QueryItem>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) {
            out += '&';
        }
        out += percentEncode(item.name);
        // An item without a value is written as its bare name with no '='.
        if (item.value) {
            out += '=';
            out += percentEncode(*item.value);
        }
    }
    return out;
}

std::string encodePathSegment(std::string_view text) {
    // Empty, "." and ".." throw, as none can name an object; '/' is escaped like any other
    // reserved byte, so one segment never adds a level.
    if (text.empty() || text == "." || text == "..") {
        throw std::invalid_argument("\"" + std::string(text) + "\" cannot name an object in a path");
    }
    return percentEncode(text);
}

std::string encodePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        auto c = static_cast<unsigned char>(path[i]);
        // An escape is kept only when two hex digits follow: "%2f" stays, while "%zz" or a
        // trailing "%" becomes "%25zz" or "%25".
        if (c == '%' && i + 2 < path.size() && isHexDigit(path[i + 1]) && isHexDigit(path[i + 2])) {
            out += path.substr(i, 3);
            i += 2;
        } else if (isPathSafe(c)) {
            out += path[i];
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

std::optional<std::string> appendingPath(std::string_view base, std::string_view path,
                                         const std::optional<std::string>& encodedQuery) {
    detail::ensureCurlGlobalInit();
    detail::CurlUrl url(curl_url());
    if (!url) {
        return std::nullopt;
    }
    const std::string baseText(base);
    if (baseText.empty() || curl_url_set(url.get(), CURLUPART_URL, baseText.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
    auto host = urlPart(url.get(), CURLUPART_HOST);
    if (!scheme || (*scheme != "http" && *scheme != "https") || !host || host->empty()) {
        return std::nullopt;
    }
    // Assembled here rather than by libcurl, which would rewrite the
    // escapes of the path.
    std::string result = *scheme + "://";
    // User info is written only when libcurl reports a user, so a password without a user is
    // dropped.
    if (auto user = urlPart(url.get(), CURLUPART_USER)) {
        result += *user;
        if (auto password = urlPart(url.get(), CURLUPART_PASSWORD)) result += ":" + *password;
        result += "@";
    }
    result += *host;
    if (auto port = urlPart(url.get(), CURLUPART_PORT)) {
        result += ":" + *port;
    }
    std::string basePath = urlPart(url.get(), CURLUPART_PATH).value_or("/");
    if (basePath.empty() || basePath.front() != '/') basePath.insert(0, "/");
    result += basePath;
    if (result.back() != '/') result += '/';
    result += encodePath(path);
    // A caller's query replaces the base's own; otherwise the base's query is carried over. The
    // base's fragment is never written.
    if (encodedQuery) {
        result += "?" + *encodedQuery;
    } else if (auto query = urlPart(url.get(), CURLUPART_QUERY)) {
        result += "?" + *query;
    }
    return result;
}

std::optional<UrlOrigin> urlOrigin(std::string_view url) {
    detail::ensureCurlGlobalInit();
    detail::CurlUrl parsed(curl_url());
    if (!parsed) {
        return std::nullopt;
    }
    const std::string text(url);
    if (text.empty() || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto scheme = urlPart(parsed.get(), CURLUPART_SCHEME);
    auto host = urlPart(parsed.get(), CURLUPART_HOST);
    if (!scheme || (*scheme != "http" && *scheme != "https") || !host || host->empty()) {
        return std::nullopt;
    }
    char* portText = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_PORT, &portText, CURLU_DEFAULT_PORT) != CURLUE_OK || portText == nullptr) {
        return std::nullopt;
    }
    const int port = std::atoi(portText);
    curl_free(portText);
    // Lowering A–Z gives one origin for Example.com and example.com.
    for (char& c : *host) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return UrlOrigin{std::move(*scheme), std::move(*host), port};
}

}  // namespace orlim

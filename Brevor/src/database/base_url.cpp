/*
 * Checks an organisation's server address in order: printable ASCII, an http or https scheme, no
 * user info, a non-empty host, a loopback host for http, and finally that orlim can append a path
 * to it. When every check passes, the text is returned unchanged.
 */
#include "database/base_url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <orlim/http/url_encoding.hpp>

namespace brevor::detail {

namespace {

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

bool isLoopbackHost(std::string_view host) {
    const std::string name = lowered(host);
    // The name is compared lower-cased, so "LOCALHOST" passes; "::1" arrives here without its
    // brackets.
    if (name == "localhost" || name == "localhost." || name == "::1") {
        return true;
    }
    // 127.0.0.0/8 in dotted decimal, four parts.
    int parts = 0;
    std::size_t start = 0;
    unsigned first = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('.', start);
        if (end == std::string::npos) end = name.size();
        const std::string_view part(name.data() + start, end - start);
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // Each part must be one to three digits with a value of at most 255; a sign or a letter
        // stops from_chars short.
        if (part.empty() || part.size() > 3 || ec != std::errc() || ptr != part.data() + part.size() || value > 255) {
            return false;
        }
        if (parts == 0) first = value;
        ++parts;
        start = end + 1;
    }
    return parts == 4 && first == 127;
}

bool isAllowedCharacter(char c) {
    // Printable ASCII only: no white space, no controls, no raw UTF-8.
    return c > 0x20 && c < 0x7F;
}

}  // namespace

std::optional<std::string> usableBaseURL(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), isAllowedCharacter)) {
        return std::nullopt;
    }
    const std::size_t colon = text.find("://");
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string scheme = lowered(text.substr(0, colon));
    if (scheme != "https" && scheme != "http") {
        return std::nullopt;
    }
    std::string_view authority = text.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) {
        return std::nullopt;  // credentials in the address are never sent on
    }
    std::string_view host = authority;
    if (host.starts_with("[")) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = host.substr(1, close - 1);
    } else if (const std::size_t portColon = host.rfind(':'); portColon != std::string_view::npos) {
        host = host.substr(0, portColon);
    }
    if (host.empty()) {
        return std::nullopt;
    }
    if (scheme == "http" && !isLoopbackHost(host)) {
        return std::nullopt;
    }
    // The transport must be able to build request addresses from it.
    if (!orlim::appendingPath(text, "api")) {
        return std::nullopt;
    }
    return std::string(text);
}

}  // namespace brevor::detail

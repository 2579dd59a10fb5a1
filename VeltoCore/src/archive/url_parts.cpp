/*
 * Reads and compares server addresses using ASCII-only character tests. UrlAuthority::split cuts a
 * URL into scheme, userinfo, host, port and rest without judging them. parse then checks each part
 * against the RFC 3986 character sets and keeps only the scheme and host. sameServer compares
 * split parts after letter case, default ports and trailing slashes are made alike. isLoopback
 * looks only at the host that parse kept.
 */
#include "archive/url_parts.hpp"

#include <algorithm>
#include <cctype>

namespace velto {

namespace {

// These tests use plain ASCII ranges rather than <cctype>, so the result does not depend on the
// locale and bytes beyond ASCII never match.
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Every character is unreserved, a sub-delimiter, one of `extra`, or starts a
// complete %XX escape.
bool allowed(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // A "%" needs two more characters. In "a%4" the escape starts at 1, and 1 + 2 is not
            // below the size 3, so the text is refused.
            if (i + 2 >= text.size()) {
                return false;
            }
            if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool validIPv4(std::string_view text, unsigned* firstOctet) {
    int parts = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('.', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view part = text.substr(start, end - start);
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), isDigit)) {
            return false;
        }
        unsigned value = static_cast<unsigned>(std::stoul(std::string(part)));
        if (value > 255) {
            return false;
        }
        if (parts == 0 && firstOctet != nullptr) {
            *firstOctet = value;
        }
        ++parts;
        start = end + 1;
    }
    return parts == 4;
}

bool equalIgnoringCase(std::string_view first, std::string_view second) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return first.size() == second.size() &&
           std::equal(first.begin(), first.end(), second.begin(), [&](char a, char b) { return lower(a) == lower(b); });
}

// The port an address reaches: the one written, without leading zeros, else
// its scheme's default; empty for another scheme without one.
std::string_view portReached(const UrlAuthority& parts) {
    std::string_view port = parts.port;
    // One digit is always kept, so "0443" becomes "443" and "000" becomes "0".
    while (port.size() > 1 && port.front() == '0') {
        port.remove_prefix(1);
    }
    if (!port.empty()) {
        return port;
    }
    if (equalIgnoringCase(parts.scheme, "https")) {
        return "443";
    }
    if (equalIgnoringCase(parts.scheme, "http")) {
        return "80";
    }
    return {};
}

std::string_view withoutTrailingSlashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

// Letter case is ignored and "localhost." with a trailing dot is accepted. For IPv6 only the two
// written forms below match.
bool UrlParts::isLoopback() const {
    std::string lower = host;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "localhost" || lower == "localhost.") {
        return true;
    }
    unsigned first = 0;
    if (validIPv4(lower, &first)) {
        return first == 127;
    }
    return lower == "::1" || lower == "0:0:0:0:0:0:0:1";
}

std::optional<UrlAuthority> UrlAuthority::split(std::string_view text) {
    // The scheme must start with a letter and end at the first colon, so "//host" and ":x" give
    // nothing.
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) {
        return std::nullopt;
    }
    UrlAuthority parts;
    parts.scheme = text.substr(0, colon);
    for (char c : parts.scheme) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    std::string_view rest = text.substr(colon + 1);
    if (!rest.starts_with("//")) {
        return std::nullopt;
    }
    rest.remove_prefix(2);
    std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    parts.rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

    // The last "@" ends the userinfo, so in "a@b@host" the userinfo is "a@b".
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        parts.userinfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
    }
    if (authority.starts_with("[")) {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        parts.host = authority.substr(1, close - 1);
        parts.bracketed = true;
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return std::nullopt;
            }
            parts.port = after.substr(1);
        }
    } else if (std::size_t portColon = authority.rfind(':'); portColon != std::string_view::npos) {
        parts.host = authority.substr(0, portColon);
        parts.port = authority.substr(portColon + 1);
    } else {
        parts.host = authority;
    }
    return parts;
}

std::optional<UrlParts> UrlParts::parse(std::string_view text) {
    const std::optional<UrlAuthority> parts = UrlAuthority::split(text);
    if (!parts) {
        return std::nullopt;
    }
    if (parts->userinfo && !allowed(*parts->userinfo, ":")) {
        return std::nullopt;
    }
    const std::string_view host = parts->host;
    if (parts->bracketed) {
        // IPv6 (hex digits, ":" and an embedded IPv4 part) or IPvFuture.
        if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
                return isHexDigit(c) || c == ':' || c == '.' || isUnreserved(c) || isSubDelim(c);
            })) {
            return std::nullopt;
        }
    } else if (host.empty() || !allowed(host, "")) {
        return std::nullopt;
    }
    // An empty port passes, as all_of holds on an empty range; portReached then uses the scheme's
    // default.
    if (!std::all_of(parts->port.begin(), parts->port.end(), isDigit)) {
        return std::nullopt;
    }

    // Path and query, then at most one fragment.
    const std::string_view tail = parts->rest;
    std::size_t hash = tail.find('#');
    std::string_view beforeFragment = tail.substr(0, hash);
    if (!allowed(beforeFragment, ":@/?")) {
        return std::nullopt;
    }
    // The fragment's allowed set has no "#", so a second "#" is refused.
    if (hash != std::string_view::npos && !allowed(tail.substr(hash + 1), ":@/?")) {
        return std::nullopt;
    }
    return UrlParts{std::string(parts->scheme), std::string(host)};
}

bool UrlParts::sameServer(std::string_view first, std::string_view second) {
    first = withoutTrailingSlashes(first);
    second = withoutTrailingSlashes(second);
    const std::optional<UrlAuthority> a = UrlAuthority::split(first);
    const std::optional<UrlAuthority> b = UrlAuthority::split(second);
    if (!a || !b) {
        return first == second;
    }
    return equalIgnoringCase(a->scheme, b->scheme) && a->userinfo == b->userinfo && a->bracketed == b->bracketed &&
           equalIgnoringCase(a->host, b->host) && portReached(*a) == portReached(*b) && a->rest == b->rest;
}

}  // namespace velto

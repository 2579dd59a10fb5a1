/*
 * Checks download addresses and file names. isHttpURL accepts only printable ASCII text with an
 * http or https scheme, then takes the authority, drops any userinfo, and splits host from port.
 * The host must pass isHostText, and the port must be at most five digits. isSafeFileName refuses
 * names that are empty, ".", "..", or contain "/" or a NUL.
 */
#include "packages/download_url.hpp"

#include <string>

namespace velto::downloadurl {

namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Allows ASCII letters, digits, "-", ".", "_", "~" and "%"; the percent sign admits escapes
// without checking them.
bool isHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '%';
}

bool isDigits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

bool isHostText(std::string_view text) {
    if (text.empty()) return false;
    // A colon is allowed only inside brackets, and "[]" fails because at least one character must
    // sit between them.
    if (text.front() == '[') {
        if (text.size() < 3 || text.back() != ']') return false;
        for (char c : text.substr(1, text.size() - 2)) {
            if (!(isHostChar(c) || c == ':')) return false;
        }
        return true;
    }
    for (char c : text) {
        if (!isHostChar(c)) return false;
    }
    return true;
}

bool isHttpURL(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Control bytes, space, DEL, every byte above ASCII and the backslash are refused before
        // any parsing.
        if (u <= 0x20 || u >= 0x7F || c == '\\') return false;
    }
    const auto separator = text.find("://");
    if (separator == std::string_view::npos) return false;
    std::string scheme;
    for (char c : text.substr(0, separator)) scheme += lowerAscii(c);
    if (scheme != "http" && scheme != "https") return false;

    std::string_view authority = text.substr(separator + 3);
    // The authority ends at the first "/", "?" or "#"; the rest of the URL is not checked further.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // Everything up to the last "@" is treated as userinfo and dropped.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        const auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            // After the closing bracket, only ":" and a port may follow.
            if (rest.front() != ':') return false;
            port = rest.substr(1);
        }
    } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    return isHostText(host) && isDigits(port) && port.size() <= 5;
}

bool isSafeFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace velto::downloadurl

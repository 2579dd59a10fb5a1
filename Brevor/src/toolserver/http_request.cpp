/*
 * Parses a raw HTTP request. The head is split at the first blank line, and the request line gives
 * a method and path. Each header line with a colon becomes a trimmed name and value, kept in order
 * with duplicates. Content-Length is classified, and exactly that many bytes after the head become
 * the body. header returns the last value given for a name, and headerValues returns all of them
 * in order.
 */
#include "brevor/toolserver/http_request.hpp"

#include <charconv>

#include <orlim/text.hpp>
#include <orlim/http/http_headers.hpp>

namespace brevor {

namespace {

// Carriage return and line feed are absent because lines are already split at CRLF.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A sign is allowed. For example, "+5" is valid 5 and "-0" is valid 0, while "-3" is negative.
// Empty text or any non-digit is invalid, and a value past 64 bits is tooLarge, or negative when
// it had a minus sign.
void classifyContentLength(std::string_view value, HTTPHead& head) {
    bool negative = false;
    std::string_view digits = value;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        head.contentLengthKind = HTTPHead::ContentLength::invalid;
        return;
    }
    std::uint64_t length = 0;
    // The digits are already checked, so an error here can only mean the value is out of range.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        head.contentLengthKind = negative ? HTTPHead::ContentLength::negative : HTTPHead::ContentLength::tooLarge;
        return;
    }
    if (negative && length != 0) {
        head.contentLengthKind = HTTPHead::ContentLength::negative;
        return;
    }
    head.contentLengthKind = HTTPHead::ContentLength::valid;
    head.contentLength = length;
}

}  // namespace

std::optional<std::string> HTTPRequest::header(std::string_view name) const {
    // Searching from the back makes the last of repeated headers win.
    for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
        if (orlim::equalsIgnoringAsciiCase(it->first, name)) return it->second;
    }
    return std::nullopt;
}

std::vector<std::string> HTTPRequest::headerValues(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : headers) {
        if (orlim::equalsIgnoringAsciiCase(key, name)) values.push_back(value);
    }
    return values;
}

std::optional<HTTPHead> HTTPHead::parse(std::string_view head) {
    // Any invalid UTF-8 in the head refuses the whole request.
    if (!orlim::isValidUtf8(head)) return std::nullopt;
    HTTPHead result;
    // Without a CRLF the whole head is the request line, and the header loop below does not run.
    std::size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    std::size_t firstSpace = requestLine.find(' ');
    if (firstSpace == std::string_view::npos) return std::nullopt;
    result.request.method = std::string(requestLine.substr(0, firstSpace));
    std::string_view rest = requestLine.substr(firstSpace + 1);
    // The path runs up to the next space, and the protocol version is not read. For example, "GET
    // /x HTTP/1.1" gives method GET and path /x.
    result.request.path = std::string(rest.substr(0, rest.find(' ')));

    while (lineEnd != std::string_view::npos) {
        std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                                      : lineEnd - start);
        std::size_t colon = line.find(':');
        // Empty lines and lines without a colon are skipped without error.
        if (line.empty() || colon == std::string_view::npos) continue;
        // Blanks around names and values are trimmed; names keep their letter case.
        result.request.headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                            std::string(trimmed(line.substr(colon + 1))));
    }
    // The lookup ignores case and takes the last Content-Length given.
    if (auto length = result.request.header("content-length")) classifyContentLength(*length, result);
    return result;
}

std::optional<HTTPRequest> parseHTTPRequest(std::string_view bytes) {
    std::size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) return std::nullopt;
    auto head = HTTPHead::parse(bytes.substr(0, headEnd));
    if (!head) return std::nullopt;
    std::uint64_t length = 0;
    // A valid length is used and a negative one refuses the request; any other kind leaves the
    // length at 0, so no body is read.
    switch (head->contentLengthKind) {
        case HTTPHead::ContentLength::valid: length = head->contentLength; break;
        case HTTPHead::ContentLength::negative: return std::nullopt;
        default: break;
    }
    std::string_view rest = bytes.substr(headEnd + 4);
    // Too few bytes after the head gives nothing; bytes beyond the length are ignored.
    if (rest.size() < length) return std::nullopt;
    head->request.body = std::string(rest.substr(0, length));
    return std::move(head->request);
}

}  // namespace brevor

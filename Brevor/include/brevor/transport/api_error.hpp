// The one error type of the Jamf Pro transport: the client, the token manager
// and the URL builder throw it; callers match on its case and show its
// description. The causes of decoding and transport failures are reduced to
// text where the error is made. An immutable value; safe to share.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace brevor {

class APIError : public std::exception {
public:
    enum class Case {
        authenticationFailed,
        requestFailed,
        decodingFailed,
        transport,
        rateLimited,
        invalidBaseURL,
        notAuthenticated,
    };

    static APIError authenticationFailed(std::int64_t statusCode, std::optional<std::string> message);
    static APIError requestFailed(std::int64_t statusCode, std::optional<std::string> message);
    static APIError decodingFailed(std::string underlying);
    static APIError transport(std::string underlying);
    static APIError rateLimited(std::optional<double> retryAfter);
    static APIError invalidBaseURL();
    static APIError notAuthenticated();

    Case errorCase() const { return m_case; }
    // authenticationFailed and requestFailed; 0 otherwise.
    std::int64_t statusCode() const { return m_statusCode; }
    // The server's text of authenticationFailed and requestFailed. The client
    // gives the first 64 KiB of a reply, ending in "…" when more followed,
    // with U+FFFD for each ill-formed sequence and each control character but
    // tabs and line breaks; a reply with a UTF-16 byte-order mark is read as
    // UTF-16.
    const std::optional<std::string>& message() const { return m_message; }
    // The text of decodingFailed and transport; empty otherwise.
    const std::string& underlying() const { return m_underlying; }
    const std::optional<double>& retryAfter() const { return m_retryAfter; }
    // requestFailed with status 404: the server has no such resource or route.
    bool isNotFound() const { return m_case == Case::requestFailed && m_statusCode == 404; }

    // The user-facing text, also returned by what(). It quotes the server's
    // text and the underlying text as orlim::quotedReply does (one line, an
    // HTML page's text, at most 200 characters), since it goes into item
    // errors, notes and reports; message() and underlying() keep more.
    const std::string& errorDescription() const { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

    bool operator==(const APIError& other) const {
        return m_case == other.m_case && m_statusCode == other.m_statusCode && m_message == other.m_message &&
               m_underlying == other.m_underlying && m_retryAfter == other.m_retryAfter;
    }

private:
    explicit APIError(Case errorCase) : m_case(errorCase) {}
    void describe();

    Case m_case;
    std::int64_t m_statusCode = 0;
    std::optional<std::string> m_message;
    std::string m_underlying;
    std::optional<double> m_retryAfter;
    std::string m_description;
};

}  // namespace brevor

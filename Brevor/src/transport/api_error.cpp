/*
 * Builds APIError values through one factory per case. Each factory sets only the fields its case
 * uses and then calls describe, which fixes the readable text from the case and those fields. The
 * description is therefore computed once, at construction.
 */
#include "brevor/transport/api_error.hpp"

#include <orlim/json.hpp>
#include <orlim/text.hpp>

namespace brevor {

// The status and optional message are kept as given; a missing message shows as unknown error in
// the text.
APIError APIError::authenticationFailed(std::int64_t statusCode, std::optional<std::string> message) {
    APIError e(Case::authenticationFailed);
    e.m_statusCode = statusCode;
    e.m_message = std::move(message);
    e.describe();
    return e;
}

APIError APIError::requestFailed(std::int64_t statusCode, std::optional<std::string> message) {
    APIError e(Case::requestFailed);
    e.m_statusCode = statusCode;
    e.m_message = std::move(message);
    e.describe();
    return e;
}

// The underlying text is kept raw and only quoted when the description is built.
APIError APIError::decodingFailed(std::string underlying) {
    APIError e(Case::decodingFailed);
    e.m_underlying = std::move(underlying);
    e.describe();
    return e;
}

APIError APIError::transport(std::string underlying) {
    APIError e(Case::transport);
    e.m_underlying = std::move(underlying);
    e.describe();
    return e;
}

APIError APIError::rateLimited(std::optional<double> retryAfter) {
    APIError e(Case::rateLimited);
    e.m_retryAfter = retryAfter;
    e.describe();
    return e;
}

APIError APIError::invalidBaseURL() {
    APIError e(Case::invalidBaseURL);
    e.describe();
    return e;
}

APIError APIError::notAuthenticated() {
    APIError e(Case::notAuthenticated);
    e.describe();
    return e;
}

// Message and underlying texts pass through quotedReply. A missing message reads as unknown error,
// so status 403 without a message ends in (403): unknown error.
void APIError::describe() {
    switch (m_case) {
        case Case::authenticationFailed:
            m_description = "Authentication with Jamf Pro failed (" + std::to_string(m_statusCode) +
                            "): " + (m_message ? orlim::quotedReply(*m_message) : "unknown error");
            break;
        case Case::requestFailed:
            m_description = "Jamf Pro API request failed (" + std::to_string(m_statusCode) +
                            "): " + (m_message ? orlim::quotedReply(*m_message) : "unknown error");
            break;
        case Case::decodingFailed:
            m_description = "Failed to decode Jamf Pro API response: " + orlim::quotedReply(m_underlying);
            break;
        case Case::transport:
            m_description = "Network error: " + orlim::quotedReply(m_underlying);
            break;
        case Case::rateLimited:
            // A rate limit without a Retry-After value drops the retry sentence. With 2.5, the
            // text ends in Retry after, formatDouble's rendering of 2.5 and s.
            m_description = m_retryAfter
                                ? "Rate limited by Jamf Pro. Retry after " + orlim::formatDouble(*m_retryAfter) + "s."
                                : "Rate limited by Jamf Pro.";
            break;
        case Case::invalidBaseURL:
            m_description = "The Jamf Pro instance URL is missing or invalid.";
            break;
        case Case::notAuthenticated:
            m_description = "No client secret is available for this organization. Try re-adding it.";
            break;
    }
}

}  // namespace brevor

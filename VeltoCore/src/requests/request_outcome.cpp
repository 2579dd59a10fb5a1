/*
 * Classifies a failed request's exception as a RequestOutcome and gives a UTF-8 description of it
 * for messages. classify rethrows the stored exception to match its type. Cancellations and
 * connection-level transport errors are matched first. API errors go through classifyAPIError's
 * status-code rules. Anything else, including a null pointer, is fatal.
 */
#include "veltocore/requests/request_outcome.hpp"

#include <brevor/transport/api_error.hpp>
#include <orlim/cancellation.hpp>
#include <orlim/http/http_transport_error.hpp>
#include <orlim/text.hpp>

namespace velto {

namespace {

RequestOutcome classifyAPIError(const brevor::APIError& error) {
    using Case = brevor::APIError::Case;
    const std::int64_t status = error.statusCode();
    switch (error.errorCase()) {
        case Case::authenticationFailed:
            // An authentication failure is retried only when the server itself failed (status 500
            // or above); any lower status is final.
            return status >= 500 ? RequestOutcome::retryable() : RequestOutcome::fatal();
        case Case::requestFailed:
            if (status == 403) return RequestOutcome::notPermitted();
            if (status == 404) return RequestOutcome::notFound();
            // 408, 425, 429 and the whole 5xx range count as transient, so 503 retries while 400
            // or 410 falls through to fatal.
            if (status == 408 || status == 425 || status == 429 || (status >= 500 && status <= 599)) {
                return RequestOutcome::retryable();
            }
            return RequestOutcome::fatal();
        case Case::transport: return RequestOutcome::retryable();
        // The server's retry-after hint rides in the outcome so the back-off can honour it.
        case Case::rateLimited: return RequestOutcome::retryable(error.retryAfter());
        case Case::decodingFailed:
        case Case::invalidBaseURL:
        case Case::notAuthenticated: return RequestOutcome::fatal();
    }
    // Reached only when errorCase returns a value none of the cases above names.
    return RequestOutcome::fatal();
}

}  // namespace

RequestOutcome RequestOutcome::classify(const std::exception_ptr& error) noexcept {
    if (!error) return fatal();
    try {
        std::rethrow_exception(error);
    } catch (const orlim::Cancelled&) {
        return cancelled();
    } catch (const orlim::HttpTransportError&) {
        // Connection-level failures: the host, TLS, a dropped or silent link.
        return retryable();
    } catch (const brevor::APIError& error) {
        return classifyAPIError(error);
    } catch (...) {
        return fatal();
    }
}

std::string errorDescription(const std::exception_ptr& error) {
    // A null pointer and a non-standard exception give the same fallback text.
    if (!error) return "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Section messages, item errors, notes and audit lines are written
        // as UTF-8, and an error may carry any bytes from outside.
        return orlim::replacingInvalidUtf8(e.what());
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace velto

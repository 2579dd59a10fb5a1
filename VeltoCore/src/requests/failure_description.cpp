/*
 * Turns a failed action's exception into what the audit log records: a status read from the
 * error's type and an outcome word from RequestOutcome's classification.
 */
#include "requests/failure_description.hpp"

#include <brevor/transport/api_error.hpp>

#include "veltocore/requests/download_error.hpp"
#include "veltocore/requests/request_outcome.hpp"

namespace velto {

namespace {

// Rethrows the error to see its type. Authentication and request failures give their status code,
// a rate limit gives 429, a download HTTP error its status and a missing file 404; a null pointer,
// other cases and other types give no status.
std::optional<std::int64_t> statusOf(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const brevor::APIError& e) {
        switch (e.errorCase()) {
            case brevor::APIError::Case::authenticationFailed:
            case brevor::APIError::Case::requestFailed: return e.statusCode();
            case brevor::APIError::Case::rateLimited: return 429;
            default: return std::nullopt;
        }
    } catch (const DownloadError& e) {
        if (e.kind() == DownloadError::Kind::http) return e.status();
        if (e.kind() == DownloadError::Kind::notFound) return 404;
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

// Status and outcome are found separately, so a DownloadError of kind noSource gets no status but
// still an outcome word.
AuditEntry::Description describeFailure(const std::exception_ptr& error) noexcept {
    AuditEntry::Description description;
    description.status = statusOf(error);
    switch (RequestOutcome::classify(error).kind) {
        case RequestOutcome::Kind::retryable: description.outcome = "retry"; break;
        case RequestOutcome::Kind::notPermitted: description.outcome = "notPermitted"; break;
        case RequestOutcome::Kind::notFound: description.outcome = "notFound"; break;
        case RequestOutcome::Kind::cancelled: description.outcome = "cancelled"; break;
        case RequestOutcome::Kind::fatal: description.outcome = "failed"; break;
    }
    return description;
}

}  // namespace velto

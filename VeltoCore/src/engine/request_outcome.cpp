/*
 * Sorts a captured exception by rethrowing it: cancellation stays cancelled, transport failures
 * are retryable, and anything else is fatal, as is a null pointer. errorDescription gives what()
 * for standard exceptions and "unknown error" otherwise.
 */
#include "veltocore/engine/request_outcome.hpp"

#include <orlim/cancellation.hpp>
#include <orlim/http/http_transport_error.hpp>

namespace velto {

RequestOutcome RequestOutcome::classify(const std::exception_ptr& error) noexcept {
    if (!error) return fatal();
    try {
        std::rethrow_exception(error);
    } catch (const orlim::Cancelled&) {
        return cancelled();
    } catch (const orlim::HttpTransportError&) {
        return retryable();
    } catch (...) {
        return fatal();
    }
}

std::string errorDescription(const std::exception_ptr& error) {
    if (!error) return "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace velto

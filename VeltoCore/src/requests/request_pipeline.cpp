/*
 * Sends GET requests through a retry loop. Each attempt waits on the pause gate and holds a
 * limiter slot only for the call itself. Every attempt is counted and written to the audit log
 * before the loop returns, throws or sleeps, so failed and cancelled attempts are recorded too.
 * Outcomes that RequestOutcome marks retryable are retried after the delay RetryPolicy computes. A
 * stop seen after a failure or during a back-off surfaces as orlim::Cancelled.
 */
#include "veltocore/requests/request_pipeline.hpp"

#include <cmath>

#include <orlim/cancellation.hpp>
#include <orlim/category_logger.hpp>

#include "requests/failure_description.hpp"
#include "veltocore/requests/request_outcome.hpp"

namespace velto {

namespace {

// Gives "page N" for the first query item named page; a valueless page item or none at all gives
// nothing, and later page items are ignored.
std::optional<std::string> pageDetail(const std::vector<orlim::QueryItem>& query) {
    for (const auto& item : query) {
        if (item.name == "page") {
            return item.value ? std::optional("page " + *item.value) : std::nullopt;
        }
    }
    return std::nullopt;
}

MonotonicClock::Duration toDuration(double seconds) {
    // Written as !(seconds > 0) so NaN, zero and negative delays all become zero.
    if (!(seconds > 0)) return MonotonicClock::Duration::zero();
    // Anything past a century is as good as for ever and keeps the
    // conversion in range.
    seconds = std::min(seconds, 3.2e9);
    return std::chrono::duration_cast<MonotonicClock::Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// Delegates with a default-constructed Environment.
RequestPipeline::RequestPipeline(std::shared_ptr<JamfRequesting> base, std::shared_ptr<RequestLimiter> limiter,
                                 std::shared_ptr<PauseGate> gate, RetryPolicy policy,
                                 std::shared_ptr<AuditLog> audit, std::function<void(const std::string&)> onRetry)
    : RequestPipeline(std::move(base), std::move(limiter), std::move(gate), policy, std::move(audit),
                      std::move(onRetry), Environment{}) {}

RequestPipeline::RequestPipeline(std::shared_ptr<JamfRequesting> base, std::shared_ptr<RequestLimiter> limiter,
                                 std::shared_ptr<PauseGate> gate, RetryPolicy policy,
                                 std::shared_ptr<AuditLog> audit, std::function<void(const std::string&)> onRetry,
                                 Environment environment)
    : m_base(std::move(base)),
      m_limiter(std::move(limiter)),
      m_gate(std::move(gate)),
      m_policy(policy),
      m_audit(std::move(audit)),
      m_onRetry(std::move(onRetry)),
      m_environment(std::move(environment)) {}

std::string RequestPipeline::get(const std::string& path, const std::vector<orlim::QueryItem>& query,
                                 std::stop_token stop) {
    const MonotonicClock& clock = *m_environment.clock;
    // Attempts count from 1, and the loop ends only by returning a body or throwing.
    for (std::int64_t attempt = 1;; ++attempt) {
        m_gate->wait(stop);

        std::optional<std::string> body;
        std::exception_ptr error;
        m_limiter->acquire(stop);
        const auto started = clock.now();
        try {
            body = m_base->get(path, query, stop);
        } catch (...) {
            error = std::current_exception();
        }
        // The slot is held for the call alone, never during a back-off.
        m_limiter->release();
        // Failed attempts are counted too, not just successful ones.
        m_counter.withLock([](std::int64_t& count) { ++count; });

        // A client cancelled mid-transfer may report a transport error; by
        // now the stop is visible, and it must surface as a cancellation, not
        // as a failure of the item, or a resumed run would skip it for good.
        const bool stopped = error && stop.stop_requested();
        if (m_audit) audit(path, query, started, body ? &*body : nullptr, error, stopped);
        if (body) return std::move(*body);
        if (stopped) throw orlim::Cancelled();

        const RequestOutcome outcome = RequestOutcome::classify(error);
        // With maxAttempts 3, attempts 1 and 2 may retry and the third rethrows the original
        // exception; a non-retryable outcome rethrows at once.
        if (!outcome.isRetryable() || attempt >= m_policy.maxAttempts) {
            std::rethrow_exception(error);
        }
        const double delay = m_policy.delay(attempt, outcome.after, m_environment.random);
        // The count is out of maxAttempts - 1, the number of retries: with maxAttempts 4 the
        // messages read retry 1/3 to 3/3. The delay is rounded for display, and a non-finite one
        // prints as 0.
        const std::string message = "GET " + path + " failed (" + errorDescription(error) + "); retry " +
                                    std::to_string(attempt) + "/" + std::to_string(m_policy.maxAttempts - 1) +
                                    " in " + std::to_string(std::isfinite(delay) ? std::llround(delay) : 0) + " s";
        orlim::CategoryLogger("requests").notice(message);
        if (m_onRetry) m_onRetry(message);
        // A false return from sleepUntil is taken as a stop during the back-off.
        if (!clock.sleepUntil(clock.now() + toDuration(delay), stop)) {
            throw orlim::Cancelled();
        }
    }
}

void RequestPipeline::audit(const std::string& path, const std::vector<orlim::QueryItem>& query,
                            MonotonicClock::TimePoint started, const std::string* body,
                            const std::exception_ptr& error, bool stopped) const {
    AuditEntry entry;
    // Duration comes from the monotonic clock, while the recorded time of day comes from the wall
    // clock.
    entry.milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_environment.clock->now() - started).count();
    entry.time = m_environment.wallClock->now();
    entry.kind = AuditEntry::Kind::request;
    entry.method = "GET";
    entry.target = path;
    entry.detail = pageDetail(query);
    if (body) {
        // A returned body is logged as 200 with its byte count; a failure takes status and outcome
        // from describeFailure, except that a stop overrides the outcome with cancelled.
        entry.status = 200;
        entry.outcome = "ok";
        entry.bytes = static_cast<std::int64_t>(body->size());
    } else {
        const auto description = describeFailure(error);
        entry.status = description.status;
        entry.outcome = stopped ? "cancelled" : description.outcome;
    }
    m_audit->record(entry);
}

}  // namespace velto

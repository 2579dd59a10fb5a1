// Every Jamf Pro read of a backup run: waits at the pause gate, takes a slot
// of the run's limiter, sends the request, counts and audits every attempt,
// and retries what the classification calls retryable with back-off. Itself
// a JamfRequesting. Thread-safe: many requests run through it at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <orlim/clock.hpp>
#include <orlim/locked.hpp>

#include "veltocore/audit/audit_log.hpp"
#include "veltocore/requests/jamf_requesting.hpp"
#include "veltocore/requests/monotonic_clock.hpp"
#include "veltocore/requests/pause_gate.hpp"
#include "veltocore/requests/request_limiter.hpp"
#include "veltocore/requests/retry_policy.hpp"

namespace velto {

class RequestPipeline final : public JamfRequesting {
public:
    // Clocks and randomness the pipeline decides with; tests pass fakes.
    struct Environment {
        const MonotonicClock* clock = &MonotonicClock::system();     // durations, back-off sleeps
        const orlim::Clock* wallClock = &orlim::SystemClock::instance();  // audit entry times
        RetryPolicy::RandomBits random = RetryPolicy::systemRandomBits;   // back-off jitter
    };

    // `onRetry` is told each retry notice before the back-off, from the
    // requesting thread; `audit` may be null (no audit).
    RequestPipeline(std::shared_ptr<JamfRequesting> base, std::shared_ptr<RequestLimiter> limiter,
                    std::shared_ptr<PauseGate> gate, RetryPolicy policy, std::shared_ptr<AuditLog> audit,
                    std::function<void(const std::string&)> onRetry);
    RequestPipeline(std::shared_ptr<JamfRequesting> base, std::shared_ptr<RequestLimiter> limiter,
                    std::shared_ptr<PauseGate> gate, RetryPolicy policy, std::shared_ptr<AuditLog> audit,
                    std::function<void(const std::string&)> onRetry, Environment environment);

    // Returns the body of the first successful attempt. Throws what the last
    // attempt failed with, unchanged, or orlim::Cancelled when `stop` was
    // requested: at the gate (nothing is sent then), during a back-off, or by
    // the time an attempt failed, whatever error the client made of it.
    std::string get(const std::string& path, const std::vector<orlim::QueryItem>& query,
                    std::stop_token stop) override;

    // Attempts made so far, successful or not.
    std::int64_t requestCount() const { return m_counter.value(); }

    const RetryPolicy& policy() const { return m_policy; }

private:
    void audit(const std::string& path, const std::vector<orlim::QueryItem>& query,
               MonotonicClock::TimePoint started, const std::string* body, const std::exception_ptr& error,
               bool stopped) const;

    const std::shared_ptr<JamfRequesting> m_base;
    const std::shared_ptr<RequestLimiter> m_limiter;
    const std::shared_ptr<PauseGate> m_gate;
    const RetryPolicy m_policy;
    const std::shared_ptr<AuditLog> m_audit;
    const std::function<void(const std::string&)> m_onRetry;
    const Environment m_environment;
    orlim::Locked<std::int64_t> m_counter{0};
};

}  // namespace velto

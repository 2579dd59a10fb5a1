// How many attempts a request gets and how long to wait between them. A plain
// value; delay() is safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace velto {

struct RetryPolicy {
    // Uniform random 64-bit values; the jitter uses the top 53 bits.
    using RandomBits = std::function<std::uint64_t()>;

    std::int64_t maxAttempts = 1;  // including the first; 1 means no retry
    double baseDelay = 0;          // seconds before the first retry
    double maxDelay = 0;           // cap of the exponential delay, seconds

    RetryPolicy() = default;
    RetryPolicy(std::int64_t maxAttempts, double baseDelay, double maxDelay)
        : maxAttempts(maxAttempts), baseDelay(baseDelay), maxDelay(maxDelay) {}

    static RetryPolicy none() { return {1, 0, 0}; }

    // Seconds to wait after failed attempt `attempt` (1-based). A positive
    // Retry-After wins, capped at 5 × maxDelay and without jitter; otherwise
    // min(baseDelay × 2^(attempt−1), maxDelay) × a factor drawn from [0.8, 1.2].
    double delay(std::int64_t attempt, std::optional<double> retryAfter,
                 const RandomBits& random = systemRandomBits) const;

    // A per-thread generator seeded from the operating system.
    static std::uint64_t systemRandomBits();

    bool operator==(const RetryPolicy&) const = default;
};

}  // namespace velto

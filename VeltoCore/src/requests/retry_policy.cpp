#include "veltocore/requests/retry_policy.hpp"

#include <algorithm>
#include <cmath>
#include <random>

namespace velto {

double RetryPolicy::delay(std::int64_t attempt, std::optional<double> retryAfter, const RandomBits& random) const {
    if (retryAfter && *retryAfter > 0) {
        return std::min(*retryAfter, 5 * maxDelay);
    }
    // ldexp saturates to infinity for large exponents, which the cap then
    // brings back to maxDelay.
    const auto exponent = static_cast<int>(std::clamp<std::int64_t>(attempt - 1, 0, 4096));
    const double capped = std::min(std::ldexp(baseDelay, exponent), maxDelay);
    constexpr double kMax53 = 9007199254740991.0;  // 2^53 - 1
    const double unit = static_cast<double>(random() >> 11) / kMax53;
    // lerp is exact at both ends, so 0.8 and 1.2 are both reachable.
    return capped * std::lerp(0.8, 1.2, unit);
}

std::uint64_t RetryPolicy::systemRandomBits() {
    thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    return generator();
}

}  // namespace velto

/*
 * Tests RetryPolicy::delay. Parametrised cases inject fixed random bits, and one loop uses the
 * policy's own randomness. The cases bear out the formula: the second policy value doubled per
 * attempt from attempt 1, capped at the third value, then scaled by a jitter of 0.8 to 1.2. A
 * positive Retry-After is used without jitter, capped at five times the third value.
 */
#include "veltocore/requests/retry_policy.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace velto {
namespace {

// The extremes of the random bits, which map to jitter factors 0.8 and 1.2.
constexpr std::uint64_t kLowest = 0;
constexpr std::uint64_t kHighest = std::numeric_limits<std::uint64_t>::max();

struct DelayCase {
    const char* name;
    RetryPolicy policy;
    std::int64_t attempt;
    std::optional<double> retryAfter;
    std::uint64_t randomBits;
    double expected;
};

class RetryDelayTest : public ::testing::TestWithParam<DelayCase> {};

TEST_P(RetryDelayTest, GivesExpectedSeconds) {
    const auto& c = GetParam();
    auto bits = c.randomBits;
    // Captures bits by value, so the generator returns the same draw each time it is called.
    EXPECT_DOUBLE_EQ(c.policy.delay(c.attempt, c.retryAfter, [bits] { return bits; }), c.expected);
}

const RetryPolicy kApi{7, 1, 120};

// Example: attempt 10 doubles past 120, so it is capped to 120 and then scaled by 1.2 to give 144.
// Attempt 0 behaves like attempt 1. A Retry-After of 0 or less falls back to the exponential delay
// (4 × 0.8 = 3.2 for attempt 3).
INSTANTIATE_TEST_SUITE_P(
    Cases, RetryDelayTest,
    ::testing::Values(
        DelayCase{"FirstRetryLowestJitter", kApi, 1, std::nullopt, kLowest, 0.8},
        DelayCase{"FirstRetryHighestJitter", kApi, 1, std::nullopt, kHighest, 1.2},
        DelayCase{"SixthRetryDoubles", kApi, 6, std::nullopt, kLowest, 32 * 0.8},
        DelayCase{"SixthRetryDoublesHigh", kApi, 6, std::nullopt, kHighest, 32 * 1.2},
        DelayCase{"AttemptZeroCountsAsFirst", kApi, 0, std::nullopt, kHighest, 1.2},
        DelayCase{"JitterAfterTheCap", kApi, 10, std::nullopt, kHighest, 144},
        DelayCase{"HugeAttemptStaysCapped", kApi, 5000, std::nullopt, kLowest, 96},
        DelayCase{"RetryAfterWinsWithoutJitter", kApi, 1, 30.0, kHighest, 30},
        DelayCase{"RetryAfterCappedAtFiveTimesMax", kApi, 3, 900.0, kHighest, 600},
        DelayCase{"RetryAfterZeroUsesExponential", kApi, 3, 0.0, kLowest, 3.2},
        DelayCase{"NegativeRetryAfterUsesExponential", kApi, 2, -5.0, kHighest, 2.4},
        DelayCase{"NoneWaitsNothing", RetryPolicy::none(), 1, std::nullopt, kHighest, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RetryPolicyTest, SystemJitterStaysInBounds) {
    // Attempt 3 at 2 s doubled twice gives 8 s, so jittered delays must fall between 6.4 and 9.6.
    const RetryPolicy policy{8, 2, 120};
    double lowest = 1e9, highest = 0;
    for (int i = 0; i < 20000; ++i) {
        double d = policy.delay(3, std::nullopt);
        lowest = std::min(lowest, d);
        highest = std::max(highest, d);
    }
    EXPECT_GE(lowest, 8 * 0.8);
    EXPECT_LE(highest, 8 * 1.2);
    // Twenty thousand draws spread over most of the range.
    EXPECT_LT(lowest, 8 * 0.82);
    // The tight 0.82 and 1.18 limits would catch jitter confined to a narrow band of the range.
    EXPECT_GT(highest, 8 * 1.18);
}

}  // namespace
}  // namespace velto

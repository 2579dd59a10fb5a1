#include "orlim/cancellation.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace orlim {
namespace {

TEST(CancellationTest, SleepWakesAtOnceOnStop) {
    std::stop_source source;
    auto start = std::chrono::steady_clock::now();
    std::jthread stopper([&] { source.request_stop(); });
    EXPECT_THROW(sleepFor(std::chrono::hours(1), source.get_token()), Cancelled);
    // Far from the hour asked, and from what a loaded machine needs.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(CancellationTest, ShortSleepWithoutStopReturns) {
    std::stop_source source;
    EXPECT_NO_THROW(sleepFor(std::chrono::milliseconds(1), source.get_token()));
    EXPECT_NO_THROW(sleepFor(std::chrono::milliseconds(-5), source.get_token()));
}

}  // namespace
}  // namespace orlim

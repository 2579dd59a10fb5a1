/*
 * Tests RequestLimiter, which bounds how many callers hold a slot at once and spaces their starts
 * by a minimum interval derived from a per-second rate. The FakeMonotonicClock records a deadline
 * for each sleep the limiter makes, so spacing shows up as recorded deadlines rather than real
 * waiting. Tests sequence threads by spinning on waitingForTesting until a caller has queued,
 * which fixes arrival order without timing.
 */
#include "veltocore/requests/request_limiter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "requests/fake_monotonic_clock.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using testing::FakeMonotonicClock;

// Spins with no timeout, so a caller that never queues hangs the test instead of failing it.
void waitUntilQueued(RequestLimiter& limiter, std::size_t count) {
    while (limiter.waitingForTesting() < count) std::this_thread::yield();
}

TEST(RequestLimiterTest, ConstructionRules) {
    FakeMonotonicClock clock;
    struct Case {
        std::int64_t maxConcurrent;
        double perSecond;
        std::int64_t slots;
        std::chrono::milliseconds interval;
    };
    // A maximum at or below zero gives one slot. The interval is 1000 / perSecond ms rounded down:
    // 3/s gives 333 ms, 1500/s gives 0 ms, and 0.5/s gives 2000 ms. Zero, negative and NaN rates
    // mean no spacing. 1e-300/s is far beyond the range and saturates at milliseconds::max().
    const Case cases[] = {
        {0, 0, 1, 0ms},       {-4, -1, 1, 0ms},     {4, 2, 4, 500ms},     {1, 3, 1, 333ms},
        {1, 1000, 1, 1ms},    {1, 1500, 1, 0ms},    {1, 0.5, 1, 2000ms},  {1, std::nan(""), 1, 0ms},
        {1, 1e-300, 1, std::chrono::milliseconds::max()},
    };
    for (const auto& c : cases) {
        RequestLimiter limiter(c.maxConcurrent, c.perSecond, clock);
        EXPECT_EQ(limiter.maxConcurrent(), c.slots) << c.maxConcurrent;
        EXPECT_EQ(limiter.minInterval(), c.interval) << c.perSecond;
    }
}

TEST(RequestLimiterTest, TwoSlotsServeFiveCallersInArrivalOrder) {
    FakeMonotonicClock clock;
    // No rate limit, and both slots are taken up front, so every thread below must queue.
    RequestLimiter limiter(2, 0, clock);
    limiter.acquire();
    limiter.acquire();

    std::mutex mutex;
    std::vector<int> served;
    std::vector<std::thread> callers;
    // Thread id waits for queue length id - 2 (1, 2, 3), so callers 3, 4 and 5 queue in that
    // order.
    for (int id = 3; id <= 5; ++id) {
        callers.emplace_back([&, id] {
            limiter.acquire();
            {
                std::lock_guard lock(mutex);
                served.push_back(id);
            }
            limiter.release();
        });
        // The next caller arrives only once this one is queued.
        waitUntilQueued(limiter, static_cast<std::size_t>(id - 2));
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(served.empty());
    }
    limiter.release();  // passes straight down the queue: 3, then 4, then 5
    for (auto& t : callers) t.join();
    EXPECT_EQ(served, (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(limiter.waitingForTesting(), 0u);

    // The slots are all back: two acquires go through without queueing.
    limiter.release();
    // waitingForTesting staying 0 shows neither acquire had to queue.
    limiter.acquire();
    limiter.acquire();
    EXPECT_EQ(limiter.waitingForTesting(), 0u);
}

TEST(RequestLimiterTest, MaximumZeroAdmitsOneAtATime) {
    FakeMonotonicClock clock;
    // A zero maximum is clamped to one slot, as ConstructionRules shows.
    RequestLimiter limiter(0, 0, clock);
    limiter.acquire();
    std::atomic<bool> second{false};
    std::thread other([&] {
        limiter.acquire();
        second = true;
        limiter.release();
    });
    waitUntilQueued(limiter, 1);
    EXPECT_FALSE(second.load());
    limiter.release();
    other.join();
    EXPECT_TRUE(second.load());
}

TEST(RequestLimiterTest, TwoPerSecondSpacesStartsHalfASecondApart) {
    FakeMonotonicClock clock;
    const auto t0 = clock.now();
    // Eight slots keep concurrency from binding. 2/s gives a 500 ms interval, so five starts need
    // four waits.
    RequestLimiter limiter(8, 2, clock);
    std::vector<std::thread> callers;
    for (int i = 0; i < 5; ++i) {
        callers.emplace_back([&] {
            limiter.acquire();
            limiter.release();
        });
    }
    for (auto& t : callers) t.join();
    // One caller starts at once; the others each claimed the next free start.
    auto deadlines = clock.deadlines();
    // Threads race for start times, so the deadlines are sorted before comparing.
    std::sort(deadlines.begin(), deadlines.end());
    EXPECT_EQ(deadlines, (std::vector<MonotonicClock::TimePoint>{t0 + 500ms, t0 + 1000ms, t0 + 1500ms, t0 + 2000ms}));
}

TEST(RequestLimiterTest, IdleSpellLongerThanIntervalStartsAtOnce) {
    FakeMonotonicClock clock;
    RequestLimiter limiter(1, 2, clock);
    limiter.acquire();
    limiter.release();
    // Two seconds idle is longer than the 500 ms interval, so the next acquire needs no sleep.
    clock.advance(2s);
    limiter.acquire();
    limiter.release();
    EXPECT_TRUE(clock.deadlines().empty());
    limiter.acquire();  // 0 ms after the last start: waits the full interval
    limiter.release();
    ASSERT_EQ(clock.deadlines().size(), 1u);
}

TEST(RequestLimiterTest, ZeroPerSecondNeverWaits) {
    FakeMonotonicClock clock;
    RequestLimiter limiter(1, 0, clock);
    for (int i = 0; i < 100; ++i) {
        limiter.acquire();
        limiter.release();
    }
    EXPECT_TRUE(clock.deadlines().empty());
}

TEST(RequestLimiterTest, StopEndsSpacingEarlyButKeepsTheSlot) {
    FakeMonotonicClock clock;
    // The interval is 1,000,000 ms, so the second acquire would have to sleep.
    RequestLimiter limiter(1, 0.001, clock);  // 1000 s apart
    limiter.acquire();
    limiter.release();
    std::stop_source stop;
    stop.request_stop();
    limiter.acquire(stop.get_token());  // returns without throwing, slot held
    std::atomic<bool> other{false};
    // This thread can only queue if the stopped acquire still holds the single slot.
    std::thread t([&] {
        limiter.acquire();
        other = true;
        limiter.release();
    });
    waitUntilQueued(limiter, 1);
    EXPECT_FALSE(other.load());
    limiter.release();
    t.join();
    EXPECT_TRUE(other.load());
}

}  // namespace
}  // namespace velto

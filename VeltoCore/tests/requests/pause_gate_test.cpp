#include "veltocore/requests/pause_gate.hpp"

#include <gtest/gtest.h>

#include <orlim/cancellation.hpp>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace velto {
namespace {

using namespace std::chrono_literals;

TEST(PauseGateTest, OpenGateLetsThrough) {
    PauseGate gate;
    EXPECT_FALSE(gate.isPaused());
    EXPECT_NO_THROW(gate.wait({}));
    gate.pause();
    gate.resume();
    EXPECT_NO_THROW(gate.wait({}));
}

TEST(PauseGateTest, CancelledCallerFailsEvenWhenOpen) {
    PauseGate gate;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(gate.wait(stop.get_token()), orlim::Cancelled);
}

// Spins until `count` callers are blocked in the closed gate, or one of them
// has left it; either way it ends.
void untilBlocked(const PauseGate& gate, int count, const std::atomic<int>& left) {
    while (gate.waitersForTesting() < count && left.load() == 0) {
        std::this_thread::yield();
    }
}

TEST(PauseGateTest, ResumeReleasesEveryWaiter) {
    PauseGate gate;
    gate.pause();
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            gate.wait({});
            ++through;
        });
    }
    untilBlocked(gate, 4, through);
    EXPECT_EQ(through.load(), 0);
    EXPECT_EQ(gate.waitersForTesting(), 4);
    EXPECT_TRUE(gate.isPaused());
    gate.resume();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(through.load(), 4);
    EXPECT_EQ(gate.waitersForTesting(), 0);
}

TEST(PauseGateTest, CancelWhilePausedEndsAtOnce) {
    PauseGate gate;
    gate.pause();
    std::stop_source stop;
    std::atomic<int> left{0};
    auto waiting = std::async(std::launch::async, [&] {
        struct Leaving {
            std::atomic<int>& count;
            ~Leaving() { ++count; }
        } leaving{left};
        gate.wait(stop.get_token());
    });
    untilBlocked(gate, 1, left);
    EXPECT_EQ(gate.waitersForTesting(), 1);
    EXPECT_EQ(left.load(), 0);
    stop.request_stop();
    // Nothing resumes the gate: only the stop can let the waiter out. The
    // guard only turns a hang into a failure.
    ASSERT_EQ(waiting.wait_for(60s), std::future_status::ready);
    EXPECT_THROW(waiting.get(), orlim::Cancelled);
    EXPECT_TRUE(gate.isPaused());
    EXPECT_EQ(gate.waitersForTesting(), 0);
}

}  // namespace
}  // namespace velto

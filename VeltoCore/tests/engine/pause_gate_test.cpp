/*
 * Checks PauseGate, which callers pass through with wait before each piece of work. While the gate
 * is open, wait returns at once; pause makes later waits block until resume lets every blocked
 * thread through. A stop token that has been requested makes wait throw orlim::Cancelled, whether
 * the gate is open or paused, and a cancelled waiter leaves the gate paused.
 */
#include "veltocore/engine/pause_gate.hpp"

#include <gtest/gtest.h>

#include <orlim/cancellation.hpp>

#include <atomic>
#include <future>
#include <thread>

namespace velto {
namespace {

using namespace std::chrono_literals;

TEST(PauseGateTest, OpenGateLetsThrough) {
    PauseGate gate;
    EXPECT_FALSE(gate.isPaused());
    // A default stop token can never be requested, so this wait depends only on the gate's state.
    EXPECT_NO_THROW(gate.wait({}));
    gate.pause();
    gate.resume();
    // A pause undone by resume leaves the gate open again.
    EXPECT_NO_THROW(gate.wait({}));
}

TEST(PauseGateTest, CancelledCallerFailsEvenWhenOpen) {
    PauseGate gate;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(gate.wait(stop.get_token()), orlim::Cancelled);
}

TEST(PauseGateTest, ResumeReleasesEveryWaiter) {
    PauseGate gate;
    gate.pause();
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            // Each thread blocks here until the gate opens; the counter only rises after wait
            // returns.
            gate.wait({});
            ++through;
        });
    }
    EXPECT_TRUE(gate.isPaused());
    // All four threads have been started, and while the gate is paused none of them may have got
    // past wait.
    EXPECT_EQ(through.load(), 0);
    gate.resume();
    // join only returns once resume has released every waiter, so a waiter left blocked would hang
    // the test.
    for (auto& t : waiters) t.join();
    EXPECT_EQ(through.load(), 4);
}

TEST(PauseGateTest, CancelWhilePausedEndsAtOnce) {
    PauseGate gate;
    gate.pause();
    std::stop_source stop;
    auto waiting = std::async(std::launch::async, [&] { gate.wait(stop.get_token()); });
    // Still running at once after launch, meaning the waiter is blocked (or not yet inside wait),
    // not finished.
    EXPECT_EQ(waiting.wait_for(0ms), std::future_status::timeout);
    auto requested = std::chrono::steady_clock::now();
    stop.request_stop();
    EXPECT_THROW(waiting.get(), orlim::Cancelled);
    // The waiter must wake within 250 ms of the stop request, not only when the gate resumes.
    EXPECT_LT(std::chrono::steady_clock::now() - requested, 250ms);
    // Cancelling one waiter does not open the gate for others.
    EXPECT_TRUE(gate.isPaused());
}

}  // namespace
}  // namespace velto

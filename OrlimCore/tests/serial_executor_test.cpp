/*
 * Checks SerialExecutor from outside. Posted work runs in order on a thread other than the
 * caller's, and the destructor runs whatever was already posted. runAndWait blocks until it has a
 * result or rethrows the task's exception. It runs inline when called from the executor's own
 * thread, and it serves callers from many threads one at a time. Each test owns its executor, so
 * no state carries from one test to the next.
 */
#include "orlim/serial_executor.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orlim {
namespace {

TEST(SerialExecutorTest, RunsPostedWorkInOrderOnItsOwnThread) {
    std::vector<int> order;
    std::thread::id worker;
    {
        // The executor lives in its own block so that its destructor finishes before the asserts
        // read order and worker, which are written on the executor thread.
        SerialExecutor executor;
        for (int i = 0; i < 100; ++i) {
            // Each task copies i but captures order and worker by reference, so the executor must
            // be gone before they are read.
            executor.post([&, i] {
                order.push_back(i);
                worker = std::this_thread::get_id();
            });
        }
        // The destructor runs everything already posted.
    }
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    // worker holds the id from the last task; a different id shows post queued the work instead of
    // running it inline.
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialExecutorTest, RunAndWaitReturnsTheResultOrRethrows) {
    SerialExecutor executor;
    EXPECT_EQ(executor.runAndWait([] { return 42; }), 42);
    EXPECT_TRUE(executor.runAndWait([&] { return executor.isCurrent(); }));
    EXPECT_FALSE(executor.isCurrent());
    // The lambda declares int as its return type, so runAndWait has a result type even though the
    // lambda only throws.
    EXPECT_THROW(executor.runAndWait([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
    // A failing posted task does not stop the queue.
    executor.post([] { throw std::runtime_error("dropped"); });
    // Getting 7 back shows the worker kept running after the posted task threw, since that
    // exception has no waiting caller to reach.
    EXPECT_EQ(executor.runAndWait([] { return 7; }), 7);
}

TEST(SerialExecutorTest, AWaitFromTheExecutorItselfRunsInlineInsteadOfDeadlocking) {
    SerialExecutor executor;
    const int result = executor.runAndWait([&] {
        const auto outer = std::this_thread::get_id();
        // This inner call runs on the executor thread. Had it queued the lambda and waited, the
        // only worker would be waiting on itself, so equal thread ids give 1.
        return executor.runAndWait([&] { return std::this_thread::get_id() == outer ? 1 : 0; });
    });
    EXPECT_EQ(result, 1);
}

TEST(SerialExecutorTest, WaitsFromManyThreadsAreServedOneAtATime) {
    SerialExecutor executor;
    int counter = 0;  // touched only on the executor
    // The latch releases the threads only after all eight arrive, so their runAndWait calls
    // overlap.
    std::latch start(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < 1000; ++i) executor.runAndWait([&] { ++counter; });
        });
    }
    for (auto& thread : threads) thread.join();
    // counter is a plain int, so 8 threads times 1000 increments gives 8000 only if no two
    // increments ran at once.
    EXPECT_EQ(executor.runAndWait([&] { return counter; }), 8000);
}

}  // namespace
}  // namespace orlim

// The run's worker pool: every task starts at once, and the pool waits for
// running tasks when it goes.
#include "engine/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

namespace velto {
namespace {

TEST(WorkerPoolTest, EveryTaskStartsAtOnceEvenWhileOthersRun) {
    WorkerPool pool;
    constexpr int kTasks = 6;
    // No task can finish before all of them have started.
    std::latch started(kTasks);
    std::latch finished(kTasks);
    for (int i = 0; i < kTasks; ++i) {
        pool.run([&] {
            started.arrive_and_wait();
            finished.count_down();
        });
    }
    finished.wait();
    EXPECT_EQ(pool.size(), static_cast<std::size_t>(kTasks));
}

TEST(WorkerPoolTest, GoingAwayWaitsForRunningTasks) {
    std::atomic<int> finished{0};
    {
        WorkerPool pool;
        std::latch started(3);
        for (int i = 0; i < 3; ++i) {
            pool.run([&] {
                started.count_down();
                started.wait();
                ++finished;
            });
        }
        started.wait();
    }
    EXPECT_EQ(finished.load(), 3);
}

}  // namespace
}  // namespace velto

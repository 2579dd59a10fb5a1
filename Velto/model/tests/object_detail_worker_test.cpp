// A worker that goes (a window closed, another row chosen) never waits for a
// job still running, and nothing that job posts runs after it.
#include "veltomodel/object_detail_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "manual_main_thread.hpp"

namespace {

using namespace velto;

TEST(ObjectDetailWorkerTest, GoesWithoutWaitingForAJobThatDoesNotStop) {
    velto::testing::ManualMainThread main(orlim::SysTime{});
    auto worker = std::make_unique<ObjectDetailWorker>(main);
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> applied = false;
    // Like describing a 20 MB script: it does not look at its stop token.
    worker->run([&started, released, &applied](std::stop_token) -> ObjectDetailWorker::Apply {
        started.set_value();
        released.wait();
        return [&applied] { applied = true; };
    });
    started.get_future().wait();

    std::future<void> gone = std::async(std::launch::async, [&] { worker.reset(); });
    // The guard only turns a hang into a failure.
    const bool returned = gone.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    release.set_value();
    gone.wait();
    EXPECT_TRUE(returned) << "the worker's destructor waited for its job";

    main.runUntilIdle();
    EXPECT_FALSE(applied);
}

TEST(ObjectDetailWorkerTest, AJobThatEndsAppliesItsResultOnTheMainThread) {
    velto::testing::ManualMainThread main(orlim::SysTime{});
    ObjectDetailWorker worker(main);
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    bool applied = false;
    worker.run([&](std::stop_token) -> ObjectDetailWorker::Apply {
        ranOn = std::this_thread::get_id();
        return [&] { applied = std::this_thread::get_id() == caller; };
    });
    main.runUntil([&] { return applied; });
    EXPECT_NE(ranOn, caller);
}

}  // namespace

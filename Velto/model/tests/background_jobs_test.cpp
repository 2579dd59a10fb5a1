// Jobs run off the main thread, hand their result to it, and never reach an
// owner that is gone; the owner's mode decides whether it waits for them.
#include "veltomodel/background_jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "manual_main_thread.hpp"

namespace {

using namespace velto;
using Mode = BackgroundJobs::OnDestruction;

// Blocks until the job's stop token is set.
void waitForStop(std::stop_token stop) {
    // Nobody notifies this local condition variable and the predicate is always false, so the wait
    // returns only through the stop token: condition_variable_any wakes and returns once stop is
    // requested.
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait(lock, stop, [] { return false; });
}

// The job records which thread it ran on. The continuation sets applied only when it executes on
// the thread that built main, so runUntil's condition also checks that the result was applied on
// the main thread.
TEST(BackgroundJobsTest, AJobThatEndsAppliesItsResultOnTheMainThread) {
    velto::testing::ManualMainThread main(orlim::SysTime{});
    BackgroundJobs jobs(main, Mode::detach);
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    bool applied = false;
    jobs.launch([&](std::stop_token) -> BackgroundJobs::Continuation {
        ranOn = std::this_thread::get_id();
        return [&] { applied = std::this_thread::get_id() == caller; };
    });
    main.runUntil([&] { return applied; });
    EXPECT_NE(ranOn, caller);
    // The two-minute bound on waitIdle turns a job that never ends into a failed expectation
    // instead of a hang.
    EXPECT_TRUE(jobs.waitIdle(std::chrono::minutes(2)));
    EXPECT_EQ(jobs.running(), 0u);
}

// The second job reads its own token when it runs and carries that value into its continuation.
// This lets the test show that stopping the first job's source left the second job's token
// untouched.
TEST(BackgroundJobsTest, TheReturnedSourceStopsOnlyItsJob) {
    velto::testing::ManualMainThread main(orlim::SysTime{});
    BackgroundJobs jobs(main, Mode::stopAndJoin);
    std::promise<bool> otherStopped;
    std::stop_source first = jobs.launch([](std::stop_token stop) -> BackgroundJobs::Continuation {
        waitForStop(stop);
        return {};
    });
    std::stop_source second = jobs.launch([&](std::stop_token stop) -> BackgroundJobs::Continuation {
        return [&, stopped = stop.stop_requested()] { otherStopped.set_value(stopped); };
    });
    // The first job blocks until it is stopped, so a count of one means the second job has already
    // finished. Only after that is the first job stopped.
    main.runUntil([&] { return jobs.running() == 1; });
    first.request_stop();
    EXPECT_TRUE(jobs.waitIdle(std::chrono::minutes(2)));
    main.runUntilIdle();
    // get() returns only because runUntilIdle ran the second job's continuation, which fulfils the
    // promise.
    EXPECT_FALSE(otherStopped.get_future().get());
    EXPECT_FALSE(second.stop_requested());
}

// waitIdle returning true shows that a job which throws still counts as ended. The empty
// takePosted list shows that no continuation reached the main thread.
TEST(BackgroundJobsTest, AJobThatThrowsPostsNothingAndEnds) {
    velto::testing::ManualMainThread main(orlim::SysTime{});
    BackgroundJobs jobs(main, Mode::stopAndJoin);
    jobs.launch([](std::stop_token) -> BackgroundJobs::Continuation { throw std::runtime_error("unreadable"); });
    EXPECT_TRUE(jobs.waitIdle(std::chrono::minutes(2)));
    EXPECT_TRUE(main.takePosted(0).empty());
}

TEST(BackgroundJobsTest, StopAndJoinStopsTheJobAndWaitsForIt) {
    velto::testing::ManualMainThread main(orlim::SysTime{});
    auto jobs = std::make_unique<BackgroundJobs>(main, Mode::stopAndJoin);
    std::promise<void> started;
    std::atomic<bool> ended = false;
    bool applied = false;
    jobs->launch([&](std::stop_token stop) -> BackgroundJobs::Continuation {
        started.set_value();
        waitForStop(stop);
        ended = true;
        return [&] { applied = true; };
    });
    // Waiting for started makes sure the job is already inside waitForStop when the owner is
    // reset, so the destructor must stop a job that is running.
    started.get_future().wait();
    jobs.reset();
    // ended is already true right after reset returns, so the stopAndJoin destructor joined the
    // job. The continuation the job returned afterwards is then never applied.
    EXPECT_TRUE(ended);
    main.runUntilIdle();
    EXPECT_FALSE(applied);
}

TEST(BackgroundJobsTest, DetachStopsTheJobAndGoesWithoutWaitingForIt) {
    velto::testing::ManualMainThread main(orlim::SysTime{});
    auto jobs = std::make_unique<BackgroundJobs>(main, Mode::detach);
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<bool> stopSeen;
    std::atomic<bool> applied = false;
    // Like describing a 20 MB script: it does not wait on its stop token.
    jobs->launch([&started, released, &stopSeen, &applied](std::stop_token stop) -> BackgroundJobs::Continuation {
        started.set_value();
        released.wait();
        stopSeen.set_value(stop.stop_requested());
        return [&applied] { applied = true; };
    });
    started.get_future().wait();

    // reset runs on another thread so that a destructor which waits turns into a false result
    // after 60 seconds instead of hanging the test.
    std::future<void> gone = std::async(std::launch::async, [&] { jobs.reset(); });
    // The guard only turns a hang into a failure.
    const bool returned = gone.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Release comes only after returned is measured, so the job was still blocked while the
    // destructor ran. The later gone.wait() makes sure reset has finished before the expectations.
    release.set_value();
    gone.wait();
    EXPECT_TRUE(returned) << "the destructor waited for its job";
    // Although it did not wait, the detach destructor still requested stop before it went.
    EXPECT_TRUE(stopSeen.get_future().get());

    main.runUntilIdle();
    EXPECT_FALSE(applied);
}

// After a detached owner is gone, endOrphans blocks until its job ends. The zero wait checks that
// it has not returned while the job is still held.
TEST(BackgroundJobsTest, EndOrphansWaitsForTheJobsOfDetachedOwners) {
    velto::testing::ManualMainThread main(orlim::SysTime{});
    auto jobs = std::make_unique<BackgroundJobs>(main, Mode::detach);
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> ended = false;
    jobs->launch([&started, released, &ended](std::stop_token) -> BackgroundJobs::Continuation {
        started.set_value();
        released.wait();
        ended = true;
        // nullptr is an empty continuation, like the {} returned by the first job in the stop
        // test.
        return nullptr;
    });
    started.get_future().wait();
    jobs.reset();

    std::future<void> orphansEnded = std::async(std::launch::async, [] { BackgroundJobs::endOrphans(); });
    EXPECT_NE(orphansEnded.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    release.set_value();
    orphansEnded.get();
    EXPECT_TRUE(ended);
}

class BackgroundJobsModeTest : public ::testing::TestWithParam<Mode> {};

// The poster is copied into the job at launch, so it outlives the owner. The job posts one task
// and then returns a continuation. Both are taken off the main thread before the owner is reset
// and run afterwards, and in both modes neither has any effect.
TEST_P(BackgroundJobsModeTest, AResultPostedBeforeTheOwnerWentIsDropped) {
    velto::testing::ManualMainThread main(orlim::SysTime{});
    auto jobs = std::make_unique<BackgroundJobs>(main, GetParam());
    bool applied = false;
    bool posted = false;
    jobs->launch([&, post = jobs->poster()](std::stop_token) -> BackgroundJobs::Continuation {
        post([&] { posted = true; });
        return [&] { applied = true; };
    });
    std::vector<MainThread::Task> queued = main.takePosted(2);
    jobs.reset();
    for (auto& task : queued) task();
    EXPECT_FALSE(posted);
    EXPECT_FALSE(applied);
}

// After close, neither a task given to the poster nor a launched job's continuation runs. waitIdle
// still reports true.
TEST_P(BackgroundJobsModeTest, NothingIsPostedOnceClosed) {
    velto::testing::ManualMainThread main(orlim::SysTime{});
    BackgroundJobs jobs(main, GetParam());
    jobs.close();
    bool ran = false;
    jobs.poster()([&] { ran = true; });
    jobs.launch([&](std::stop_token) -> BackgroundJobs::Continuation { return [&] { ran = true; }; });
    EXPECT_TRUE(jobs.waitIdle(std::chrono::minutes(2)));
    main.runUntilIdle();
    EXPECT_FALSE(ran);
}

INSTANTIATE_TEST_SUITE_P(Modes, BackgroundJobsModeTest, ::testing::Values(Mode::stopAndJoin, Mode::detach));

// Jobs of owners the tests dropped end before the program's statics go.
class EndOrphansAtExit : public ::testing::Environment {
public:
    // AddGlobalTestEnvironment takes ownership of this environment, and its TearDown runs after
    // every test. So jobs left by the detach tests have ended before static destruction.
    void TearDown() override { BackgroundJobs::endOrphans(); }
};
// Initialising this namespace-scope constant registers the environment during static
// initialisation, before any test runs. The pointer itself is never read.
[[maybe_unused]] const ::testing::Environment* const kEndOrphansAtExit =
    ::testing::AddGlobalTestEnvironment(new EndOrphansAtExit);

}  // namespace

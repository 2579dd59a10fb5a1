// Background work of one owner (the app model, an explorer window, a detail
// row): each job runs on a thread of its own with its own stop token, and
// what it returns runs on the main thread, unless the owner is gone by then.
// Main thread only, except poster(), whose function may be called anywhere.
//
// What the destructor does with jobs still running is the owner's choice:
// - stopAndJoin: stops every job and joins its thread before returning; for
//   owners whose work must not outlive them (the app model at quit).
// - detach: stops every job and returns at once; a job that does not heed its
//   stop token at once goes on as an orphan until endOrphans() joins it. For
//   windows and rows, which never wait on a long description or save.
// Either way nothing a job returns or posts runs after the owner.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <thread>

#include "veltomodel/main_thread.hpp"

namespace velto {

class BackgroundJobs {
public:
    enum class OnDestruction { stopAndJoin, detach };

    using Continuation = std::function<void()>;
    // Runs on the job's thread; what it returns runs on the main thread. A
    // job that throws posts nothing: no exception leaves its thread.
    using Work = std::function<Continuation(std::stop_token)>;
    // Posts to the main thread from any thread; dropped once closed.
    using Post = std::function<void(std::function<void()>)>;

    BackgroundJobs(MainThread& mainThread, OnDestruction onDestruction);
    ~BackgroundJobs();
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    // Stops the jobs of detached owners that are still running and joins
    // their threads. A program calls it before main returns, once its owners
    // are gone: those jobs may use statics that go when main has returned.
    static void endOrphans();

    // Starts `work` on a new thread; the returned source stops it.
    std::stop_source launch(Work work);
    Post poster() const;

    // Requests every running job to stop.
    void stopAll();
    // From now on nothing a job returns or posts runs; the jobs go on.
    void close();

    // Jobs whose thread has not ended, and a wait of at most `wait` for all
    // of them; true when none is left.
    std::size_t running() const;
    bool waitIdle(std::chrono::milliseconds wait) const;

private:
    struct Shared;
    struct Thread {
        std::uint64_t id = 0;
        std::jthread thread;
    };

    // Joins the threads of jobs that have ended.
    void reapEnded();

    OnDestruction m_onDestruction;
    std::shared_ptr<Shared> m_shared;
    std::list<Thread> m_threads;
};

}  // namespace velto

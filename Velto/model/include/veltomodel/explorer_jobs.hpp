// The background work of one explorer window: each job runs on its own
// thread with a stop token and hands a continuation to the main thread.
// Jobs capture only values and shared immutable readers, never the window.
// Closing (the destructor) requests every job to stop and drops every result
// still to come; it does not wait for the threads, which end on their own.
// Main thread only, except that jobs run elsewhere.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>

#include "veltomodel/main_thread.hpp"

namespace velto {

class ExplorerJobs {
public:
    using Continuation = std::function<void()>;
    // Runs on a background thread; what it returns runs on the main thread.
    // It must catch its own errors.
    using Work = std::function<Continuation(std::stop_token)>;

    explicit ExplorerJobs(MainThread& mainThread);
    ~ExplorerJobs();
    ExplorerJobs(const ExplorerJobs&) = delete;
    ExplorerJobs& operator=(const ExplorerJobs&) = delete;

    // The returned source stops the job.
    std::stop_source launch(Work work);

    // Jobs whose thread has not ended, and a wait of at most `wait` for all
    // of them (for tests and benchmarks); true when none is left.
    std::size_t running() const;
    bool waitIdle(std::chrono::milliseconds wait) const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

}  // namespace velto

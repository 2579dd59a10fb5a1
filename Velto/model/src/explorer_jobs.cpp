/*
 * Runs work on detached threads and posts each job's continuation back to the main thread. The
 * jobs, their stop sources and the main-thread pointer live in a Shared record that the threads
 * keep alive through shared pointers. Destruction clears the pointer and requests every job to
 * stop, so continuations are no longer posted and any already posted do nothing.
 */
#include "veltomodel/explorer_jobs.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace velto {

struct ExplorerJobs::Shared : std::enable_shared_from_this<Shared> {
    mutable std::mutex mutex;
    mutable std::condition_variable ended;
    MainThread* mainThread = nullptr;  // null once closed
    std::uint64_t nextID = 1;
    std::map<std::uint64_t, std::stop_source> jobs;

    bool open() const {
        std::lock_guard lock(mutex);
        return mainThread != nullptr;
    }

    // Erasing, posting and notifying all happen under one lock, so waitIdle sees a job gone only
    // once its continuation has been posted or dropped.
    void finish(std::uint64_t id, Continuation continuation) {
        std::lock_guard lock(mutex);
        jobs.erase(id);
        if (mainThread && continuation) {
            // Checked again on the main thread: the window may close meanwhile.
            mainThread->post([self = shared_from_this(), continuation = std::move(continuation)] {
                if (self->open()) continuation();
            });
        }
        ended.notify_all();
    }
};

ExplorerJobs::ExplorerJobs(MainThread& mainThread) : m_shared(std::make_shared<Shared>()) {
    m_shared->mainThread = &mainThread;
}

ExplorerJobs::~ExplorerJobs() {
    std::lock_guard lock(m_shared->mutex);
    m_shared->mainThread = nullptr;
    for (auto& [id, stop] : m_shared->jobs) stop.request_stop();
}

std::stop_source ExplorerJobs::launch(Work work) {
    std::stop_source stop;
    std::uint64_t id = 0;
    {
        // The job is registered before its thread starts, so running() counts it at once and
        // finish always has an entry to erase.
        std::lock_guard lock(m_shared->mutex);
        id = m_shared->nextID++;
        m_shared->jobs.emplace(id, stop);
    }
    std::thread([shared = m_shared, id, stop, work = std::move(work)] {
        Continuation continuation;
        // After close the work is skipped entirely, but the job still finishes so the count drops.
        if (shared->open()) continuation = work(stop.get_token());
        shared->finish(id, std::move(continuation));
    }).detach();
    return stop;
}

std::size_t ExplorerJobs::running() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->jobs.size();
}

bool ExplorerJobs::waitIdle(std::chrono::milliseconds wait) const {
    std::unique_lock lock(m_shared->mutex);
    return m_shared->ended.wait_for(lock, wait, [&] { return m_shared->jobs.empty(); });
}

}  // namespace velto

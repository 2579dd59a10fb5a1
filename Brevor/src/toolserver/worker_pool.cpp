/*
 * Runs submitted jobs on a lazily grown set of threads that share one mutex-guarded queue. submit
 * either starts a thread or wakes an idle one, run loops taking jobs in arrival order, and
 * stopAndJoin ends it all.
 */
#include "toolserver/worker_pool.hpp"

namespace brevor {

// Zero is taken as one, so a submitted job can always get a thread.
WorkerPool::WorkerPool(std::size_t maxThreads) : m_maxThreads(maxThreads == 0 ? 1 : maxThreads) {}

WorkerPool::~WorkerPool() { stopAndJoin(); }

void WorkerPool::submit(std::function<void()> job) {
    std::lock_guard lock(m_mutex);
    if (m_stopping) return;
    m_jobs.push_back(std::move(job));
    // A thread is added only when queued jobs outnumber idle workers; e.g. with 2 idle and now 3
    // queued, one more starts if under the bound.
    if (m_idle < m_jobs.size() && m_threads.size() < m_maxThreads) {
        m_threads.emplace_back([this] { run(); });
    } else {
        m_wake.notify_one();
    }
}

void WorkerPool::stopAndJoin() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
        // Threads are moved out and joined without the lock, which run needs to see m_stopping and
        // return.
        threads.swap(m_threads);
    }
    m_wake.notify_all();
    for (auto& thread : threads) thread.join();
}

void WorkerPool::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // m_idle counts only workers parked in wait, which is what submit compares against the
        // queue length.
        ++m_idle;
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        --m_idle;
        if (m_stopping) return;
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace brevor

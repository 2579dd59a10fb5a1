// A bounded set of threads that run jobs in the order they come; a thread is
// started only when every running one is busy, up to the bound. Thread-safe;
// the destructor runs stopAndJoin().
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brevor {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t maxThreads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues a job; ignored once stopping. Jobs must not throw.
    void submit(std::function<void()> job);
    // Lets running jobs finish, drops queued ones and joins every thread.
    void stopAndJoin();

private:
    void run();

    const std::size_t m_maxThreads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

}  // namespace brevor

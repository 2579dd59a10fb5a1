// Threads kept for the length of a backup run, so that each section's
// concurrent reads do not start and join threads of their own. Every task
// handed over starts at once: the pool grows by a thread whenever none is
// idle. Thread-safe; the destructor waits for running tasks and joins.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velto {

class WorkerPool {
public:
    WorkerPool() = default;
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `task` on a thread of the pool, at once. The task must not throw.
    void run(std::function<void()> task);

    // Threads made so far.
    std::size_t size() const;

private:
    void work();

    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
    std::size_t m_idle = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace velto

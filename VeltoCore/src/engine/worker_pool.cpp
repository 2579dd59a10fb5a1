/*
 * Runs each handed-over task on a pool thread. run queues the task under the mutex, then either
 * wakes an idle thread or starts a new one, and every thread loops in work taking tasks from the
 * front of the shared queue. m_idle counts the threads waiting in work, and run compares it with
 * the queue length. The destructor sets m_stopping, wakes all threads and joins them.
 */
#include "engine/worker_pool.hpp"

namespace velto {

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    for (auto& thread : m_threads) thread.join();
}

void WorkerPool::run(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
    // Tasks already queued take idle threads first; start one more when
    // they would otherwise wait behind running tasks.
    if (m_idle >= m_tasks.size()) {
        m_ready.notify_one();
    } else {
        // The new thread takes whatever task is at the front, not necessarily this one, so tasks
        // still start in queue order.
        m_threads.emplace_back([this] { work(); });
    }
}

std::size_t WorkerPool::size() const {
    std::lock_guard lock(m_mutex);
    return m_threads.size();
}

void WorkerPool::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_tasks.empty()) {
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Unlocked while the task runs, so run and other workers are not held up by it.
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        // Checked only once the queue is empty, so tasks queued before destruction still run
        // before the thread returns.
        if (m_stopping) return;
        ++m_idle;
        m_ready.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        --m_idle;
    }
}

}  // namespace velto

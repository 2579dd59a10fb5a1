/*
 * Runs posted work one item at a time, in posting order, on one thread it owns. post and run share
 * the queue and stopping flag under one mutex. Destruction sets the flag, and the thread finishes
 * everything already queued before it ends and is joined.
 */
#include "orlim/serial_executor.hpp"

namespace orlim {

SerialExecutor::SerialExecutor() : m_thread([this] { run(); }) {}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialExecutor::post(std::function<void()> work) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping && !isCurrent()) {
            throw Stopped();
        }
        m_queue.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void SerialExecutor::run() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // An empty queue here means stopping was set and all queued work has run.
            if (m_queue.empty()) {
                return;
            }
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        try {
            work();
        } catch (...) {
            // A posted task has nobody to report to; runAndWait carries its
            // own exceptions through the future instead.
        }
    }
}

}  // namespace orlim

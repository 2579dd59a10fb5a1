/*
 * Holds callers while paused: pause sets the flag, resume clears it and wakes every waiter.
 */
#include "veltocore/requests/pause_gate.hpp"

#include <orlim/cancellation.hpp>

namespace velto {

void PauseGate::pause() {
    std::lock_guard lock(m_mutex);
    m_paused = true;
}

void PauseGate::resume() {
    {
        std::lock_guard lock(m_mutex);
        m_paused = false;
    }
    // Notified after the lock is released; the flag is already cleared, so woken waiters find the
    // gate open.
    m_opened.notify_all();
}

bool PauseGate::isPaused() const {
    std::lock_guard lock(m_mutex);
    return m_paused;
}

// Returns once not paused or stopped, then throwIfCancelled is given the stop token; m_waiters
// counts callers inside for waitersForTesting.
void PauseGate::wait(std::stop_token stop) const {
    {
        std::unique_lock lock(m_mutex);
        ++m_waiters;
        m_opened.wait(lock, stop, [this] { return !m_paused; });
        --m_waiters;
    }
    orlim::throwIfCancelled(stop);
}

int PauseGate::waitersForTesting() const {
    std::lock_guard lock(m_mutex);
    return m_waiters;
}

}  // namespace velto

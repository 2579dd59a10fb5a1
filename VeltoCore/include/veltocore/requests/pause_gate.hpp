// The pause switch of a running backup: every request and file download waits
// here while it is closed. Thread-safe; pause and resume may be called any
// number of times from any thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace velto {

class PauseGate {
public:
    PauseGate() = default;
    PauseGate(const PauseGate&) = delete;
    PauseGate& operator=(const PauseGate&) = delete;

    void pause();
    // Lets every waiting caller go on at once.
    void resume();
    bool isPaused() const;

    // Returns when the gate is open. Throws orlim::Cancelled when `stop` is
    // requested, while waiting or before the call, even if the gate was never
    // closed.
    void wait(std::stop_token stop) const;

    // Callers inside wait(). While the gate is closed, every one counted here
    // is blocked in it.
    int waitersForTesting() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_opened;
    bool m_paused = false;
    mutable int m_waiters = 0;
};

}  // namespace velto

/*
 * Supplies the steady clock as the program's MonotonicClock, with a sleep that a stop token can
 * cut short; system returns one shared instance.
 */
#include "veltocore/requests/monotonic_clock.hpp"

#include <condition_variable>
#include <mutex>

namespace velto {

namespace {

class SteadyClock final : public MonotonicClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }

    // Returns false when stopped, before or during the wait, and true once the deadline passes;
    // the mutex and condition variable are local and serve only the wait.
    bool sleepUntil(TimePoint deadline, std::stop_token stop) const override {
        if (stop.stop_requested()) return false;
        std::mutex mutex;
        std::condition_variable_any cv;
        std::unique_lock lock(mutex);
        // Nothing but the stop or the deadline ends the wait.
        cv.wait_until(lock, stop, deadline, [] { return false; });
        return !stop.stop_requested();
    }
};

}  // namespace

const MonotonicClock& MonotonicClock::system() {
    static const SteadyClock clock;
    return clock;
}

}  // namespace velto

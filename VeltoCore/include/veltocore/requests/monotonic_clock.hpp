// Monotonic time and stoppable sleeps for the engine's waits (request spacing,
// back-off, heartbeat), passed in so tests never sleep. Implementations are
// thread-safe.
#pragma once

#include <chrono>
#include <stop_token>

namespace velto {

class MonotonicClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~MonotonicClock() = default;

    virtual TimePoint now() const = 0;
    // Sleeps until `deadline`, or less when a stop is requested first (also
    // when it was requested before the call). Returns false when the stop
    // ended it early. Never throws.
    virtual bool sleepUntil(TimePoint deadline, std::stop_token stop) const = 0;

    // The steady clock of the machine.
    static const MonotonicClock& system();
};

}  // namespace velto

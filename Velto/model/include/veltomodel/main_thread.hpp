// The thread the model lives on: functions posted to it from any thread,
// timers on it, and the current time. The Qt layer implements it over its
// event loop; the tests drive a manual one with a fake clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include <orlim/clock.hpp>

namespace velto {

class MainThread {
public:
    using Task = std::function<void()>;
    using TimerID = std::uint64_t;

    virtual ~MainThread() = default;

    // Runs `task` on the main thread later, in the order of posting. Safe
    // from any thread.
    virtual void post(Task task) = 0;
    // Main thread only. A repeating timer fires every `interval` until
    // stopped; a single-shot one fires once.
    virtual TimerID startTimer(std::chrono::milliseconds interval, bool repeating, Task task) = 0;
    virtual void stopTimer(TimerID id) = 0;
    // The clock of every time-dependent decision of the model.
    virtual const orlim::Clock& clock() const = 0;

    orlim::SysTime now() const { return clock().now(); }
};

}  // namespace velto

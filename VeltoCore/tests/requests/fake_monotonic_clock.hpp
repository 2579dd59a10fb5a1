// A monotonic clock for tests: time moves only when a sleep reaches its
// deadline or the test advances it. Every sleep is recorded; onSleep lets a
// test act (request a stop, pause a gate) just as a sleep begins.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "veltocore/requests/monotonic_clock.hpp"

namespace velto::testing {

class FakeMonotonicClock final : public MonotonicClock {
public:
    FakeMonotonicClock() : m_now(TimePoint{} + std::chrono::hours(1)) {}

    TimePoint now() const override {
        std::lock_guard lock(m_mutex);
        return m_now;
    }

    bool sleepUntil(TimePoint deadline, std::stop_token stop) const override {
        if (onSleep) onSleep(deadline);
        if (stop.stop_requested()) return false;
        std::lock_guard lock(m_mutex);
        m_deadlines.push_back(deadline);
        if (deadline > m_now) m_now = deadline;
        return true;
    }

    void advance(Duration by) {
        std::lock_guard lock(m_mutex);
        m_now += by;
    }

    std::vector<TimePoint> deadlines() const {
        std::lock_guard lock(m_mutex);
        return m_deadlines;
    }

    // How long each sleep waited, the first counted from `start`.
    std::vector<Duration> sleepsSince(TimePoint start) const {
        std::vector<Duration> result;
        for (TimePoint deadline : deadlines()) {
            result.push_back(deadline - start);
            start = deadline;
        }
        return result;
    }

    std::function<void(TimePoint deadline)> onSleep;

private:
    mutable std::mutex m_mutex;
    mutable TimePoint m_now;
    mutable std::vector<TimePoint> m_deadlines;
};

}  // namespace velto::testing

// Bounds the requests of one run: at most maxConcurrent in flight, and starts
// spaced at least minInterval apart. Callers without a slot queue in arrival
// order and a released slot passes straight to the oldest of them, so no
// newcomer overtakes the queue. Thread-safe; nobody busy-waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>

#include "veltocore/requests/monotonic_clock.hpp"

namespace velto {

class RequestLimiter {
public:
    // maxConcurrent below 1 counts as 1. maxPerSecond > 0 spaces starts by
    // 1000 / maxPerSecond whole milliseconds (over 1000 per second: none);
    // 0, negative or NaN means no spacing. A rate so small that its interval
    // does not fit in 64-bit milliseconds gets the longest interval that does.
    RequestLimiter(std::int64_t maxConcurrent, double maxPerSecond,
                   const MonotonicClock& clock = MonotonicClock::system());
    RequestLimiter(const RequestLimiter&) = delete;
    RequestLimiter& operator=(const RequestLimiter&) = delete;

    // Returns when the caller holds a slot and may start. Never throws: a stop
    // requested meanwhile neither costs the caller its place in the queue nor
    // its slot; it only ends the spacing wait early. Every acquire() must be
    // matched by exactly one release().
    void acquire(std::stop_token stop = {});
    void release();

    std::int64_t maxConcurrent() const { return m_maxConcurrent; }
    std::chrono::milliseconds minInterval() const { return m_minInterval; }

    // Callers queued for a slot right now.
    std::size_t waitingForTesting();

private:
    struct Waiter {
        std::condition_variable granted;
        bool hasSlot = false;
    };

    const std::int64_t m_maxConcurrent;
    const std::chrono::milliseconds m_minInterval;
    const MonotonicClock& m_clock;

    std::mutex m_mutex;
    std::int64_t m_running = 0;
    std::deque<Waiter*> m_waiters;  // oldest first
    MonotonicClock::TimePoint m_nextStart;
};

}  // namespace velto

#include "veltocore/requests/request_limiter.hpp"

#include <cmath>
#include <limits>

namespace velto {

namespace {

std::chrono::milliseconds intervalFor(double maxPerSecond) {
    if (!(maxPerSecond > 0)) {
        return std::chrono::milliseconds::zero();
    }
    const double ms = std::trunc(1000.0 / maxPerSecond);
    // 2^63 is the first double past the range of a 64-bit count.
    if (!(ms < 9223372036854775808.0)) {
        return std::chrono::milliseconds::max();
    }
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

MonotonicClock::TimePoint saturatingAdd(MonotonicClock::TimePoint start, std::chrono::milliseconds interval) {
    using D = MonotonicClock::Duration;
    const auto room = MonotonicClock::TimePoint::max() - start;
    if (interval >= std::chrono::duration_cast<std::chrono::milliseconds>(room)) {
        return MonotonicClock::TimePoint::max();
    }
    return start + std::chrono::duration_cast<D>(interval);
}

}  // namespace

RequestLimiter::RequestLimiter(std::int64_t maxConcurrent, double maxPerSecond, const MonotonicClock& clock)
    : m_maxConcurrent(maxConcurrent < 1 ? 1 : maxConcurrent),
      m_minInterval(intervalFor(maxPerSecond)),
      m_clock(clock),
      m_nextStart(clock.now()) {}

void RequestLimiter::acquire(std::stop_token stop) {
    MonotonicClock::TimePoint start;
    MonotonicClock::TimePoint now;
    {
        std::unique_lock lock(m_mutex);
        if (m_running < m_maxConcurrent) {
            ++m_running;
        } else {
            Waiter self;
            m_waiters.push_back(&self);
            // The slot is handed over by release(); a stop does not end this
            // wait, so the caller keeps its place.
            self.granted.wait(lock, [&self] { return self.hasSlot; });
        }
        // Spacing is claimed under the lock so starts are spaced in the order
        // callers get here; the sleep itself happens outside it.
        now = m_clock.now();
        start = m_nextStart >= now ? m_nextStart : now;
        m_nextStart = saturatingAdd(start, m_minInterval);
    }
    if (start > now) {
        m_clock.sleepUntil(start, stop);
    }
}

void RequestLimiter::release() {
    std::lock_guard lock(m_mutex);
    if (!m_waiters.empty()) {
        Waiter* oldest = m_waiters.front();
        m_waiters.pop_front();
        oldest->hasSlot = true;
        // Notified under the lock: the waiter's condition variable lives on
        // its stack and must not be touched once it may have left.
        oldest->granted.notify_one();
    } else {
        --m_running;
    }
}

std::size_t RequestLimiter::waitingForTesting() {
    std::lock_guard lock(m_mutex);
    return m_waiters.size();
}

}  // namespace velto

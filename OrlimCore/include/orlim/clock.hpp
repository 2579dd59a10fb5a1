// The wall clock behind every time-dependent decision (token expiry, back-off,
// schedules, lock staleness, backup IDs), passed in so tests are exact.
// Implementations are thread-safe.
#pragma once

#include <atomic>
#include <chrono>

namespace orlim {

using SysTime = std::chrono::system_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual SysTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    SysTime now() const override { return std::chrono::system_clock::now(); }
    static const SystemClock& instance() {
        static const SystemClock clock;
        return clock;
    }
};

// A clock that only moves when told to. For tests.
class ManualClock final : public Clock {
public:
    explicit ManualClock(SysTime start = SysTime{}) : m_now(start.time_since_epoch().count()) {}
    SysTime now() const override { return SysTime(SysTime::duration(m_now.load())); }
    void set(SysTime t) { m_now.store(t.time_since_epoch().count()); }
    void advance(std::chrono::nanoseconds d) {
        m_now.fetch_add(std::chrono::duration_cast<SysTime::duration>(d).count());
    }

private:
    std::atomic<SysTime::rep> m_now;
};

}  // namespace orlim

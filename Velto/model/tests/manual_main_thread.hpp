// The main thread of the model's tests: posted functions run only when the
// test says so, and timers fire only when the test moves the fake clock.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include <orlim/clock.hpp>

#include "veltomodel/main_thread.hpp"

namespace velto::testing {

class ManualMainThread final : public MainThread {
public:
    explicit ManualMainThread(orlim::SysTime start) : m_clock(start) {}

    void post(Task task) override {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(std::move(task));
        m_arrived.notify_all();
    }

    TimerID startTimer(std::chrono::milliseconds interval, bool repeating, Task task) override {
        const TimerID id = m_nextTimer++;
        m_timers[id] = Timer{m_clock.now() + interval, interval, repeating, std::move(task)};
        return id;
    }
    void stopTimer(TimerID id) override { m_timers.erase(id); }
    const orlim::Clock& clock() const override { return m_clock; }
    orlim::ManualClock& manualClock() { return m_clock; }
    std::size_t timerCount() const { return m_timers.size(); }

    // Runs what is posted, and what that posts, until nothing is queued.
    void runUntilIdle() {
        while (Task task = next()) {
            task();
        }
    }

    // Runs posted functions as they come until `done` holds. The guard only
    // turns a hang into a failure; no test waits on it when all is well.
    void runUntil(const std::function<bool()>& done, std::chrono::seconds guard = std::chrono::seconds(120)) {
        while (!done()) {
            Task task = next();
            if (!task) {
                std::unique_lock lock(m_mutex);
                if (!m_arrived.wait_for(lock, guard, [&] { return !m_posted.empty(); })) {
                    FAIL() << "nothing was posted to the main thread";
                }
                continue;
            }
            task();
        }
    }

    // Waits until `count` functions are queued and takes them unrun, so a
    // test can run them in another order.
    std::vector<Task> takePosted(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_arrived.wait_for(lock, std::chrono::seconds(120), [&] { return m_posted.size() >= count; });
        std::vector<Task> taken(m_posted.begin(), m_posted.end());
        m_posted.clear();
        return taken;
    }

    // Moves the clock on, firing each timer at its due moments in order.
    void advance(std::chrono::milliseconds by) {
        const orlim::SysTime end = m_clock.now() + by;
        while (true) {
            auto due = std::min_element(m_timers.begin(), m_timers.end(),
                                        [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
            if (due == m_timers.end() || due->second.due > end) {
                break;
            }
            m_clock.set(std::max(m_clock.now(), due->second.due));
            Task task = due->second.task;
            if (due->second.repeating) {
                due->second.due += due->second.interval;
            } else {
                m_timers.erase(due);
            }
            task();
            runUntilIdle();
        }
        m_clock.set(end);
    }

private:
    struct Timer {
        orlim::SysTime due;
        std::chrono::milliseconds interval;
        bool repeating;
        Task task;
    };

    Task next() {
        std::lock_guard lock(m_mutex);
        if (m_posted.empty()) {
            return {};
        }
        Task task = std::move(m_posted.front());
        m_posted.pop_front();
        return task;
    }

    orlim::ManualClock m_clock;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Task> m_posted;
    std::map<TimerID, Timer> m_timers;
    TimerID m_nextTimer = 1;
};

}  // namespace velto::testing

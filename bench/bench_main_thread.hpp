// A toolkit-free main thread for the benchmarks: the thread that calls
// runUntil() sleeps until a task is posted or a timer is due, runs them in
// order on the steady clock, and times every task.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include <orlim/clock.hpp>

#include "bench_support.hpp"
#include "veltomodel/main_thread.hpp"

namespace velto::bench {

// The main thread's work, one task at a time: how many, how long it was busy
// and its longest task (the longest the app could not answer), and how long
// tasks waited to be run. Whatever loop runs the tasks wraps each in run().
class TaskTimes {
public:
    template <class Task>
    void run(Task&& task, Clock::time_point posted) {
        const auto begin = Clock::now();
        m_longestWait = std::max(m_longestWait, begin - posted);
        std::forward<Task>(task)();
        const auto busy = Clock::now() - begin;
        ++m_count;
        m_busy += busy;
        m_longest = std::max(m_longest, busy);
    }

    std::size_t count() const { return m_count; }
    double busySeconds() const { return std::chrono::duration<double>(m_busy).count(); }
    double meanMicroseconds() const {
        return m_count ? std::chrono::duration<double, std::micro>(m_busy).count() / static_cast<double>(m_count) : 0;
    }
    double longestMilliseconds() const { return std::chrono::duration<double, std::milli>(m_longest).count(); }
    double longestWaitMilliseconds() const { return std::chrono::duration<double, std::milli>(m_longestWait).count(); }

private:
    std::size_t m_count = 0;
    Clock::duration m_busy{};
    Clock::duration m_longest{};
    Clock::duration m_longestWait{};
};

// The app's main thread without a toolkit: the thread that calls runUntil()
// sleeps until a task is posted or a timer is due, and runs them in order.
class LoopMainThread final : public velto::MainThread {
public:
    explicit LoopMainThread(TaskTimes& times) : m_times(times) {}

    void post(Task task) override {
        std::lock_guard lock(m_mutex);
        m_posted.push_back({std::move(task), Clock::now()});
        m_arrived.notify_one();
    }
    TimerID startTimer(std::chrono::milliseconds interval, bool repeating, Task task) override {
        const TimerID id = m_nextTimer++;
        m_timers[id] = Timer{Clock::now() + interval, interval, repeating, std::move(task)};
        return id;
    }
    void stopTimer(TimerID id) override { m_timers.erase(id); }
    const orlim::Clock& clock() const override { return orlim::SystemClock::instance(); }

    // Runs what is queued now and what that posts, without waiting.
    void runQueued() {
        while (true) {
            Posted next;
            {
                std::lock_guard lock(m_mutex);
                if (m_posted.empty()) {
                    return;
                }
                next = std::move(m_posted.front());
                m_posted.pop_front();
            }
            m_times.run(next.task, next.at);
        }
    }

    // Runs posted tasks and due timers until `done` holds after one of them.
    void runUntil(const std::function<bool()>& done) {
        while (!done()) {
            if (fireDueTimer()) {
                continue;
            }
            Posted next;
            {
                std::unique_lock lock(m_mutex);
                auto arrived = [&] { return !m_posted.empty(); };
                if (auto due = nextDue()) {
                    m_arrived.wait_until(lock, *due, arrived);
                } else {
                    m_arrived.wait(lock, arrived);
                }
                if (m_posted.empty()) {
                    continue;
                }
                next = std::move(m_posted.front());
                m_posted.pop_front();
            }
            m_times.run(next.task, next.at);
        }
    }

private:
    struct Posted {
        Task task;
        Clock::time_point at;
    };
    struct Timer {
        Clock::time_point due;
        std::chrono::milliseconds interval;
        bool repeating;
        Task task;
    };

    std::optional<Clock::time_point> nextDue() const {
        auto earliest = std::min_element(m_timers.begin(), m_timers.end(),
                                         [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
        if (earliest == m_timers.end()) {
            return std::nullopt;
        }
        return earliest->second.due;
    }

    // Timers live on the main thread only, so the map needs no lock; a
    // timer's task may start or stop timers.
    bool fireDueTimer() {
        const auto now = Clock::now();
        for (auto entry = m_timers.begin(); entry != m_timers.end(); ++entry) {
            Timer& timer = entry->second;
            if (timer.due > now) {
                continue;
            }
            const auto due = timer.due;
            Task task = timer.task;
            if (timer.repeating) {
                timer.due = now + timer.interval;
            } else {
                m_timers.erase(entry);
            }
            m_times.run(task, due);
            return true;
        }
        return false;
    }

    TaskTimes& m_times;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Posted> m_posted;
    std::map<TimerID, Timer> m_timers;
    TimerID m_nextTimer = 1;
};

}  // namespace velto::bench

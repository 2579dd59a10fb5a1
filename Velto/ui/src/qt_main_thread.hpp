// The model's main thread over Qt's event loop: posted functions become
// queued calls on a context object that lives as long as this, timers are
// QTimers on it.
#pragma once

#include <map>
#include <memory>

#include <QObject>

#include <orlim/clock.hpp>
#include <veltomodel/main_thread.hpp>

class QTimer;

namespace velto::ui {

class QtMainThread final : public MainThread {
public:
    explicit QtMainThread(const orlim::Clock& clock = orlim::SystemClock::instance());
    ~QtMainThread() override;

    void post(Task task) override;
    TimerID startTimer(std::chrono::milliseconds interval, bool repeating, Task task) override;
    void stopTimer(TimerID id) override;
    const orlim::Clock& clock() const override { return m_clock; }

private:
    const orlim::Clock& m_clock;
    // Deleted with this, so calls still queued for it are dropped.
    std::unique_ptr<QObject> m_context;
    std::map<TimerID, QTimer*> m_timers;
    TimerID m_nextTimer = 1;
};

}  // namespace velto::ui

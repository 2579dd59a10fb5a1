// Qt's event loop for the benchmarks that show a window: every delivered
// event is timed, the outermost notify() being one turn of the loop the
// window cannot answer during.
#pragma once

#include <chrono>
#include <functional>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include "bench_main_thread.hpp"

namespace velto::bench {

class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth++ > 0 || !times) {
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        if (event->type() == QEvent::UpdateRequest) ++repaints;
        bool handled = false;
        times->run([&] { handled = QApplication::notify(receiver, event); }, Clock::now());
        --m_depth;
        return handled;
    }

    TaskTimes* times = nullptr;
    std::size_t repaints = 0;

private:
    int m_depth = 0;
};

// Runs Qt's loop until `done` holds; false after `guard`.
inline bool runQtUntil(const std::function<bool()>& done, std::chrono::seconds guard = std::chrono::seconds(300)) {
    QTimer heartbeat;
    heartbeat.start(20);
    const auto end = Clock::now() + guard;
    while (!done()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace velto::bench

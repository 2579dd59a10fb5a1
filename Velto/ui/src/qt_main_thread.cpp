/*
 * Runs the model's main-thread tasks on Qt's event loop. Post queues a call on a private context
 * object. Timers are QTimers parented to that object and kept by id in a map, so stopTimer can
 * find them. Deleting the context together with this object drops queued calls and deletes the
 * timers.
 */
#include "qt_main_thread.hpp"

#include <QCoreApplication>
#include <QTimer>

namespace velto::ui {

QtMainThread::QtMainThread(const orlim::Clock& clock) : m_clock(clock), m_context(std::make_unique<QObject>()) {}

QtMainThread::~QtMainThread() = default;

void QtMainThread::post(Task task) {
    QMetaObject::invokeMethod(m_context.get(), [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

MainThread::TimerID QtMainThread::startTimer(std::chrono::milliseconds interval, bool repeating, Task task) {
    const TimerID id = m_nextTimer++;
    auto* timer = new QTimer(m_context.get());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(interval);
    timer->setSingleShot(!repeating);
    QObject::connect(timer, &QTimer::timeout, m_context.get(), [this, id, repeating, task = std::move(task)] {
        // A one-shot timer removes itself from the map before its task runs, so a later stopTimer
        // with that id does nothing.
        if (!repeating) {
            stopTimer(id);
        }
        task();
    });
    m_timers[id] = timer;
    timer->start();
    return id;
}

void QtMainThread::stopTimer(TimerID id) {
    auto found = m_timers.find(id);
    if (found == m_timers.end()) {
        return;
    }
    found->second->stop();
    found->second->deleteLater();
    m_timers.erase(found);
}

}  // namespace velto::ui

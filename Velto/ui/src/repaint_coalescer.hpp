// Folds many change notices into one redraw per interval: the engine may
// send thousands of progress events a second, the window repaints a few
// dozen times at most.
#pragma once

#include <functional>

#include <QObject>
#include <QTimer>

namespace velto::ui {

class RepaintCoalescer {
public:
    static constexpr int kIntervalMs = 50;

    RepaintCoalescer(QObject* owner, std::function<void()> redraw) : m_redraw(std::move(redraw)) {
        m_timer = new QTimer(owner);
        m_timer->setSingleShot(true);
        m_timer->setInterval(kIntervalMs);
        QObject::connect(m_timer, &QTimer::timeout, owner, [this] {
            ++m_redraws;
            m_redraw();
        });
    }

    void request() {
        if (!m_timer->isActive()) {
            m_timer->start();
        }
    }
    // Redraws now, dropping a pending one.
    void flush() {
        m_timer->stop();
        ++m_redraws;
        m_redraw();
    }
    int redraws() const { return m_redraws; }

private:
    std::function<void()> m_redraw;
    QTimer* m_timer = nullptr;
    int m_redraws = 0;
};

}  // namespace velto::ui

// Ends the app on SIGTERM and SIGINT as Quit does: the handler only writes a
// byte into a pipe, and the main thread, reading it, calls `quit`. One at a
// time in a process; the handlers that were in place come back when it goes.
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include <QObject>

class QSocketNotifier;

namespace velto::ui {

class QuitSignals final : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(std::function<void()> quit, QObject* parent = nullptr);
    ~QuitSignals() override;

private:
    struct Saved;

    std::function<void()> m_quit;
    std::unique_ptr<Saved> m_saved;
    int m_pipe[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace velto::ui

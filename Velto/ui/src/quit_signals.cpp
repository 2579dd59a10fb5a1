/*
 * Turns SIGTERM and SIGINT into a call on the main thread through a pipe. The handler writes one
 * byte to the non-blocking write end, which is published in a global atomic. A socket notifier on
 * the read end drains the pipe and calls quit. The destructor puts the saved handlers back before
 * clearing the global and closing the pipe.
 */
#include "quit_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

#include <QSocketNotifier>

namespace velto::ui {

namespace {

std::atomic<int> g_writeEnd{-1};

// Only what is safe in a signal handler: one write to a non-blocking pipe.
extern "C" void onQuitSignal(int) {
    const int saved = errno;
    const int fd = g_writeEnd.load();
    const char byte = 1;
    // When the pipe is full the write fails instead of blocking the handler, and the bytes already
    // waiting still lead to quit.
    if (fd >= 0) (void)!::write(fd, &byte, 1);
    errno = saved;
}

}  // namespace

struct QuitSignals::Saved {
    struct sigaction term {};
    struct sigaction interrupt {};
};

QuitSignals::QuitSignals(std::function<void()> quit, QObject* parent)
    : QObject(parent), m_quit(std::move(quit)), m_saved(std::make_unique<Saved>()) {
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("quit signals: no pipe");
    g_writeEnd.store(m_pipe[1]);
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Reads until the non-blocking pipe is empty, so several signals that arrive before this
        // runs lead to one quit call.
        while (::read(m_pipe[0], bytes, sizeof bytes) > 0) {
        }
        if (m_quit) m_quit();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal are restarted rather than failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &m_saved->term);
    ::sigaction(SIGINT, &action, &m_saved->interrupt);
}

QuitSignals::~QuitSignals() {
    ::sigaction(SIGTERM, &m_saved->term, nullptr);
    ::sigaction(SIGINT, &m_saved->interrupt, nullptr);
    // Cleared after the old handlers are back and before the pipe closes, so a late handler run
    // writes to no descriptor.
    g_writeEnd.store(-1);
    delete m_notifier;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

}  // namespace velto::ui

#include "held_run_lock.hpp"

#include <csignal>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "backup_operands.hpp"
#include "command_failure.hpp"

namespace velto::cli {

namespace {

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

HeldRunLock::HeldRunLock(const std::filesystem::path& instanceFolder) {
    // Blocked before the heartbeat thread starts, so it inherits the mask and
    // only the watcher ever takes these signals.
    const sigset_t signals = endingSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        m_holder = BackupLock::acquire(instanceFolder, kLockVersion, orlim::SystemClock::instance().now());
    } catch (const std::exception& e) {
        ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        fail(e.what());
    }
    m_signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_signalFd >= 0 && m_wakeFd >= 0) {
        m_signalWatcher = std::jthread([this](std::stop_token stop) { watchSignals(stop); });
    }
}

HeldRunLock::~HeldRunLock() {
    m_holder->release();
    if (m_signalWatcher.joinable()) {
        m_signalWatcher.request_stop();
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);
        m_signalWatcher.join();
    }
    for (int fd : {m_signalFd, m_wakeFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    const sigset_t signals = endingSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

void HeldRunLock::watchSignals(std::stop_token stop) {
    pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    while (!stop.stop_requested()) {
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        signalfd_siginfo info{};
        if ((fds[0].revents & POLLIN) && ::read(m_signalFd, &info, sizeof info) == sizeof info) {
            // The work may be half done; what it leaves is garbage the next
            // collection removes, while a lock left behind would block every
            // backup of the folder.
            m_holder->release();
            ::_exit(128 + static_cast<int>(info.ssi_signo));
        }
    }
}

}  // namespace velto::cli

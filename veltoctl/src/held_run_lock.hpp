// The instance folder's run lock, held by gc and pack for their whole run:
// its heartbeat is refreshed from a thread of the lock's own, so a long
// collection never looks stale to another machine, and it is released on
// every way out: return, exception, or SIGINT, SIGTERM or SIGHUP.
// One per process, used from the thread that made it.
#pragma once

#include <filesystem>
#include <memory>
#include <thread>

#include "veltocore/archive/backup_lock.hpp"

namespace velto::cli {

class HeldRunLock {
public:
    // Takes the lock in the tool's name; fails with the lock error's
    // description (a live holder, or a record that cannot be written).
    explicit HeldRunLock(const std::filesystem::path& instanceFolder);
    ~HeldRunLock();
    HeldRunLock(const HeldRunLock&) = delete;
    HeldRunLock& operator=(const HeldRunLock&) = delete;

    const BackupLock::Holder* holder() const { return m_holder.get(); }

private:
    void watchSignals(std::stop_token stop);

    std::shared_ptr<BackupLock::Holder> m_holder;
    int m_signalFd = -1;
    int m_wakeFd = -1;
    std::jthread m_signalWatcher;
};

}  // namespace velto::cli

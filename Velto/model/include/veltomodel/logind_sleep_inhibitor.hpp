// A sleep and idle inhibitor of systemd-logind, held as the file descriptor
// logind hands out. Without a system bus or logind it logs once to "app" and
// the backup goes on without one.
#pragma once

#include <atomic>

#include "veltomodel/sleep_inhibitor.hpp"

namespace velto {

class LogindSleepInhibitor final : public SleepInhibitor {
public:
    Handle acquire(const std::string& why) override;
    void release(Handle handle) override;

private:
    std::atomic<bool> m_reported{false};
};

}  // namespace velto

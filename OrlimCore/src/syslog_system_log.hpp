// The journal through syslog(3): the subsystem is the syslog identifier, the
// category leads the text and the level is the priority. Thread-safe.
#pragma once

#include <deque>
#include <mutex>
#include <string>

#include "orlim/system_log.hpp"

namespace orlim {

class SyslogSystemLog final : public SystemLog {
public:
    bool isEnabled(LogLevel level) const override;
    void write(std::string_view subsystem, std::string_view category, LogLevel level,
               std::string_view message) override;

private:
    std::mutex m_mutex;
    // openlog keeps the identifier's pointer, so every identifier ever used
    // lives as long as the process.
    std::deque<std::string> m_identifiers;
    const std::string* m_current = nullptr;
};

}  // namespace orlim

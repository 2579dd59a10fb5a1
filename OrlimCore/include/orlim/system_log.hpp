// The system's own log, which receives every event whatever the minimum level.
// In production it is the journal through syslog(3) (see Log::shared);
// implementations must be thread-safe.
#pragma once

#include <string_view>

#include "orlim/log_level.hpp"

namespace orlim {

class SystemLog {
public:
    virtual ~SystemLog() = default;
    // Whether the system records events of this level; when not, write is not called.
    virtual bool isEnabled(LogLevel level) const = 0;
    // Records one event. Must not throw.
    virtual void write(std::string_view subsystem, std::string_view category, LogLevel level,
                       std::string_view message) = 0;
};

}  // namespace orlim

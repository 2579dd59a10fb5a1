// A receiver of log events at or above the logger's minimum level.
// Implementations must be thread-safe: the logger calls write from whichever
// thread logs.
#pragma once

#include "orlim/log_event.hpp"

namespace orlim {

class LogSink {
public:
    virtual ~LogSink() = default;
    // Must not throw and should return quickly.
    virtual void write(const LogEvent& event) = 0;
};

}  // namespace orlim

// One logged event and its one-line text form. A plain value; safe to share
// between threads when not changed.
#pragma once

#include <string>

#include "orlim/clock.hpp"
#include "orlim/log_level.hpp"

namespace orlim {

struct LogEvent {
    SysTime date;
    LogLevel level = LogLevel::info;
    std::string category;
    std::string message;
    std::string process;

    // "2024-03-05T14:07:09.045+01:00 INFO   [engine] velto message": the date
    // in the machine's current time zone (TZ) with milliseconds and "Z" for a
    // zero offset, the level padded to six characters, the category in
    // brackets, the process name, and the message with each line feed shown
    // as " ⏎ ". No line break at the end.
    std::string formatted() const;

    bool operator==(const LogEvent&) const = default;
};

}  // namespace orlim

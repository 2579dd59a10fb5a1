// The one way a command fails: the message the user sees after "veltoctl: ".
// Thrown, not exited on, so that held locks and terminals are restored on the
// way out. Immutable.
#pragma once

#include <stdexcept>
#include <string>

namespace velto::cli {

class CommandFailure : public std::runtime_error {
public:
    explicit CommandFailure(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] inline void fail(const std::string& message) { throw CommandFailure(message); }

}  // namespace velto::cli

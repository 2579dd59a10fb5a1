// Runs an external program as a child process and waits for it: arguments,
// optionally a complete environment, both outputs captured up to a cap each,
// and a time-out (SIGTERM, then SIGKILL if the child is still there). Each call
// is independent; calls may run on several threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orlim {

struct ProcessOutput {
    // The exit code of a normal exit, or the number of the signal that ended the child.
    std::int32_t status = 0;
    // Both outputs up to the cap, decoded as UTF-8 with U+FFFD for invalid bytes.
    std::string standardOutput;
    std::string standardError;
    // The time-out struck and the child was asked to stop.
    bool timedOut = false;

    bool operator==(const ProcessOutput&) const = default;
};

class ProcessRunnerError : public std::runtime_error {
public:
    enum class Kind { launchFailed };

    // what() is "Failed to launch: " + message.
    static ProcessRunnerError launchFailed(std::string message);

    Kind kind() const { return m_kind; }
    const std::string& message() const { return m_message; }

private:
    ProcessRunnerError(Kind kind, std::string message, const std::string& description);

    Kind m_kind;
    std::string m_message;
};

class ProcessRunner {
public:
    // The standard cap in bytes for each of the two output streams.
    static constexpr std::int64_t outputLimit = 65536;
    static constexpr double kDefaultKillDelay = 5.0;

    ProcessRunner() = delete;

    // Runs `path` (never searched for in PATH; a relative path is taken from
    // the current folder) with `arguments` (without the program name) and
    // standard input at end-of-file, and blocks until the child has ended.
    // `environment`, when given, is the child's whole environment; otherwise
    // it inherits ours. After `timeout` seconds (at once when zero or less)
    // the child gets SIGTERM, and SIGKILL `killDelay` seconds later if it is
    // still running; that is a normal result with timedOut set. Bytes past
    // `outputLimit` per stream are read and dropped. Output still held open
    // by a grandchild after the child has ended is not waited for.
    // Throws ProcessRunnerError (launchFailed) when the program cannot be
    // started; nothing is signalled then.
    static ProcessOutput run(const std::string& path, const std::vector<std::string>& arguments,
                             const std::optional<std::map<std::string, std::string>>& environment,
                             double timeout, std::int64_t outputLimit = ProcessRunner::outputLimit,
                             double killDelay = kDefaultKillDelay);
};

}  // namespace orlim

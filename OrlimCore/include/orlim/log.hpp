// The process-wide category logger. Every event goes to the system log under
// the logger's subsystem and the event's category; events at or above
// minimumLevel also go to the added sinks and, when echoToStderr is on, to
// standard error as one formatted line. Thread-safe: the lock guards only the
// settings, never the writing.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "orlim/log_level.hpp"
#include "orlim/log_sink.hpp"
#include "orlim/system_log.hpp"

namespace orlim {

class Log final {
public:
    // The subsystem a program without a configured one logs under.
    static constexpr std::string_view kDefaultSubsystem = "Orlimvast";

    // The one logger the programs use, writing to the journal through
    // syslog(3): the identifier is the subsystem, the text "[category] message".
    static Log& shared();

    // A separate logger writing to `systemLog`; for tests.
    explicit Log(std::unique_ptr<SystemLog> systemLog);
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Later events, also of categories already used, go under this subsystem.
    void configure(std::string subsystem);

    LogLevel minimumLevel() const;
    void setMinimumLevel(LogLevel level);
    bool echoToStderr() const;
    void setEchoToStderr(bool on);

    // Appends a sink; sinks are called in the order they were added, on the
    // logging thread, and are never removed.
    void addSink(std::shared_ptr<LogSink> sink);

    // Whether an event of this level would be recorded anywhere (the system
    // log, a sink or standard error): a caller may skip building a message
    // nobody records. Never throws.
    bool wants(LogLevel level) const noexcept;

    // Stamps the event with the current time and this process's name. Never
    // throws and reports nothing to the caller.
    void log(LogLevel level, std::string_view category, std::string_view message) noexcept;

private:
    std::unique_ptr<SystemLog> m_systemLog;
    mutable std::mutex m_mutex;
    std::string m_subsystem{kDefaultSubsystem};
    std::vector<std::shared_ptr<LogSink>> m_sinks;
    LogLevel m_minimumLevel = LogLevel::info;
    bool m_echoToStderr = false;
};

}  // namespace orlim

/*
 * Routes each log call to a system log backed by syslog, to registered sinks and optionally to
 * standard error, through one process-wide instance. A mutex guards the subsystem, minimum level,
 * echo flag and sink list; log copies what it needs under the lock and writes outside it, so a
 * slow sink does not hold other callers. The minimum level gates only the sinks and the echo; the
 * system log decides for itself through isEnabled.
 */
#include "orlim/log.hpp"

#include <errno.h>
#include <unistd.h>

#include "syslog_system_log.hpp"

namespace orlim {
namespace {

// Loops until every byte is out: a short write drops what was written and sends the rest, EINTR
// retries, and any other error abandons the remainder silently.
void writeToStderr(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

Log& Log::shared() {
    static Log log(std::make_unique<SyslogSystemLog>());
    return log;
}

Log::Log(std::unique_ptr<SystemLog> systemLog) : m_systemLog(std::move(systemLog)) {}

void Log::configure(std::string subsystem) {
    std::lock_guard lock(m_mutex);
    m_subsystem = std::move(subsystem);
}

LogLevel Log::minimumLevel() const {
    std::lock_guard lock(m_mutex);
    return m_minimumLevel;
}

void Log::setMinimumLevel(LogLevel level) {
    std::lock_guard lock(m_mutex);
    m_minimumLevel = level;
}

bool Log::echoToStderr() const {
    std::lock_guard lock(m_mutex);
    return m_echoToStderr;
}

void Log::setEchoToStderr(bool on) {
    std::lock_guard lock(m_mutex);
    m_echoToStderr = on;
}

void Log::addSink(std::shared_ptr<LogSink> sink) {
    if (!sink) {
        return;
    }
    std::lock_guard lock(m_mutex);
    m_sinks.push_back(std::move(sink));
}

bool Log::wants(LogLevel level) const noexcept {
    {
        std::lock_guard lock(m_mutex);
        // The same test log uses for sinks and the echo; only when it fails is the system log
        // asked, outside the lock.
        if (level >= m_minimumLevel && (m_echoToStderr || !m_sinks.empty())) return true;
    }
    return m_systemLog->isEnabled(level);
}

void Log::log(LogLevel level, std::string_view category, std::string_view message) noexcept {
    try {
        const SysTime now = std::chrono::system_clock::now();
        std::string subsystem;
        std::vector<std::shared_ptr<LogSink>> sinks;
        LogLevel minimum;
        bool echo;
        {
            std::lock_guard lock(m_mutex);
            subsystem = m_subsystem;
            minimum = m_minimumLevel;
            echo = m_echoToStderr;
            if (level >= minimum) {
                // The shared_ptr copies keep each sink alive while it writes after the lock is
                // released.
                sinks = m_sinks;
            }
        }

        // Checked before the minimum level, so the system log can receive levels the sinks never
        // see.
        if (m_systemLog->isEnabled(level)) {
            m_systemLog->write(subsystem, category, level, message);
        }
        if (level < minimum) {
            return;
        }

        const LogEvent event{now, level, std::string(category), std::string(message),
                             program_invocation_short_name};
        for (const auto& sink : sinks) {
            sink->write(event);
        }
        if (echo) {
            writeToStderr(event.formatted() + '\n');
        }
    } catch (...) {
        // Logging never fails its caller; an event that cannot be built is lost.
    }
}

}  // namespace orlim

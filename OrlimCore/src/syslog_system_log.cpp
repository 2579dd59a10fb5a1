#include "syslog_system_log.hpp"

#include <syslog.h>

#include <algorithm>

namespace orlim {
namespace {

int priority(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return LOG_DEBUG;
        case LogLevel::info: return LOG_INFO;
        case LogLevel::notice: return LOG_NOTICE;
        case LogLevel::error: return LOG_ERR;
    }
    return LOG_ERR;
}

}  // namespace

bool SyslogSystemLog::isEnabled(LogLevel level) const {
    // setlogmask(0) reads the mask without changing it.
    return (setlogmask(0) & LOG_MASK(priority(level))) != 0;
}

void SyslogSystemLog::write(std::string_view subsystem, std::string_view category, LogLevel level,
                            std::string_view message) {
    std::string text;
    text.reserve(category.size() + message.size() + 3);
    text += '[';
    text += category;
    text += "] ";
    text += message;

    // Held across syslog so that the identifier cannot change between
    // openlog and the write it belongs to; glibc serialises syslog anyway.
    std::lock_guard lock(m_mutex);
    if (m_current == nullptr || *m_current != subsystem) {
        auto it = std::find(m_identifiers.begin(), m_identifiers.end(), subsystem);
        if (it == m_identifiers.end()) {
            m_identifiers.emplace_back(subsystem);
            it = std::prev(m_identifiers.end());
        }
        m_current = &*it;
        openlog(m_current->c_str(), LOG_PID, LOG_USER);
    }
    syslog(priority(level), "%.*s", static_cast<int>(text.size()), text.data());
}

}  // namespace orlim

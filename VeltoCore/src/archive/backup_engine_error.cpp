/*
 * Builds BackupEngineError values, each with its user-facing message: one for a failed Jamf Pro
 * read and one for a folder that another backup holds.
 */
#include "veltocore/archive/backup_engine_error.hpp"

#include <orlim/date_formatting.hpp>

namespace velto {

BackupEngineError::BackupEngineError(Kind kind, std::string text, std::optional<orlim::SysTime> since,
                                     const std::string& message)
    : std::runtime_error(message), m_kind(kind), m_text(std::move(text)), m_since(since) {}

BackupEngineError BackupEngineError::cannotConnect(const std::string& text) {
    // The raw text is kept apart from the prefixed message.
    return BackupEngineError(Kind::cannotConnect, text, std::nullopt, "Can't read from Jamf Pro: " + text);
}

BackupEngineError BackupEngineError::locked(const std::string& by, orlim::SysTime since) {
    // The time is formatted only for the message; the error also keeps it as a time point.
    std::string when = orlim::formatDate(since, orlim::DateStyle::Abbreviated, orlim::TimeStyle::Shortened);
    return BackupEngineError(Kind::locked, by, since,
                             by + " has been backing up this instance into the same folder since " + when +
                                 ". Try again when that backup has finished.");
}

}  // namespace velto

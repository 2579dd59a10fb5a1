// The errors that end a backup run as a whole: Jamf Pro cannot be read, or
// another run holds the instance folder. Immutable; safe to share between
// threads.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include <orlim/clock.hpp>

namespace velto {

class BackupEngineError : public std::runtime_error {
public:
    enum class Kind { cannotConnect, locked };

    // "Can't read from Jamf Pro: " + text.
    static BackupEngineError cannotConnect(const std::string& text);
    // "<by> has been backing up this instance into the same folder since
    // <since, abbreviated date and shortened time in the user's locale and time
    // zone>. Try again when that backup has finished."
    static BackupEngineError locked(const std::string& by, orlim::SysTime since);

    Kind kind() const { return m_kind; }
    // The cannotConnect text, or the locked holder's description.
    const std::string& text() const { return m_text; }
    // When the holder started; only for locked.
    std::optional<orlim::SysTime> since() const { return m_since; }

private:
    BackupEngineError(Kind kind, std::string text, std::optional<orlim::SysTime> since, const std::string& message);

    Kind m_kind;
    std::string m_text;
    std::optional<orlim::SysTime> m_since;
};

}  // namespace velto

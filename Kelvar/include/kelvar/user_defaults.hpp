// The user's own settings: one JSON object file, normally
// $XDG_CONFIG_HOME/Velto/settings.json, read once when made and rewritten
// atomically on every change. Thread-safe.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <orlim/clock.hpp>
#include <orlim/json.hpp>

namespace kelvar {

// A change that could not be saved; the settings in memory stay as they were.
class UserDefaultsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class UserDefaults {
public:
    // The file's name inside the app's user configuration folder.
    static constexpr std::string_view kFileName = "settings.json";

    // The file at `file` is read now. A missing file means no settings. A
    // file that cannot be read or is not a JSON object also gives empty
    // settings, and is moved aside as "<name>.unreadable-<UTC time>" before
    // the first change is written, so it is never overwritten unseen. The
    // clock only names that copy.
    explicit UserDefaults(std::filesystem::path file,
                          const orlim::Clock& clock = orlim::SystemClock::instance());
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::filesystem::path& file() const { return m_file; }

    std::optional<orlim::Json> object(std::string_view name) const;
    // Each change is on disk when the call returns. Throws UserDefaultsError
    // when the file cannot be written; nothing changes then.
    void set(std::string_view name, orlim::Json value);
    void remove(std::string_view name);

private:
    void write(orlim::Json values);

    const std::filesystem::path m_file;
    const orlim::Clock& m_clock;
    // Writers hold m_writeMutex across the file write so the last change to
    // return is the one on disk; readers only ever wait for m_valuesMutex.
    std::mutex m_writeMutex;
    mutable std::mutex m_valuesMutex;
    orlim::Json m_values;
    bool m_moveAsideFirst = false;  // guarded by m_writeMutex
};

}  // namespace kelvar

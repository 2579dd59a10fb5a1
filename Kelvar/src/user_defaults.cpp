/*
 * Keeps the user's settings object in memory and rewrites the whole file on each change. set and
 * remove copy the current values under m_valuesMutex while holding m_writeMutex, then write saves
 * the new object to disk before putting it in memory. A failed save therefore throws and leaves
 * m_values as it was. A file the constructor could not use is moved aside at the start of the
 * first write.
 */
#include "kelvar/user_defaults.hpp"

#include <orlim/category_logger.hpp>
#include <orlim/fs/atomic_replace.hpp>
#include <orlim/fs/rename_no_replace.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace kelvar {

namespace fs = std::filesystem;

namespace {

const orlim::CategoryLogger& logger() {
    static const orlim::CategoryLogger log("settings");
    return log;
}

// Every save failure becomes a UserDefaultsError naming the file and the system's error text.
[[noreturn]] void failSaving(const fs::path& file, int error) {
    throw UserDefaultsError("Can't save settings to " + file.string() + ": " + std::strerror(error));
}

// UTC year, month, day, a T, then hours, minutes, seconds and a Z, with no separators; the 32-byte
// buffer holds it.
std::string utcStamp(orlim::SysTime time) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// A name that exists is never replaced: two unreadable files in the same
// second both survive.
void moveAside(const fs::path& file, orlim::SysTime now) {
    try {
        // The logger is called only when a moved path comes back; a filesystem error becomes
        // UserDefaultsError.
        if (std::optional<fs::path> moved = orlim::fileio::moveAside(file, file.string() + ".unreadable-" + utcStamp(now))) {
            logger().notice("Moved the unreadable settings file aside to " + moved->string());
        }
    } catch (const fs::filesystem_error& failure) {
        failSaving(file, failure.code().value());
    }
}

// A hidden temporary file in the same folder, flushed, then renamed over the
// old file: a crash leaves either the old settings or the new, never half.
void atomicWrite(const fs::path& file, const std::string& data) {
    orlim::fileio::ReplaceOptions options;
    // 0600 leaves the file readable and writable only by its owner; a missing folder is created
    // first.
    options.mode = 0600;
    options.durability = orlim::fileio::Durability::durableFolderBestEffort;
    options.createFolder = true;
    try {
        orlim::fileio::replaceFile(file, data, options);
    } catch (const fs::filesystem_error& failure) {
        failSaving(file, failure.code().value());
    }
}

}  // namespace

UserDefaults::UserDefaults(fs::path file, const orlim::Clock& clock)
    : m_file(std::move(file)), m_clock(clock), m_values(orlim::Json::object()) {
    std::error_code ec;
    // symlink_status looks at a link itself, so a dangling link counts as present and, failing the
    // regular-file check, is treated as unreadable. A missing path just means empty settings with
    // nothing to move aside.
    if (!fs::exists(fs::symlink_status(m_file, ec))) {
        return;
    }
    std::optional<orlim::Json> parsed;
    // A folder or other non-regular file leaves parsed empty.
    if (fs::is_regular_file(m_file, ec)) {
        std::ifstream in(m_file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // A failed read also leaves parsed empty.
        if (in && !in.bad()) {
            try {
                parsed = orlim::parseJson(text.str());
            } catch (const orlim::JsonError&) {
            }
        }
    }
    if (parsed && parsed->is_object()) {
        m_values = std::move(*parsed);
        return;
    }
    // An unreadable file, bad JSON, or JSON that is not an object all start empty and mark the
    // file to be moved aside.
    m_moveAsideFirst = true;
    logger().error("The settings file " + m_file.string() + " is not a readable JSON object; starting with empty settings");
}

std::optional<orlim::Json> UserDefaults::object(std::string_view name) const {
    std::lock_guard lock(m_valuesMutex);
    auto it = m_values.find(name);
    if (it == m_values.end()) {
        return std::nullopt;
    }
    return *it;
}

void UserDefaults::set(std::string_view name, orlim::Json value) {
    // m_writeMutex orders whole changes, so two set calls cannot copy the same old values and lose
    // one of the changes.
    std::lock_guard writing(m_writeMutex);
    orlim::Json next;
    {
        std::lock_guard lock(m_valuesMutex);
        next = m_values;
    }
    next[std::string(name)] = std::move(value);
    write(std::move(next));
}

void UserDefaults::remove(std::string_view name) {
    std::lock_guard writing(m_writeMutex);
    orlim::Json next;
    {
        std::lock_guard lock(m_valuesMutex);
        // Removing an absent name writes nothing, so no file is created or moved aside just for
        // that.
        if (!m_values.contains(name)) {
            return;
        }
        next = m_values;
    }
    next.erase(std::string(name));
    write(std::move(next));
}

void UserDefaults::write(orlim::Json values) {
    // If moving aside throws, the flag stays set and neither file nor memory changes, so the next
    // change tries again.
    if (m_moveAsideFirst) {
        moveAside(m_file, m_clock.now());
        m_moveAsideFirst = false;
    }
    atomicWrite(m_file, orlim::writeJson(values, orlim::JsonLayout::Pretty) + "\n");
    // Memory is updated only after the file write succeeded.
    std::lock_guard lock(m_valuesMutex);
    m_values = std::move(values);
}

}  // namespace kelvar

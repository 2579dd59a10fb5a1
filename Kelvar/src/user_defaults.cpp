#include "kelvar/user_defaults.hpp"

#include <orlim/category_logger.hpp>
#include <orlim/file_io.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvar {

namespace fs = std::filesystem;

namespace {

const orlim::CategoryLogger& logger() {
    static const orlim::CategoryLogger log("settings");
    return log;
}

[[noreturn]] void failSaving(const fs::path& file, int error) {
    throw UserDefaultsError("Can't save settings to " + file.string() + ": " + std::strerror(error));
}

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
    const std::string base = file.string() + ".unreadable-" + utcStamp(now);
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            logger().notice("Moved the unreadable settings file aside to " + target);
            return;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno == ENOENT) {
            return;  // already gone: nothing left to protect
        }
        failSaving(file, errno);
    }
    failSaving(file, EEXIST);
}

// A hidden temporary file in the same folder, flushed, then renamed over the
// old file: a crash leaves either the old settings or the new, never half.
void atomicWrite(const fs::path& file, const std::string& data) {
    fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        failSaving(file, ec.value());
    }
    std::string temp = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        failSaving(file, errno);
    }
    int error = 0;
    try {
        orlim::fileio::writeAll(fd, data, temp);
        if (fsync(fd) != 0) error = errno;
    } catch (const fs::filesystem_error& failure) {
        error = failure.code().value();
    }
    if (error != 0) {
        ::close(fd);
        ::unlink(temp.c_str());
        failSaving(file, error);
    }
    if (::close(fd) != 0 || std::rename(temp.c_str(), file.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        failSaving(file, error);
    }
    // Makes the rename itself durable; the new file is in place either way.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
}

}  // namespace

UserDefaults::UserDefaults(fs::path file, const orlim::Clock& clock)
    : m_file(std::move(file)), m_clock(clock), m_values(orlim::Json::object()) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(m_file, ec))) {
        return;
    }
    std::optional<orlim::Json> parsed;
    if (fs::is_regular_file(m_file, ec)) {
        std::ifstream in(m_file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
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
        if (!m_values.contains(name)) {
            return;
        }
        next = m_values;
    }
    next.erase(std::string(name));
    write(std::move(next));
}

void UserDefaults::write(orlim::Json values) {
    if (m_moveAsideFirst) {
        moveAside(m_file, m_clock.now());
        m_moveAsideFirst = false;
    }
    atomicWrite(m_file, orlim::writeJson(values, orlim::JsonLayout::Pretty) + "\n");
    std::lock_guard lock(m_valuesMutex);
    m_values = std::move(values);
}

}  // namespace kelvar

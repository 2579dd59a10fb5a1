#include "instances/unreadable_file.hpp"

#include <cerrno>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include <orlim/category_logger.hpp>
#include <orlim/fs/rename_no_replace.hpp>

namespace velto {

namespace fs = std::filesystem;

namespace {

std::string utcStamp(orlim::SysTime now) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::seconds>(now));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// The whole file, or nothing when it is missing; an existing file that cannot
// be read gives an error.
std::optional<std::string> readIfPresent(const fs::path& file, std::error_code& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        const int saved = errno;
        std::error_code status;
        if (!fs::exists(fs::symlink_status(file, status)) && !status) {
            return std::nullopt;
        }
        error = std::error_code(saved != 0 ? saved : EIO, std::generic_category());
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        error = std::error_code(EIO, std::generic_category());
        return std::nullopt;
    }
    return bytes.str();
}

}  // namespace

void UnreadableFile::moveAsideIfUndecodable(const fs::path& file,
                                            const std::function<bool(std::string_view)>& decodes,
                                            orlim::SysTime now, std::string_view category) {
    std::error_code status;
    if (fs::is_directory(fs::symlink_status(file, status))) {
        return;  // the write that follows fails on it and says so; it holds no list
    }
    std::error_code readError;
    std::optional<std::string> bytes = readIfPresent(file, readError);
    if (!bytes && !readError) {
        return;
    }
    if (bytes && decodes(*bytes)) {
        return;
    }
    const std::string base = file.string() + ".unreadable-" + utcStamp(now);
    std::optional<fs::path> target;
    try {
        // The layer's move: a file system that cannot refuse to replace in
        // one step is looked at first, and nothing there is replaced.
        target = orlim::fileio::moveAside(file, base);
    } catch (const fs::filesystem_error& error) {
        throw fs::filesystem_error("cannot move the unreadable file aside", file, error.code());
    }
    if (!target) {
        return;  // gone meanwhile: nothing left to keep
    }
    orlim::CategoryLogger(std::string(category))
        .error("Moved the unreadable " + file.filename().string() + " aside to " + target->string() +
               " before saving a new one");
}

}  // namespace velto

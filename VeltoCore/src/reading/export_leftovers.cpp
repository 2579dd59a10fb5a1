#include "reading/export_leftovers.hpp"

#include <chrono>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <orlim/file_io.hpp>
#include <orlim/uuid.hpp>

namespace velto::reading {

namespace {

constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kRandomDigits = 8;
// Covers the moment between a temporary file's creation and its lock.
constexpr std::chrono::seconds kUnlockedGrace{60};

bool isUpperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "<8 upper-case hex digits>-<decimal count>".
bool isTag(std::string_view tag) {
    if (tag.size() < kRandomDigits + 2 || tag[kRandomDigits] != '-') return false;
    for (std::size_t i = 0; i < tag.size(); ++i) {
        if (i < kRandomDigits ? !isUpperHex(tag[i]) : i > kRandomDigits && !isDigit(tag[i])) return false;
    }
    return true;
}

bool writtenWithinGrace(const struct stat& status) {
    const auto written = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    // A time ahead of this clock (another machine's) counts as recent.
    return std::chrono::system_clock::now() - written < kUnlockedGrace;
}

}  // namespace

std::string exportTemporaryTagPrefix() {
    return orlim::Uuid::random().string().substr(0, kRandomDigits) + "-";
}

bool isExportTemporaryName(std::string_view name) {
    if (name.size() < 2 || name.front() != '.' || !name.ends_with(kSuffix)) return false;
    name.remove_suffix(kSuffix.size());
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 && isTag(name.substr(dot + 1));
}

int holdExportTemporary(int fd) {
    // A lock that cannot be had is no reason to fail a write: it only keeps
    // the file from other exports' cleaning.
    ::flock(fd, LOCK_EX | LOCK_NB);
    // flock belongs to the open file, so this copy keeps it past the writer's
    // own close until the file has its final name.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

void removeExportLeftovers(const std::filesystem::path& folder) {
    const orlim::fileio::FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return;
    for (const std::string& name : orlim::fileio::listNames(folder)) {
        if (!isExportTemporaryName(name)) continue;
        struct stat named {};
        if (::fstatat(dir.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
            writtenWithinGrace(named)) {
            continue;
        }
        const orlim::fileio::FileDescriptor file(
            ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        if (!file.valid() || ::fstat(file.get(), &opened) != 0 || opened.st_dev != named.st_dev ||
            opened.st_ino != named.st_ino || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        // Still the file examined and locked, not one put in its place.
        struct stat now {};
        if (::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == opened.st_dev &&
            now.st_ino == opened.st_ino) {
            ::unlinkat(dir.get(), name.c_str(), 0);
        }
    }
}

}  // namespace velto::reading

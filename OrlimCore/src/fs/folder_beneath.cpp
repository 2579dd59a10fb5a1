/*
 * Works on names relative to an open folder descriptor. It removes a tree without following links,
 * creates a hidden file under a fresh random name, and replaces a file by writing such a hidden
 * temporary and renaming it over the name. replaceFileAt runs create, fill, fsync, close and
 * renameat in that order, and unlinks the temporary if any of them throws. removeTreeAt recurses
 * through namesIn, returning the first error it meets while still trying every child.
 */
#include "orlim/fs/folder_beneath.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "orlim/fs/write_all.hpp"
#include "orlim/uuid.hpp"

namespace orlim::fileio {

namespace fs = std::filesystem;

namespace {

constexpr int kHiddenAttempts = 16;

[[noreturn]] void failAt(const char* what, const fs::path& file, int error) {
    throw fs::filesystem_error(what, file, std::error_code(error, std::system_category()));
}

// The names in an open folder, "." and ".." left out; the errno of a
// listing that failed.
int namesIn(int folder, std::vector<std::string>& names) {
    // The descriptor is duplicated because closedir closes the one fdopendir took, and the
    // caller's folder must stay open.
    const int listed = ::dup(folder);
    if (listed < 0) return errno;
    DIR* dir = ::fdopendir(listed);
    if (dir == nullptr) {
        const int cause = errno;
        ::close(listed);
        return cause;
    }
    ::rewinddir(dir);
    int cause = 0;
    for (;;) {
        // errno is cleared so that a null from readdir at the end (errno 0) can be told apart from
        // a failed read.
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            cause = errno;
            break;
        }
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return cause;
}

int removeTreeAt(int folder, const std::string& name, int depth) {
    // With O_DIRECTORY and O_NOFOLLOW, a link fails with ELOOP or ENOTDIR, so links are unlinked
    // and never descended into.
    FileDescriptor opened(
        ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!opened.valid()) {
        if (errno == ENOENT) return 0;
        if (errno != ENOTDIR && errno != ELOOP) return errno;
        // A file, a link or anything else that is not a folder goes by itself.
        if (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT) return 0;
        return errno;
    }
    // A tree deeper than the limit reports ENAMETOOLONG, and this level is left in place.
    if (depth >= kMaxRemovedDepth) return ENAMETOOLONG;
    std::vector<std::string> names;
    int failure = namesIn(opened.get(), names);
    for (const std::string& child : names) {
        const int cause = removeTreeAt(opened.get(), child, depth + 1);
        // Only the first failure is kept, but every remaining child is still tried, so as much as
        // possible goes.
        if (failure == 0) failure = cause;
    }
    opened.reset();
    if (failure != 0) return failure;
    if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return 0;
    return errno;
}

}  // namespace

int removeTreeAt(int folder, const std::string& name) {
    return removeTreeAt(folder, name, 0);
}

FileDescriptor createHiddenFileAt(int folder, const fs::path& folderPath, std::string_view name,
                                  std::string_view suffix, mode_t mode, std::string& created, const char* failure,
                                  std::string_view firstRandom) {
    for (int attempt = 0; attempt < kHiddenAttempts; ++attempt) {
        // For example, name "data", suffix "tmp" and random R give ".data.R.tmp". firstRandom is
        // used only on the first attempt. After 16 clashes the call fails with EEXIST on the plain
        // name.
        const std::string random =
            attempt == 0 && !firstRandom.empty() ? std::string(firstRandom) : Uuid::random().string();
        std::string candidate = "." + std::string(name) + "." + random + "." + std::string(suffix);
        FileDescriptor fd(::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.valid()) {
            created = std::move(candidate);
            return fd;
        }
        // Only a name clash is retried; any other error ends the attempts at once.
        if (errno != EEXIST) failAt(failure, folderPath / candidate, errno);
    }
    failAt(failure, folderPath / std::string(name), EEXIST);
}

void replaceFileAt(int folder, const fs::path& folderPath, const std::string& name, bool durable,
                   const std::function<void(int fd)>& fill, std::string_view temporaryTag) {
    std::string temporary;
    FileDescriptor fd =
        createHiddenFileAt(folder, folderPath, name, "tmp", 0666, temporary, "atomic write: create", temporaryTag);
    try {
        fill(fd.get());
        if (durable && ::fsync(fd.get()) != 0) failAt("atomic write: sync", folderPath / temporary, errno);
        if (const int error = fd.close(); error != 0) failAt("atomic write: close", folderPath / temporary, error);
        // renameat replaces the name in one step, a link there included, and
        // never writes through it.
        if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
            failAt("atomic write: rename", folderPath / name, errno);
        }
    } catch (...) {
        // Closes the descriptor if fill or sync threw before the close, then unlinks the temporary
        // so no hidden file is left behind.
        fd.reset();
        ::unlinkat(folder, temporary.c_str(), 0);
        throw;
    }
    // The folder is synced after the rename so the new entry reaches disk. A failure here throws
    // although the name is already replaced.
    if (durable && ::fsync(folder) != 0) failAt("atomic write: sync folder", folderPath, errno);
}

void replaceFileAt(int folder, const fs::path& folderPath, const std::string& name, bool durable,
                   std::string_view data, std::string_view temporaryTag) {
    replaceFileAt(
        folder, folderPath, name, durable, [&](int fd) { writeAll(fd, data, folderPath / name, "write"); },
        temporaryTag);
}

}  // namespace orlim::fileio

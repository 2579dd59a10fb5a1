#include "orlim/fs/folder_beneath.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "orlim/fs/write_all.hpp"
#include "orlim/uuid.hpp"

namespace orlim::fileio {

namespace fs = std::filesystem;

namespace {

constexpr int kHiddenAttempts = 16;

[[noreturn]] void failAt(const char* what, const fs::path& file, int error) {
    throw fs::filesystem_error(what, file, std::error_code(error, std::system_category()));
}

}  // namespace

FileDescriptor createHiddenFileAt(int folder, const fs::path& folderPath, std::string_view name,
                                  std::string_view suffix, mode_t mode, std::string& created, const char* failure,
                                  std::string_view firstRandom) {
    for (int attempt = 0; attempt < kHiddenAttempts; ++attempt) {
        const std::string random =
            attempt == 0 && !firstRandom.empty() ? std::string(firstRandom) : Uuid::random().string();
        std::string candidate = "." + std::string(name) + "." + random + "." + std::string(suffix);
        FileDescriptor fd(::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.valid()) {
            created = std::move(candidate);
            return fd;
        }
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
        fd.reset();
        ::unlinkat(folder, temporary.c_str(), 0);
        throw;
    }
    if (durable && ::fsync(folder) != 0) failAt("atomic write: sync folder", folderPath, errno);
}

void replaceFileAt(int folder, const fs::path& folderPath, const std::string& name, bool durable,
                   std::string_view data, std::string_view temporaryTag) {
    replaceFileAt(
        folder, folderPath, name, durable, [&](int fd) { writeAll(fd, data, folderPath / name, "write"); },
        temporaryTag);
}

}  // namespace orlim::fileio

/*
 * Renames without replacing an existing target, and moves a file aside to the first free name in a
 * numbered series. renameat2 with RENAME_NOREPLACE does this in one step. Where the flag is
 * rejected, the code falls back to checking the target and then renaming. The rename functions
 * return errno values, while moveAside throws.
 */
#include "orlim/fs/rename_no_replace.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace orlim::fileio {

namespace fs = std::filesystem;

namespace {

constexpr int kAsideAttempts = 1000;

}  // namespace

int renameNoReplaceAt(int folder, const std::string& from, const std::string& to) {
    return renameNoReplaceAt(folder, from, folder, to);
}

int renameNoReplaceAt(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    const int error = errno;
    // These three codes mean the flag is unsupported; any other error is the real outcome of the
    // rename.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) {
        return error;
    }
    // The file system cannot refuse to replace in one step.
    struct stat st {};
    // Checking and renaming are two steps, so a name taken between them would be replaced.
    if (::fstatat(toFolder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return ::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0 ? 0 : errno;
}

int renameNoReplace(const fs::path& from, const fs::path& to) {
    return renameNoReplaceAt(AT_FDCWD, from.native(), to.native());
}

std::optional<fs::path> moveAside(const fs::path& file, const std::string& base) {
    for (int attempt = 1; attempt < kAsideAttempts; ++attempt) {
        // For example, base "x.bak" tries "x.bak", then "x.bak-2", "x.bak-3", and so on up to
        // "x.bak-999".
        const fs::path target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        const int error = renameNoReplace(file, target);
        if (error == 0) {
            return target;
        }
        if (error == EEXIST) {
            continue;
        }
        if (error == ENOENT) {
            return std::nullopt;  // already gone: nothing left to protect
        }
        throw fs::filesystem_error("move aside", file, std::error_code(error, std::system_category()));
    }
    // Every one of the 999 names was taken.
    throw fs::filesystem_error("move aside", file, std::error_code(EEXIST, std::system_category()));
}

}  // namespace orlim::fileio

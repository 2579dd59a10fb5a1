/*
 * Creates folders with mode 0700 and checks that a folder is private. Private means a real
 * directory, owned by the effective user, with no group or other permission bits.
 * makePrivateFolder creates missing parents first, then makes the folder or tightens an existing
 * one. openPrivateFolder reports every problem through an error_code instead of throwing.
 */
#include "orlim/fs/private_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace orlim::fileio {

namespace fs = std::filesystem;

namespace {

// Whether `path` was made here; false when something already stood there.
bool makeFolder(const fs::path& path) {
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) throwErrno("create folder", path, errno);
    return false;
}

bool isPrivate(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

void makeMissingFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    // Walks up until a path exists or the root is reached, then creates from the top down. For
    // example, with only "/a" present, "/a/b/c" makes "/a/b" and then "/a/b/c", both with mode
    // 0700.
    for (fs::path p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) break;
        missing.push_back(p);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) makeFolder(*it);
}

void makePrivateFolder(const fs::path& folder) {
    makeMissingFolders(folder.parent_path());
    if (makeFolder(folder)) return;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) throwErrno("inspect folder", folder, errno);
    if (!S_ISDIR(st.st_mode)) throwErrno("create folder", folder, ENOTDIR);
    if (st.st_uid != ::geteuid()) throwErrno("create folder", folder, EACCES);
    // Only the owner bits are kept, so a mode of 0755 becomes 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), st.st_mode & 0700) != 0) {
        throwErrno("restrict folder", folder, errno);
    }
}

FileDescriptor openPrivateFolder(const fs::path& folder, std::error_code& error) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error.assign(errno, std::system_category());
        return {};
    }
    // A link at the name fails with ELOOP and a non-folder with ENOTDIR; both are reported as
    // notPrivateFolder.
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        const int cause = errno;
        error = cause == ELOOP || cause == ENOTDIR ? make_error_code(FileIoError::notPrivateFolder)
                                                   : std::error_code(cause, std::system_category());
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error.assign(errno, std::system_category());
        return {};
    }
    // The check runs on the opened descriptor, so the folder checked is the very one returned.
    if (!isPrivate(st)) {
        error = make_error_code(FileIoError::notPrivateFolder);
        return {};
    }
    error.clear();
    return fd;
}

}  // namespace orlim::fileio

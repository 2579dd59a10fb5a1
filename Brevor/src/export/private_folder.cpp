/*
 * Creates an export folder that only its owner can use, first making each missing parent folder. A
 * folder that already exists is accepted only after checks: it must be a real directory, not a
 * link, and it must belong to the effective user. Any group or other permission bits it has are
 * then removed.
 */
#include "export/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <orlim/file_io.hpp>

namespace brevor {

namespace fs = std::filesystem;

namespace {

// Whether `path` was made here; false when something already stood there.
bool makeFolder(const fs::path& path) {
    // mkdir does not follow a final symbolic link and does not replace a file. So any existing
    // entry, of whatever kind, gets EEXIST here and is checked below.
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) orlim::fileio::throwErrno("create folder", path, errno);
    return false;
}

}  // namespace

void makePrivateFolder(const fs::path& folder) {
    // Missing parents, outermost first; the umask may narrow 0700, never widen it.
    std::vector<fs::path> missing;
    // Walks upward until stat finds an existing entry. For a relative path the walk ends at the
    // empty parent; for an absolute path it ends at the root.
    for (fs::path p = folder.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) break;
        missing.push_back(p);
    }
    // If another process creates a parent in the meantime, mkdir gives EEXIST, which makeFolder
    // accepts.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) makeFolder(*it);

    if (makeFolder(folder)) return;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) orlim::fileio::throwErrno("inspect folder", folder, errno);
    if (!S_ISDIR(st.st_mode)) orlim::fileio::throwErrno("create folder", folder, ENOTDIR);
    if (st.st_uid != ::geteuid()) orlim::fileio::throwErrno("create folder", folder, EACCES);
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), st.st_mode & 0700) != 0) {
        orlim::fileio::throwErrno("restrict folder", folder, errno);
    }
}

}  // namespace brevor

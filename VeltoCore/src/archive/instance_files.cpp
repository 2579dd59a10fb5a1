/*
 * Keeps every file operation of an instance folder beneath a chosen root: each function makes the
 * target lexically relative to the root, refuses a path that climbs out with
 * FileIoError::outsideFolder, and passes the relative path to orlim's "beneath" calls, which walk
 * down from the root. The rootOf functions pick that root from the shape of the path itself, so
 * writeInBackupFolder and openAppendingInBackupFolder need only the backup folder or file. Most
 * failures come back through error codes; requireFolderInside and writeInside throw
 * filesystem_error for a folder they cannot reach.
 */
#include "archive/instance_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <orlim/fs/folder_beneath.hpp>

#include "veltocore/archive/backup_format.hpp"

namespace velto::archive {

namespace fs = std::filesystem;

namespace {

// An empty result means the paths cannot be related lexically (one absolute, one relative); a
// leading ".." means the path lies above root. Example: root /a with /a/b/../c gives c, while /x
// gives ../x and is refused.
std::optional<fs::path> relativeTo(const fs::path& root, const fs::path& path, std::error_code& error) {
    const fs::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
    if (relative.empty() || *relative.begin() == "..") {
        error = orlim::fileio::make_error_code(orlim::fileio::FileIoError::outsideFolder);
        return std::nullopt;
    }
    return relative;
}

}  // namespace

// A trailing separator leaves an empty filename, so it is dropped first. Example: /i/backups/b/
// gives /i when its parent is named BackupFormat::backupsFolder; any other shape returns the
// normalized folder.
fs::path rootOfBackupFolder(const fs::path& backupFolder) {
    const fs::path folder = backupFolder.lexically_normal();
    const fs::path parent = (folder.has_filename() ? folder : folder.parent_path()).parent_path();
    if (parent.filename() == BackupFormat::backupsFolder) {
        return parent.parent_path();
    }
    return folder;
}

// Same trailing-separator handling; the fallback returns the packs folder without its separator.
fs::path rootOfPacksFolder(const fs::path& packsFolder) {
    const fs::path folder = packsFolder.lexically_normal();
    const fs::path packs = folder.has_filename() ? folder : folder.parent_path();
    const fs::path store = packs.parent_path();
    if (packs.filename() == "packs" && store.filename() == BackupFormat::storeFolder) {
        return store.parent_path();
    }
    return packs;
}

// The path is used as given, without lexical normalization. Example: /r/store/objects/ab/n has
// kind /r/store/objects and store /r/store, and gives /r.
fs::path rootOfStoreFile(const fs::path& file) {
    const fs::path kind = file.parent_path().parent_path();
    const fs::path store = kind.parent_path();
    if (store.filename() == BackupFormat::storeFolder && (kind.filename() == "objects" || kind.filename() == "files")) {
        return store.parent_path();
    }
    return file.parent_path();
}

// A relative path of "." is the root itself and is passed on as an empty path.
orlim::fileio::FileDescriptor makeFolderInside(const fs::path& root, const fs::path& folder, std::error_code& error,
                                               fs::path* refused) {
    const fs::path relative = folder.lexically_normal().lexically_relative(root.lexically_normal());
    if (relative.empty() || (relative != "." && *relative.begin() == "..")) {
        error = orlim::fileio::make_error_code(orlim::fileio::FileIoError::outsideFolder);
        return {};
    }
    const fs::path below = relative == "." ? fs::path() : relative;
    orlim::fileio::FileDescriptor fd = orlim::fileio::makeFoldersBeneath(root, below, error, refused);
    // The root is then made with std::filesystem::create_directories and the walk retried once; if
    // that creation fails, the first error and the invalid descriptor are returned.
    if (!fd.valid() && error == std::errc::no_such_file_or_directory) {
        // The root itself is missing: made as given, links above it and
        // a linked root followed.
        std::error_code made;
        fs::create_directories(root, made);
        if (!made) fd = orlim::fileio::makeFoldersBeneath(root, below, error, refused);
    }
    return fd;
}

// The refused path is preferred in the exception so the message names the folder found not real.
orlim::fileio::FileDescriptor requireFolderInside(const fs::path& root, const fs::path& folder, const char* step) {
    std::error_code error;
    fs::path refused;
    orlim::fileio::FileDescriptor fd = makeFolderInside(root, folder, error, &refused);
    if (!fd.valid()) throw fs::filesystem_error(step, refused.empty() ? folder : refused, error);
    return fd;
}

// The name is replaced relative to the folder descriptor already reached, not by a fresh walk of
// the path.
void writeInside(const fs::path& root, const fs::path& file, std::string_view bytes, bool durable) {
    const fs::path folderPath = file.parent_path();
    const orlim::fileio::FileDescriptor folder = requireFolderInside(root, folderPath, "atomic write: open folder");
    orlim::fileio::replaceFileAt(folder.get(), folderPath, file.filename().string(), durable, bytes);
}

void writeInBackupFolder(const fs::path& backupFolder, std::string_view name, std::string_view bytes, bool durable) {
    writeInside(rootOfBackupFolder(backupFolder), backupFolder / std::string(name), bytes, durable);
}

// Unlike writeInBackupFolder, the folder is only opened, not made, so a missing folder fails here.
orlim::fileio::FileDescriptor openAppendingInBackupFolder(const fs::path& file, bool readable, std::error_code& error,
                                                          fs::path* refused) {
    const fs::path folderPath = file.parent_path();
    const orlim::fileio::FileDescriptor folder =
        openFolderInside(rootOfBackupFolder(folderPath), folderPath, error, refused);
    if (!folder.valid()) return {};
    return orlim::fileio::openAppendingAt(folder.get(), file.filename(), readable, error);
}

orlim::fileio::FileDescriptor openInside(const fs::path& root, const fs::path& file, std::error_code& error) {
    const std::optional<fs::path> relative = relativeTo(root, file, error);
    if (!relative) return {};
    return orlim::fileio::openFileBeneath(root, *relative, error);
}

orlim::fileio::FileDescriptor openFolderInside(const fs::path& root, const fs::path& folder, std::error_code& error,
                                               fs::path* refused) {
    const fs::path relative = folder.lexically_normal().lexically_relative(root.lexically_normal());
    if (relative.empty() || (relative != "." && *relative.begin() == "..")) {
        error = orlim::fileio::make_error_code(orlim::fileio::FileIoError::outsideFolder);
        return {};
    }
    return orlim::fileio::openFolderBeneath(root, relative == "." ? fs::path() : relative, error, refused);
}

// Goes through relativeTo, which does not refuse the root itself, so a file equal to root reaches
// openFileBeneath as ".".
std::optional<std::string> readInside(const fs::path& root, const fs::path& file, std::error_code& error) {
    const std::optional<fs::path> relative = relativeTo(root, file, error);
    if (!relative) return std::nullopt;
    return orlim::fileio::readFileBeneath(root, *relative, error);
}

// Drops the reason: a failure is only an empty result.
std::optional<std::string> readInside(const fs::path& root, const fs::path& file) {
    std::error_code ignored;
    return readInside(root, file, ignored);
}

std::optional<std::string> readInside(const fs::path& root, const fs::path& file, std::size_t maxBytes,
                                      std::error_code& error) {
    const std::optional<fs::path> relative = relativeTo(root, file, error);
    if (!relative) return std::nullopt;
    return orlim::fileio::readFileBeneath(root, *relative, error, maxBytes);
}

// On an outside path the list is emptied as well as the error set.
bool listInside(const fs::path& root, const fs::path& folder, std::vector<std::string>& names, std::error_code& error) {
    const fs::path relative = folder.lexically_normal().lexically_relative(root.lexically_normal());
    if (relative.empty() || (relative != "." && *relative.begin() == "..")) {
        names.clear();
        error = orlim::fileio::make_error_code(orlim::fileio::FileIoError::outsideFolder);
        return false;
    }
    return orlim::fileio::tryListNamesBeneath(root, relative == "." ? fs::path() : relative, names, error);
}

bool listInside(const fs::path& root, const fs::path& folder, std::vector<std::string>& names) {
    std::error_code ignored;
    return listInside(root, folder, names, ignored);
}

// Any other failure, an outside path or a folder refused as not real, gives false.
bool isMissingOrRealFolder(const fs::path& root, const fs::path& folder) {
    std::error_code error;
    if (openFolderInside(root, folder, error).valid()) return true;
    return error == std::errc::no_such_file_or_directory;
}

}  // namespace velto::archive

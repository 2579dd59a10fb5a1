/*
 * Creates a file only when nothing stands at the destination, fills it through the caller's
 * callback, and hands an existing name to replaceFile instead. If a step fails after creation, the
 * new file is removed, but only while the name still points to the device and inode this call
 * created. For durability, the file is either fsynced and then its folder flushed, or recorded in
 * a DeferredFlush. That record keeps one descriptor per file system, so a later flush() runs
 * syncfs once for each. Calls to note come before flush, and flush empties the record even when a
 * syncfs throws.
 */
#include "orlim/fs/create_or_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "orlim/fs/write_all.hpp"
#include "destination_folder.hpp"

namespace orlim::fileio {

namespace fs = std::filesystem;

namespace {

using detail::fail;
using detail::folderOf;

int createNew(const fs::path& destination, mode_t mode) {
    // O_EXCL fails on anything at the name, a dangling link included, and
    // O_NOFOLLOW keeps a link planted meanwhile from being followed.
    return ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
};

// Returns zeros when fstat fails, and removeCreated treats a zero inode as unknown, so nothing is
// removed.
Identity identityOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

// Removes the file this call created, unless something else took the name
// since: only what was written here is taken away.
void removeCreated(const fs::path& destination, const Identity& created) {
    struct stat named {};
    if (created.inode != 0 && ::lstat(destination.c_str(), &named) == 0 && named.st_dev == created.device &&
        named.st_ino == created.inode) {
        ::unlink(destination.c_str());
    }
}

}  // namespace

void DeferredFlush::note(const fs::path& folder, int fd) {
    // Repeated files in the same folder skip the fstat. The emptiness check makes the first call
    // after a flush always look, because flush clears both members.
    if (!m_fileSystems.empty() && folder == m_lastFolder) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail("cannot write", folder, errno);
    m_lastFolder = folder;
    for (const FileSystem& known : m_fileSystems) {
        if (known.device == st.st_dev) return;
    }
    // The descriptor is duplicated so syncfs can still reach the file system after the file's own
    // descriptor closes. Only one is kept per distinct device.
    FileDescriptor kept(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!kept.valid()) fail("cannot write", folder, errno);
    m_fileSystems.push_back(FileSystem{st.st_dev, folder, std::move(kept)});
}

void DeferredFlush::flush() {
    // The record is moved out before syncing, so it is already empty if a syncfs throws, and later
    // notes start afresh.
    std::vector<FileSystem> fileSystems = std::move(m_fileSystems);
    m_fileSystems.clear();
    m_lastFolder.clear();
    for (const FileSystem& fileSystem : fileSystems) {
        if (::syncfs(fileSystem.fd.get()) != 0) fail("cannot write", fileSystem.folder, errno);
    }
}

void createOrReplaceFile(const fs::path& destination, const ReplaceOptions& options,
                         const std::function<void(int fd)>& fill, DeferredFlush* deferred) {
    const ReplaceTexts& texts = options.texts;
    int raw = createNew(destination, options.mode);
    // ENOENT here means a missing folder. With createFolder set, the folders are made and the
    // create is tried exactly once more.
    if (raw < 0 && errno == ENOENT && options.createFolder) {
        fs::create_directories(folderOf(destination));
        raw = createNew(destination, options.mode);
    }
    if (raw < 0) {
        // O_EXCL found something at the name, so the whole write becomes a replacement. The
        // deferred flush is not passed on.
        if (errno == EEXIST) {
            replaceFile(destination, options, fill);
            return;
        }
        fail(texts.create, destination, errno);
    }
    FileDescriptor fd(raw);
    try {
        // open applied the umask to the mode, so fchmod sets the exact bits asked for.
        if (options.modeRule == ModeRule::exact && ::fchmod(fd.get(), options.mode) != 0) {
            fail(texts.mode, destination, errno);
        }
        fill(fd.get());
        if (options.durability != Durability::none) {
            if (deferred) {
                deferred->note(folderOf(destination), fd.get());
            } else if (::fsync(fd.get()) != 0) {
                fail(texts.sync, destination, errno);
            }
        }
    } catch (...) {
        // The half-filled file is removed before the exception continues, so no partial file is
        // left at the name.
        removeCreated(destination, identityOf(fd.get()));
        throw;
    }
    // Known before the close, whose failure leaves no descriptor to ask.
    const Identity created = identityOf(fd.get());
    if (const int error = fd.close(); error != 0) {
        removeCreated(destination, created);
        fail(texts.close, destination, error);
    }
    // With a DeferredFlush the folder flush is skipped, since the later syncfs covers that whole
    // file system.
    if (!deferred) detail::flushFolderOf(destination, options.durability);
}

void createOrReplaceFile(const fs::path& destination, std::string_view data, const ReplaceOptions& options,
                         DeferredFlush* deferred) {
    createOrReplaceFile(
        destination, options, [&](int fd) { writeAll(fd, data, destination, options.texts.write); }, deferred);
}

}  // namespace orlim::fileio

/*
 * Opens, reads and lists files on Linux through raw descriptors owned by the RAII FileDescriptor,
 * with "beneath" variants that keep a relative path inside a root folder. Folder walks open one
 * component at a time with O_NOFOLLOW, refusing "..", "/" and links. File opens first try openat2
 * with RESOLVE_BENEATH and fall back to that walk to learn which component failed. Failures come
 * back as std::error_code, mixing errno values with a private category for FileIoError, while
 * throwErrno and syncFolder throw filesystem_error instead. Reads take fstat's size as a first
 * guess and go on until end of file, capped by maxBytes.
 */
#include "orlim/file_io.hpp"

#include "orlim/fs/folder_beneath.hpp"
#include "orlim/fs/write_all.hpp"

#include <cerrno>
#include <cstdint>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orlim::fileio {

namespace fs = std::filesystem;

// Closes only a held descriptor; a negative value means none is held.
FileDescriptor::~FileDescriptor() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// Takes other's descriptor and closes the one held before; self-assignment is skipped, so the
// object keeps what it holds.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

// Closes any held descriptor, then owns fd; a negative fd leaves the object empty.
void FileDescriptor::reset(int fd) {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

// Unlike the destructor, reports close's result: 0 when nothing was held or close succeeded, else
// errno. Since release runs first, the object is empty afterwards either way.
int FileDescriptor::close() {
    int fd = release();
    if (fd < 0) {
        return 0;
    }
    return ::close(fd) == 0 ? 0 : errno;
}

// Wraps an errno value in filesystem_error, with step as the message and path attached.
void throwErrno(const char* step, const fs::path& path, int error) {
    throw fs::filesystem_error(step, path, std::error_code(error, std::system_category()));
}

namespace {

// Category for FileIoError codes, so callers can tell them from errno values by comparing
// category(), as walkFoldersBeneath does.
class FileIoCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "orlim.fileio"; }
    // A value outside the four enumerators gets the generic "File error".
    std::string message(int value) const override {
        switch (static_cast<FileIoError>(value)) {
            case FileIoError::notRegularFile: return "Not a regular file";
            case FileIoError::notRealFolder: return "Not a real folder";
            case FileIoError::outsideFolder: return "Leads out of its folder";
            case FileIoError::notPrivateFolder: return "Not a private folder of this user";
        }
        return "File error";
    }
};

std::optional<std::string> readOpened(const FileDescriptor& fd, std::error_code& error);
// `size`: what fstat said; the read goes on past it if the file grew. A
// file said or found to hold more than `maxBytes` fails with file_too_large.
std::optional<std::string> readOpened(const FileDescriptor& fd, off_t size, std::error_code& error,
                                      std::size_t maxBytes = SIZE_MAX);

}  // namespace

// Function-local static: one category object for the process, which error_code comparisons rely on
// since categories compare by identity.
const std::error_category& fileIoCategory() {
    static const FileIoCategory category;
    return category;
}

std::error_code make_error_code(FileIoError error) {
    return {static_cast<int>(error), fileIoCategory()};
}

namespace {

// One folder at a time from `root`, each opened O_NOFOLLOW inside the one
// before, so a link in place of a folder is refused, never followed; with
// `make` a missing folder is made first. A refused folder's path goes to
// `refused`.
FileDescriptor walkFoldersBeneath(const fs::path& root, const fs::path& relative, std::error_code& error, bool make,
                                  fs::path* refused) {
    // The root itself is opened following links; only the components under it are checked.
    FileDescriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        error.assign(errno, std::system_category());
        return {};
    }
    // reached is kept up to date only when a caller asked for refused, and only for reporting.
    fs::path reached = root;
    for (const fs::path& part : relative) {
        const std::string& name = part.native();
        // Empty and "." parts, as from "a/./b" or a trailing slash, are skipped.
        if (name.empty() || name == ".") continue;
        if (refused) reached /= part;
        // "/" shows up as a part only when relative is absolute. For "a/../../etc" the walk stops
        // at the first "..", before any openat.
        if (name == ".." || name == "/") {
            error = make_error_code(FileIoError::outsideFolder);
            return {};
        }
        // 0777 is trimmed by the umask. EEXIST lets an existing entry through, but the O_NOFOLLOW
        // open below still refuses a link or a file of that name.
        if (make && ::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
            error.assign(errno, std::system_category());
            return {};
        }
        FileDescriptor next(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            const int cause = errno;
            // O_NOFOLLOW gives ELOOP for a link, and a non-folder gives ENOTDIR; both become
            // notRealFolder, while errors like ENOENT stay errno values.
            error = cause == ELOOP || cause == ENOTDIR ? make_error_code(FileIoError::notRealFolder)
                                                       : std::error_code(cause, std::system_category());
            // refused is set only for the category's own errors, so a missing folder leaves it
            // untouched.
            if (refused && error.category() == fileIoCategory()) *refused = reached;
            return {};
        }
        // Move-assignment closes the previous folder, so at most two folder descriptors are open
        // at once.
        folder = std::move(next);
    }
    // With an empty or all-"." relative, this is the root itself.
    error.clear();
    return folder;
}

}  // namespace

FileDescriptor openFolderBeneath(const fs::path& root, const fs::path& relative, std::error_code& error,
                                 fs::path* refused) {
    return walkFoldersBeneath(root, relative, error, false, refused);
}

FileDescriptor makeFoldersBeneath(const fs::path& root, const fs::path& relative, std::error_code& error,
                                  fs::path* refused) {
    // A first pass without make costs no mkdirat when the folders exist. Only ENOENT starts a
    // second walk with make, which goes again from root. Other errors, such as notRealFolder,
    // return at once.
    FileDescriptor found = walkFoldersBeneath(root, relative, error, false, refused);
    if (found.valid() || error != std::errc::no_such_file_or_directory) return found;
    return walkFoldersBeneath(root, relative, error, true, refused);
}

namespace {

// Non-blocking, so that a FIFO in place of a file opens at once and is
// refused instead of waiting for a writer; on a regular file the flag does
// nothing.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The whole path in one call: the kernel refuses a link anywhere on it and
// anything outside `folder`. -1 with errno set where it cannot (ENOSYS on a
// kernel without openat2).
int openResolvedBeneath(int folder, const char* relative) {
#ifdef SYS_openat2
    // Zero-filled so mode and the remaining fields are 0, as openat2 requires without O_CREAT.
    open_how how{};
    how.flags = static_cast<std::uint64_t>(kFileFlags);
    // BENEATH refuses ".." or absolute escapes, NO_SYMLINKS refuses a link anywhere on the path,
    // and NO_MAGICLINKS refuses /proc-style links.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // Raw syscall, since the C library need not wrap openat2.
    return static_cast<int>(::syscall(SYS_openat2, folder, relative, &how, sizeof how));
#else
    (void)folder;
    (void)relative;
    // Built without SYS_openat2, every call reports ENOSYS, and openRegularBeneath falls back to
    // the component walk.
    errno = ENOSYS;
    return -1;
#endif
}

// Takes the descriptor by value: on any failure it is closed on leaving and an empty one is
// returned. size is written only on success.
FileDescriptor regularFileOrError(FileDescriptor file, std::error_code& error, off_t* size = nullptr) {
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        error.assign(errno, std::system_category());
        return {};
    }
    // Refuses FIFOs, devices, sockets and folders, all of which the read-only open itself allows.
    if (!S_ISREG(st.st_mode)) {
        error = make_error_code(FileIoError::notRegularFile);
        return {};
    }
    if (size) *size = st.st_size;
    error.clear();
    return file;
}

// One component at a time: slower, and it tells which component was wrong.
FileDescriptor openFileByComponents(const fs::path& root, const fs::path& relative, std::error_code& error,
                                    off_t* size) {
    // For "a/b/c" the walk covers "a/b"; for a bare "c" the parent is empty and the walk yields
    // root itself.
    const FileDescriptor folder = openFolderBeneath(root, relative.parent_path(), error);
    if (!folder.valid()) return {};
    // A link at the final name fails the O_NOFOLLOW open with ELOOP, which openRegularAt reports
    // as notRegularFile.
    return openRegularAt(folder.get(), relative.filename(), error, size);
}

FileDescriptor openRegularBeneath(const fs::path& root, const fs::path& relative, std::error_code& error,
                                  off_t* size) {
    // "a/" has no filename, so a path ending in a slash is refused before any open.
    if (!relative.has_filename()) {
        error = make_error_code(FileIoError::notRegularFile);
        return {};
    }
    // Checked before any open, so an escape always yields outsideFolder rather than openat2's own
    // error.
    for (const fs::path& part : relative) {
        if (part.native() == ".." || part.native() == "/") {
            error = make_error_code(FileIoError::outsideFolder);
            return {};
        }
    }
    // The root is opened following links, as in the walk.
    const FileDescriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        error.assign(errno, std::system_category());
        return {};
    }
    FileDescriptor file(openResolvedBeneath(folder.get(), relative.c_str()));
    // Even when openat2 succeeds, fstat must still show a regular file, since a FIFO or folder
    // opens fine.
    if (file.valid()) return regularFileOrError(std::move(file), error, size);
    // A missing component would give the same answer from the walk, so it is returned at once.
    if (errno == ENOENT) {
        error.assign(ENOENT, std::system_category());
        return {};
    }
    // A link, a file where a folder should be, or no openat2: the walk says
    // which.
    return openFileByComponents(root, relative, error, size);
}

}  // namespace

FileDescriptor openRegularAt(int folder, const std::string& name, std::error_code& error, off_t* size) {
    // O_NONBLOCK keeps a FIFO from stalling the open before regularFileOrError refuses it.
    FileDescriptor file(::openat(folder, name.c_str(), kFileFlags));
    if (!file.valid()) {
        const int cause = errno;
        // O_NOFOLLOW fails with ELOOP when name is a link; that is reported as notRegularFile, not
        // as a loop.
        error = cause == ELOOP ? make_error_code(FileIoError::notRegularFile)
                               : std::error_code(cause, std::system_category());
        return {};
    }
    return regularFileOrError(std::move(file), error, size);
}

FileDescriptor openAppendingAt(int folder, const std::string& name, bool readable, std::error_code& error,
                               off_t* size) {
    // 0666 applies only when the file is created, trimmed by the umask; O_NOFOLLOW refuses a link
    // at the name even with O_CREAT.
    FileDescriptor file(::openat(folder, name.c_str(),
                                 (readable ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK |
                                     O_NOCTTY | O_CLOEXEC,
                                 0666));
    if (!file.valid()) {
        const int cause = errno;
        // ELOOP: a link; ENXIO: a FIFO without a reader, or a device without
        // its device.
        error = cause == ELOOP || cause == ENXIO ? make_error_code(FileIoError::notRegularFile)
                                                 : std::error_code(cause, std::system_category());
        return {};
    }
    // size gets the existing length, 0 for a new file. F_SETFL below replaces all status flags
    // with O_APPEND, which clears O_NONBLOCK but leaves the access mode alone.
    file = regularFileOrError(std::move(file), error, size);
    // Blocking again: appends to a regular file never wait.
    if (file.valid()) ::fcntl(file.get(), F_SETFL, O_APPEND);
    return file;
}

FileDescriptor openFileBeneath(const fs::path& root, const fs::path& relative, std::error_code& error) {
    return openRegularBeneath(root, relative, error, nullptr);
}

std::optional<std::string> readFileBeneath(const fs::path& root, const fs::path& relative, std::error_code& error,
                                           std::size_t maxBytes) {
    // fstat's size, used to size the read buffer and to check maxBytes before reading.
    off_t size = 0;
    const FileDescriptor fd = openRegularBeneath(root, relative, error, &size);
    if (!fd.valid()) return std::nullopt;
    // maxBytes is checked against fstat's size first, then again as chunks past that size arrive.
    return readOpened(fd, size, error, maxBytes);
}

std::optional<std::string> readFileBeneath(const fs::path& root, const fs::path& relative) {
    std::error_code ignored;
    return readFileBeneath(root, relative, ignored);
}

bool tryListNamesBeneath(const fs::path& root, const fs::path& relative, std::vector<std::string>& names,
                         std::error_code& error) {
    // Cleared first, so a failure leaves names empty rather than holding an earlier listing.
    names.clear();
    FileDescriptor folder = openFolderBeneath(root, relative, error);
    if (!folder.valid()) return false;
    DIR* dir = ::fdopendir(folder.get());
    if (dir == nullptr) {
        error.assign(errno, std::system_category());
        return false;
    }
    // Once fdopendir succeeds, closedir closes the descriptor, so FileDescriptor must not close it
    // too. When fdopendir fails, FileDescriptor still owns and closes it.
    folder.release();
    for (;;) {
        // readdir returns null both at the end and on error; resetting errno before each call is
        // the only way to tell them apart.
        errno = 0;
        struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    // Captured before closedir, which may change errno.
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        error.assign(readError, std::system_category());
        names.clear();
        return false;
    }
    error.clear();
    return true;
}

std::optional<std::string> readFile(const fs::path& path, std::error_code& error) {
    // No O_NOFOLLOW and no root checks: the path is followed as given, links included.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        error.assign(errno, std::system_category());
        return std::nullopt;
    }
    return readOpened(fd, error);
}

namespace {

// Only folders are refused, with EISDIR. A FIFO or device passes and is read until end of file,
// starting from its fstat size.
std::optional<std::string> readOpened(const FileDescriptor& fd, std::error_code& error) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error.assign(errno, std::system_category());
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        error.assign(EISDIR, std::system_category());
        return std::nullopt;
    }
    return readOpened(fd, st.st_size, error);
}

// Reads in two phases: into a buffer sized from fstat until it is full, then in 4096-byte chunks
// until read returns 0. For example, if fstat said 10 and the file now holds 12, the first phase
// reads 10, one chunk brings 2, and the next read returns 0.
std::optional<std::string> readOpened(const FileDescriptor& fd, off_t size, std::error_code& error,
                                      std::size_t maxBytes) {
    const auto tooLarge = [&error] {
        error = std::make_error_code(std::errc::file_too_large);
        return std::nullopt;
    };
    // A size of 0 or less skips this check and starts empty, so all data arrives through the chunk
    // path.
    if (size > 0 && static_cast<std::uintmax_t>(size) > maxBytes) return tooLarge();
    std::string data;
    data.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    std::size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {
            // The file may have grown since fstat. Look before growing: a
            // string grown past its size doubles, and every file read to
            // its end would hold twice its size.
            char more[4096];
            const ssize_t n = ::read(fd.get(), more, sizeof more);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                error.assign(errno, std::system_category());
                return std::nullopt;
            }
            if (n == 0) {
                break;
            }
            data.append(more, static_cast<std::size_t>(n));
            filled = data.size();
            // Checked after each chunk, so a file that grows past maxBytes after fstat still
            // fails.
            if (filled > maxBytes) return tooLarge();
            continue;
        }
        // Short reads are fine: filled advances and the loop asks for the rest.
        ssize_t n = ::read(fd.get(), data.data() + filled, data.size() - filled);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error.assign(errno, std::system_category());
            return std::nullopt;
        }
        // End of file before size means the file shrank; the resize below drops the unfilled tail.
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    data.resize(filled);
    error.clear();
    return data;
}

}  // namespace

std::optional<std::string> readFile(const fs::path& path) {
    std::error_code ignored;
    return readFile(path, ignored);
}

bool tryListNames(const fs::path& folder, std::vector<std::string>& names, std::error_code& error) {
    names.clear();
    // Follows links, unlike the beneath variant.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        error.assign(errno, std::system_category());
        return false;
    }
    for (;;) {
        errno = 0;
        struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            break;
        }
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        names.emplace_back(name);
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        // A listing cut short must not pass for a complete one.
        error.assign(readError, std::system_category());
        names.clear();
        return false;
    }
    error.clear();
    return true;
}

bool tryListNames(const fs::path& folder, std::vector<std::string>& names) {
    std::error_code ignored;
    return tryListNames(folder, names, ignored);
}

std::vector<std::string> listNames(const fs::path& folder) {
    std::vector<std::string> names;
    // The error is dropped: a failure gives an empty vector, just like an empty folder.
    tryListNames(folder, names);
    return names;
}

// Any stat failure, a missing file included, reads as 0, the same as an empty file; stat follows
// links.
std::int64_t fileSize(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(st.st_size);
}

// stat follows links, so a link to a regular file counts.
bool isRegularFile(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const fs::path& path) {
    return exists(path.c_str());
}

// Any stat failure counts as absent, a permission error on a parent folder included.
bool exists(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0;
}

void writeAll(int fd, std::string_view data, const fs::path& pathForErrors) {
    writeAll(fd, data, pathForErrors, "write");
}

// One write and no loop after a partial one: it returns 0 only when all of data went in, and
// returns ENOSPC for a short write. Empty data writes 0 bytes and returns 0.
int appendWhole(int fd, std::string_view data) {
    for (;;) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;  // interrupted before anything was written
        }
        if (n < 0) {
            return errno;
        }
        return static_cast<std::size_t>(n) == data.size() ? 0 : ENOSPC;
    }
}

// Opens the folder itself and fsyncs it, which makes entries created, renamed or removed in it
// durable; either failure throws with that call's errno.
void syncFolder(const fs::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        throwErrno("open folder", folder, errno);
    }
    if (::fsync(fd.get()) != 0) {
        throwErrno("sync folder", folder, errno);
    }
}

// An empty prefix matches any text; endsWith behaves the same for an empty suffix.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace orlim::fileio

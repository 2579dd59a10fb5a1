// Small POSIX file helpers shared by the libraries: whole-file reads,
// folder listings, sizes and flushing to disk. Stateless; thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orlim::fileio {

// Closes on every way out.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes what it holds, if anything, and takes `fd`.
    void reset(int fd = -1);
    // 0, or the errno of close(2).
    int close();

private:
    int m_fd = -1;
};

[[noreturn]] void throwErrno(const char* step, const std::filesystem::path& path, int error);

// The whole file, or nothing with `error` set.
std::optional<std::string> readFile(const std::filesystem::path& path, std::error_code& error);
std::optional<std::string> readFile(const std::filesystem::path& path);

// Why a file or folder below a root was refused.
enum class FileIoError {
    notRegularFile = 1,  // a link, FIFO, device or folder where a file belongs
    notRealFolder,       // a link or file where a folder belongs
    outsideFolder,       // a ".." in the relative path
    notPrivateFolder,    // a link, a file, another user's folder or one others may enter
};
const std::error_category& fileIoCategory();
std::error_code make_error_code(FileIoError error);

// Files and folders below `root` that others may have written (an instance
// folder on a share): no link below `root` is followed (a file's whole path
// is resolved in one openat2 call that refuses links, a folder's component
// by component with O_NOFOLLOW) and no ".." is taken; a file must be a
// regular file (checked on what was opened, which was opened non-blocking,
// so a FIFO never waits; the flag stays, doing nothing on a regular file), a
// folder a real folder. `root` itself is opened as given. Failures leave
// `error` set; a folder refused as not real leaves its path in `refused`.
FileDescriptor openFolderBeneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                                 std::error_code& error, std::filesystem::path* refused = nullptr);
FileDescriptor openFileBeneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                               std::error_code& error);
// A file of more than `maxBytes` (said by fstat, or found while reading a
// file that grew) fails with file_too_large, before it is read whole.
std::optional<std::string> readFileBeneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                                           std::error_code& error, std::size_t maxBytes = SIZE_MAX);
std::optional<std::string> readFileBeneath(const std::filesystem::path& root, const std::filesystem::path& relative);
bool tryListNamesBeneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                         std::vector<std::string>& names, std::error_code& error);

// Entry names of a folder in listing order, "." and ".." left out; empty when
// it cannot be listed.
std::vector<std::string> listNames(const std::filesystem::path& folder);
// Whether the folder could be listed; its names go to `names`, the reason
// it could not to `error`.
bool tryListNames(const std::filesystem::path& folder, std::vector<std::string>& names, std::error_code& error);
bool tryListNames(const std::filesystem::path& folder, std::vector<std::string>& names);

// Size from the file's attributes; 0 when they cannot be read.
std::int64_t fileSize(const std::filesystem::path& path);
bool isRegularFile(const std::filesystem::path& path);
bool exists(const std::filesystem::path& path);
bool exists(const char* path);

void writeAll(int fd, std::string_view data, const std::filesystem::path& pathForErrors);

// Appends `data` to a file opened with O_APPEND in one write(2), so that what
// several threads or processes append never interleaves and no lock is
// needed. Returns 0, or the errno of the failure; a write cut short (the disk
// filled up midway) gives ENOSPC and may leave a fragment in the file.
int appendWhole(int fd, std::string_view data);

// Flushes a folder's entries to disk, so a rename or unlink in it survives a
// crash. Throws filesystem_error.
void syncFolder(const std::filesystem::path& folder);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);

}  // namespace orlim::fileio

template <>
struct std::is_error_code_enum<orlim::fileio::FileIoError> : std::true_type {};

#include "veltocore/archive/object_store.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/hasher.hpp>
#include <orlim/json.hpp>
#include <orlim/uuid.hpp>

namespace velto {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwErrno(const char* step, const fs::path& path, int error) {
    throw fs::filesystem_error(step, path, std::error_code(error, std::system_category()));
}

// Closes on every way out; a close error is reported only by close().
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    // Returns 0 or the errno of close(2).
    int close() {
        int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

void writeAll(int fd, orlim::ByteView data, const fs::path& path) {
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno("atomic write: write", path, errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void syncFolder(const fs::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        throwErrno("atomic write: open folder", folder, errno);
    }
    if (::fsync(fd.get()) != 0) {
        throwErrno("atomic write: sync folder", folder, errno);
    }
}

bool isRegularFile(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void writeAtomically(orlim::ByteView data, const fs::path& target, bool durable) {
    fs::path folder = target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    fs::create_directories(folder);

    const fs::path temp = folder / ("." + target.filename().string() + "." + orlim::Uuid::random().string() + ".tmp");
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        throwErrno("atomic write: create", temp, errno);
    }
    try {
        writeAll(fd.get(), data, temp);
        if (durable && ::fsync(fd.get()) != 0) {
            throwErrno("atomic write: sync", temp, errno);
        }
        if (int error = fd.close(); error != 0) {
            throwErrno("atomic write: close", temp, error);
        }
        // rename(2) replaces an existing target in one step, so a reader sees
        // the old file or the new one.
        const bool existed = isRegularFile(target);
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            int error = errno;
            // Another writer's complete file took the free name meanwhile; the
            // later writer wins, and here that is the other one. A failure to
            // replace a file that was there before is a failure.
            if (!existed && isRegularFile(target)) {
                ::unlink(temp.c_str());
                return;
            }
            throwErrno("atomic write: rename", target, error);
        }
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    if (durable) {
        // The rename is durable only once the folder's entry is on disk.
        syncFolder(folder);
    }
}

}  // namespace

void ObjectStore::atomicWrite(orlim::ByteView data, const fs::path& target) {
    writeAtomically(data, target, false);
}

void ObjectStore::atomicWriteDurably(orlim::ByteView data, const fs::path& target) {
    writeAtomically(data, target, true);
}

std::optional<std::string> ObjectStore::canonicalJSON(orlim::ByteView data) {
    try {
        std::optional<orlim::Json> value = orlim::tryParseJson(data.string());
        if (!value) {
            return std::nullopt;
        }
        return orlim::writeJson(*value, orlim::JsonLayout::Pretty);
    } catch (const std::exception&) {
        // A number beyond the range of a double has no canonical rendering.
        return std::nullopt;
    }
}

std::string ObjectStore::sha256(orlim::ByteView data) {
    return orlim::toHex(orlim::sha256(data));
}

}  // namespace velto

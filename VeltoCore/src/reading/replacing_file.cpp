#include "reading/replacing_file.hpp"

#include <array>
#include <cerrno>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orlim/file_io.hpp"

namespace velto::reading {

namespace fs = std::filesystem;

namespace {

constexpr int kCreateAttempts = 16;


[[noreturn]] void fail(const char* what, const fs::path& file, int error) {
    throw fs::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

std::string randomHex() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    constexpr std::string_view digits = "0123456789abcdef";
    std::uint64_t bits = generator();
    std::string text(8, '0');
    for (char& c : text) {
        c = digits[bits & 0xF];
        bits >>= 4;
    }
    return text;
}

void copyByReading(int from, int to, const fs::path& source, const fs::path& target) {
    std::array<char, 1 << 16> buffer;
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("cannot read", source, errno);
        }
        if (got == 0) return;
        writeAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)), target);
    }
}

}  // namespace

fs::path createHiddenSibling(const fs::path& destination, std::string_view suffix, mode_t mode, int& fd) {
    std::string name = destination.filename().string();
    if (name.size() + suffix.size() + 11 > 255) name.clear();  // too long to prefix: the random part alone
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        const fs::path candidate = destination.parent_path() / ("." + name + "." + randomHex() + "." + std::string(suffix));
        fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return candidate;
        if (errno != EEXIST) fail("cannot create a temporary file", candidate, errno);
    }
    fail("cannot create a temporary file", destination, EEXIST);
}

void replaceFile(const fs::path& destination, mode_t mode, const std::function<void(int fd)>& fill) {
    int raw = -1;
    const fs::path temporary = createHiddenSibling(destination, "tmp", mode, raw);
    orlim::fileio::FileDescriptor fd(raw);
    try {
        fill(fd.get());
        // A new file's permissions, the umask's part included: never the old
        // file's, and never more open than the user's other new files.
        // On disk before the rename, so a crash leaves the old file or the
        // whole new one, never an empty one under the old name.
        if (::fsync(fd.get()) != 0) fail("cannot write", temporary, errno);
        if (::close(fd.release()) != 0) fail("cannot write", temporary, errno);
        if (::rename(temporary.c_str(), destination.c_str()) != 0) fail("cannot replace", destination, errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    orlim::fileio::syncFolder(folder);
}

void writeAll(int fd, std::string_view bytes, const fs::path& file) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("cannot write", file, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void copyContents(const fs::path& source, int to, const fs::path& target) {
    orlim::fileio::FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (from.get() < 0) fail("cannot open", source, errno);
    struct stat status {};
    if (::fstat(from.get(), &status) != 0) fail("cannot read", source, errno);
    if (!S_ISREG(status.st_mode)) fail("not a file", source, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    for (;;) {
        const ssize_t copied = ::copy_file_range(from.get(), nullptr, to, nullptr, 1 << 30, 0);
        if (copied > 0) continue;
        if (copied == 0) return;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
            // No kernel copy between these files; go on from where it stopped.
            copyByReading(from.get(), to, source, target);
            return;
        }
        fail("cannot copy", source, errno);
    }
}

}  // namespace velto::reading

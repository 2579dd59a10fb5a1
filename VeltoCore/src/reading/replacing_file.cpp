#include "reading/replacing_file.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orlim/file_io.hpp"
#include "archive/instance_files.hpp"
#include "orlim/fs/write_all.hpp"

namespace velto::reading {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& file, int error) {
    throw fs::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

}  // namespace

void writeFile(const fs::path& destination, mode_t mode, const std::function<void(int fd)>& fill,
               orlim::fileio::DeferredFlush* deferred, std::string_view temporaryTag) {
    orlim::fileio::ReplaceOptions options;
    options.mode = mode;
    options.durability = orlim::fileio::Durability::durable;
    options.temporaryTag = temporaryTag;
    orlim::fileio::replaceFile(destination, options, fill, deferred);
}

void writeAll(int fd, std::string_view bytes, const fs::path& file) {
    orlim::fileio::writeAll(fd, bytes, file, "cannot write");
}

void copyContents(const fs::path& source, int to, const fs::path& target) {
    // Never a FIFO or device, which would wait or never end; a stored
    // package file also never through a link below its instance folder.
    orlim::fileio::FileDescriptor from;
    if (const fs::path root = archive::rootOfStoreFile(source); root != source.parent_path()) {
        std::error_code error;
        from = archive::openInside(root, source, error);
        if (!from.valid()) throw fs::filesystem_error("cannot open", source, error);
    } else {
        from.reset(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (from.get() < 0) fail("cannot open", source, errno);
        struct stat status {};
        if (::fstat(from.get(), &status) != 0) fail("cannot read", source, errno);
        if (!S_ISREG(status.st_mode)) fail("not a file", source, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    for (;;) {
        const ssize_t copied = ::copy_file_range(from.get(), nullptr, to, nullptr, 1 << 30, 0);
        if (copied > 0) continue;
        if (copied == 0) return;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
            // No kernel copy between these files; go on from where it stopped.
            orlim::fileio::copyAll(from.get(), to, source, target, "cannot read", "cannot write");
            return;
        }
        fail("cannot copy", source, errno);
    }
}

}  // namespace velto::reading

#include "reading/replacing_file.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orlim/file_io.hpp"
#include "archive/instance_files.hpp"
#include "orlim/fs/atomic_replace.hpp"
#include "orlim/fs/folder_beneath.hpp"
#include "orlim/fs/rename_no_replace.hpp"
#include "orlim/fs/write_all.hpp"

namespace velto::reading {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& file, int error) {
    throw fs::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

// As orlim::fileio::replaceFile reports its steps.
[[noreturn]] void failStep(const char* what, const fs::path& file, int error) {
    throw fs::filesystem_error(what, file, std::error_code(error, std::system_category()));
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

void writeFileAt(int folder, const fs::path& folderPath, const std::string& name, mode_t mode,
                 const std::function<void(int fd)>& fill, orlim::fileio::DeferredFlush& deferred,
                 std::string_view temporaryTag) {
    // The steps and texts of orlim::fileio::replaceFile with a deferred
    // flush, taken in the held folder: no path is looked up again per file.
    const orlim::fileio::ReplaceTexts texts;
    std::string temporary;
    orlim::fileio::FileDescriptor fd =
        orlim::fileio::createHiddenFileAt(folder, folderPath, name, "tmp", mode, temporary, texts.create, temporaryTag);
    try {
        fill(fd.get());
        deferred.note(folderPath, fd.get());
        if (const int error = fd.close(); error != 0) failStep(texts.close, folderPath / temporary, error);
        // The file is whole before it has the name, so a free name waits for
        // the deferred flush.
        const int error = orlim::fileio::renameNoReplaceAt(folder, temporary, name);
        if (error == 0) return;
        if (error != EEXIST) failStep(texts.rename, folderPath / name, error);
        // A file is there: this one is flushed before it replaces it.
        fd.reset(::openat(folder, temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid() || ::fsync(fd.get()) != 0) failStep(texts.sync, folderPath / temporary, errno);
        fd.reset();
        if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
            failStep(texts.rename, folderPath / name, errno);
        }
    } catch (...) {
        fd.reset();
        ::unlinkat(folder, temporary.c_str(), 0);
        throw;
    }
    orlim::fileio::syncFolder(folderPath);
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

/*
 * Replaces a file's contents in one step: the data goes to a uniquely named temporary file in the
 * target's folder, which is then renamed over the target, so readers see the old or the new file,
 * never a partial one.
 */
#include "orlim/atomic_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "orlim/file_io.hpp"

namespace orlim::fileio {

namespace fs = std::filesystem;

void writeFileAtomically(const fs::path& target, std::string_view data, mode_t mode) {
    // A temporary file in the same folder keeps the rename on one file system; a bare file name
    // uses the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string temporary = (folder / ".tmp.XXXXXX").string();
    // mkostemp opens with O_CREAT|O_EXCL, so it never follows a planted link.
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.valid()) {
        throwErrno("create temporary file", target, errno);
    }
    try {
        if (::fchmod(fd.get(), mode) != 0) {
            throwErrno("set file mode", target, errno);
        }
        writeAll(fd.get(), data, target);
        if (const int error = fd.close(); error != 0) {
            throwErrno("close", target, error);
        }
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            throwErrno("rename", target, errno);
        }
    } catch (...) {
        // Any failure, the rename's included, closes the descriptor and removes the temporary
        // file, leaving the target as it was.
        fd.reset();
        ::unlink(temporary.c_str());
        throw;
    }
}

}  // namespace orlim::fileio

/*
 * Writes a whole buffer, or copies one descriptor to another until end of input. Interrupted calls
 * and partial writes are retried. Any other failure throws a filesystem_error carrying the
 * caller's message and path.
 */
#include "orlim/fs/write_all.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace orlim::fileio {

void writeAll(int fd, std::string_view data, const std::filesystem::path& pathForErrors, const char* failure) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw std::filesystem::filesystem_error(failure, pathForErrors,
                                                    std::error_code(errno, std::system_category()));
        }
        // A short write advances past what was written and loops. For example, 10 bytes with 4
        // written leaves 6 to go.
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

void copyAll(int from, int to, const std::filesystem::path& source, const std::filesystem::path& target,
             const char* readFailure, const char* writeFailure) {
    // Copies in chunks of at most 64 KiB through a buffer on the stack.
    std::array<char, 1 << 16> buffer;
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::filesystem::filesystem_error(readFailure, source, std::error_code(errno, std::system_category()));
        }
        // A read of 0 marks end of input and ends the copy.
        if (got == 0) return;
        writeAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)), target, writeFailure);
    }
}

}  // namespace orlim::fileio

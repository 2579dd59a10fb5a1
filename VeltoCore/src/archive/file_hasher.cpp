/*
 * Reads a file in fixed-size chunks with pread and passes each chunk to a callback. digests uses
 * that loop to compute SHA-256, MD5 and SHA-512 hex digests and the byte count in one pass. The
 * path overloads open the file with archive::openInside, relative to its store root, and then
 * share the read loop of the descriptor overloads. Errors are raised as filesystem_error with a
 * "what: step" message.
 */
#include "veltocore/archive/file_hasher.hpp"

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/hasher.hpp>
#include <orlim/file_io.hpp>

#include "archive/instance_files.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

// Builds messages such as "file digests: read" with the errno value as the error code.
[[noreturn]] void throwErrno(std::string_view what, const char* step, const fs::path& path, int error) {
    throw fs::filesystem_error(std::string(what) + ": " + step, path, std::error_code(error, std::system_category()));
}

}  // namespace

void FileHasher::readChunks(const fs::path& file, std::size_t chunkSize, std::string_view what,
                            const std::function<void(orlim::ByteView)>& consume) {
    // An error of closing a file that was only read changes nothing.
    // Not through a link anywhere below the instance folder, and never a
    // FIFO or device that would wait or never end: a stored file sits in a
    // folder that others may write.
    std::error_code error;
    const orlim::fileio::FileDescriptor input = archive::openInside(archive::rootOfStoreFile(file), file, error);
    if (!input.valid()) {
        throw fs::filesystem_error(std::string(what) + ": open", file, error);
    }
    readOpenChunks(input.get(), file, chunkSize, what, consume);
}

void FileHasher::readOpenChunks(int input, const fs::path& file, std::size_t chunkSize, std::string_view what,
                                const std::function<void(orlim::ByteView)>& consume) {
    // A zero-size buffer would read 0 bytes, which looks like end of file and would yield the
    // digests of an empty file.
    if (chunkSize == 0) {
        throw std::invalid_argument(std::string(what) + ": chunk size must be positive");
    }
    ::posix_fadvise(input, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<std::uint8_t> buffer(chunkSize);
    // pread uses this explicit offset and leaves the descriptor's own position untouched, so
    // reading always starts at byte 0.
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(input, buffer.data(), buffer.size(), offset);
        if (n < 0) {
            // An interrupted read is retried at the same offset.
            if (errno == EINTR) {
                continue;
            }
            throwErrno(what, "read", file, errno);
        }
        if (n == 0) {
            return;
        }
        offset += n;
        // The view is valid only during the callback, because the buffer is refilled on the next
        // pass.
        consume(orlim::ByteView(buffer.data(), static_cast<std::size_t>(n)));
    }
}

namespace {

// The three digests of one pass.
class Digester {
public:
    void add(orlim::ByteView chunk) {
        m_sha256.update(chunk);
        m_md5.update(chunk);
        m_sha512.update(chunk);
        m_size += static_cast<std::int64_t>(chunk.size());
    }
    FileHasher::Digests finish() {
        return FileHasher::Digests{orlim::toHex(m_sha256.finish()), orlim::toHex(m_md5.finish()),
                                   orlim::toHex(m_sha512.finish()), m_size};
    }

private:
    orlim::Hasher m_sha256{orlim::HashAlgorithm::sha256};
    orlim::Hasher m_md5{orlim::HashAlgorithm::md5};
    orlim::Hasher m_sha512{orlim::HashAlgorithm::sha512};
    std::int64_t m_size = 0;
};

}  // namespace

FileHasher::Digests FileHasher::digests(const fs::path& file, std::size_t chunkSize) {
    Digester digester;
    readChunks(file, chunkSize, "file digests", [&](orlim::ByteView chunk) { digester.add(chunk); });
    return digester.finish();
}

// The descriptor is not closed here; the caller keeps ownership.
FileHasher::Digests FileHasher::digests(int file, const fs::path& name, std::size_t chunkSize) {
    Digester digester;
    readOpenChunks(file, name, chunkSize, "file digests", [&](orlim::ByteView chunk) { digester.add(chunk); });
    return digester.finish();
}

}  // namespace velto

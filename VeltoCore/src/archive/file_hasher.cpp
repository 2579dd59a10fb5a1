#include "veltocore/archive/file_hasher.hpp"

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/hasher.hpp>

namespace velto {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwErrno(const char* step, const fs::path& path, int error) {
    throw fs::filesystem_error(step, path, std::error_code(error, std::system_category()));
}

// Closed on every way out; an error of closing a file that was only read
// changes nothing.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const fs::path& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (m_fd < 0) {
            throwErrno("file digests: open", path, errno);
        }
    }
    ~ReadOnlyFile() { ::close(m_fd); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

FileHasher::Digests FileHasher::digests(const fs::path& file, std::size_t chunkSize) {
    if (chunkSize == 0) {
        throw std::invalid_argument("file digests: chunk size must be positive");
    }
    ReadOnlyFile input(file);
    orlim::Hasher sha256(orlim::HashAlgorithm::sha256);
    orlim::Hasher md5(orlim::HashAlgorithm::md5);
    orlim::Hasher sha512(orlim::HashAlgorithm::sha512);
    std::vector<std::uint8_t> buffer(chunkSize);
    std::int64_t size = 0;
    for (;;) {
        ssize_t n = ::read(input.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno("file digests: read", file, errno);
        }
        if (n == 0) {
            break;
        }
        orlim::ByteView chunk(buffer.data(), static_cast<std::size_t>(n));
        sha256.update(chunk);
        md5.update(chunk);
        sha512.update(chunk);
        size += n;
    }
    return Digests{orlim::toHex(sha256.finish()), orlim::toHex(md5.finish()), orlim::toHex(sha512.finish()), size};
}

}  // namespace velto

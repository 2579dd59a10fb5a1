#include "database/store_companions.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orlim/file_io.hpp"

namespace brevor::detail {

namespace {

constexpr std::size_t kLogHeaderSize = 32;
constexpr std::size_t kFrameHeaderSize = 24;
constexpr std::uint32_t kLogMagic = 0x377f0682;  // the low bit says which byte order the checksums use
constexpr std::uint32_t kLogVersion = 3007000;
constexpr unsigned char kJournalMagic[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr char kDatabaseMagic[] = "SQLite format 3";  // its closing zero byte included
constexpr std::size_t kDatabaseHeaderSize = 100;
constexpr unsigned char kLeafTablePage = 0x0D;

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

// A regular file opened for reading; a link, FIFO, device or folder is
// not opened.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path& file)
        : m_fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)),
          m_missing(!m_fd.valid() && errno == ENOENT) {
        struct stat info {};
        if (m_fd.valid() && (::fstat(m_fd.get(), &info) != 0 || !S_ISREG(info.st_mode))) m_fd.reset();
    }

    bool isOpen() const { return m_fd.valid(); }
    // Not there when it was opened.
    bool isMissing() const { return m_missing; }
    // How many bytes were read at `offset`: fewer than asked at the end or
    // on a failure.
    std::size_t read(unsigned char* into, std::size_t size, std::uint64_t offset) const {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(m_fd.get(), into + done, size - done, static_cast<off_t>(offset + done));
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

private:
    orlim::fileio::FileDescriptor m_fd;
    bool m_missing;
};

// SQLite's running checksum of the log: pairs of 32-bit words in the byte
// order the log's magic names, added into two sums.
void addToChecksum(bool bigEndianWords, const unsigned char* bytes, std::size_t size, std::uint32_t sums[2]) {
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint32_t first = bigEndian32(bytes + i);
        std::uint32_t second = bigEndian32(bytes + i + 4);
        if (!bigEndianWords) {
            first = __builtin_bswap32(first);
            second = __builtin_bswap32(second);
        }
        sums[0] += first + sums[1];
        sums[1] += second + sums[0];
    }
}

// Page 1: the 100-byte database header, then the schema's b-tree page
// header. A page is at least 512 bytes.
FirstPage decodeFirstPage(const unsigned char* page) {
    FirstPage decoded;
    decoded.isSQLite = std::memcmp(page, kDatabaseMagic, sizeof kDatabaseMagic) == 0;
    decoded.userVersion = static_cast<std::int32_t>(bigEndian32(page + 60));
    decoded.applicationID = static_cast<std::int32_t>(bigEndian32(page + 68));
    const unsigned char* schema = page + kDatabaseHeaderSize;
    // A leaf without cells holds no table.
    decoded.hasTables = !(schema[0] == kLeafTablePage && schema[3] == 0 && schema[4] == 0);
    return decoded;
}

}  // namespace

std::optional<FirstPage> committedFirstPageInLog(const std::filesystem::path& log) {
    const ReadOnlyFile file(log);
    if (!file.isOpen()) return std::nullopt;
    unsigned char header[kLogHeaderSize];
    if (file.read(header, sizeof header, 0) != sizeof header) return std::nullopt;
    const std::uint32_t magic = bigEndian32(header);
    const std::uint32_t pageSize = bigEndian32(header + 8);
    if ((magic & ~1u) != kLogMagic || bigEndian32(header + 4) != kLogVersion || pageSize < 512 || pageSize > 65536 ||
        (pageSize & (pageSize - 1)) != 0) {
        return std::nullopt;
    }
    const bool bigEndianWords = (magic & 1u) != 0;
    std::uint32_t sums[2] = {0, 0};
    addToChecksum(bigEndianWords, header, 24, sums);
    if (sums[0] != bigEndian32(header + 24) || sums[1] != bigEndian32(header + 28)) return std::nullopt;

    std::optional<FirstPage> latest;
    std::optional<FirstPage> committed;
    std::vector<unsigned char> frame(kFrameHeaderSize + pageSize);
    for (std::uint64_t offset = kLogHeaderSize;; offset += frame.size()) {
        if (file.read(frame.data(), frame.size(), offset) != frame.size()) break;
        const std::uint32_t page = bigEndian32(frame.data());
        // A frame of an earlier generation of the log (other salts), torn or
        // never finished ends what counts.
        if (page == 0 || std::memcmp(frame.data() + 8, header + 16, 8) != 0) break;
        addToChecksum(bigEndianWords, frame.data(), 8, sums);
        addToChecksum(bigEndianWords, frame.data() + kFrameHeaderSize, pageSize, sums);
        if (sums[0] != bigEndian32(frame.data() + 16) || sums[1] != bigEndian32(frame.data() + 20)) break;
        if (page == 1) latest = decodeFirstPage(frame.data() + kFrameHeaderSize);
        // A commit frame carries the database's size in pages.
        if (bigEndian32(frame.data() + 4) != 0) committed = latest;
    }
    return committed;
}

bool journalMayRestorePages(const std::filesystem::path& journal) {
    const ReadOnlyFile file(journal);
    // Gone since it was seen beside the file: SQLite deletes a journal as
    // its write ends, another opener's set-up of a new store included.
    if (file.isMissing()) return false;
    if (!file.isOpen()) return true;
    unsigned char header[20] = {};
    const std::size_t size = file.read(header, sizeof header, 0);
    if (size == 0 || header[0] == 0) return false;
    return size < sizeof header || std::memcmp(header, kJournalMagic, sizeof kJournalMagic) != 0 ||
           bigEndian32(header + 16) != 0;
}

}  // namespace brevor::detail

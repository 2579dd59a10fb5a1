/*
 * Keeps a partial backup's journal: one entry per line, as compact JSON or, given a cipher, sealed
 * and Base64-encoded. append writes whole lines to a shared descriptor and opens it on first use
 * under an exclusive lock. Opening checks the file's last line: a line that does not decode is cut
 * off, and a good line missing its line feed gets one, so a crashed run's fragment never merges
 * with new lines. read skips any line that does not decode. readStrictly fails if a sealed line
 * needs a cipher it lacks or any line but the last is damaged.
 */
#include "archive/backup_journal.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <orlim/crypto/encoding.hpp>
#include <orlim/json.hpp>

#include <orlim/file_io.hpp>
#include "archive/instance_files.hpp"
#include "veltocore/archive/backup_format.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

// Holds a reference to the source, which must outlive it; openLocked declares the source just
// before.
class LazyCipher {
public:
    explicit LazyCipher(const BackupJournal::CipherSource& source) : m_source(source) {}

    // The source is called at most once, on the first sealed line; its result, absence included,
    // is reused afterwards.
    const BackupCipher* get() {
        if (!m_asked) {
            m_asked = true;
            if (m_source) {
                m_cipher = m_source();
            }
        }
        return m_cipher ? &*m_cipher : nullptr;
    }

private:
    const BackupJournal::CipherSource& m_source;
    bool m_asked = false;
    std::optional<BackupCipher> m_cipher;
};

// noCipher means "cannot tell", which readStrictly treats apart from real damage.
enum class LineStatus { entry, damaged, noCipher };

struct DecodedLine {
    LineStatus status = LineStatus::damaged;
    JournalEntry entry;
};

// "{" starts a plain line; anything else is the Base64 text of a sealed one.
DecodedLine decodeLine(std::string_view line, LazyCipher& cipher) {
    DecodedLine decoded;
    // Over-long lines count as damaged before any parsing or decryption.
    if (line.size() > BackupJournal::kMaxLineBytes) {
        return decoded;
    }
    try {
        std::string json;
        // '{' is not in the Base64 alphabet, so the first character tells plain from sealed.
        if (!line.empty() && line.front() == '{') {
            json = std::string(line);
        } else {
            const BackupCipher* key = cipher.get();
            // Only sealed lines need the cipher; an unreadable plain line is still damaged.
            if (key == nullptr) {
                decoded.status = LineStatus::noCipher;
                return decoded;
            }
            std::optional<orlim::Bytes> sealed = orlim::fromBase64(line);
            if (!sealed) {
                return decoded;
            }
            orlim::Bytes opened = key->open(*sealed);
            json.assign(opened.begin(), opened.end());
        }
        const orlim::Json doc = orlim::parseJson(json);
        decoded.entry = JournalEntry::fromJson(orlim::JsonReader(doc));
        decoded.status = LineStatus::entry;
    } catch (const std::exception&) {
        decoded.status = LineStatus::damaged;
    }
    return decoded;
}

// Empty lines are dropped: "a\n\nb\n" gives "a" and "b", and a final line feed adds nothing.
std::vector<std::string_view> splitLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) {
            end = bytes.size();
        }
        if (end > start) {
            lines.push_back(bytes.substr(start, end - start));
        }
        start = end + 1;
    }
    return lines;
}

// Loops over short reads and retries EINTR; at end of file it stops early and shrinks the result
// to what was read.
std::string readAt(int fd, std::int64_t offset, std::size_t count, const fs::path& path) {
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd, bytes.data() + done, count - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            orlim::fileio::throwErrno("journal: read", path, errno);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

// Where the file's last non-empty line lies, its line feeds left out;
// nothing when the file holds no such line.
struct LastLine {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool ended = false;  // a line feed follows it
};

// Reads back from the end in 64 KiB chunks, first stepping over trailing line feeds to find the
// end, then searching for the line feed before it. For "a\nbc\n\n" (size 6): two feeds stripped
// give end 4, the feed at 1 gives start 2, and ended is true.
std::optional<LastLine> lastLine(int fd, std::int64_t size, const fs::path& path) {
    constexpr std::int64_t kChunk = 64 * 1024;
    LastLine line;
    std::optional<std::int64_t> end;
    std::int64_t before = size;
    while (before > 0) {
        const std::int64_t begin = before > kChunk ? before - kChunk : 0;
        const std::string chunk = readAt(fd, begin, static_cast<std::size_t>(before - begin), path);
        std::size_t at = chunk.size();
        if (!end) {
            while (at > 0 && chunk[at - 1] == '\n') {
                --at;
            }
            // The chunk held nothing but line feeds, so the search moves to the chunk before.
            if (at == 0) {
                before = begin;
                continue;
            }
            end = begin + static_cast<std::int64_t>(at);
        }
        // Guards rfind from at - 1 wrapping below zero when the chunk came back empty.
        const std::size_t feed = at == 0 ? std::string::npos : chunk.rfind('\n', at - 1);
        if (feed != std::string::npos) {
            line.start = begin + static_cast<std::int64_t>(feed) + 1;
            line.end = *end;
            line.ended = line.end < size;
            return line;
        }
        before = begin;
    }
    if (!end) {
        return std::nullopt;
    }
    // No line feed before it, so the line starts the file.
    line.start = 0;
    line.end = *end;
    line.ended = line.end < size;
    return line;
}

}  // namespace

// Nothing is opened here; the first append opens the file.
BackupJournal::BackupJournal(const fs::path& partialDirectory, std::optional<BackupCipher> cipher)
    : m_url(partialDirectory / BackupFormat::journalFile), m_cipher(std::move(cipher)) {}

BackupJournal::~BackupJournal() {
    close();
}

void BackupJournal::openLocked() {
    // No link followed out of the instance folder, and no FIFO waited on.
    std::error_code error;
    std::filesystem::path refused;
    orlim::fileio::FileDescriptor fd = archive::openAppendingInBackupFolder(m_url, true, error, &refused);
    if (!fd.valid()) {
        throw std::filesystem::filesystem_error("journal: open", refused.empty() ? m_url : refused, error);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        orlim::fileio::throwErrno("journal: stat", m_url, errno);
    }
    // A run that died in the middle of a line leaves a fragment, with or
    // without its line feed; the next line must not be glued to it, nor
    // follow a line that nobody can read.
    if (const std::optional<LastLine> last = lastLine(fd.get(), st.st_size, m_url)) {
        const auto length = static_cast<std::size_t>(last->end - last->start);
        // A line too long to be one is damaged without being read.
        const std::string text = length > kMaxLineBytes ? std::string() : readAt(fd.get(), last->start, length, m_url);
        // Gives a copy of this journal's own cipher to the same decoder that readers use.
        BackupJournal::CipherSource source = [this] { return m_cipher; };
        LazyCipher cipher(source);
        // A last line kept as noCipher stays, since only proven damage is cut.
        if (length > kMaxLineBytes || decodeLine(text, cipher).status == LineStatus::damaged) {
            // Left in place it would read as damage in the middle of the
            // journal and stop every garbage collection.
            if (::ftruncate(fd.get(), static_cast<off_t>(last->start)) != 0) {
                orlim::fileio::throwErrno("journal: cut unfinished line", m_url, errno);
            }
        } else if (!last->ended) {
            // A good last line without its line feed gets one, so the next append starts a new
            // line.
            orlim::fileio::writeAll(fd.get(), "\n", m_url);
        }
    }
    m_fd = fd.release();
}

// Syncs before closing; -1 marks the journal closed, so a second close does nothing.
void BackupJournal::closeLocked() {
    if (m_fd >= 0) {
        ::fsync(m_fd);
        ::close(m_fd);
        m_fd = -1;
    }
}

void BackupJournal::append(const JournalEntry& entry) {
    std::string line = orlim::writeJson(entry.toJson(), orlim::JsonLayout::Compact);
    if (m_cipher) {
        // The Base64 text of a sealed line never starts with '{', which is what decodeLine tests.
        line = orlim::toBase64(m_cipher->seal(line));
    }
    line.push_back('\n');

    // With the file open, appends run side by side under the shared lock; otherwise the thread
    // takes the exclusive lock, opens the file and loops back to write.
    for (;;) {
        int error = 0;
        {
            std::shared_lock shared(m_mutex);
            if (m_fd >= 0) {
                error = orlim::fileio::appendWhole(m_fd, line);
                if (error == 0) {
                    return;
                }
            }
        }
        // Another thread may have opened or closed the file between the two locks, so m_fd is
        // checked again below.
        std::unique_lock alone(m_mutex);
        if (error != 0) {
            // Reopening checks the end of the file again, so a line cut
            // short there is dealt with before the next one. A fragment that
            // other lines followed meanwhile stays a damaged line: readers
            // skip it and garbage collection leaves this backup alone.
            closeLocked();
            // Closing first makes the next append reopen the file and check its last line again.
            orlim::fileio::throwErrno("journal: append", m_url, error);
        }
        if (m_fd < 0) {
            openLocked();
        }
    }
}

void BackupJournal::close() {
    std::unique_lock lock(m_mutex);
    closeLocked();
}

// A journal that is missing or cannot be read gives no entries; damaged lines and lines sealed
// without a cipher are skipped.
std::vector<JournalEntry> BackupJournal::read(const fs::path& partialDirectory, const CipherSource& cipher) {
    std::vector<JournalEntry> entries;
    std::optional<std::string> bytes =
        archive::readInside(archive::rootOfBackupFolder(partialDirectory), partialDirectory / BackupFormat::journalFile);
    if (!bytes) {
        return entries;
    }
    LazyCipher lazy(cipher);
    for (std::string_view line : splitLines(*bytes)) {
        DecodedLine decoded = decodeLine(line, lazy);
        if (decoded.status == LineStatus::entry) {
            entries.push_back(std::move(decoded.entry));
        }
    }
    return entries;
}

// A missing file gives no entries; any other read error, a needed but absent cipher, or damage
// before the last line gives nullopt.
std::optional<std::vector<JournalEntry>> BackupJournal::readStrictly(const fs::path& partialDirectory,
                                                                     const CipherSource& cipher) {
    std::vector<JournalEntry> entries;
    std::error_code error;
    std::optional<std::string> bytes = archive::readInside(archive::rootOfBackupFolder(partialDirectory),
                                                           partialDirectory / BackupFormat::journalFile, error);
    if (!bytes) {
        if (error == std::errc::no_such_file_or_directory) {
            return entries;
        }
        return std::nullopt;
    }
    LazyCipher lazy(cipher);
    const std::vector<std::string_view> lines = splitLines(*bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        DecodedLine decoded = decodeLine(lines[i], lazy);
        switch (decoded.status) {
            case LineStatus::entry:
                entries.push_back(std::move(decoded.entry));
                break;
            case LineStatus::noCipher:
                return std::nullopt;
            case LineStatus::damaged:
                // A damaged last line is taken as a write cut short by a run that died, the same
                // line openLocked would cut off.
                if (i + 1 != lines.size()) {
                    return std::nullopt;
                }
                break;
        }
    }
    return entries;
}

}  // namespace velto

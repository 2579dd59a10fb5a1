// The journal of a running backup, journal.jsonl in its partial folder: one
// line per finished item, sealed when the run has a cipher, so that the next
// run can resume and garbage collection keeps what the items name.
// Calls on one journal are serialised; read functions take no lock.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <vector>

#include "veltocore/archive/backup_cipher.hpp"
#include "veltocore/archive/journal_entry.hpp"

namespace velto {

class BackupJournal final {
public:
    // Asked at most once per read, and only when a sealed line turns up.
    using CipherSource = std::function<std::optional<BackupCipher>()>;

    // A line longer than this is damaged, never decoded. A real line is one
    // item's index record: an ID, a name, a few object names and a file
    // reference, a few kilobytes at most, a third more when sealed.
    static constexpr std::size_t kMaxLineBytes = 1024 * 1024;

    // Touches no file.
    BackupJournal(const std::filesystem::path& partialDirectory, std::optional<BackupCipher> cipher);
    ~BackupJournal();
    BackupJournal(const BackupJournal&) = delete;
    BackupJournal& operator=(const BackupJournal&) = delete;

    const std::filesystem::path& url() const { return m_url; }

    // Adds one line at the end of the file, handed to the system but not
    // flushed to disk. When an earlier run died in the middle of a line, the
    // last line is dealt with first: kept, behind a line break, when it still
    // reads as an entry; cut off when it cannot be read by anyone, whether its
    // line break reached the file or not. Throws the
    // encoder's, the cipher's or the file system's error.
    void append(const JournalEntry& entry);
    // Flushes the file to disk and closes it; errors are ignored. A later
    // append opens it again.
    void close();

    // The entries of every line that reads, in file order; a missing file,
    // and lines that are damaged, cut short or sealed without a cipher, are
    // left out. Never throws.
    static std::vector<JournalEntry> read(const std::filesystem::path& partialDirectory, const CipherSource& cipher);

    // The reading garbage collection relies on: nothing unless every line
    // that a resumed run could use reads here. Fails for a file that exists
    // but cannot be read, any sealed line without a cipher, and any damaged
    // line but the last (a write cut short by a crash). A missing file gives
    // an empty list.
    static std::optional<std::vector<JournalEntry>> readStrictly(const std::filesystem::path& partialDirectory,
                                                                 const CipherSource& cipher);

private:
    void openLocked();
    void closeLocked();

    std::filesystem::path m_url;
    std::optional<BackupCipher> m_cipher;
    // Appends share it and write in one write(2) each, in appending mode,
    // so they never wait for one another; opening and closing take it alone.
    std::shared_mutex m_mutex;
    int m_fd = -1;
};

}  // namespace velto

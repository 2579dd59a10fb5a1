// The audit log of one backup, "<folder>/audit.jsonl": one compact JSON line
// per request, download and local action, only ever appended to and never
// sealed. Thread-safe: record, close and tally may be called from many
// threads at once; lines of one log never interleave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltocore/audit/audit_entry.hpp"

namespace velto {

class AuditLog {
public:
    // With no directory the log only keeps its tally. Touches no file.
    explicit AuditLog(std::optional<std::filesystem::path> directory);
    ~AuditLog();
    AuditLog(const AuditLog&) = delete;
    AuditLog& operator=(const AuditLog&) = delete;

    static constexpr const char* kFileName = "audit.jsonl";
    // A line longer than this is read as damaged. A real entry holds a
    // request path and a sentence or two.
    static constexpr std::size_t kMaxLineBytes = 1024 * 1024;

    // Counts the entry under "<kind>.<outcome>" and appends it as one line,
    // creating the file on first use. Never throws: a line that cannot be
    // encoded or written is lost, the count stays.
    void record(const AuditEntry& entry) noexcept;
    // Flushes the file to disk and closes it; a later record opens it again
    // and appends. Never throws; a second call does nothing.
    void close() noexcept;

    // A copy of the counts, e.g. {"request.ok": 12, "local.ok": 3}.
    std::map<std::string, std::int64_t> tally() const;
    const std::optional<std::filesystem::path>& url() const { return m_url; }
    // Why the file was refused, naming it ("<file>: Not a regular file" for
    // a link, FIFO or device there), when it was; lines are then dropped.
    std::optional<std::string> refused() const;

    // Every readable entry of "<folder>/audit.jsonl" in file order; blank and
    // unreadable lines are skipped, a missing file gives none, and so does a
    // link, FIFO or device in its place.
    static std::vector<AuditEntry> read(const std::filesystem::path& folder);
    // The same, with what a reader needs to vouch for the log being whole.
    struct Contents {
        std::vector<AuditEntry> entries;
        bool found = false;               // the file could be opened
        std::size_t unreadableLines = 0;  // lines that are not an entry
    };
    static Contents readContents(const std::filesystem::path& folder);
    // A download URL reduced to its host (as written, "?" when it has none)
    // and its path, so scheme, user, password, port, query and fragment never
    // reach the log.
    static std::string redact(std::string_view url);

private:
    const std::optional<std::filesystem::path> m_url;
    // Records share the file lock and append in one write(2) each, in
    // appending mode, so they never wait for one another; opening and
    // closing take it alone.
    std::shared_mutex m_fileMutex;
    int m_fd = -1;
    mutable std::mutex m_countsMutex;
    std::map<std::string, std::int64_t> m_counts;
    std::optional<std::string> m_refused;  // guarded by m_countsMutex
};

}  // namespace velto

#include "veltocore/audit/audit_log.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <orlim/file_io.hpp>

#include "archive/instance_files.hpp"

namespace velto {

namespace {

// A link or FIFO at the log's name, or on the way to it, is refused, never
// written through or waited on; appends never wait, so a full disk cannot
// turn into a short write that looks like a lost line.
int openForAppending(const std::filesystem::path& file, std::error_code& error) {
    return archive::openAppendingInBackupFolder(file, false, error).release();
}

}  // namespace

AuditLog::AuditLog(std::optional<std::filesystem::path> directory)
    : m_url(directory ? std::optional(*directory / kFileName) : std::nullopt) {}

AuditLog::~AuditLog() { close(); }

void AuditLog::record(const AuditEntry& entry) noexcept {
    std::optional<std::string> line;
    try {
        // Encoded before any lock is taken: it needs nothing shared.
        line = entry.line();
    } catch (...) {
    }
    try {
        std::string key = std::string(AuditEntry::kindName(entry.kind)) + "." + entry.outcome;
        std::lock_guard lock(m_countsMutex);
        m_counts[std::move(key)] += 1;
    } catch (...) {
        // Only allocation can fail here; the count is then lost.
    }
    if (!m_url || !line) return;
    for (;;) {
        {
            std::shared_lock shared(m_fileMutex);
            if (m_fd >= 0) {
                orlim::fileio::appendWhole(m_fd, *line);
                return;
            }
        }
        std::unique_lock alone(m_fileMutex);
        if (m_fd < 0) {
            // Appending mode moves to the end on every write, so lines another
            // log on the same file wrote meanwhile are never overwritten.
            std::error_code error;
            m_fd = openForAppending(*m_url, error);
            if (m_fd < 0) {
                if (error.category() == orlim::fileio::fileIoCategory()) {
                    std::lock_guard counts(m_countsMutex);
                    m_refused = m_url->string() + ": " + error.message();
                }
                return;  // the next record tries again
            }
        }
    }
}

void AuditLog::close() noexcept {
    std::unique_lock lock(m_fileMutex);
    if (m_fd >= 0) {
        ::fsync(m_fd);
        ::close(m_fd);
        m_fd = -1;
    }
}

std::map<std::string, std::int64_t> AuditLog::tally() const {
    std::lock_guard lock(m_countsMutex);
    return m_counts;
}

std::optional<std::string> AuditLog::refused() const {
    std::lock_guard lock(m_countsMutex);
    return m_refused;
}

std::vector<AuditEntry> AuditLog::read(const std::filesystem::path& folder) {
    return readContents(folder).entries;
}

AuditLog::Contents AuditLog::readContents(const std::filesystem::path& folder) {
    Contents contents;
    // Never through a link, and a FIFO is refused rather than waited on.
    const std::optional<std::string> bytes =
        archive::readInside(archive::rootOfBackupFolder(folder), folder / kFileName);
    if (!bytes) return contents;
    contents.found = true;
    std::string_view rest = *bytes;
    while (!rest.empty()) {
        const std::size_t feed = rest.find('\n');
        const std::string_view line = rest.substr(0, feed);
        rest.remove_prefix(feed == std::string_view::npos ? rest.size() : feed + 1);
        if (line.empty()) continue;
        // Far longer than any entry: damage, not worth parsing.
        if (line.size() > kMaxLineBytes) {
            ++contents.unreadableLines;
            continue;
        }
        auto json = orlim::tryParseJson(line);
        if (!json || !json->is_object()) {
            ++contents.unreadableLines;
            continue;
        }
        try {
            contents.entries.push_back(AuditEntry::fromJson(orlim::JsonReader(*json)));
        } catch (const orlim::JsonError&) {
            ++contents.unreadableLines;
        }
    }
    return contents;
}

std::string AuditLog::redact(std::string_view url) {
    std::string_view rest = url;
    // A scheme is letters, digits, "+", "-", "." before the first ":" that
    // comes before any "/", "?" or "#".
    auto colon = rest.find(':');
    auto delimiter = rest.find_first_of("/?#");
    if (colon != std::string_view::npos && colon > 0 && colon < delimiter &&
        rest.substr(0, colon).find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-.") == std::string_view::npos) {
        rest.remove_prefix(colon + 1);
    }
    std::string_view host;
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        auto end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        if (!authority.empty() && authority.front() == '[') {
            auto close = authority.find(']');
            host = close == std::string_view::npos ? authority : authority.substr(0, close + 1);
        } else {
            host = authority.substr(0, authority.find(':'));
        }
    }
    std::string_view path = rest.substr(0, rest.find_first_of("?#"));
    std::string result = host.empty() ? "?" : std::string(host);
    result += path;
    return result;
}

}  // namespace velto

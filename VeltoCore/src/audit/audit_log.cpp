#include "veltocore/audit/audit_log.hpp"

#include <cerrno>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include <orlim/file_io.hpp>

namespace velto {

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
            m_fd = ::open(m_url->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
            if (m_fd < 0) return;  // the next record tries again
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

std::vector<AuditEntry> AuditLog::read(const std::filesystem::path& folder) {
    return readContents(folder).entries;
}

AuditLog::Contents AuditLog::readContents(const std::filesystem::path& folder) {
    Contents contents;
    std::ifstream file(folder / kFileName, std::ios::binary);
    if (!file) return contents;
    contents.found = true;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty()) continue;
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

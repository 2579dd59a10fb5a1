/*
 * Keeps, per packs folder, a map from object name to pack file, offset and length, built from the
 * folder's .idx index files, and serves lookups and range reads from it. location turns the folder
 * path into a key, calls refreshIfNeeded, and then asks find, which answers under the shared lock.
 * refreshIfNeeded lists the folder only when the last check is older than the interval and
 * rebuilds the entry only when the set of index file names has changed. data adds opening the pack
 * and a bounded read, and invalidate drops an entry so the next lookup rebuilds it.
 */
#include "archive/pack_cache.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <orlim/file_io.hpp>
#include "archive/instance_files.hpp"
#include "veltocore/archive/backup_format.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

constexpr auto kRescanInterval = std::chrono::seconds(1);

std::set<std::string> indexNames(const fs::path& folder) {
    std::set<std::string> names;
    std::vector<std::string> listed;
    archive::listInside(archive::rootOfPacksFolder(folder), folder, listed);
    for (std::string& name : listed) {
        // The set of index file names is the fingerprint compared at each rescan, so an index
        // rewritten under the same name is not noticed until invalidate.
        if (orlim::fileio::endsWith(name, ".idx")) {
            names.insert(std::move(name));
        }
    }
    return names;
}

// Reads exactly [offset, offset + length) of an open pack, or nothing when the
// range is not inside the file as it is now. Never maps the file: a pack cut
// short by a crash or a sync service must read as missing, not fault.
std::optional<std::string> readRange(int fd, std::int64_t offset, std::int64_t length) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || offset < 0 || length < 0) {
        return std::nullopt;
    }
    const std::int64_t size = st.st_size;
    // Written so no sum can overflow: with size 100, offset 90 and length 20, 20 > 100 - 90 gives
    // nothing.
    if (offset > size || length > size - offset) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (n == 0) {
            return std::nullopt;  // truncated after the size check
        }
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

}  // namespace

PackCache::PackCache(const orlim::Clock& clock) : m_clock(clock) {}

PackCache& PackCache::shared() {
    static PackCache cache;
    return cache;
}

std::string PackCache::keyOf(const fs::path& packsFolder) {
    // The path text as given: every caller builds it as <instance>/store/packs.
    std::string key = packsFolder.string();
    // Only trailing slashes go, and a lone "/" is kept: "a/packs//" becomes "a/packs". Paths
    // spelled differently get separate entries.
    while (key.size() > 1 && key.back() == '/') {
        key.pop_back();
    }
    return key;
}

void PackCache::refreshIfNeeded(const std::string& key, const fs::path& packsFolder, orlim::SysTime now) {
    {
        std::shared_lock lock(m_mutex);
        auto it = m_entries.find(key);
        // A check at most one second old is answered from the current entry.
        if (it != m_entries.end() && now - it->second.checked <= kRescanInterval) {
            return;
        }
    }
    // Listed with no lock held, so two threads may scan the same folder at once; the last insert
    // wins.
    std::set<std::string> names = indexNames(packsFolder);
    {
        std::unique_lock lock(m_mutex);
        auto it = m_entries.find(key);
        // The same index names mean only the timestamp moves forward.
        if (it != m_entries.end() && it->second.names == names) {
            it->second.checked = now;
            return;
        }
    }

    Entry entry;
    entry.names = std::move(names);
    entry.checked = now;
    for (const PackStore::IndexFile& file : PackStore::indexes(packsFolder)) {
        // Pack numbers follow the order PackStore::indexes returns the index files.
        const auto pack = static_cast<std::uint32_t>(entry.packs.size());
        entry.packs.push_back(packsFolder / file.index.pack);
        for (const auto& [name, range] : file.index.objects) {
            // Only a range of exactly two numbers, offset and then length, is kept.
            if (range.size() != 2 || !BackupFormat::isObjectName(name)) {
                continue;
            }
            // Later indexes win.
            entry.locations.insert_or_assign(name, Slot{pack, range[0], range[1]});
        }
    }
    std::unique_lock lock(m_mutex);
    m_entries.insert_or_assign(key, std::move(entry));
}

std::optional<PackStore::Location> PackCache::find(const std::string& key, std::string_view name) const {
    std::shared_lock lock(m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        return std::nullopt;
    }
    auto slot = it->second.locations.find(std::string(name));
    if (slot == it->second.locations.end()) {
        return std::nullopt;
    }
    // The pack path is copied out, so the returned location does not depend on the entry after the
    // lock is released.
    return PackStore::Location{it->second.packs[slot->second.pack], slot->second.offset, slot->second.length};
}

std::optional<PackStore::Location> PackCache::location(std::string_view name, const fs::path& packsFolder) {
    const std::string key = keyOf(packsFolder);
    refreshIfNeeded(key, packsFolder, m_clock.now());
    return find(key, name);
}

std::optional<std::string> PackCache::data(std::string_view name, const fs::path& packsFolder) {
    std::optional<PackStore::Location> where = location(name, packsFolder);
    if (!where) {
        return std::nullopt;
    }
    std::error_code error;
    // No link anywhere below the instance folder, and never a FIFO or device.
    const orlim::fileio::FileDescriptor fd =
        archive::openInside(archive::rootOfPacksFolder(packsFolder), where->pack, error);
    if (!fd.valid()) {
        return std::nullopt;
    }
    // readRange checks the range against the pack's size again at the moment of reading.
    return readRange(fd.get(), where->offset, where->length);
}

void PackCache::invalidate(const fs::path& packsFolder) {
    const std::string key = keyOf(packsFolder);
    std::unique_lock lock(m_mutex);
    m_entries.erase(key);
}

}  // namespace velto

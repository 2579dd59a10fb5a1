/*
 * Caches the parsed section index and its rows for each index file path, tied to the identity stat
 * reports for the file: device, inode, size and modification time in nanoseconds. A lookup gives
 * nothing unless the caller's identity equals the stored one. Keeping either part under a new
 * identity clears both parts first, so the index and the rows of different file versions never
 * share a slot. One mutex guards every access.
 */
#include "reading/index_cache.hpp"

#include <sys/stat.h>

namespace velto {

// stat follows links, and any failure gives nothing. For example, modification time 3 s plus 5 ns
// becomes 3000000005.
std::optional<IndexCache::Identity> IndexCache::identity(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                    static_cast<std::int64_t>(st.st_size),
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// A missing slot and a slot with another identity both give a null pointer.
std::shared_ptr<const SectionIndex> IndexCache::index(const std::filesystem::path& file,
                                                      const Identity& identity) const {
    std::lock_guard lock(m_mutex);
    auto found = m_slots.find(file);
    if (found == m_slots.end() || found->second.identity != identity) {
        return nullptr;
    }
    return found->second.index;
}

std::shared_ptr<const IndexCache::Rows> IndexCache::rows(const std::filesystem::path& file,
                                                         const Identity& identity) const {
    std::lock_guard lock(m_mutex);
    auto found = m_slots.find(file);
    if (found == m_slots.end() || found->second.identity != identity) {
        return nullptr;
    }
    return found->second.rows;
}

void IndexCache::keepIndex(const std::filesystem::path& file, const Identity& identity,
                           std::shared_ptr<const SectionIndex> index) {
    std::lock_guard lock(m_mutex);
    Slot& slot = m_slots[file];
    // With the same identity the other part is kept. With a new one, keepIndex drops the rows
    // cached for the earlier version.
    if (slot.identity != identity) {
        slot = Slot{identity, nullptr, nullptr};
    }
    slot.index = std::move(index);
}

void IndexCache::keepRows(const std::filesystem::path& file, const Identity& identity,
                          std::shared_ptr<const Rows> rows) {
    std::lock_guard lock(m_mutex);
    Slot& slot = m_slots[file];
    if (slot.identity != identity) {
        slot = Slot{identity, nullptr, nullptr};
    }
    slot.rows = std::move(rows);
}

}  // namespace velto

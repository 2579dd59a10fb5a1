// The parent backup's items of one section, kept only as far as change
// detection and device reuse need them (id, name, objects, marker, the
// package file's SHA-256), packed into one buffer; object names (64
// hexadecimal digits) are kept as their 32 bytes. Built once, then only
// read: safe to read from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/index_item.hpp"
#include "veltocore/archive/section_index.hpp"

namespace velto {

class ParentItems {
public:
    // One item's texts, viewing the ParentItems they came from.
    struct Item {
        std::string_view id;
        std::optional<std::string_view> name;
        std::optional<std::string_view> marker;
        bool hasFile = false;
        std::optional<std::string_view> fileSha256;
        // Variant and object name, in the objects map's order.
        std::vector<std::pair<std::string_view, std::string>> objects;

        bool hasObject(std::string_view variant) const;
        // The item as a new index item would carry it; without its file.
        IndexItem toIndexItem() const;
    };

    ParentItems() = default;
    static ParentItems of(const std::vector<IndexItem>& items);

    // The section's items in the backup folder; empty when its index is
    // missing, cannot be opened or does not decode, as if there were none.
    static ParentItems load(const std::filesystem::path& backupFolder, std::string_view section,
                            const BackupRepository::CipherSupplier& cipher);

    std::size_t size() const { return m_starts.size(); }
    bool empty() const { return m_starts.empty(); }
    // The i-th item in the index's order.
    Item at(std::size_t i) const;
    // The first item with this id.
    std::optional<Item> find(std::string_view id) const;

private:
    void add(const IndexItem& item);
    // Sorts the lookup and gives back what growing left unused.
    void finish();
    std::string_view idAt(std::size_t i) const;

    std::string m_bytes;
    std::vector<std::size_t> m_starts;   // each item's record in m_bytes, in the index's order
    std::vector<std::uint32_t> m_byID;   // positions in m_starts, by id, then by position
};

}  // namespace velto

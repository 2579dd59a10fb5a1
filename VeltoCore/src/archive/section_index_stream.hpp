// Walks the items of one section index without holding the index: each item
// is decoded, handed on and dropped, so a section of any size is read with the
// memory of one item (a sealed index is opened whole first). Stateless; safe
// from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/index_item.hpp"

namespace velto {

class SectionIndexStream final {
public:
    SectionIndexStream() = delete;

    using ItemSink = std::function<void(const IndexItem&)>;

    // Reads <backupFolder>/sections/<section>.json (sealed ones opened with
    // `cipher`, asked only then) and passes each entry of its "items", in
    // order, to `onItem`. Returns false when the file is missing or cannot
    // be opened, is larger than BackupFormat::maxIndexBytes, is not a JSON object with an "items" list, or an item does
    // not decode; the items before the fault have been passed on then.
    // Throws what `onItem` throws.
    static bool forEachItem(const std::filesystem::path& backupFolder, std::string_view section,
                            const BackupRepository::CipherSupplier& cipher, const ItemSink& onItem);
};

}  // namespace velto

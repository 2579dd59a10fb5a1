// Describing one row of a backup, with its changes since the previous backup.
#include <algorithm>
#include <utility>

#include <orlim/cancellation.hpp>

#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/reading/backup_reader.hpp"
#include "veltocore/reading/object_describer.hpp"

namespace velto {

// Finds the row with the same section and item id in the parent backup's index. It gives nothing
// when there is no parent, when backupDirectory rejects the parent id, when an encrypted backup
// has no cipher for this instance, or when the index fails as JSON. Other exceptions pass through.
std::optional<IndexItem> BackupReader::parentItem(std::string_view sectionID, std::string_view itemID) const {
    if (!m_manifest.parentBackupID) {
        return std::nullopt;
    }
    std::filesystem::path folder;
    try {
        folder = m_repository.backupDirectory(*m_manifest.parentBackupID);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    const std::filesystem::path instance = m_repository.instanceDirectory();
    if (isEncrypted() && !BackupEncryption::cipher(instance)) {
        return std::nullopt;
    }
    // Decoding the whole previous index to keep one row would cost many
    // times the describing itself.
    std::optional<IndexItem> found;
    try {
        // findItem picks the one row out of the raw index bytes inside the callback. `found` stays
        // empty when the row is absent.
        BackupRepository::withIndexBytes(folder, sectionID, [&instance] { return BackupEncryption::cipher(instance); },
                                         [&](std::string_view bytes) { found = SectionIndex::findItem(bytes, itemID); });
    } catch (const orlim::JsonError&) {
        return std::nullopt;
    }
    return found;
}

ObjectDescription BackupReader::describe(const Entry& entry, std::string_view timeZone, std::stop_token stop) const {
    std::optional<IndexItem> previous;
    // A removed row is described from the parent backup's copy of it. When that copy cannot be
    // had, the removed entry's own item is used.
    if (entry.removed) {
        previous = parentItem(entry.sectionID, entry.item.id);
    }
    const IndexItem& item = previous ? *previous : entry.item;

    // The stable sort orders variants by rank, and variants of equal rank keep the map's order.
    std::vector<std::pair<std::string, std::string>> stored(item.objects.begin(), item.objects.end());
    std::stable_sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) {
        return ObjectDescriber::variantRank(a.first) < ObjectDescriber::variantRank(b.first);
    });
    std::vector<ObjectDescriber::Variant> variants;
    std::vector<std::string> parsedNames;
    for (const auto& [variant, objectName] : stored) {
        orlim::throwIfCancelled(stop);
        // Objects that cannot be read are skipped in both vectors together, so index i names the
        // same object in `variants` and in `parsedNames`.
        if (std::optional<orlim::Json> value = json(objectName)) {
            variants.emplace_back(variant, std::move(*value));
            parsedNames.push_back(objectName);
        }
    }
    ObjectDescription description =
        ObjectDescriber::describe(entry.sectionID, entry.displayName(), variants, item.file, stop);

    orlim::throwIfCancelled(stop);
    // Changes are computed only for present, error-free rows marked changed that have a parent
    // row. In every other case `description.changes` stays as describe set it.
    if (!entry.removed && !entry.error && entry.item.change == IndexItem::Change::changed) {
        if (std::optional<IndexItem> before = parentItem(entry.sectionID, entry.item.id)) {
            ParsedObjects parsed;
            // These pointers go into `variants`, which is not touched again. changes() therefore
            // re-reads only the objects not parsed here, such as the parent's.
            for (std::size_t i = 0; i < variants.size(); ++i) parsed.emplace(parsedNames[i], &variants[i].second);
            description.changes = changes(*before, entry.item, timeZone, parsed);
        }
    }
    return description;
}

}  // namespace velto

/*
 * Opens one backup of a repository for reading and serves its sections, rows and stored objects.
 * open() checks the backup ID, reads and decodes the manifest and insists that the manifest names
 * the same backup; the constructor then cuts the manifest's shown texts. sections() lists the
 * enabled sections in catalogue order. entries() builds sorted rows from a section's index through
 * sharedIndex(), which loads, cuts and caches that index. Indexes and rows are cached per index
 * file, only while the file's identity is unchanged, and nothing is served from an encrypted
 * backup whose key is not at hand.
 */
#include "veltocore/reading/backup_reader.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_map>

#include <orlim/file_io.hpp>
#include <orlim/text.hpp>
#include <orlim/unicode_scalars.hpp>
#include <orlim/user_locale.hpp>

#include "archive/instance_files.hpp"
#include "reading/index_cache.hpp"
#include "reading/json_diff.hpp"
#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/catalog/section_catalog.hpp"
#include "veltocore/reading/backup_reader_error.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

// Catalogue position and group of each section ID, first occurrence winning.
struct CatalogPlace {
    // Position in SectionCatalog::all().
    std::size_t rank;
    SectionDefinition::Group group;
};

// Built once, on the first call. emplace keeps the first entry for a repeated ID, so the first
// occurrence sets both rank and group.
const std::unordered_map<std::string, CatalogPlace>& catalogPlaces() {
    static const std::unordered_map<std::string, CatalogPlace> places = [] {
        std::unordered_map<std::string, CatalogPlace> map;
        const auto& all = SectionCatalog::all();
        for (std::size_t i = 0; i < all.size(); ++i) {
            map.emplace(all[i].id, CatalogPlace{i, all[i].group});
        }
        return map;
    }();
    return places;
}

// Removed and failed rows carry only an ID and a name.
IndexItem madeUpItem(const std::string& id, const std::optional<std::string>& name) {
    IndexItem item;
    item.id = id;
    item.name = name;
    return item;
}

// The index file of a section in a backup folder; nothing for a section ID
// that is not one path component.
std::optional<fs::path> indexFile(const fs::path& backupFolder, std::string_view sectionID) {
    // An ID that BackupFormat::isPathComponent() refuses gives nothing, so no file is read for it.
    if (!BackupFormat::isPathComponent(sectionID)) {
        return std::nullopt;
    }
    return backupFolder / BackupFormat::sectionsFolder / (std::string(sectionID) + ".json");
}

// Rows name the section they were listed under, whatever the file says.
std::vector<BackupReader::Entry> rowsOf(const SectionIndex& index, const std::string& section) {
    using Entry = BackupReader::Entry;
    std::vector<Entry> rows;
    // Order before sorting: items, then removed items, then errors. The stable sort keeps this
    // order among rows with equal keys.
    rows.reserve(index.items.size() + index.removed.size() + index.errors.size());
    for (const IndexItem& item : index.items) {
        rows.push_back(Entry{section, item, false, std::nullopt});
    }
    for (const RemovedItem& gone : index.removed) {
        rows.push_back(Entry{section, madeUpItem(gone.id, gone.name), true, std::nullopt});
    }
    for (const ItemError& failure : index.errors) {
        rows.push_back(Entry{section, madeUpItem(failure.id, failure.name), false, failure.message});
    }
    return rows;
}

// Bytes of a name that its sort key is made of. Far longer than any name
// Jamf Pro keeps; a key of a damaged index's 64 MiB name would take
// gigabytes. Longer names sort by this much of them.
constexpr std::size_t kMaxSortedNameBytes = BackupReader::kMaxShownTextBytes;

// A longer name or message is cut as soon as the index is read, marked as
// every cut text is: rows, reports and exports copy and lay out each one.
void cut(std::string& text) {
    // Texts at most kMaxShownTextBytes long are kept. Longer ones are cut to a UTF-8 prefix of at
    // most that many bytes, and the ellipsis is added after it, so a cut text can go a little past
    // the limit.
    if (text.size() <= BackupReader::kMaxShownTextBytes) return;
    text.resize(orlim::utf8Prefix(text, BackupReader::kMaxShownTextBytes).size());
    // Gives back the memory of a very long text.
    text.shrink_to_fit();
    text += kEllipsis;
}

void cut(std::optional<std::string>& text) {
    if (text) cut(*text);
}

// The texts of a manifest that are shown, never those that are followed.
BackupManifest cutShownTexts(BackupManifest manifest) {
    // Identifiers such as the backup ID are left whole.
    cut(manifest.instance.name);
    cut(manifest.veltoVersion);
    cut(manifest.jamfProVersion);
    for (SectionSummary& section : manifest.sections) {
        cut(section.title);
        cut(section.message);
    }
    if (manifest.privileges) {
        for (std::string& privilege : *manifest.privileges) cut(privilege);
    }
    return manifest;
}

// Item IDs stay whole, since Entry::id() and the rows are built from them.
void cutShownTexts(SectionIndex& index) {
    cut(index.title);
    for (IndexItem& item : index.items) cut(item.name);
    for (RemovedItem& gone : index.removed) cut(gone.name);
    for (ItemError& failure : index.errors) {
        cut(failure.name);
        cut(failure.message);
    }
}

// Only this prefix feeds the sort key, so names past the limit that share it sort as equal and
// keep their row order.
std::string_view sortedPart(std::string_view name) {
    return orlim::utf8Prefix(name, kMaxSortedNameBytes);
}

// One collation key per row instead of collating both names in every
// comparison: the keys order exactly as the standard comparison does.
std::vector<BackupReader::Entry> sortedByName(std::vector<BackupReader::Entry> rows, const std::string& locale) {
    // Keys are made once per row, in the reader's locale.
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    for (const auto& row : rows) {
        keys.push_back(orlim::localizedStandardSortKey(sortedPart(row.displayName()), locale));
    }
    // Sorting indexes and then moving the rows once avoids moving whole rows in every swap.
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<BackupReader::Entry> sorted;
    sorted.reserve(rows.size());
    for (std::size_t i : order) {
        sorted.push_back(std::move(rows[i]));
    }
    return sorted;
}

}  // namespace

// Labels for each change kind; the trailing return covers values outside the enum.
std::string_view BackupReader::rawValue(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::new_: return "New";
        case ChangeKind::changed: return "Changed";
        case ChangeKind::unchanged: return "Unchanged";
        case ChangeKind::removed: return "Removed";
        case ChangeKind::failed: return "Not readable";
    }
    return "Not readable";
}

// Exact, case-sensitive inverse of rawValue(): "New" gives new_, while "new" gives nothing.
std::optional<BackupReader::ChangeKind> BackupReader::parseChangeKind(std::string_view rawValue) {
    for (ChangeKind kind : allChangeKinds()) {
        if (BackupReader::rawValue(kind) == rawValue) {
            return kind;
        }
    }
    return std::nullopt;
}

const std::vector<BackupReader::ChangeKind>& BackupReader::allChangeKinds() {
    static const std::vector<ChangeKind> all{ChangeKind::new_, ChangeKind::changed, ChangeKind::unchanged,
                                             ChangeKind::removed, ChangeKind::failed};
    return all;
}

// A section needs a loaded index and at least one item, removed item or failure.
bool BackupReader::Section::hasContent() const {
    const ChangeCounts& counts = summary.counts;
    return summary.index.has_value() && counts.total + counts.removed + counts.failed > 0;
}

// Example: in section "scripts", removed item 12 gives "scripts/removed:12" and a failure on it
// gives "scripts/error:12". Neither clashes with a live item 12.
std::string BackupReader::Entry::id() const {
    std::string text = sectionID + "/";
    if (removed) {
        text += "removed:";
    } else if (error) {
        text += "error:";
    }
    return text + item.id;
}

// An empty name counts as none. The ID "settings" shows as "Settings"; any other shows as "#" plus
// the ID.
std::string BackupReader::Entry::displayName() const {
    if (item.name && !item.name->empty()) {
        return *item.name;
    }
    if (item.id == "settings") {
        return "Settings";
    }
    return "#" + item.id;
}

// A removed row reports removed even if it also carries an error; the final return covers values
// outside the enum.
BackupReader::ChangeKind BackupReader::Entry::change() const {
    if (removed) {
        return ChangeKind::removed;
    }
    if (error) {
        return ChangeKind::failed;
    }
    switch (item.change) {
        case IndexItem::Change::new_: return ChangeKind::new_;
        case IndexItem::Change::changed: return ChangeKind::changed;
        case IndexItem::Change::unchanged: return ChangeKind::unchanged;
    }
    return ChangeKind::unchanged;
}

// Public form of cut(), for texts made elsewhere.
std::string BackupReader::shownText(std::string text) {
    cut(text);
    return text;
}

// Gives nothing for an ID the repository rejects, a manifest that readInside() does not return, or
// one that does not decode. A manifest that names another backup throws instead.
std::optional<BackupReader> BackupReader::open(const BackupRepository& repository, std::string_view backupID,
                                               std::string locale) {
    fs::path folder;
    try {
        folder = repository.backupDirectory(backupID);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    std::error_code error;
    std::optional<std::string> bytes = archive::readInside(repository.instanceDirectory(), folder / BackupFormat::manifestFile,
                                                           BackupFormat::maxManifestBytes, error);
    if (!bytes) {
        return std::nullopt;
    }
    std::optional<BackupManifest> manifest = BackupManifest::decode(*bytes);
    if (!manifest) {
        return std::nullopt;
    }
    // Rows, objects and the parent all follow the manifest's ID: a copied or
    // renamed manifest would show another backup's rows under this name.
    if (manifest->backupID != backupID) {
        throw BackupReaderError::manifestMismatch(std::string(backupID), manifest->backupID);
    }
    return BackupReader(repository, std::move(*manifest), std::move(folder), std::move(locale));
}

// An empty locale falls back to the user's locale, and each reader made here gets a new cache of
// its own.
BackupReader::BackupReader(BackupRepository repository, BackupManifest manifest, fs::path directory,
                           std::string locale)
    : m_repository(std::move(repository)),
      m_manifest(cutShownTexts(std::move(manifest))),
      m_directory(std::move(directory)),
      m_locale(locale.empty() ? orlim::userLocale() : std::move(locale)),
      m_cache(std::make_shared<IndexCache>()) {}

// Locked when the backup is encrypted and the instance has no cipher at hand.
bool BackupReader::isLocked() const {
    return isEncrypted() && !BackupEncryption::cipher(m_repository.instanceDirectory());
}

// Disabled sections are left out. A section missing from the catalogue is shown as secondary and
// sorts after all known sections, in manifest order.
std::vector<BackupReader::Section> BackupReader::sections() const {
    const auto& places = catalogPlaces();
    std::vector<Section> sections;
    for (const SectionSummary& summary : m_manifest.sections) {
        if (summary.status == SectionSummary::Status::disabled) {
            continue;
        }
        auto place = places.find(summary.id);
        sections.push_back(
            Section{summary, place == places.end() ? SectionDefinition::Group::secondary : place->second.group});
    }
    auto rank = [&](const Section& section) {
        auto place = places.find(section.id());
        return place == places.end() ? std::numeric_limits<std::size_t>::max() : place->second.rank;
    };
    std::stable_sort(sections.begin(), sections.end(),
                     [&](const Section& a, const Section& b) { return rank(a) < rank(b); });
    return sections;
}

// Shared, so indexes and rows can be cached without copying. The file's identity is taken before
// anything is read, and the lock is checked before the cache, so an index decoded while the key
// was present is not served once the key is gone.
std::shared_ptr<const SectionIndex> BackupReader::sharedIndex(const fs::path& backupFolder,
                                                              std::string_view sectionID) const {
    std::optional<fs::path> file = indexFile(backupFolder, sectionID);
    if (!file) {
        return nullptr;
    }
    std::optional<IndexCache::Identity> before = IndexCache::identity(*file);
    if (!before) {
        return nullptr;
    }
    const fs::path instance = m_repository.instanceDirectory();
    if (isEncrypted() && !BackupEncryption::cipher(instance)) {
        return nullptr;  // what was decoded while the key was at hand stays unseen
    }
    if (auto kept = m_cache->index(*file, *before)) {
        return kept;
    }
    std::optional<SectionIndex> loaded = BackupRepository::loadIndex(
        backupFolder, sectionID, [&instance] { return BackupEncryption::cipher(instance); });
    if (!loaded) {
        return nullptr;
    }
    cutShownTexts(*loaded);
    auto index = std::make_shared<const SectionIndex>(std::move(*loaded));
    // Kept only when the file did not change while it was read.
    if (IndexCache::identity(*file) == before) {
        m_cache->keepIndex(*file, *before, index);
    }
    return index;
}

// Copies the shared index for callers that want their own.
std::optional<SectionIndex> BackupReader::index(std::string_view sectionID) const {
    std::shared_ptr<const SectionIndex> index = sharedIndex(m_directory, sectionID);
    if (!index) {
        return std::nullopt;
    }
    return *index;
}

// Cached rows are used only while the file is unchanged and the backup is not locked. Otherwise
// the rows are built from sharedIndex() and kept only if the file's identity after building
// matches the one taken before.
BackupReader::Entries BackupReader::entries(std::string_view sectionID) const {
    std::optional<fs::path> file = indexFile(m_directory, sectionID);
    std::optional<IndexCache::Identity> identity = file ? IndexCache::identity(*file) : std::nullopt;
    if (identity && !isLocked()) {
        if (auto kept = m_cache->rows(*file, *identity)) {
            return Entries(std::move(kept));
        }
    }
    std::shared_ptr<const SectionIndex> index = sharedIndex(m_directory, sectionID);
    if (!index) {
        // A missing, refused or unreadable index gives no rows.
        return {};
    }
    auto sorted =
        std::make_shared<const IndexCache::Rows>(sortedByName(rowsOf(*index, std::string(sectionID)), m_locale));
    if (identity && IndexCache::identity(*file) == identity) {
        m_cache->keepRows(*file, *identity, sorted);
    }
    return Entries(std::move(sorted));
}

// Any exception from the store gives nothing, and so does text that does not parse.
std::optional<orlim::Json> BackupReader::json(std::string_view objectName) const {
    std::optional<std::string> bytes;
    try {
        bytes = m_repository.store().object(objectName);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Parsing stops at the JSON layer's depth limit, so deeper objects, which
    // the archive keeps as their bytes, give nothing here and text from rawJSON.
    return orlim::tryParseOwnedJson(std::move(*bytes));
}

std::optional<std::string> BackupReader::rawJSON(std::string_view objectName) const {
    std::string bytes;
    try {
        bytes = m_repository.store().object(objectName);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Valid UTF-8 is returned as stored; other bytes go through decodeUtf8() and encodeUtf8(), so
    // the result is UTF-8.
    if (orlim::isValidUtf8(bytes)) {
        return bytes;
    }
    return orlim::encodeUtf8(orlim::decodeUtf8(bytes));
}

}  // namespace velto

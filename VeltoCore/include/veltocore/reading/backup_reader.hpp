// The read side of one stored backup: its sections in catalogue order, the
// rows of a section with their change kinds, the stored JSON of an object and
// field-level changes between two versions of an item. Never writes; whatever
// cannot be read yields nothing. A value: copies share one cache of decoded
// indexes (keyed by each index file's identity, so a replaced file is read
// again) and may be used from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <orlim/json.hpp>

#include "veltocore/archive/backup_manifest.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/index_item.hpp"
#include "veltocore/archive/section_index.hpp"
#include "veltocore/archive/section_summary.hpp"
#include "veltocore/catalog/section_definition.hpp"
#include "veltocore/reading/field_change.hpp"
#include "veltocore/reading/field_change_list.hpp"
#include "veltocore/reading/object_description.hpp"

namespace velto {

class IndexCache;
struct SearchHit;

class BackupReader {
public:
    // Declaration order is the order in which the kinds are listed.
    enum class ChangeKind { new_, changed, unchanged, removed, failed };
    // "New", "Changed", "Unchanged", "Removed", "Not readable".
    static std::string_view rawValue(ChangeKind kind);
    // Exact raw values only; nothing for any other text.
    static std::optional<ChangeKind> parseChangeKind(std::string_view rawValue);
    static const std::vector<ChangeKind>& allChangeKinds();

    struct Section {
        SectionSummary summary;
        SectionDefinition::Group group = SectionDefinition::Group::secondary;

        const std::string& id() const { return summary.id; }
        const std::string& title() const { return summary.title; }
        // An index file and at least one row to show: items, removed items
        // or items that could not be read.
        bool hasContent() const;

        friend bool operator==(const Section& a, const Section& b) { return a.id() == b.id(); }
    };

    struct Entry {
        std::string sectionID;
        IndexItem item;  // made up (no variants) for removed and unreadable rows
        bool removed = false;
        std::optional<std::string> error;

        // "<section>/<item>", "<section>/removed:<item>" or "<section>/error:<item>".
        std::string id() const;
        // The name, else "Settings" for the item "settings", else "#<item id>".
        std::string displayName() const;
        ChangeKind change() const;

        friend bool operator==(const Entry& a, const Entry& b) { return a.id() == b.id(); }
    };

    // The sorted rows of one section, read-only and shared: the reader keeps
    // them for as long as the index file is unchanged, and every view of
    // them (copies included) reads the same rows, which never change once
    // handed out. Converts to a vector for a caller that needs its own copy.
    class Entries {
    public:
        using value_type = Entry;
        using const_iterator = std::vector<Entry>::const_iterator;
        using iterator = const_iterator;

        Entries() = default;
        explicit Entries(std::shared_ptr<const std::vector<Entry>> rows) : m_rows(std::move(rows)) {}

        const_iterator begin() const { return rows().begin(); }
        const_iterator end() const { return rows().end(); }
        std::size_t size() const { return rows().size(); }
        bool empty() const { return rows().empty(); }
        const Entry& operator[](std::size_t position) const { return rows()[position]; }
        const Entry& front() const { return rows().front(); }
        const Entry& back() const { return rows().back(); }

        operator std::vector<Entry>() const { return rows(); }

    private:
        const std::vector<Entry>& rows() const {
            static const std::vector<Entry> none;
            return m_rows ? *m_rows : none;
        }

        std::shared_ptr<const std::vector<Entry>> m_rows;
    };

    // The most field-level changes listed per variant.
    static constexpr std::size_t kChangeLimit = 300;
    // Texts that are shown (an index's item names and messages, the
    // manifest's names, versions, section titles and messages, privileges)
    // longer than this are cut here, before a UTF-8 sequence, and end in "…".
    static constexpr std::size_t kMaxShownTextBytes = 4096;
    // `text` cut as the reader cuts every shown text.
    static std::string shownText(std::string text);

    // Opens backups/<backupID>/manifest.json of the repository. Nothing when
    // the ID cannot name a backup folder or the manifest is missing,
    // unreadable or not a manifest. Throws BackupReaderError::manifestMismatch
    // when the manifest names another backup. Rows are sorted for `locale`
    // (empty: the user's).
    static std::optional<BackupReader> open(const BackupRepository& repository, std::string_view backupID,
                                            std::string locale = {});
    // A backup whose folder is not the usual one, such as a partial backup
    // still being written. Never throws.
    BackupReader(BackupRepository repository, BackupManifest manifest, std::filesystem::path directory,
                 std::string locale = {});

    const BackupRepository& repository() const { return m_repository; }
    const BackupManifest& manifest() const { return m_manifest; }
    const std::filesystem::path& directory() const { return m_directory; }

    bool isEncrypted() const { return m_manifest.encryption.has_value(); }
    // Encrypted, and no key on this computer opens the instance folder.
    bool isLocked() const;

    // The manifest's sections without the disabled ones, in catalogue order;
    // sections the catalogue does not know come last, in manifest order.
    std::vector<Section> sections() const;
    // The section's index, its long names and messages cut (kMaxShownTextBytes).
    std::optional<SectionIndex> index(std::string_view sectionID) const;
    // Items, then removed rows, then unreadable rows, sorted stably by
    // display name in the locale's standard order. An unchanged index file
    // gives the same rows again, without copying them; a replaced one is
    // read again into new rows.
    Entries entries(std::string_view sectionID) const;
    // The parsed object (a bare scalar allowed); nothing when it cannot be
    // read, is not JSON or is nested deeper than the archive allows.
    std::optional<orlim::Json> json(std::string_view objectName) const;
    // The object's bytes as text, ill-formed UTF-8 replaced by U+FFFD.
    std::optional<std::string> rawJSON(std::string_view objectName) const;

    // Field-level changes from the previous version of an item to the
    // current one: variants in code-point order, payload changes before JSON
    // changes, the package file's content last. At most kChangeLimit JSON
    // changes per variant; `omitted` counts the differences left out. Dates
    // are shown in the reader's locale and in `timeZone` (empty: the user's).
    FieldChangeList changes(const IndexItem& from, const IndexItem& to, std::string_view timeZone = {}) const;
    // The payload lines of two configuration profiles that one side lacks:
    // removed lines first, then added ones. Empty unless both sides have
    // payload XML.
    static std::vector<FieldChange> payloadChanges(const std::optional<orlim::Json>& old,
                                                   const std::optional<orlim::Json>& current);
    // The payload summary lines of a configuration profile; nothing when the
    // value holds no payload XML.
    static std::optional<std::vector<std::string>> payloads(const std::optional<orlim::Json>& value);

    // A readable description of the row's stored object (for a removed row,
    // of its last version in the previous backup) with, for a changed row,
    // its field-level changes against the previous backup. Objects that
    // cannot be read are left out. The previous row is looked up in the
    // bytes of the previous backup's index at each call; only it is built.
    // The changes' dates are shown in `timeZone` (empty: the user's), as a
    // report in another zone asks. Throws orlim::Cancelled between its steps
    // once `stop` is requested.
    ObjectDescription describe(const Entry& entry, std::string_view timeZone = {}, std::stop_token stop = {}) const;

    // Search (backup_reader_search.cpp; SearchHit in search_hit.hpp). Rows
    // whose display name contains the query or whose item id is the query.
    std::vector<Entry> search(std::string_view query, std::int64_t limit) const;
    using SearchProgress = std::function<void(std::size_t done, std::size_t total)>;
    // Current rows whose stored objects hold the query in any value, or whose
    // name holds it; blocking, stops early once `stop` is requested.
    std::vector<SearchHit> searchContents(std::string_view query, std::int64_t limit, std::stop_token stop,
                                          const SearchProgress& progress) const;
    static std::string searchText(const orlim::Json& value);
    static std::vector<std::string> excerpts(const orlim::Json& value, std::string_view needle);

private:
    // Objects at hand by name, parsed already.
    using ParsedObjects = std::map<std::string, const orlim::Json*, std::less<>>;
    FieldChangeList changes(const IndexItem& from, const IndexItem& to, std::string_view timeZone,
                            const ParsedObjects& parsed) const;
    std::shared_ptr<const SectionIndex> sharedIndex(const std::filesystem::path& backupFolder,
                                                    std::string_view sectionID) const;
    std::optional<IndexItem> parentItem(std::string_view sectionID, std::string_view itemID) const;

    BackupRepository m_repository;
    BackupManifest m_manifest;
    std::filesystem::path m_directory;
    std::string m_locale;
    std::shared_ptr<IndexCache> m_cache;
};

}  // namespace velto

template <>
struct std::hash<velto::BackupReader::Section> {
    std::size_t operator()(const velto::BackupReader::Section& section) const noexcept {
        return std::hash<std::string>{}(section.id());
    }
};

template <>
struct std::hash<velto::BackupReader::Entry> {
    std::size_t operator()(const velto::BackupReader::Entry& entry) const noexcept {
        return std::hash<std::string>{}(entry.id());
    }
};

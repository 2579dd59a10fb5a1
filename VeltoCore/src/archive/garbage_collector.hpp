// Mark and sweep over one instance folder's store: the mark phase reads every
// section index and every partial backup's journal and decides what stays;
// only then does the sweep delete loose objects, package files and packs,
// rewrite packs that are at least half dead and remove what killed writers
// left behind. Runs on the caller's thread; the caller holds the folder's
// run lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <orlim/clock.hpp>

#include "veltocore/archive/backup_cipher.hpp"
#include "archive/pack_index.hpp"
#include "veltocore/archive/section_index.hpp"

namespace velto::archive {

struct GarbagePlan {
    std::unordered_set<std::string> liveObjects;
    std::unordered_set<std::string> liveFiles;
};

// What a sweep removed.
struct GarbageSweep {
    // Loose objects removed plus pack entries dropped.
    std::int64_t removedObjects = 0;
    std::int64_t removedFiles = 0;
    std::int64_t bytesFreed = 0;
};

class GarbageCollector {
public:
    // Temporary files older than this are no live writer's.
    static constexpr std::chrono::hours kTemporaryFileAge{24};

    // Reads <backupFolder>/sections/<section>.json, asking `cipher` only when
    // the file is sealed; nothing when it is missing or cannot be read,
    // opened or decoded.
    using IndexLoader = std::function<std::optional<SectionIndex>(
        const std::filesystem::path& backupFolder, std::string_view section,
        const std::function<std::optional<BackupCipher>()>& cipher)>;

    // `now` decides the age of temporary files; `loadIndex` reads the indexes
    // that marking walks.
    GarbageCollector(std::filesystem::path instanceDirectory, orlim::SysTime now, IndexLoader loadIndex);

    // A new hidden name under backups/ for a backup being deleted: no
    // listing, marking or reading takes it for a backup or a partial one.
    static std::string deletedBackupName();
    // Whether `name` is one deletedBackupName() gave.
    static bool isDeletedName(std::string_view name);
    // Removes `names` of the open folder `folder` (at `path`) as a backup is
    // deleted: each is renamed to a new deletedBackupName() and the folder
    // flushed before a single file of them goes, so a removal cut short
    // leaves only a hidden name, never one that lists. Throws
    // filesystem_error(step, path/name, …) when a name cannot be renamed or
    // the folder cannot be flushed; names renamed before stay removed.
    static void removeAsDeleted(int folder, const std::filesystem::path& path, const std::vector<std::string>& names,
                                const char* step);
    // Removes the folders deletions cut short left under backups/. Never throws.
    void removeDeletedBackups() const;

    // Nothing when anything that could name a stored object cannot be read
    // (a folder that cannot be listed, an index that cannot be read, opened
    // or decoded, a journal that a resumed run could read but this cannot).
    std::optional<GarbagePlan> mark() const;
    // Deletes what the plan does not keep, then what killed writers left
    // (removeLeftovers). Throws when a pack cannot be
    // rewritten or its index cannot be removed; what was deleted before stays
    // deleted.
    GarbageSweep sweep(const GarbagePlan& plan) const;

private:
    struct Totals {
        std::int64_t count = 0;
        std::int64_t bytes = 0;
    };

    // Whether every folder the collection reads, writes or deletes in is
    // missing or a real folder: a link would take it out of the instance.
    bool foldersAreReal() const;
    // A hidden temporary file of a write, older than kTemporaryFileAge, in
    // the open folder `folder`.
    bool isStaleTemporary(int folder, const std::string& name) const;
    // Removes `name` from the open folder when it is a stale temporary
    // file; its bytes, -1 when it stays.
    std::int64_t removeIfStale(int folder, const std::string& name) const;
    // Removes the folders directly in `folder` whose names begin with
    // `prefix`, with their contents.
    void removeHiddenFolders(const std::filesystem::path& folder, std::string_view prefix) const;
    // Removes the stale temporary files directly in `folder`; their bytes.
    std::int64_t removeStaleTemporaries(const std::filesystem::path& folder) const;
    // Stale temporary files outside the object and file shards, repack work
    // folders and packs that no index names; their bytes. Never throws.
    std::int64_t removeLeftovers() const;
    std::int64_t removeUnindexedPacks() const;

    Totals sweepFolder(const std::filesystem::path& folder, const std::unordered_set<std::string>& keep,
                       std::string_view suffix) const;
    Totals sweepPacks(const std::unordered_set<std::string>& keep) const;
    // The live entries copied into a new pack; false when the old pack must stay.
    bool rewritePack(const std::filesystem::path& indexFile, const PackIndex& index,
                     const std::vector<std::string>& live) const;
    std::int64_t deletePack(const std::filesystem::path& indexFile, const std::filesystem::path& packFile) const;

    std::filesystem::path m_instanceDirectory;
    orlim::SysTime m_now;
    IndexLoader m_loadIndex;
};

}  // namespace velto::archive

// One instance folder and everything asked of its backups: listing, reading
// and writing section indexes and the descriptor, retention, deletion,
// garbage collection and packing. A value that caches nothing; readers may
// run on any thread. Destructive operations hold the folder's run lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <orlim/clock.hpp>

#include "veltocore/archive/backup_cipher.hpp"
#include "veltocore/archive/backup_lock.hpp"
#include "veltocore/archive/backup_manifest.hpp"
#include "veltocore/archive/instance_descriptor.hpp"
#include "veltocore/archive/object_store.hpp"
#include "veltocore/archive/partial_backup_state.hpp"
#include "veltocore/archive/section_index.hpp"

namespace velto {

class BackupRepository {
public:
    struct CleanupResult {
        std::vector<std::string> removedBackups;
        // Loose objects removed plus pack entries dropped.
        std::int64_t removedObjects = 0;
        std::int64_t removedFiles = 0;
        std::int64_t bytesFreed = 0;
        friend bool operator==(const CleanupResult&, const CleanupResult&) = default;
    };

    struct PackResult {
        std::int64_t objects = 0;
        std::int64_t bytes = 0;
        friend bool operator==(const PackResult&, const PackResult&) = default;
    };

    using CipherSupplier = std::function<std::optional<BackupCipher>()>;

    // The version text written into backup.lock when a destructive
    // operation outside a run takes the lock itself ("veltoctl" from the
    // command-line tool). `clock` (which must outlive the value) times the
    // locks those operations take and the age of temporary files.
    explicit BackupRepository(std::filesystem::path instanceDirectory, std::string lockVersion = "Velto",
                              const orlim::Clock& clock = orlim::SystemClock::instance());
    // <root>/<slug>. Throws std::invalid_argument for a slug that is not one
    // path component.
    static BackupRepository inRoot(const std::filesystem::path& root, std::string_view slug,
                                   std::string lockVersion = "Velto");

    const std::filesystem::path& instanceDirectory() const { return m_instanceDirectory; }
    std::filesystem::path backupsDirectory() const;
    // Throw std::invalid_argument unless `backupID` is one visible path
    // component, so a name read from a file never leaves backups/.
    std::filesystem::path backupDirectory(std::string_view backupID) const;
    std::filesystem::path partialDirectory(std::string_view backupID) const;

    // The folder's store without overlay or cipher.
    ObjectStore store() const;
    // The cipher unlocked for this folder in this process, or nothing.
    std::optional<BackupCipher> cipher() const;
    // Encrypted, and no key at hand opens it.
    bool isLocked() const;

    // Which backups of the folder are one instance's. Instances whose URLs
    // share a host share one folder. A backup is an instance's when its
    // manifest names the instance's id or its server (the URL as the
    // manifest stores it, in any spelling of the same server): two servers
    // on one host stay apart, and an instance added again
    // under a new id, or one whose id changed with its client ID, keeps the
    // history of its server. An interrupted backup is the instance's its
    // state.json names; one written before states named it is the instance's
    // its parent backup names, and one without a readable parent is taken
    // for this instance's only while nothing says another instance uses the
    // folder (a manifest, a state, or instance.json as the last run left it,
    // naming another). A snapshot of the folder when made, holding what it
    // read, so that its users need not read every manifest again.
    class Ownership {
    public:
        bool owns(const BackupManifest& manifest) const;
        // `state`: the interrupted backup's state.json as read, nothing when
        // it does not read.
        bool ownsInterrupted(const std::optional<PartialBackupState>& state) const;
        // The instance's complete backups, as completeBackups(instance) lists them.
        const std::vector<BackupManifest>& backups() const { return m_backups; }
        // The ID of the first of them: a new backup's parent.
        std::optional<std::string> newest() const {
            if (m_backups.empty()) return std::nullopt;
            return m_backups.front().backupID;
        }
        // The newest complete backup of the folder, whichever instance's.
        const std::optional<std::string>& newestOfFolder() const { return m_newestOfFolder; }
        // The instance's interrupted backups in backups/, newest first.
        const std::vector<std::string>& interrupted() const { return m_interrupted; }
        // The interrupted backups in backups/ without a state.json, whoever's
        // (newest first): no run can continue them, and nothing tells whose
        // they are. Not those whose state exists but cannot be read: that
        // may be another user's progress.
        const std::vector<std::string>& abandoned() const { return m_abandoned; }
        // Whether the instance's next run may continue this interrupted
        // backup of its own: its parent is still the instance's newest
        // complete backup, and it was started against the server the
        // instance's URL names now (a state written before states named
        // their instance is taken to be).
        bool mayContinue(const PartialBackupState& state) const;
        // The state of the one of interrupted() that the instance's next run
        // resumes (encryption and staging aside: BackupEngine::continuedBackup):
        // the newest but the abandoned ones, when mayContinue. A run that
        // starts a new backup removes the instance's others.
        std::optional<PartialBackupState> resumable() const;

    private:
        friend class BackupRepository;
        // The instance the state names, else the one its parent backup
        // names; nothing when neither can be read.
        std::optional<InstanceDescriptor> ownerOf(const std::optional<PartialBackupState>& state) const;

        InstanceDescriptor m_instance;
        std::map<std::string, InstanceDescriptor> m_backupOwners;  // complete backup folder -> instance
        bool m_othersSeen = false;
        std::vector<BackupManifest> m_backups;
        std::optional<std::string> m_newestOfFolder;
        std::vector<std::string> m_interrupted;
        std::vector<std::string> m_abandoned;
        // The state of the newest of interrupted() but the abandoned ones.
        std::optional<PartialBackupState> m_newestInterrupted;
    };
    // Reads every manifest, every interrupted backup's state and
    // instance.json. Never throws.
    Ownership ownership(const InstanceDescriptor& instance) const;

    // Readers never throw: missing or unreadable data gives nothing, and
    // lists leave it out. With an instance, lists keep only its backups
    // (Ownership); without one, every backup of the folder.
    // Complete backups, newest first, stray copies left out.
    std::vector<BackupManifest> completeBackups(const std::optional<InstanceDescriptor>& instance = std::nullopt) const;
    // The complete backup folders, stray copies included, with the folder
    // each manifest was read from, newest first by the ID the manifest
    // claims. A folder whose manifest names another backup (a copy under
    // another name, as a sync service makes) is a stray copy: no reader opens
    // it.
    struct CompleteBackup {
        std::string folder;
        BackupManifest manifest;
        bool isStrayCopy() const { return folder != manifest.backupID; }
    };
    std::vector<CompleteBackup> completeBackupFolders() const;
    // The first of completeBackups(instance).
    std::optional<BackupManifest> latestComplete(const std::optional<InstanceDescriptor>& instance = std::nullopt) const;
    // IDs of the interrupted backups, newest first.
    std::vector<std::string> partialBackupIDs(const std::optional<InstanceDescriptor>& instance = std::nullopt) const;
    // Backup folders left out of the lists because something in them was
    // refused (a link, a FIFO or other special file where a folder or
    // manifest.json belongs, a manifest larger than
    // BackupFormat::maxManifestBytes) or, for a complete backup, because its
    // folder or manifest cannot be opened (its permissions, for one): the
    // folder's name with the reason, newest first. A backup folder without
    // manifest.json is none of them.
    std::vector<std::pair<std::string, std::string>> refusedBackups() const;
    // The same and, besides, the complete backup folders whose manifest.json
    // is a regular file that cannot be read or does not decode: every backup
    // folder the lists pass over. Reads each manifest.
    std::vector<std::pair<std::string, std::string>> unreadBackups() const;
    std::optional<BackupManifest> manifest(std::string_view backupID) const;
    std::optional<SectionIndex> index(std::string_view backupID, std::string_view section) const;
    // Reads <backupFolder>/sections/<section>.json of any run folder; `cipher`
    // is asked only when the file is sealed.
    static std::optional<SectionIndex> loadIndex(const std::filesystem::path& backupFolder, std::string_view section,
                                                 const CipherSupplier& cipher);
    // Hands the bytes of that file, opened when it is sealed, to `use`, which
    // must not keep them; false (`use` not called) when the file is missing,
    // unreadable, larger than BackupFormat::maxIndexBytes or cannot be opened. Throws what `use` throws.
    static bool withIndexBytes(const std::filesystem::path& backupFolder, std::string_view section,
                               const CipherSupplier& cipher, const std::function<void(std::string_view)>& use);
    std::optional<InstanceDescriptor> descriptor() const;
    // The descriptors of every instance folder under `root`, by name in the
    // order people sort file names.
    static std::vector<InstanceDescriptor> discoverInstances(const std::filesystem::path& root);
    // Bytes allocated on disk by the regular files below the folder.
    std::int64_t diskUsage() const;

    // Writes the index to exactly `file` in place of any earlier one, sealed
    // when a cipher is given, not flushed. Throws the encoder's, cipher's or
    // file system's error.
    static void writeIndex(const SectionIndex& index, const std::filesystem::path& file,
                           const std::optional<BackupCipher>& cipher);
    // Flushes every index of the folder and the sections/ folder itself:
    // called before the manifest is written, which must never outlive them.
    static void flushIndexes(const std::filesystem::path& backupFolder);
    // instance.json, never sealed. Throws.
    void writeDescriptor(const InstanceDescriptor& descriptor) const;

    // Destructive operations. Inside a backup run pass the run's lock
    // holder; without one the operation takes the folder's run lock itself
    // for its duration and throws BackupEngineError::locked when a live run
    // holds it, so it never sweeps objects a running backup has just stored.
    //
    // A backup is deleted by first renaming its folder to a hidden name that
    // no reader takes for a backup, flushed, and only then removing it: a
    // deletion cut short never leaves a backup that lists with part of its
    // indexes. The next deletion or collection removes such leftovers.

    // Deletes the complete backups beyond `keepCount` or finished more than
    // `keepDays` days before `now` (0 or less switches a rule off; a number
    // of days beyond the clock's range keeps everything), never the newest,
    // then collects garbage. Stray copies neither count nor are deleted.
    // With an instance only its backups count and are deleted; the
    // collection still keeps whatever any backup of the folder names. Throws
    // the file system's error when a backup cannot be moved out of the
    // listing.
    CleanupResult applyRetention(std::int64_t keepCount, std::int64_t keepDays, orlim::SysTime now,
                                 const BackupLock::Holder* runLock = nullptr,
                                 const std::optional<InstanceDescriptor>& instance = std::nullopt) const;
    // Deletes backups/<backupID>/ and collects garbage. Throws when the
    // folder is missing or cannot be moved out of the listing (nothing is
    // collected then), std::invalid_argument for an ID that is not a
    // complete backup's name.
    CleanupResult deleteBackup(std::string_view backupID, const BackupLock::Holder* runLock = nullptr) const;
    // Removes what deletions cut short left, whatever follows. Then marks
    // every object and package file that a section index or a partial
    // backup's journal names, removes the rest, repacks packs that are at
    // least half dead and removes temporary files older than a day, repack
    // work folders and packs that no index names. When anything cannot be
    // read for marking, it deletes nothing more and returns zeros.
    CleanupResult collectGarbage(const BackupLock::Holder* runLock = nullptr) const;
    // Moves every loose object into one new pack, then removes the loose
    // files that the pack holds and the shard folders left empty.
    PackResult packLooseObjects(const BackupLock::Holder* runLock = nullptr) const;

private:
    // The one test of whether a backup made for `recorded` (as its manifest
    // or state names it) is `instance`'s: the same id or the same server, in
    // any spelling of its URL.
    static bool madeFor(const InstanceDescriptor& recorded, const InstanceDescriptor& instance);
    // Without an instance every backup counts.
    static bool countsFor(const BackupManifest& manifest, const std::optional<InstanceDescriptor>& instance) {
        return !instance || madeFor(manifest.instance, *instance);
    }
    CleanupResult collectGarbageHoldingLock(orlim::SysTime now) const;
    // Renames each folder to a hidden name and flushes backups/, then
    // removes them. Throws when a folder cannot be renamed; folders renamed
    // before stay deleted.
    void removeBackupFolders(const std::vector<std::string>& folders) const;
    std::shared_ptr<BackupLock::Holder> lockUnlessHeld(const BackupLock::Holder* runLock) const;

    std::filesystem::path m_instanceDirectory;
    std::string m_lockVersion;
    const orlim::Clock* m_clock;
};

}  // namespace velto

/*
 * Manages one instance folder's backups: the paths under backups/, lists of complete and
 * interrupted backups, and reads of manifests, section indexes and the instance descriptor. Reads
 * go through archive::readInside and openFolderInside, rooted at the instance folder and capped in
 * size. Index writes go under a temporary name and are renamed into place, and flushIndexes makes
 * them durable before a manifest is written. Destructive operations either take the run lock
 * themselves through lockUnlessHeld, released by ReleaseOnExit on return or throw, or run under a
 * caller's lock for the same folder. They first set backup folders aside as deleted, then garbage
 * collection marks everything before it sweeps anything.
 */
#include "veltocore/archive/backup_repository.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <orlim/text.hpp>
#include <orlim/uuid.hpp>

#include <orlim/file_io.hpp>
#include <orlim/fs/atomic_replace.hpp>
#include <orlim/fs/folder_beneath.hpp>
#include <orlim/fs/write_all.hpp>
#include "archive/garbage_collector.hpp"
#include "archive/instance_files.hpp"
#include "archive/section_index_encoding.hpp"
#include "veltocore/archive/atomic_write.hpp"
#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "archive/pack_store.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

// A name under backups/ that cannot reach outside it or pass for a hidden file.
bool isBackupFolderName(std::string_view name) {
    // A leading dot is refused because every listing here skips dotted names, so a backup under
    // such a name could never be found again.
    return BackupFormat::isPathComponent(name) && name.front() != '.';
}

// Throws instead of returning nothing, so every path built by backupDirectory and partialDirectory
// names a folder directly under backups/.
std::string requireBackupFolderName(std::string_view backupID) {
    if (!isBackupFolderName(backupID)) {
        throw std::invalid_argument("not a backup ID: " + std::string(backupID));
    }
    return std::string(backupID);
}

// Releases a lock that a destructive operation took for itself.
class ReleaseOnExit {
public:
    // The holder is null when the caller already holds the run lock; nothing is released then, and
    // the caller's lock stays in place.
    explicit ReleaseOnExit(std::shared_ptr<BackupLock::Holder> holder) : m_holder(std::move(holder)) {}
    ~ReleaseOnExit() {
        if (m_holder) {
            m_holder->release();
        }
    }
    ReleaseOnExit(const ReleaseOnExit&) = delete;
    ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;

private:
    std::shared_ptr<BackupLock::Holder> m_holder;
};

// fs::equivalent compares the real files and reports an error if either path is missing, so the
// lexical fallback still matches two spellings such as a/./b and a/b.
bool sameFolder(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::equivalent(a, b, error)) {
        return true;
    }
    return a.lexically_normal() == b.lexically_normal();
}

// Only JSON errors become nothing; any other exception from SectionIndex::decode passes to the
// caller.
std::optional<SectionIndex> decodeIndex(std::string_view bytes) {
    try {
        return SectionIndex::decode(bytes);
    } catch (const orlim::JsonError&) {
        return std::nullopt;
    }
}

// The moment before which a backup finished too long ago; nothing when
// `keepDays` reaches back past the start of the clock's range.
std::optional<orlim::SysTime> oldestKept(orlim::SysTime now, std::int64_t keepDays) {
    using Duration = orlim::SysTime::duration;
    // The two limits and the length of a day, all in the clock's own ticks, so the checks below
    // compare like with like.
    constexpr Duration::rep kMin = Duration::min().count();
    constexpr Duration::rep kMax = Duration::max().count();
    constexpr Duration::rep kDay = std::chrono::duration_cast<Duration>(std::chrono::hours(24)).count();
    // Ensures keepDays * kDay cannot overflow: were a day 10 ticks and the maximum 1000, keepDays
    // 101 gives nothing, and the caller then applies no age limit.
    if (keepDays > kMax / kDay) {
        return std::nullopt;
    }
    const Duration::rep span = keepDays * kDay;
    // Ensures now minus the span cannot fall below the earliest representable time; that case also
    // gives nothing.
    if (now.time_since_epoch().count() < kMin + span) {
        return std::nullopt;
    }
    return now - Duration(span);
}

}  // namespace

// Only the clock's address is kept, so the clock must outlive the repository.
BackupRepository::BackupRepository(fs::path instanceDirectory, std::string lockVersion, const orlim::Clock& clock)
    : m_instanceDirectory(std::move(instanceDirectory)), m_lockVersion(std::move(lockVersion)), m_clock(&clock) {}

BackupRepository BackupRepository::inRoot(const fs::path& root, std::string_view slug, std::string lockVersion) {
    // A slug of more than one path component could place the instance folder outside root or
    // deeper inside it.
    if (!BackupFormat::isPathComponent(slug)) {
        throw std::invalid_argument("not an instance folder name: " + std::string(slug));
    }
    return BackupRepository(root / std::string(slug), std::move(lockVersion));
}

fs::path BackupRepository::backupsDirectory() const {
    return m_instanceDirectory / BackupFormat::backupsFolder;
}

fs::path BackupRepository::backupDirectory(std::string_view backupID) const {
    return backupsDirectory() / requireBackupFolderName(backupID);
}

fs::path BackupRepository::partialDirectory(std::string_view backupID) const {
    return backupsDirectory() / (requireBackupFolderName(backupID) + std::string(BackupFormat::partialSuffix));
}

ObjectStore BackupRepository::store() const {
    return ObjectStore(m_instanceDirectory, std::nullopt, std::nullopt);
}

std::optional<BackupCipher> BackupRepository::cipher() const {
    return BackupEncryption::cipher(m_instanceDirectory);
}

// True only when the folder is encrypted and no cipher can be obtained for it.
bool BackupRepository::isLocked() const {
    return BackupEncryption::isEncrypted(m_instanceDirectory) && !cipher();
}

// Skips hidden and interrupted folders; a folder whose manifest cannot be read or decoded is left
// out silently, and refusedBackups and unreadBackups exist to report those.
std::vector<BackupRepository::CompleteBackup> BackupRepository::completeBackupFolders() const {
    std::vector<CompleteBackup> backups;
    for (const std::string& name : orlim::fileio::listNames(backupsDirectory())) {
        if (name.front() == '.' || orlim::fileio::endsWith(name, BackupFormat::partialSuffix)) {
            continue;
        }
        if (std::optional<BackupManifest> manifest = this->manifest(name)) {
            backups.push_back(CompleteBackup{name, std::move(*manifest)});
        }
    }
    // Sorts by the ID the manifest claims, not by folder name, in descending order; latestComplete
    // and ownership treat the front as newest. The sort is stable, so folders that claim the same
    // ID keep their listing order.
    std::stable_sort(backups.begin(), backups.end(), [](const CompleteBackup& a, const CompleteBackup& b) {
        return a.manifest.backupID > b.manifest.backupID;
    });
    return backups;
}

std::vector<BackupManifest> BackupRepository::completeBackups(const std::optional<InstanceDescriptor>& instance) const {
    std::vector<BackupManifest> manifests;
    for (CompleteBackup& backup : completeBackupFolders()) {
        // A stray copy claims a backup it is not: one whose original is gone
        // or that claims a later ID must never pass for the newest.
        if (backup.isStrayCopy()) continue;
        if (!countsFor(backup.manifest, instance)) continue;
        manifests.push_back(std::move(backup.manifest));
    }
    return manifests;
}

// Takes the front of completeBackups' descending order.
std::optional<BackupManifest> BackupRepository::latestComplete(const std::optional<InstanceDescriptor>& instance) const {
    std::vector<BackupManifest> all = completeBackups(instance);
    if (all.empty()) {
        return std::nullopt;
    }
    return std::move(all.front());
}

std::vector<std::string> BackupRepository::partialBackupIDs(const std::optional<InstanceDescriptor>& instance) const {
    // With an instance, only the interrupted backups that ownership assigns to it are returned.
    if (instance) return ownership(*instance).interrupted();
    std::vector<std::string> ids;
    for (const std::string& name : orlim::fileio::listNames(backupsDirectory())) {
        // The length check drops a folder named by the suffix alone, which would otherwise yield
        // an empty ID.
        if (name.front() != '.' && orlim::fileio::endsWith(name, BackupFormat::partialSuffix) &&
            name.size() > BackupFormat::partialSuffix.size()) {
            ids.push_back(name.substr(0, name.size() - BackupFormat::partialSuffix.size()));
        }
    }
    std::sort(ids.begin(), ids.end(), std::greater<>());
    return ids;
}

namespace {

// Why the manifest as opened, `size` bytes long, is not read: nothing when it
// decodes.
std::optional<std::string> notDecoded(int manifest, std::size_t size) {
    // pread from the running offset leaves the descriptor's position alone and retries on EINTR;
    // an early end of file (the file shrank after fstat) keeps only the bytes read.
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(manifest, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            return std::string(BackupFormat::manifestFile) + " cannot be read: " +
                   std::error_code(errno, std::system_category()).message();
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    if (BackupManifest::decode(bytes)) return std::nullopt;
    return std::string(BackupFormat::manifestFile) + " is damaged: not a backup manifest";
}

// The backup folders the lists leave out for what is in them, with the
// reason, newest first: a folder or manifest refused, or that exists and
// cannot be opened; with `decoding` also those whose manifest cannot be read
// or does not decode. A folder gone since the listing is none of them.
std::vector<std::pair<std::string, std::string>> leftOutBackups(const fs::path& instance, const fs::path& backups,
                                                                bool decoding) {
    // Lists through listInside rooted at the instance folder, so the backups folder itself is
    // reached without following a link.
    std::vector<std::pair<std::string, std::string>> refused;
    std::vector<std::string> names;
    archive::listInside(instance, backups, names);
    const std::string manifestFile(BackupFormat::manifestFile);
    for (const std::string& name : names) {
        if (name.front() == '.') continue;
        // The suffix is cut off first, so that the ID rule applies to the ID part of an
        // interrupted folder's name.
        const std::string_view id = orlim::fileio::endsWith(name, BackupFormat::partialSuffix)
                                        ? std::string_view(name).substr(0, name.size() - BackupFormat::partialSuffix.size())
                                        : std::string_view(name);
        if (!isBackupFolderName(id)) continue;
        // The name differs in length from the ID only when the suffix was cut off.
        const bool interrupted = id.size() != name.size();  // it has no manifest yet
        const fs::path folder = backups / name;
        std::error_code error;
        std::error_code folderError;
        // An error in the file I/O category means the folder was refused, for example as a link. A
        // missing folder or an unopenable interrupted one is skipped; any other error is kept, and
        // the manifest is still tried.
        if (!archive::openFolderInside(instance, folder, error).valid()) {
            if (error.category() == orlim::fileio::fileIoCategory()) {
                refused.emplace_back(name, "not a real folder");
                continue;
            }
            if (interrupted || error == std::errc::no_such_file_or_directory) continue;
            // A folder that cannot be listed may still be searched: its
            // manifest says.
            folderError = error;
        }
        // An interrupted folder has no manifest yet, so its check ends with the folder itself.
        if (interrupted) continue;
        const orlim::fileio::FileDescriptor manifest = archive::openInside(instance, folder / manifestFile, error);
        struct stat st {};
        // The order of checks decides the reason given: a manifest refused as not regular, then a
        // missing manifest (skipped), then the folder's own error, then the manifest's.
        if (!manifest.valid()) {
            if (error.category() == orlim::fileio::fileIoCategory()) {
                refused.emplace_back(name, manifestFile + " is not a regular file");
            } else if (error == std::errc::no_such_file_or_directory) {
                continue;  // a folder being written, or gone since the listing
            } else if (folderError) {
                refused.emplace_back(name, "folder cannot be opened: " + folderError.message());
            } else {
                refused.emplace_back(name, manifestFile + " cannot be opened: " + error.message());
            }
        } else if (::fstat(manifest.get(), &st) != 0) {
            refused.emplace_back(name, manifestFile + " cannot be read: " +
                                           std::error_code(errno, std::system_category()).message());
        } else if (static_cast<std::uintmax_t>(st.st_size) > BackupFormat::maxManifestBytes) {
            // The shift turns bytes into whole MiB, rounded down: a cap of 8388608 bytes reads as
            // 8 MiB.
            refused.emplace_back(name, manifestFile + " is damaged: larger than " +
                                           std::to_string(BackupFormat::maxManifestBytes >> 20) + " MiB");
        } else if (decoding) {
            if (std::optional<std::string> reason = notDecoded(manifest.get(), static_cast<std::size_t>(st.st_size))) {
                refused.emplace_back(name, std::move(*reason));
            }
        }
    }
    // Sorts by folder name, then by reason, both descending.
    std::sort(refused.begin(), refused.end(), std::greater<>());
    return refused;
}

}  // namespace

// Reports folders refused or unopenable; unreadBackups also names manifests that do not read or
// decode.
std::vector<std::pair<std::string, std::string>> BackupRepository::refusedBackups() const {
    return leftOutBackups(m_instanceDirectory, backupsDirectory(), false);
}

std::vector<std::pair<std::string, std::string>> BackupRepository::unreadBackups() const {
    return leftOutBackups(m_instanceDirectory, backupsDirectory(), true);
}

// A rejected name, a missing, unreadable or oversized file, and a manifest that does not decode
// all give nothing.
std::optional<BackupManifest> BackupRepository::manifest(std::string_view backupID) const {
    if (!isBackupFolderName(backupID)) {
        return std::nullopt;
    }
    std::error_code error;
    std::optional<std::string> bytes =
        archive::readInside(m_instanceDirectory, backupsDirectory() / std::string(backupID) / BackupFormat::manifestFile,
                            BackupFormat::maxManifestBytes, error);
    if (!bytes) {
        return std::nullopt;
    }
    return BackupManifest::decode(*bytes);
}

std::optional<SectionIndex> BackupRepository::index(std::string_view backupID, std::string_view section) const {
    if (!isBackupFolderName(backupID)) {
        return std::nullopt;
    }
    // The cipher is passed lazily, so a plain index never asks for the key.
    return loadIndex(backupsDirectory() / std::string(backupID), section, [this] { return cipher(); });
}

// Static, with no repository state, so it can be handed around as a function; the garbage
// collector is given it.
std::optional<SectionIndex> BackupRepository::loadIndex(const fs::path& backupFolder, std::string_view section,
                                                        const CipherSupplier& cipher) {
    std::optional<SectionIndex> index;
    withIndexBytes(backupFolder, section, cipher, [&index](std::string_view bytes) { index = decodeIndex(bytes); });
    return index;
}

// The section name must be a single path component, and reads are rooted at the instance folder
// that holds the backup folder and capped at maxIndexBytes. Plain bytes go straight to use. Sealed
// bytes need a cipher that opens them, and a missing supplier, a missing key or a failed open all
// give false. True is returned only when use has run.
bool BackupRepository::withIndexBytes(const fs::path& backupFolder, std::string_view section,
                                      const CipherSupplier& cipher, const std::function<void(std::string_view)>& use) {
    if (!BackupFormat::isPathComponent(section)) {
        return false;
    }
    std::error_code error;
    std::optional<std::string> bytes =
        archive::readInside(archive::rootOfBackupFolder(backupFolder),
                            backupFolder / BackupFormat::sectionsFolder / (std::string(section) + ".json"),
                            BackupFormat::maxIndexBytes, error);
    if (!bytes) {
        return false;
    }
    if (!BackupCipher::isSealed(*bytes)) {
        use(*bytes);
        return true;
    }
    std::optional<BackupCipher> key = cipher ? cipher() : std::nullopt;
    if (!key) {
        return false;
    }
    orlim::Bytes opened;
    try {
        opened = key->open(*bytes);
    } catch (const std::exception&) {
        return false;
    }
    // Dropping the sealed copy means both copies are never held in memory while use runs.
    bytes.reset();  // the sealed copy is not needed while the plain one is read
    use(std::string_view(reinterpret_cast<const char*>(opened.data()), opened.size()));
    return true;
}

void BackupRepository::writeIndex(const SectionIndex& index, const fs::path& file,
                                  const std::optional<BackupCipher>& cipher) {
    // Not flushed here: flushIndexes flushes them all at once before the
    // manifest, and a resumed run reads again a section whose index is lost.
    // Written in the sections folder reached without a link from the
    // instance folder, under a temporary name and renamed, so readers see the
    // old file or the whole new one.
    const fs::path folderPath = file.parent_path();
    // The sections folder is opened relative to the instance folder that holds the backup folder,
    // and the replacement is done at that descriptor, so a link swapped in for a path component
    // cannot redirect the write.
    const orlim::fileio::FileDescriptor folder =
        archive::requireFolderInside(archive::rootOfBackupFolder(folderPath.parent_path()), folderPath,
                                     "write index: open folder");
    const std::string name = file.filename().string();
    if (cipher) {
        // A sealed index is encoded whole in memory first, because the seal needs all the plain
        // bytes at once.
        const orlim::Bytes sealed = cipher->seal(index.encode());
        orlim::fileio::replaceFileAt(folder.get(), folderPath, name, false,
                                     std::string_view(reinterpret_cast<const char*>(sealed.data()), sealed.size()));
        return;
    }
    // A plain index goes to its file as it is encoded: at a hundred thousand
    // devices a whole copy would be the largest thing the run holds.
    orlim::fileio::replaceFileAt(folder.get(), folderPath, name, false, [&](int fd) {
        archive::encodeIndex(index, [&](std::string_view piece) { orlim::fileio::writeAll(fd, piece, file); });
    });
}

// fsyncs each file in the sections folder and then the folder itself, so both the contents and the
// renames from writeIndex reach disk. Any failure throws with the path involved; the opening error
// names the refused component when openFolderInside reports one.
void BackupRepository::flushIndexes(const fs::path& backupFolder) {
    const fs::path folderPath = backupFolder / BackupFormat::sectionsFolder;
    const fs::path root = archive::rootOfBackupFolder(backupFolder);
    std::vector<std::string> names;
    std::error_code error;
    fs::path refused;
    const orlim::fileio::FileDescriptor folder = archive::openFolderInside(root, folderPath, error, &refused);
    if (!folder.valid()) {
        throw fs::filesystem_error("flush section indexes", refused.empty() ? folderPath : refused, error);
    }
    if (!archive::listInside(root, folderPath, names, error)) {
        throw fs::filesystem_error("flush section indexes", folderPath, error);
    }
    for (const std::string& name : names) {
        const orlim::fileio::FileDescriptor fd = orlim::fileio::openRegularAt(folder.get(), name, error);
        // An entry that fails to open, or whose fsync fails, leaves its error set and stops the
        // flush with an exception.
        if (fd.valid() && ::fsync(fd.get()) != 0) error.assign(errno, std::system_category());
        if (error) throw fs::filesystem_error("flush section index", folderPath / name, error);
    }
    if (::fsync(folder.get()) != 0) {
        throw fs::filesystem_error("flush section indexes", folderPath, std::error_code(errno, std::system_category()));
    }
}

void BackupRepository::writeDescriptor(const InstanceDescriptor& descriptor) const {
    // atomicWrite replaces the file whole; ownership reads the file as naming the instance that
    // ran last.
    atomicWrite(BackupFormat::encode(descriptor.toJson()), m_instanceDirectory / BackupFormat::instanceFile);
}

// A missing, unreadable or undecodable descriptor gives nothing rather than an error.
std::optional<InstanceDescriptor> BackupRepository::descriptor() const {
    std::optional<std::string> bytes = archive::readInside(m_instanceDirectory, m_instanceDirectory / BackupFormat::instanceFile);
    if (!bytes) {
        return std::nullopt;
    }
    try {
        const orlim::Json doc = BackupFormat::decode(*bytes);
        return InstanceDescriptor::fromJson(orlim::JsonReader(doc));
    } catch (const orlim::JsonError&) {
        return std::nullopt;
    }
}

std::vector<InstanceDescriptor> BackupRepository::discoverInstances(const fs::path& root) {
    std::vector<InstanceDescriptor> found;
    // Every entry under root is tried as an instance folder; those without a readable descriptor
    // are skipped.
    for (const std::string& name : orlim::fileio::listNames(root)) {
        if (std::optional<InstanceDescriptor> descriptor = BackupRepository(root / name).descriptor()) {
            found.push_back(std::move(*descriptor));
        }
    }
    // Stable, so descriptors that compare equal keep the order of the listing.
    std::stable_sort(found.begin(), found.end(), [](const InstanceDescriptor& a, const InstanceDescriptor& b) {
        return orlim::localizedStandardCompare(a.name, b.name) < 0;
    });
    return found;
}

// Counts the blocks each regular file occupies, at 512 bytes a block, rather than its length: a
// 1-byte file on a 4 KiB-block file system adds 4096, and a sparse file adds less than its size.
// lstat keeps links from being followed, entries that fail are skipped, and a folder that cannot
// be opened gives 0.
std::int64_t BackupRepository::diskUsage() const {
    std::int64_t total = 0;
    std::error_code error;
    fs::recursive_directory_iterator it(m_instanceDirectory, fs::directory_options::skip_permission_denied, error);
    if (error) {
        return 0;
    }
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            error.clear();
            continue;
        }
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            total += static_cast<std::int64_t>(st.st_blocks) * 512;
        }
    }
    return total;
}

// A lock passed in must belong to this instance folder, and the result is then null so that
// ReleaseOnExit leaves it alone. Otherwise a new lock is acquired with the current time, which
// throws while another run holds the folder.
std::shared_ptr<BackupLock::Holder> BackupRepository::lockUnlessHeld(const BackupLock::Holder* runLock) const {
    if (runLock != nullptr) {
        if (!sameFolder(runLock->directory(), m_instanceDirectory)) {
            throw std::invalid_argument("the run lock given is for another instance folder");
        }
        return nullptr;
    }
    return BackupLock::acquire(m_instanceDirectory, m_lockVersion, m_clock->now(), *m_clock);
}

// The caller must already hold the run lock. Folders already set aside as deleted are removed
// first; when no plan can be made, nothing is swept and every count in the result is zero.
BackupRepository::CleanupResult BackupRepository::collectGarbageHoldingLock(orlim::SysTime now) const {
    archive::GarbageCollector collector(m_instanceDirectory, now, &BackupRepository::loadIndex);
    // Never a backup again, whatever marking finds below.
    collector.removeDeletedBackups();
    // Everything is marked before anything is deleted.
    std::optional<archive::GarbagePlan> plan = collector.mark();
    if (!plan) {
        return CleanupResult();
    }
    const archive::GarbageSweep swept = collector.sweep(*plan);
    CleanupResult result;
    result.removedObjects = swept.removedObjects;
    result.removedFiles = swept.removedFiles;
    result.bytesFreed = swept.bytesFreed;
    return result;
}

void BackupRepository::removeBackupFolders(const std::vector<std::string>& folders) const {
    const fs::path backups = backupsDirectory();
    std::error_code real;
    // Renamed in backups/ as opened: a link in place of it would take the
    // deletion out of the instance folder.
    const orlim::fileio::FileDescriptor opened = archive::openFolderInside(m_instanceDirectory, backups, real);
    if (!opened.valid()) {
        throw fs::filesystem_error("delete backup", backups, real);
    }
    archive::GarbageCollector::removeAsDeleted(opened.get(), backups, folders, "delete backup");
}

BackupRepository::CleanupResult BackupRepository::applyRetention(std::int64_t keepCount, std::int64_t keepDays,
                                                                 orlim::SysTime now,
                                                                 const BackupLock::Holder* runLock,
                                                                 const std::optional<InstanceDescriptor>& instance) const {
    // The lock is taken before listing, so the backups selected cannot change before they are
    // removed.
    ReleaseOnExit lock(lockUnlessHeld(runLock));
    const std::vector<CompleteBackup> backups = completeBackupFolders();
    const std::optional<orlim::SysTime> cutoff = keepDays > 0 ? oldestKept(now, keepDays) : std::nullopt;
    std::vector<std::string> selected;
    // Counts only this instance's backups that are not stray copies, in newest-first order.
    std::uint64_t position = 0;
    for (const CompleteBackup& backup : backups) {
        // A stray copy may hold a diverging version of outside making: it
        // never takes a backup's place and is left for its owner to remove.
        if (backup.isStrayCopy()) continue;
        // Another instance's backups in a shared folder are neither counted
        // nor removed.
        if (!countsFor(backup.manifest, instance)) continue;
        const std::uint64_t i = position++;
        // The newest counted backup is always kept, however old it is.
        if (i == 0) continue;
        // keepCount includes the newest: keepCount 3 keeps positions 0 to 2 and selects position 3
        // and beyond. A keepCount or keepDays of zero or less turns that rule off, and a backup
        // meeting either rule is selected.
        const bool beyondCount = keepCount > 0 && i >= static_cast<std::uint64_t>(keepCount);
        const bool tooOld = cutoff && backup.manifest.finishedAt < *cutoff;
        if (beyondCount || tooOld) {
            selected.push_back(backup.folder);
        }
    }
    removeBackupFolders(selected);
    // Garbage collection runs even when nothing was selected, so objects that no backup names are
    // still reclaimed.
    CleanupResult collected = collectGarbageHoldingLock(now);
    collected.removedBackups = std::move(selected);
    return collected;
}

BackupRepository::CleanupResult BackupRepository::deleteBackup(std::string_view backupID,
                                                               const BackupLock::Holder* runLock) const {
    // The name is checked before the lock is taken, so an invalid ID fails without touching the
    // lock.
    const std::string name = requireBackupFolderName(backupID);
    // An interrupted folder's name is refused here, so only complete backups can be deleted
    // through this call.
    if (orlim::fileio::endsWith(name, BackupFormat::partialSuffix)) {
        throw std::invalid_argument("not a complete backup: " + name);
    }
    ReleaseOnExit lock(lockUnlessHeld(runLock));
    removeBackupFolders({name});
    CleanupResult result = collectGarbageHoldingLock(m_clock->now());
    result.removedBackups = {name};
    return result;
}

BackupRepository::CleanupResult BackupRepository::collectGarbage(const BackupLock::Holder* runLock) const {
    ReleaseOnExit lock(lockUnlessHeld(runLock));
    return collectGarbageHoldingLock(m_clock->now());
}

BackupRepository::PackResult BackupRepository::packLooseObjects(const BackupLock::Holder* runLock) const {
    ReleaseOnExit lock(lockUnlessHeld(runLock));
    const fs::path objects = m_instanceDirectory / BackupFormat::objectsFolder;
    // The objects folder is opened inside the instance folder; if it does not exist there is
    // nothing to pack.
    std::error_code error;
    const orlim::fileio::FileDescriptor objectsFolder = archive::openFolderInside(m_instanceDirectory, objects, error);
    if (!objectsFolder.valid()) {
        if (error == std::errc::no_such_file_or_directory) return PackResult();
        throw fs::filesystem_error("pack", objects, error);
    }
    std::vector<std::string> entries;
    if (!archive::listInside(m_instanceDirectory, objects, entries, error)) {
        throw fs::filesystem_error("pack", objects, error);
    }
    // A link in place of a shard would have its files packed and deleted
    // wherever it leads.
    for (const std::string& entry : entries) {
        struct stat st {};
        if (::fstatat(objectsFolder.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            throw fs::filesystem_error("pack", objects / entry,
                                       orlim::fileio::make_error_code(orlim::fileio::FileIoError::notRealFolder));
        }
    }
    // Packing starts only after every shard has been checked, so a link found in any shard stops
    // the call before anything is written.
    const std::vector<PackStore::LooseObject> loose = PackStore::looseObjects(m_instanceDirectory);
    if (loose.empty()) {
        return PackResult();
    }
    PackResult result;
    for (const PackStore::LooseObject& object : loose) {
        struct stat st {};
        // The size is summed over every loose regular file found, while objects below counts only
        // those the pack took.
        if (::lstat(object.source.c_str(), &st) == 0 && S_ISREG(st.st_mode)) result.bytes += st.st_size;
    }
    std::string suffix = orlim::Uuid::random().string().substr(0, 8);
    // Lowercased so the pack name is in lowercase whatever case Uuid::string uses.
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return std::tolower(c); });
    // writePack returns only once the pack and its index are on disk, so
    // removing the loose copies below can never lose an object.
    const std::set<std::string> written = PackStore::writePack(loose, store(), "loose-" + suffix, false);
    orlim::fileio::FileDescriptor shard;
    std::string shardName;
    // Only objects the pack reports as written are deleted. The shard's descriptor is reused while
    // consecutive objects share a shard and reopened when the shard changes.
    for (const PackStore::LooseObject& object : loose) {
        if (written.count(object.hash) == 0) continue;
        // Deleted from the shard as opened without a link, never by its path.
        const std::string name = object.source.parent_path().filename().string();
        if (name != shardName) {
            shardName = name;
            shard.reset(::openat(objectsFolder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        // A shard that no longer opens as a real folder is passed over, and its files stay in
        // place.
        if (shard.valid()) ::unlinkat(shard.get(), object.source.filename().c_str(), 0);
    }
    shard.reset();
    // Entries that do not open as folders are unlinked, and shards left empty by the deletions
    // above are removed.
    for (const std::string& entry : entries) {
        orlim::fileio::FileDescriptor folder(
            ::openat(objectsFolder.get(), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.valid()) {
            ::unlinkat(objectsFolder.get(), entry.c_str(), 0);
            continue;
        }
        std::vector<std::string> names;
        if (archive::listInside(m_instanceDirectory, objects / entry, names) && names.empty()) {
            ::unlinkat(objectsFolder.get(), entry.c_str(), AT_REMOVEDIR);
        }
    }
    result.objects = static_cast<std::int64_t>(written.size());
    return result;
}

}  // namespace velto

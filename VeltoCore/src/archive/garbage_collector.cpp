#include "archive/garbage_collector.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <exception>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <orlim/uuid.hpp>

#include <orlim/file_io.hpp>
#include <orlim/fs/folder_beneath.hpp>
#include "archive/instance_files.hpp"
#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "archive/backup_journal.hpp"
#include "veltocore/archive/object_store.hpp"
#include "veltocore/archive/atomic_write.hpp"
#include "archive/pack_cache.hpp"
#include "archive/pack_store.hpp"
#include "veltocore/archive/section_index.hpp"

namespace velto::archive {

namespace fs = std::filesystem;

namespace {

// Removes `name` from the open folder; its bytes, -1 when it stays.
std::int64_t unlinkIfRegular(int folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (::unlinkat(folder, name.c_str(), 0) != 0) return -1;
    return S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
}

bool isMissing(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

void markItem(const IndexItem& item, GarbagePlan& plan) {
    for (const auto& [variant, object] : item.objects) {
        plan.liveObjects.insert(object);
    }
    if (item.file && item.file->sha256) {
        plan.liveFiles.insert(*item.file->sha256);
    }
}

std::string shortUuid() {
    std::string text = orlim::Uuid::random().string().substr(0, 8);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Hidden names that only garbage collection makes, under the run lock:
// whatever carries them when the lock is taken was left by a killed process.
constexpr std::string_view kDeletedBackupPrefix = ".deleted-";
constexpr std::string_view kRepackPrefix = ".repack-";

// A work folder inside the instance folder's store, removed with its
// contents on every way out. Inside, so that a kill leaves it where the
// next collection finds it, and on the same file system as the packs.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& instanceDirectory)
        : m_path(instanceDirectory / BackupFormat::storeFolder /
                 (std::string(kRepackPrefix) + orlim::Uuid::random().string())) {
        std::error_code error;
        m_store = openFolderInside(instanceDirectory, instanceDirectory / BackupFormat::storeFolder, error);
        if (!m_store.valid()) {
            throw fs::filesystem_error("repack", instanceDirectory / BackupFormat::storeFolder, error);
        }
        if (::mkdirat(m_store.get(), m_path.filename().c_str(), 0777) != 0) {
            orlim::fileio::throwErrno("repack", m_path, errno);
        }
    }
    // Removed in the store folder it was made in: a link swapped in for
    // store/ meanwhile leads the removal nowhere else.
    ~WorkingFolder() { orlim::fileio::removeTreeAt(m_store.get(), m_path.filename().string()); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
    orlim::fileio::FileDescriptor m_store;
};

}  // namespace

GarbageCollector::GarbageCollector(fs::path instanceDirectory, orlim::SysTime now, IndexLoader loadIndex)
    : m_instanceDirectory(std::move(instanceDirectory)), m_now(now), m_loadIndex(std::move(loadIndex)) {}

std::string GarbageCollector::deletedBackupName() {
    return std::string(kDeletedBackupPrefix) + orlim::Uuid::random().string();
}

bool GarbageCollector::isDeletedName(std::string_view name) { return name.starts_with(kDeletedBackupPrefix); }

void GarbageCollector::removeAsDeleted(int folder, const fs::path& path, const std::vector<std::string>& names,
                                       const char* step) {
    std::vector<std::string> hidden;
    std::exception_ptr failure;
    for (const std::string& name : names) {
        std::string to = deletedBackupName();
        if (::renameat(folder, name.c_str(), folder, to.c_str()) != 0) {
            failure = std::make_exception_ptr(
                fs::filesystem_error(step, path / name, std::error_code(errno, std::system_category())));
            break;
        }
        hidden.push_back(std::move(to));
    }
    if (!hidden.empty() && ::fsync(folder) != 0) {
        // Gone from every listing for good before a single file of it goes.
        orlim::fileio::throwErrno("sync folder", path, errno);
    }
    for (const std::string& name : hidden) {
        // What stays is removed by the next collection.
        orlim::fileio::removeTreeAt(folder, name);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void GarbageCollector::removeDeletedBackups() const {
    removeHiddenFolders(m_instanceDirectory / BackupFormat::backupsFolder, kDeletedBackupPrefix);
}

void GarbageCollector::removeHiddenFolders(const fs::path& folder, std::string_view prefix) const {
    std::vector<std::string> names;
    std::error_code error;
    // Removed in the folder as opened, never through a link, nor through one
    // swapped in for it meanwhile.
    const orlim::fileio::FileDescriptor opened = openFolderInside(m_instanceDirectory, folder, error);
    if (!opened.valid() || !listInside(m_instanceDirectory, folder, names)) {
        return;
    }
    for (const std::string& name : names) {
        if (orlim::fileio::startsWith(name, prefix)) orlim::fileio::removeTreeAt(opened.get(), name);
    }
}

bool GarbageCollector::foldersAreReal() const {
    const fs::path& root = m_instanceDirectory;
    for (std::string_view folder : {BackupFormat::backupsFolder, BackupFormat::storeFolder, BackupFormat::objectsFolder,
                                    BackupFormat::filesFolder, BackupFormat::packsFolder}) {
        if (!isMissingOrRealFolder(root, root / folder)) return false;
    }
    std::vector<std::string> backups;
    listInside(root, root / BackupFormat::backupsFolder, backups);
    for (const std::string& name : backups) {
        if (name.front() == '.') continue;
        const fs::path folder = root / BackupFormat::backupsFolder / name;
        std::error_code error;
        if (!openFolderInside(root, folder, error).valid() ||
            !isMissingOrRealFolder(root, folder / BackupFormat::sectionsFolder)) {
            return false;
        }
    }
    return true;
}

bool GarbageCollector::isStaleTemporary(int folder, const std::string& name) const {
    if (name.front() != '.' || !(orlim::fileio::endsWith(name, ".tmp") || orlim::fileio::endsWith(name, ".stale"))) {
        return false;
    }
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    const auto modified = orlim::SysTime{} + std::chrono::duration_cast<orlim::SysTime::duration>(
                                                 std::chrono::seconds(st.st_mtim.tv_sec) +
                                                 std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    return modified < m_now - kTemporaryFileAge;
}

std::int64_t GarbageCollector::removeIfStale(int folder, const std::string& name) const {
    if (!isStaleTemporary(folder, name)) return -1;
    return unlinkIfRegular(folder, name);
}

std::int64_t GarbageCollector::removeStaleTemporaries(const fs::path& folder) const {
    std::int64_t bytes = 0;
    std::vector<std::string> names;
    std::error_code error;
    // Names are removed from the folder as opened, never through a link.
    const orlim::fileio::FileDescriptor opened = openFolderInside(m_instanceDirectory, folder, error);
    if (!opened.valid() || !listInside(m_instanceDirectory, folder, names)) {
        return 0;
    }
    for (const std::string& name : names) {
        bytes += std::max<std::int64_t>(0, removeIfStale(opened.get(), name));
    }
    return bytes;
}

std::int64_t GarbageCollector::removeLeftovers() const {
    std::int64_t bytes = removeStaleTemporaries(m_instanceDirectory);
    const fs::path backups = m_instanceDirectory / BackupFormat::backupsFolder;
    std::vector<std::string> names;
    if (listInside(m_instanceDirectory, backups, names)) {
        for (const std::string& name : names) {
            if (name.front() != '.') {
                bytes += removeStaleTemporaries(backups / name);
                bytes += removeStaleTemporaries(backups / name / BackupFormat::sectionsFolder);
            }
        }
    }
    removeHiddenFolders(m_instanceDirectory / BackupFormat::storeFolder, kRepackPrefix);
    bytes += removeStaleTemporaries(m_instanceDirectory / BackupFormat::packsFolder);
    return bytes + removeUnindexedPacks();
}

std::int64_t GarbageCollector::removeUnindexedPacks() const {
    const fs::path packs = m_instanceDirectory / BackupFormat::packsFolder;
    std::vector<std::string> names;
    std::error_code error;
    const orlim::fileio::FileDescriptor folder = openFolderInside(m_instanceDirectory, packs, error);
    if (!folder.valid() || !listInside(m_instanceDirectory, packs, names)) {
        return 0;
    }
    std::unordered_set<std::string> named;
    for (const PackStore::IndexFile& file : PackStore::indexes(packs)) {
        named.insert(file.index.pack);
    }
    std::int64_t bytes = 0;
    for (const std::string& name : names) {
        if (name.front() == '.' || !orlim::fileio::endsWith(name, ".pack") || named.count(name) != 0) {
            continue;
        }
        // An index beside it that cannot be read now may still name it.
        const std::string index = name.substr(0, name.size() - 5) + ".idx";
        struct stat st {};
        if (::fstatat(folder.get(), index.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
            continue;
        }
        const std::int64_t size =
            ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
        if (::unlinkat(folder.get(), name.c_str(), 0) == 0) {
            bytes += size;
        }
    }
    return bytes;
}

std::optional<GarbagePlan> GarbageCollector::mark() const {
    if (!foldersAreReal()) {
        return std::nullopt;
    }
    GarbagePlan plan;
    bool askedForCipher = false;
    std::optional<BackupCipher> cipher;
    auto folderCipher = [&]() -> std::optional<BackupCipher> {
        if (!askedForCipher) {
            askedForCipher = true;
            cipher = BackupEncryption::cipher(m_instanceDirectory);
        }
        return cipher;
    };

    // A folder that exists but cannot be listed must stop the collection:
    // read as empty, it would leave everything its backups name unmarked.
    std::vector<std::string> backups;
    std::error_code error;
    const fs::path backupsFolder = m_instanceDirectory / BackupFormat::backupsFolder;
    if (!listInside(m_instanceDirectory, backupsFolder, backups, error) && !isMissing(error)) {
        return std::nullopt;
    }
    for (const std::string& name : backups) {
        if (name.front() == '.') {
            continue;
        }
        const fs::path folder = backupsFolder / name;
        std::vector<std::string> sections;
        if (!listInside(m_instanceDirectory, folder / BackupFormat::sectionsFolder, sections, error) && !isMissing(error)) {
            return std::nullopt;
        }
        // Hidden files ending in ".json" are read too: whatever might be an
        // index must be understood before anything is deleted.
        for (const std::string& file : sections) {
            if (!orlim::fileio::endsWith(file, ".json")) {
                continue;
            }
            // A name that cannot be a section's (".json" alone) stops the
            // collection like any index that cannot be read.
            const std::string section = file.substr(0, file.size() - std::string_view(".json").size());
            std::optional<SectionIndex> index = m_loadIndex(folder, section, folderCipher);
            if (!index) {
                return std::nullopt;
            }
            for (const IndexItem& item : index->items) {
                markItem(item, plan);
            }
        }
        if (orlim::fileio::endsWith(name, BackupFormat::partialSuffix)) {
            // The resumed run will reuse these items as they stand, so every
            // line it could read must be read here.
            std::optional<std::vector<JournalEntry>> entries = BackupJournal::readStrictly(folder, folderCipher);
            if (!entries) {
                return std::nullopt;
            }
            for (const JournalEntry& entry : *entries) {
                markItem(entry.item, plan);
            }
        }
    }
    return plan;
}

GarbageSweep GarbageCollector::sweep(const GarbagePlan& plan) const {
    const Totals objects = sweepFolder(m_instanceDirectory / BackupFormat::objectsFolder, plan.liveObjects, ".json");
    const Totals files = sweepFolder(m_instanceDirectory / BackupFormat::filesFolder, plan.liveFiles, "");
    const Totals packs = sweepPacks(plan.liveObjects);
    const std::int64_t leftovers = removeLeftovers();
    GarbageSweep result;
    result.removedObjects = objects.count + packs.count;
    result.removedFiles = files.count;
    result.bytesFreed = objects.bytes + files.bytes + packs.bytes + leftovers;
    return result;
}

GarbageCollector::Totals GarbageCollector::sweepFolder(const fs::path& folder,
                                                       const std::unordered_set<std::string>& keep,
                                                       std::string_view suffix) const {
    Totals totals;
    std::vector<std::string> shards;
    listInside(m_instanceDirectory, folder, shards);
    for (const std::string& shard : shards) {
        const fs::path shardFolder = folder / shard;
        std::vector<std::string> names;
        std::error_code error;
        // A link in place of a shard is passed over: nothing is deleted through it.
        const orlim::fileio::FileDescriptor opened = openFolderInside(m_instanceDirectory, shardFolder, error);
        if (!opened.valid() || !listInside(m_instanceDirectory, shardFolder, names)) {
            continue;
        }
        bool removedAny = false;
        for (const std::string& name : names) {
            // Hidden names are temporary files of writes, in progress unless old.
            if (name.front() == '.') {
                const std::int64_t size = removeIfStale(opened.get(), name);
                if (size >= 0) {
                    totals.bytes += size;
                    removedAny = true;
                }
                continue;
            }
            const std::string key = name.size() >= suffix.size() ? name.substr(0, name.size() - suffix.size()) : name;
            if (keep.count(key) != 0) {
                continue;
            }
            const std::int64_t size = unlinkIfRegular(opened.get(), name);
            if (size >= 0) {
                ++totals.count;
                totals.bytes += size;
                removedAny = true;
            }
        }
        if (removedAny) {
            // Only an empty folder goes; the run lock keeps writers out.
            const orlim::fileio::FileDescriptor parent = openFolderInside(m_instanceDirectory, folder, error);
            if (parent.valid()) ::unlinkat(parent.get(), shard.c_str(), AT_REMOVEDIR);
        }
    }
    return totals;
}

GarbageCollector::Totals GarbageCollector::sweepPacks(const std::unordered_set<std::string>& keep) const {
    Totals totals;
    const fs::path packs = m_instanceDirectory / BackupFormat::packsFolder;
    for (const PackStore::IndexFile& file : PackStore::indexes(packs)) {
        std::vector<std::string> live;
        std::int64_t deadEntries = 0;
        std::int64_t deadBytes = 0;
        std::int64_t totalBytes = 0;
        for (const auto& [name, range] : file.index.objects) {
            const std::int64_t length = range.empty() ? 0 : range.back();
            totalBytes += length;
            if (keep.count(name) != 0) {
                live.push_back(name);
            } else {
                ++deadEntries;
                deadBytes += length;
            }
        }
        if (deadEntries == 0) {
            continue;
        }
        const fs::path packFile = packs / file.index.pack;
        if (live.empty()) {
            totals.bytes += deletePack(file.url, packFile);
            totals.count += deadEntries;
            continue;
        }
        if (totalBytes > 2 * deadBytes) {
            continue;  // less than half of it is dead
        }
        if (rewritePack(file.url, file.index, live)) {
            deletePack(file.url, packFile);
            totals.count += deadEntries;
            totals.bytes += deadBytes;
        }
    }
    return totals;
}

bool GarbageCollector::rewritePack(const fs::path& indexFile, const PackIndex& index,
                                   const std::vector<std::string>& live) const {
    const fs::path packFile = indexFile.parent_path() / index.pack;
    // No link, FIFO or device: the pack is read only as a regular file of
    // the instance folder.
    std::error_code openError;
    orlim::fileio::FileDescriptor fd = openInside(m_instanceDirectory, packFile, openError);
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        return false;
    }
    const std::int64_t size = st.st_size;

    WorkingFolder working(m_instanceDirectory);
    for (const std::string& name : live) {
        const std::vector<std::int64_t>& range = index.objects.at(name);
        if (range.size() != 2 || !BackupFormat::isObjectName(name)) {
            continue;
        }
        const std::int64_t offset = range[0];
        const std::int64_t length = range[1];
        if (offset < 0 || length < 0 || offset > size || length > size - offset) {
            continue;
        }
        std::string bytes(static_cast<std::size_t>(length), '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::pread(fd.get(), bytes.data() + done, bytes.size() - done,
                                static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (done != bytes.size()) {
            continue;
        }
        writeInside(m_instanceDirectory, working.path() / BackupFormat::objectPath(name), bytes);
    }

    const std::string newName = index.pack.substr(0, index.pack.size() - 5) + "-" + shortUuid();
    const std::set<std::string> written =
        PackStore::writePack(PackStore::looseObjects(working.path()),
                             ObjectStore(m_instanceDirectory, std::nullopt, std::nullopt), newName, false);
    if (written.size() == live.size()) {
        return true;
    }
    // Anything short of every live entry keeps the old pack: a name dropped
    // here would be a name no longer stored anywhere. The old pack still
    // holds all the new one does, so the new one goes, or every collection
    // would add another partial copy.
    if (!written.empty()) {
        deletePack(indexFile.parent_path() / (newName + ".idx"), indexFile.parent_path() / (newName + ".pack"));
    }
    return false;
}

std::int64_t GarbageCollector::deletePack(const fs::path& indexFile, const fs::path& packFile) const {
    const fs::path packs = indexFile.parent_path();
    std::error_code error;
    // Both go from the packs folder as opened, never through a link.
    const orlim::fileio::FileDescriptor folder = openFolderInside(m_instanceDirectory, packs, error);
    if (!folder.valid()) throw fs::filesystem_error("delete pack", packs, error);
    struct stat st {};
    const std::int64_t size =
        ::fstatat(folder.get(), packFile.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            ? static_cast<std::int64_t>(st.st_size)
            : 0;
    // The index goes first: a pack without it is invisible, never half-read.
    if (::unlinkat(folder.get(), indexFile.filename().c_str(), 0) != 0 && errno != ENOENT) {
        orlim::fileio::throwErrno("delete pack", indexFile, errno);
    }
    ::unlinkat(folder.get(), packFile.filename().c_str(), 0);
    PackCache::shared().invalidate(packs);
    return size;
}

}  // namespace velto::archive

#include "veltocore/archive/object_store.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <orlim/uuid.hpp>

#include "archive/instance_files.hpp"
#include <orlim/file_io.hpp>
#include <orlim/fs/folder_beneath.hpp>
#include <orlim/fs/rename_no_replace.hpp>
#include <orlim/fs/write_all.hpp>
#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "archive/object_naming.hpp"
#include "archive/pack_cache.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> folderKeyIDs(const fs::path& instanceDirectory) {
    std::vector<std::string> keyIDs;
    if (std::optional<EncryptionInfo> info = BackupEncryption::info(instanceDirectory)) {
        for (const EncryptionInfo::WrappedKey& key : info->keys) {
            keyIDs.push_back(key.keyID);
        }
    }
    return keyIDs;
}

bool isRegularFileAt(int folder, const std::string& name, bool& present) {
    struct stat st {};
    present = ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    return present && S_ISREG(st.st_mode);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` of the open folder is the open file `file`.
bool namesFile(int folder, const std::string& name, int file) {
    struct stat opened {}, named {};
    return ::fstat(file, &opened) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(opened, named);
}

// Gives the open file `file` the name `name` in the open folder `folder`
// unless something is at the name: the very file, never one found by a name.
// Returns 0, EEXIST, or why it cannot be named there (EXDEV: another file
// system; otherwise no hard links there, or neither the capability to link a
// descriptor nor a /proc to link it through).
int linkOpenFileAt(int file, int folder, const std::string& name) {
    if (::linkat(file, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    const int direct = errno;
    if (direct == EEXIST || direct == EXDEV) return direct;
    const std::string opened = "/proc/self/fd/" + std::to_string(file);
    return ::linkat(AT_FDCWD, opened.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Removes `name` of the open folder when it still is the file `expected`.
void unlinkIfSame(int folder, const std::string& name, const struct stat& expected) {
    struct stat now {};
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, expected)) {
        ::unlinkat(folder, name.c_str(), 0);
    }
}

// Renames `hidden` of the open folder, which must be the file `expected`, to
// `name` unless something is there, then makes sure that what took the name
// is that file: another file swapped in under `hidden` is taken out again
// and the move fails. Returns 0 or EEXIST.
int renameIntoPlace(int folder, const fs::path& folderPath, const std::string& hidden, const std::string& name,
                    const struct stat& expected) {
    const auto refuse = [&](const std::string& taken) {
        struct stat other {};
        if (::fstatat(folder, taken.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(other.st_mode)) {
            unlinkIfSame(folder, taken, other);
        }
        orlim::fileio::throwErrno("adopt file: move into place", folderPath / name, EBUSY);
    };
    struct stat before {};
    if (::fstatat(folder, hidden.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(before, expected)) {
        refuse(hidden);
    }
    const int renamed = orlim::fileio::renameNoReplaceAt(folder, hidden, name);
    if (renamed == EEXIST) return EEXIST;
    if (renamed != 0) orlim::fileio::throwErrno("adopt file: move into place", folderPath / name, renamed);
    struct stat moved {};
    if (::fstatat(folder, name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && !sameFile(moved, expected)) {
        refuse(name);
    }
    return 0;
}

// Puts a copy of the open file's bytes at `name` of the open folder unless
// something is there by then: a hidden copy first, on the disk, then named
// as the file itself is, or, where no descriptor can be linked, renamed
// without replacing and checked to be the copy.
void copyIntoPlace(int file, const fs::path& source, int folder, const fs::path& folderPath,
                   const std::string& name) {
    std::string temp;
    orlim::fileio::FileDescriptor out =
        orlim::fileio::createHiddenFileAt(folder, folderPath, name, "tmp", 0666, temp, "adopt file: create");
    try {
        if (::lseek(file, 0, SEEK_SET) < 0) orlim::fileio::throwErrno("adopt file: read", source, errno);
        orlim::fileio::copyAll(file, out.get(), source, folderPath / temp, "adopt file: read", "write");
        struct stat copy {};
        if (::fsync(out.get()) != 0 || ::fstat(out.get(), &copy) != 0) {
            orlim::fileio::throwErrno("adopt file: sync", folderPath / temp, errno);
        }
        int placed = linkOpenFileAt(out.get(), folder, name);
        if (placed != 0 && placed != EEXIST) placed = renameIntoPlace(folder, folderPath, temp, name, copy);
        if (const int closed = out.close(); closed != 0) {
            if (placed == 0) unlinkIfSame(folder, name, copy);
            orlim::fileio::throwErrno("adopt file: close", folderPath / temp, closed);
        }
    } catch (...) {
        out.reset();
        ::unlinkat(folder, temp.c_str(), 0);
        throw;
    }
    ::unlinkat(folder, temp.c_str(), 0);
}

// Where the file cannot be linked but the download lies on the store's file
// system: the download moved by its name into a hidden name beside the
// stored one, kept only when that is the file hashed through `file`, then
// renamed into place. False when it cannot be moved so, or something else
// had its name; the file is still open as `file` then.
bool moveByName(int from, const std::string& name, int file, const fs::path& source, int folder,
                const fs::path& folderPath, const std::string& stored) {
    struct stat hashed {};
    if (::fstat(file, &hashed) != 0) orlim::fileio::throwErrno("adopt file: examine", source, errno);
    const std::string hidden = "." + stored + "." + orlim::Uuid::random().string() + ".tmp";
    if (orlim::fileio::renameNoReplaceAt(from, name, folder, hidden) != 0) return false;
    struct stat moved {};
    if (::fstatat(folder, hidden.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(moved, hashed)) {
        if (S_ISREG(moved.st_mode)) unlinkIfSame(folder, hidden, moved);
        return false;
    }
    try {
        if (renameIntoPlace(folder, folderPath, hidden, stored, hashed) == EEXIST) {
            ::unlinkat(folder, hidden.c_str(), 0);  // another writer adopted the same file meanwhile
        }
    } catch (...) {
        // The download goes back, for the next try to judge.
        if (::renameat(folder, hidden.c_str(), from, name.c_str()) != 0) ::unlinkat(folder, hidden.c_str(), 0);
        throw;
    }
    return true;
}

// Removes the download's name once its file is stored, unless the name leads
// to another file by now: that one stays for the next run to judge.
void removeDownload(int from, const std::string& name, int file, const fs::path& source) {
    if (!namesFile(from, name, file)) return;
    if (::unlinkat(from, name.c_str(), 0) != 0 && errno != ENOENT) {
        orlim::fileio::throwErrno("adopt file: remove", source, errno);
    }
}

}  // namespace

ObjectStore::ObjectStore(fs::path instanceDirectory, std::optional<fs::path> overlay,
                         std::optional<BackupCipher> cipher)
    : m_instanceDirectory(std::move(instanceDirectory)),
      m_overlay(std::move(overlay)),
      m_cipher(std::move(cipher)),
      m_packsDirectory(m_instanceDirectory / BackupFormat::packsFolder),
      m_writes(std::make_shared<ShardFolders>()),
      m_instanceShards(m_overlay ? std::make_shared<ShardFolders>() : m_writes) {}

std::optional<BackupCipher> ObjectStore::readingCipher() const {
    if (m_cipher) {
        return m_cipher;
    }
    return BackupEncryption::cipher(m_instanceDirectory);
}

namespace {

// The temporary files' names: random for the process, then a count. Drawn
// once, not for every store: readers make a store for each object they read.
std::string objectTemporaryTag() {
    static const std::string random = orlim::Uuid::random().string().substr(0, 8);
    static std::atomic<std::uint64_t> written{0};
    return random + "-" + std::to_string(written.fetch_add(1, std::memory_order_relaxed));
}

constexpr std::array<std::string_view, 256> kShardNames = [] {
    std::array<std::string_view, 256> names{};
    constexpr std::string_view kAll =
        "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
        "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"
        "404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f"
        "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f"
        "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"
        "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf"
        "c0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
        "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kAll.substr(2 * i, 2);
    return names;
}();

// The fan-out folder of an object name: its first two hexadecimal digits.
std::size_t fanOut(std::string_view name) {
    auto digit = [](char c) { return static_cast<std::size_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
    return digit(name[0]) * 16 + digit(name[1]);
}

}  // namespace

ObjectStore::ShardFolders::~ShardFolders() {
    for (const std::atomic<int>& shard : held) {
        if (const int value = shard.load(); value > 0) ::close(value - 1);
    }
    for (const int fd : retired) ::close(fd);
}

std::string ObjectStore::putObject(orlim::ByteView document) const {
    std::optional<std::string> canonical = canonicalJSON(document);
    std::string bytes = canonical ? std::move(*canonical) : document.string();
    const std::string name = m_cipher ? m_cipher->name(bytes) : sha256Hex(bytes);
    if (isStored(name)) {
        return name;
    }
    if (m_cipher) {
        const orlim::Bytes sealed = m_cipher->seal(bytes);
        write(name, std::string_view(reinterpret_cast<const char*>(sealed.data()), sealed.size()));
    } else {
        write(name, bytes);
    }
    return name;
}

int ObjectStore::shardFolder(ShardFolders& folders, const fs::path& base, std::size_t shard, bool make) const {
    constexpr int kMissing = -1;
    const int known = folders.held[shard].load(std::memory_order_acquire);
    if (known > 0) return known - 1;
    // A missing folder is looked for once: every object of a shard that no
    // run has written yet (a staged run's overlay, a packed store) asks.
    if (known == kMissing && !make) return -1;
    const fs::path folder = base / BackupFormat::objectsFolder / kShardNames[shard];
    std::error_code error;
    fs::path refused;
    orlim::fileio::FileDescriptor fd = archive::openFolderInside(base, folder, error, &refused);
    if (!fd.valid() && error == std::errc::no_such_file_or_directory) {
        if (!make) {
            int expected = known;
            folders.held[shard].compare_exchange_strong(expected, kMissing, std::memory_order_acq_rel);
            return -1;
        }
        fd = archive::makeFolderInside(base, folder, error, &refused);
    }
    if (!fd.valid()) throw fs::filesystem_error("atomic write: open folder", refused.empty() ? folder : refused, error);
    int expected = known;
    while (!folders.held[shard].compare_exchange_weak(expected, fd.get() + 1, std::memory_order_acq_rel)) {
        if (expected > 0) return expected - 1;  // another thread's came first; this one closes
    }
    return fd.release();
}

int ObjectStore::writeFolder(std::size_t shard, bool make) const {
    return shardFolder(*m_writes, m_overlay ? *m_overlay : m_instanceDirectory, shard, make);
}

int ObjectStore::reopenWriteFolder(std::size_t shard, int stale) const {
    int expected = stale + 1;
    if (m_writes->held[shard].compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
        const std::lock_guard lock(m_writes->retiredMutex);
        m_writes->retired.push_back(stale);
    }
    return writeFolder(shard, true);
}

bool ObjectStore::isLooseIn(ShardFolders& folders, const fs::path& base, const std::string& name) const {
    const int folder = shardFolder(folders, base, fanOut(name), false);
    bool present = false;
    return folder >= 0 && isRegularFileAt(folder, name + ".json", present);
}

bool ObjectStore::isStored(const std::string& name) const {
    // The existence test of an object already stored is the hot path of
    // every backup: one fstatat in the held folder. Below an overlay the
    // instance folder's object counts only as the plain run counts it, since
    // that is where the backup will name it.
    if (isLooseIn(*m_writes, m_overlay ? *m_overlay : m_instanceDirectory, name)) return true;
    if (m_overlay && isLooseIn(*m_instanceShards, m_instanceDirectory, name)) return true;
    return PackCache::shared().location(name, m_packsDirectory).has_value();
}

void ObjectStore::write(const std::string& name, std::string_view bytes) const {
    const std::size_t shard = fanOut(name);
    const fs::path folderPath = (m_overlay ? *m_overlay : m_instanceDirectory) / BackupFormat::objectsFolder /
                                kShardNames[shard];
    const std::string file = name + ".json";
    int folder = writeFolder(shard, true);
    try {
        orlim::fileio::replaceFileAt(folder, folderPath, file, false, bytes, objectTemporaryTag());
    } catch (const fs::filesystem_error& error) {
        // The held folder was removed meanwhile (collection removes empty
        // ones): the name is made again in a folder opened afresh.
        if (error.code() != std::errc::no_such_file_or_directory) throw;
        folder = reopenWriteFolder(shard, folder);
        orlim::fileio::replaceFileAt(folder, folderPath, file, false, bytes, objectTemporaryTag());
    }
}

bool ObjectStore::hasObject(std::string_view name, bool includingOverlay) const {
    if (!BackupFormat::isObjectName(name)) {
        return false;
    }
    const std::string object(name);
    try {
        if (includingOverlay && m_overlay && isLooseIn(*m_writes, *m_overlay, object)) return true;
        if (isLooseIn(*m_instanceShards, m_instanceDirectory, object)) return true;
    } catch (const fs::filesystem_error&) {
        // A fan-out folder refused: nothing in it counts.
    }
    return PackCache::shared().location(name, m_packsDirectory).has_value();
}

std::string ObjectStore::storedObject(std::string_view name) const {
    if (!BackupFormat::isObjectName(name)) {
        throw fs::filesystem_error("read object", fs::path(std::string(name)),
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    }
    const std::string relative = BackupFormat::objectPath(name);
    std::error_code error;
    if (m_overlay) {
        if (std::optional<std::string> bytes = orlim::fileio::readFile(*m_overlay / relative, error)) {
            return std::move(*bytes);
        }
    }
    const fs::path loose = m_instanceDirectory / relative;
    if (std::optional<std::string> bytes = archive::readInside(m_instanceDirectory, loose, error)) {
        return std::move(*bytes);
    }
    const std::error_code looseError = error;
    const fs::path packs = packsDirectory();
    if (std::optional<std::string> bytes = PackCache::shared().data(name, packs)) {
        return std::move(*bytes);
    }
    // A pack written since the last scan, by another process or a run that
    // just packed, is seen after one forced rescan.
    PackCache::shared().invalidate(packs);
    if (std::optional<std::string> bytes = PackCache::shared().data(name, packs)) {
        return std::move(*bytes);
    }
    throw fs::filesystem_error("read object", loose, looseError);
}

std::string ObjectStore::object(std::string_view name) const {
    std::string stored = storedObject(name);
    if (!BackupCipher::isSealed(stored)) {
        return stored;
    }
    std::optional<BackupCipher> cipher = readingCipher();
    if (!cipher) {
        throw BackupEncryptionError::locked(folderKeyIDs(m_instanceDirectory));
    }
    orlim::Bytes plain = cipher->open(stored);
    return std::string(plain.begin(), plain.end());
}

bool ObjectStore::isIntact(std::string_view name, orlim::ByteView stored) const {
    if (!BackupCipher::isSealed(stored)) {
        return sha256Hex(stored) == name;
    }
    try {
        std::optional<BackupCipher> cipher = readingCipher();
        return cipher && cipher->name(cipher->open(stored)) == name;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<fs::path> ObjectStore::location(std::string_view name) const {
    if (!BackupFormat::isObjectName(name)) {
        return std::nullopt;
    }
    fs::path loose = m_instanceDirectory / BackupFormat::objectPath(name);
    if (orlim::fileio::exists(loose)) {
        return loose;
    }
    if (std::optional<PackStore::Location> packed = PackCache::shared().location(name, packsDirectory())) {
        return packed->pack;
    }
    return std::nullopt;
}

fs::path ObjectStore::objectURL(std::string_view name) const {
    return m_instanceDirectory / BackupFormat::objectPath(name);
}

fs::path ObjectStore::fileURL(std::string_view sha256) const {
    return m_instanceDirectory / BackupFormat::filePath(sha256);
}

bool ObjectStore::hasFile(std::string_view sha256) const {
    if (!BackupFormat::isObjectName(sha256)) return false;
    const fs::path file = fileURL(sha256);
    std::error_code error;
    const orlim::fileio::FileDescriptor folder = archive::openFolderInside(m_instanceDirectory, file.parent_path(), error);
    bool present = false;
    return folder.valid() && isRegularFileAt(folder.get(), file.filename().string(), present);
}

fs::path ObjectStore::packsDirectory() const {
    return m_packsDirectory;
}

fs::path ObjectStore::downloadsDirectory() const {
    return (m_overlay ? *m_overlay : m_instanceDirectory) / BackupFormat::storeFolder / "downloads";
}

void ObjectStore::adoptFile(const fs::path& source, std::string_view sha256) const {
    fileURL(sha256);  // a malformed hash is refused before anything is opened
    const orlim::fileio::FileDescriptor from(::open(source.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!from.valid()) orlim::fileio::throwErrno("adopt file: open folder", source.parent_path(), errno);
    std::error_code error;
    const std::string name = source.filename().string();
    const orlim::fileio::FileDescriptor file = orlim::fileio::openRegularAt(from.get(), name, error);
    if (!file.valid()) throw fs::filesystem_error("adopt file: open", source, error);
    adoptFile(from.get(), name, file.get(), source, sha256);
}

void ObjectStore::adoptFile(int from, const std::string& name, int file, const fs::path& source,
                            std::string_view sha256) const {
    const fs::path target = fileURL(sha256);
    const fs::path folderPath = target.parent_path();
    const orlim::fileio::FileDescriptor folder =
        archive::requireFolderInside(m_instanceDirectory, folderPath, "adopt file: open folder");
    const std::string stored = target.filename().string();
    bool present = false;
    if (isRegularFileAt(folder.get(), stored, present)) {
        removeDownload(from, name, file, source);
        return;
    }
    if (present && ::unlinkat(folder.get(), stored.c_str(), 0) != 0 && errno != ENOENT) {
        // A link or other non-file in the file's place goes, never taken for
        // the stored file; a folder there stays and fails the adoption.
        orlim::fileio::throwErrno("adopt file: move", target, errno);
    }
    // The hashed file itself takes the name, in one step that replaces
    // nothing: no moment leaves another file under the hash, and a kill
    // leaves at most a second name of it in the downloads folder.
    const int linked = linkOpenFileAt(file, folder.get(), stored);
    if (linked != 0 && linked != EEXIST) {
        // No link here: moved as it is where it can be, else copied.
        if (linked != EXDEV && moveByName(from, name, file, source, folder.get(), folderPath, stored)) return;
        copyIntoPlace(file, source, folder.get(), folderPath, stored);
    }
    removeDownload(from, name, file, source);
}

}  // namespace velto

#include "veltocore/archive/object_store.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <orlim/uuid.hpp>

#include "archive/instance_files.hpp"
#include "archive/archive_write_options.hpp"
#include <orlim/file_io.hpp>
#include <orlim/fs/rename_no_replace.hpp>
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

// Moves a file to a name that must not exist yet, across file systems too.
void moveIntoPlace(const fs::path& source, const fs::path& target) {
    const int error = orlim::fileio::renameNoReplace(source, target);
    if (error == 0) {
        return;
    }
    if (error == EEXIST) {
        // Another writer adopted the same file meanwhile.
        std::error_code ignored;
        fs::remove(source, ignored);
        return;
    }
    if (error == EXDEV) {
        // A download on this machine and a store on a share: copy under a
        // hidden name, then move that into place.
        const fs::path temp =
            target.parent_path() / ("." + target.filename().string() + "." + orlim::Uuid::random().string() + ".tmp");
        try {
            fs::copy_file(source, temp);
            orlim::fileio::FileDescriptor fd(::open(temp.c_str(), O_RDONLY | O_CLOEXEC));
            if (fd.valid()) {
                ::fsync(fd.get());
            }
            if (::rename(temp.c_str(), target.c_str()) != 0) {
                orlim::fileio::throwErrno("adopt file: move into place", target, errno);
            }
        } catch (...) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            throw;
        }
        fs::remove(source);
        return;
    }
    orlim::fileio::throwErrno("adopt file: move", target, error);
}

}  // namespace

ObjectStore::ObjectStore(fs::path instanceDirectory, std::optional<fs::path> overlay,
                         std::optional<BackupCipher> cipher)
    : m_instanceDirectory(std::move(instanceDirectory)),
      m_overlay(std::move(overlay)),
      m_cipher(std::move(cipher)),
      m_packsDirectory(m_instanceDirectory / BackupFormat::packsFolder),
      m_writes(std::make_shared<WriteState>()) {}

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

// The fan-out folder of an object name: its first two hexadecimal digits.
std::size_t fanOut(std::string_view name) {
    auto digit = [](char c) { return static_cast<std::size_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
    return digit(name[0]) * 16 + digit(name[1]);
}

}  // namespace

std::string ObjectStore::putObject(orlim::ByteView document) const {
    std::optional<std::string> canonical = canonicalJSON(document);
    std::string bytes = canonical ? std::move(*canonical) : document.string();
    const std::string name = m_cipher ? m_cipher->name(bytes) : sha256Hex(bytes);
    const bool folderWasMissing = !m_overlay && m_writes->missingFolders[fanOut(name)].load(std::memory_order_relaxed);
    if (folderWasMissing ? PackCache::shared().location(name, m_packsDirectory).has_value() : hasObject(name, true)) {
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

void ObjectStore::write(const std::string& name, std::string_view bytes) const {
    const fs::path& base = m_overlay ? *m_overlay : m_instanceDirectory;
    const fs::path target = base / BackupFormat::objectPath(name);
    orlim::fileio::ReplaceOptions options = archive::archiveWriteOptions(false, true);
    // The folder is made here rather than by the write, which is how a
    // missing one is learnt.
    options.createFolder = false;
    options.temporaryTag = objectTemporaryTag();
    try {
        orlim::fileio::replaceFile(target, bytes, options);
    } catch (const fs::filesystem_error& error) {
        if (error.code() != std::errc::no_such_file_or_directory) throw;
        if (!m_overlay) m_writes->missingFolders[fanOut(name)].store(true, std::memory_order_relaxed);
        fs::create_directories(target.parent_path());
        orlim::fileio::replaceFile(target, bytes, options);
    }
}

bool ObjectStore::hasObject(std::string_view name, bool includingOverlay) const {
    if (!BackupFormat::isObjectName(name)) {
        return false;
    }
    // Plain strings: the existence test of an object already stored is the
    // hot path of every backup, and a filesystem::path costs a parse.
    const std::string relative = "/" + BackupFormat::objectPath(name);
    if (includingOverlay && m_overlay && orlim::fileio::exists((m_overlay->native() + relative).c_str())) {
        return true;
    }
    if (orlim::fileio::exists((m_instanceDirectory.native() + relative).c_str())) {
        return true;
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
    return BackupFormat::isObjectName(sha256) && orlim::fileio::exists(fileURL(sha256));
}

fs::path ObjectStore::packsDirectory() const {
    return m_packsDirectory;
}

fs::path ObjectStore::downloadsDirectory() const {
    return (m_overlay ? *m_overlay : m_instanceDirectory) / BackupFormat::storeFolder / "downloads";
}

void ObjectStore::adoptFile(const fs::path& source, std::string_view sha256) const {
    const fs::path target = fileURL(sha256);
    if (orlim::fileio::exists(target)) {
        fs::remove(source);
        return;
    }
    fs::create_directories(target.parent_path());
    moveIntoPlace(source, target);
}

}  // namespace velto

// The content-addressed store of an instance folder (JSON objects named by the
// hash of their canonical form, loose or packed, sealed when the folder is
// encrypted; package files named by their SHA-256).
// A store is a value whose copies share the fan-out folders its writes and
// existence tests hold open; every operation is safe from any thread and against writers in other
// processes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <orlim/crypto/byte_view.hpp>

#include "veltocore/archive/backup_cipher.hpp"

namespace velto {

class ObjectStore {
public:
    // A store over `instanceDirectory`. New objects go to `overlay` when
    // given (a folder with the same store/ layout, read first); `cipher`
    // names and seals new objects of an encrypted folder.
    ObjectStore(std::filesystem::path instanceDirectory, std::optional<std::filesystem::path> overlay,
                std::optional<BackupCipher> cipher);

    const std::filesystem::path& instanceDirectory() const { return m_instanceDirectory; }
    const std::optional<std::filesystem::path>& overlay() const { return m_overlay; }
    const std::optional<BackupCipher>& cipher() const { return m_cipher; }

    // Stores one JSON document under the name of its canonical form (bytes
    // that are not JSON are stored as they are) and returns the name. An
    // object found anywhere, loose or packed, is not written again. Safe
    // against concurrent writers of the same object in this and other
    // processes. Throws the cipher's or the atomic write's error.
    // The fan-out folder written into (of the overlay, else of the instance
    // folder) is reached from that folder without a link, made when missing,
    // and held open for the store's life; a link or file in place of it, or
    // of store/ or store/objects, is refused: filesystem_error naming it,
    // with FileIoError::notRealFolder. Only a regular file there counts as
    // stored; anything else at the name is replaced, never written through.
    std::string putObject(orlim::ByteView document) const;
    // Whether the object exists as a loose file (in the overlay too, when
    // asked) or in a pack of the instance folder. A loose file counts only
    // when it is a regular file in a fan-out folder reached without a link,
    // looked up in that folder held open as putObject holds it. Never throws.
    bool hasObject(std::string_view name, bool includingOverlay = true) const;
    // The bytes as stored, sealed or not: the overlay first, then the loose
    // file, then the packs (rescanned once on a miss). Throws
    // std::filesystem::filesystem_error of the loose file's read when the
    // object is nowhere, also for a name that is not an object name.
    std::string storedObject(std::string_view name) const;
    // The plain bytes. Throws as storedObject, BackupEncryptionError::locked
    // with the folder's key IDs when the object is sealed and no cipher is at
    // hand, or the cipher's error when the sealed bytes do not open.
    std::string object(std::string_view name) const;
    // Whether `stored` belongs to `name` (sealed bytes are opened first).
    // Never throws.
    bool isIntact(std::string_view name, orlim::ByteView stored) const;
    // The loose file or pack file of the instance folder that holds the
    // object; the overlay is not consulted. Never throws.
    std::optional<std::filesystem::path> location(std::string_view name) const;

    // Paths in the instance folder, whether or not the file exists. Throw
    // std::invalid_argument for a name that is not 64 lower-case hex digits,
    // so a name read from a file never reaches outside the store.
    std::filesystem::path objectURL(std::string_view name) const;
    std::filesystem::path fileURL(std::string_view sha256) const;
    // Whether the package file is stored: a regular file in its fan-out
    // folder reached without a link from the instance folder. False also for
    // a malformed hash. Never throws.
    bool hasFile(std::string_view sha256) const;
    std::filesystem::path packsDirectory() const;
    std::filesystem::path downloadsDirectory() const;

    // Moves a downloaded package file into store/files of the instance
    // folder under its SHA-256 (computed by the caller); when that file is
    // already stored, deletes the download instead. Works across file
    // systems. The fan-out folder is reached without a link, as putObject
    // reaches its own. Throws filesystem_error (the source stays then) or
    // std::invalid_argument for a malformed hash.
    void adoptFile(const std::filesystem::path& source, std::string_view sha256) const;
    // The same for `file`, open, which the caller hashed through this
    // descriptor, downloaded as `name` in the open folder `folder`: what is
    // stored under the hash is that very file, given the name without
    // replacing anything (a hard link to the descriptor), or, where it cannot
    // be linked there, a copy of its bytes. `name` is removed afterwards when
    // it still leads to `file`; another file at it stays. A kill may leave
    // `name` as a second link to the stored file. `source` names the
    // download in errors.
    void adoptFile(int folder, const std::string& name, int file, const std::filesystem::path& source,
                   std::string_view sha256) const;

private:
    // The fan-out folders of one store folder that the copies of one store
    // use, each opened once and held (descriptor + 1; 0 while not looked
    // for, -1 while found missing), by the name's first byte. A folder
    // replaced by a new one (garbage collection removes empty ones) is
    // retired, closed only with the state, as another thread may still use
    // it.
    struct ShardFolders {
        std::array<std::atomic<int>, 256> held{};
        std::mutex retiredMutex;
        std::vector<int> retired;
        ShardFolders() = default;
        ShardFolders(const ShardFolders&) = delete;
        ShardFolders& operator=(const ShardFolders&) = delete;
        ~ShardFolders();
    };

    // The store's cipher, else the folder's unlocked one: for reading sealed bytes.
    std::optional<BackupCipher> readingCipher() const;
    // The held fan-out folder of `shard` below `base` (the overlay or the
    // instance folder, whose folders `folders` holds); -1 when it is missing
    // and `make` is false. Throws filesystem_error for a folder refused or
    // not made.
    int shardFolder(ShardFolders& folders, const std::filesystem::path& base, std::size_t shard, bool make) const;
    // The fan-out folder written into (of the overlay, else of the instance
    // folder), and that folder opened afresh in place of `stale`.
    int writeFolder(std::size_t shard, bool make) const;
    int reopenWriteFolder(std::size_t shard, int stale) const;
    // Whether the loose object is a regular file in its held fan-out folder
    // below `base`. Throws as shardFolder.
    bool isLooseIn(ShardFolders& folders, const std::filesystem::path& base, const std::string& name) const;
    // Whether putObject finds the object stored already.
    bool isStored(const std::string& name) const;
    void write(const std::string& name, std::string_view bytes) const;

    std::filesystem::path m_instanceDirectory;
    std::optional<std::filesystem::path> m_overlay;
    std::optional<BackupCipher> m_cipher;
    std::filesystem::path m_packsDirectory;
    // Of the overlay, else of the instance folder: where objects are written.
    std::shared_ptr<ShardFolders> m_writes;
    // Of the instance folder below an overlay, only read; m_writes without one.
    std::shared_ptr<ShardFolders> m_instanceShards;
};

}  // namespace velto

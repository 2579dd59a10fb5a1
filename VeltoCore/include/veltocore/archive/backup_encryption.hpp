// Encryption at rest of an instance folder: creates encryption.json with a new
// data key wrapped for the organisation keys, unlocks it again, and keeps the
// unlocked cipher of every folder in a process-wide cache, so every reader in
// the process gets a folder's cipher from its location alone. Every operation
// may be called from any thread; the cache's lock is held only for one lookup,
// insertion or clearing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <orlim/clock.hpp>

#include "veltocore/archive/backup_cipher.hpp"
#include "veltocore/archive/backup_encryption_error.hpp"
#include "veltocore/archive/decryption_key_provider.hpp"
#include "veltocore/archive/encryption_info.hpp"

namespace velto {

class BackupEncryption final {
public:
    BackupEncryption() = delete;

    // Unlocks a folder that has a readable encryption.json (nothing is written,
    // `preferredKeyID` is ignored). Otherwise wraps a new data key for the
    // provider's keys (only `preferredKeyID` when the provider lists it),
    // creates the folder and writes encryption.json durably, caches the cipher
    // and returns it. Throws BackupEncryptionError: noOrganisationKey when the
    // provider lists no key; damaged when an encryption.json exists but cannot
    // be read or decoded (it is never replaced: its data key may still open
    // every blob of the folder); the errors of unlock(); and the errors of
    // sealing and writing. Callers hold the folder's run lock.
    static BackupCipher prepare(const std::filesystem::path& folder, const DecryptionKeyProvider& keys,
                                const std::optional<std::string>& preferredKeyID,
                                const orlim::Clock& clock = orlim::SystemClock::instance());
    // The cached cipher, or the data key unwrapped by the first entry of
    // encryption.json that opens with `keys`. Throws BackupEncryptionError:
    // damaged("encryption.json missing") when the file cannot be read or
    // decoded, locked(<the file's key IDs>) when no entry opens.
    static BackupCipher unlock(const std::filesystem::path& folder, const DecryptionKeyProvider& keys);
    // The cached cipher, or one unlocked with the organisation keys installed
    // on this computer; nothing for a plain folder or when no key fits. A
    // failure is not remembered.
    static std::optional<BackupCipher> cipher(const std::filesystem::path& folder);
    // The same, trying `identities` instead of the installed keys.
    static std::optional<BackupCipher> cipher(const std::filesystem::path& folder,
                                              const DecryptionKeyProvider& identities);
    // Whether the folder has a decodable encryption.json.
    static bool isEncrypted(const std::filesystem::path& folder);
    // The decoded encryption.json; nothing when missing, unreadable or not decodable.
    static std::optional<EncryptionInfo> info(const std::filesystem::path& folder);
    // Empties the cache. Ciphers already handed out stay usable.
    static void forgetKeys();
};

}  // namespace velto

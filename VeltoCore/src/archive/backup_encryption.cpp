#include "veltocore/archive/backup_encryption.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/secure_random.hpp>
#include <orlim/locked.hpp>
#include "archive/instance_files.hpp"

#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/keychain_identity_key_provider.hpp"
#include "veltocore/archive/atomic_write.hpp"
#include "veltocore/archive/secret_envelope.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDataKeySize = 32;

orlim::Locked<std::map<std::string, BackupCipher>>& cache() {
    static orlim::Locked<std::map<std::string, BackupCipher>> ciphers;
    return ciphers;
}

// The folder's path made absolute, with "." removed and ".." resolved against
// the component before it, symbolic links left alone and no trailing slash: two
// spellings of one folder share a cache entry, a path through a link does not.
std::string folderKey(const fs::path& folder) {
    std::string key = fs::absolute(folder).lexically_normal().string();
    while (key.size() > 1 && key.back() == '/') {
        key.pop_back();
    }
    return key;
}

fs::path infoFile(const fs::path& folder) { return folder / BackupFormat::encryptionFile; }


std::optional<BackupCipher> cached(const std::string& key) {
    return cache().withLock([&](auto& ciphers) -> std::optional<BackupCipher> {
        auto found = ciphers.find(key);
        if (found == ciphers.end()) {
            return std::nullopt;
        }
        return found->second;
    });
}

void remember(const std::string& key, const BackupCipher& cipher) {
    cache().withLock([&](auto& ciphers) { ciphers.insert_or_assign(key, cipher); });
}

// Whether anything at all (a file, a folder, a dangling link) is at `path`, or
// its presence cannot be ruled out.
bool mayExist(const fs::path& path) {
    std::error_code ec;
    (void)fs::symlink_status(path, ec);
    return !ec || (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory);
}

}  // namespace

BackupCipher BackupEncryption::prepare(const fs::path& folder, const DecryptionKeyProvider& keys,
                                       const std::optional<std::string>& preferredKeyID, const orlim::Clock& clock) {
    if (info(folder)) {
        return unlock(folder, keys);
    }
    // A file that is there but does not read may still hold the only wrapped
    // copies of the data key under which the folder's blobs are sealed: a new
    // key written over it would make them unreadable for ever.
    if (mayExist(infoFile(folder))) {
        throw BackupEncryptionError::damaged("encryption.json cannot be read");
    }

    std::map<std::string, orlim::Bytes> publicKeys = keys.publicKeys();
    if (preferredKeyID) {
        auto preferred = publicKeys.find(*preferredKeyID);
        if (preferred != publicKeys.end()) {
            publicKeys = {*preferred};
        }
    }
    if (publicKeys.empty()) {
        throw BackupEncryptionError::noOrganisationKey();
    }

    orlim::Bytes dataKey = orlim::randomBytes(kDataKeySize);
    std::string dataKeyText = orlim::toBase64(dataKey);
    EncryptionInfo record;
    record.formatVersion = 1;
    record.scheme = std::string(BackupCipher::scheme);
    record.createdAt = clock.now();
    try {
        // std::map iterates in ascending key-ID order.
        for (const auto& [keyID, publicKey] : publicKeys) {
            record.keys.push_back({keyID, SecretEnvelope::encrypt(dataKeyText, publicKey)});
        }
        fs::create_directories(folder);
        // Durable: a crash right after a backup starts sealing must not leave
        // an empty or missing encryption.json behind sealed blobs.
        atomicWriteDurably(record.encode(), infoFile(folder));
    } catch (...) {
        orlim::secureWipe(dataKey.data(), dataKey.size());
        orlim::secureWipe(dataKeyText.data(), dataKeyText.size());
        throw;
    }
    BackupCipher cipher(dataKey);
    orlim::secureWipe(dataKey.data(), dataKey.size());
    orlim::secureWipe(dataKeyText.data(), dataKeyText.size());
    remember(folderKey(folder), cipher);
    return cipher;
}

BackupCipher BackupEncryption::unlock(const fs::path& folder, const DecryptionKeyProvider& keys) {
    std::string key = folderKey(folder);
    if (auto cipher = cached(key)) {
        return *cipher;
    }
    auto record = info(folder);
    if (!record) {
        throw BackupEncryptionError::damaged("encryption.json missing");
    }
    // The envelope names its own key; the entry's keyID is only for messages.
    for (const auto& entry : record->keys) {
        std::optional<orlim::Bytes> dataKey;
        try {
            std::string text = SecretEnvelope::decrypt(entry.wrapped, keys);
            dataKey = orlim::fromBase64(text);
            orlim::secureWipe(text.data(), text.size());
        } catch (const std::exception&) {
            continue;
        }
        if (!dataKey || dataKey->size() != kDataKeySize) {
            if (dataKey) {
                orlim::secureWipe(dataKey->data(), dataKey->size());
            }
            continue;
        }
        BackupCipher cipher(*dataKey);
        orlim::secureWipe(dataKey->data(), dataKey->size());
        remember(key, cipher);
        return cipher;
    }
    std::vector<std::string> keyIDs;
    for (const auto& entry : record->keys) {
        keyIDs.push_back(entry.keyID);
    }
    throw BackupEncryptionError::locked(std::move(keyIDs));
}

std::optional<BackupCipher> BackupEncryption::cipher(const fs::path& folder) {
    return cipher(folder, KeychainIdentityKeyProvider());
}

std::optional<BackupCipher> BackupEncryption::cipher(const fs::path& folder, const DecryptionKeyProvider& identities) {
    if (auto found = cached(folderKey(folder))) {
        return found;
    }
    if (!isEncrypted(folder)) {
        return std::nullopt;
    }
    try {
        return unlock(folder, identities);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool BackupEncryption::isEncrypted(const fs::path& folder) { return info(folder).has_value(); }

std::optional<EncryptionInfo> BackupEncryption::info(const fs::path& folder) {
    auto text = archive::readInside(folder, infoFile(folder));
    if (!text) {
        return std::nullopt;
    }
    return EncryptionInfo::decode(*text);
}

void BackupEncryption::forgetKeys() {
    cache().withLock([](auto& ciphers) { ciphers.clear(); });
}

}  // namespace velto

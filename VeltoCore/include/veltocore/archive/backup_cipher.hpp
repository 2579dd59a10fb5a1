// The cipher of one encrypted instance folder: seals and opens whole blobs
// (AES-256-GCM) and names content by a keyed hash (HMAC-SHA-256), with two
// keys derived from the folder's 256-bit data key. An immutable value: any
// number of threads may seal, open and name with one cipher at once.
//
// Sealed blob: magic (12) || nonce (12) || ciphertext (n) || tag (16).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <orlim/crypto/byte_view.hpp>

#include "veltocore/archive/backup_encryption_error.hpp"

namespace velto {

class BackupCipher {
public:
    // "VELTO-AEAD1" and a line feed: every sealed blob starts with it, so a
    // reader tells sealed bytes from plain ones without a key.
    static constexpr std::string_view magic{"VELTO-AEAD1\n", 12};
    // The name of this sealing scheme, recorded in encryption.json and manifests.
    static constexpr std::string_view scheme = "VELTO-AEAD-v1";
    // HKDF info labels of the two derived keys. Fixed for ever: every program
    // that shares an instance folder derives the same keys from them.
    static constexpr std::string_view sealLabel = "velto-seal";
    static constexpr std::string_view nameLabel = "velto-name";

    // Derives the seal and name keys from the 32-byte data key (HKDF-SHA-256,
    // no salt). Throws orlim::CryptoError for a key of another size.
    explicit BackupCipher(orlim::ByteView dataKey);
    ~BackupCipher();
    BackupCipher(const BackupCipher&) = default;
    BackupCipher& operator=(const BackupCipher&) = default;

    // A fresh random nonce per call, so sealing the same bytes twice gives two
    // different blobs. Errors of the underlying AES-GCM (orlim::CryptoError)
    // pass on unchanged.
    orlim::Bytes seal(orlim::ByteView plaintext) const;
    // The plaintext of a sealed blob; bytes that do not begin with `magic` are
    // returned unchanged. Throws BackupEncryptionError::damaged("authentication
    // failed") for a blob that is too short, altered, truncated or sealed under
    // another data key.
    orlim::Bytes open(orlim::ByteView data) const;
    // 64 lower-case hexadecimal digits: HMAC-SHA-256 of `data` under the name key.
    std::string name(orlim::ByteView data) const;

    static bool isSealed(orlim::ByteView data);

private:
    std::array<std::uint8_t, 32> m_sealKey{};
    std::array<std::uint8_t, 32> m_nameKey{};
};

}  // namespace velto

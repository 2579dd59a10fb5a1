/*
 * Derives two independent 32-byte subkeys from a folder's data key with HKDF-SHA256, one for
 * AES-GCM sealing and one for HMAC naming, and wipes both when the cipher is destroyed. seal
 * writes the magic, then a fresh random nonce, then the AES-GCM output. open undoes that layout
 * and hands back input without the magic unchanged, so unsealed data still reads. name maps
 * content to a hex HMAC.
 */
#include "veltocore/archive/backup_cipher.hpp"

#include <algorithm>
#include <cstring>

#include <orlim/crypto/aes_gcm.hpp>
#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/hkdf.hpp>
#include <orlim/crypto/hmac.hpp>
#include <orlim/crypto/secure_random.hpp>

namespace velto {

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kHeaderSize = 12;  // the magic
// Bodies shorter than a nonce plus a tag are rejected before any decryption is tried.
constexpr std::size_t kMinimumBody = orlim::AesGcm::nonceSize + orlim::AesGcm::tagSize;

void derive(orlim::ByteView dataKey, std::string_view label, std::array<std::uint8_t, kKeySize>& out) {
    // Empty salt, with the label as the HKDF info; the temporary key is wiped once copied.
    orlim::Bytes key = orlim::hkdfSha256(dataKey, {}, label, kKeySize);
    std::copy(key.begin(), key.end(), out.begin());
    orlim::secureWipe(key.data(), key.size());
}

}  // namespace

BackupCipher::BackupCipher(orlim::ByteView dataKey) {
    if (dataKey.size() != kKeySize) {
        throw orlim::CryptoError("a folder's data key must be 32 bytes, got " + std::to_string(dataKey.size()));
    }
    // Different labels give unrelated keys from the one data key, so naming never reuses the
    // sealing key.
    derive(dataKey, sealLabel, m_sealKey);
    derive(dataKey, nameLabel, m_nameKey);
}

BackupCipher::~BackupCipher() {
    orlim::secureWipe(m_sealKey.data(), m_sealKey.size());
    orlim::secureWipe(m_nameKey.data(), m_nameKey.size());
}

bool BackupCipher::isSealed(orlim::ByteView data) {
    return data.size() >= kHeaderSize && data.subview(0, kHeaderSize) == orlim::ByteView(magic);
}

orlim::Bytes BackupCipher::seal(orlim::ByteView plaintext) const {
    // A new nonce on each call, so the same plaintext sealed twice gives different bytes.
    orlim::Bytes nonce = orlim::randomBytes(orlim::AesGcm::nonceSize);
    orlim::Bytes box = orlim::AesGcm::seal(m_sealKey, nonce, plaintext);
    orlim::Bytes out(kHeaderSize + nonce.size() + box.size());
    std::memcpy(out.data(), magic.data(), kHeaderSize);
    std::memcpy(out.data() + kHeaderSize, nonce.data(), nonce.size());
    std::memcpy(out.data() + kHeaderSize + nonce.size(), box.data(), box.size());
    return out;
}

orlim::Bytes BackupCipher::open(orlim::ByteView data) const {
    if (!isSealed(data)) {
        // No magic means plaintext: a copy of the input is returned undecrypted.
        return data.bytes();
    }
    orlim::ByteView body = data.subview(kHeaderSize);
    if (body.size() < kMinimumBody) {
        throw BackupEncryptionError::damaged("authentication failed");
    }
    try {
        return orlim::AesGcm::open(m_sealKey, body.subview(0, orlim::AesGcm::nonceSize),
                                   body.subview(orlim::AesGcm::nonceSize));
    } catch (const orlim::CryptoError&) {
        // A wrong key and altered bytes both end here, with the same damaged error as a too-short
        // body.
        throw BackupEncryptionError::damaged("authentication failed");
    }
}

std::string BackupCipher::name(orlim::ByteView data) const {
    // Deterministic: equal content under one key gets an equal name, 32 HMAC bytes as 64 hex
    // characters.
    return orlim::toHex(orlim::hmacSha256(m_nameKey, data));
}

}  // namespace velto

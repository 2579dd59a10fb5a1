// Seals a short text for one organisation P-256 key into one line of ASCII,
// "VELTO-ENC:v1:<key ID>:<payload>", and opens it again through a
// DecryptionKeyProvider. Payload: one-time public key (65) || nonce (12) ||
// AES-256-GCM ciphertext || tag (16), in URL-safe Base64 without padding; the
// message key is HKDF-SHA-256 of the ECDH secret (salt = the one-time key,
// info = `info`). Stateless; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <orlim/crypto/byte_view.hpp>

#include "veltocore/archive/decryption_key_provider.hpp"
#include "veltocore/archive/secret_error.hpp"

namespace velto {

class SecretEnvelope final {
public:
    SecretEnvelope() = delete;

    static constexpr std::string_view prefix = "VELTO-ENC:v1:";
    // HKDF info label of the message key. Fixed for ever: every envelope in
    // every MDM profile was sealed with it.
    static constexpr std::string_view info = "velto-secret";

    // Seals the UTF-8 `text` for the recipient's 65-byte X9.63 public key.
    // Throws orlim::CryptoError for a recipient key that is not a P-256 point,
    // SecretError ("plaintext is not UTF-8") for text that could never be opened.
    static std::string encrypt(std::string_view text, orlim::ByteView recipientX963);
    // Opens an envelope (white space around it is ignored). Throws SecretError
    // ("not a VELTO-ENC value", "malformed value", "authentication failed for
    // key <id>", "plaintext is not UTF-8"); an error of the provider passes on
    // unchanged.
    static std::string decrypt(std::string_view value, const DecryptionKeyProvider& keys);
    // True when `text` starts with `prefix` exactly as given.
    static bool isEnvelope(std::string_view text);
    // 16 lower-case hex digits: the first 8 bytes of the SHA-256 of the key
    // bytes exactly as given.
    static std::string keyID(orlim::ByteView publicKeyX963);
};

}  // namespace velto

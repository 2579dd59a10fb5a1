/*
 * Seals a UTF-8 text for a P-256 public key and opens it again, as a text value of prefix, key ID,
 * ":" and a URL-safe base64 payload. Encryption makes a one-time key pair and derives an AES-GCM
 * key with HKDF-SHA256 from the shared secret and the one-time public key. The prefix and key ID
 * are bound in as associated data. Decryption splits the value, asks the key provider for the
 * shared secret by key ID, and opens the payload the same way. Secret material is wiped once used.
 */
#include "veltocore/archive/secret_envelope.hpp"

#include <orlim/crypto/aes_gcm.hpp>
#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/hasher.hpp>
#include <orlim/crypto/hkdf.hpp>
#include <orlim/crypto/p256_private_key.hpp>
#include <orlim/crypto/secure_random.hpp>
#include <orlim/text.hpp>
#include <orlim/unicode_scalars.hpp>

namespace velto {

namespace {

// An uncompressed X9.63 P-256 point: one format byte and two 32-byte coordinates.
constexpr std::size_t kEphemeralSize = 65;
constexpr std::size_t kHeaderSize = kEphemeralSize + orlim::AesGcm::nonceSize;
// One-time key, nonce, at least one byte of ciphertext, tag.
constexpr std::size_t kMinimumPayload = kHeaderSize + 1 + orlim::AesGcm::tagSize;

// Mixing in the one-time public key gives each envelope its own 32-byte AES key.
orlim::Bytes messageKey(orlim::ByteView sharedSecret, orlim::ByteView ephemeralX963) {
    return orlim::hkdfSha256(sharedSecret, ephemeralX963, SecretEnvelope::info, 32);
}

// Ties the ciphertext to its key ID, so a value whose ID is edited fails to open.
std::string associatedData(std::string_view keyID) {
    return std::string(SecretEnvelope::prefix) + std::string(keyID);
}

// "a+/b==" becomes "a-_b": URL-safe characters, with the padding dropped.
std::string toUrlSafeUnpadded(std::string base64) {
    std::string out;
    out.reserve(base64.size());
    for (char c : base64) {
        if (c == '+') {
            out += '-';
        } else if (c == '/') {
            out += '_';
        } else if (c != '=') {
            out += c;
        }
    }
    return out;
}

// Either alphabet, with or without padding; anything else is refused.
std::optional<orlim::Bytes> decodePayload(std::string_view text) {
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-') {
            c = '+';
        } else if (c == '_') {
            c = '/';
        }
    }
    // Restores the padding: a 6-character text gets "==" to reach 8.
    while (standard.size() % 4 != 0) {
        standard += '=';
    }
    return orlim::fromBase64(standard);
}

// Splits at the first ":" leaving out empty pieces, as the envelope's readers
// always have: "id::x" gives "id" and ":x", "::id:x" gives "id" and "x".
std::vector<std::string_view> splitOnce(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ':') {
            continue;
        }
        // Empty pieces before a colon are skipped without ending the scan. The first non-empty
        // piece ends it, so the rest is kept whole, colons included.
        bool appended = i > start;
        if (appended) {
            pieces.push_back(text.substr(start, i - start));
        }
        start = i + 1;
        if (appended) {
            break;
        }
    }
    // An empty remainder is not added, so "id:" gives one piece and decrypt refuses it.
    if (start < text.size()) {
        pieces.push_back(text.substr(start));
    }
    return pieces;
}

}  // namespace

std::string SecretEnvelope::encrypt(std::string_view text, orlim::ByteView recipientX963) {
    // Refused before any key work is done.
    if (!orlim::isValidUtf8(text)) {
        throw SecretError::crypto("plaintext is not UTF-8");
    }
    auto recipient = orlim::P256PublicKey::fromX963(recipientX963);
    auto ephemeral = orlim::P256PrivateKey::generate();
    orlim::Bytes shared = ephemeral.sharedSecret(recipient);
    std::string id = keyID(recipientX963);
    orlim::Bytes ephemeralX963 = ephemeral.publicKey().x963();
    orlim::Bytes key = messageKey(shared, ephemeralX963);
    // The shared secret is wiped as soon as the message key is derived from it.
    orlim::secureWipe(shared.data(), shared.size());
    orlim::Bytes nonce = orlim::randomBytes(orlim::AesGcm::nonceSize);
    orlim::Bytes box = orlim::AesGcm::seal(key, nonce, text, associatedData(id));
    orlim::secureWipe(key.data(), key.size());

    // Layout: 65-byte one-time key, then the nonce, then the output of seal.
    orlim::Bytes payload = ephemeralX963;
    payload.insert(payload.end(), nonce.begin(), nonce.end());
    payload.insert(payload.end(), box.begin(), box.end());
    return std::string(prefix) + id + ":" + toUrlSafeUnpadded(orlim::toBase64(payload));
}

std::string SecretEnvelope::decrypt(std::string_view value, const DecryptionKeyProvider& keys) {
    // Surrounding whitespace is trimmed, so a value read with a trailing newline still opens;
    // isEnvelope does not trim.
    std::string_view trimmed = orlim::trimScalars(value, orlim::isWhitespaceOrNewline);
    if (!trimmed.starts_with(prefix)) {
        throw SecretError::crypto("not a VELTO-ENC value");
    }
    auto pieces = splitOnce(trimmed.substr(prefix.size()));
    if (pieces.size() != 2) {
        throw SecretError::crypto("malformed value");
    }
    std::string id(pieces[0]);
    auto payload = decodePayload(pieces[1]);
    // The minimum size keeps every subview below in range.
    if (!payload || payload->size() < kMinimumPayload) {
        throw SecretError::crypto("malformed value");
    }
    orlim::ByteView bytes(*payload);
    orlim::ByteView ephemeralX963 = bytes.subview(0, kEphemeralSize);
    // What the key provider throws is outside the try below and passes through unchanged.
    orlim::Bytes shared = keys.sharedSecret(id, ephemeralX963);

    orlim::Bytes plaintext;
    try {
        orlim::Bytes key = messageKey(shared, ephemeralX963);
        orlim::secureWipe(shared.data(), shared.size());
        plaintext = orlim::AesGcm::open(key, bytes.subview(kEphemeralSize, orlim::AesGcm::nonceSize),
                                        bytes.subview(kHeaderSize), associatedData(id));
        orlim::secureWipe(key.data(), key.size());
    } catch (const orlim::CryptoError&) {
        // Only CryptoError becomes this message, which names the key ID but nothing of the
        // payload.
        throw SecretError::crypto("authentication failed for key " + id);
    }
    std::string text(plaintext.begin(), plaintext.end());
    orlim::secureWipe(plaintext.data(), plaintext.size());
    // Checked again after opening, so decrypt returns only UTF-8 text.
    if (!orlim::isValidUtf8(text)) {
        throw SecretError::crypto("plaintext is not UTF-8");
    }
    return text;
}

bool SecretEnvelope::isEnvelope(std::string_view text) { return text.starts_with(prefix); }

// The first 8 bytes of the key's SHA-256 as hex, 16 characters.
std::string SecretEnvelope::keyID(orlim::ByteView publicKeyX963) {
    orlim::Bytes digest = orlim::sha256(publicKeyX963);
    return orlim::toHex(orlim::ByteView(digest).subview(0, 8));
}

}  // namespace velto

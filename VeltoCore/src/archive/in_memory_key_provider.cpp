/*
 * Keeps P-256 private keys under the key ID that SecretEnvelope derives from each public key's
 * X9.63 bytes. sharedSecret finds a key by that ID and combines it with the ephemeral public key,
 * and publicKeys lists each ID with its public key, sorted by ID.
 */
#include "veltocore/archive/in_memory_key_provider.hpp"

#include "veltocore/archive/secret_envelope.hpp"

namespace velto {

InMemoryKeyProvider::InMemoryKeyProvider(const std::vector<orlim::P256PrivateKey>& keys) {
    for (const auto& key : keys) {
        m_keys.emplace(SecretEnvelope::keyID(key.publicKey().x963View()), key);  // the first stays
    }
}

orlim::Bytes InMemoryKeyProvider::sharedSecret(std::string_view keyID, orlim::ByteView ephemeralX963) const {
    auto found = m_keys.find(std::string(keyID));
    if (found == m_keys.end()) {
        // An unknown ID is an error, never an empty secret.
        throw SecretError::crypto("no private key for key id " + std::string(keyID));
    }
    return found->second.sharedSecret(orlim::P256PublicKey::fromX963(ephemeralX963));
}

std::map<std::string, orlim::Bytes> InMemoryKeyProvider::publicKeys() const {
    std::map<std::string, orlim::Bytes> out;
    for (const auto& [id, key] : m_keys) {
        out.emplace(id, key.publicKey().x963());
    }
    return out;
}

}  // namespace velto

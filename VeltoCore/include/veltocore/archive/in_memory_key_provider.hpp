// Organisation private keys held in memory, for example read from a PEM key
// file given on the command line. An immutable value; safe from several
// threads at once.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <orlim/crypto/p256_private_key.hpp>

#include "veltocore/archive/decryption_key_provider.hpp"

namespace velto {

class InMemoryKeyProvider final : public DecryptionKeyProvider {
public:
    // Keys are filed under their key IDs; of two keys with the same ID the
    // first stays.
    explicit InMemoryKeyProvider(const std::vector<orlim::P256PrivateKey>& keys);

    const std::map<std::string, orlim::P256PrivateKey>& keys() const { return m_keys; }

    // Throws SecretError "no private key for key id <id>" for an unknown ID;
    // orlim::CryptoError for bytes that are not a P-256 point.
    orlim::Bytes sharedSecret(std::string_view keyID, orlim::ByteView ephemeralX963) const override;
    std::map<std::string, orlim::Bytes> publicKeys() const override;

private:
    std::map<std::string, orlim::P256PrivateKey> m_keys;
};

}  // namespace velto

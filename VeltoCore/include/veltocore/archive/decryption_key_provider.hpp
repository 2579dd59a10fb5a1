// The source of organisation keys through which secret envelopes are opened,
// so that a private key may stay where it is kept. Implementations are safe to
// call from several threads at once.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <orlim/crypto/byte_view.hpp>

namespace velto {

class DecryptionKeyProvider {
public:
    virtual ~DecryptionKeyProvider() = default;

    // The raw P-256 shared secret (32 bytes) of the organisation key `keyID`
    // and the one-time public key `ephemeralX963` (65 bytes). Throws when there
    // is no such key or the agreement fails.
    virtual orlim::Bytes sharedSecret(std::string_view keyID, orlim::ByteView ephemeralX963) const = 0;
    // Key ID -> 65-byte X9.63 public key of every organisation key this
    // provider can use; empty when there is none. Never throws.
    virtual std::map<std::string, orlim::Bytes> publicKeys() const = 0;
};

}  // namespace velto

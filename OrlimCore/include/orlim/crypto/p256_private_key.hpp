// A P-256 (prime256v1) private key for key agreement: generated, or read from
// PEM (SEC1 "EC PRIVATE KEY" or PKCS#8 "PRIVATE KEY"); keys of other curves
// are refused. Copies share one immutable key; safe to use from several
// threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "orlim/crypto/byte_view.hpp"
#include "orlim/crypto/crypto_error.hpp"
#include "orlim/crypto/p256_public_key.hpp"

namespace orlim {

class P256PrivateKey {
public:
    // A fresh key from the secure random source.
    static P256PrivateKey generate();
    // Reads the one private-key block of a PEM text (other blocks, such as
    // "EC PARAMETERS" or "CERTIFICATE", are skipped). Throws CryptoError when
    // there is none or more than one, when it is encrypted, malformed, not an
    // elliptic-curve key or of a curve other than P-256.
    static P256PrivateKey fromPem(std::string_view pem);

    // SEC1 "EC PRIVATE KEY" PEM with the named curve and the public key.
    std::string sec1Pem() const;
    // PKCS#8 "PRIVATE KEY" PEM.
    std::string pkcs8Pem() const;

    P256PublicKey publicKey() const;
    // ECDH: the 32-byte X coordinate of the shared point.
    Bytes sharedSecret(const P256PublicKey& peer) const;

    struct Key;  // wraps the library's key object

private:
    explicit P256PrivateKey(std::shared_ptr<const Key> key);
    std::shared_ptr<const Key> m_key;
};

}  // namespace orlim

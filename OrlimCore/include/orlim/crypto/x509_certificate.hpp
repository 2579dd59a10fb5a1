// An X.509 certificate read from DER or PEM, as far as the organisation key
// needs it: the certificate's elliptic-curve public key. An immutable value;
// safe to share between threads.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "orlim/crypto/byte_view.hpp"
#include "orlim/crypto/crypto_error.hpp"

namespace orlim {

class X509Certificate {
public:
    // Throws CryptoError unless `der` is exactly one DER certificate.
    static X509Certificate fromDer(ByteView der);
    // The first "CERTIFICATE" block of a PEM text; throws CryptoError when
    // there is none or it is malformed.
    static X509Certificate fromPem(std::string_view pem);

    const Bytes& der() const { return m_der; }
    // The subject public key as an uncompressed X9.63 point (0x04 || X || Y,
    // each coordinate padded to the field size) when it is an elliptic-curve
    // key of any curve; nothing for other key types.
    std::optional<Bytes> ecPublicKeyX963() const;

    struct Cert;  // wraps the library's certificate object

private:
    X509Certificate(std::shared_ptr<const Cert> cert, Bytes der);
    std::shared_ptr<const Cert> m_cert;
    Bytes m_der;
};

}  // namespace orlim

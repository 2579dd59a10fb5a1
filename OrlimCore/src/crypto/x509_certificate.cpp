/*
 * Wraps one X.509 certificate parsed by OpenSSL and kept alongside its DER bytes. It loads from
 * DER or PEM and reads an EC public key as an uncompressed point.
 */
#include "orlim/crypto/x509_certificate.hpp"

#include "ec_key_util.hpp"
#include "orlim/crypto/pem.hpp"

namespace orlim {

struct X509Certificate::Cert {
    detail::X509Ptr x509;
};

X509Certificate::X509Certificate(std::shared_ptr<const Cert> cert, Bytes der)
    : m_cert(std::move(cert)), m_der(std::move(der)) {}

X509Certificate X509Certificate::fromDer(ByteView der) {
    const unsigned char* p = der.data();
    detail::X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // Trailing bytes after the certificate are refused, so the input must be exactly one
    // certificate.
    if (!x509 || p != der.data() + der.size()) {
        detail::takeOpenSslErrors();
        throw CryptoError("invalid certificate: not one DER X.509 certificate");
    }
    return X509Certificate(std::make_shared<const Cert>(Cert{std::move(x509)}), der.bytes());
}

X509Certificate X509Certificate::fromPem(std::string_view pem) {
    for (const auto& block : parsePem(pem)) {
        // The first CERTIFICATE block wins; any later ones are ignored.
        if (block.label == "CERTIFICATE") {
            return fromDer(block.der);
        }
    }
    throw CryptoError("the PEM text holds no \"CERTIFICATE\" block");
}

std::optional<Bytes> X509Certificate::ecPublicKeyX963() const {
    // get0 borrows the key owned by the certificate, so it is not freed here.
    EVP_PKEY* key = X509_get0_pubkey(m_cert->x509.get());
    if (key == nullptr) {
        detail::takeOpenSslErrors();
        return std::nullopt;
    }
    return detail::ecUncompressedPoint(key);
}

}  // namespace orlim

// Reads the public key out of an organisation key's certificate, in DER or
// PEM form. Stateless; safe from any thread.
#pragma once

#include <optional>

#include <orlim/crypto/byte_view.hpp>
#include <orlim/crypto/x509_certificate.hpp>

#include "veltocore/archive/secret_error.hpp"

namespace velto {

class CertificateKey final {
public:
    CertificateKey() = delete;

    // The certificate's elliptic-curve public key in X9.63 uncompressed form.
    // Text holding "-----BEGIN CERTIFICATE-----" is read as PEM (every line
    // that begins with "-----" dropped, the rest joined and decoded as strict
    // Base64), anything else as DER. Throws SecretError "invalid PEM
    // certificate", "invalid certificate" or "certificate does not contain a
    // P-256 key". The curve is not checked: a key of another curve fails later,
    // in SecretEnvelope::encrypt.
    static orlim::Bytes x963PublicKey(orlim::ByteView certificateData);
    // The same for a certificate already read; nothing unless its key is an
    // elliptic-curve key.
    static std::optional<orlim::Bytes> x963PublicKey(const orlim::X509Certificate& certificate);
};

}  // namespace velto

/*
 * Extracts the P-256 public key in X9.63 form from a certificate given as PEM text or DER bytes.
 * Data that is valid UTF-8 and contains the BEGIN CERTIFICATE marker is treated as PEM: its
 * non-dash lines are joined and base64-decoded. Anything else is used as DER. The DER is parsed,
 * then handed to the certificate overload, and each failure along the way is raised as
 * SecretError::crypto.
 */
#include "veltocore/archive/certificate_key.hpp"

#include <orlim/crypto/encoding.hpp>
#include <orlim/text.hpp>

namespace velto {

namespace {

constexpr std::string_view kBeginCertificate = "-----BEGIN CERTIFICATE-----";

bool startsWithLineBreak(std::string_view text, std::size_t& length) {
    // Reads text[0], so text must not be empty; pemBody only passes text from a position before
    // the end.
    unsigned char c = static_cast<unsigned char>(text[0]);
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        length = 1;
        return true;
    }
    // U+0085, U+2028, U+2029
    if (text.starts_with("\xC2\x85")) {
        length = 2;
        return true;
    }
    if (text.starts_with("\xE2\x80\xA8") || text.starts_with("\xE2\x80\xA9")) {
        length = 3;
        return true;
    }
    return false;
}

// The PEM body: every line that does not begin with "-----", joined.
std::string pemBody(std::string_view text) {
    std::string body;
    std::size_t lineStart = 0;
    auto takeLine = [&](std::size_t end) {
        std::string_view line = text.substr(lineStart, end - lineStart);
        // The BEGIN and END lines are dropped; every other line is kept in full.
        if (!line.starts_with("-----")) {
            body += line;
        }
    };
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = 0;
        // A CRLF counts as two breaks; the empty line between them adds nothing.
        if (startsWithLineBreak(text.substr(i), length)) {
            takeLine(i);
            i += length;
            lineStart = i;
        } else {
            ++i;
        }
    }
    // Takes a last line that has no line break after it.
    takeLine(text.size());
    return body;
}

}  // namespace

orlim::Bytes CertificateKey::x963PublicKey(orlim::ByteView certificateData) {
    std::string text = certificateData.string();
    orlim::Bytes der;
    if (orlim::isValidUtf8(text) && text.find(kBeginCertificate) != std::string::npos) {
        auto decoded = orlim::fromBase64(pemBody(text));
        if (!decoded) {
            throw SecretError::crypto("invalid PEM certificate");
        }
        der = std::move(*decoded);
    } else {
        // Text that is not UTF-8 or lacks the marker is taken as DER.
        der = certificateData.bytes();
    }
    std::optional<orlim::X509Certificate> certificate;
    try {
        certificate = orlim::X509Certificate::fromDer(der);
    } catch (const orlim::CryptoError&) {
        throw SecretError::crypto("invalid certificate");
    }
    // An empty result is reported as a certificate without a P-256 key.
    auto key = x963PublicKey(*certificate);
    if (!key) {
        throw SecretError::crypto("certificate does not contain a P-256 key");
    }
    return std::move(*key);
}

std::optional<orlim::Bytes> CertificateKey::x963PublicKey(const orlim::X509Certificate& certificate) {
    return certificate.ecPublicKeyX963();
}

}  // namespace velto

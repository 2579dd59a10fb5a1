/*
 * Tests CertificateKey::x963PublicKey, which reads a certificate's public key as an X9.63 point.
 * One certificate made with the openssl tool must give the same point in PEM, DER, single-line PEM
 * and CRLF PEM forms, and that point's key ID must equal the helper's. Damaged PEM, data that is
 * no certificate and an Ed25519 certificate must each raise SecretError with a set text, while a
 * P-384 key is read but cannot be sealed for.
 */
#include "veltocore/archive/certificate_key.hpp"

#include <gtest/gtest.h>

#include "archive/organisation_key_helpers.hpp"
#include "veltocore/archive/secret_envelope.hpp"

namespace velto {
namespace {

using orlim::Bytes;
using orlim::ByteView;
using testing::runOpenssl;
using testing::TempDir;

// Fails the test if a key comes back; otherwise the SecretError text must match exactly. Any other
// exception type escapes and fails the test.
void expectSecretError(ByteView data, const std::string& text) {
    try {
        CertificateKey::x963PublicKey(data);
        ADD_FAILURE() << "read a key";
    } catch (const SecretError& e) {
        EXPECT_EQ(e.text(), text);
    }
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // found again: when "\n" becomes "\r\n", the search continues past the new "\n".
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(CertificateKey, SameKeyFromEveryFormOfTheCertificate) {
    TempDir dir;
    auto org = testing::makeOrganisationKey(dir, "org");
    auto der = dir / "cert.der";
    runOpenssl({"x509", "-in", org.certFile.string(), "-outform", "DER", "-out", der.string()});

    const std::string header = "-----BEGIN CERTIFICATE-----\n";
    // Drops the header, and below everything from the END line on, leaving only the base64 lines,
    // which are then joined into one line.
    std::string body = org.certPem.substr(header.size());
    body = body.substr(0, body.find("-----END"));
    std::string oneLine = header + replaceAll(body, "\n", "") + "\n-----END CERTIFICATE-----\n";

    Bytes expected = org.key.publicKey().x963();
    for (const std::string& form : {org.certPem, TempDir::read(der), oneLine, replaceAll(org.certPem, "\n", "\r\n")}) {
        EXPECT_EQ(CertificateKey::x963PublicKey(ByteView(form)), expected);
    }
    EXPECT_EQ(SecretEnvelope::keyID(CertificateKey::x963PublicKey(ByteView(org.certPem))),
              testing::opensslKeyID(dir, org.certFile));
}

TEST(CertificateKey, RefusesWhatIsNotAP256Certificate) {
    TempDir dir;
    auto org = testing::makeOrganisationKey(dir, "org");
    std::string spaced = org.certPem;
    spaced.insert(spaced.find('\n') + 10, " ");
    expectSecretError(ByteView(spaced), "invalid PEM certificate");
    std::string urlSafe = org.certPem;
    urlSafe[urlSafe.find('\n') + 5] = '-';  // the URL-safe alphabet is not PEM's
    expectSecretError(ByteView(urlSafe), "invalid PEM certificate");
    // The wrapper is valid PEM, but four base64 characters decode to just three bytes, far too few
    // for a certificate.
    expectSecretError(ByteView("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"),
                      "invalid certificate");
    expectSecretError(ByteView(org.keyPem), "invalid certificate");
    expectSecretError(ByteView("\x30\x03\x02\x01\x01", 5), "invalid certificate");

    auto edKey = dir.write("ed.pem", runOpenssl({"genpkey", "-algorithm", "ed25519"}));
    auto edCert = dir / "ed-cert.pem";
    runOpenssl({"req", "-x509", "-new", "-key", edKey.string(), "-subj", "/CN=ed", "-days", "2", "-out",
                edCert.string()});
    expectSecretError(ByteView(TempDir::read(edCert)), "certificate does not contain a P-256 key");
}

TEST(CertificateKey, OtherCurvesAreReadButCannotBeSealedFor) {
    TempDir dir;
    auto key = dir.write("p384.pem", runOpenssl({"ecparam", "-name", "secp384r1", "-genkey"}));
    auto cert = dir / "p384-cert.pem";
    runOpenssl({"req", "-x509", "-new", "-key", key.string(), "-subj", "/CN=p384", "-days", "2", "-out",
                cert.string()});
    Bytes point = CertificateKey::x963PublicKey(ByteView(TempDir::read(cert)));
    // An uncompressed X9.63 point is one prefix byte plus two 48-byte P-384 coordinates: 1 + 2 ×
    // 48 = 97.
    EXPECT_EQ(point.size(), 97u);
    EXPECT_THROW(SecretEnvelope::encrypt("secret", point), orlim::CryptoError);
}

}  // namespace
}  // namespace velto

#include <gtest/gtest.h>

#include "orlim/crypto/crypto_error.hpp"
#include "orlim/crypto/encoding.hpp"
#include "orlim/crypto/p256_private_key.hpp"
#include "orlim/crypto/x509_certificate.hpp"
#include "testsupport/openssl_tool.hpp"
#include "testsupport/temp_dir.hpp"

namespace orlim {
namespace {

using velto::testing::runOpenssl;
using velto::testing::TempDir;

// The 26 bytes that open the DER SubjectPublicKeyInfo of every P-256 key; the
// 65-byte point follows.
const std::string kP256SpkiPrefix = "3059301306072a8648ce3d020106082a8648ce3d030107034200";

class CryptoP256 : public ::testing::Test {
protected:
    std::string file(const char* name) const { return (m_dir / name).string(); }
    std::string read(const char* name) const { return TempDir::read(m_dir / name); }

    // The public point of a key or certificate file, as the openssl tool reads it.
    Bytes opensslPoint(const std::vector<std::string>& toPublicPem) {
        auto args = toPublicPem;
        args.insert(args.end(), {"-out", file("pub.pem")});
        runOpenssl(args);
        runOpenssl({"pkey", "-pubin", "-in", file("pub.pem"), "-outform", "DER", "-out", file("pub.der")});
        std::string der = read("pub.der");
        EXPECT_EQ(der.size(), 91u);
        EXPECT_EQ(toHex(ByteView(der).subview(0, 26)), kP256SpkiPrefix);
        return ByteView(der).subview(26).bytes();
    }

    TempDir m_dir;
};

TEST_F(CryptoP256, GeneratedKeysAgree) {
    auto a = P256PrivateKey::generate();
    auto b = P256PrivateKey::generate();
    Bytes ab = a.sharedSecret(b.publicKey());
    EXPECT_EQ(ab.size(), 32u);
    EXPECT_EQ(ab, b.sharedSecret(a.publicKey()));
    EXPECT_NE(ab, a.sharedSecret(P256PrivateKey::generate().publicKey()));
    Bytes point = a.publicKey().x963();
    ASSERT_EQ(point.size(), 65u);
    EXPECT_EQ(point[0], 0x04);
    EXPECT_NE(a.publicKey(), b.publicKey());
}

TEST_F(CryptoP256, PemRoundTripsAndTheToolAgrees) {
    auto key = P256PrivateKey::generate();
    std::string sec1 = key.sec1Pem();
    std::string pkcs8 = key.pkcs8Pem();
    EXPECT_TRUE(sec1.starts_with("-----BEGIN EC PRIVATE KEY-----\n"));
    EXPECT_TRUE(pkcs8.starts_with("-----BEGIN PRIVATE KEY-----\n"));
    EXPECT_EQ(P256PrivateKey::fromPem(sec1).publicKey(), key.publicKey());
    EXPECT_EQ(P256PrivateKey::fromPem(pkcs8).publicKey(), key.publicKey());
    EXPECT_EQ(P256PrivateKey::fromPem(pkcs8).sec1Pem(), sec1);

    m_dir.write("sec1.pem", sec1);
    m_dir.write("pkcs8.pem", pkcs8);
    EXPECT_EQ(opensslPoint({"pkey", "-in", file("sec1.pem"), "-pubout"}), key.publicKey().x963());
    EXPECT_EQ(opensslPoint({"pkey", "-in", file("pkcs8.pem"), "-pubout"}), key.publicKey().x963());
}

TEST_F(CryptoP256, KeysMadeByTheToolLoadAndAgreeAsTheToolDoes) {
    std::string ecparam = runOpenssl({"ecparam", "-name", "prime256v1", "-genkey"});
    ASSERT_NE(ecparam.find("-----BEGIN EC PARAMETERS-----"), std::string::npos);
    m_dir.write("a.pem", ecparam);
    runOpenssl({"pkcs8", "-topk8", "-nocrypt", "-in", file("a.pem"), "-out", file("a8.pem")});
    auto a = P256PrivateKey::fromPem(ecparam);
    EXPECT_EQ(P256PrivateKey::fromPem(read("a8.pem")).publicKey(), a.publicKey());
    EXPECT_EQ(opensslPoint({"pkey", "-in", file("a.pem"), "-pubout"}), a.publicKey().x963());

    auto b = P256PrivateKey::generate();
    m_dir.write("b.pem", b.pkcs8Pem());
    runOpenssl({"pkey", "-in", file("b.pem"), "-pubout", "-out", file("b-pub.pem")});
    runOpenssl({"pkeyutl", "-derive", "-inkey", file("a.pem"), "-peerkey", file("b-pub.pem"), "-out",
                file("secret.bin")});
    EXPECT_EQ(ByteView(read("secret.bin")).bytes(), a.sharedSecret(b.publicKey()));
}

TEST_F(CryptoP256, RefusesOtherCurvesAndKeyTypes) {
    std::string p384 = runOpenssl({"ecparam", "-name", "secp384r1", "-genkey"});
    try {
        P256PrivateKey::fromPem(p384);
        FAIL() << "a secp384r1 key loaded";
    } catch (const CryptoError& e) {
        EXPECT_NE(std::string(e.what()).find("secp384r1"), std::string::npos) << e.what();
    }
    m_dir.write("p384.pem", p384);
    runOpenssl({"pkcs8", "-topk8", "-nocrypt", "-in", file("p384.pem"), "-out", file("p384-8.pem")});
    EXPECT_THROW(P256PrivateKey::fromPem(read("p384-8.pem")), CryptoError);
    EXPECT_THROW(P256PrivateKey::fromPem(runOpenssl({"genpkey", "-algorithm", "ed25519"})), CryptoError);
}

TEST_F(CryptoP256, RefusesUnusablePrivateKeyPem) {
    auto key = P256PrivateKey::generate();
    m_dir.write("k.pem", key.pkcs8Pem());
    std::string encrypted =
        runOpenssl({"pkcs8", "-topk8", "-in", file("k.pem"), "-passout", "pass:secret", "-v2", "aes-256-cbc"});
    std::string sec1 = key.sec1Pem();
    std::string damaged = sec1;
    damaged[40] = damaged[40] == 'A' ? 'B' : 'A';
    const std::pair<std::string, const char*> cases[] = {
        {"", "empty"},
        {sec1 + P256PrivateKey::generate().sec1Pem(), "two keys"},
        {encrypted, "encrypted PKCS#8"},
        {"-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC PRIVATE KEY-----\n", "not DER"},
        {damaged, "damaged DER"},
    };
    for (const auto& [pem, why] : cases) {
        SCOPED_TRACE(why);
        EXPECT_THROW(P256PrivateKey::fromPem(pem), CryptoError);
    }
}

TEST_F(CryptoP256, PublicKeyMustBeAnUncompressedPointOnTheCurve) {
    Bytes good = P256PrivateKey::generate().publicKey().x963();
    EXPECT_EQ(P256PublicKey::fromX963(good).x963(), good);

    Bytes offCurve = good;
    offCurve.back() ^= 0x01;
    Bytes compressed(good.begin(), good.begin() + 33);
    compressed[0] = static_cast<std::uint8_t>(0x02 | (good.back() & 1));
    Bytes hybrid = good;
    hybrid[0] = 0x06;
    Bytes zeros(65, 0);
    zeros[0] = 0x04;
    const std::pair<Bytes, const char*> cases[] = {
        {offCurve, "off the curve"},
        {compressed, "compressed"},
        {hybrid, "hybrid form"},
        {zeros, "(0, 0)"},
        {Bytes(good.begin(), good.end() - 1), "64 bytes"},
        {[&] { Bytes b = good; b.push_back(0); return b; }(), "66 bytes"},
        {{}, "empty"},
    };
    for (const auto& [bytes, why] : cases) {
        SCOPED_TRACE(why);
        EXPECT_THROW(P256PublicKey::fromX963(bytes), CryptoError);
    }
}

TEST_F(CryptoP256, CertificatePublicKeyInPemAndDer) {
    auto key = P256PrivateKey::generate();
    m_dir.write("k.pem", key.sec1Pem());
    runOpenssl({"req", "-x509", "-new", "-key", file("k.pem"), "-subj", "/CN=Velto test", "-days", "2", "-out",
                file("c.pem")});
    runOpenssl({"x509", "-in", file("c.pem"), "-outform", "DER", "-out", file("c.der")});

    auto fromPem = X509Certificate::fromPem(read("c.pem"));
    auto fromDer = X509Certificate::fromDer(read("c.der"));
    EXPECT_EQ(fromPem.der(), ByteView(read("c.der")).bytes());
    EXPECT_EQ(fromPem.ecPublicKeyX963(), key.publicKey().x963());
    EXPECT_EQ(fromDer.ecPublicKeyX963(), key.publicKey().x963());
    EXPECT_EQ(opensslPoint({"x509", "-in", file("c.pem"), "-noout", "-pubkey"}), key.publicKey().x963());

    std::string der = read("c.der");
    EXPECT_THROW(X509Certificate::fromDer(der + '\0'), CryptoError);
    EXPECT_THROW(X509Certificate::fromDer(std::string_view(der).substr(0, der.size() - 1)), CryptoError);
    EXPECT_THROW(X509Certificate::fromDer("not a certificate"), CryptoError);
    EXPECT_THROW(X509Certificate::fromPem(key.sec1Pem()), CryptoError);
}

TEST_F(CryptoP256, CertificatesOfOtherKeys) {
    m_dir.write("p384.pem", runOpenssl({"ecparam", "-name", "secp384r1", "-genkey", "-noout"}));
    runOpenssl({"req", "-x509", "-new", "-key", file("p384.pem"), "-subj", "/CN=p384", "-days", "2", "-out",
                file("p384-cert.pem")});
    auto point = X509Certificate::fromPem(read("p384-cert.pem")).ecPublicKeyX963();
    ASSERT_TRUE(point);
    EXPECT_EQ(point->size(), 97u);
    EXPECT_THROW(P256PublicKey::fromX963(*point), CryptoError);

    m_dir.write("ed.pem", runOpenssl({"genpkey", "-algorithm", "ed25519"}));
    runOpenssl({"req", "-x509", "-new", "-key", file("ed.pem"), "-subj", "/CN=ed", "-days", "2", "-out",
                file("ed-cert.pem")});
    EXPECT_FALSE(X509Certificate::fromPem(read("ed-cert.pem")).ecPublicKeyX963());
}

}  // namespace
}  // namespace orlim

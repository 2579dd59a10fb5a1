/*
 * Holds a P-256 private key as an OpenSSL key object inside an immutable Key, shared by every copy
 * of P256PrivateKey. Keys come from generate or from PEM text in SEC1 ("EC PRIVATE KEY") or PKCS#8
 * ("PRIVATE KEY") form. Loaded keys must pass requireP256 before an object is built. A key can be
 * written back in either PEM form, give its public point, and run ECDH against a peer public key;
 * exported DER buffers are wiped when freed.
 */
#include "orlim/crypto/p256_private_key.hpp"

#include <openssl/x509.h>

#include "ec_key_util.hpp"
#include "orlim/crypto/pem.hpp"

namespace orlim {

struct P256PrivateKey::Key {
    detail::PkeyPtr pkey;
};

namespace {

using Pkcs8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO,
                                 detail::OsslDeleter<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;

constexpr std::string_view kSec1Label = "EC PRIVATE KEY";
constexpr std::string_view kPkcs8Label = "PRIVATE KEY";

detail::PkeyPtr decodeSec1(const Bytes& der) {
    const unsigned char* p = der.data();
    // d2i advances p past what it read; anything left over is trailing bytes, which are refused.
    detail::PkeyPtr pkey(d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, static_cast<long>(der.size())));
    if (!pkey || p != der.data() + der.size()) {
        detail::throwOpenSsl("invalid EC PRIVATE KEY");
    }
    return pkey;
}

detail::PkeyPtr decodePkcs8(const Bytes& der) {
    const unsigned char* p = der.data();
    Pkcs8Ptr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())));
    if (!info || p != der.data() + der.size()) {
        detail::throwOpenSsl("invalid PKCS#8 PRIVATE KEY");
    }
    // Converts the parsed PKCS#8 structure into a key; the structure itself is freed when info
    // goes out of scope.
    detail::PkeyPtr pkey(EVP_PKCS82PKEY(info.get()));
    if (!pkey) {
        detail::throwOpenSsl("invalid PKCS#8 PRIVATE KEY");
    }
    return pkey;
}

// Refuses every key but a sound P-256 key pair.
void requireP256(EVP_PKEY* pkey) {
    // nullopt means the key is not an EC key or its curve name could not be read.
    auto group = detail::ecGroupName(pkey);
    if (!group) {
        throw CryptoError("the private key is not a P-256 (prime256v1) elliptic-curve key");
    }
    if (*group != detail::kP256GroupName) {
        throw CryptoError("the private key is on the curve " + *group + ", expected P-256 (prime256v1)");
    }
    detail::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr));
    // EVP_PKEY_check validates the whole pair, not just the public point.
    if (!ctx || EVP_PKEY_check(ctx.get()) != 1) {
        detail::throwOpenSsl("the P-256 private key is not valid");
    }
}

}  // namespace

P256PrivateKey::P256PrivateKey(std::shared_ptr<const Key> key) : m_key(std::move(key)) {}

P256PrivateKey P256PrivateKey::generate() {
    detail::PkeyPtr pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!pkey) {
        detail::throwOpenSsl("P-256 key generation failed");
    }
    return P256PrivateKey(std::make_shared<const Key>(Key{std::move(pkey)}));
}

P256PrivateKey P256PrivateKey::fromPem(std::string_view pem) {
    const PemBlock* found = nullptr;
    auto blocks = parsePem(pem);
    for (const auto& block : blocks) {
        // Every block is scanned, so an encrypted key is refused even when an unencrypted one is
        // also present.
        if (block.label == "ENCRYPTED PRIVATE KEY") {
            throw CryptoError("the private key is encrypted; give an unencrypted key");
        }
        if (block.label == kSec1Label || block.label == kPkcs8Label) {
            // Two keys are refused even when both are in the same format, so the choice is never
            // ambiguous.
            if (found) {
                throw CryptoError("the PEM text holds more than one private key");
            }
            found = &block;
        }
    }
    if (!found) {
        throw CryptoError("the PEM text holds no \"EC PRIVATE KEY\" or \"PRIVATE KEY\" block");
    }
    // Only the two accepted labels reach here, so the label alone picks the decoder.
    detail::PkeyPtr pkey = found->label == kSec1Label ? decodeSec1(found->der) : decodePkcs8(found->der);
    requireP256(pkey.get());
    return P256PrivateKey(std::make_shared<const Key>(Key{std::move(pkey)}));
}

std::string P256PrivateKey::sec1Pem() const {
    unsigned char* der = nullptr;
    // i2d_PrivateKey allocates the DER buffer, which holds the EC key in its SEC1 form.
    int size = i2d_PrivateKey(m_key->pkey.get(), &der);
    if (size <= 0) {
        detail::throwOpenSsl("cannot encode the private key");
    }
    std::string pem = writePem(kSec1Label, ByteView(der, static_cast<std::size_t>(size)));
    // OPENSSL_clear_free zeroes the secret DER bytes before releasing them.
    OPENSSL_clear_free(der, static_cast<std::size_t>(size));
    return pem;
}

std::string P256PrivateKey::pkcs8Pem() const {
    Pkcs8Ptr info(EVP_PKEY2PKCS8(m_key->pkey.get()));
    if (!info) {
        detail::throwOpenSsl("cannot encode the private key");
    }
    unsigned char* der = nullptr;
    int size = i2d_PKCS8_PRIV_KEY_INFO(info.get(), &der);
    if (size <= 0) {
        detail::throwOpenSsl("cannot encode the private key");
    }
    std::string pem = writePem(kPkcs8Label, ByteView(der, static_cast<std::size_t>(size)));
    OPENSSL_clear_free(der, static_cast<std::size_t>(size));
    return pem;
}

P256PublicKey P256PrivateKey::publicKey() const {
    // Reads the point from the private key and rebuilds it through fromX963, which validates it
    // again.
    auto point = detail::ecUncompressedPoint(m_key->pkey.get());
    if (!point) {
        throw CryptoError("cannot read the public key of the private key");
    }
    return P256PublicKey::fromX963(*point);
}

Bytes P256PrivateKey::sharedSecret(const P256PublicKey& peer) const {
    // The peer key is rebuilt from its bytes, so it is checked against the curve before agreement.
    detail::PkeyPtr peerKey = detail::p256PublicPkey(peer.x963View());
    detail::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, m_key->pkey.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peerKey.get()) != 1) {
        detail::throwOpenSsl("P-256 key agreement failed");
    }
    std::size_t size = 0;
    // The first derive call has a null buffer and only reports the secret size.
    if (EVP_PKEY_derive(ctx.get(), nullptr, &size) != 1) {
        detail::throwOpenSsl("P-256 key agreement failed");
    }
    Bytes secret(size);
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &size) != 1) {
        detail::throwOpenSsl("P-256 key agreement failed");
    }
    secret.resize(size);
    return secret;
}

}  // namespace orlim

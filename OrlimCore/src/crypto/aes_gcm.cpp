/*
 * Encrypts and decrypts with AES-256-GCM through OpenSSL's EVP interface. seal returns the
 * ciphertext followed by the tag. open splits the tag off the end, decrypts, and returns the
 * plaintext only when the tag verifies against the key, nonce and associated data.
 */
#include "orlim/crypto/aes_gcm.hpp"

#include <climits>

#include "openssl_util.hpp"

namespace orlim {

namespace {

// Sizes are checked before OpenSSL is called. The cipher is chosen first and the nonce length is
// set before the key and nonce go in, as GCM needs; -1 keeps the direction given in the first
// call.
detail::CipherCtxPtr makeContext(ByteView key, ByteView nonce, bool encrypt) {
    if (key.size() != AesGcm::keySize) {
        throw CryptoError("AES-256-GCM key must be 32 bytes, got " + std::to_string(key.size()));
    }
    if (nonce.size() != AesGcm::nonceSize) {
        throw CryptoError("AES-GCM nonce must be 12 bytes, got " + std::to_string(nonce.size()));
    }
    detail::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        detail::throwOpenSsl("cannot create a cipher context");
    }
    detail::check(EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0),
                  "AES-GCM init failed");
    detail::check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr),
                  "AES-GCM nonce length failed");
    detail::check(EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data(), -1),
                  "AES-GCM key setup failed");
    return ctx;
}

// OpenSSL takes lengths as int, so anything past INT_MAX is refused rather than truncated.
void checkedLength(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) {
        throw CryptoError("AES-GCM input too large");
    }
}

void addAad(EVP_CIPHER_CTX* ctx, ByteView aad) {
    if (aad.empty()) {
        return;
    }
    checkedLength(aad.size());
    int ignored = 0;
    // A null output buffer marks the bytes as associated data, which must come before any
    // plaintext or ciphertext.
    detail::check(EVP_CipherUpdate(ctx, nullptr, &ignored, aad.data(), static_cast<int>(aad.size())),
                  "AES-GCM associated data failed");
}

}  // namespace

Bytes AesGcm::seal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad) {
    checkedLength(plaintext.size());
    auto ctx = makeContext(key, nonce, true);
    addAad(ctx.get(), aad);
    // Holds the ciphertext and the tag. GCM adds no padding, so the ciphertext is as long as the
    // plaintext, and the final step adds no bytes.
    Bytes out(plaintext.size() + tagSize);
    int written = 0;
    if (!plaintext.empty()) {
        detail::check(EVP_EncryptUpdate(ctx.get(), out.data(), &written, plaintext.data(),
                                        static_cast<int>(plaintext.size())),
                      "AES-GCM encryption failed");
    }
    int final = 0;
    detail::check(EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &final), "AES-GCM encryption failed");
    std::size_t size = static_cast<std::size_t>(written + final);
    detail::check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize), out.data() + size),
                  "AES-GCM tag failed");
    // An empty plaintext skips the update and seals to the tag alone.
    out.resize(size + tagSize);
    return out;
}

Bytes AesGcm::open(ByteView key, ByteView nonce, ByteView sealed, ByteView aad) {
    if (sealed.size() < tagSize) {
        throw CryptoError("AES-GCM input is shorter than its tag");
    }
    checkedLength(sealed.size());
    auto ctx = makeContext(key, nonce, false);
    addAad(ctx.get(), aad);
    std::size_t cipherSize = sealed.size() - tagSize;
    Bytes out(cipherSize);
    int written = 0;
    if (cipherSize > 0) {
        detail::check(EVP_DecryptUpdate(ctx.get(), out.data(), &written, sealed.data(), static_cast<int>(cipherSize)),
                      "AES-GCM decryption failed");
    }
    // The tag is copied out because the OpenSSL control call takes a non-const pointer.
    Bytes tag(sealed.begin() + cipherSize, sealed.end());
    detail::check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()),
                  "AES-GCM tag failed");
    int final = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &final) != 1) {
        detail::takeOpenSslErrors();
        // The decrypted bytes are wiped so that unauthenticated plaintext never leaves this
        // function; the OpenSSL error queue is emptied first.
        OPENSSL_cleanse(out.data(), out.size());
        throw CryptoError("AES-GCM authentication failed");
    }
    out.resize(static_cast<std::size_t>(written + final));
    return out;
}

}  // namespace orlim

/*
 * Derives keys with HKDF over SHA-256 through OpenSSL's KDF interface. Each of the three public
 * entry points picks a mode: extract-and-expand, extract only or expand only. They share derive,
 * which fetches the algorithm, builds a parameter list and writes length bytes. Failures throw
 * CryptoError.
 */
#include "orlim/crypto/hkdf.hpp"

#include <openssl/core_names.h>
#include <openssl/kdf.h>

#include "openssl_util.hpp"

namespace orlim {

namespace {

using KdfPtr = std::unique_ptr<EVP_KDF, detail::OsslDeleter<EVP_KDF, EVP_KDF_free>>;
using KdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, detail::OsslDeleter<EVP_KDF_CTX, EVP_KDF_CTX_free>>;

// OSSL_PARAM wants non-const pointers; OpenSSL only reads through them.
void* mutableData(ByteView view) {
    // Gives empty input a non-null address; the size passed alongside stays zero.
    static std::uint8_t empty = 0;
    return view.empty() ? &empty : const_cast<std::uint8_t*>(view.data());
}

Bytes derive(int mode, ByteView key, ByteView salt, ByteView info, std::size_t length) {
    KdfPtr kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    if (!kdf) {
        detail::throwOpenSsl("HKDF is not available");
    }
    KdfCtxPtr ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) {
        detail::throwOpenSsl("cannot create an HKDF context");
    }
    // A non-const array, because the UTF-8 parameter constructor takes char*.
    char digest[] = "SHA256";
    // Room for mode, digest, key, salt, info and the end marker.
    OSSL_PARAM params[6];
    std::size_t n = 0;
    params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, mutableData(key), key.size());
    // Empty salt and info are left out rather than passed as zero-length values.
    if (!salt.empty()) {
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, mutableData(salt), salt.size());
    }
    if (!info.empty()) {
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, mutableData(info), info.size());
    }
    params[n] = OSSL_PARAM_construct_end();
    Bytes out(length);
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
        detail::throwOpenSsl("HKDF-SHA-256 failed");
    }
    return out;
}

}  // namespace

Bytes hkdfSha256(ByteView inputKey, ByteView salt, ByteView info, std::size_t length) {
    // 255 * 32 = 8160 is the HKDF limit of 255 blocks of one 32-byte hash.
    if (length == 0 || length > 255 * 32) {
        throw CryptoError("HKDF-SHA-256 output length must be 1 to 8160 bytes");
    }
    return derive(EVP_KDF_HKDF_MODE_EXTRACT_AND_EXPAND, inputKey, salt, info, length);
}

Bytes hkdfSha256Extract(ByteView inputKey, ByteView salt) {
    // Extract returns the 32-byte pseudorandom key that hkdfSha256Expand expects.
    return derive(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, inputKey, salt, {}, 32);
}

Bytes hkdfSha256Expand(ByteView pseudorandomKey, ByteView info, std::size_t length) {
    // A key shorter than one hash length is refused before OpenSSL sees it.
    if (pseudorandomKey.size() < 32) {
        throw CryptoError("HKDF-SHA-256 pseudorandom key must be at least 32 bytes");
    }
    if (length == 0 || length > 255 * 32) {
        throw CryptoError("HKDF-SHA-256 output length must be 1 to 8160 bytes");
    }
    return derive(EVP_KDF_HKDF_MODE_EXPAND_ONLY, pseudorandomKey, {}, info, length);
}

}  // namespace orlim

// Private helpers of the crypto layer: owning handles for OpenSSL objects and
// the conversion of the OpenSSL error queue into CryptoError.
#pragma once

#include <memory>
#include <string>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "orlim/crypto/crypto_error.hpp"

namespace orlim::detail {

template <class T, void (*Free)(T*)>
struct OsslDeleter {
    void operator()(T* p) const { Free(p); }
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, OsslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OsslDeleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, OsslDeleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, OsslDeleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, OsslDeleter<X509, X509_free>>;

// Drains the thread's OpenSSL error queue into text ("" when it is empty).
inline std::string takeOpenSslErrors() {
    std::string text;
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) {
            text += "; ";
        }
        text += buffer;
    }
    return text;
}

// Throws CryptoError "<what>" followed by OpenSSL's reason when it gave one.
[[noreturn]] inline void throwOpenSsl(const std::string& what) {
    std::string reason = takeOpenSslErrors();
    throw CryptoError(reason.empty() ? what : what + " (" + reason + ")");
}

inline void check(int rc, const char* what) {
    if (rc != 1) {
        throwOpenSsl(what);
    }
}

}  // namespace orlim::detail

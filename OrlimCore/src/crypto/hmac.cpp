#include "orlim/crypto/hmac.hpp"

#include <openssl/hmac.h>

#include "openssl_util.hpp"

namespace orlim {

Bytes hmacSha256(ByteView key, ByteView data) {
    static const std::uint8_t kNoKey = 0;
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    // HMAC() takes a null key as "no key"; an empty key must still be a key.
    const void* keyData = key.empty() ? &kNoKey : key.data();
    if (HMAC(EVP_sha256(), keyData, static_cast<int>(key.size()), data.data(), data.size(), out.data(),
             &size) == nullptr) {
        detail::throwOpenSsl("HMAC-SHA-256 failed");
    }
    out.resize(size);
    return out;
}

}  // namespace orlim

/*
 * Compares byte views in time independent of where they differ, and wipes memory with a cleanse
 * the compiler cannot drop.
 */
#include "orlim/crypto/byte_view.hpp"

#include <openssl/crypto.h>

namespace orlim {

bool constantTimeEquals(ByteView a, ByteView b) {
    if (a.size() != b.size()) {
        return false;
    }
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void secureWipe(void* data, std::size_t size) {
    if (data != nullptr && size > 0) {
        OPENSSL_cleanse(data, size);
    }
}

}  // namespace orlim

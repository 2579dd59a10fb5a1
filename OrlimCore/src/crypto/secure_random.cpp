/*
 * Fills a buffer with bytes from OpenSSL's random generator and throws CryptoError if it fails.
 */
#include "orlim/crypto/secure_random.hpp"

#include <climits>

#include <openssl/rand.h>

#include "openssl_util.hpp"

namespace orlim {

Bytes randomBytes(std::size_t count) {
    Bytes out(count);
    std::size_t done = 0;
    while (done < count) {
        // RAND_bytes takes an int length, so larger requests go in chunks of at most INT_MAX.
        int chunk = static_cast<int>(std::min<std::size_t>(count - done, INT_MAX));
        if (RAND_bytes(out.data() + done, chunk) != 1) {
            detail::throwOpenSsl("the secure random source failed");
        }
        done += static_cast<std::size_t>(chunk);
    }
    return out;
}

}  // namespace orlim

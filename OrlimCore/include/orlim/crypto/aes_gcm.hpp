// AES-256-GCM with a 96-bit nonce and a 128-bit tag. Sealed output is the
// ciphertext followed by the tag (the "combined" form without the nonce).
// Thread-safe.
#pragma once

#include <cstddef>

#include "orlim/crypto/byte_view.hpp"
#include "orlim/crypto/crypto_error.hpp"

namespace orlim {

struct AesGcm {
    static constexpr std::size_t keySize = 32;
    static constexpr std::size_t nonceSize = 12;
    static constexpr std::size_t tagSize = 16;

    // Returns ciphertext || tag (plaintext size + 16 bytes). The caller gives a
    // nonce never used before with this key. Throws CryptoError for a key or
    // nonce of the wrong size.
    static Bytes seal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad = {});
    // Opens ciphertext || tag. Throws CryptoError when the tag does not verify
    // (any change to key, nonce, ciphertext, tag or aad) or the input is
    // shorter than a tag; no plaintext is returned then.
    static Bytes open(ByteView key, ByteView nonce, ByteView sealed, ByteView aad = {});
};

}  // namespace orlim

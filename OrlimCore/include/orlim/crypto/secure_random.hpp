// Bytes from the operating system's cryptographically secure random source.
// Thread-safe.
#pragma once

#include <cstddef>

#include "orlim/crypto/byte_view.hpp"
#include "orlim/crypto/crypto_error.hpp"

namespace orlim {

// Throws CryptoError when the source fails.
Bytes randomBytes(std::size_t count);

}  // namespace orlim

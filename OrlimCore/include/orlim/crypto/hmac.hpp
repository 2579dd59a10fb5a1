// HMAC-SHA-256 (RFC 2104). Thread-safe.
#pragma once

#include "orlim/crypto/byte_view.hpp"
#include "orlim/crypto/crypto_error.hpp"

namespace orlim {

// The 32-byte code of `data` under `key` (a key of any length).
Bytes hmacSha256(ByteView key, ByteView data);

}  // namespace orlim

// HKDF with SHA-256 (RFC 5869). An empty salt means the RFC's default, 32 zero
// bytes. Thread-safe.
#pragma once

#include <cstddef>

#include "orlim/crypto/byte_view.hpp"
#include "orlim/crypto/crypto_error.hpp"

namespace orlim {

// Extract then expand: `length` bytes (at most 255 * 32) of output keying material.
Bytes hkdfSha256(ByteView inputKey, ByteView salt, ByteView info, std::size_t length);
// The 32-byte pseudorandom key of the extract step.
Bytes hkdfSha256Extract(ByteView inputKey, ByteView salt);
// The expand step over a pseudorandom key of at least 32 bytes.
Bytes hkdfSha256Expand(ByteView pseudorandomKey, ByteView info, std::size_t length);

}  // namespace orlim

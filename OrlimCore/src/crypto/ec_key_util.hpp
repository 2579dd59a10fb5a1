// Private helpers shared by the P-256 key and certificate types.
#pragma once

#include <optional>
#include <string>

#include "openssl_util.hpp"
#include "orlim/crypto/byte_view.hpp"

namespace orlim::detail {

constexpr const char* kP256GroupName = "prime256v1";

// A public key object for 65 X9.63 bytes; throws CryptoError unless the bytes
// are an uncompressed point on P-256.
PkeyPtr p256PublicPkey(ByteView x963);

// The curve name of an elliptic-curve key; nothing for other keys or keys
// with explicit (unnamed) parameters.
std::optional<std::string> ecGroupName(EVP_PKEY* pkey);

// 0x04 || X || Y with each coordinate padded to the field size; nothing when
// the key is not an elliptic-curve key.
std::optional<Bytes> ecUncompressedPoint(EVP_PKEY* pkey);

}  // namespace orlim::detail

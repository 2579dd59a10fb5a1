// Hexadecimal and Base64 text for bytes. Decoding is strict: Base64 takes the
// standard alphabet with "=" padding to a multiple of four characters and zero
// pad bits; whitespace, missing or extra padding and the URL-safe alphabet are
// refused. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orlim/crypto/byte_view.hpp"

namespace orlim {

// Two lower-case digits per byte, no separators.
std::string toHex(ByteView data);
// Either case; nothing for an odd length or a non-hex character.
std::optional<Bytes> fromHex(std::string_view text);

// Standard alphabet with padding, no line breaks.
std::string toBase64(ByteView data);
// Nothing unless `text` is canonical padded standard Base64.
std::optional<Bytes> fromBase64(std::string_view text);

}  // namespace orlim

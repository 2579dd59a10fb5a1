// The canonical JSON form and the hash from which stored objects are named.
// Stateless; thread-safe.
#pragma once

#include <optional>
#include <string>

#include <orlim/crypto/byte_view.hpp>

namespace velto {

// The form from which object names are computed: the bytes parsed as JSON
// (a top-level scalar allowed) and written pretty-printed with keys sorted
// by their UTF-8 bytes, slashes unescaped and whole numbers as integers.
// Documents that differ only in key order, whitespace or escaping give the
// same bytes. Nothing when `data` is not JSON, nesting deeper than
// orlim::kMaxJsonDepth included. Fixed for ever: names rest on it. Every
// line of the form starts at a byte of its own in `data` (a value or a
// closing bracket) and is indented by at most 2 * kMaxJsonDepth spaces, so
// the form stays within about 2 * kMaxJsonDepth + 8 bytes per input byte.
std::optional<std::string> canonicalJSON(orlim::ByteView data);

// 64 lower-case hexadecimal digits.
std::string sha256Hex(orlim::ByteView data);

}  // namespace velto

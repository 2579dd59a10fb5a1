// PEM text (RFC 7468): labelled blocks of Base64 DER between BEGIN and END
// lines. Reading is strict inside a block (no headers, no blank or spaced
// lines, strict Base64); text between blocks is ignored. Thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orlim/crypto/byte_view.hpp"
#include "orlim/crypto/crypto_error.hpp"

namespace orlim {

struct PemBlock {
    std::string label;  // "CERTIFICATE", "EC PRIVATE KEY", ...
    Bytes der;
};

// Every block in order. Throws CryptoError naming the fault for a block that
// does not end, a mismatched END line or a body that is not strict Base64.
std::vector<PemBlock> parsePem(std::string_view text);
// One block with 64-character lines and a final line break.
std::string writePem(std::string_view label, ByteView der);

}  // namespace orlim

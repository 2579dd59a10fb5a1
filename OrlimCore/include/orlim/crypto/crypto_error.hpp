// The one error type of the crypto layer: bad input (a malformed key, PEM or
// Base64 text, a tag that does not verify) and failures of the underlying
// library alike. Immutable; safe to share between threads.
#pragma once

#include <stdexcept>
#include <string>

namespace orlim {

class CryptoError : public std::runtime_error {
public:
    explicit CryptoError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace orlim

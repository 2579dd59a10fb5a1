/*
 * Builds the secrets error: message prefixed, bare text kept separately.
 */
#include "veltocore/archive/secret_error.hpp"

namespace velto {

SecretError::SecretError(std::string text)
    : std::runtime_error("Encrypted secret: " + text), m_text(std::move(text)) {}

SecretError SecretError::crypto(std::string text) { return SecretError(std::move(text)); }

}  // namespace velto

/*
 * Trims white space and line breaks around the secret, then asks SecretEnvelope whether the rest
 * is an envelope.
 */
#include "instances/sealed_secret.hpp"

#include <orlim/unicode_scalars.hpp>

#include "veltocore/archive/secret_envelope.hpp"

namespace velto {

bool isSealedSecret(std::string_view secret) {
    return SecretEnvelope::isEnvelope(orlim::trimScalars(secret, orlim::isWhitespaceOrNewline));
}

}  // namespace velto

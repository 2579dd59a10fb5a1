/*
 * Prints the key ID that SecretEnvelope derives from the --cert certificate's public key, then
 * that public key in Base64; no secret is read.
 */
#include <orlim/crypto/encoding.hpp>

#include "command_failure.hpp"
#include "commands.hpp"
#include "key_files.hpp"
#include "veltocore/archive/secret_envelope.hpp"

namespace velto::cli {

int keyInfoCommand(const Arguments& arguments, std::ostream& out) {
    std::optional<std::string> certificate = arguments.option("--cert");
    if (!certificate) {
        fail("--cert <certificate.pem> is required");
    }
    const orlim::Bytes publicKey = certificatePublicKey(*certificate);
    out << "key id:     " << SecretEnvelope::keyID(publicKey) << '\n';
    out << "public key: " << orlim::toBase64(publicKey) << '\n';
    return 0;
}

}  // namespace velto::cli

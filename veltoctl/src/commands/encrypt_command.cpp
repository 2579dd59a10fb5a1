/*
 * Seals a secret for the public key in the --cert certificate and prints the envelope on one line.
 * A missing --cert fails before anything is read, and any encryption exception becomes a
 * CommandFailure carrying its message.
 */
#include "command_failure.hpp"
#include "commands.hpp"
#include "key_files.hpp"
#include "secret_input.hpp"
#include "veltocore/archive/secret_envelope.hpp"

namespace velto::cli {

int encryptCommand(const Arguments& arguments, std::ostream& out) {
    std::optional<std::string> certificate = arguments.option("--cert");
    if (!certificate) {
        fail("--cert <certificate.pem> is required");
    }
    // The certificate is checked before the secret is asked for.
    const orlim::Bytes recipient = certificatePublicKey(*certificate);
    const std::string secret = readSecret(arguments.operand(0));
    std::string envelope;
    try {
        envelope = SecretEnvelope::encrypt(secret, recipient);
    } catch (const std::exception& e) {
        fail(e.what());
    }
    out << envelope << '\n';
    return 0;
}

}  // namespace velto::cli

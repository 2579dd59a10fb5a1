/*
 * Opens one secret envelope with only the private key from the --key file and prints the plaintext
 * followed by a newline. The key file is read before the secret is, and any decryption exception
 * becomes a CommandFailure carrying its message.
 */
#include "command_failure.hpp"
#include "commands.hpp"
#include "key_files.hpp"
#include "secret_input.hpp"
#include "veltocore/archive/in_memory_key_provider.hpp"
#include "veltocore/archive/secret_envelope.hpp"

namespace velto::cli {

// Tests exactly the key file given; the installed keys are never consulted.
int decryptCommand(const Arguments& arguments, std::ostream& out) {
    std::optional<std::string> keyFile = arguments.option("--key");
    if (!keyFile) {
        fail("--key <org.key.pem> is required");
    }
    const InMemoryKeyProvider keys({privateKeyFromFile(*keyFile)});
    const std::string value = readSecret(arguments.operand(0));
    std::string plaintext;
    try {
        plaintext = SecretEnvelope::decrypt(value, keys);
    } catch (const std::exception& e) {
        fail(e.what());
    }
    out << plaintext << '\n';
    return 0;
}

}  // namespace velto::cli

/*
 * Lists every key ID the keychain-identity provider can use, then each refusal it reports, and
 * only after printing both fails when no key ID was found, naming the folders where the key file
 * belongs. The arguments are ignored.
 */
#include "command_failure.hpp"
#include "commands.hpp"
#include "veltocore/archive/keychain_identity_key_provider.hpp"

namespace velto::cli {

int keysCommand(const Arguments&, std::ostream& out) {
    const KeychainIdentityKeyProvider provider;
    const std::vector<std::string> keyIDs = provider.availableKeyIDs();
    for (const std::string& keyID : keyIDs) {
        out << keyID << '\n';
    }
    for (const std::string& refusal : provider.refusals()) {
        out << "not used: " << refusal << '\n';
    }
    // No key is a failure, so that a script can tell.
    if (keyIDs.empty()) {
        fail("No P-256 identity found. Install the Velto organisation key file (certificate and key in one .pem) "
             "in " + provider.folderHint(provider.folders()) + ".");
    }
    return 0;
}

}  // namespace velto::cli

#include "commands.hpp"
#include "veltocore/archive/keychain_identity_key_provider.hpp"

namespace velto::cli {

int keysCommand(const Arguments&, std::ostream& out) {
    const KeychainIdentityKeyProvider provider;
    const std::vector<std::string> keyIDs = provider.availableKeyIDs();
    if (keyIDs.empty()) {
        out << "No P-256 identity found. Install the Velto organisation key file (certificate and key in one .pem) "
               "in /etc/velto/keys/.\n";
    }
    for (const std::string& keyID : keyIDs) {
        out << keyID << '\n';
    }
    for (const std::string& refusal : provider.refusals()) {
        out << "not used: " << refusal << '\n';
    }
    return 0;
}

}  // namespace velto::cli

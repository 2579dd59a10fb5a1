#include "commands.hpp"
#include "veltocore/archive/keychain_identity_key_provider.hpp"

namespace velto::cli {

int keysCommand(const Arguments&, std::ostream& out) {
    const std::vector<std::string> keyIDs = KeychainIdentityKeyProvider().availableKeyIDs();
    if (keyIDs.empty()) {
        out << "No P-256 identity found. Deploy the Velto organisation key profile.\n";
    }
    for (const std::string& keyID : keyIDs) {
        out << keyID << '\n';
    }
    return 0;
}

}  // namespace velto::cli

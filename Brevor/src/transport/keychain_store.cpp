#include "brevor/transport/keychain_store.hpp"

#include <orlim/keychain_store.hpp>
#include <orlim/text.hpp>

namespace brevor {

namespace {

// The foundation store describes a status as "Keychain error <status>:
// <message>"; the message alone is what this store reports, and its stand-in
// for a status without one means there is none.
std::optional<std::string> systemMessage(const orlim::KeychainError& error) {
    const std::string prefix = "Keychain error " + std::to_string(error.status()) + ": ";
    std::string text = error.what();
    if (text.rfind(prefix, 0) != 0) return std::nullopt;
    text.erase(0, prefix.size());
    if (text.empty() || text == "unknown error") return std::nullopt;
    return text;
}

KeychainStore::KeychainError translate(const orlim::KeychainError& error) {
    if (error.errorCase() == orlim::KeychainError::Case::invalidData) {
        return KeychainStore::KeychainError::dataConversionFailed();
    }
    return KeychainStore::KeychainError::unexpectedStatus(error.status(), systemMessage(error));
}

orlim::KeychainStore foundationStore(const std::string& service) {
    // Login-keyring items: the Secret Service has one kind of keyring, and the
    // item stays in the user's default collection as the other secrets do.
    return orlim::KeychainStore(service, false);
}

}  // namespace

KeychainStore::KeychainError KeychainStore::KeychainError::unexpectedStatus(std::int32_t status,
                                                                           std::optional<std::string> systemMessage) {
    std::string text = systemMessage ? "Keychain error (" + std::to_string(status) + "): " + *systemMessage
                                     : "Keychain error with status " + std::to_string(status);
    return KeychainError(Case::unexpectedStatus, status, text);
}

KeychainStore::KeychainError KeychainStore::KeychainError::dataConversionFailed() {
    return KeychainError(Case::dataConversionFailed, 0, "Failed to convert secret to/from Data");
}

KeychainStore::KeychainStore(std::string service) : m_service(std::move(service)) {}

std::string KeychainStore::account(const orlim::Uuid& orgID, std::string_view key) {
    return orgID.string() + "." + std::string(key);
}

void KeychainStore::setSecret(std::string_view secret, const orlim::Uuid& orgID, std::string_view key) const {
    if (!orlim::isValidUtf8(secret)) {
        throw KeychainError::dataConversionFailed();
    }
    try {
        foundationStore(m_service).set(secret, account(orgID, key));
    } catch (const orlim::KeychainError& error) {
        throw translate(error);
    }
}

std::optional<std::string> KeychainStore::secret(const orlim::Uuid& orgID, std::string_view key) const {
    try {
        return foundationStore(m_service).string(account(orgID, key));
    } catch (const orlim::KeychainError& error) {
        throw translate(error);
    }
}

void KeychainStore::deleteSecret(const orlim::Uuid& orgID, std::string_view key) const {
    try {
        foundationStore(m_service).remove(account(orgID, key));
    } catch (const orlim::KeychainError& error) {
        throw translate(error);
    }
}

}  // namespace brevor

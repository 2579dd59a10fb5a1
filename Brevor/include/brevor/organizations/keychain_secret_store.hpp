// Organisation secrets in the user's keyring through the client library's
// KeychainStore, under the account "<UPPER-CASE id>.<key>" of the host's
// service. Immutable; safe from any thread.
#pragma once

#include "brevor/organizations/organization_secret_store.hpp"
#include "brevor/transport/keychain_store.hpp"

namespace brevor {

class KeychainSecretStore final : public OrganizationSecretStore {
public:
    explicit KeychainSecretStore(KeychainStore keychain) : m_keychain(std::move(keychain)) {}

    // Throw KeychainStore::KeychainError.
    void setSecret(std::string_view secret, const orlim::Uuid& orgID, std::string_view key) const override {
        m_keychain.setSecret(secret, orgID, key);
    }
    std::optional<std::string> secret(const orlim::Uuid& orgID, std::string_view key) const override {
        return m_keychain.secret(orgID, key);
    }
    void deleteSecret(const orlim::Uuid& orgID, std::string_view key) const override {
        m_keychain.deleteSecret(orgID, key);
    }

private:
    KeychainStore m_keychain;
};

}  // namespace brevor

// The client secrets of the configured instances and the authenticated API
// client of each: a user's instance keeps its secret in the user's keyring, a
// managed one brings it (plain or sealed) in its configuration, and a sealed
// secret is opened only when a token is fetched. An immutable value; safe to
// use from any thread, and the secret providers it makes may run at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <brevor/transport/api_client.hpp>
#include <brevor/transport/oauth_token_manager.hpp>
#include <orlim/clock.hpp>
#include <orlim/http/http_session.hpp>
#include <orlim/keychain_store.hpp>

#include "veltocore/archive/decryption_key_provider.hpp"
#include "veltocore/instances/instance_config.hpp"

namespace velto {

class CredentialStore {
public:
    static constexpr std::string_view accountSuffix = ".clientSecret";

    // Touches nothing. Clients talk through `session` (by default one
    // process-wide session, made on first use); `clock` decides token expiry
    // and must outlive every client made. Throws std::invalid_argument for a
    // null key provider or session.
    CredentialStore(std::string service, std::shared_ptr<const DecryptionKeyProvider> keyProvider,
                    std::shared_ptr<orlim::HttpSession> session = sharedSession(),
                    const orlim::Clock& clock = orlim::SystemClock::instance());

    const orlim::KeychainStore& keychain() const { return m_keychain; }
    const std::shared_ptr<const DecryptionKeyProvider>& keyProvider() const { return m_keyProvider; }

    // "<upper-case id>.clientSecret": the keyring account of the instance's secret.
    static std::string account(const InstanceConfig& instance);

    // Stores the secret under the instance's account, replacing an earlier
    // one. Throws orlim::KeychainError.
    void saveSecret(std::string_view secret, const InstanceConfig& instance) const;
    // A missing item is not an error. Throws orlim::KeychainError.
    void deleteSecret(const InstanceConfig& instance) const;
    // True for every managed instance (nothing is read or opened), else
    // whether the keyring holds text for it; keyring errors count as false.
    bool hasSecret(const InstanceConfig& instance) const;

    // The source is chosen now, from this value; nothing is read until the
    // provider is called, and each call reads afresh. A managed secret that
    // begins with "VELTO-ENC:v1:" once white space around it is set aside is
    // opened with the key provider (SecretError and the provider's errors pass
    // through); any other managed secret is returned exactly as it is. A user instance's keyring item is returned;
    // keyring errors pass through and a missing item throws
    // brevor::APIError::notAuthenticated. A keyring item of a managed instance
    // is never read.
    brevor::OAuthTokenManager::SecretProvider secretProvider(const InstanceConfig& instance) const;

    // A new token manager and client for the instance's normalized URL;
    // nothing is sent and no secret read. Throws
    // brevor::APIError::invalidBaseURL when the URL is unusable.
    std::shared_ptr<brevor::APIClient> makeClient(const InstanceConfig& instance) const;

    // The process-wide HTTP session clients share by default.
    static std::shared_ptr<orlim::HttpSession> sharedSession();

private:
    orlim::KeychainStore m_keychain;
    std::shared_ptr<const DecryptionKeyProvider> m_keyProvider;
    std::shared_ptr<orlim::HttpSession> m_session;
    const orlim::Clock* m_clock;
};

}  // namespace velto

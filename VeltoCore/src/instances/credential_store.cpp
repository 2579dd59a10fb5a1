/*
 * Keeps each instance's client secret and builds API clients that fetch it on demand. A plain
 * instance's secret lives in the keychain under an account named from the instance id. A managed
 * instance's secret comes from its policy value, and a sealed one is opened with the key provider.
 * makeClient combines the normalized URL, a token manager fed by secretProvider, and the shared
 * HTTP session.
 */
#include "veltocore/instances/credential_store.hpp"

#include <optional>
#include <stdexcept>
#include <utility>

#include <brevor/transport/api_error.hpp>
#include <orlim/http/curl_http_session.hpp>

#include "instances/sealed_secret.hpp"
#include "veltocore/archive/secret_envelope.hpp"

namespace velto {

CredentialStore::CredentialStore(std::string service, std::shared_ptr<const DecryptionKeyProvider> keyProvider,
                                 std::shared_ptr<orlim::HttpSession> session, const orlim::Clock& clock)
    : m_keychain(std::move(service), false),
      m_keyProvider(std::move(keyProvider)),
      m_session(std::move(session)),
      m_clock(&clock) {
    // Both are dereferenced later without checks, so a null one is refused here, at construction.
    if (!m_keyProvider || !m_session) {
        throw std::invalid_argument("CredentialStore needs a key provider and an HTTP session");
    }
}

// The keychain account is the instance id's string followed by accountSuffix, so every instance
// has its own entry.
std::string CredentialStore::account(const InstanceConfig& instance) {
    return instance.id.string() + std::string(accountSuffix);
}

void CredentialStore::saveSecret(std::string_view secret, const InstanceConfig& instance) const {
    m_keychain.set(secret, account(instance));
}

void CredentialStore::deleteSecret(const InstanceConfig& instance) const {
    m_keychain.remove(account(instance));
}

bool CredentialStore::hasSecret(const InstanceConfig& instance) const {
    // A managed instance's secret is held in its config and never in the keychain, so it always
    // counts as present.
    if (instance.isManaged()) {
        return true;
    }
    try {
        return m_keychain.string(account(instance)).has_value();
    } catch (const orlim::KeychainError&) {
        return false;
    }
}

// The returned function reads the secret each time it is called, not now. The managed branch
// captures a copy of the policy value and the key provider. The keychain branch captures a copy of
// the keychain and the account, and throws notAuthenticated when the entry is missing at call
// time.
brevor::OAuthTokenManager::SecretProvider CredentialStore::secretProvider(const InstanceConfig& instance) const {
    if (instance.managedSecret) {
        return [secret = *instance.managedSecret, keys = m_keyProvider]() -> std::string {
            // A plain secret is returned as written; only a sealed one goes through decryption.
            if (!isSealedSecret(secret)) {
                return secret;
            }
            return SecretEnvelope::decrypt(secret, *keys);
        };
    }
    return [keychain = m_keychain, account = account(instance)]() -> std::string {
        std::optional<std::string> secret = keychain.string(account);
        if (!secret) {
            throw brevor::APIError::notAuthenticated();
        }
        return std::move(*secret);
    };
}

std::shared_ptr<brevor::APIClient> CredentialStore::makeClient(const InstanceConfig& instance) const {
    std::optional<std::string> baseURL = instance.normalizedURL();
    // An address that fails normalization is refused before any network object is made.
    if (!baseURL) {
        throw brevor::APIError::invalidBaseURL();
    }
    auto tokenManager = std::make_shared<brevor::OAuthTokenManager>(*baseURL, instance.clientID, m_session,
                                                                     secretProvider(instance), *m_clock);
    return std::make_shared<brevor::APIClient>(*baseURL, std::move(tokenManager), m_session);
}

std::shared_ptr<orlim::HttpSession> CredentialStore::sharedSession() {
    // Created once, on first call, and then shared by every caller and client.
    static const std::shared_ptr<orlim::HttpSession> session = std::make_shared<orlim::CurlHttpSession>();
    return session;
}

}  // namespace velto

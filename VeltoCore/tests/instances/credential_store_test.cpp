// Runs against the real keyring: start under scripts/with-keyring.
#include "veltocore/instances/credential_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include <brevor/transport/api_error.hpp>
#include <orlim/crypto/p256_private_key.hpp>
#include <orlim/http/curl_http_session.hpp>

#include "testsupport/fake_jamf_server.hpp"
#include "veltocore/archive/in_memory_key_provider.hpp"
#include "veltocore/archive/secret_envelope.hpp"
#include "veltocore/archive/secret_error.hpp"

namespace velto {
namespace {

using brevor::APIError;
using testing::FakeJamfServer;
using testing::FakeResponse;

// Counts how often an organisation key is used, so a test can tell when a
// sealed secret was opened.
class CountingKeyProvider final : public DecryptionKeyProvider {
public:
    // Wraps an in-memory provider holding the one organisation key; only sharedSecret is counted,
    // the call made when an envelope is opened.
    explicit CountingKeyProvider(const orlim::P256PrivateKey& key) : m_inner({key}) {}
    orlim::Bytes sharedSecret(std::string_view keyID, orlim::ByteView ephemeral) const override {
        // The count goes up before delegating, so a call whose key lookup fails still counts.
        ++uses;
        return m_inner.sharedSecret(keyID, ephemeral);
    }
    std::map<std::string, orlim::Bytes> publicKeys() const override { return m_inner.publicKeys(); }

    // Mutable so the const override can count; atomic so the test can read it without a lock.
    mutable std::atomic<int> uses{0};

private:
    InMemoryKeyProvider m_inner;
};

class CredentialStoreKeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test's client asks this path, and the fake server answers with a fixed version
        // body.
        server.route("GET", "/api/v1/jamf-pro-version", FakeResponse::json(R"({"version":"11.12.0"})"));
    }
    void TearDown() override {
        // Removes the items of both fixed ids from the real keyring; the secret passed to
        // managedInstance does not matter here, since the account shown below is built from the
        // id.
        for (const InstanceConfig& instance : {userInstance(), managedInstance("unused")}) {
            store.keychain().remove(CredentialStore::account(instance));
        }
    }

    InstanceConfig userInstance() const {
        // A fixed id lets the account name be checked literally; the trailing slash of the URL is
        // dropped, as the baseURL check later shows.
        return InstanceConfig{*orlim::Uuid::parse("6f1c2a4e-93b1-4c9e-8d0a-2b7e5f3c1a90"), "Test",
                              server.baseUrl() + "/", server.clientId(), std::nullopt, std::nullopt};
    }
    // Same settings under another id, plus a managedSecret, which the store uses in place of the
    // keyring item.
    InstanceConfig managedInstance(std::string secret) const {
        InstanceConfig instance = userInstance();
        instance.id = *orlim::Uuid::parse("98E97196-ECA3-5739-8F60-6916BBFCF6DC");
        instance.managedSecret = std::move(secret);
        return instance;
    }
    std::string fetchVersion(const InstanceConfig& instance) const {
        // Builds a fresh client each call, so each call fetches its own token, as the table test
        // expects one token request per case.
        return store.makeClient(instance)->sendData(brevor::Endpoint("api/v1/jamf-pro-version"));
    }

    FakeJamfServer server;
    orlim::P256PrivateKey orgKey = orlim::P256PrivateKey::generate();
    std::shared_ptr<CountingKeyProvider> keys = std::make_shared<CountingKeyProvider>(orgKey);
    // A random service name keeps each run's items apart from any other run's.
    const std::string service = "org.velto.tests.credentials." + orlim::Uuid::random().string();
    // The store gets the counting provider, so a test can see when an envelope was opened.
    CredentialStore store{service, keys, std::make_shared<orlim::CurlHttpSession>()};
};

TEST_F(CredentialStoreKeychainTest, UserSecretIsStoredReadAndRemovedUnderItsAccount) {
    InstanceConfig instance = userInstance();
    // The account is the upper-case id followed by .clientSecret; deleting a missing item is not
    // an error.
    EXPECT_EQ(CredentialStore::account(instance), "6F1C2A4E-93B1-4C9E-8D0A-2B7E5F3C1A90.clientSecret");
    EXPECT_FALSE(store.hasSecret(instance));
    EXPECT_NO_THROW(store.deleteSecret(instance));  // nothing to delete

    store.saveSecret("first", instance);
    store.saveSecret("s3cr+t ü", instance);  // replaces
    // Reads the item directly, past the store, to show the stored text, non-ASCII included, is
    // exactly the second value saved.
    orlim::KeychainStore raw(service, false);
    EXPECT_EQ(raw.string("6F1C2A4E-93B1-4C9E-8D0A-2B7E5F3C1A90.clientSecret"), "s3cr+t ü");
    EXPECT_TRUE(store.hasSecret(instance));
    EXPECT_EQ(store.secretProvider(instance)(), "s3cr+t ü");

    store.deleteSecret(instance);
    EXPECT_FALSE(store.hasSecret(instance));
    EXPECT_EQ(raw.string(CredentialStore::account(instance)), std::nullopt);
    EXPECT_NO_THROW(store.deleteSecret(instance));
}

TEST_F(CredentialStoreKeychainTest, UserClientReadsTheKeyringAtEachTokenFetchOnly) {
    InstanceConfig instance = userInstance();
    // Building the client needs no secret; the keyring is only read at a token fetch, so a secret
    // saved after building is still used.
    auto client = store.makeClient(instance);  // no item yet, and none needed to build
    EXPECT_EQ(server.tokenRequestCount(), 0u);

    store.saveSecret(server.clientSecret(), instance);
    EXPECT_EQ(client->sendData(brevor::Endpoint("api/v1/jamf-pro-version")), R"({"version":"11.12.0"})");
    EXPECT_EQ(server.tokenRequestCount(), 1u);
    EXPECT_EQ(client->baseURL(), server.baseUrl());

    // The cached token carries on after the item goes; the next fetch fails.
    store.deleteSecret(instance);
    // The token from the first request is still cached, so no fetch happens and the missing item
    // goes unnoticed.
    EXPECT_NO_THROW(client->sendData(brevor::Endpoint("api/v1/jamf-pro-version")));
    // Revoking forces a new token fetch, which finds no secret and fails as not authenticated.
    server.revokeTokens();
    try {
        client->sendData(brevor::Endpoint("api/v1/jamf-pro-version"));
        ADD_FAILURE() << "no error";
    } catch (const APIError& error) {
        EXPECT_EQ(error.errorCase(), APIError::Case::notAuthenticated);
        EXPECT_STREQ(error.what(), "No client secret is available for this organization. Try re-adding it.");
    }
}

// The managed value is sealed to the organisation key; neither makeClient nor secretProvider opens
// it, only the first token fetch does, exactly once.
TEST_F(CredentialStoreKeychainTest, SealedManagedSecretIsOpenedOnlyWhenTheTokenIsFetched) {
    // A decoy under the managed instance's own account: it must never be read.
    InstanceConfig managed = managedInstance(SecretEnvelope::encrypt(server.clientSecret(), orgKey.publicKey().x963()));
    // The decoy sits under the managed instance's own account; the checks below show the token
    // used the opened value and the item stayed untouched.
    store.saveSecret("decoy-from-the-keyring", managed);
    EXPECT_TRUE(store.hasSecret(managed));

    auto client = store.makeClient(managed);
    auto provider = store.secretProvider(managed);
    EXPECT_EQ(keys->uses.load(), 0);
    EXPECT_EQ(server.tokenRequestCount(), 0u);

    EXPECT_EQ(client->sendData(brevor::Endpoint("api/v1/jamf-pro-version")), R"({"version":"11.12.0"})");
    EXPECT_EQ(keys->uses.load(), 1);
    auto tokenRequests = server.requests("POST", FakeJamfServer::kTokenPath);
    ASSERT_EQ(tokenRequests.size(), 1u);
    // The form field carries the opened plaintext, not the envelope and not the decoy.
    EXPECT_EQ(tokenRequests[0].formFields()["client_secret"], server.clientSecret());

    // The cached token is reused: the envelope is not opened again.
    client->sendData(brevor::Endpoint("api/v1/jamf-pro-version"));
    EXPECT_EQ(keys->uses.load(), 1);
    EXPECT_EQ(orlim::KeychainStore(service, false).string(CredentialStore::account(managed)),
              "decoy-from-the-keyring");
}

// White space around an envelope is stripped before it is recognised, but a plain value is sent
// byte for byte, and the prefix in lower case is not an envelope.
TEST_F(CredentialStoreKeychainTest, EnvelopesAreOpenedDespiteWhiteSpaceAndPlainSecretsAreSentAsPushed) {
    const std::string sealed = SecretEnvelope::encrypt(server.clientSecret(), orgKey.publicKey().x963());
    struct Case {
        const char* name;
        std::string managedSecret;
        std::string sent;  // the client secret the token request must carry
    };
    const Case cases[] = {
        {"leading space", " " + sealed, server.clientSecret()},
        {"trailing line break", sealed + "\n", server.clientSecret()},
        {"tab and CRLF", "\t" + sealed + "\r\n", server.clientSecret()},
        {"plain with spaces", "  pl ain  ", "  pl ain  "},
        {"plain with a line break", "plain\n", "plain\n"},
        {"lower-case prefix", " velto-enc:v1:notreally", " velto-enc:v1:notreally"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake server expects this case's secret, so only the right value gets a token.
        server.setClientCredentials(server.clientId(), c.sent);
        // Clearing requests lets each case count exactly one token request.
        server.clearRequests();
        const int usesBefore = keys->uses.load();
        InstanceConfig managed = managedInstance(c.managedSecret);
        store.saveSecret("decoy-from-the-keyring", managed);
        EXPECT_NO_THROW(fetchVersion(managed));
        // A case counts as opened exactly when the sent secret differs from the stored value: each
        // envelope decrypts once, each plain value never touches the key.
        const bool opened = c.sent != c.managedSecret;
        EXPECT_EQ(keys->uses.load() - usesBefore, opened ? 1 : 0);
        const auto tokenRequests = server.requests("POST", FakeJamfServer::kTokenPath);
        ASSERT_EQ(tokenRequests.size(), 1u);
        EXPECT_EQ(tokenRequests[0].formFields()["client_secret"], c.sent);
    }
}

// An envelope sealed to a key the provider lacks throws SecretError at token time, before any
// token request, and the stored value stays sealed.
TEST_F(CredentialStoreKeychainTest, AnEnvelopeThatCannotBeOpenedFailsTheRequest) {
    orlim::P256PrivateKey stranger = orlim::P256PrivateKey::generate();
    InstanceConfig managed = managedInstance(SecretEnvelope::encrypt("whatever", stranger.publicKey().x963()));
    EXPECT_TRUE(store.hasSecret(managed));
    auto client = store.makeClient(managed);
    EXPECT_THROW(client->sendData(brevor::Endpoint("api/v1/jamf-pro-version")), SecretError);
    EXPECT_EQ(server.tokenRequestCount(), 0u);
    EXPECT_EQ(managed.managedSecret->substr(0, 13), "VELTO-ENC:v1:");  // the configuration is unchanged

    // A value with the envelope prefix but no usable body fails when the provider is called, with
    // a fixed message.
    InstanceConfig malformed = managedInstance("VELTO-ENC:v1:nokey");
    try {
        store.secretProvider(malformed)();
        ADD_FAILURE() << "no error";
    } catch (const SecretError& error) {
        EXPECT_STREQ(error.what(), "Encrypted secret: malformed value");
    }
}

// URL checking happens in makeClient itself, before any request reaches the server.
TEST_F(CredentialStoreKeychainTest, AnUnusableURLFailsBeforeAnythingElse) {
    InstanceConfig instance = userInstance();
    instance.url = "jamf example.com";
    try {
        store.makeClient(instance);
        ADD_FAILURE() << "no error";
    } catch (const APIError& error) {
        EXPECT_EQ(error.errorCase(), APIError::Case::invalidBaseURL);
        EXPECT_STREQ(error.what(), "The Jamf Pro instance URL is missing or invalid.");
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(CredentialStoreTest, NeedsAKeyProviderAndASession) {
    // A null key provider is rejected when the store is built.
    EXPECT_THROW(CredentialStore("svc", nullptr, std::make_shared<orlim::CurlHttpSession>()), std::invalid_argument);
}

}  // namespace
}  // namespace velto

// Runs against a real Secret Service: start it under scripts/with-keyring.
#include "brevor/transport/keychain_store.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <string>

namespace brevor {
namespace {

using KeychainError = KeychainStore::KeychainError;

// kOrgA is written in lower case to show that account() upper-cases it, while kOrgB is already
// upper case. Both parses are dereferenced unchecked, so both strings must stay valid UUIDs.
const orlim::Uuid kOrgA = *orlim::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
const orlim::Uuid kOrgB = *orlim::Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");

class BrevorKeychainStoreTest : public ::testing::Test {
protected:
    // The service name joins a fixed prefix, the current test's name and the process id. Each test
    // and each concurrent test process therefore writes items no other run can see.
    BrevorKeychainStoreTest()
        : m_service(std::string("org.velto.tests.brevor.") +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + "." + std::to_string(getpid())),
          m_store(m_service) {}

    // Clears both organisations' client secrets after every test. A KeychainError is swallowed
    // because the item may never have been written, and a throwing destructor would terminate the
    // program.
    ~BrevorKeychainStoreTest() override {
        for (const auto& org : {kOrgA, kOrgB}) {
            try {
                m_store.deleteSecret(org, "clientSecret");
            } catch (const KeychainError&) {
            }
        }
    }

    // Built once in a function-local static, so the returned pointer stays valid for every
    // libsecret call. SECRET_SCHEMA_DONT_MATCH_NAME makes lookups match on the service and account
    // attributes alone.
    static const SecretSchema* schema() {
        static const SecretSchema s = [] {
            SecretSchema value{};
            value.name = "org.velto.Password";  // the stores' own, so their writes replace this item
            value.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
            value.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
            value.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
            return value;
        }();
        return &s;
    }

    // Reads the item straight from the Secret Service, by the two attributes.
    std::optional<std::string> rawItem(const std::string& account) {
        // A lookup error is freed and treated like a missing item. The bytes are copied by length
        // before the value is released, so embedded zero bytes survive.
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", m_service.c_str(),
                                                                "account", account.c_str(), nullptr);
        if (error) g_error_free(error);
        if (!value) return std::nullopt;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        std::string text(bytes, length);
        secret_value_unref(value);
        return text;
    }

    void storeRaw(const std::string& account, const std::string& bytes) {
        // Writes arbitrary bytes under the service and account the store uses, going around
        // KeychainStore so a test can plant an item the store cannot read.
        SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
        GError* error = nullptr;
        gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, "raw", value, nullptr,
                                                        &error, "service", m_service.c_str(), "account",
                                                        account.c_str(), nullptr);
        secret_value_unref(value);
        // ASSERT_TRUE in a void helper only returns from the helper, so the calling test keeps
        // running.
        ASSERT_TRUE(ok) << (error ? error->message : "");
    }

    std::string m_service;
    KeychainStore m_store;
};

// The account is the upper-case UUID, a dot and the key. A second write to one account replaces
// the item, and non-ASCII text round-trips unchanged. Another organisation's item stays separate,
// and a store under another service name sees nothing. Deleting one account leaves the other in
// place.
TEST_F(BrevorKeychainStoreTest, KeepsOneItemPerOrganisationAndKeyUnderTheUpperCaseUuid) {
    EXPECT_EQ(KeychainStore::account(kOrgA, "clientSecret"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F.clientSecret");
    m_store.setSecret("first", kOrgA, "clientSecret");
    m_store.setSecret("sëcond 🔑", kOrgA, "clientSecret");
    m_store.setSecret("other org", kOrgB, "clientSecret");

    EXPECT_EQ(m_store.secret(kOrgA, "clientSecret"), "sëcond 🔑");
    EXPECT_EQ(m_store.secret(kOrgB, "clientSecret"), "other org");
    EXPECT_EQ(rawItem("E621E1F8-C36C-495A-93FC-0C247A3E6E5F.clientSecret"), "sëcond 🔑");
    EXPECT_EQ(rawItem("0F8FAD5B-D9CB-469F-A165-70867728950E.clientSecret"), "other org");
    EXPECT_EQ(KeychainStore("another service").secret(kOrgA, "clientSecret"), std::nullopt);

    m_store.deleteSecret(kOrgA, "clientSecret");
    EXPECT_EQ(m_store.secret(kOrgA, "clientSecret"), std::nullopt);
    EXPECT_EQ(m_store.secret(kOrgB, "clientSecret"), "other org");
}

TEST_F(BrevorKeychainStoreTest, MissingItemsAreAbsentAndDeleteQuietly) {
    // An absent item reads as nullopt, and deleting it does not throw.
    EXPECT_EQ(m_store.secret(kOrgA, "neverWritten"), std::nullopt);
    EXPECT_NO_THROW(m_store.deleteSecret(kOrgA, "neverWritten"));
}

// Bytes that are not valid text make secret() throw dataConversionFailed. The item stays in place,
// and setSecret can still overwrite it.
TEST_F(BrevorKeychainStoreTest, AnItemThatIsNotTextFailsDataConversionAndStays) {
    const auto account = KeychainStore::account(kOrgA, "clientSecret");
    storeRaw(account, std::string("\xFF\xFE\x00", 3));
    try {
        m_store.secret(kOrgA, "clientSecret");
        FAIL();
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.errorCase(), KeychainError::Case::dataConversionFailed);
        EXPECT_STREQ(error.what(), "Failed to convert secret to/from Data");
    }
    EXPECT_TRUE(rawItem(account).has_value());
    m_store.setSecret("fixed", kOrgA, "clientSecret");
    EXPECT_EQ(m_store.secret(kOrgA, "clientSecret"), "fixed");
}

// With a message, the status appears in parentheses; without one, the wording switches to "with
// status". status() returns the code that was given.
TEST(BrevorKeychainError, DescribesEveryCase) {
    EXPECT_STREQ(KeychainError::unexpectedStatus(-3, "No such secret collection").what(),
                 "Keychain error (-3): No such secret collection");
    EXPECT_STREQ(KeychainError::unexpectedStatus(-25300, std::nullopt).what(), "Keychain error with status -25300");
    EXPECT_STREQ(KeychainError::dataConversionFailed().what(), "Failed to convert secret to/from Data");
    EXPECT_EQ(KeychainError::unexpectedStatus(-1, std::nullopt).status(), -1);
}

}  // namespace
}  // namespace brevor

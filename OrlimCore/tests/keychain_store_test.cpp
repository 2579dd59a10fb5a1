// Runs against a real Secret Service: start it under scripts/with-keyring.
#include "orlim/keychain_store.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace {

using orlim::KeychainError;
using orlim::KeychainStore;

// The store matches on attributes only, so any schema with these two
// attributes reaches its items.
const SecretSchema* testSchema() {
    // Built once, on first call. SecretSchema is zero-initialised, so the attribute entries after
    // the two set here have null names, and libsecret reads a null name as the end of the list.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.velto.Test";
        // Without this flag, searches would also match on the schema name. itemCount uses this
        // schema, so it also counts items written under other schema names, such as those from
        // storeAsAnotherClient.
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0].name = "service";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "account";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

class KeychainStoreTest : public ::testing::Test {
protected:
    // m_store is built from m_service, which works because members are initialised in declaration
    // order and m_service is declared first. The test name plus process id gives each test, and
    // each concurrent run of the suite, its own service, so items from one never count in another.
    KeychainStoreTest()
        : m_service(std::string("org.velto.tests.") +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + "." +
                    std::to_string(getpid())),
          m_store(m_service, false) {}

    // Raw bytes under this test's service, written past the store's checks.
    void storeRawBytes(const std::string& account, const std::string& bytes) {
        // The size is given explicitly and the content type is not text, so any byte sequence
        // reaches the keyring unchanged, including bytes that are not UTF-8. The local reference
        // is dropped whether or not the store succeeded.
        SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()),
                                              "application/octet-stream");
        GError* error = nullptr;
        gboolean ok = secret_password_store_binary_sync(testSchema(), SECRET_COLLECTION_DEFAULT, "raw test item",
                                                        value, nullptr, &error, "service", m_service.c_str(),
                                                        "account", account.c_str(), nullptr);
        secret_value_unref(value);
        // An ASSERT inside a helper returns only from the helper. The calling test then goes on
        // and fails at its own checks.
        ASSERT_TRUE(ok) << (error ? error->message : "no error");
    }

    // An item as another Secret Service client writes it: libsecret adds its
    // schema name as the attribute "xdg:schema".
    void storeAsAnotherClient(const char* schemaName, const std::string& account, const std::string& value) {
        // This schema does not carry SECRET_SCHEMA_DONT_MATCH_NAME, so libsecret records
        // schemaName as "xdg:schema". The item is then distinguishable from ones written by the
        // store, while having the same service and account.
        SecretSchema schema{};
        schema.name = schemaName;
        schema.flags = SECRET_SCHEMA_NONE;
        schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        GError* error = nullptr;
        gboolean ok = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "other client's item",
                                                 value.c_str(), nullptr, &error, "service", m_service.c_str(),
                                                 "account", account.c_str(), nullptr);
        ASSERT_TRUE(ok) << (error ? error->message : "no error");
    }

    // SECRET_SEARCH_ALL returns every match instead of the first, so a duplicate item left behind
    // by a write shows up as a count above 1.
    int itemCount(const std::string& account) {
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
        EXPECT_NE(service, nullptr);
        GHashTable* attributes = secret_attributes_build(testSchema(), "service", m_service.c_str(), "account",
                                                         account.c_str(), nullptr);
        GList* items = secret_service_search_sync(service, testSchema(), attributes, SECRET_SEARCH_ALL, nullptr,
                                                  nullptr);
        int count = static_cast<int>(g_list_length(items));
        g_list_free_full(items, g_object_unref);
        g_hash_table_unref(attributes);
        g_object_unref(service);
        return count;
    }

    std::string m_service;
    KeychainStore m_store;
};

// A missing item is reported as nullopt, not as an error.
TEST_F(KeychainStoreTest, ReadingAnAccountNeverWrittenGivesNothing) {
    EXPECT_EQ(m_store.string("nobody.clientSecret"), std::nullopt);
}

// The second value is multi-byte UTF-8 (an accented letter and a four-byte character), so the
// round trip also checks that bytes are not altered. The count of 1 shows the second set replaced
// the item instead of adding one.
TEST_F(KeychainStoreTest, WritingTwiceKeepsOneItemWithTheSecondValue) {
    m_store.set("first", "a.clientSecret");
    m_store.set("s\xC3\xA9" "cond \xF0\x9F\x94\x91", "a.clientSecret");

    EXPECT_EQ(m_store.string("a.clientSecret"), "s\xC3\xA9" "cond \xF0\x9F\x94\x91");
    EXPECT_EQ(itemCount("a.clientSecret"), 1);
}

TEST_F(KeychainStoreTest, WritingReplacesItemsThatOtherClientsWroteForTheAccount) {
    struct Case {
        const char* name;
        std::vector<const char*> otherSchemas;
        bool ownItemFirst;
    };
    const Case cases[] = {
        {"one item of another client", {"org.example.OtherClient"}, false},
        {"two other clients", {"org.example.OtherClient", "org.example.ThirdClient"}, false},
        {"our own item and another client's", {"org.example.OtherClient"}, true},
    };
    // The counter gives each case its own account (a0.clientSecret, a1.clientSecret,
    // a2.clientSecret), so items left by an earlier case do not affect the count of a later one.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string account = "a" + std::to_string(n++) + ".clientSecret";
        if (c.ownItemFirst) m_store.set("ours before", account);
        for (const char* schema : c.otherSchemas) storeAsAnotherClient(schema, account, std::string("by ") + schema);

        // Items from every other schema name must be gone after this, not just the store's own,
        // because itemCount matches on service and account alone.
        m_store.set("edited", account);

        EXPECT_EQ(m_store.string(account), "edited");
        EXPECT_EQ(itemCount(account), 1);
        // A second write checks that replacing an item the store itself wrote also leaves exactly
        // one.
        m_store.set("edited again", account);
        EXPECT_EQ(m_store.string(account), "edited again");
        EXPECT_EQ(itemCount(account), 1);
    }
}

// An empty string must come back as an empty value, distinct from the nullopt of a missing item.
TEST_F(KeychainStoreTest, AnEmptyValueReadsBackAsEmptyNotMissing) {
    m_store.set("", "a.clientSecret");
    EXPECT_EQ(m_store.string("a.clientSecret"), std::string());
}

TEST_F(KeychainStoreTest, AccountsAndServicesAreSeparate) {
    // The service differs only by a suffix, yet the two stores must share no items in either
    // direction.
    KeychainStore other(m_service + ".other", false);
    m_store.set("one", "a");
    m_store.set("two", "b");
    other.set("three", "a");

    EXPECT_EQ(m_store.string("a"), "one");
    EXPECT_EQ(m_store.string("b"), "two");
    EXPECT_EQ(other.string("a"), "three");
    EXPECT_EQ(other.string("b"), std::nullopt);

    // Removing from one service must leave the same account under the other untouched.
    other.remove("a");
    EXPECT_EQ(m_store.string("a"), "one");
}

TEST_F(KeychainStoreTest, RemovingDeletesTheItemAndAMissingItemIsNoError) {
    m_store.set("secret", "a");
    m_store.remove("a");
    EXPECT_EQ(m_store.string("a"), std::nullopt);
    EXPECT_EQ(itemCount("a"), 0);
    // Removing twice, or removing an account never written, must complete without throwing.
    EXPECT_NO_THROW(m_store.remove("a"));
    EXPECT_NO_THROW(m_store.remove("never-written"));
}

TEST_F(KeychainStoreTest, AnItemThatIsNotUtf8FailsWithInvalidData) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"lone continuation byte", std::string("ab\x80", 3)},
        {"truncated sequence", std::string("\xE2\x82", 2)},
        {"overlong slash", std::string("\xC0\xAF", 2)},
        {"surrogate", std::string("\xED\xA0\x80", 3)},
        {"above U+10FFFF", std::string("\xF4\x90\x80\x80", 4)},
    };
    // Every case writes to the same account "raw". Each read must therefore fail for that case's
    // own bytes, with both the error case and the fixed text checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeRawBytes("raw", c.bytes);
        try {
            m_store.string("raw");
            ADD_FAILURE() << "expected invalidData";
        } catch (const KeychainError& e) {
            EXPECT_EQ(e.errorCase(), KeychainError::Case::invalidData);
            EXPECT_STREQ(e.what(), "Keychain item is not valid UTF-8 data");
        }
    }
}

TEST_F(KeychainStoreTest, WritingBytesThatAreNotUtf8IsRefusedAndKeepsTheEarlierValue) {
    m_store.set("good", "a");
    // The refusal must come before anything reaches the keyring, since the earlier value is still
    // read back afterwards.
    EXPECT_THROW(m_store.set(std::string("\xFF\xFE", 2), "a"), KeychainError);
    EXPECT_EQ(m_store.string("a"), "good");
}

TEST_F(KeychainStoreTest, DataProtectionFlagIsKeptAndChangesNothing) {
    // Both stores use the same service. The value written with the flag set is read through
    // m_store, which shows the flag does not change where items go.
    KeychainStore flagged(m_service, true);
    EXPECT_TRUE(flagged.useDataProtectionKeychain());
    flagged.set("value", "a");
    EXPECT_EQ(m_store.string("a"), "value");
}

TEST(KeychainErrorTest, DescriptionsFollowTheFixedForm) {
    // Without a message the text is "unknown error". With a message, that message follows the
    // status.
    EXPECT_STREQ(KeychainError::unexpectedStatus(-25293).what(), "Keychain error -25293: unknown error");
    EXPECT_STREQ(KeychainError::unexpectedStatus(7).what(), "Keychain error 7: unknown error");
    EXPECT_STREQ(KeychainError::unexpectedStatus(-3, std::string("Permission denied")).what(),
                 "Keychain error -3: Permission denied");
    // Here the named status supplies its own text when no message is passed.
    EXPECT_STREQ(KeychainError::unexpectedStatus(KeychainError::kKeyringLocked).what(),
                 "Keychain error -2: The keyring is locked");
    EXPECT_STREQ(KeychainError::invalidData().what(), "Keychain item is not valid UTF-8 data");
    // Without a keyring service the bus's own text ("dbus-launch …") is replaced by what to do.
    EXPECT_STREQ(KeychainError::unexpectedStatus(KeychainError::kNoSecretService,
                                                 std::string("Cannot autolaunch D-Bus without X11 $DISPLAY"))
                     .what(),
                 KeychainError::kNoSecretServiceText);
    // Nor does the path of a collection that is not there tell anyone what to do.
    EXPECT_STREQ(KeychainError::unexpectedStatus(
                     KeychainError::kNoDefaultCollection,
                     std::string("Object does not exist at path \"/org/freedesktop/secrets/collection/login\""))
                     .what(),
                 KeychainError::kNoDefaultCollectionText);
}

TEST(KeychainErrorTest, EqualityComparesCaseAndStatus) {
    // Equality ignores the message: the same status with and without text compares equal.
    EXPECT_EQ(KeychainError::unexpectedStatus(-3, std::string("x")), KeychainError::unexpectedStatus(-3));
    EXPECT_FALSE(KeychainError::unexpectedStatus(-3) == KeychainError::unexpectedStatus(-2));
    EXPECT_FALSE(KeychainError::unexpectedStatus(0) == KeychainError::invalidData());
    EXPECT_EQ(KeychainError::invalidData(), KeychainError::invalidData());
}

// Runs in a fresh process, so no earlier connection to the real bus is reused.
TEST(KeychainStoreWithoutServiceTest, EveryOperationFailsWithNoSecretService) {
    // The threadsafe style runs the body in a newly executed copy of the test binary. No D-Bus
    // connection made by earlier tests carries over, and the changed bus address is the one that
    // gets read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velto-test-bus", 1);
            KeychainStore store("org.velto.tests.nobus", false);
            int failures = 0;
            auto expectNoService = [&](auto&& operation) {
                // Only a KeychainError matching all three conditions counts. An operation that
                // succeeds adds nothing, and any other exception leaves the child with a nonzero
                // exit.
                try {
                    operation();
                } catch (const KeychainError& e) {
                    if (e.errorCase() == KeychainError::Case::unexpectedStatus &&
                        e.status() == KeychainError::kNoSecretService &&
                        std::string(e.what()) == KeychainError::kNoSecretServiceText) {
                        ++failures;
                    }
                }
            };
            expectNoService([&] { store.string("a"); });
            expectNoService([&] { store.set("v", "a"); });
            expectNoService([&] { store.remove("a"); });
            std::exit(failures == 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A private session bus with gnome-keyring but no login keyring, as on a
// desktop whose login unlocked none or over X forwarding. Without a display
// the keyring cannot ask the user to create one, so the store is refused.
// Runs in a fresh process: the session's address is read once per process.
TEST(KeychainStoreWithoutDefaultCollectionTest, AStoreSaysThatThereIsNoDefaultCollectionAndHowToMakeOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            char pattern[] = "/tmp/velto-keyring-XXXXXX";
            const std::string home = mkdtemp(pattern);
            for (const auto& [name, value] : {std::pair{"HOME", home}, std::pair{"XDG_DATA_HOME", home + "/data"},
                                              std::pair{"XDG_CONFIG_HOME", home + "/config"},
                                              std::pair{"XDG_RUNTIME_DIR", home + "/run"}}) {
                // The keyring daemon stores its state under these directories. Because they start
                // out empty, it has no login keyring and therefore no default collection.
                mkdir(value.c_str(), 0700);
                setenv(name, value.c_str(), 1);
            }
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            FILE* bus = popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
            char address[512] = {0};
            char pid[32] = {0};
            const bool started = bus && std::fgets(address, sizeof address, bus) && std::fgets(pid, sizeof pid, bus);
            if (bus) pclose(bus);
            if (!started) {
                // Exit code 2 marks an environment without dbus-daemon, as distinct from the 1 of
                // a wrong result. Both fail the expectation of exit code 0.
                std::fprintf(stderr, "no private session bus\n");
                std::exit(2);
            }
            address[std::strcspn(address, "\n")] = '\0';
            setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
            std::ignore = std::system("gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1");

            int result = 1;
            KeychainStore store("org.velto.tests.nodefault", false);
            try {
                // The write is expected to throw. If it succeeds, "stored" is printed and result
                // stays 1.
                store.set("v", "a");
                std::fprintf(stderr, "stored\n");
            } catch (const KeychainError& e) {
                std::fprintf(stderr, "%d: %s\n", e.status(), e.what());
                if (e.status() == KeychainError::kNoDefaultCollection &&
                    std::string(e.what()) == KeychainError::kNoDefaultCollectionText) {
                    result = 0;
                }
            }
            // Reading needs no default collection: there is simply nothing.
            try {
                // A value found, or any error at all, fails the test. With no default collection,
                // the read must return nullopt.
                if (store.string("a")) result = 1;
            } catch (const KeychainError& e) {
                std::fprintf(stderr, "read: %s\n", e.what());
                result = 1;
            }
            kill(static_cast<pid_t>(std::atoi(pid)), SIGTERM);  // the keyring leaves with its bus
            std::filesystem::remove_all(home);
            std::exit(result);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

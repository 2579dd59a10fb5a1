/*
 * Tests OrgManager, the organisation registry, against a SQLite store in a temporary directory,
 * in-memory secrets and defaults, and a fake Jamf server reached over a curl session. It covers
 * list order, the active organisation, how secrets are kept, replaced or copied, managed
 * organisations synced from a list, cached API clients and URL checks. The later tests take the
 * store's write lock from a second connection so that saves fail. They then check that every
 * failing operation restores the secrets and the in-memory records, and drops its pending changes
 * so that a later save does not write them.
 */
#include "brevor/organizations/org_manager.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <mutex>
#include <stdexcept>

#include <orlim/http/curl_http_session.hpp>
#include <testsupport/fake_jamf_server.hpp>
#include <testsupport/temp_dir.hpp>

#include "brevor/database/persistence_controller.hpp"
#include "brevor/database/persistence_error.hpp"
#include "brevor/organizations/org_manager_error.hpp"
#include "brevor/transport/api_error.hpp"
#include "organizations/memory_stores.hpp"

namespace brevor {
namespace {

using namespace std::chrono_literals;
using velto::testing::FakeJamfServer;
using velto::testing::FakeResponse;
using Organization = OrgManager::Organization;
using brevor::testing::MemoryDefaults;
using brevor::testing::MemorySecretStore;

// Another connection holding the store's write lock, as another process
// would: saves fail while it lives.
class WriteLock {
public:
    // BEGIN IMMEDIATE takes the write lock at once. If it cannot, the test is marked failed but
    // keeps running.
    explicit WriteLock(const std::filesystem::path& store) {
        sqlite3_open(store.c_str(), &m_db);
        if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "the write lock could not be taken";
        }
    }
    // Rolling back releases the lock. The tests scope a WriteLock in a block so that it is gone
    // before their later saves.
    ~WriteLock() {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }

private:
    sqlite3* m_db = nullptr;
};

// Runs SQL on a separate connection, so the registry's own context does not see the change.
void rawExecute(const std::filesystem::path& store, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(store.c_str(), &db);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

std::vector<std::string> summaryNames(const std::vector<OrgManager::Summary>& summaries) {
    std::vector<std::string> names;
    for (const auto& summary : summaries) names.push_back(summary.name);
    return names;
}

// Returns what() of an exception of type Error thrown by body, or "no error" if body returns. An
// exception of any other type propagates.
template <class Error, class Body>
std::string errorText(Body&& body) {
    try {
        body();
    } catch (const Error& error) {
        return error.what();
    }
    return "no error";
}

class OrgManagerTest : public ::testing::Test {
protected:
    velto::testing::TempDir temp;
    std::filesystem::path store = temp / "db/default.store";
    // A busy timeout of zero makes a save fail at once while WriteLock holds the lock, instead of
    // waiting for it.
    ModelContainer container = PersistenceController::makeContainer(store, {.busyTimeout = 0ms});
    orlim::SerialExecutor executor;
    ModelContext context{container};
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    MemoryDefaults defaults;
    FakeJamfServer server;
    // After the server, so its kept-alive connections close first.
    std::shared_ptr<orlim::CurlHttpSession> session = std::make_shared<orlim::CurlHttpSession>();
    orlim::ManualClock clock{orlim::SysTime(std::chrono::hours(24 * 365 * 55))};
    // Declared last, so that every member passed to the constructor is already built when this one
    // is.
    std::unique_ptr<OrgManager> registry = makeRegistry();

    // Each registry made here shares the same store, secrets, defaults and session, so a fresh one
    // shows what an earlier one saved.
    std::unique_ptr<OrgManager> makeRegistry() {
        return std::make_unique<OrgManager>(executor, context, secrets, session, defaults, clock);
    }

    // Uses the fake server's URL and client id so the organisation can obtain tokens. It returns
    // the organisation found by name, or nullptr.
    Organization add(const std::string& name, std::optional<std::string> clientName = {},
                     std::string secret = "secret") {
        registry->addOrganization(name, server.baseUrl(), server.clientId(), secret, clientName);
        return byName(name);
    }
    // Returns the first organisation with that name in registry order.
    Organization byName(const std::string& name) {
        for (const auto& org : registry->organizations()) {
            if (org->name() == name) return org;
        }
        return nullptr;
    }
    std::vector<std::string> names() { return summaryNames(registry->organizationSummaries()); }
    // Reads through a new ModelContext, so it shows only what was saved to the store, not the
    // registry context's pending changes.
    std::vector<std::string> storedNames() {
        std::vector<std::string> result;
        for (const auto& org : ModelContext(container).fetch<JamfOrganization>()) result.push_back(org->name());
        std::sort(result.begin(), result.end());
        return result;
    }
    ManagedOrganizationSpec spec(const char* id, std::string name) {
        return ManagedOrganizationSpec{*orlim::Uuid::parse(id), std::move(name), server.baseUrl(), "managed-client",
                                       std::nullopt};
    }
};

const char* kIdA = "00000000-0000-4000-8000-00000000000A";
const char* kIdB = "00000000-0000-4000-8000-00000000000B";

// Organisations without a client name come first, and numbers in names compare by value, so "Org
// 2" precedes "Org 10". Client "A" comes before "Acme" and "acme", and the pair under those two
// client names lists as "a" then "b".
TEST_F(OrgManagerTest, ListsByClientNameThenNameInTheFinderOrder) {
    add("Org 10");
    add("Org 2");
    add("b", "acme");
    add("a", "Acme");
    add("z", "A");
    EXPECT_EQ(names(), (std::vector<std::string>{"Org 2", "Org 10", "z", "a", "b"}));
    const auto summaries = registry->organizationSummaries();
    EXPECT_EQ(summaries[0], (OrgManager::Summary{"Org 2", server.baseUrl()}));
    // A new registry over the same store reads the same order.
    EXPECT_EQ(summaryNames(makeRegistry()->organizationSummaries()), names());
}

// The first organisation added becomes active. Observers are told of the registry change first and
// are also told of the active id change. A registry made fresh over the same store reports "a",
// first in list order, as active.
TEST_F(OrgManagerTest, TheFirstOrganizationBecomesActiveAndRemovalMovesIt) {
    std::vector<OrgManager::WillChange> seen;
    registry->addObserver([&](OrgManager::WillChange change) { seen.push_back(change); });
    EXPECT_EQ(registry->activeOrganization(), nullptr);
    auto first = add("b");
    EXPECT_EQ(registry->activeOrganizationID(), first->id());
    EXPECT_NE(std::find(seen.begin(), seen.end(), OrgManager::WillChange::activeOrganizationID), seen.end());
    EXPECT_EQ(seen.front(), OrgManager::WillChange::registry);
    add("c");
    add("a");
    EXPECT_EQ(makeRegistry()->activeOrganization()->name(), "a");

    // Removing the active organisation moves the active one to "a", the first left in list order.
    // Removing the last one clears the active id.
    registry->removeOrganization(first);
    EXPECT_EQ(registry->activeOrganization()->name(), "a");
    registry->setActiveOrganizationID(byName("c")->id());
    registry->removeOrganization(byName("c"));
    EXPECT_EQ(registry->activeOrganization()->name(), "a");
    registry->removeOrganization(byName("a"));
    EXPECT_EQ(registry->activeOrganizationID(), std::nullopt);
}

// An empty secret is stored as an empty item, not left absent, and the token request sends it as
// an empty client_secret.
TEST_F(OrgManagerTest, AnEmptySecretIsStoredAndSentAsIs) {
    server.setClientCredentials(server.clientId(), "");
    server.route("GET", "/api/v1/ping", FakeResponse::json("{}"));
    auto org = add("acme", std::nullopt, "");
    EXPECT_EQ(secrets->item(org->id()), "");
    EXPECT_NO_THROW(registry->apiClient(org)->sendData(Endpoint("api/v1/ping")));
    EXPECT_EQ(server.requests("POST", "/api/oauth/token").at(0).formFields().at("client_secret"), "");
}

// A nullopt secret and an empty secret both keep "old"; only a non-empty secret replaces it, and
// the update also rebuilds the API client. The client name, unlike the secret, is cleared by
// nullopt: the last call stores none after the one before set "Client".
TEST_F(OrgManagerTest, UpdateKeepsOrReplacesTheSecretAndRebuildsTheClient) {
    auto org = add("acme", std::nullopt, "old");
    auto client = registry->apiClient(org);
    registry->updateOrganization(org, "acme 2", server.baseUrl(), "id-2", std::nullopt, std::nullopt);
    EXPECT_EQ(secrets->item(org->id()), "old");
    registry->updateOrganization(org, "acme 2", server.baseUrl(), "id-2", std::string(), std::string("Client"));
    EXPECT_EQ(secrets->item(org->id()), "old");
    registry->updateOrganization(org, "acme 3", server.baseUrl(), "id-3", std::string("new"), std::nullopt);
    EXPECT_EQ(secrets->item(org->id()), "new");
    EXPECT_NE(registry->apiClient(org), client);
    EXPECT_EQ(storedNames(), std::vector<std::string>{"acme 3"});
    EXPECT_EQ(ModelContext(container).fetch<JamfOrganization>()[0]->clientName(), std::nullopt);
}

// A copy gets a new id, the same client name and its own copy of the secret. If the original's
// secret is gone, the copy's secret is stored as an empty string.
TEST_F(OrgManagerTest, DuplicateMakesAnUnmanagedCopyWithItsOwnSecret) {
    auto org = add("acme", std::string("Client"), "s");
    registry->duplicateOrganization(org, "copy");
    auto copy = byName("copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->id(), org->id());
    EXPECT_EQ(copy->clientName(), "Client");
    EXPECT_EQ(secrets->item(copy->id()), "s");

    secrets->deleteSecret(org->id(), "clientSecret");
    registry->duplicateOrganization(org, "copy without secret");
    EXPECT_EQ(secrets->item(byName("copy without secret")->id()), "");
}

// An organisation added through sync is managed. Remove, duplicate and update all throw
// OrgManagerError with the same message, the list is unchanged and the context holds no pending
// changes.
TEST_F(OrgManagerTest, ManagedOrganizationsCannotBeChangedHere) {
    registry->syncManagedOrganizations({spec(kIdA, "managed")});
    auto org = byName("managed");
    ASSERT_NE(org, nullptr);
    EXPECT_TRUE(registry->isManaged(org));
    const std::string message = "This organization is managed by your administrator and can't be changed here.";
    EXPECT_EQ(errorText<OrgManagerError>([&] { registry->removeOrganization(org); }), message);
    EXPECT_EQ(errorText<OrgManagerError>([&] { registry->duplicateOrganization(org, "x"); }), message);
    EXPECT_EQ(errorText<OrgManagerError>(
                  [&] { registry->updateOrganization(org, "x", server.baseUrl(), "c", std::nullopt, std::nullopt); }),
              message);
    EXPECT_EQ(names(), std::vector<std::string>{"managed"});
    EXPECT_FALSE(context.hasChanges());
}

// Lookup by name is exact: case and a trailing space both prevent a match. When two organisations
// share the name "Acme", the one with client "A", first in registry order, is returned.
TEST_F(OrgManagerTest, FindsAClientByTheExactNameInRegistryOrder) {
    auto second = add("Acme", std::string("B"));
    auto first = add("Acme", std::string("A"));
    add("Caf\xC3\xA9");  // precomposed
    EXPECT_EQ(registry->apiClient(std::string("acme")), nullptr);
    EXPECT_EQ(registry->apiClient(std::string("Acme ")), nullptr);
    EXPECT_EQ(registry->apiClient(std::string("Acme")), registry->apiClient(first));
    // A name spelled with a combining accent still finds the organisation stored with the
    // precomposed letter.
    EXPECT_NE(registry->apiClient(std::string("Cafe\xCC\x81")), nullptr);  // e and a combining accent
}

// The first sync adds A and B. The defaults receive their ids in the order A then B, although the
// list gave B first, and A becomes active. Dropping A from the list removes its record and its
// secret, keeps B's cached client and moves the active organisation to B. Changing B's client name
// updates B in place and rebuilds its client.
TEST_F(OrgManagerTest, SyncBringsTheStoreInLineWithTheManagedList) {
    registry->syncManagedOrganizations({spec(kIdB, "B"), spec(kIdA, "A")});
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(registry->managedOrganizationIDs().size(), 2u);
    EXPECT_EQ(defaults.values.at(OrgManager::kManagedIDsDefaultsKey), (std::vector<std::string>{kIdA, kIdB}));
    EXPECT_EQ(registry->activeOrganization()->name(), "A");

    auto a = byName("A");
    auto b = byName("B");
    secrets->setSecret("a-secret", a->id(), "clientSecret");
    auto clientA = registry->apiClient(a);
    auto clientB = registry->apiClient(b);
    registry->syncManagedOrganizations({spec(kIdB, "B")});
    EXPECT_EQ(names(), std::vector<std::string>{"B"});
    EXPECT_EQ(secrets->item(a->id()), std::nullopt);
    EXPECT_EQ(registry->apiClient(b), clientB);
    EXPECT_EQ(registry->activeOrganization()->name(), "B");

    auto changed = spec(kIdB, "B");
    changed.clientName = "Client";
    registry->syncManagedOrganizations({changed});
    EXPECT_NE(registry->apiClient(b), clientB);
    EXPECT_EQ(b->clientName(), "Client");
}

// A defaults entry that does not parse as an id is skipped; the valid id next to it is still read.
TEST_F(OrgManagerTest, ManagedIdsAreReadFromTheDefaultsSkippingWhatIsNotAnId) {
    defaults.values[OrgManager::kManagedIDsDefaultsKey] = {"not an id", kIdA};
    auto fresh = makeRegistry();
    EXPECT_EQ(fresh->managedOrganizationIDs(), (std::set<orlim::Uuid>{*orlim::Uuid::parse(kIdA)}));
}

// apiClient returns the same cached client until it is invalidated. A secret provider set later
// does not change a client built earlier. After invalidation, the rebuilt client sends the
// provider's "wrong" secret and fails. A provider that returns nullopt falls back to the stored
// secret.
TEST_F(OrgManagerTest, ClientsAreSharedUntilDroppedAndKeepTheirSecretSource) {
    server.route("GET", "/api/v1/ping", FakeResponse::json("{}"));
    auto org = add("acme", std::nullopt, server.clientSecret());
    auto client = registry->apiClient(org);
    EXPECT_EQ(registry->apiClient(org), client);
    registry->setManagedSecretProvider([](const orlim::Uuid&) { return std::optional<std::string>("wrong"); });
    EXPECT_NO_THROW(client->sendData(Endpoint("api/v1/ping")));  // built before: the keychain secret serves

    registry->invalidateClient(org);
    auto rebuilt = registry->apiClient(org);
    EXPECT_NE(rebuilt, client);
    EXPECT_THROW(rebuilt->sendData(Endpoint("api/v1/ping")), APIError);  // the provider's text wins
    EXPECT_EQ(server.requests("POST", "/api/oauth/token").back().formFields().at("client_secret"), "wrong");

    registry->setManagedSecretProvider([](const orlim::Uuid&) { return std::optional<std::string>(); });
    registry->invalidateClient(org);
    EXPECT_NO_THROW(registry->apiClient(org)->sendData(Endpoint("api/v1/ping")));
}

// An organisation without a secret still gets a client. Its first request fails with this message
// before any token is requested.
TEST_F(OrgManagerTest, AMissingSecretShowsAtTheFirstRequest) {
    auto org = registry->addOrganizationWithoutSecret("acme", server.baseUrl(), server.clientId(), std::nullopt);
    auto client = registry->apiClient(org);
    EXPECT_EQ(errorText<APIError>([&] { client->sendData(Endpoint("api/v1/ping")); }),
              "No client secret is available for this organization. Try re-adding it.");
    EXPECT_EQ(server.tokenRequestCount(), 0u);
}

TEST_F(OrgManagerTest, PlainHttpIsOnlyForThisMachine) {
    const std::string invalid = "The Jamf Pro instance URL is missing or invalid.";
    for (const char* url : {"http://jamf.example.com", "http://10.0.0.5:8443", "ftp://jamf.example.com", "",
                            "https://", "jamf.example.com", "https://jamf example.com"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(errorText<APIError>([&] { registry->addOrganization("x", url, "c", "s", std::nullopt); }), invalid);
    }
    EXPECT_TRUE(registry->organizations().empty());
    EXPECT_TRUE(storedNames().empty());
    EXPECT_FALSE(context.hasChanges());
    for (const char* url : {"https://jamf.example.com", "http://127.0.0.1:9", "http://localhost:9", "http://[::1]:9"}) {
        EXPECT_NO_THROW(registry->addOrganization(url, url, "c", "s", std::nullopt)) << url;
    }

    // A managed organisation stores what the administrator gave, but gets no client.
    auto managed = spec(kIdA, "managed");
    // A managed organisation is stored with this URL, but baseURL() reads nullopt and apiClient
    // throws the same invalid-URL error.
    managed.baseURL = "http://jamf.example.com";
    registry->syncManagedOrganizations({managed});
    EXPECT_EQ(errorText<APIError>([&] { registry->apiClient(byName("managed")); }), invalid);
    EXPECT_EQ(byName("managed")->baseURL(), std::nullopt);
}

// When the secret write throws, both the add and the update fail with nothing applied. The
// in-memory name stays "acme", the context has no pending changes and the store holds only the
// first organisation.
TEST_F(OrgManagerTest, AKeychainWriteThatFailsChangesNothing) {
    auto org = add("acme", std::nullopt, "old");
    secrets->failWrites = true;
    EXPECT_THROW(registry->addOrganization("new", server.baseUrl(), "c", "s", std::nullopt), std::runtime_error);
    EXPECT_THROW(registry->updateOrganization(org, "renamed", server.baseUrl(), "c", std::string("new"), std::nullopt),
                 std::runtime_error);
    EXPECT_EQ(org->name(), "acme");
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(storedNames(), std::vector<std::string>{"acme"});
}

// The faults below are mended: each failing operation leaves the secrets as
// they belong with the stored records, and takes back its own pending changes
// so that a later save of the same context never writes them.

TEST_F(OrgManagerTest, ARemovalWhoseSaveFailsKeepsTheSecretAndTheOrganization) {
    // The removal's save fails under the lock. The secret and the record both stay. The later
    // unrelated save still writes "acme", so the failed removal's pending delete was dropped.
    auto org = add("acme");
    {
        WriteLock lock(store);
        EXPECT_THROW(registry->removeOrganization(org), PersistenceError);
    }
    EXPECT_EQ(secrets->item(org->id()), "secret");
    EXPECT_EQ(names(), std::vector<std::string>{"acme"});
    add("other");  // an unrelated save
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"acme", "other"}));
}

// The add's save fails under the lock. The secret it had stored is deleted again, and the later
// save writes only "other".
TEST_F(OrgManagerTest, AnAddWhoseSaveFailsRemovesTheSecretItStored) {
    {
        WriteLock lock(store);
        EXPECT_THROW(registry->addOrganization("lost", server.baseUrl(), "c", "s", std::nullopt), PersistenceError);
    }
    EXPECT_TRUE(names().empty());
    add("other");
    EXPECT_EQ(storedNames(), std::vector<std::string>{"other"});
    // Only the other organisation's secret is left.
    EXPECT_EQ(secrets->itemCount(), 1u);
    EXPECT_FALSE(context.hasChanges());
}

// The update's save fails. The name, the client name and the secret all return to their earlier
// values, and the later save writes "acme" as it was.
TEST_F(OrgManagerTest, AnUpdateWhoseSaveFailsPutsFieldsAndSecretBack) {
    auto org = add("acme", std::nullopt, "old");
    {
        WriteLock lock(store);
        EXPECT_THROW(registry->updateOrganization(org, "renamed", server.baseUrl(), "c2", std::string("new"),
                                                  std::string("Client")),
                     PersistenceError);
    }
    EXPECT_EQ(org->name(), "acme");
    EXPECT_EQ(org->clientName(), std::nullopt);
    EXPECT_EQ(secrets->item(org->id()), "old");
    add("other");
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"acme", "other"}));
}

// The sync's save fails. The managed ids, the defaults and A's secret are unchanged, and the later
// save neither deletes A nor adds B.
TEST_F(OrgManagerTest, ASyncWhoseSaveFailsKeepsTheManagedIdsAndWritesNothingLater) {
    registry->syncManagedOrganizations({spec(kIdA, "A")});
    secrets->setSecret("a-secret", *orlim::Uuid::parse(kIdA), "clientSecret");
    const auto idsBefore = registry->managedOrganizationIDs();
    const auto defaultsBefore = defaults.values;
    {
        WriteLock lock(store);
        EXPECT_THROW(registry->syncManagedOrganizations({spec(kIdB, "B")}), PersistenceError);
    }
    EXPECT_EQ(registry->managedOrganizationIDs(), idsBefore);
    EXPECT_EQ(defaults.values, defaultsBefore);
    EXPECT_EQ(secrets->item(*orlim::Uuid::parse(kIdA)), "a-secret");
    add("other");
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"A", "other"}));
}

// Hiding the table makes the registry's read fail. refresh then keeps the list it had instead of
// showing none, and it reads the list again once the table is back.
TEST_F(OrgManagerTest, AFailedReadKeepsTheListInsteadOfShowingNone) {
    add("acme");
    rawExecute(store, "ALTER TABLE JamfOrganization RENAME TO Hidden");
    registry->refresh();
    EXPECT_EQ(names(), std::vector<std::string>{"acme"});
    rawExecute(store, "ALTER TABLE Hidden RENAME TO JamfOrganization");
    registry->refresh();
    EXPECT_EQ(names(), std::vector<std::string>{"acme"});
}

}  // namespace
}  // namespace brevor

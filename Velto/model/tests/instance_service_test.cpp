/*
 * Exercises the model's instance service against the fixture's policy file, support folder, backup
 * folder and fake server. Each test seeds state through the stores or forcePolicy before its first
 * call to model(), because model() builds the AppModel lazily and the service's first listing
 * reflects what is on disk then; later policy changes only show after reload(). The tests then
 * check the listed instances, the selection, stored files, credentials, discovered backup folders
 * and connection results. Each ends with settle() so background work started during the test
 * finishes before the fixture is torn down.
 */
#include "veltomodel/instance_service.hpp"

#include <gtest/gtest.h>

#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/instances/instance_store.hpp>
#include <veltocore/instances/managed_instances.hpp>
#include <veltocore/instances/schedule_store.hpp>

#include "model_fixture.hpp"

namespace {

using namespace velto;
using velto::testing::ModelFixture;
using velto::testing::userInstance;
using orlim::Json;

class InstanceServiceTest : public ModelFixture {};

// Policy entry 0 has no ClientSecret, so it is rejected with the first warning. Entry 1 is the
// fake server's entry and becomes a managed instance whose id is ManagedInstances::stableID of
// that URL and client id. The stored "Shadow" carries that same id and does not appear, so only
// "Mine" follows the managed instance. Entry 1 also raises its own warning. The selection lands on
// the first listed instance, and the credential source says the secret is unencrypted because
// managedEntry(false) puts it in the policy as plain text.
TEST_F(InstanceServiceTest, StartUpListsManagedThenUserInstancesWithWarnings) {
    Json managed = managedEntry(false);
    const orlim::Uuid managedID = ManagedInstances::stableID(m_server.baseUrl(), m_server.clientId());
    forcePolicy({{"ManagedInstances", Json::array({{{"URL", "https://a.test"}, {"ClientID", "x"}}, managed})}});
    InstanceConfig shadow = userInstance("Shadow", "https://shadow.test");
    shadow.id = managedID;
    InstanceConfig mine = userInstance("Mine", "https://mine.test");
    InstanceStore(supportFolder()).save({shadow, mine});

    InstanceService& m = model().instanceService();
    ASSERT_EQ(m.instances->size(), 2u);
    EXPECT_EQ(m.instances->at(0).id, managedID);
    EXPECT_TRUE(m.instances->at(0).isManaged());
    EXPECT_EQ(m.instances->at(1).id, mine.id);
    ASSERT_EQ(m.managedWarnings->size(), 2u);
    EXPECT_EQ(m.managedWarnings->at(0), "ManagedInstances[0] needs URL, ClientID and ClientSecret; ignored.");
    EXPECT_TRUE(m.managedWarnings->at(1).starts_with("ManagedInstances[1] ("));
    EXPECT_EQ(m.selection.get(), managedID);
    EXPECT_EQ(model().reportService().credentialSource(m.instances->at(0)), "MDM profile, NOT encrypted");
    settle();
}

// Forbidding user instances empties the list and the selection but leaves instances.json byte for
// byte as it was. After the policy is cleared, reload() lists the stored instance again.
TEST_F(InstanceServiceTest, UserInstancesHiddenWhileNotAllowedAndKeptOnDisk) {
    InstanceConfig mine = userInstance("Mine", "https://mine.test");
    InstanceStore(supportFolder()).save({mine});
    const std::string before = velto::testing::TempDir::read(supportFolder() / "instances.json");
    forcePolicy({{"AllowUserInstances", false}});
    EXPECT_TRUE(model().instanceService().instances->empty());
    EXPECT_FALSE(model().instanceService().selection.get());
    EXPECT_EQ(velto::testing::TempDir::read(supportFolder() / "instances.json"), before);
    forcePolicy(Json::object());
    model().instanceService().reload();
    ASSERT_EQ(model().instanceService().instances->size(), 1u);
    settle();
}

// "Server 10" is saved first, yet "server 9" is stored and listed before it. Byte order would put
// "S" before "s" and "1" before "9", so the order must ignore case and compare the digit runs as
// numbers (9 < 10). The instance saved last becomes the selection.
TEST_F(InstanceServiceTest, SaveSortsByNameAsPeopleDoAndSelects) {
    InstanceService& m = model().instanceService();
    InstanceConfig ten = userInstance("Server 10", "https://ten.test");
    InstanceConfig nine = userInstance("server 9", "https://nine.test");
    m.save(ten, std::nullopt);
    m.save(nine, std::nullopt);
    auto stored = InstanceStore(supportFolder()).load();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].name, "server 9");
    EXPECT_EQ(stored[1].name, "Server 10");
    EXPECT_EQ(m.selection.get(), nine.id);
    EXPECT_EQ(m.instances->at(0).id, nine.id);
    settle();
}

// An empty secret on save keeps the stored one, while a non-empty secret replaces it. Removing the
// instance deletes its secret as well.
TEST_F(InstanceServiceTest, SavingWithoutSecretKeepsTheStoredOne) {
    InstanceService& m = model().instanceService();
    InstanceConfig mine = userInstance("Mine", "https://mine.test");
    m.save(mine, "first");
    ASSERT_TRUE(m.credentials().hasSecret(mine));
    m.save(mine, "");
    EXPECT_TRUE(m.credentials().hasSecret(mine));
    EXPECT_EQ(m.credentials().secretProvider(mine)(), "first");
    m.save(mine, "second");
    EXPECT_EQ(m.credentials().secretProvider(mine)(), "second");
    m.remove(mine);
    EXPECT_FALSE(m.credentials().hasSecret(mine));
    settle();
}

// Removing an instance that is not selected keeps the selection. It also drops that instance's
// schedule from both the run service and the schedule file. Removing the last user instance clears
// the selection.
TEST_F(InstanceServiceTest, RemoveMovesTheSelectionAndDropsSchedules) {
    InstanceConfig a = userInstance("A", "https://a.test");
    InstanceConfig b = userInstance("B", "https://b.test");
    InstanceStore(supportFolder()).save({a, b});
    ScheduleStore(supportFolder()).save({{orlim::Uuid::random(), a.id, m_main.now() + std::chrono::hours(1)},
                                         {orlim::Uuid::random(), b.id, m_main.now() + std::chrono::hours(2)}});
    InstanceService& m = model().instanceService();
    ASSERT_EQ(model().runService().schedule->size(), 2u);
    m.selection.set(b.id);
    m.remove(a);
    EXPECT_EQ(m.selection.get(), b.id);
    ASSERT_EQ(model().runService().schedule->size(), 1u);
    EXPECT_EQ(ScheduleStore(supportFolder()).load().size(), 1u);
    m.remove(b);
    EXPECT_FALSE(m.selection.get());
    EXPECT_TRUE(m.instances->empty());

    // A managed instance comes from policy, so remove() leaves it listed.
    forcePolicy({{"ManagedInstances", Json::array({managedEntry(false)})}});
    m.reload();
    InstanceConfig managed = m.instances->at(0);
    m.remove(managed);
    EXPECT_EQ(m.instances->size(), 1u);
    settle();
}

// "mine.test" holds the descriptor of a configured instance, so it is not discovered; only
// "gone.test" is. Its descriptor's cleared client id comes back through discoveredInstance.
TEST_F(InstanceServiceTest, FoldersOfConfiguredInstancesAreNotDiscovered) {
    InstanceConfig mine = userInstance("Mine", "https://mine.test");
    InstanceStore(supportFolder()).save({mine});
    BackupRepository(backupRoot() / "mine.test").writeDescriptor(mine.descriptor());
    InstanceConfig gone = userInstance("Gone", "https://gone.test");
    InstanceDescriptor goneDescriptor = gone.descriptor();
    goneDescriptor.clientID.clear();
    BackupRepository(backupRoot() / "gone.test").writeDescriptor(goneDescriptor);

    InstanceService& m = model().instanceService();
    // The scan runs as background work, so the discovered list is filled only after settle().
    settle();
    ASSERT_EQ(m.discovered->size(), 1u);
    EXPECT_EQ(m.discovered->at(0).slug, "gone.test");
    auto browse = m.discoveredInstance(gone.id);
    ASSERT_TRUE(browse);
    EXPECT_EQ(browse->clientID, "");
    EXPECT_FALSE(m.discoveredInstance(mine.id));

    // Once "Mine" is removed, its folder no longer belongs to a configured instance, and the next
    // scan counts both folders.
    m.remove(mine);
    settle();
    EXPECT_EQ(m.discovered->size(), 2u);
}

// Each rescan posts one result, which takePosted takes unrun. The newer, empty result is applied
// first; the older one, which saw the folder, is then applied last and ignored, so discovered
// stays empty.
TEST_F(InstanceServiceTest, AnOlderScanNeverOverwritesANewerOne) {
    InstanceService& m = model().instanceService();
    settle();
    InstanceConfig found = userInstance("Found", "https://found.test");
    BackupRepository(backupRoot() / "found.test").writeDescriptor(found.descriptor());
    m.rescan();  // sees the folder
    auto first = m_main.takePosted(1);
    std::filesystem::remove_all(backupRoot() / "found.test");
    m.rescan();  // sees nothing
    auto second = m_main.takePosted(1);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    second[0]();
    first[0]();  // arrives last, started first: dropped
    EXPECT_TRUE(m.discovered->empty());
    settle();
}

// The version string comes from the "version" field of the version route's JSON. A body without
// that field, or one that is not JSON at all, still counts as connected and shows "?" in place of
// the version.
TEST_F(InstanceServiceTest, ConnectionTestNamesTheVersionOrAQuestionMark) {
    forcePolicy({{"ManagedInstances", Json::array({managedEntry(false)})}});
    struct Case {
        velto::testing::FakeResponse response;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {velto::testing::FakeResponse::json(R"({"version":"11.4.1-t1"})"), "Connected. Jamf Pro 11.4.1-t1."},
        {velto::testing::FakeResponse::json(R"({"other":1})"), "Connected. Jamf Pro ?."},
        {velto::testing::FakeResponse::text("not json"), "Connected. Jamf Pro ?."},
    };
    InstanceService& m = model().instanceService();
    for (const Case& c : cases) {
        m_server.route("GET", "/api/v1/jamf-pro-version", c.response);
        std::optional<InstanceService::ConnectionResult> result;
        // No secret override is passed here, and the fake server accepts the connection. The
        // explicit "wrong secret" below is rejected, with a non-empty message.
        m.testConnection(m.instances->at(0), std::nullopt, [&](InstanceService::ConnectionResult r) { result = r; });
        // The request completes off the main thread and posts its callback, so runUntil keeps
        // running posted tasks until the result is set.
        m_main.runUntil([&] { return result.has_value(); });
        EXPECT_TRUE(result->connected);
        EXPECT_EQ(result->text, c.expected);
    }
    std::optional<InstanceService::ConnectionResult> wrong;
    m.testConnection(m.instances->at(0), "wrong secret", [&](InstanceService::ConnectionResult r) { wrong = r; });
    m_main.runUntil([&] { return wrong.has_value(); });
    EXPECT_FALSE(wrong->connected);
    EXPECT_FALSE(wrong->text.empty());
    settle();
}

}  // namespace

// Two Jamf Pro servers on one host (127.0.0.1, two ports) are two instances
// backing up into one instance folder, named by the host alone: each
// instance's runs, page, interval check and explorer count only its own
// backups, and its retention never removes the other's. An instance whose id
// changed keeps its server's backups.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <veltocore/archive/backup_format.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/archive/backup_verifier.hpp>

#include "model_fixture.hpp"
#include "veltomodel/explorer_model.hpp"
#include "veltomodel/instance_page_state.hpp"

namespace {

using namespace velto;
using velto::testing::ModelFixture;
using RunKind = BackupRun::Status::Kind;
using orlim::Json;

class SharedInstanceFolderModelTest : public ModelFixture {
protected:
    SharedInstanceFolderModelTest() : m_otherData(m_otherServer, otherData()) {}
    // The model goes before the second server it has talked to.
    ~SharedInstanceFolderModelTest() override { m_model.reset(); }

    static velto::testing::FakeJamfDataset::Options otherData() {
        velto::testing::FakeJamfDataset::Options options;
        options.defaultCount = 2;
        return options;
    }

    // Both servers as the organisation delivers them: two instances, the
    // first at `prodURL` when given.
    void configureBoth(const std::optional<std::string>& prodURL = std::nullopt) {
        Json first = managedEntry(false);
        if (prodURL) first["URL"] = *prodURL;
        Json second = managedEntry(false);
        second["URL"] = m_otherServer.baseUrl();
        second["ClientID"] = m_otherServer.clientId();
        second["ClientSecret"] = m_otherServer.clientSecret();
        second["Name"] = "Test Jamf";
        forcePolicy({{"ManagedInstances", Json::array({first, second})}});
        model().instanceService().reload();
        m_prod = model().instanceService().instances->at(0);
        m_test = model().instanceService().instances->at(1);
        settle();
    }

    BackupManifest backUp(const InstanceConfig& config) {
        m_main.advance(std::chrono::hours(1));
        model().runService().startBackup(config, false, false);
        auto run = model().runService().run(config.id);
        runToEnd(run);
        EXPECT_EQ(run->status->kind, RunKind::finished) << run->status->message;
        return *run->status->manifest;
    }

    BackupRepository shared() const { return BackupRepository(backupRoot() / "127.0.0.1"); }

    static std::vector<std::string> ids(const std::vector<BackupManifest>& manifests) {
        std::vector<std::string> found;
        for (const BackupManifest& manifest : manifests) found.push_back(manifest.backupID);
        return found;
    }

    velto::testing::FakeJamfServer m_otherServer;
    velto::testing::FakeJamfDataset m_otherData;
    InstanceConfig m_prod;
    InstanceConfig m_test;
};

TEST_F(SharedInstanceFolderModelTest, EachInstanceCountsOnlyItsOwnBackups) {
    setUser("RetentionCount", 1);
    configureBoth();
    ASSERT_EQ(m_prod.descriptor().slug, "127.0.0.1");
    ASSERT_EQ(m_test.descriptor().slug, "127.0.0.1");
    ASSERT_NE(m_prod.id, m_test.id);

    const BackupManifest prodFirst = backUp(m_prod);
    const BackupManifest testFirst = backUp(m_test);
    EXPECT_FALSE(testFirst.parentBackupID);
    ASSERT_TRUE(model().runService().run(m_test.id)->cleanup.get());
    EXPECT_TRUE(model().runService().run(m_test.id)->cleanup.get()->removedBackups.empty());
    const BackupManifest prodSecond = backUp(m_prod);
    EXPECT_EQ(prodSecond.parentBackupID, prodFirst.backupID);
    ASSERT_TRUE(model().runService().run(m_prod.id)->cleanup.get());
    EXPECT_EQ(model().runService().run(m_prod.id)->cleanup.get()->removedBackups,
              std::vector<std::string>{prodFirst.backupID});

    // The other instance's only backup is still there, whole.
    ASSERT_EQ(shared().manifest(testFirst.backupID), testFirst);
    EXPECT_EQ(BackupVerifier::verify(shared(), testFirst, [](const auto&) {}).problems, 0);
    EXPECT_EQ(BackupVerifier::verify(shared(), prodSecond, [](const auto&) {}).problems, 0);
    EXPECT_EQ(ids(shared().completeBackups()), (std::vector<std::string>{prodSecond.backupID, testFirst.backupID}));

    InstancePageState prodPage(model(), m_prod, false);
    InstancePageState testPage(model(), m_test, false);
    settle();
    EXPECT_EQ(ids(prodPage.backups.get()), std::vector<std::string>{prodSecond.backupID});
    EXPECT_EQ(ids(testPage.backups.get()), std::vector<std::string>{testFirst.backupID});
    EXPECT_EQ(testPage.content("en_US", "UTC").backups.size(), 1u);

    // The explorer's other backups of the instance are its own too.
    ExplorerModel::Environment environment(m_main);
    environment.locale = "en_US";
    environment.timeZone = "UTC";
    ExplorerModel explorer(testPage.exploreTarget(testFirst.backupID), environment);
    explorer.load();
    do {
        ASSERT_TRUE(explorer.waitForWork(std::chrono::seconds(60)));
        m_main.runUntilIdle();
    } while (explorer.pendingWork() > 0);
    ASSERT_TRUE(explorer.reader.get());
    EXPECT_EQ(ids(explorer.backups.get()), std::vector<std::string>{testFirst.backupID});
}

TEST_F(SharedInstanceFolderModelTest, TheIntervalAndInterruptedNoteAreTheInstancesOwn) {
    setUser("MinimumHoursBetweenBackups", 24);
    configureBoth();
    const BackupManifest prodFirst = backUp(m_prod);

    // The other instance has no backup yet: nothing to wait for.
    bool asked = false;
    model().runService().checkManualStart(m_test, [&asked](RunService::ManualStart start) {
        asked = true;
        EXPECT_EQ(start.kind, RunService::ManualStart::Kind::allowed) << start.message;
    });
    settle();
    EXPECT_TRUE(asked);
    InstancePageState testPage(model(), m_test, false);
    InstancePageState prodPage(model(), m_prod, false);
    settle();
    EXPECT_FALSE(testPage.nextAllowed());
    ASSERT_TRUE(prodPage.nextAllowed());
    EXPECT_EQ(*prodPage.nextAllowed(), prodFirst.finishedAt + std::chrono::hours(24));

    // An interrupted backup of prod is prod's to continue, not test's.
    const std::string interrupted = BackupFormat::backupID(prodFirst.finishedAt + std::chrono::hours(1));
    PartialBackupState state(interrupted, prodFirst.finishedAt + std::chrono::hours(1), prodFirst.backupID,
                             BackupOptions{}, 3);
    state.encrypted = false;
    std::filesystem::create_directories(shared().partialDirectory(interrupted) / "sections");
    state.save(shared().partialDirectory(interrupted));
    prodPage.reload();
    testPage.reload();
    settle();
    EXPECT_EQ(prodPage.interrupted.get(), std::vector<std::string>{interrupted});
    EXPECT_TRUE(testPage.interrupted.get().empty());
}

// A managed instance's id is made from its URL and client ID: a new client
// ID is a new id for the same server, whose page, parent and retention still
// count the backups made under the old one, and never the other server's.
TEST_F(SharedInstanceFolderModelTest, AnInstanceWhoseIdChangedKeepsItsServersBackups) {
    setUser("RetentionCount", 1);
    configureBoth();
    const BackupManifest prodFirst = backUp(m_prod);
    const BackupManifest testFirst = backUp(m_test);

    m_server.setClientCredentials("velto-new-client", m_server.clientSecret());
    configureBoth();
    const InstanceConfig rekeyed = m_prod;
    ASSERT_EQ(rekeyed.clientID, "velto-new-client");
    ASSERT_NE(rekeyed.id, prodFirst.instance.id);
    InstancePageState page(model(), rekeyed, false);
    settle();
    EXPECT_EQ(ids(page.backups.get()), std::vector<std::string>{prodFirst.backupID});

    const BackupManifest prodSecond = backUp(rekeyed);
    EXPECT_EQ(prodSecond.parentBackupID, prodFirst.backupID);
    EXPECT_EQ(prodSecond.totals.newOrChangedObjects, 0);
    page.reload();
    settle();
    EXPECT_EQ(ids(page.backups.get()), std::vector<std::string>{prodSecond.backupID}) << "retention kept one";
    InstancePageState testPage(model(), m_test, false);
    settle();
    EXPECT_EQ(ids(testPage.backups.get()), std::vector<std::string>{testFirst.backupID});
    EXPECT_EQ(BackupVerifier::verify(shared(), testFirst, [](const auto&) {}).problems, 0);
}

// The same server in another spelling of its address: delivered again as
// "HTTP://…" (a new id), the instance lists, compares with and retains the
// backups made under the first spelling, and never the other server's.
TEST_F(SharedInstanceFolderModelTest, AnInstanceAddedAgainInAnotherSpellingKeepsItsServersBackups) {
    setUser("RetentionCount", 1);
    configureBoth();
    const BackupManifest prodFirst = backUp(m_prod);
    const BackupManifest testFirst = backUp(m_test);

    const std::string url = m_server.baseUrl();
    ASSERT_TRUE(url.starts_with("http://"));
    configureBoth("HTTP://" + url.substr(7) + "/");
    const InstanceConfig respelled = m_prod;
    ASSERT_NE(respelled.id, prodFirst.instance.id);
    ASSERT_EQ(respelled.descriptor().slug, "127.0.0.1");
    InstancePageState page(model(), respelled, false);
    settle();
    EXPECT_EQ(ids(page.backups.get()), std::vector<std::string>{prodFirst.backupID});

    const BackupManifest prodSecond = backUp(respelled);
    EXPECT_EQ(prodSecond.parentBackupID, prodFirst.backupID);
    EXPECT_EQ(prodSecond.totals.newOrChangedObjects, 0);
    page.reload();
    settle();
    EXPECT_EQ(ids(page.backups.get()), std::vector<std::string>{prodSecond.backupID}) << "retention kept one";
    EXPECT_EQ(BackupVerifier::verify(shared(), testFirst, [](const auto&) {}).problems, 0);
    EXPECT_EQ(ids(shared().completeBackups()), (std::vector<std::string>{prodSecond.backupID, testFirst.backupID}));
}

}  // namespace

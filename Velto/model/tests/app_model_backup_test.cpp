/*
 * Drives whole backup runs through the app model against the fixture's fake server. The tests
 * check what each run leaves on disk, in the app log and with the sleep inhibitor. Each test
 * forces a managed instance through policy, starts a run and drives it with runToEnd or the main
 * loop. It then checks the run's status, the repository under the backup root, and the inhibitor's
 * reasons and releases. Routes on the fake server pause, fail or observe a run at its first
 * building read. A second group checks deleting backups, including when a lock file held by
 * another host or by this process blocks the delete.
 */
#include "veltomodel/app_model.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/archive/backup_verifier.hpp>
#include <veltocore/archive/backup_lock.hpp>
#include <veltocore/engine/backup_engine.hpp>

#include "model_fixture.hpp"
#include "veltomodel/logind_sleep_inhibitor.hpp"

namespace {

using namespace velto;
using velto::testing::ModelFixture;
using Kind = BackupRun::Status::Kind;
using orlim::Json;

// Adds three helpers over the model fixture: one managed instance forced through policy, the
// repository at that instance's slug under the backup root, and a count of app log lines that
// match a text exactly.
class AppModelBackupTest : public ModelFixture {
protected:
    InstanceConfig managedInstance(bool sealed = false) {
        forcePolicy({{"ManagedInstances", Json::array({managedEntry(sealed)})}});
        return model().instances->at(0);
    }
    BackupRepository repository(const InstanceConfig& config) const {
        return BackupRepository(backupRoot() / config.descriptor().slug);
    }
    std::size_t countLines(const std::string& text) const {
        std::size_t count = 0;
        for (const std::string& line : velto::testing::AppLogLines::shared().lines()) {
            count += line == text;
        }
        return count;
    }
};

// settle runs before the generation is read so that earlier reloads do not count. The finished run
// must then raise it by exactly one, release the inhibitor once, and leave a backup that verifies
// with zero problems.
TEST_F(AppModelBackupTest, ABackupFinishesAndRaisesTheDiskGeneration) {
    InstanceConfig config = managedInstance();
    AppModel& m = model();
    settle();
    const auto generation = m.diskGeneration.get();
    m.startBackup(config, false, false);
    auto run = m.run(config.id);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->status->isActive());
    runToEnd(run);

    ASSERT_EQ(run->status->kind, Kind::finished) << run->status->message;
    auto latest = repository(config).latestComplete();
    ASSERT_TRUE(latest);
    EXPECT_EQ(*run->status->manifest, *latest);
    EXPECT_EQ(run->backupID.get(), latest->backupID);
    EXPECT_EQ(run->fraction(), 1.0);
    EXPECT_EQ(m.diskGeneration.get(), generation + 1);
    EXPECT_TRUE(run->reportsReady.get());
    // The inhibitor is asked exactly once, with a reason that names the instance.
    ASSERT_EQ(m_inhibitor->reasons, std::vector<std::string>{"Velto backup of Fake Jamf"});
    EXPECT_EQ(m_inhibitor->released.size(), 1u);
    EXPECT_EQ(BackupVerifier::verify(repository(config), *latest, [](const auto&) {}).problems, 0);
}

TEST_F(AppModelBackupTest, AFailedBackupIsLoggedAndReleasesTheInhibitorOnce) {
    InstanceConfig config = managedInstance();
    // Changing the server's secret makes the instance's stored credentials wrong, so the run must
    // end as failed.
    m_server.setClientCredentials(m_server.clientId(), "another secret");
    model().startBackup(config, false, false);
    auto run = model().run(config.id);
    runToEnd(run);
    ASSERT_EQ(run->status->kind, Kind::failed);
    EXPECT_FALSE(run->status->message.empty());
    // Exactly one matching log line means the failure is not logged twice.
    EXPECT_EQ(countLines("backup failed: " + run->status->message), 1u);
    EXPECT_EQ(m_inhibitor->released.size(), 1u);
}

TEST_F(AppModelBackupTest, StopWhilePausedCancelsAndKeepsThePartialForTheNextRun) {
    // The first building closes the run's gate from the server, so every
    // later request waits there: spaced requests have not started yet.
    setUser("MaxRequestsPerSecond", 10.0);
    InstanceConfig config = managedInstance();
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<BackupEngine> engine;
    bool entered = false;
    // The route blocks until the test has handed over the engine. It then pauses the engine's gate
    // from inside the request and answers 500, so this building read fails.
    m_server.route("GET", "/JSSResource/buildings/id/1", [&](const velto::testing::RecordedRequest&) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return engine != nullptr; });
        engine->gate()->pause();
        entered = true;
        return velto::testing::FakeResponse::json("{}", 500);
    });
    AppModel& m = model();
    m.startBackup(config, false, false);
    auto run = m.run(config.id);
    {
        std::lock_guard lock(mutex);
        engine = run->engine();
        changed.notify_all();
    }
    // Waits for both the pause inside the route and the running status, so that the pause below
    // acts on a running run.
    m_main.runUntil([&] {
        std::lock_guard lock(mutex);
        return entered && run->status->kind == Kind::running;
    });
    m.pause(*run);
    EXPECT_EQ(run->status->kind, Kind::paused);
    m.startBackup(config, false, false);  // active: nothing changes
    EXPECT_EQ(m.run(config.id), run);
    // Cancelling a paused run must still end it, leave one partial backup for the next run, and
    // leave no complete backup.
    m.cancel(*run);
    runToEnd(run);

    EXPECT_EQ(run->status->kind, Kind::cancelled);
    EXPECT_EQ(m_inhibitor->released.size(), 1u);
    EXPECT_EQ(repository(config).partialBackupIDs().size(), 1u);
    EXPECT_FALSE(repository(config).latestComplete());

    // With the building now answered, the next start must resume from that partial and release the
    // inhibitor a second time.
    m_server.route("GET", "/JSSResource/buildings/id/1", [&](const velto::testing::RecordedRequest&) {
        return velto::testing::FakeResponse::json(R"({"building":{"id":1,"name":"B1"}})");
    });
    m.startBackup(config, false, false);
    auto next = m.run(config.id);
    ASSERT_NE(next, run);
    runToEnd(next);
    EXPECT_EQ(next->status->kind, Kind::finished) << next->status->message;
    EXPECT_TRUE(next->resumed.get());
    EXPECT_EQ(m_inhibitor->released.size(), 2u);
}

// The third argument set to true makes this a simulation: it finishes, its outcome is presented,
// and no complete backup lands in the repository.
TEST_F(AppModelBackupTest, ASimulationGivesItsOutcomeAndRemovesItsFolder) {
    InstanceConfig config = managedInstance();
    AppModel& m = model();
    m.startBackup(config, false, true);
    auto run = m.run(config.id);
    runToEnd(run);
    ASSERT_EQ(run->status->kind, Kind::finished) << run->status->message;
    ASSERT_TRUE(run->simulation.get());
    ASSERT_TRUE(m.presentedSimulation.get());
    EXPECT_EQ(m.presentedSimulation.get()->id, run->simulation.get()->id);
    EXPECT_FALSE(repository(config).latestComplete());
    // The simulation works in a folder under the cache directory; afterwards that directory must
    // exist but be empty.
    const auto cache = m_temp / "cache" / "Velto";
    ASSERT_TRUE(std::filesystem::is_directory(cache));
    EXPECT_TRUE(std::filesystem::is_empty(cache));

    // A failed simulation gives no outcome and still leaves the cache directory empty.
    m_server.setClientCredentials(m_server.clientId(), "another secret");
    m.startBackup(config, false, true);
    auto failed = m.run(config.id);
    runToEnd(failed);
    EXPECT_EQ(failed->status->kind, Kind::failed);
    EXPECT_FALSE(failed->simulation.get());
    EXPECT_TRUE(std::filesystem::is_empty(cache));
}

TEST_F(AppModelBackupTest, TheSimulationFolderIsPrivate) {
    InstanceConfig config = managedInstance();
    std::filesystem::path seen;
    // The engine reads the server while the folder exists: look at it then.
    m_server.route("GET", "/JSSResource/buildings/id/1", [&](const velto::testing::RecordedRequest&) {
        // Any entry in the cache directory during the read is taken as the simulation's folder.
        for (const auto& entry : std::filesystem::directory_iterator(m_temp / "cache" / "Velto")) {
            seen = entry.path();
        }
        return velto::testing::FakeResponse::json(R"({"building":{"id":1,"name":"B1"}})");
    });
    model().startBackup(config, false, true);
    runToEnd(model().run(config.id));
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.filename().string().starts_with("velto-simulation-"));
    // The folder existed during the read and is gone once the run ends.
    EXPECT_FALSE(std::filesystem::exists(seen));
}

// Before any run the secret is never opened and no token is requested. After the run it has been
// opened once per token request, and at least once.
TEST_F(AppModelBackupTest, ASealedManagedSecretIsOpenedOnlyForTheToken) {
    InstanceConfig config = managedInstance(true);
    AppModel& m = model();
    settle();
    EXPECT_EQ(m.credentialSource(config),
              "MDM profile, encrypted (VELTO-ENC, decrypted only for the token request)");
    EXPECT_EQ(m_counting->opened.load(), 0);
    EXPECT_EQ(m_server.tokenRequestCount(), 0u);
    m.startBackup(config, false, false);
    auto run = m.run(config.id);
    runToEnd(run);
    ASSERT_EQ(run->status->kind, Kind::finished) << run->status->message;
    EXPECT_EQ(m_counting->opened.load(), static_cast<int>(m_server.tokenRequestCount()));
    EXPECT_GE(m_counting->opened.load(), 1);
}

// AllowBackups forced to the text "no" must stop the start: there is no run object and the
// inhibitor is never asked.
TEST_F(AppModelBackupTest, NothingStartsWhereBackupsAreNotAllowed) {
    InstanceConfig config = managedInstance();
    forcePolicy({{"ManagedInstances", Json::array({managedEntry(false)})}, {"AllowBackups", "no"}});
    model().reloadInstances();
    model().startBackup(config, false, false);
    EXPECT_FALSE(model().run(config.id));
    EXPECT_TRUE(m_inhibitor->reasons.empty());
    settle();
}

// An address with no host fails at start. The run exists with a failed status, but it has no
// engine and never asks for the inhibitor.
TEST_F(AppModelBackupTest, AnUnusableAddressFailsAtOnce) {
    InstanceConfig config;
    config.id = orlim::Uuid::random();
    config.name = "Broken";
    config.url = "http://";
    config.clientID = "c";
    model().startBackup(config, false, false);
    auto run = model().run(config.id);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status->kind, Kind::failed);
    EXPECT_FALSE(run->engine());
    EXPECT_TRUE(m_inhibitor->reasons.empty());
    settle();
}

TEST_F(AppModelBackupTest, QuittingDuringARunStopsItAndKeepsThePartial) {
    InstanceConfig config = managedInstance();
    std::promise<void> entered;
    m_server.route("GET", "/JSSResource/buildings/id/1", [&](const velto::testing::RecordedRequest&) {
        entered.set_value();
        return velto::testing::FakeResponse::json("{}", 500);
    });
    model().startBackup(config, false, false);
    model().pause(*model().run(config.id));  // still connecting: no effect
    entered.get_future().wait();
    // Shutdown waits up to 30 seconds. Afterwards no background work may remain, the inhibitor is
    // released once, the partial backup stays and the lock file is removed.
    model().shutdown(std::chrono::seconds(30));
    EXPECT_EQ(model().pendingBackgroundWork(), 0u);
    EXPECT_EQ(m_inhibitor->released.size(), 1u);
    EXPECT_EQ(repository(config).partialBackupIDs().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(repository(config).instanceDirectory() / "backup.lock"));
    m_main.runUntilIdle();  // what the engine posted is dropped
}

// Points the system bus at a missing socket so that logind cannot be reached. Both acquires return
// kNone, and only one log line is added across them.
TEST(LogindSleepInhibitorTest, WithoutASystemBusTheRunGoesOnAndItIsLoggedOnce) {
    velto::testing::AppLogLines::shared();
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    std::string saved = old ? old : "";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velto-test-bus", 1);
    LogindSleepInhibitor inhibitor;
    const auto before = velto::testing::AppLogLines::shared().lines().size();
    EXPECT_EQ(inhibitor.acquire("Velto backup of X"), SleepInhibitor::kNone);
    EXPECT_EQ(inhibitor.acquire("Velto backup of X"), SleepInhibitor::kNone);
    inhibitor.release(SleepInhibitor::kNone);
    EXPECT_EQ(velto::testing::AppLogLines::shared().lines().size(), before + 1);
    // Restores the variable, or unsets it, so later tests see the caller's environment.
    if (old) setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1); else unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace

namespace {

using namespace velto;
using velto::testing::ModelFixture;
using Kind = BackupRun::Status::Kind;

// Each test starts from one finished backup of the managed instance.
class AppModelDeleteTest : public ModelFixture {
protected:
    InstanceConfig backedUp() {
        forcePolicy({{"ManagedInstances", orlim::Json::array({managedEntry(false)})}});
        InstanceConfig config = model().instances->at(0);
        model().startBackup(config, false, false);
        auto run = model().run(config.id);
        runToEnd(run);
        EXPECT_EQ(run->status->kind, Kind::finished) << run->status->message;
        return config;
    }
    BackupRepository repository(const InstanceConfig& config) const {
        return BackupRepository(backupRoot() / config.descriptor().slug);
    }
};

TEST_F(AppModelDeleteTest, DeletingRemovesTheBackupAndRaisesTheGeneration) {
    InstanceConfig config = backedUp();
    const std::string id = repository(config).latestComplete()->backupID;
    const auto generation = model().diskGeneration.get();
    // The delete completes on the main loop, so settle lets it apply before the checks.
    model().deleteBackup(id, config);
    settle();
    EXPECT_FALSE(repository(config).latestComplete());
    EXPECT_EQ(model().diskGeneration.get(), generation + 1);
    EXPECT_FALSE(model().reportProblem.get());
    // Already gone: still a reload, and no alert.
    model().deleteBackup(id, config);
    settle();
    EXPECT_EQ(model().diskGeneration.get(), generation + 2);
    EXPECT_FALSE(model().reportProblem.get());
}

TEST_F(AppModelDeleteTest, ALiveRunElsewhereKeepsTheBackupAndShowsWhoHoldsIt) {
    InstanceConfig config = backedUp();
    const std::string id = repository(config).latestComplete()->backupID;
    BackupLock other;
    other.host = "other-mac";
    other.user = "admin";
    other.processID = 1;
    other.startedAt = m_main.now();
    other.heartbeat = m_main.now();
    other.veltoVersion = "Velto";
    // Writes a lock as another host would, with a current heartbeat. The delete must keep the
    // backup and name the user and host in reportProblem.
    m_temp.write((repository(config).instanceDirectory() / "backup.lock").lexically_relative(m_temp.path()).string(),
                 orlim::writeJson(other.toJson(), orlim::JsonLayout::Pretty));
    model().deleteBackup(id, config);
    settle();
    EXPECT_TRUE(repository(config).latestComplete());
    ASSERT_TRUE(model().reportProblem.get());
    EXPECT_NE(model().reportProblem.get()->find("admin on other-mac"), std::string::npos);
}

TEST_F(AppModelDeleteTest, ARunOfThisAppKeepsTheBackupAndSaysTheRunIsOurs) {
    InstanceConfig config = backedUp();
    const std::string id = repository(config).latestComplete()->backupID;
    // With a lock taken by this process, the problem text must equal ownRunHoldsLockMessage for
    // that lock's start time.
    const auto ours = BackupLock::acquire(repository(config).instanceDirectory(), "Velto", m_main.now(),
                                          m_main.clock(), std::chrono::milliseconds(0));
    model().deleteBackup(id, config);
    settle();
    EXPECT_TRUE(repository(config).latestComplete());
    EXPECT_EQ(model().reportProblem.get(), std::optional(AppModel::ownRunHoldsLockMessage(ours->lock().startedAt)));
    ours->release();
}

TEST_F(AppModelDeleteTest, NothingIsDeletedWhereBackupsAreOff) {
    InstanceConfig config = backedUp();
    const auto generation = model().diskGeneration.get();
    // With AllowBackups forced to false, the delete leaves both the backup and the disk generation
    // unchanged.
    forcePolicy({{"ManagedInstances", orlim::Json::array({managedEntry(false)})}, {"AllowBackups", false}});
    model().reloadInstances();
    model().deleteBackup(repository(config).latestComplete()->backupID, config);
    settle();
    EXPECT_TRUE(repository(config).latestComplete());
    EXPECT_EQ(model().diskGeneration.get(), generation);
}

}  // namespace

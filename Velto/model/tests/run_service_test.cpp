/*
 * Tests the run service's backup lifecycle against a fake server and a recording sleep inhibitor:
 * a finished run, failure and its log line, pause then cancel with the partial resumed later, what
 * a failed run says it kept, simulations and their temporary folder, sealed credentials, a policy
 * that forbids backups and an unusable address. Each test starts a run with startBackup, fetches
 * it with run(id) and drives it with runToEnd, then checks the run's status, the repository on
 * disk, the disk generation and how often the inhibitor was taken and released. A second fixture
 * covers deleting backups, also while a lock file shows a run here or elsewhere. A standalone test
 * covers the logind inhibitor without a system bus.
 */
#include "veltomodel/run_service.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/archive/backup_verifier.hpp>
#include <veltocore/archive/backup_lock.hpp>
#include <veltocore/engine/backup_engine.hpp>

#include "model_fixture.hpp"
#include "veltomodel/instance_page_state.hpp"
#include "veltomodel/logind_sleep_inhibitor.hpp"
#include "veltomodel/run_panel_content.hpp"

namespace {

using namespace velto;
using velto::testing::ModelFixture;
using RunKind = BackupRun::Status::Kind;
using orlim::Json;

class RunServiceTest : public ModelFixture {
protected:
    // sealed selects a managed entry whose secret is stored encrypted, as the sealed-secret test
    // checks.
    InstanceConfig managedInstance(bool sealed = false) {
        forcePolicy({{"ManagedInstances", Json::array({managedEntry(sealed)})}});
        return model().instanceService().instances->at(0);
    }
    // A new repository object on the instance's folder under the backup root for each call.
    BackupRepository repository(const InstanceConfig& config) const {
        return BackupRepository(backupRoot() / config.descriptor().slug);
    }
    // Counts log lines equal to text exactly, so a message logged twice gives 2.
    std::size_t countLines(const std::string& text) const {
        std::size_t count = 0;
        for (const std::string& line : velto::testing::AppLogLines::shared().lines()) {
            count += line == text;
        }
        return count;
    }
};

TEST_F(RunServiceTest, ABackupFinishesAndRaisesTheDiskGeneration) {
    InstanceConfig config = managedInstance();
    AppModel& m = model();
    settle();
    // Read before the run; a finished backup must raise it by exactly one.
    const auto generation = m.instanceService().diskGeneration.get();
    m.runService().startBackup(config, false, false);
    auto run = m.runService().run(config.id);
    ASSERT_TRUE(run);
    // Already active when startBackup returns, before the loop has run.
    EXPECT_TRUE(run->status->isActive());
    runToEnd(run);

    ASSERT_EQ(run->status->kind, RunKind::finished) << run->status->message;
    auto latest = repository(config).latestComplete();
    ASSERT_TRUE(latest);
    EXPECT_EQ(*run->status->manifest, *latest);
    EXPECT_EQ(run->backupID.get(), latest->backupID);
    EXPECT_EQ(run->fraction(), 1.0);
    EXPECT_EQ(m.instanceService().diskGeneration.get(), generation + 1);
    EXPECT_TRUE(run->reportsReady.get());
    // The inhibitor was taken once, with a reason naming the instance, and released once.
    ASSERT_EQ(m_inhibitor->reasons, std::vector<std::string>{"Velto backup of Fake Jamf"});
    EXPECT_EQ(m_inhibitor->released.size(), 1u);
    // The finished backup passes verification with zero problems.
    EXPECT_EQ(BackupVerifier::verify(repository(config), *latest, [](const auto&) {}).problems, 0);
}

TEST_F(RunServiceTest, AFailedBackupIsLoggedAndReleasesTheInhibitorOnce) {
    InstanceConfig config = managedInstance();
    // A wrong client secret makes the token request fail, so the run fails.
    m_server.setClientCredentials(m_server.clientId(), "another secret");
    model().runService().startBackup(config, false, false);
    auto run = model().runService().run(config.id);
    runToEnd(run);
    ASSERT_EQ(run->status->kind, RunKind::failed);
    EXPECT_FALSE(run->status->message.empty());
    // The failure is logged exactly once, with the run's message.
    EXPECT_EQ(countLines("backup failed: " + run->status->message), 1u);
    EXPECT_EQ(m_inhibitor->released.size(), 1u);
}

TEST_F(RunServiceTest, StopWhilePausedCancelsAndKeepsThePartialForTheNextRun) {
    // The first building closes the run's gate from the server, so every
    // later request waits there: one request at a time, so none has passed
    // the gate yet.
    setUser("MaxRequestsPerSecond", 10.0);
    setUser("MaxConcurrentRequests", 1);
    InstanceConfig config = managedInstance();
    // Hand-off from the main thread to the server thread: the handler cannot pause before it has
    // the run's engine, which exists only after startBackup.
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<BackupEngine> engine;
    bool entered = false;  // main thread only
    m_server.route("GET", "/JSSResource/buildings/id/1", [&](const velto::testing::RecordedRequest&) {
        std::unique_lock lock(mutex);
        // Blocks the server thread until the main thread publishes a non-null engine under the
        // mutex.
        changed.wait(lock, [&] { return engine != nullptr; });
        engine->gate()->pause();
        // Told by a post: with every later request held at the gate, nothing
        // else may reach the main thread that would make it look again.
        m_main.post([&entered] { entered = true; });
        return velto::testing::FakeResponse::json("{}", 500);
    });
    AppModel& m = model();
    m.runService().startBackup(config, false, false);
    auto run = m.runService().run(config.id);
    {
        std::lock_guard lock(mutex);
        // Published under the lock and announced, so the waiting handler wakes and sees it.
        engine = run->engine();
        changed.notify_all();
    }
    // Waits for the handler's post and for a running status, so pause acts on a run that has
    // already reached the server.
    m_main.runUntil([&] { return entered && run->status->kind == RunKind::running; });
    m.runService().pause(*run);
    EXPECT_EQ(run->status->kind, RunKind::paused);
    m.runService().startBackup(config, false, false);  // active: nothing changes
    EXPECT_EQ(m.runService().run(config.id), run);
    m.runService().cancel(*run);
    runToEnd(run);

    EXPECT_EQ(run->status->kind, RunKind::cancelled);
    EXPECT_EQ(m_inhibitor->released.size(), 1u);
    // Cancelling keeps one partial backup on disk and no complete one.
    EXPECT_EQ(repository(config).partialBackupIDs().size(), 1u);
    EXPECT_FALSE(repository(config).latestComplete());

    // Buildings now answer normally, so the next run can finish.
    m_server.route("GET", "/JSSResource/buildings/id/1", [&](const velto::testing::RecordedRequest&) {
        return velto::testing::FakeResponse::json(R"({"building":{"id":1,"name":"B1"}})");
    });
    m.runService().startBackup(config, false, false);
    auto next = m.runService().run(config.id);
    // A new run object, since the cancelled one has ended.
    ASSERT_NE(next, run);
    runToEnd(next);
    EXPECT_EQ(next->status->kind, RunKind::finished) << next->status->message;
    // It resumes the kept partial, and the inhibitor has been released once per run.
    EXPECT_TRUE(next->resumed.get());
    EXPECT_EQ(m_inhibitor->released.size(), 2u);
}

// What a failed backup says it kept, on the run panel and the instance page.
TEST_F(RunServiceTest, AFailedBackupPromisesToContinueOnlyWhatItKept) {
    // Retried at once, so the last retry notice is the run's newest note when it fails.
    m_retryPolicy = RetryPolicy(3, 0.001, 0.001);
    InstanceConfig config = managedInstance();
    AppModel& m = model();
    // Created before both runs and kept, so its interrupted list and note follow what the runs
    // leave behind.
    InstancePageState page(m, config, false);
    settle();
    auto noteOf = [&] { return page.content("en_US", "UTC").interruptedNote; };

    // Nothing read: the server never answered its version.
    m_server.addFault("GET", "/api/v1/jamf-pro-version", velto::testing::Fault::serverErrors(3, 503));
    m.runService().startBackup(config, false, false);
    auto failed = m.runService().run(config.id);
    runToEnd(failed);
    ASSERT_EQ(failed->status->kind, RunKind::failed);
    EXPECT_FALSE(failed->keptFetchedData.get());
    // The panel shows the failure message but neither a kept-data note nor a last note.
    const RunPanelContent before = RunPanelContent::of(*failed);
    EXPECT_EQ(before.failure, failed->status->message);
    EXPECT_FALSE(before.keptDataNote);
    EXPECT_FALSE(before.lastNote) << *before.lastNote;
    EXPECT_EQ(page.interrupted->size(), 1u);  // its bookkeeping alone, continued or not
    EXPECT_FALSE(noteOf());

    // Scripts read and recorded, then the buildings' index cannot be written.
    m_server.route("GET", "/JSSResource/buildings/id/1", [&](const velto::testing::RecordedRequest&) {
        // The partial is looked up while the run is in progress, through the repository's list of
        // partial IDs.
        const auto partial = repository(config).partialDirectory(repository(config).partialBackupIDs().front());
        std::filesystem::create_directories(partial / "sections" / "buildings.json" / "in-the-way");
        return velto::testing::FakeResponse::json(R"({"building":{"id":1,"name":"B1"}})");
    });
    m.runService().startBackup(config, false, false);
    auto later = m.runService().run(config.id);
    runToEnd(later);
    ASSERT_EQ(later->status->kind, RunKind::failed);
    // This run kept what it read, so the panel carries the kept-data note.
    EXPECT_TRUE(later->keptFetchedData.get());
    EXPECT_TRUE(RunPanelContent::of(*later).keptDataNote);
    ASSERT_EQ(page.interrupted->size(), 1u);
    ASSERT_TRUE(noteOf());
    // The note names the one interrupted backup the page lists.
    EXPECT_EQ(noteOf()->text, "An interrupted backup (" + page.interrupted->front() +
                                  ") will be continued by the next backup.");
}

TEST_F(RunServiceTest, ASimulationGivesItsOutcomeAndRemovesItsFolder) {
    InstanceConfig config = managedInstance();
    AppModel& m = model();
    m.runService().startBackup(config, false, true);
    auto run = m.runService().run(config.id);
    runToEnd(run);
    ASSERT_EQ(run->status->kind, RunKind::finished) << run->status->message;
    // A finished simulation yields a result, and the service presents that same result.
    ASSERT_TRUE(run->simulation.get());
    ASSERT_TRUE(m.runService().presentedSimulation.get());
    EXPECT_EQ(m.runService().presentedSimulation.get()->id, run->simulation.get()->id);
    // A simulation writes no complete backup to the repository.
    EXPECT_FALSE(repository(config).latestComplete());
    // The simulation works under the cache folder, which remains but is emptied after the run.
    const auto cache = m_temp / "cache" / "Velto";
    ASSERT_TRUE(std::filesystem::is_directory(cache));
    EXPECT_TRUE(std::filesystem::is_empty(cache));

    // With a wrong secret the simulation fails, gives no result, and still leaves the cache empty.
    m_server.setClientCredentials(m_server.clientId(), "another secret");
    m.runService().startBackup(config, false, true);
    auto failed = m.runService().run(config.id);
    runToEnd(failed);
    EXPECT_EQ(failed->status->kind, RunKind::failed);
    EXPECT_FALSE(failed->simulation.get());
    EXPECT_TRUE(std::filesystem::is_empty(cache));
}

TEST_F(RunServiceTest, TheSimulationFolderIsPrivate) {
    InstanceConfig config = managedInstance();
    std::filesystem::path seen;
    // The engine reads the server while the folder exists: look at it then.
    m_server.route("GET", "/JSSResource/buildings/id/1", [&](const velto::testing::RecordedRequest&) {
        // Keeps the last entry listed under the cache folder while the request is being served.
        for (const auto& entry : std::filesystem::directory_iterator(m_temp / "cache" / "Velto")) {
            seen = entry.path();
        }
        return velto::testing::FakeResponse::json(R"({"building":{"id":1,"name":"B1"}})");
    });
    model().runService().startBackup(config, false, true);
    runToEnd(model().runService().run(config.id));
    ASSERT_FALSE(seen.empty());
    // The folder had the simulation prefix and is gone after the run.
    EXPECT_TRUE(seen.filename().string().starts_with("velto-simulation-"));
    EXPECT_FALSE(std::filesystem::exists(seen));
}

TEST_F(RunServiceTest, ASealedManagedSecretIsOpenedOnlyForTheToken) {
    InstanceConfig config = managedInstance(true);
    AppModel& m = model();
    settle();
    // The credential source is described before any secret is opened or token requested.
    EXPECT_EQ(m.reportService().credentialSource(config),
              "MDM profile, encrypted (VELTO-ENC, decrypted only for the token request)");
    EXPECT_EQ(m_counting->opened.load(), 0);
    EXPECT_EQ(m_server.tokenRequestCount(), 0u);
    m.runService().startBackup(config, false, false);
    auto run = m.runService().run(config.id);
    runToEnd(run);
    ASSERT_EQ(run->status->kind, RunKind::finished) << run->status->message;
    // The secret was opened once per token request, and at least one token was requested.
    EXPECT_EQ(m_counting->opened.load(), static_cast<int>(m_server.tokenRequestCount()));
    EXPECT_GE(m_counting->opened.load(), 1);
}

TEST_F(RunServiceTest, NothingStartsWhereBackupsAreNotAllowed) {
    InstanceConfig config = managedInstance();
    // AllowBackups is the string "no" here, a boolean elsewhere; no run is created and the
    // inhibitor is never taken.
    forcePolicy({{"ManagedInstances", Json::array({managedEntry(false)})}, {"AllowBackups", "no"}});
    model().instanceService().reload();
    model().runService().startBackup(config, false, false);
    EXPECT_FALSE(model().runService().run(config.id));
    EXPECT_TRUE(m_inhibitor->reasons.empty());
    settle();
}

TEST_F(RunServiceTest, AnUnusableAddressFailsAtOnce) {
    InstanceConfig config;
    config.id = orlim::Uuid::random();
    config.name = "Broken";
    // A scheme with no host: the run is created already failed, with no engine and no inhibitor
    // taken.
    config.url = "http://";
    config.clientID = "c";
    model().runService().startBackup(config, false, false);
    auto run = model().runService().run(config.id);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status->kind, RunKind::failed);
    EXPECT_FALSE(run->engine());
    EXPECT_TRUE(m_inhibitor->reasons.empty());
    settle();
}

TEST(LogindSleepInhibitorTest, WithoutASystemBusTheRunGoesOnAndItIsLoggedOnce) {
    velto::testing::AppLogLines::shared();
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    std::string saved = old ? old : "";
    // Points the system bus at a socket path that does not exist, so connecting fails; the old
    // value is restored at the end.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velto-test-bus", 1);
    LogindSleepInhibitor inhibitor;
    const auto before = velto::testing::AppLogLines::shared().lines().size();
    // Both acquires return kNone and releasing kNone is accepted, yet the two failures add only
    // one log line.
    EXPECT_EQ(inhibitor.acquire("Velto backup of X"), SleepInhibitor::kNone);
    EXPECT_EQ(inhibitor.acquire("Velto backup of X"), SleepInhibitor::kNone);
    inhibitor.release(SleepInhibitor::kNone);
    EXPECT_EQ(velto::testing::AppLogLines::shared().lines().size(), before + 1);
    if (old) setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1); else unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace

namespace {

using namespace velto;
using velto::testing::ModelFixture;
using RunKind = BackupRun::Status::Kind;

class RunServiceDeleteTest : public ModelFixture {
protected:
    // Returns the managed instance after one complete backup of it, so each delete test has a
    // backup to remove.
    InstanceConfig backedUp() {
        forcePolicy({{"ManagedInstances", orlim::Json::array({managedEntry(false)})}});
        InstanceConfig config = model().instanceService().instances->at(0);
        model().runService().startBackup(config, false, false);
        auto run = model().runService().run(config.id);
        runToEnd(run);
        EXPECT_EQ(run->status->kind, RunKind::finished) << run->status->message;
        return config;
    }
    BackupRepository repository(const InstanceConfig& config) const {
        return BackupRepository(backupRoot() / config.descriptor().slug);
    }
};

TEST_F(RunServiceDeleteTest, DeletingRemovesTheBackupAndRaisesTheGeneration) {
    InstanceConfig config = backedUp();
    const std::string id = repository(config).latestComplete()->backupID;
    const auto generation = model().instanceService().diskGeneration.get();
    // Deleting raises the generation by one and reports no problem.
    model().runService().deleteBackup(id, config);
    settle();
    EXPECT_FALSE(repository(config).latestComplete());
    EXPECT_EQ(model().instanceService().diskGeneration.get(), generation + 1);
    EXPECT_FALSE(model().reportService().reportProblem.get());
    // Already gone: still a reload, and no alert.
    model().runService().deleteBackup(id, config);
    settle();
    EXPECT_EQ(model().instanceService().diskGeneration.get(), generation + 2);
    EXPECT_FALSE(model().reportService().reportProblem.get());
}

TEST_F(RunServiceDeleteTest, ALiveRunElsewhereKeepsTheBackupAndShowsWhoHoldsIt) {
    InstanceConfig config = backedUp();
    const std::string id = repository(config).latestComplete()->backupID;
    // A lock from another host with a current heartbeat, so it reads as a live run elsewhere.
    BackupLock other;
    other.host = "other-mac";
    other.user = "admin";
    other.processID = 1;
    other.startedAt = m_main.now();
    other.heartbeat = m_main.now();
    other.veltoVersion = "Velto";
    // Written as the instance's backup.lock, with the path made relative to the temp root because
    // write takes a relative name.
    m_temp.write((repository(config).instanceDirectory() / "backup.lock").lexically_relative(m_temp.path()).string(),
                 orlim::writeJson(other.toJson(), orlim::JsonLayout::Pretty));
    model().runService().deleteBackup(id, config);
    settle();
    EXPECT_TRUE(repository(config).latestComplete());
    ASSERT_TRUE(model().reportService().reportProblem.get());
    // The problem names the lock's user and host.
    EXPECT_NE(model().reportService().reportProblem.get()->find("admin on other-mac"), std::string::npos);
}

TEST_F(RunServiceDeleteTest, ARunOfThisAppKeepsTheBackupAndSaysTheRunIsOurs) {
    InstanceConfig config = backedUp();
    const std::string id = repository(config).latestComplete()->backupID;
    // Held by this process with no wait, so the message is the one for the app's own run, built
    // from the lock's start time.
    const auto ours = BackupLock::acquire(repository(config).instanceDirectory(), "Velto", m_main.now(),
                                          m_main.clock(), std::chrono::milliseconds(0));
    model().runService().deleteBackup(id, config);
    settle();
    EXPECT_TRUE(repository(config).latestComplete());
    EXPECT_EQ(model().reportService().reportProblem.get(),
              std::optional(RunService::ownRunHoldsLockMessage(ours->lock().startedAt)));
    ours->release();
}

TEST_F(RunServiceDeleteTest, NothingIsDeletedWhereBackupsAreOff) {
    InstanceConfig config = backedUp();
    const auto generation = model().instanceService().diskGeneration.get();
    // With backups disallowed, deleting leaves both the backup and the generation unchanged.
    forcePolicy({{"ManagedInstances", orlim::Json::array({managedEntry(false)})}, {"AllowBackups", false}});
    model().instanceService().reload();
    model().runService().deleteBackup(repository(config).latestComplete()->backupID, config);
    settle();
    EXPECT_TRUE(repository(config).latestComplete());
    EXPECT_EQ(model().instanceService().diskGeneration.get(), generation);
}

}  // namespace

// Two Jamf Pro servers on one host (127.0.0.1, two ports) back up into one
// instance folder, named by the host alone: each run's parent, resumed
// backup and retention are its own instance's, and nothing of the other
// instance is removed, resumed or compared against. An instance added again
// for the same server keeps that server's backups.
#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>

#include <orlim/cancellation.hpp>

#include "engine/backup_engine_fixture.hpp"
#include "veltocore/archive/backup_verifier.hpp"
#include "veltocore/engine/backup_engine.hpp"
#include "veltocore/instances/instance_config.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeResponse;

class SharedInstanceFolderTest : public testing::BackupEngineFixture {
protected:
    static testing::FakeJamfDataset::Options otherData() {
        testing::FakeJamfDataset::Options options = smallData();
        options.defaultCount = 2;
        return options;
    }

    // An instance of `on` as the app configures it.
    static InstanceDescriptor describe(const testing::FakeJamfServer& on, const char* id, const char* name) {
        InstanceConfig config;
        config.id = *orlim::Uuid::parse(id);
        config.name = name;
        config.url = on.baseUrl();
        config.clientID = on.clientId();
        return config.descriptor();
    }

    BackupJob jobOf(const testing::FakeJamfSource& from, const InstanceDescriptor& instance) const {
        BackupOptions options = backupOptions();
        testing::FakeJamfSource::keepOnly(options, {"scripts", "policies"});
        BackupJob made = from.job(options, root());
        made.instance = instance;
        return made;
    }
    BackupJob stagedJobOf(const testing::FakeJamfSource& from, const InstanceDescriptor& instance) const {
        BackupJob made = jobOf(from, instance);
        made.stagingDirectory = dir / "staging";
        return made;
    }

    // A run of `job` cancelled while the server answers `path`; nothing of
    // it is still running on the server's threads when this returns.
    void interrupt(BackupJob job, testing::FakeJamfSource& on, const std::string& path, bool resume = false) {
        std::stop_source stop;
        on.server.route("GET", path, [stop](const testing::RecordedRequest&) mutable {
            stop.request_stop();
            return FakeResponse::json(R"({"policy":{}})");
        });
        EXPECT_THROW(backUp(std::move(job), resume, stop.get_token()), orlim::Cancelled);
        EXPECT_TRUE(on.server.waitIdle());
        on.server.route("GET", path, FakeResponse::json(R"({"policy":{}})"));
    }

    BackupRepository shared() const { return BackupRepository::inRoot(root(), "127.0.0.1"); }
    void expectIntact(const BackupManifest& manifest) const {
        EXPECT_EQ(shared().manifest(manifest.backupID), manifest);
        EXPECT_EQ(BackupVerifier::verify(shared(), manifest, [](const auto&) {}).problems, 0) << manifest.backupID;
    }
    bool lastRunResumed() const { return events.all<BackupEvent::Started>().back().resumed; }
    std::string lastRunsBackup() const { return events.all<BackupEvent::Started>().back().backupID; }
    fs::path staging() const { return dir / "staging" / "127.0.0.1"; }
    // Where an interrupted backup of a plain or a staged run waits.
    fs::path interruptedFolder(const std::string& backupID, bool staged) const {
        return staged ? staging() / (backupID + ".partial") : shared().partialDirectory(backupID);
    }
    static InstanceDescriptor addedAgain(InstanceDescriptor instance, const char* id) {
        instance.id = *orlim::Uuid::parse(id);
        return instance;
    }

    // A run of `instance` on the fixture's server that continues
    // `interrupted`, compared with `parent`, whose scripts it finds unchanged.
    BackupManifest continueAs(const InstanceDescriptor& instance, const std::string& interrupted,
                              const BackupManifest& parent) {
        clock.advance(1h);
        const BackupManifest resumed = backUp(jobOf(source, instance), true);
        EXPECT_TRUE(lastRunResumed());
        EXPECT_EQ(resumed.backupID, interrupted);
        EXPECT_EQ(resumed.parentBackupID, parent.backupID);
        EXPECT_EQ(resumed.instance, instance);
        EXPECT_EQ(summary(resumed, "scripts").counts.unchanged, 3);
        return resumed;
    }

    void anotherInstancesFirstBackupWaitsForIt(bool staged);

    testing::FakeJamfSource other{otherData(), dir.path()};
    const InstanceDescriptor prod = describe(server, "0A6F3E1C-0D2B-4C55-9E61-7B1A2C3D4E5F", "Prod");
    const InstanceDescriptor test = describe(other.server, "5B2D9C7E-1F3A-4B6C-8D9E-0F1A2B3C4D5E", "Test");
};

TEST_F(SharedInstanceFolderTest, ParentAndRetentionCountOnlyTheInstancesOwnBackups) {
    ASSERT_EQ(prod.slug, "127.0.0.1");
    ASSERT_EQ(test.slug, prod.slug);
    ASSERT_NE(server.baseUrl(), other.server.baseUrl());
    const BackupManifest prodFirst = backUp(jobOf(source, prod));
    clock.advance(1h);
    const BackupManifest testFirst = backUp(jobOf(other, test));
    EXPECT_FALSE(testFirst.parentBackupID) << "the other server's backup is not this one's parent";
    EXPECT_EQ(summary(testFirst, "scripts").counts.new_, 2);

    clock.advance(1h);
    BackupJob keepOne = jobOf(other, test);
    keepOne.retention = RetentionPolicy{1, 0};
    const BackupManifest testSecond = backUp(keepOne);
    EXPECT_EQ(testSecond.parentBackupID, testFirst.backupID);
    EXPECT_EQ(summary(testSecond, "scripts").counts.unchanged, 2);
    ASSERT_FALSE(events.all<BackupEvent::Retention>().empty());
    EXPECT_EQ(events.all<BackupEvent::Retention>().back().result.removedBackups,
              std::vector<std::string>{testFirst.backupID});
    expectIntact(prodFirst);

    clock.advance(1h);
    const BackupManifest prodSecond = backUp(jobOf(source, prod));
    EXPECT_EQ(prodSecond.parentBackupID, prodFirst.backupID);
    EXPECT_EQ(summary(prodSecond, "scripts").counts.unchanged, 3);

    // By age: everything but the two newest is older than a day, and only
    // this instance's go.
    clock.advance(48h);
    BackupJob oneDay = jobOf(other, test);
    oneDay.retention = RetentionPolicy{0, 1};
    const BackupManifest testThird = backUp(oneDay);
    EXPECT_EQ(testThird.parentBackupID, testSecond.backupID);
    EXPECT_EQ(events.all<BackupEvent::Retention>().back().result.removedBackups,
              std::vector<std::string>{testSecond.backupID});

    auto ids = [](const std::vector<BackupManifest>& manifests) {
        std::vector<std::string> found;
        for (const auto& manifest : manifests) found.push_back(manifest.backupID);
        return found;
    };
    EXPECT_EQ(ids(shared().completeBackups(prod)), (std::vector<std::string>{prodSecond.backupID, prodFirst.backupID}));
    EXPECT_EQ(ids(shared().completeBackups(test)), std::vector<std::string>{testThird.backupID});
    EXPECT_EQ(shared().completeBackups().size(), 3u);
    EXPECT_EQ(shared().latestComplete(prod)->backupID, prodSecond.backupID);
    expectIntact(prodFirst);
    expectIntact(prodSecond);
    expectIntact(testThird);

    // A simulation compares with its own instance's newest backup too.
    BackupJob rehearsal = jobOf(source, prod);
    rehearsal.simulationDirectory = dir / "simulation";
    fs::create_directories(dir / "simulation");
    const SimulationResult simulated = BackupEngine(rehearsal, {&clock}).simulate(events.sink());
    EXPECT_EQ(simulated.manifest.parentBackupID, prodSecond.backupID);
}

TEST_F(SharedInstanceFolderTest, AnotherInstancesInterruptedBackupIsNeitherResumedNorRemoved) {
    const BackupManifest prodFirst = backUp(jobOf(source, prod));
    clock.advance(1h);
    const BackupManifest testFirst = backUp(jobOf(other, test));
    clock.advance(1h);
    interrupt(jobOf(source, prod), source, "/JSSResource/policies/id/2");
    const std::vector<std::string> interrupted = shared().partialBackupIDs(prod);
    ASSERT_EQ(interrupted.size(), 1u);
    EXPECT_TRUE(shared().partialBackupIDs(test).empty());

    clock.advance(1h);
    const BackupManifest testSecond = backUp(jobOf(other, test), true);
    EXPECT_FALSE(lastRunResumed());
    EXPECT_EQ(testSecond.parentBackupID, testFirst.backupID);
    EXPECT_EQ(shared().partialBackupIDs(), interrupted);

    clock.advance(1h);
    const BackupManifest prodSecond = backUp(jobOf(source, prod), true);
    EXPECT_TRUE(lastRunResumed());
    EXPECT_EQ(prodSecond.backupID, interrupted.front());
    EXPECT_EQ(prodSecond.parentBackupID, prodFirst.backupID);
    EXPECT_TRUE(shared().partialBackupIDs().empty());
    expectIntact(prodSecond);
    expectIntact(testSecond);
}

// An interrupted first backup has no parent to tell whose it is; its state
// names the instance whose run made it. The other instance's runs, however
// often they rewrite instance.json, neither resume nor remove it, their
// retention leaves it, and its own instance resumes it after every
// interruption until it is complete.
void SharedInstanceFolderTest::anotherInstancesFirstBackupWaitsForIt(bool staged) {
    auto jobFor = [this, staged](const testing::FakeJamfSource& from, const InstanceDescriptor& instance) {
        BackupJob made = staged ? stagedJobOf(from, instance) : jobOf(from, instance);
        made.retention = RetentionPolicy{1, 0};
        return made;
    };
    BackupManifest prodLast = backUp(jobFor(source, prod));

    std::optional<std::string> interrupted;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE("interruption " + std::to_string(attempt));
        clock.advance(1h);
        interrupt(jobFor(other, test), other, "/JSSResource/policies/id/2", true);
        EXPECT_EQ(lastRunResumed(), interrupted.has_value()) << "its own instance continues it";
        if (!interrupted) interrupted = lastRunsBackup();
        EXPECT_EQ(lastRunsBackup(), *interrupted);
        const std::optional<PartialBackupState> state = PartialBackupState::load(interruptedFolder(*interrupted, staged));
        ASSERT_TRUE(state);
        EXPECT_EQ(state->instance, test);
        EXPECT_FALSE(state->parentBackupID);

        // Twice: the first run rewrites instance.json, after which nothing
        // but the state tells whose the interrupted backup is.
        for (int run = 0; run < 2; ++run) {
            clock.advance(1h);
            const BackupManifest prodNext = backUp(jobFor(source, prod), true);
            EXPECT_FALSE(lastRunResumed());
            EXPECT_NE(prodNext.backupID, *interrupted);
            EXPECT_EQ(prodNext.parentBackupID, prodLast.backupID);
            EXPECT_EQ(summary(prodNext, "policies").counts.unchanged, 3) << "compared with its own server's backup";
            EXPECT_EQ(events.all<BackupEvent::Retention>().back().result.removedBackups,
                      std::vector<std::string>{prodLast.backupID});
            prodLast = prodNext;
            EXPECT_TRUE(fs::is_directory(interruptedFolder(*interrupted, staged)));
            EXPECT_EQ(PartialBackupState::load(interruptedFolder(*interrupted, staged)), state);
        }
    }

    clock.advance(1h);
    const BackupManifest testFirst = backUp(jobFor(other, test), true);
    EXPECT_TRUE(lastRunResumed());
    EXPECT_EQ(testFirst.backupID, *interrupted);
    EXPECT_FALSE(testFirst.parentBackupID);
    EXPECT_EQ(summary(testFirst, "policies").counts.total, 2) << "the other server's policies";
    EXPECT_EQ(summary(testFirst, "scripts").counts.new_, 2);
    EXPECT_TRUE(shared().partialBackupIDs().empty()) << "nothing left interrupted";
    if (staged) {
        EXPECT_FALSE(fs::exists(staging()));
    }
    EXPECT_EQ(shared().completeBackups().size(), 2u);
    expectIntact(prodLast);
    expectIntact(testFirst);
}

TEST_F(SharedInstanceFolderTest, AnotherInstancesInterruptedFirstBackupWaitsForIt) {
    anotherInstancesFirstBackupWaitsForIt(false);
}

TEST_F(SharedInstanceFolderTest, AnotherInstancesStagedInterruptedFirstBackupWaitsForIt) {
    anotherInstancesFirstBackupWaitsForIt(true);
}

// An interrupted backup compared with a backup that is no longer the
// instance's newest would keep the change kinds of that comparison: it is
// replaced by a new backup, never resumed.
TEST_F(SharedInstanceFolderTest, AnInterruptedBackupIsResumedOnlyWhileItsParentIsTheNewest) {
    backUp(jobOf(source, prod));
    clock.advance(1h);
    interrupt(jobOf(source, prod), source, "/JSSResource/policies/id/2");
    const std::string interrupted = lastRunsBackup();
    // A backup made meanwhile by a run that did not see it.
    fs::rename(shared().partialDirectory(interrupted), dir / "aside");
    clock.advance(1h);
    const BackupManifest prodSecond = backUp(jobOf(source, prod));
    fs::rename(dir / "aside", shared().partialDirectory(interrupted));
    ASSERT_EQ(shared().partialBackupIDs(prod), std::vector<std::string>{interrupted});

    clock.advance(1h);
    const BackupManifest prodThird = backUp(jobOf(source, prod), true);
    EXPECT_FALSE(lastRunResumed());
    EXPECT_NE(prodThird.backupID, interrupted);
    EXPECT_EQ(prodThird.parentBackupID, prodSecond.backupID);
    EXPECT_EQ(summary(prodThird, "policies").counts.unchanged, 3);
    EXPECT_TRUE(shared().partialBackupIDs().empty()) << "the instance's leftover is removed";
    expectIntact(prodThird);
}

// The same server is the same URL: an instance removed and added again (a
// new id), or a managed one whose id changed with its client ID, resumes,
// compares with and retains its server's backups made under the old id, and
// still leaves the other server's alone.
TEST_F(SharedInstanceFolderTest, AnInstanceAddedAgainKeepsItsServersBackups) {
    const BackupManifest prodFirst = backUp(jobOf(source, prod));
    clock.advance(1h);
    const BackupManifest testFirst = backUp(jobOf(other, test));
    clock.advance(1h);
    interrupt(jobOf(source, prod), source, "/JSSResource/policies/id/2");
    const std::string interrupted = lastRunsBackup();

    const InstanceDescriptor readded = addedAgain(prod, "3C4D5E6F-7A8B-4C9D-8E0F-1A2B3C4D5E6F");
    ASSERT_EQ(readded.slug, prod.slug);
    EXPECT_EQ(shared().completeBackups(readded), std::vector<BackupManifest>{prodFirst});
    EXPECT_EQ(shared().partialBackupIDs(readded), std::vector<std::string>{interrupted});
    const BackupManifest resumed = continueAs(readded, interrupted, prodFirst);

    const InstanceDescriptor rekeyed = addedAgain(prod, "4D5E6F7A-8B9C-4D0E-9F1A-2B3C4D5E6F7A");
    clock.advance(1h);
    BackupJob keepOne = jobOf(source, rekeyed);
    keepOne.retention = RetentionPolicy{1, 0};
    const BackupManifest newest = backUp(keepOne, true);
    EXPECT_FALSE(lastRunResumed());
    EXPECT_EQ(newest.parentBackupID, resumed.backupID);
    EXPECT_EQ(summary(newest, "policies").counts.unchanged, 3);
    EXPECT_EQ(events.all<BackupEvent::Retention>().back().result.removedBackups,
              (std::vector<std::string>{resumed.backupID, prodFirst.backupID}));
    EXPECT_EQ(shared().completeBackups(prod), std::vector<BackupManifest>{newest});
    EXPECT_EQ(shared().completeBackups(test), std::vector<BackupManifest>{testFirst});
    expectIntact(newest);
    expectIntact(testFirst);
}

TEST_F(SharedInstanceFolderTest, AStagedInterruptedBackupIsResumedOnlyByItsInstance) {
    const BackupManifest prodFirst = backUp(jobOf(source, prod));
    clock.advance(1h);
    const BackupManifest testFirst = backUp(jobOf(other, test));
    clock.advance(1h);
    interrupt(stagedJobOf(source, prod), source, "/JSSResource/policies/id/2");
    const fs::path staging = dir / "staging" / "127.0.0.1";
    const auto staged = BackupEngine::resumableStaged(staging, shared().latestComplete(prod)->backupID);
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->parentBackupID, prodFirst.backupID);

    clock.advance(1h);
    const BackupManifest testSecond = backUp(stagedJobOf(other, test), true);
    EXPECT_FALSE(lastRunResumed());
    EXPECT_EQ(testSecond.parentBackupID, testFirst.backupID);
    EXPECT_EQ(BackupEngine::resumableStaged(staging, prodFirst.backupID), staged);

    clock.advance(1h);
    const BackupManifest prodSecond = backUp(stagedJobOf(source, prod), true);
    EXPECT_TRUE(lastRunResumed());
    EXPECT_EQ(prodSecond.backupID, staged->backupID);
    EXPECT_EQ(prodSecond.parentBackupID, prodFirst.backupID);
    EXPECT_FALSE(fs::exists(staging));
    expectIntact(prodSecond);
    expectIntact(testSecond);
}

// A port typo mended: an instance whose address is edited to another server
// of the same host after a run of it was stopped. The stopped backup holds
// the former server's objects, so the next run starts a new backup of the
// server named now (compared with the instance's newest backup, as ever) and
// removes the stopped one; nothing offers to continue it meanwhile.
TEST_F(SharedInstanceFolderTest, AStoppedBackupIsNotContinuedOnceTheAddressNamesAnotherServer) {
    testing::FakeJamfDataset::Options typoData = otherData();
    typoData.seed = 7;  // objects of its own
    testing::FakeJamfSource typoServer{typoData, dir.path()};
    const InstanceDescriptor typo = describe(typoServer.server, "0A6F3E1C-0D2B-4C55-9E61-7B1A2C3D4E5F", "Prod");
    const InstanceDescriptor mended = prod;
    ASSERT_EQ(typo.id, mended.id);
    ASSERT_EQ(typo.slug, mended.slug);
    for (const bool staged : {false, true}) {
        for (const bool withParent : {false, true}) {
            SCOPED_TRACE(std::string(staged ? "staged" : "plain") + (withParent ? ", with a parent" : ", a first backup"));
            fs::remove_all(root());
            fs::remove_all(dir / "staging");
            auto jobFor = [&](const testing::FakeJamfSource& from, const InstanceDescriptor& instance) {
                return staged ? stagedJobOf(from, instance) : jobOf(from, instance);
            };
            std::optional<std::string> parent;
            if (withParent) {
                clock.advance(1h);
                parent = backUp(jobFor(typoServer, typo)).backupID;
            }
            clock.advance(1h);
            interrupt(jobFor(typoServer, typo), typoServer, "/JSSResource/policies/id/2", true);
            const std::string stopped = lastRunsBackup();
            const std::optional<fs::path> stagingFolder = staged ? std::optional(staging()) : std::nullopt;
            const auto continued = [&](const InstanceDescriptor& instance) -> std::optional<std::string> {
                auto next = BackupEngine::continuedBackup(shared(), shared().ownership(instance), stagingFolder, false);
                if (!next) return std::nullopt;
                EXPECT_EQ(next->folder, interruptedFolder(next->state.backupID, staged));
                return next->state.backupID;
            };
            ASSERT_EQ(continued(typo), stopped) << "before the edit it would be continued";
            EXPECT_FALSE(continued(mended));

            clock.advance(1h);
            const BackupManifest fresh = backUp(jobFor(source, mended), true);
            EXPECT_FALSE(lastRunResumed());
            EXPECT_NE(fresh.backupID, stopped);
            EXPECT_EQ(fresh.parentBackupID, parent);
            EXPECT_EQ(fresh.instance, mended);
            EXPECT_EQ(summary(fresh, "policies").counts.total, 3);
            EXPECT_EQ(summary(fresh, "scripts").counts.total, 3);
            EXPECT_FALSE(fs::exists(interruptedFolder(stopped, staged))) << "the instance's own leftover";
            EXPECT_TRUE(shared().partialBackupIDs().empty());
            if (staged) {
                EXPECT_FALSE(fs::exists(staging()));
            }
            expectIntact(fresh);

            // Only the server's own objects: the next backup finds nothing new.
            clock.advance(1h);
            const BackupManifest next = backUp(jobFor(source, mended), true);
            EXPECT_EQ(next.parentBackupID, fresh.backupID);
            EXPECT_EQ(next.totals.newOrChangedObjects, 0);
            expectIntact(next);
        }
    }
}

// One server in another spelling of its address is the same server: an
// instance added again as "HTTP://…", with the host in capitals or with the
// scheme's default port continues, compares with and retains the backups of
// the first. The folder's name is the host in lower case, so all share it.
TEST_F(SharedInstanceFolderTest, AnInstanceAddedAgainInAnotherSpellingKeepsItsServersBackups) {
    const std::string port = server.baseUrl().substr(server.baseUrl().rfind(':'));
    struct Case {
        std::string first;
        std::string again;
    };
    const Case cases[] = {
        {"http://127.0.0.1" + port, "HTTP://127.0.0.1" + port},
        {"http://localhost" + port, "http://LocalHost" + port},
        {"https://jamf.test", "https://JAMF.test:443/"},
    };
    auto describeAs = [](const std::string& url, const char* id) {
        InstanceConfig config;
        config.id = *orlim::Uuid::parse(id);
        config.name = "Prod";
        config.url = url;
        config.clientID = "velto";
        return config.descriptor();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.again);
        const InstanceDescriptor first = describeAs(c.first, "1A2B3C4D-0000-4000-8000-00000000000A");
        const InstanceDescriptor again = describeAs(c.again, "1A2B3C4D-0000-4000-8000-00000000000B");
        ASSERT_EQ(first.slug, again.slug);
        const BackupRepository folder = BackupRepository::inRoot(root(), first.slug);
        clock.advance(1h);
        const BackupManifest original = backUp(jobOf(source, first));
        clock.advance(1h);
        interrupt(jobOf(source, first), source, "/JSSResource/policies/id/2");
        const std::string interrupted = lastRunsBackup();
        EXPECT_EQ(folder.completeBackups(again), std::vector<BackupManifest>{original});
        EXPECT_EQ(folder.partialBackupIDs(again), std::vector<std::string>{interrupted});

        const BackupManifest resumed = continueAs(again, interrupted, original);

        clock.advance(1h);
        BackupJob keepOne = jobOf(source, again);
        keepOne.retention = RetentionPolicy{1, 0};
        const BackupManifest newest = backUp(keepOne, true);
        EXPECT_EQ(newest.parentBackupID, resumed.backupID);
        EXPECT_EQ(events.all<BackupEvent::Retention>().back().result.removedBackups,
                  (std::vector<std::string>{resumed.backupID, original.backupID}));
        EXPECT_EQ(folder.completeBackups(), std::vector<BackupManifest>{newest});
        EXPECT_EQ(BackupVerifier::verify(folder, newest, [](const auto&) {}).problems, 0);
    }
}

// An interrupted backup without a state.json (a start or a removal cut
// short) is nobody's in a shared folder, and no run can continue it: the
// next run of either instance removes it, in the instance folder and in the
// staging folder alike. One whose state cannot be read may be another
// user's progress, and stays.
TEST_F(SharedInstanceFolderTest, AnInterruptedBackupWithoutStateIsRemovedByTheNextRunOfEither) {
    for (const bool staged : {false, true}) {
        SCOPED_TRACE(staged ? "staged" : "plain");
        fs::remove_all(root());
        fs::remove_all(dir / "staging");
        auto jobFor = [&](const testing::FakeJamfSource& from, const InstanceDescriptor& instance) {
            return staged ? stagedJobOf(from, instance) : jobOf(from, instance);
        };
        clock.advance(1h);
        const BackupManifest prodFirst = backUp(jobFor(source, prod));
        clock.advance(1h);
        const BackupManifest testFirst = backUp(jobFor(other, test));
        const fs::path abandoned = shared().partialDirectory("2025-01-01T000000Z");
        dir.write(fs::relative(abandoned / "sections" / "scripts.json", dir.path()).string(), "{}");
        dir.write(fs::relative(abandoned / "journal.jsonl", dir.path()).string(), "{}\n");
        // Only a staged run looks into the staging folder.
        const fs::path abandonedStaged = staging() / "2025-01-02T000000Z.partial";
        if (staged) dir.write(fs::relative(abandonedStaged / "journal.jsonl", dir.path()).string(), "{}\n");
        const fs::path unreadable = shared().partialDirectory("2025-01-03T000000Z");
        dir.write(fs::relative(unreadable / "state.json", dir.path()).string(), "{");
        ASSERT_EQ(shared().partialBackupIDs().size(), 2u);

        clock.advance(1h);
        const BackupManifest testSecond = backUp(jobFor(other, test), true);
        EXPECT_FALSE(lastRunResumed());
        EXPECT_EQ(testSecond.parentBackupID, testFirst.backupID);
        EXPECT_FALSE(fs::exists(abandoned));
        EXPECT_FALSE(fs::exists(abandonedStaged));
        EXPECT_EQ(shared().partialBackupIDs(), std::vector<std::string>{"2025-01-03T000000Z"});
        EXPECT_TRUE(fs::exists(unreadable / "state.json"));
        expectIntact(prodFirst);
        expectIntact(testSecond);
    }
}

}  // namespace
}  // namespace velto

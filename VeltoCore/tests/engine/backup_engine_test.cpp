// Whole backup runs against the fake Jamf Pro server: every section in run
// order with the server's own request count, change marks across two runs,
// cancellation and resume, leftovers of another encryption state, staged
// publication, the lock, a server that cannot be reached, refused sections
// and encryption at rest.
#include "veltocore/archive/atomic_write.hpp"
#include "veltocore/engine/backup_engine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>

#include <orlim/cancellation.hpp>

#include "archive/fsync_spy.hpp"
#include "engine/backup_engine_fixture.hpp"
#include "veltocore/archive/backup_cipher.hpp"
#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/backup_lock.hpp"
#include "veltocore/archive/in_memory_key_provider.hpp"
#include "archive/pack_store.hpp"
#include "veltocore/archive/backup_engine_error.hpp"
#include "veltocore/catalog/section_catalog.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeJamfDataset;
using testing::FakeResponse;
using ::testing::HasSubstr;

// Adds nothing to the fixture; it only gives TEST_F a suite name.
class BackupEngineTest : public testing::BackupEngineFixture {};

TEST_F(BackupEngineTest, AFullRunBacksUpEverySectionInRunOrderAndCountsEveryRequest) {
    const BackupManifest manifest = backUp();

    std::vector<std::string> expected;
    // Expected order comes from runOrder over the catalog, so the manifest must list sections in
    // run order rather than catalog order.
    for (const auto& s : BackupEngine::runOrder(SectionCatalog::all())) expected.push_back(s.id);
    std::vector<std::string> ids;
    for (const auto& s : manifest.sections) ids.push_back(s.id);
    EXPECT_EQ(ids, expected);
    ASSERT_EQ(manifest.sections.size(), 78u);
    for (const auto& s : manifest.sections) {
        EXPECT_EQ(s.status, SectionSummary::Status::complete) << s.id << ": " << s.message.value_or("");
    }
    EXPECT_EQ(manifest.status, BackupManifest::Status::complete);
    // The engine's request total must equal what the fake server recorded, so every request is
    // counted exactly once.
    EXPECT_EQ(manifest.totals.requests, static_cast<std::int64_t>(serverAPIRequests()));
    // The ID is the clock's UTC time to the second with separators dropped: the fixture's 09:00:00
    // start gives T090000Z.
    EXPECT_EQ(manifest.backupID, "2025-03-14T090000Z");
    EXPECT_EQ(manifest.jamfProVersion, "11.12.1-t1734000000");
    EXPECT_EQ(manifest.privileges,
              (std::vector<std::string>{"Read Computers", "Read Mobile Devices", "Read Policies", "Read Scripts"}));
    // Format 2 for a plain backup; the encrypted run expects 3.
    EXPECT_EQ(manifest.formatVersion, 2);
    EXPECT_FALSE(manifest.parentBackupID);
    EXPECT_EQ(summary(manifest, "computers").counts.total, 5);
    EXPECT_EQ(summary(manifest, "packageFiles").counts.total, 3);
    EXPECT_EQ(manifest.totals.filesDownloaded, 3);
    EXPECT_GT(manifest.totals.bytesDownloaded, 0);
    // The manifest read back from the repository equals the returned one, so what is published is
    // what the caller sees.
    EXPECT_EQ(repository().manifest(manifest.backupID), manifest);

    // Only the published backup and the store remain; the lock is gone.
    const fs::path backup = repository().backupDirectory(manifest.backupID);
    // audit.jsonl stays, while state.json, journal.jsonl and summaries.json, the files a partial
    // run keeps (see the resume tests), must be gone once published.
    EXPECT_TRUE(fs::exists(backup / "audit.jsonl"));
    EXPECT_FALSE(fs::exists(backup / "state.json"));
    EXPECT_FALSE(fs::exists(backup / "journal.jsonl"));
    EXPECT_FALSE(fs::exists(backup / "summaries.json"));
    EXPECT_TRUE(repository().partialBackupIDs().empty());
    EXPECT_FALSE(fs::exists(instanceFolder() / "backup.lock"));
    // The instance folder must be owner read, write and execute only, with no group or other bits.
    EXPECT_EQ(fs::status(instanceFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
    expectVerifies(manifest);

    const auto started = events.all<BackupEvent::Started>();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_FALSE(started[0].resumed);
    // One SectionFinished per section of the 78.
    EXPECT_EQ(events.all<BackupEvent::SectionFinished>().size(), 78u);
}

TEST_F(BackupEngineTest, ASecondRunMarksChangesAndReadsNoUnchangedDeviceAgain) {
    const BackupManifest first = backUp();
    // Adding one policy gives it ID 4, since the index later lists 1, 2 and 4 after 3 is removed.
    data.add("policies", 1);
    data.change("policies", "2");
    data.remove("policies", "3");
    data.change("ssoSettings", "settings");
    // The test expects computer 4 read again and marked changed, while the untouched computer 5
    // stays unchanged.
    data.touch("computers", "4");
    data.remove("mobileDevices", "1");
    // Cleared so the request count and device reads below cover only the second run.
    server.clearRequests();
    // Advanced an hour so the second run gets its own ID and finds the first as parent.
    clock.advance(1h);

    const BackupManifest second = backUp();

    EXPECT_EQ(second.parentBackupID, first.backupID);
    auto policies = index(second, "policies");
    EXPECT_EQ(change(*policies, "1"), IndexItem::Change::unchanged);
    EXPECT_EQ(change(*policies, "2"), IndexItem::Change::changed);
    EXPECT_EQ(change(*policies, "4"), IndexItem::Change::new_);
    // Each removed entry keeps the item's ID and a display name.
    EXPECT_EQ(policies->removed, (std::vector<RemovedItem>{{"3", "policies 3"}}));
    EXPECT_EQ(summary(second, "policies").counts, (ChangeCounts{3, 1, 1, 1, 1, 0}));
    EXPECT_EQ(change(*index(second, "ssoSettings"), "settings"), IndexItem::Change::changed);
    EXPECT_EQ(change(*index(second, "scripts"), "1"), IndexItem::Change::unchanged);
    EXPECT_EQ(summary(second, "mobileDevices").counts.removed, 1);
    EXPECT_EQ(summary(second, "packageFiles").counts.unchanged, 3);
    // The package files are unchanged, so nothing is downloaded again.
    EXPECT_EQ(second.totals.filesDownloaded, 0);

    // Of the devices only the touched computer was read again.
    std::vector<std::string> deviceReads;
    for (const auto& target : apiRequests()) {
        // Catches each device-detail read. The length of "/detail" is 7, so that clause matches
        // only a target ending in /detail.
        if (target.find("inventory-detail/") != std::string::npos || target.find("/detail") == target.size() - 7 ||
            target.find("JSSResource/computers/") != std::string::npos ||
            target.find("JSSResource/mobiledevices/") != std::string::npos) {
            deviceReads.push_back(target);
        }
    }
    // Exactly two reads, one per API, both of computer 4.
    EXPECT_EQ(deviceReads, (std::vector<std::string>{"/api/v1/computers-inventory-detail/4", "/JSSResource/computers/id/4"}));
    EXPECT_EQ(change(*index(second, "computers"), "4"), IndexItem::Change::changed);
    EXPECT_EQ(change(*index(second, "computers"), "5"), IndexItem::Change::unchanged);
    EXPECT_EQ(second.totals.requests, static_cast<std::int64_t>(serverAPIRequests()));
    expectVerifies(second);
}

TEST_F(BackupEngineTest, TwoRunsWithinOneSecondGetTwoBackupIDs) {
    const BackupManifest first = backUp();
    // 300 ms later the clock still reads second 00, yet each later run gets the next second (01,
    // then 02), so IDs stay unique and ordered.
    clock.advance(300ms);
    const BackupManifest second = backUp();
    clock.advance(100ms);
    const BackupManifest third = backUp();

    EXPECT_EQ(first.backupID, "2025-03-14T090000Z");
    EXPECT_EQ(second.backupID, "2025-03-14T090001Z");
    EXPECT_EQ(third.backupID, "2025-03-14T090002Z");
    EXPECT_EQ(repository().completeBackups().size(), 3u);
    // The parent is the newest complete backup, here the second.
    EXPECT_EQ(third.parentBackupID, second.backupID);
}

TEST_F(BackupEngineTest, AStrayCopyClaimingALaterIDIsNeitherTheParentNorDatesTheNextRun) {
    const BackupManifest first = backUp();
    BackupManifest claimed = first;
    claimed.backupID = "2099-01-01T000000Z";
    // A copy of the first backup under a folder name that is not a backup ID.
    const fs::path copy = repository().backupsDirectory() / (first.backupID + " (conflicted copy)");
    fs::copy(repository().backupDirectory(first.backupID), copy, fs::copy_options::recursive);
    // Overwrites the copy's manifest so it claims an ID far past the real ones.
    claimed.writeTo(copy);
    clock.advance(1h);

    const BackupManifest second = backUp();

    // After one hour the ID is the clock's 10:00:00, not a second after the copy's claimed ID.
    EXPECT_EQ(second.backupID, "2025-03-14T100000Z");
    EXPECT_EQ(second.parentBackupID, first.backupID);
    // No script counts as new, which holds only if the objects were compared with the real first
    // backup.
    EXPECT_EQ(summary(second, "scripts").counts.new_, 0) << "every object compared with the real parent";
    expectVerifies(second);
}

TEST_F(BackupEngineTest, ACancelledRunIsResumedWhereItStopped) {
    // Thirty more policies make the section long enough to stop partway through, with 33 in all.
    data.add("policies", 30);
    // Cancel while the policies are read, after some were journalled.
    std::stop_source stop;
    // Answers policy 20 but first requests a stop. Copies of a stop_source share one stop state,
    // so the captured copy stops the token given to the run.
    server.route("GET", "/JSSResource/policies/id/20", [stop](const testing::RecordedRequest&) mutable {
        stop.request_stop();
        return FakeResponse::json(R"({"policy":{"general":{"id":20}}})");
    });
    EXPECT_THROW(backUp(job(), false, stop.get_token()), orlim::Cancelled);
    // Waits for in-flight requests to settle before requests are counted.
    EXPECT_TRUE(server.waitIdle());

    // The lock is released even when the run is cancelled.
    EXPECT_FALSE(fs::exists(instanceFolder() / "backup.lock"));
    const auto partials = repository().partialBackupIDs();
    ASSERT_EQ(partials.size(), 1u);
    const fs::path partial = repository().partialDirectory(partials[0]);
    const auto summaries = BackupEngine::loadSummaries(partial);
    // Only finished sections have a summary, so policies has none.
    EXPECT_FALSE(summaries.contains("policies"));
    const std::set<std::string> finishedBefore = [&] {
        std::set<std::string> ids;
        for (const auto& [id, s] : summaries) ids.insert(id);
        return ids;
    }();
    EXPECT_FALSE(finishedBefore.empty());
    const auto stateBefore = PartialBackupState::load(partial);
    ASSERT_TRUE(stateBefore);
    const auto requestsBefore = static_cast<std::int64_t>(serverAPIRequests());
    EXPECT_GE(stateBefore->requests, requestsBefore);
    // The saved count may exceed what the server saw, by at most the number of requests allowed in
    // flight at once.
    EXPECT_LE(stateBefore->requests, requestsBefore + backupOptions().maxConcurrentRequests);

    std::set<std::string> journalled;
    for (const auto& entry : BackupJournal::read(partial, [] { return std::nullopt; })) {
        if (entry.section == "policies") journalled.insert(entry.item.id);
    }
    EXPECT_FALSE(journalled.empty());

    // Restores a plain answer so the resumed run is not stopped again.
    server.route("GET", "/JSSResource/policies/id/20",
                 FakeResponse::json(R"({"policy":{"general":{"id":20}}})"));
    server.clearRequests();
    // Ten minutes later, yet the resumed run keeps the partial's ID and start time.
    clock.advance(10min);
    testing::EventLog resumedEvents;
    // A separate log holds only the resumed attempt's events.
    const BackupManifest manifest = backUp(job(), true, {}, &resumedEvents);

    EXPECT_EQ(manifest.backupID, partials[0]);
    EXPECT_EQ(manifest.startedAt, stateBefore->startedAt);
    // Both attempts count; the first also counts the reads it cancelled,
    // which the server may never have seen.
    EXPECT_EQ(manifest.totals.requests, stateBefore->requests + static_cast<std::int64_t>(serverAPIRequests()));
    EXPECT_EQ(manifest.sections.size(), 78u);
    ASSERT_EQ(resumedEvents.all<BackupEvent::Started>().size(), 1u);
    EXPECT_TRUE(resumedEvents.all<BackupEvent::Started>()[0].resumed);
    // Finished sections are neither run nor reported again; journalled
    // policies are not read again.
    for (const auto& started : resumedEvents.all<BackupEvent::SectionStarted>()) {
        EXPECT_FALSE(finishedBefore.contains(started.section.id)) << started.section.id;
    }
    // Only sections left unfinished report again: 78 minus those finished before.
    EXPECT_EQ(resumedEvents.all<BackupEvent::SectionFinished>().size(), 78u - finishedBefore.size());
    for (const auto& id : journalled) {
        EXPECT_EQ(countRequests("/JSSResource/policies/id/" + id), 0u) << id;
    }
    // 33 policies: 3 from the dataset plus the 30 added.
    EXPECT_EQ(summary(manifest, "policies").counts.total, 33);
    expectVerifies(manifest);
}

TEST_F(BackupEngineTest, AFinishedSectionWhoseIndexWasLostIsRunAgainOnResume) {
    data.add("policies", 30);
    std::stop_source stop;
    server.route("GET", "/JSSResource/policies/id/20", [stop](const testing::RecordedRequest&) mutable {
        stop.request_stop();
        return FakeResponse::json(R"({"policy":{"general":{"id":20}}})");
    });
    EXPECT_THROW(backUp(job(), false, stop.get_token()), orlim::Cancelled);
    EXPECT_TRUE(server.waitIdle());
    const auto partials = repository().partialBackupIDs();
    ASSERT_EQ(partials.size(), 1u);
    const fs::path partial = repository().partialDirectory(partials[0]);
    const auto summaries = BackupEngine::loadSummaries(partial);
    // Indexes are flushed only before the manifest: after a power loss a
    // renamed index may be cut short or left empty.
    std::vector<std::string> damaged;
    // Damages the first two finished sections that have an index and items: the first index is cut
    // to half its size, the second to zero bytes.
    for (const auto& [id, s] : summaries) {
        if (!s.index || s.counts.total == 0) continue;
        fs::resize_file(partial / *s.index, damaged.empty() ? fs::file_size(partial / *s.index) / 2 : 0);
        damaged.push_back(id);
        if (damaged.size() == 2) break;
    }
    ASSERT_EQ(damaged.size(), 2u);

    server.route("GET", "/JSSResource/policies/id/20",
                 FakeResponse::json(R"({"policy":{"general":{"id":20}}})"));
    server.clearRequests();
    testing::EventLog resumedEvents;
    const BackupManifest manifest = backUp(job(), true, {}, &resumedEvents);

    std::set<std::string> started;
    for (const auto& s : resumedEvents.all<BackupEvent::SectionStarted>()) started.insert(s.section.id);
    for (const auto& id : damaged) {
        EXPECT_TRUE(started.contains(id)) << id;
        // A rerun section ends with the same item count it had before the damage.
        EXPECT_EQ(summary(manifest, id).counts.total, summaries.at(id).counts.total) << id;
    }
    // The others are taken over as they were.
    EXPECT_EQ(started.size(), 78u - summaries.size() + damaged.size());
    expectVerifies(manifest);
}

TEST_F(BackupEngineTest, EveryIndexIsFlushedBeforeTheManifest) {
    // The spy records, in order, each path flushed between start and stop.
    testing::FsyncSpy::instance().start();
    const BackupManifest manifest = backUp();
    const std::vector<std::string> synced = testing::FsyncSpy::instance().stop();

    // Gives the position of the first flush whose path matches, or nothing if none does.
    auto position = [&](auto matches) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < synced.size(); ++i) {
            if (matches(fs::path(synced[i]))) return i;
        }
        return std::nullopt;
    };
    // The manifest is flushed under a temporary name starting .manifest.json. inside the folder
    // ending .partial.
    const auto manifestFlush = position([](const fs::path& p) {
        return p.filename().string().starts_with(".manifest.json.") && p.parent_path().extension() == ".partial";
    });
    ASSERT_TRUE(manifestFlush);
    const auto folderFlush = position([](const fs::path& p) {
        return p.filename() == "sections" && p.parent_path().extension() == ".partial";
    });
    ASSERT_TRUE(folderFlush);
    // The sections folder must be flushed before the manifest, so that renamed index entries are
    // durable before the backup is declared whole.
    EXPECT_LT(*folderFlush, *manifestFlush);
    std::size_t indexes = 0;
    for (const auto& section : manifest.sections) {
        if (!section.index) continue;
        ++indexes;
        const std::string name = fs::path(*section.index).filename().string();
        const auto flush = position([&](const fs::path& p) {
            const std::string file = p.filename().string();
            // An index may be flushed under its final name or its temporary .name.* form.
            return p.parent_path().filename() == "sections" && (file == name || file.starts_with("." + name + "."));
        });
        ASSERT_TRUE(flush) << name;
        EXPECT_LT(*flush, *manifestFlush) << name;
    }
    // Here every one of the 78 sections has an index.
    EXPECT_EQ(indexes, 78u);
    expectVerifies(manifest);
}

TEST_F(BackupEngineTest, APartialOfAnotherEncryptionStateIsDeletedAndANewBackupStarts) {
    // A partial recorded as encrypted while this run is plain.
    const fs::path leftover = repository().partialDirectory("2025-03-14T080000Z");
    PartialBackupState state("2025-03-14T080000Z", clock.now() - 1h, std::nullopt, backupOptions(), 12);
    // Marked encrypted while this run's job is plain.
    state.encrypted = true;
    fs::create_directories(leftover / "sections");
    state.save(leftover);

    // Asked to resume, the engine drops the mismatched partial and starts a new backup whose ID
    // comes from the current clock.
    const BackupManifest manifest = backUp(job(), true);

    EXPECT_EQ(manifest.backupID, "2025-03-14T090000Z");
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_FALSE(events.all<BackupEvent::Started>().back().resumed);
    // No request count is taken over from the deleted partial.
    EXPECT_EQ(manifest.totals.requests, static_cast<std::int64_t>(serverAPIRequests()));
}

// Interrupted five hours ago after ten minutes of work: the backup took ten
// minutes plus this attempt, not the five hours between.
TEST_F(BackupEngineTest, AResumedBackupsDurationCountsOnlyItsAttempts) {
    const fs::path leftover = repository().partialDirectory("2025-03-14T040000Z");
    PartialBackupState state("2025-03-14T040000Z", clock.now() - 5h, std::nullopt, backupOptions(), 12);
    state.encrypted = false;
    // Ten minutes of earlier attempts.
    state.earlierAttemptsSeconds = 600;
    fs::create_directories(leftover / "sections");
    state.save(leftover);

    const BackupManifest manifest = backUp(job(), true);

    ASSERT_TRUE(events.all<BackupEvent::Started>().back().resumed);
    EXPECT_EQ(manifest.backupID, "2025-03-14T040000Z");
    EXPECT_EQ(manifest.startedAt, clock.now() - 5h);
    EXPECT_EQ(manifest.attemptsSeconds, std::optional<std::int64_t>(600));
    // The manual clock does not move during this attempt, so the duration is 600 s plus 0, not the
    // five hours since startedAt.
    EXPECT_EQ(manifest.duration(), 600s);
    // The duration survives an encode and decode of the manifest.
    EXPECT_EQ(BackupManifest::decode(manifest.encode())->duration(), 600s);
    // A backup of one attempt keeps the plain form.
    clock.advance(1h);
    const BackupManifest single = backUp(job());
    // With one attempt, attemptsSeconds is left out and the duration is finishedAt minus
    // startedAt.
    EXPECT_FALSE(single.attemptsSeconds);
    EXPECT_EQ(single.duration(), std::chrono::duration_cast<std::chrono::seconds>(single.finishedAt - single.startedAt));
    expectVerifies(manifest);
}

TEST_F(BackupEngineTest, AStagedRunPublishesItsObjectsAsOnePackAndRemovesTheStagingFolder) {
    BackupJob staged = job();
    // The engine works in a per-instance folder below this one, jamf.test here, which must be gone
    // once the run is published.
    staged.stagingDirectory = dir / "staging";

    const BackupManifest manifest = backUp(staged);

    EXPECT_FALSE(fs::exists(dir / "staging" / "jamf.test"));
    EXPECT_TRUE(fs::exists(repository().backupDirectory(manifest.backupID) / "manifest.json"));
    EXPECT_TRUE(repository().partialBackupIDs().empty());
    // No loose objects remain; the objects arrive as a pack whose name starts with the backup ID
    // and a dash.
    EXPECT_TRUE(PackStore::looseObjects(instanceFolder()).empty());
    const auto packs = PackStore::indexes(instanceFolder() / "store" / "packs");
    ASSERT_FALSE(packs.empty());
    EXPECT_THAT(packs.front().url.filename().string(), ::testing::StartsWith(manifest.backupID + "-"));
    expectVerifies(manifest);
}

TEST_F(BackupEngineTest, AStagedRunIsResumedOnlyWhileItsParentIsStillTheNewestBackup) {
    BackupJob staged = job();
    staged.stagingDirectory = dir / "staging";
    std::stop_source stop;
    // Stops the first staged run while it reads policy 2.
    server.route("GET", "/JSSResource/policies/id/2", [stop](const testing::RecordedRequest&) mutable {
        stop.request_stop();
        return FakeResponse::json(R"({"policy":{}})");
    });
    EXPECT_THROW(backUp(staged, false, stop.get_token()), orlim::Cancelled);
    EXPECT_TRUE(server.waitIdle());
    // With no published backup to compare against, the interrupted staged run counts as resumable.
    auto interrupted = BackupEngine::resumableStaged(dir / "staging" / "jamf.test", std::nullopt);
    ASSERT_TRUE(interrupted);

    // Resumed while nothing was published meanwhile.
    server.route("GET", "/JSSResource/policies/id/2", FakeResponse::json(R"({"policy":{}})"));
    std::stop_source again;
    // A second stop during the resumed attempt leaves the staged run interrupted again, still
    // under the first ID.
    server.route("GET", "/JSSResource/buildings/id/2", [again](const testing::RecordedRequest&) mutable {
        again.request_stop();
        return FakeResponse::json(R"({"building":{}})");
    });
    clock.advance(1min);
    EXPECT_THROW(backUp(staged, true, again.get_token()), orlim::Cancelled);
    EXPECT_TRUE(server.waitIdle());
    EXPECT_TRUE(events.all<BackupEvent::Started>().back().resumed);
    EXPECT_EQ(events.all<BackupEvent::Started>().back().backupID, interrupted->backupID);

    // A backup published in between: the staged one is given up and wiped.
    server.route("GET", "/JSSResource/buildings/id/2", FakeResponse::json(R"({"building":{}})"));
    clock.advance(1min);
    // A plain run published in between becomes the newest backup.
    const BackupManifest between = backUp(job());
    // Once a newer backup exists, the staged run is no longer resumable.
    EXPECT_FALSE(BackupEngine::resumableStaged(dir / "staging" / "jamf.test", between.backupID));
    clock.advance(1min);
    // Asked to resume, the engine instead wipes the staging folder and starts afresh on top of the
    // backup published in between.
    const BackupManifest fresh = backUp(staged, true);
    EXPECT_FALSE(events.all<BackupEvent::Started>().back().resumed);
    EXPECT_NE(fresh.backupID, interrupted->backupID);
    EXPECT_EQ(fresh.parentBackupID, between.backupID);
    EXPECT_FALSE(fs::exists(dir / "staging" / "jamf.test"));
    expectVerifies(fresh);
}

TEST_F(BackupEngineTest, RetentionRunsAfterASuccessfulBackupAndReportsWhatItRemoved) {
    BackupJob kept = job();
    kept.retention = RetentionPolicy{2, 0};
    const BackupManifest first = backUp(kept);
    clock.advance(1h);
    backUp(kept);
    clock.advance(1h);
    const BackupManifest third = backUp(kept);

    const auto retention = events.all<BackupEvent::Retention>();
    // One retention event per successful run.
    ASSERT_EQ(retention.size(), 3u);
    // After three runs under this policy two remain, and the third run removes the first.
    EXPECT_EQ(retention.back().result.removedBackups, std::vector<std::string>{first.backupID});
    EXPECT_EQ(repository().completeBackups().size(), 2u);
    // completeBackups lists the newest first.
    EXPECT_EQ(repository().completeBackups().front().backupID, third.backupID);
    expectVerifies(third);
}

TEST_F(BackupEngineTest, ALiveLockOfAnotherRunRefusesTheRun) {
    BackupLock other;
    other.host = "studio.example";
    other.user = "admin";
    other.processID = 4242;
    other.startedAt = clock.now() - 5min;
    // A heartbeat 30 seconds old makes the lock count as live.
    other.heartbeat = clock.now() - 30s;
    other.veltoVersion = "1.0";
    fs::create_directories(instanceFolder());
    // Written the way a running backup would leave it in the instance folder.
    atomicWrite(BackupFormat::encode(other.toJson()), instanceFolder() / "backup.lock");

    try {
        backUp();
        FAIL() << "no error";
    } catch (const BackupEngineError& error) {
        EXPECT_EQ(error.kind(), BackupEngineError::Kind::locked);
        EXPECT_EQ(std::string(error.what()),
                  BackupEngineError::locked("admin on studio.example", other.startedAt).what());
    }
    EXPECT_TRUE(repository().partialBackupIDs().empty());
    // The refused run leaves the other run's lock exactly as it was.
    EXPECT_EQ(BackupLock::current(instanceFolder()), other);
}

TEST_F(BackupEngineTest, AServerThatCannotBeReachedFailsTheRun) {
    BackupJob unreachable = job();
    testing::FakeJamfServer gone;
    const std::string url = gone.baseUrl();
    // The server is started only to get a URL, then stopped so that URL refuses connections.
    gone.stop();
    auto goneTokens = std::make_shared<brevor::OAuthTokenManager>(url, "id", session, [] { return std::string("s"); });
    unreachable.client = std::make_shared<APIClientRequesting>(
        std::make_shared<brevor::APIClient>(url, goneTokens, session, dir.path()));

    try {
        backUp(unreachable);
        FAIL() << "no error";
    } catch (const BackupEngineError& error) {
        EXPECT_EQ(error.kind(), BackupEngineError::Kind::cannotConnect);
        EXPECT_THAT(error.what(), ::testing::StartsWith("Can't read from Jamf Pro: "));
    }
    // The lock is released after a connection failure.
    EXPECT_FALSE(fs::exists(instanceFolder() / "backup.lock"));
}

TEST_F(BackupEngineTest, RefusedAndMissingSectionsGiveTheirStatusesAndTheRunGoesOn) {
    data.setSectionStatus("policies", 403);
    data.setSectionStatus("teacherApp", 404);
    // A refused version request leaves jamfProVersion empty but does not stop the run.
    server.addFault("GET", "/api/v1/jamf-pro-version", testing::Fault::withStatus(403));
    BackupOptions options = backupOptions();
    // A disabled section gets no request and no SectionStarted, hence 77 of 78.
    options.disabledSections = {"printers"};

    const BackupManifest manifest = backUp(job(options));

    EXPECT_EQ(summary(manifest, "policies").status, SectionSummary::Status::notPermitted);
    EXPECT_EQ(summary(manifest, "policies").message, "Not permitted (HTTP 403). Add \"Read Policies\" to the API role.");
    EXPECT_EQ(summary(manifest, "teacherApp").status, SectionSummary::Status::notAvailable);
    EXPECT_EQ(summary(manifest, "printers").status, SectionSummary::Status::disabled);
    // Refused, unavailable or disabled sections turn the run into completeWithWarnings instead of
    // failing it.
    EXPECT_EQ(manifest.status, BackupManifest::Status::completeWithWarnings);
    EXPECT_FALSE(manifest.jamfProVersion);
    EXPECT_EQ(countRequests("/JSSResource/printers"), 0u);
    EXPECT_EQ(events.all<BackupEvent::SectionStarted>().size(), 77u);
}

TEST_F(BackupEngineTest, ASimulationChangesNothingInTheInstanceFolderAndTakesNoLock) {
    const BackupManifest first = backUp();
    data.touch("computers", "2");
    data.add("scripts", 2);
    clock.advance(1h);
    // A run holding the lock does not stop a simulation.
    auto holder = BackupLock::acquire(instanceFolder(), "other", clock.now(), clock);
    // The instance folder must come out byte for byte identical, with no lock, partial or store
    // change.
    const auto before = snapshot(instanceFolder());
    BackupJob simulation = job();
    simulation.simulationDirectory = dir / "simulation";
    simulation.stagingDirectory = dir / "staging";

    BackupEngine engine(simulation, {&clock});
    const SimulationResult result = engine.simulate(events.sink());

    EXPECT_EQ(snapshot(instanceFolder()), before);
    // The staging folder is set but never created.
    EXPECT_FALSE(fs::exists(dir / "staging"));
    holder->release();
    EXPECT_EQ(result.directory, dir / "simulation" / result.manifest.backupID);
    EXPECT_TRUE(fs::exists(result.directory / "manifest.json"));
    EXPECT_TRUE(fs::exists(result.directory / "state.json"));
    EXPECT_EQ(result.manifest.parentBackupID, first.backupID);
    EXPECT_EQ(summary(result.manifest, "scripts").counts.new_, 2);
    EXPECT_EQ(summary(result.manifest, "computers").counts.changed, 1);
    EXPECT_EQ(summary(result.manifest, "computers").counts.unchanged, 4);
    // No requests were cleared after the first run, so the simulation's count is the server total
    // minus the first run's.
    EXPECT_EQ(result.manifest.totals.requests, static_cast<std::int64_t>(serverAPIRequests()) -
                                                   static_cast<std::int64_t>(first.totals.requests));
}

TEST_F(BackupEngineTest, AnEncryptedRunWritesOnlySealedObjectsAndIndexes) {
    // A key provider with one freshly generated key.
    const auto key = std::make_shared<InMemoryKeyProvider>(std::vector{orlim::P256PrivateKey::generate()});
    BackupJob sealed = job();
    sealed.encrypt = true;
    sealed.encryptionKeys = key;

    const BackupManifest manifest = backUp(sealed);

    // Format 3 for encrypted backups, against 2 for plain ones.
    EXPECT_EQ(manifest.formatVersion, 3);
    ASSERT_TRUE(manifest.encryption);
    EXPECT_EQ(manifest.encryption->keyIDs.size(), 1u);
    std::size_t objects = 0;
    for (const auto& entry : fs::recursive_directory_iterator(instanceFolder() / "store" / "objects")) {
        if (!entry.is_regular_file()) continue;
        ++objects;
        EXPECT_TRUE(BackupCipher::isSealed(readFile(entry.path()))) << entry.path();
    }
    // More than 100 object files are checked, so the check covers a real store.
    EXPECT_GT(objects, 100u);
    for (const auto& entry : fs::directory_iterator(repository().backupDirectory(manifest.backupID) / "sections")) {
        EXPECT_TRUE(BackupCipher::isSealed(readFile(entry.path()))) << entry.path();
    }
    // Objects and section indexes are sealed; the manifest stays readable.
    EXPECT_FALSE(BackupCipher::isSealed(readFile(repository().backupDirectory(manifest.backupID) / "manifest.json")));
    expectVerifies(manifest);
}

}  // namespace
}  // namespace velto

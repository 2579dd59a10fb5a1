// The run's own audit entries and notes: lock, start and resume, write,
// publication and packing of a staged run, the simulation's entry, and the
// note on packed loose objects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <orlim/cancellation.hpp>
#include <orlim/file_io.hpp>

#include "engine/backup_engine_fixture.hpp"
#include "archive/pack_store.hpp"
#include "veltocore/audit/audit_log.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeResponse;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Helpers that read a backup's audit log and the pack store after a run, for the two tests below.
class BackupRunAuditTest : public testing::BackupEngineFixture {
protected:
    // The run's own entries of a backup's or simulation's audit log, without
    // the requests.
    static std::vector<AuditEntry> localEntries(const fs::path& folder) {
        std::vector<AuditEntry> entries;
        for (auto& entry : AuditLog::read(folder)) {
            // Entries of kind local are the run's own steps; every other kind is dropped, so only
            // the steps are compared.
            if (entry.kind == AuditEntry::Kind::local) entries.push_back(std::move(entry));
        }
        return entries;
    }

    // Method names in log order, so a whole sequence can be matched with ElementsAre.
    static std::vector<std::string> methods(const std::vector<AuditEntry>& entries) {
        std::vector<std::string> names;
        for (const auto& entry : entries) names.push_back(entry.method);
        return names;
    }

    // Returns the first entry with `method`. It throws instead of dereferencing end, so a missing
    // entry fails the test and names the method.
    const AuditEntry& only(const std::vector<AuditEntry>& entries, const std::string& method) const {
        auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.method == method; });
        if (found == entries.end()) throw std::out_of_range(method);
        return *found;
    }

    std::size_t objectsInPackOf(const std::string& backupID) const {
        // Packs are told apart by file name: the pack a run writes starts with its backup ID and
        // "-". The helper returns how many objects that pack's index holds.
        for (const auto& file : PackStore::indexes(instanceFolder() / "store" / "packs")) {
            if (file.url.filename().string().starts_with(backupID + "-")) return file.index.objects.size();
        }
        throw std::out_of_range(backupID);
    }
};

// A plain backup first leaves loose objects. A staged run with packing and retention is then
// cancelled while it reads policy 20, and resumed ten minutes later. The resumed backup's log
// keeps both attempts, which is why LOCK appears twice, before START and before RESUME.
TEST_F(BackupRunAuditTest, AResumedStagedRunRecordsEveryStepAndPacksTheLooseObjects) {
    const BackupManifest first = backUp();
    const auto loose = PackStore::looseObjects(instanceFolder());
    ASSERT_FALSE(loose.empty());
    std::int64_t looseBytes = 0;
    // Sizes are summed before the staged run, because packing removes the loose files the PACK
    // entry's bytes must match.
    for (const auto& object : loose) looseBytes += orlim::fileio::fileSize(object.source);

    data.add("policies", 30);
    data.change("scripts", "1");
    BackupJob staged = job();
    staged.stagingDirectory = dir / "staging";
    staged.packLooseObjects = true;
    staged.retention = RetentionPolicy{1, 0};
    std::stop_source stop;
    // The handler captures the stop source by value and is mutable so it can request the stop. The
    // reply still completes, so the run is cancelled after this request.
    server.route("GET", "/JSSResource/policies/id/20", [stop](const testing::RecordedRequest&) mutable {
        stop.request_stop();
        return FakeResponse::json(R"({"policy":{"general":{"id":20}}})");
    });
    clock.advance(1h);
    EXPECT_THROW(backUp(staged, false, stop.get_token()), orlim::Cancelled);
    // The server is let go idle before the route is reset to a plain reply, so the resumed run is
    // not cancelled again.
    EXPECT_TRUE(server.waitIdle());
    server.route("GET", "/JSSResource/policies/id/20", FakeResponse::json(R"({"policy":{"general":{"id":20}}})"));
    clock.advance(10min);
    const BackupManifest manifest = backUp(staged, true);

    const std::string id = manifest.backupID;
    const auto entries = localEntries(repository().backupDirectory(id));
    ASSERT_THAT(methods(entries), ElementsAre("LOCK", "START", "LOCK", "RESUME", "WRITE", "PUBLISH", "PACK"));
    for (const auto& entry : entries) EXPECT_EQ(entry.outcome, "ok") << entry.method;
    EXPECT_EQ(entries[0].target, "backup.lock");
    EXPECT_THAT(*entries[0].detail, EndsWith(", Velto 1.0-test"));
    EXPECT_THAT(*entries[0].detail, HasSubstr(" on "));
    for (const auto* method : {"START", "RESUME"}) {
        EXPECT_EQ(only(entries, method).target, id);
        EXPECT_EQ(only(entries, method).detail, "backup into " + instanceFolder().string());
    }
    const AuditEntry& write = only(entries, "WRITE");
    EXPECT_EQ(write.target, "backups/" + id);
    // The WRITE detail is rebuilt from the manifest totals: all objects, new or changed ones, and
    // downloaded files.
    EXPECT_EQ(write.detail, std::to_string(manifest.totals.objects) + " objects (" +
                                std::to_string(manifest.totals.newOrChangedObjects) + " new or changed), " +
                                std::to_string(manifest.totals.filesDownloaded) + " files downloaded");
    const AuditEntry& publish = only(entries, "PUBLISH");
    EXPECT_EQ(publish.target, "store/packs");
    // The PUBLISH count is read from the pack named after this backup, and must be above zero so
    // the equality is not trivially met.
    EXPECT_EQ(publish.detail, std::to_string(objectsInPackOf(id)) +
                                  " new objects packed from local staging into the backup folder");
    EXPECT_GT(objectsInPackOf(id), 0u);
    const AuditEntry& pack = only(entries, "PACK");
    EXPECT_EQ(pack.target, "store/objects");
    // PACK must report the bytes of every loose object that existed before this run.
    EXPECT_EQ(pack.bytes, looseBytes);
    EXPECT_EQ(pack.detail, std::to_string(loose.size()) + " loose objects moved into one pack");

    std::vector<std::string> notes;
    for (const auto& note : events.all<BackupEvent::Note>()) notes.push_back(note.text);
    EXPECT_THAT(notes, ::testing::Contains("Moved " + std::to_string(loose.size()) +
                                           " single object files into one pack file (fewer files for the sync "
                                           "service)."));
    EXPECT_TRUE(PackStore::looseObjects(instanceFolder()).empty());
    const auto retention = events.all<BackupEvent::Retention>();
    ASSERT_EQ(retention.size(), 1u);
    // With the retention policy set, exactly one retention event must report the first backup as
    // removed.
    EXPECT_EQ(retention[0].result.removedBackups, std::vector<std::string>{first.backupID});
    expectVerifies(manifest);
}

// Packing is asked for on a plain run, which still records only LOCK, START and WRITE and leaves
// the loose objects in place. A simulation writes its own audit log into result.directory, holding
// START and then SIMULATE.
TEST_F(BackupRunAuditTest, APlainRunPacksNothingAndASimulationRecordsWhatItWouldStore) {
    backUp();
    data.add("scripts", 2);
    clock.advance(1h);
    BackupJob plain = job();
    plain.packLooseObjects = true;
    const BackupManifest manifest = backUp(plain);
    EXPECT_THAT(methods(localEntries(repository().backupDirectory(manifest.backupID))),
                ElementsAre("LOCK", "START", "WRITE"));
    EXPECT_FALSE(PackStore::looseObjects(instanceFolder()).empty());

    data.add("scripts", 1);
    BackupJob simulation = job();
    simulation.simulationDirectory = dir / "simulation";
    BackupEngine engine(simulation, {&clock});
    const SimulationResult result = engine.simulate(events.sink());

    const auto entries = localEntries(result.directory);
    ASSERT_THAT(methods(entries), ElementsAre("START", "SIMULATE"));
    EXPECT_EQ(entries[0].detail, "simulation, nothing is written to the backup folder");
    EXPECT_EQ(entries[1].target, result.manifest.backupID);
    EXPECT_EQ(entries[1].detail, std::to_string(result.manifest.totals.newOrChangedObjects) +
                                     " new or changed objects would be stored");
    EXPECT_GT(result.manifest.totals.newOrChangedObjects, 0);
    expectVerifies(manifest);
}

}  // namespace
}  // namespace velto

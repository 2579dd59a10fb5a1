// Runs that fail where they write: a section whose index cannot be written
// ends the run naming the section, and a publication that fails after the
// manifest leaves nothing that looks complete, for the next run to replace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <orlim/cancellation.hpp>

#include "engine/backup_engine_fixture.hpp"
#include "veltocore/archive/atomic_write.hpp"
#include "veltocore/archive/backup_format.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeResponse;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class BackupRunFailureTest : public testing::BackupEngineFixture {
protected:
    // A run stopped while it reads the policies; returns its work folder.
    fs::path interruptedInPolicies(const BackupJob& backupJob) {
        data.add("policies", 30);
        std::stop_source stop;
        server.route("GET", "/JSSResource/policies/id/20", [stop](const testing::RecordedRequest&) mutable {
            stop.request_stop();
            return FakeResponse::json(R"({"policy":{"general":{"id":20}}})");
        });
        EXPECT_THROW(backUp(backupJob, false, stop.get_token()), orlim::Cancelled);
        EXPECT_TRUE(server.waitIdle());
        server.route("GET", "/JSSResource/policies/id/20", FakeResponse::json(R"({"policy":{"general":{"id":20}}})"));
        const auto partials = repository().partialBackupIDs();
        EXPECT_EQ(partials.size(), 1u);
        return repository().partialDirectory(partials.at(0));
    }
};

TEST_F(BackupRunFailureTest, AnErrorInsideASectionNamesTheSectionAndKeepsItsType) {
    const fs::path work = interruptedInPolicies(job());
    // Something in the way of the policies' index.
    fs::create_directories(work / "sections" / "policies.json" / "in-the-way");
    clock.advance(10min);

    try {
        backUp(job(), true);
        FAIL() << "no error";
    } catch (const fs::filesystem_error& error) {
        EXPECT_THAT(error.what(), StartsWith("Section Policies: "));
        EXPECT_THAT(error.what(), HasSubstr("policies.json"));
        EXPECT_TRUE(error.code());
    }
    EXPECT_FALSE(fs::exists(instanceFolder() / "backup.lock"));
    EXPECT_FALSE(BackupEngine::loadSummaries(work).contains("policies"));

    // Still resumable once the obstacle is gone.
    fs::remove_all(work / "sections" / "policies.json");
    clock.advance(10min);
    const BackupManifest manifest = backUp(job(), true);
    EXPECT_EQ(manifest.backupID, work.stem().string());
    EXPECT_EQ(summary(manifest, "policies").counts.total, 33);
    expectVerifies(manifest);
}

class BackupPublishFailureTest : public testing::BackupEngineFixture, public ::testing::WithParamInterface<bool> {
protected:
    BackupJob publishingJob() const {
        BackupJob backupJob = job();
        if (GetParam()) backupJob.stagingDirectory = dir / "staging";
        return backupJob;
    }
};

TEST_P(BackupPublishFailureTest, APublicationThatFailsAfterTheManifestLeavesNothingComplete) {
    // A file where the backup would be published.
    const std::string id = "2025-03-14T090000Z";
    fs::create_directories(repository().backupsDirectory());
    atomicWrite(std::string("not a backup"), repository().backupDirectory(id));

    try {
        backUp(publishingJob(), true);
        FAIL() << "no error";
    } catch (const fs::filesystem_error& error) {
        EXPECT_THAT(error.what(), ::testing::Not(StartsWith("Section ")));
    }

    EXPECT_TRUE(repository().completeBackups().empty());
    EXPECT_FALSE(fs::exists(instanceFolder() / "backup.lock"));
    // What was left has its manifest but can no longer be resumed.
    const fs::path leftover = GetParam() ? dir / "staging" / "jamf.test" / (id + ".partial")
                                         : repository().partialDirectory(id);
    EXPECT_TRUE(fs::exists(leftover / "manifest.json"));
    EXPECT_FALSE(fs::exists(leftover / "state.json"));
    EXPECT_EQ(AuditLog::read(leftover).back().method, GetParam() ? "PUBLISH" : "WRITE");

    fs::remove(repository().backupDirectory(id));
    clock.advance(1h);
    const BackupManifest next = backUp(publishingJob(), true);
    EXPECT_FALSE(events.all<BackupEvent::Started>().back().resumed);
    EXPECT_GT(next.backupID, id);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(repository().partialBackupIDs().empty());
    ASSERT_EQ(repository().completeBackups().size(), 1u);
    expectVerifies(next);
}

INSTANTIATE_TEST_SUITE_P(PlainAndStaged, BackupPublishFailureTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Staged" : "Plain"; });

}  // namespace
}  // namespace velto

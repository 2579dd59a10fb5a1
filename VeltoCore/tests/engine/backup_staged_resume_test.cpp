// A staged backup resumed after garbage collection swept objects its journal
// and its finished sections name: those items are read again and the
// published backup is whole.
#include <gtest/gtest.h>

#include <orlim/cancellation.hpp>

#include "engine/backup_engine_fixture.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeResponse;

class BackupStagedResumeTest : public testing::BackupEngineFixture {
protected:
    static constexpr const char* kUser = "/JSSResource/users/id/2";
    static constexpr const char* kPolicy = "/JSSResource/policies/id/2";
    static constexpr const char* kOldUser = R"({"user":{"id":2,"name":"Old name"}})";
    static constexpr const char* kOldPolicy = R"({"policy":{"general":{"id":2,"name":"Old name"}}})";

    BackupStagedResumeTest() { data.add("policies", 30); }

    BackupJob stagedJob() const {
        BackupJob staged = job();
        staged.stagingDirectory = dir / "staging";
        return staged;
    }

    void serveUserAndPolicy(const char* user, const char* policy) {
        server.route("GET", kUser, FakeResponse::json(user));
        server.route("GET", kPolicy, FakeResponse::json(policy));
    }

    std::string objectOf(const BackupManifest& manifest, const std::string& section) const {
        const auto idx = index(manifest, section);
        for (const auto& item : idx.value().items) {
            if (item.id == "2") return item.objects.at("classic");
        }
        throw std::out_of_range(section);
    }
};

TEST_F(BackupStagedResumeTest, ItemsWhoseObjectsWereSweptAreReadAgainOnResume) {
    // The oldest backup alone holds the objects of user 2 and policy 2 as the
    // server will serve them again.
    serveUserAndPolicy(kOldUser, kOldPolicy);
    const BackupManifest oldest = backUp();
    const std::string oldUser = objectOf(oldest, "users");
    const std::string oldPolicy = objectOf(oldest, "policies");
    serveUserAndPolicy(R"({"user":{"id":2,"name":"New name"}})", R"({"policy":{"general":{"id":2}}})");
    clock.advance(1h);
    const BackupManifest latest = backUp();

    // A staged run reuses them, finishes "users", journals policy 2 and stops.
    serveUserAndPolicy(kOldUser, kOldPolicy);
    std::stop_source stop;
    server.route("GET", "/JSSResource/policies/id/20", [&](const testing::RecordedRequest&) {
        stop.request_stop();
        return FakeResponse::json(R"({"policy":{"general":{"id":20}}})");
    });
    clock.advance(1h);
    EXPECT_THROW(backUp(stagedJob(), false, stop.get_token()), orlim::Cancelled);
    const auto interrupted = BackupEngine::resumableStaged(dir / "staging" / "jamf.test", latest.backupID);
    ASSERT_TRUE(interrupted);
    const fs::path work = dir / "staging" / "jamf.test" / (interrupted->backupID + ".partial");
    ASSERT_TRUE(BackupEngine::loadSummaries(work).contains("users"));
    const auto journaled = BackupEngine::groupJournal(BackupJournal::read(work, [] { return std::nullopt; }));
    ASSERT_EQ(journaled.at("policies").at("2").objects.at("classic"), oldPolicy);
    // Which other policies the attempt journalled depends on which reads were
    // in flight when it stopped; any of them will do.
    std::string keptPolicy;
    for (const auto& [id, item] : journaled.at("policies")) {
        if (id != "2") keptPolicy = "/JSSResource/policies/id/" + id;
    }
    ASSERT_FALSE(keptPolicy.empty());

    // Collection cannot see the staging folder.
    repository().deleteBackup(oldest.backupID);
    ASSERT_FALSE(repository().store().hasObject(oldUser));
    ASSERT_FALSE(repository().store().hasObject(oldPolicy));

    server.route("GET", "/JSSResource/policies/id/20", FakeResponse::json(R"({"policy":{"general":{"id":20}}})"));
    server.clearRequests();
    clock.advance(10min);
    const BackupManifest resumed = backUp(stagedJob(), true);

    EXPECT_EQ(resumed.backupID, interrupted->backupID);
    EXPECT_TRUE(events.all<BackupEvent::Started>().back().resumed);
    EXPECT_EQ(countRequests(kUser), 1u);
    EXPECT_EQ(countRequests(kPolicy), 1u);
    // Items whose objects are still there are not read again.
    EXPECT_EQ(countRequests(keptPolicy), 0u) << keptPolicy;
    EXPECT_EQ(objectOf(resumed, "users"), oldUser);
    EXPECT_EQ(objectOf(resumed, "policies"), oldPolicy);
    EXPECT_EQ(summary(resumed, "users").counts.total, 3);
    EXPECT_EQ(summary(resumed, "policies").counts.total, 33);
    expectVerifies(resumed);
    expectVerifies(latest);
}

}  // namespace
}  // namespace velto

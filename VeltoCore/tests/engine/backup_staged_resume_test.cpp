// A staged backup resumed after garbage collection swept objects its journal
// and its finished sections name: those items are read again and the
// published backup is whole.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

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
    // Policies 20 to 33, the ones read last.
    static constexpr const char* kLastPolicies = "/JSSResource/policies/id/(2\\d|3\\d)";

    static testing::FakeJamfServer::Handler answerPolicy() {
        return [](const testing::RecordedRequest& request) {
            return FakeResponse::json(R"({"policy":{"general":{"id":)" + request.captures.at(0) + "}}}");
        };
    }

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

    // A staged run reuses them, finishes "users", journals policies 1 to 19
    // and stops with reads in flight. The reads of the last policies are
    // held until every worker is in one: a worker journals its item before
    // it takes the next entry, so by then every earlier policy, however late
    // its answer came, is in the journal.
    serveUserAndPolicy(kOldUser, kOldPolicy);
    const auto width = static_cast<int>(stagedJob().options.maxConcurrentRequests);
    // Shared with the route: the stop ends the run while handlers still run.
    struct Arrivals {
        std::stop_source stop;
        std::mutex mutex;
        std::condition_variable changed;
        int held = 0;
        bool stalled = false;
    };
    const auto state = std::make_shared<Arrivals>();
    server.routeMatching("GET", kLastPolicies, [state, width, answer = answerPolicy()](const testing::RecordedRequest& request) {
        {
            std::unique_lock lock(state->mutex);
            ++state->held;
            state->changed.notify_all();
            // Only a run that never fills its width waits this long.
            if (!state->changed.wait_for(lock, 60s,
                                         [&] { return state->stop.stop_requested() || state->held >= width; })) {
                state->stalled = true;
            }
        }
        state->stop.request_stop();
        return answer(request);
    });
    clock.advance(1h);
    EXPECT_THROW(backUp(stagedJob(), false, state->stop.get_token()), orlim::Cancelled);
    EXPECT_TRUE(server.waitIdle());
    {
        std::lock_guard lock(state->mutex);
        ASSERT_FALSE(state->stalled);
    }
    const auto interrupted = BackupEngine::resumableStaged(dir / "staging" / "jamf.test", latest.backupID);
    ASSERT_TRUE(interrupted);
    const fs::path work = dir / "staging" / "jamf.test" / (interrupted->backupID + ".partial");
    ASSERT_TRUE(BackupEngine::loadSummaries(work).contains("users"));
    const auto journaled = BackupEngine::groupJournal(BackupJournal::read(work, [] { return std::nullopt; }));
    ASSERT_TRUE(journaled.contains("policies"));
    const auto& policies = journaled.at("policies");
    for (int id = 1; id < 20; ++id) ASSERT_TRUE(policies.contains(std::to_string(id))) << "policy " << id;
    ASSERT_EQ(policies.at("2").objects.at("classic"), oldPolicy);

    // Collection cannot see the staging folder.
    repository().deleteBackup(oldest.backupID);
    ASSERT_FALSE(repository().store().hasObject(oldUser));
    ASSERT_FALSE(repository().store().hasObject(oldPolicy));

    server.routeMatching("GET", kLastPolicies, answerPolicy());
    server.clearRequests();
    clock.advance(10min);
    const BackupManifest resumed = backUp(stagedJob(), true);

    EXPECT_EQ(resumed.backupID, interrupted->backupID);
    EXPECT_TRUE(events.all<BackupEvent::Started>().back().resumed);
    EXPECT_EQ(countRequests(kUser), 1u);
    EXPECT_EQ(countRequests(kPolicy), 1u);
    // Items whose objects are still there are not read again.
    for (int id = 1; id < 20; ++id) {
        if (id == 2) continue;
        EXPECT_EQ(countRequests("/JSSResource/policies/id/" + std::to_string(id)), 0u) << "policy " << id;
    }
    EXPECT_EQ(objectOf(resumed, "users"), oldUser);
    EXPECT_EQ(objectOf(resumed, "policies"), oldPolicy);
    EXPECT_EQ(summary(resumed, "users").counts.total, 3);
    EXPECT_EQ(summary(resumed, "policies").counts.total, 33);
    expectVerifies(resumed);
    expectVerifies(latest);
}

}  // namespace
}  // namespace velto

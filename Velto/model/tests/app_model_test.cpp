// Quitting the app model: every background job is stopped through its stop
// token, the wait for them is bounded, and nothing they post afterwards is
// applied. Requests the fake server holds show that a job ended through its
// token and not through an answer.
#include "veltomodel/app_model.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>

#include <veltocore/archive/backup_repository.hpp>

#include "model_fixture.hpp"

namespace {

using namespace velto;
using velto::testing::Fault;
using velto::testing::ModelFixture;
using orlim::Json;

class AppModelQuitTest : public ModelFixture {
protected:
    InstanceConfig managedInstance() {
        forcePolicy({{"ManagedInstances", Json::array({managedEntry(false)})}});
        return model().instanceService().instances->at(0);
    }
    BackupRepository repository(const InstanceConfig& config) const {
        return BackupRepository(backupRoot() / config.descriptor().slug);
    }
};

TEST_F(AppModelQuitTest, QuittingDuringARunStopsItAndKeepsThePartial) {
    InstanceConfig config = managedInstance();
    // Shared with the route, which a retry may call again after the quit.
    struct Entered {
        std::promise<void> promise;
        std::once_flag once;
    };
    const auto entered = std::make_shared<Entered>();
    auto firstRead = entered->promise.get_future();
    m_server.route("GET", "/JSSResource/buildings/id/1", [entered](const velto::testing::RecordedRequest&) {
        std::call_once(entered->once, [&] { entered->promise.set_value(); });
        return velto::testing::FakeResponse::json("{}", 500);
    });
    model().runService().startBackup(config, false, false);
    model().runService().pause(*model().runService().run(config.id));  // still connecting: no effect
    firstRead.wait();
    model().shutdown(std::chrono::seconds(30));
    EXPECT_TRUE(m_server.waitIdle());
    EXPECT_EQ(model().pendingBackgroundWork(), 0u);
    EXPECT_EQ(m_inhibitor->released.size(), 1u);
    EXPECT_EQ(repository(config).partialBackupIDs().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(repository(config).instanceDirectory() / "backup.lock"));
    m_main.runUntilIdle();  // what the engine posted is dropped
}

TEST_F(AppModelQuitTest, AHeldConnectionTestEndsThroughItsStopTokenAndIsNeverAnswered) {
    InstanceConfig config = managedInstance();
    settle();
    m_server.addFault("GET", "/api/v1/jamf-pro-version", Fault::held());
    bool answered = false;
    model().instanceService().testConnection(config, std::nullopt,
                                             [&](InstanceService::ConnectionResult) { answered = true; });
    ASSERT_TRUE(m_server.waitUntilHeld(1));

    model().shutdown(std::chrono::seconds(30));
    // Ended while the server still holds the request: through its token.
    EXPECT_EQ(model().pendingBackgroundWork(), 0u);
    EXPECT_EQ(m_server.heldCount(), 1u);
    m_main.runUntilIdle();
    EXPECT_FALSE(answered);
}

TEST_F(AppModelQuitTest, AHeldBackupEndsThroughItsStopTokenAndKeepsItsPartial) {
    InstanceConfig config = managedInstance();
    settle();
    m_server.addFault("GET", "/JSSResource/buildings/id/1", Fault::held());
    model().runService().startBackup(config, false, false);
    const auto run = model().runService().run(config.id);
    ASSERT_TRUE(m_server.waitUntilHeld(1));

    model().shutdown(std::chrono::seconds(30));
    EXPECT_EQ(model().pendingBackgroundWork(), 0u);
    EXPECT_EQ(m_server.heldCount(), 1u);
    EXPECT_EQ(m_inhibitor->released.size(), 1u);
    EXPECT_EQ(repository(config).partialBackupIDs().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(repository(config).instanceDirectory() / "backup.lock"));
    // The run's end is never applied: the model has quit.
    const BackupRun::Status before = run->status.get();
    m_main.runUntilIdle();
    EXPECT_EQ(run->status.get(), before);
    EXPECT_TRUE(run->status->isActive());
}

}  // namespace

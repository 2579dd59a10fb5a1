/*
 * Tests the run service's schedule, whose entries are held in memory and in a ScheduleStore under
 * the support folder. After the fixture's main clock passes a kScheduleTick, due entries become
 * runs or skips, or are dropped. Most tests use instances whose start fails at once, so only how
 * and when a run was started is observed. The rest back up a managed instance for real, to check
 * the minimum-interval rules for scheduled and manual starts. The model is rebuilt with
 * m_model.reset() where a changed setting must be read again.
 */
#include "veltomodel/run_service.hpp"

#include <gtest/gtest.h>

#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/instances/instance_store.hpp>
#include <veltocore/instances/schedule_store.hpp>

#include "model_fixture.hpp"

namespace {

using namespace velto;
using namespace std::chrono_literals;
using velto::testing::ModelFixture;
using RunKind = BackupRun::Status::Kind;
using orlim::Json;

class RunServiceScheduleTest : public ModelFixture {
protected:
    // A user instance whose address never normalises: a start fails at once
    // and leaves a record that shows whether it started late.
    InstanceConfig unreachable(const std::string& name) {
        InstanceConfig config;
        config.id = orlim::Uuid::random();
        config.name = name;
        config.url = "http://";
        config.clientID = "c";
        return config;
    }
    InstanceConfig managedInstance() {
        forcePolicy({{"ManagedInstances", Json::array({managedEntry(false)})}});
        return model().instanceService().instances->at(0);
    }
    std::size_t countLines(const std::string& text) const {
        // Counts exact matches among all shared app log lines so far, so tests compare against a
        // count taken beforehand rather than against zero.
        std::size_t count = 0;
        for (const std::string& line : velto::testing::AppLogLines::shared().lines()) count += line == text;
        return count;
    }
    // A complete backup of the instance, made through the model.
    void backUp(const InstanceConfig& config) {
        model().runService().startBackup(config, false, false);
        auto run = model().runService().run(config.id);
        runToEnd(run);
        ASSERT_EQ(run->status->kind, RunKind::finished) << run->status->message;
    }
};

TEST_F(RunServiceScheduleTest, ARunDueWhileClosedStartsAtLaunchAsLate) {
    // The entry is saved 30 s overdue before the model exists. After launch the run must have
    // started, be marked late, fail because the address is unreachable, and leave the schedule
    // empty both in memory and on disk.
    InstanceConfig config = unreachable("Closed");
    InstanceStore(supportFolder()).save({config});
    ScheduleStore(supportFolder()).save({{orlim::Uuid::random(), config.id, m_main.now() - 30s}});
    AppModel& m = model();
    settle();
    auto run = m.runService().run(config.id);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->startedLate);
    EXPECT_EQ(run->status->kind, RunKind::failed);
    EXPECT_TRUE(m.runService().schedule->empty());
    EXPECT_TRUE(ScheduleStore(supportFolder()).load().empty());
}

TEST_F(RunServiceScheduleTest, LateMeansMoreThan120SecondsAfterItsDate) {
    InstanceConfig onTime = unreachable("On time");
    InstanceConfig late = unreachable("Late");
    InstanceStore(supportFolder()).save({onTime, late});
    AppModel& m = model();
    settle();
    // The first tick comes 20 s from now: one run is then exactly 120 s
    // overdue, the other 121 s.
    const orlim::SysTime tick = m_main.now() + RunService::kScheduleTick;
    m.runService().addSchedule(tick - 120s, onTime);
    m.runService().addSchedule(tick - 121s, late);
    m_main.advance(RunService::kScheduleTick);
    settle();
    ASSERT_TRUE(m.runService().run(onTime.id));
    ASSERT_TRUE(m.runService().run(late.id));
    // Exactly 120 s overdue still counts as on time; one second more makes the run late.
    EXPECT_FALSE(m.runService().run(onTime.id)->startedLate);
    EXPECT_TRUE(m.runService().run(late.id)->startedLate);
}

TEST_F(RunServiceScheduleTest, ARunOfARemovedInstanceIsDropped) {
    // Removing the instance drops its entry due in 10 s without starting a run, and keeps the
    // other instance's entry due in an hour.
    InstanceConfig gone = unreachable("Gone");
    InstanceConfig kept = unreachable("Kept");
    InstanceStore(supportFolder()).save({gone, kept});
    AppModel& m = model();
    m.runService().addSchedule(m_main.now() + 10s, gone);
    m.runService().addSchedule(m_main.now() + 1h, kept);
    m.instanceService().remove(gone);
    m_main.advance(RunService::kScheduleTick);
    settle();
    EXPECT_FALSE(m.runService().run(gone.id));
    ASSERT_EQ(m.runService().schedule->size(), 1u);
    EXPECT_EQ(m.runService().schedule->at(0).instanceID, kept.id);
}

TEST_F(RunServiceScheduleTest, RemoveDeletesExactlyThatRun) {
    // The two entries share instance and date and differ only by ID. removeSchedule deletes the
    // one with that ID, and the saved store matches memory afterwards.
    InstanceConfig config = unreachable("Twice");
    InstanceStore(supportFolder()).save({config});
    AppModel& m = model();
    m.runService().addSchedule(m_main.now() + 1h, config);
    m.runService().addSchedule(m_main.now() + 1h, config);
    ScheduledRun first = m.runService().scheduledRuns(config.id).at(0);
    m.runService().removeSchedule(first);
    ASSERT_EQ(m.runService().scheduledRuns(config.id).size(), 1u);
    EXPECT_NE(m.runService().scheduledRuns(config.id)[0].id, first.id);
    EXPECT_EQ(ScheduleStore(supportFolder()).load(), *m.runService().schedule);
    settle();
}

TEST_F(RunServiceScheduleTest, WithBackupsOffNothingIsAddedAndDueRunsAreSkipped) {
    // With AllowBackups false, addSchedule adds nothing, so the size of 1 is the entry saved
    // before launch. When that entry comes due it becomes a skipped run carrying the policy text
    // and leaves the schedule.
    InstanceConfig config = unreachable("Explore");
    InstanceStore(supportFolder()).save({config});
    ScheduleStore(supportFolder()).save({{orlim::Uuid::random(), config.id, m_main.now() + 10s}});
    forcePolicy({{"AllowBackups", false}});
    AppModel& m = model();
    m.runService().addSchedule(m_main.now() + 1h, config);
    EXPECT_EQ(m.runService().schedule->size(), 1u);
    m_main.advance(RunService::kScheduleTick);
    settle();
    auto run = m.runService().run(config.id);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status.get(),
              BackupRun::Status::skipped(
                  "Backups are switched off on this Mac by your organisation; this Mac can only explore backups."));
    EXPECT_TRUE(m.runService().schedule->empty());
}

TEST_F(RunServiceScheduleTest, TooSoonSkipsEachDueRunWithItsTextAndLogLine) {
    // After one backup two hours pass, the user minimum is set to 24 hours, and the model is
    // rebuilt. Both due entries are then skipped, each adding one log line, and the message
    // matches tooSoonMessage for a 24-hour minimum counted from the backup's finish.
    InstanceConfig config = managedInstance();
    backUp(config);
    const orlim::SysTime finished = model().runService().run(config.id)->status->manifest->finishedAt;
    m_main.advance(2h);
    settle();
    setUser("MinimumHoursBetweenBackups", "24");
    m_model.reset();
    model();
    settle();
    const auto linesBefore = countLines("scheduled backup of Fake Jamf skipped: minimum interval not reached");
    const orlim::SysTime due = m_main.now() + 5s;
    model().runService().addSchedule(due, config);
    model().runService().addSchedule(due, config);
    m_main.advance(RunService::kScheduleTick);
    settle();
    auto run = model().runService().run(config.id);
    ASSERT_TRUE(run);
    ASSERT_EQ(run->status->kind, RunKind::skipped);
    EXPECT_EQ(run->status->message,
              RunService::tooSoonMessage(finished, finished + 24h, 24, m_main.now()));
    EXPECT_NE(run->status->message.find("1 day"), std::string::npos);
    EXPECT_EQ(countLines("scheduled backup of Fake Jamf skipped: minimum interval not reached"), linesBefore + 2);
    EXPECT_TRUE(model().runService().schedule->empty());
}

TEST_F(RunServiceScheduleTest, TwoDueRunsStartOneBackup) {
    // Two entries due together start a single run. The same run object is still returned after it
    // ends, and the inhibitor holds just one reason.
    InstanceConfig config = managedInstance();
    AppModel& m = model();
    settle();
    m.runService().addSchedule(m_main.now() + 5s, config);
    m.runService().addSchedule(m_main.now() + 5s, config);
    m_main.advance(RunService::kScheduleTick);
    auto run = m.runService().run(config.id);
    ASSERT_TRUE(run);
    runToEnd(run);
    EXPECT_EQ(m.runService().run(config.id), run);
    EXPECT_EQ(run->status->kind, RunKind::finished) << run->status->message;
    EXPECT_EQ(m_inhibitor->reasons.size(), 1u);
    EXPECT_TRUE(m.runService().schedule->empty());
}

TEST_F(RunServiceScheduleTest, ManualStartRefusesAForcedMinimumAndAsksForTheUsersOwn) {
    InstanceConfig config = managedInstance();
    backUp(config);
    struct Case {
        Json forced;
        Json user;
        RunService::ManualStart::Kind expected;
    };
    // A forced minimum overrides the user's: forced 24 refuses even with a user 0. Forced 1 allows
    // because two hours have passed, although the user's 24 alone would ask.
    const std::vector<Case> cases = {
        {nullptr, "0", RunService::ManualStart::Kind::allowed},
        {nullptr, "24", RunService::ManualStart::Kind::ask},
        {24, "0", RunService::ManualStart::Kind::refused},
        {1, "24", RunService::ManualStart::Kind::allowed},  // forced 1 hour has passed
    };
    m_main.advance(2h);
    settle();
    for (const Case& c : cases) {
        Json policy = {{"ManagedInstances", Json::array({managedEntry(false)})}};
        if (!c.forced.is_null()) policy["MinimumHoursBetweenBackups"] = c.forced;
        forcePolicy(policy);
        setUser("MinimumHoursBetweenBackups", c.user);
        // The model is rebuilt for each case so the new policy and user value apply. The answer
        // arrives through the callback, so the main loop runs until it is set.
        m_model.reset();
        std::optional<RunService::ManualStart> answer;
        model().runService().checkManualStart(config, [&](RunService::ManualStart a) { answer = a; });
        m_main.runUntil([&] { return answer.has_value(); });
        EXPECT_EQ(answer->kind, c.expected) << c.forced << " / " << c.user;
        // Only an allowed start comes without a message.
        EXPECT_EQ(answer->message.empty(), c.expected == RunService::ManualStart::Kind::allowed);
        settle();
    }
}

}  // namespace

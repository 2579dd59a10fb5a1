/*
 * Checks when a finished backup writes its main and security reports, as plain files or with a
 * .enc suffix, and what fills a report's context. A parameterised suite crosses CreateReports and
 * EncryptBackups against the files expected in the backup folder. Further suites check that the
 * setting is taken when a run starts, and that a simulation writes its pair outside the
 * repository. They also check that an unwritable pair is dropped without failing the run, and
 * which fields reportContext copies from the client, host, run and cleanup result.
 */
#include "veltomodel/report_service.hpp"

#include <gtest/gtest.h>

#include <veltocore/archive/backup_format.hpp>
#include <veltocore/archive/backup_lock.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/archive/backup_verifier.hpp>
#include <veltocore/reports/backup_reports.hpp>

#include "model_fixture.hpp"

namespace {

using namespace velto;
using velto::testing::ModelFixture;
using RunKind = BackupRun::Status::Kind;
using orlim::Json;

// Expected outcome per setting: plainExpected and sealedExpected say whether the two PDFs exist
// without or with the .enc suffix.
struct ReportCase {
    const char* name;
    bool createReports;
    bool encrypt;
    bool plainExpected;
    bool sealedExpected;
};

class ReportServiceTest : public ModelFixture, public ::testing::WithParamInterface<ReportCase> {
protected:
    InstanceConfig instanceWith(Json policy) {
        policy["ManagedInstances"] = Json::array({managedEntry(false)});
        forcePolicy(policy);
        return model().instanceService().instances->at(0);
    }
    BackupRepository repository(const InstanceConfig& config) const {
        return BackupRepository(backupRoot() / config.descriptor().slug);
    }
    // Returns the run itself and asserts nothing, so each test checks the status on its own.
    std::shared_ptr<BackupRun> backUp(const InstanceConfig& config) {
        model().runService().startBackup(config, false, false);
        auto run = model().runService().run(config.id);
        runToEnd(run);
        return run;
    }
};

TEST_P(ReportServiceTest, AFinishedBackupWritesItsReportsAsTheSettingsSay) {
    // reportsReady must follow CreateReports, and no run note may mention "Report". The backup
    // must still verify with zero problems whichever form the reports take.
    const ReportCase& c = GetParam();
    InstanceConfig config = instanceWith({{"CreateReports", c.createReports}, {"EncryptBackups", c.encrypt}});
    auto run = backUp(config);
    ASSERT_EQ(run->status->kind, RunKind::finished) << run->status->message;
    EXPECT_EQ(run->reportsReady.get(), c.createReports);
    for (const std::string& note : run->notes.get()) {
        EXPECT_EQ(note.find("Report"), std::string::npos) << note;
    }
    const BackupRepository repo = repository(config);
    const auto folder = repo.backupDirectory(run->status->manifest->backupID);
    for (std::string_view name : {BackupFormat::reportFile, BackupFormat::securityReportFile}) {
        EXPECT_EQ(std::filesystem::exists(folder / name), c.plainExpected) << name;
        EXPECT_EQ(std::filesystem::exists(folder / (std::string(name) + ".enc")), c.sealedExpected) << name;
    }
    EXPECT_EQ(BackupVerifier::verify(repo, *run->status->manifest, [](const auto&) {}).problems, 0);
}

// Encryption replaces the plain files entirely, so sealed expects only .enc, while off expects
// neither form.
INSTANTIATE_TEST_SUITE_P(Settings, ReportServiceTest,
                         ::testing::Values(ReportCase{"plain", true, false, true, false},
                                           ReportCase{"sealed", true, true, false, true},
                                           ReportCase{"off", false, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class ReportServiceSwitchTest : public ReportServiceTest {};

// CreateReports is read when a run starts: switching it during the run
// changes the next run only.
TEST_F(ReportServiceSwitchTest, SwitchingCreateReportsDuringARunChangesTheNextRunOnly) {
    InstanceConfig config = instanceWith(Json::object());
    // Both directions run on one instance. The value set before startBackup decides reportsReady
    // and the main report, even though it is flipped before runToEnd.
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "on at the start" : "off at the start");
        m_config->setUserValue<bool>(atStart, kelvar::ManagedConfigKeys::createReports);
        model().runService().startBackup(config, false, false);
        auto run = model().runService().run(config.id);
        m_config->setUserValue<bool>(!atStart, kelvar::ManagedConfigKeys::createReports);
        runToEnd(run);
        ASSERT_EQ(run->status->kind, RunKind::finished) << run->status->message;
        EXPECT_EQ(run->reportsReady.get(), atStart);
        const auto folder = repository(config).backupDirectory(run->status->manifest->backupID);
        EXPECT_EQ(std::filesystem::exists(folder / BackupFormat::reportFile), atStart);
    }
}

class ReportServiceSimulationTest : public ReportServiceTest {};

TEST_F(ReportServiceSimulationTest, ASimulationWritesItsReportPairUnderTheInstanceSlug) {
    InstanceConfig config = instanceWith(Json::object());
    // The third startBackup argument asks for a simulation, whose report pair goes to
    // supportFolder()/Reports/<slug> rather than into the repository.
    model().runService().startBackup(config, false, true);
    auto run = model().runService().run(config.id);
    runToEnd(run);
    ASSERT_EQ(run->status->kind, RunKind::finished) << run->status->message;
    ASSERT_TRUE(run->simulation.get());
    const auto& outcome = *run->simulation.get();
    const auto folder = supportFolder() / "Reports" / config.descriptor().slug;
    const std::string backupID = outcome.manifest.backupID;
    EXPECT_EQ(outcome.report, folder / ("simulation-" + backupID + ".pdf"));
    EXPECT_EQ(outcome.securityReport, folder / ("simulation-" + backupID + "-security.pdf"));
    for (const auto& report : {outcome.report, outcome.securityReport}) {
        ASSERT_TRUE(report);
        // Both reports must exist with some content.
        EXPECT_GT(std::filesystem::file_size(*report), 0u);
    }
    // The presented simulation must refer to the same report path as the run's outcome. The
    // repository gains no complete backup, reportsReady stays false and the cache folder stays
    // empty.
    ASSERT_TRUE(model().runService().presentedSimulation.get());
    EXPECT_EQ(model().runService().presentedSimulation.get()->report, outcome.report);
    EXPECT_FALSE(run->reportsReady.get());
    EXPECT_FALSE(repository(config).latestComplete());
    EXPECT_TRUE(std::filesystem::is_empty(m_temp / "cache" / "Velto"));
}

TEST_F(ReportServiceSimulationTest, AReportThatCannotBeWrittenIsLeftOutAndTheRunStillFinishes) {
    InstanceConfig config = instanceWith(Json::object());
    // A file where the report folder should be: neither write can succeed.
    m_temp.write("data/Velto/Reports/" + config.descriptor().slug, "in the way");
    // Both report paths come back empty, yet the run still finishes and the cache folder stays
    // empty.
    model().runService().startBackup(config, false, true);
    auto run = model().runService().run(config.id);
    runToEnd(run);
    ASSERT_EQ(run->status->kind, RunKind::finished) << run->status->message;
    ASSERT_TRUE(run->simulation.get());
    EXPECT_FALSE(run->simulation.get()->report);
    EXPECT_FALSE(run->simulation.get()->securityReport);
    EXPECT_TRUE(std::filesystem::is_empty(m_temp / "cache" / "Velto"));
}

class ReportServiceContextTest : public ModelFixture {};

TEST_F(ReportServiceContextTest, TheContextNamesTheInstanceTheRunAndTheRetention) {
    // A run with one note, and a cleanup that removed one backup and freed 12 bytes, are passed
    // in. The context must copy both and take client ID, credential source, host, user and app
    // version from the model.
    forcePolicy({{"ManagedInstances", Json::array({managedEntry(true)})}});
    AppModel& m = model();
    InstanceConfig config = m.instanceService().instances->at(0);
    BackupRun run(config.id, false, false, orlim::SysTime{});
    run.appendNote("first note");
    BackupRepository::CleanupResult cleanup;
    cleanup.removedBackups = {"old"};
    cleanup.bytesFreed = 12;

    ReportContext context = m.reportService().reportContext(config, &run, cleanup);
    EXPECT_EQ(context.clientID, m_server.clientId());
    EXPECT_EQ(context.credentialSource, m.reportService().credentialSource(config));
    EXPECT_EQ(context.host, BackupLock::currentHost());
    EXPECT_EQ(context.user, ReportContext::defaultUser());
    EXPECT_EQ(context.veltoVersion, m.settings().identity().appVersion());
    EXPECT_EQ(context.notes, std::vector<std::string>{"first note"});
    EXPECT_EQ(context.retention, cleanup);

    // With no run and no cleanup result, notes are empty and retention is unset.
    ReportContext bare = m.reportService().reportContext(config, nullptr, std::nullopt);
    EXPECT_TRUE(bare.notes.empty());
    EXPECT_FALSE(bare.retention);
    settle();
}

}  // namespace

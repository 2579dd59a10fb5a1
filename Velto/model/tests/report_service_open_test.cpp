/*
 * Exercises how the report service opens backup reports through a recording file opener instead of
 * a real one, so each test can read back the exact paths it was handed. Each test forces a policy
 * with one managed instance and makes a real backup through the run service. It then asks the
 * report service to open a report by file name and backup ID, and checks the opened paths, the
 * problem property and the files on disk. Plain reports open where they lie, missing ones are
 * written first, and sealed ones open from a copy in a private folder that shutdown empties.
 * Separate suites check how starting the model treats that folder, by its permissions or when it
 * is a symbolic link.
 */
#include "veltomodel/report_service.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <orlim/file_io.hpp>
#include <veltocore/archive/backup_format.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/archive/backup_verifier.hpp>
#include <veltocore/audit/audit_log.hpp>

#include "model_fixture.hpp"
#include "recording_file_opener.hpp"

namespace {

using namespace velto;
using velto::testing::ModelFixture;
using velto::testing::RecordingFileOpener;
using RunKind = BackupRun::Status::Kind;
using orlim::Json;

class ReportServiceOpenTest : public ModelFixture {
protected:
    // Points the fixture's opener at the recorder, so the tests can read back every path the model
    // asked to open or show.
    ReportServiceOpenTest() { m_opener = m_recorder; }

    InstanceConfig instanceWith(Json policy) {
        // Replaces any ManagedInstances key in the given policy with one entry, so after forcing
        // the policy the instance list is expected to hold exactly that instance at index 0.
        policy["ManagedInstances"] = Json::array({managedEntry(false)});
        forcePolicy(policy);
        return model().instanceService().instances->at(0);
    }
    BackupRepository repository(const InstanceConfig& config) const {
        return BackupRepository(backupRoot() / config.descriptor().slug);
    }
    std::string backUp(const InstanceConfig& config) {
        // Starts a non-simulated backup and drives it with runToEnd. A status other than finished
        // is recorded as a failure with its message, but the test carries on. An empty ID is
        // returned when the status has no manifest.
        model().runService().startBackup(config, false, false);
        auto run = model().runService().run(config.id);
        runToEnd(run);
        EXPECT_EQ(run->status->kind, RunKind::finished) << run->status->message;
        return run->status->manifest ? run->status->manifest->backupID : std::string();
    }
    void open(std::string_view name, const std::string& backupID, const InstanceConfig& config) {
        // Calls openReport and then settle(), so the checks that follow see whatever work
        // openReport queued.
        model().reportService().openReport(std::string(name), backupID, config);
        settle();
    }
    void verify(const InstanceConfig& config) {
        // Checks every complete backup in the instance's repository, not only the one the test
        // made, and expects zero problems for each; the progress callback ignores what it gets.
        const BackupRepository repo = repository(config);
        for (const auto& manifest : repo.completeBackups()) {
            EXPECT_EQ(BackupVerifier::verify(repo, manifest, [](const auto&) {}).problems, 0);
        }
    }
    static int modeOf(const std::filesystem::path& path) {
        struct stat info {};
        // Keeps only the permission bits (st_mode masked with 0777), e.g. 0700 for a private
        // folder. Returns -1 when stat fails, so a missing folder never matches an expected mode.
        return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
    }

    // Shared with the fixture through m_opener, so this same object holds the opened and shown
    // paths.
    std::shared_ptr<RecordingFileOpener> m_recorder = std::make_shared<RecordingFileOpener>();
};

TEST_F(ReportServiceOpenTest, APlainReportOpensWhereItLies) {
    // With default settings the security report already exists in the backup folder. It is opened
    // in place, no problem is set, and the private reports folder is never created.
    InstanceConfig config = instanceWith(Json::object());
    const std::string backupID = backUp(config);
    open(BackupFormat::securityReportFile, backupID, config);
    const auto expected = repository(config).backupDirectory(backupID) / BackupFormat::securityReportFile;
    EXPECT_EQ(m_recorder->opened, std::vector<std::string>{expected.string()});
    EXPECT_FALSE(model().reportService().reportProblem.get());
    EXPECT_FALSE(std::filesystem::exists(m_reportsFolder));
    verify(config);
}

TEST_F(ReportServiceOpenTest, AMissingReportIsWrittenFirst) {
    // With CreateReports off the backup has no reports. Opening the main one writes it first, and
    // the security report appears as well, so both are written together.
    InstanceConfig config = instanceWith({{"CreateReports", false}});
    const std::string backupID = backUp(config);
    const auto folder = repository(config).backupDirectory(backupID);
    ASSERT_FALSE(std::filesystem::exists(folder / BackupFormat::reportFile));
    open(BackupFormat::reportFile, backupID, config);
    EXPECT_EQ(m_recorder->opened, std::vector<std::string>{(folder / BackupFormat::reportFile).string()});
    EXPECT_TRUE(std::filesystem::exists(folder / BackupFormat::securityReportFile));
    EXPECT_FALSE(model().reportService().reportProblem.get());
    verify(config);
}

TEST_F(ReportServiceOpenTest, WritingTheMissingReportLeavesTheRunsOwnReportAsItWas) {
    // The second run removes the first, so its own report has a retention
    // line that a report made later cannot have.
    InstanceConfig config = instanceWith({{"RetentionCount", 1}});
    backUp(config);
    const std::string backupID = backUp(config);
    ASSERT_EQ(repository(config).completeBackups().size(), 1u);
    const auto folder = repository(config).backupDirectory(backupID);
    const auto own = folder / BackupFormat::reportFile;
    const std::optional<std::string> before = orlim::fileio::readFile(own);
    ASSERT_TRUE(before);
    // Deleting the security report forces openReport to write one, while the run's own main report
    // must stay byte for byte as it was.
    ASSERT_TRUE(std::filesystem::remove(folder / BackupFormat::securityReportFile));

    open(BackupFormat::securityReportFile, backupID, config);
    EXPECT_EQ(m_recorder->opened,
              std::vector<std::string>{(folder / BackupFormat::securityReportFile).string()});
    EXPECT_FALSE(model().reportService().reportProblem.get());
    // Compared whole, not printed: a PDF.
    EXPECT_TRUE(orlim::fileio::readFile(own) == before) << "the run's own report was replaced";
    verify(config);
}

TEST_F(ReportServiceOpenTest, TwoPressesForOneBackupWriteItsReportsOnce) {
    InstanceConfig config = instanceWith({{"CreateReports", false}});
    const std::string backupID = backUp(config);
    const auto folder = repository(config).backupDirectory(backupID);
    // Both openReport calls come before a single settle(). The audit log must then show one WRITE
    // entry naming both PDFs, and the opener receives both paths in call order.
    model().reportService().openReport(std::string(BackupFormat::reportFile), backupID, config);
    model().reportService().openReport(std::string(BackupFormat::securityReportFile), backupID, config);
    settle();

    std::vector<std::string> writes;
    for (const AuditEntry& entry : AuditLog::read(folder)) {
        // Keeps WRITE entries whose target mentions report.pdf. Both file names contain it, so a
        // single entry listing both proves a single write.
        if (entry.method == "WRITE" && entry.target.find("report.pdf") != std::string::npos) {
            writes.push_back(entry.target);
        }
    }
    EXPECT_EQ(writes, std::vector<std::string>{"backup-report.pdf, security-report.pdf"});
    EXPECT_EQ(m_recorder->opened, (std::vector<std::string>{(folder / BackupFormat::reportFile).string(),
                                                            (folder / BackupFormat::securityReportFile).string()}));
    verify(config);
}

TEST_F(ReportServiceOpenTest, ASealedReportOpensFromAPrivateCopyThatQuittingRemoves) {
    // With EncryptBackups on, only the .enc form exists in the backup folder. The report is
    // therefore opened from a copy placed in m_reportsFolder, and that folder must have mode 0700.
    InstanceConfig config = instanceWith({{"EncryptBackups", true}});
    const std::string backupID = backUp(config);
    const auto folder = repository(config).backupDirectory(backupID);
    open(BackupFormat::reportFile, backupID, config);
    // On failure the message prints the report problem, or an empty string when none is set.
    ASSERT_EQ(m_recorder->opened.size(), 1u) << model().reportService().reportProblem.get().value_or("");
    const std::filesystem::path copy = m_recorder->opened.front();
    EXPECT_EQ(copy.parent_path(), m_reportsFolder);
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(modeOf(m_reportsFolder), 0700);
    EXPECT_FALSE(std::filesystem::exists(folder / BackupFormat::reportFile));
    EXPECT_TRUE(std::filesystem::exists(folder / (std::string(BackupFormat::reportFile) + ".enc")));

    // Shutting down deletes the copy but keeps the folder itself.
    model().shutdown();
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_TRUE(std::filesystem::is_directory(m_reportsFolder));
    verify(config);
}

TEST_F(ReportServiceOpenTest, NothingThereOrNoOpenerIsSaidInsteadOfDoingNothing) {
    AppModel& model = this->model();
    const std::filesystem::path missing = m_temp / "no such folder";
    // A problem stays in openProblem until cleared, which is why it is reset to nullopt between
    // calls. For missing paths the recorder must stay untouched, while an existing folder is shown
    // once and opened once with no problem.
    model.reportService().showItems({missing});
    EXPECT_EQ(model.reportService().openProblem.get(), "Nothing to show: " + missing.string() + " does not exist.");
    model.reportService().openProblem.set(std::nullopt);
    model.reportService().openFile(missing / "report.pdf");
    EXPECT_EQ(model.reportService().openProblem.get(), ReportService::nothingThere(missing / "report.pdf"));
    EXPECT_TRUE(m_recorder->shown.empty() && m_recorder->opened.empty());

    model.reportService().openProblem.set(std::nullopt);
    model.reportService().showItems({m_temp.path()});
    model.reportService().openFile(m_temp.path());
    EXPECT_FALSE(model.reportService().openProblem.get());
    EXPECT_EQ(m_recorder->shown.size(), 1u);
    EXPECT_EQ(m_recorder->opened.size(), 1u);
}

TEST_F(ReportServiceOpenTest, AGoneBackupShowsTheProblemAndOpensNothing) {
    InstanceConfig config = instanceWith(Json::object());
    // An ID with no backup behind it sets reportProblem to a message containing that ID, and
    // nothing is handed to the opener.
    open(BackupFormat::reportFile, "20240101T000000Z", config);
    EXPECT_TRUE(m_recorder->opened.empty());
    ASSERT_TRUE(model().reportService().reportProblem.get());
    EXPECT_NE(model().reportService().reportProblem.get()->find("20240101T000000Z"), std::string::npos)
        << *model().reportService().reportProblem.get();
}

// One row of the cleanup table: the folder mode applied before the model starts, and whether
// starting is expected to empty the folder.
struct CleanupCase {
    const char* name;
    int mode;
    bool emptied;
};

class ReportServiceCleanupTest : public ModelFixture, public ::testing::WithParamInterface<CleanupCase> {};

TEST_P(ReportServiceCleanupTest, StartingEmptiesOnlyAPrivateFolder) {
    // Fills the reports folder with a nested folder and an old PDF, sets its mode, then builds the
    // model. The folder always stays, but it is emptied only for 0700, not for 0755 or 0750.
    std::filesystem::create_directories(m_reportsFolder / "nested");
    m_temp.write("private-reports/old-backup-report.pdf", "old");
    std::filesystem::permissions(m_reportsFolder, std::filesystem::perms(GetParam().mode));
    model();
    EXPECT_TRUE(std::filesystem::is_directory(m_reportsFolder));
    EXPECT_EQ(std::filesystem::is_empty(m_reportsFolder), GetParam().emptied);
    settle();
}

// Each instantiation is named after its case, e.g. the private row ends in /private.
INSTANTIATE_TEST_SUITE_P(Modes, ReportServiceCleanupTest,
                         ::testing::Values(CleanupCase{"private", 0700, true}, CleanupCase{"shared", 0755, false},
                                           CleanupCase{"groupReadable", 0750, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class ReportServiceLinkTest : public ModelFixture {};

TEST_F(ReportServiceLinkTest, AFolderThatIsALinkIsLeftAlone) {
    // m_reportsFolder becomes a symbolic link to a 0700 folder, a mode that would otherwise be
    // emptied. Its file must survive both starting and shutting down the model.
    const auto target = m_temp.path() / "elsewhere";
    std::filesystem::create_directories(target);
    std::filesystem::permissions(target, std::filesystem::perms(0700));
    m_temp.write("elsewhere/keep.pdf", "keep");
    std::filesystem::create_directory_symlink(target, m_reportsFolder);
    model();
    EXPECT_TRUE(std::filesystem::exists(target / "keep.pdf"));
    model().shutdown();
    EXPECT_TRUE(std::filesystem::exists(target / "keep.pdf"));
}

}  // namespace

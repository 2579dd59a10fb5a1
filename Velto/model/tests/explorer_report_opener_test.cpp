// The explorer's report buttons over engine-written backups: only missing
// reports are written, one press at a time per backup, sealed reports open
// from a private copy.
#include <gtest/gtest.h>

#include <veltocore/audit/audit_log.hpp>
#include <veltocore/reports/backup_reports.hpp>

#include "explorer_fixture.hpp"
#include "recording_file_opener.hpp"
#include "veltomodel/explorer_overview.hpp"
#include "veltomodel/explorer_report_opener.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

// Drives ExplorerReportOpener over the fixture's backups: the environment ties it to the manual
// main thread, a recording file opener, a private folder inside the test's own temp folder and a
// fixed app version. A press is passed to open with a reader, a report name and an optional
// callback that receives the opened file or nothing. settle waits for the background writing and
// runs what it posts until no work remains. writes reads the backup's audit log and keeps the
// WRITE entries whose target names a report, which counts how often reports were written.
class ExplorerReportOpenerTest : public testing::ExplorerFixture {
protected:
    ExplorerReportOpenerTest() {
        ExplorerReportOpener::Environment environment(m_main);
        environment.opener = m_opener;
        environment.privateFolder = m_temp / "private";
        environment.appVersion = "9.9-test";
        // Each test starts with its own opener, so presses in one test never meet those of
        // another.
        m_reports = std::make_unique<ExplorerReportOpener>(environment);
    }

    void settle() {
        do {
            // Writing PDFs can take longer than a listing, so the wait here is 120 s.
            ASSERT_TRUE(m_reports->waitForWork(120s));
            m_main.runUntilIdle();
        } while (m_reports->pendingWork() > 0);
    }

    static std::vector<AuditEntry> writes(const std::filesystem::path& folder) {
        std::vector<AuditEntry> found;
        for (AuditEntry& entry : AuditLog::read(folder)) {
            // One entry may name both reports, as "backup-report.pdf, security-report.pdf", and it
            // still counts as one write.
            if (entry.method == "WRITE" && entry.target.find("report.pdf") != std::string::npos) {
                found.push_back(std::move(entry));
            }
        }
        return found;
    }

    std::shared_ptr<testing::RecordingFileOpener> m_opener = std::make_shared<testing::RecordingFileOpener>();
    std::unique_ptr<ExplorerReportOpener> m_reports;
};

// The run wrote both reports; the security report was lost. The button
// writes that one alone and leaves the run's backup report as it was.
TEST_F(ExplorerReportOpenerTest, WritesOnlyTheMissingReport) {
    const auto backup = reader(false, firstID(false));
    const std::filesystem::path folder = backup->directory();
    ReportContext run;
    run.credentialSource = "Keychain";
    run.clientID = "client";
    // An empty result means the run wrote both reports without problems.
    ASSERT_TRUE(BackupReports::writeReports(backup->repository(), firstID(false), run).empty());
    const std::string runReport = testing::TempDir::read(folder / "backup-report.pdf");
    // Only the security report is lost; the backup report stays as the run wrote it.
    std::filesystem::remove(folder / "security-report.pdf");

    std::optional<std::filesystem::path> opened;
    m_reports->open(backup, "security-report.pdf", [&](auto file) { opened = file; });
    settle();

    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, folder / "security-report.pdf");
    EXPECT_EQ(m_opener->opened, (std::vector<std::string>{(folder / "security-report.pdf").string()}));
    EXPECT_EQ(testing::TempDir::read(folder / "backup-report.pdf"), runReport);
    const auto written = writes(folder);
    // The first entry is the run's own write; the second comes from the button and names the
    // security report alone.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1].target, "security-report.pdf");

    // Both there: a press writes nothing.
    m_reports->open(backup, "backup-report.pdf");
    // Both reports are there, so this press only opens the file and writes nothing.
    settle();
    EXPECT_EQ(writes(folder).size(), 2u);
    EXPECT_EQ(testing::TempDir::read(folder / "backup-report.pdf"), runReport);
    testing::ExplorerInstances::expectVerifies(backup->repository(), firstID(false));
}

TEST_F(ExplorerReportOpenerTest, TwoPressesForOneBackupWriteOnce) {
    const auto backup = reader(false, secondID(false));
    ASSERT_FALSE(BackupReports::hasReport("backup-report.pdf", backup->directory()));
    m_reports->open(backup, "backup-report.pdf");
    // The second press comes before the first is done, and both reports are written in one go.
    m_reports->open(backup, "security-report.pdf");
    settle();

    const auto written = writes(backup->directory());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].target, "backup-report.pdf, security-report.pdf");
    EXPECT_EQ(m_opener->opened.size(), 2u);
    const ReportContext context = m_reports->context(*backup);
    // A report made later has no credential source of its own, so the context marks it as created
    // later.
    EXPECT_EQ(context.credentialSource, "\u2014 (report created later)");
    EXPECT_EQ(context.veltoVersion, "9.9-test");
    EXPECT_FALSE(context.clientID.empty());
    testing::ExplorerInstances::expectVerifies(backup->repository(), secondID(false));
}

TEST_F(ExplorerReportOpenerTest, ASealedReportOpensFromAPrivateCopyAndALockedOneNotAtAll) {
    const auto backup = reader(true, firstID(true));
    // Without the key the overview disables the report button and the opener refuses.
    forgetKeys();
    EXPECT_FALSE(ExplorerOverview::of(backup->manifest(), backup->isLocked(), "en_US", "UTC").reports[0].enabled);
    // Starts as "unset", so the later check proves the callback ran and received nothing.
    std::optional<std::filesystem::path> opened{"unset"};
    m_reports->open(backup, "backup-report.pdf", [&](auto file) { opened = file; });
    settle();
    EXPECT_FALSE(opened);
    EXPECT_FALSE(BackupReports::hasReport("backup-report.pdf", backup->directory()));

    unlockKeys();
    m_reports->open(backup, "backup-report.pdf", [&](auto file) { opened = file; });
    settle();
    ASSERT_TRUE(opened);
    // A sealed report opens from a copy in the private folder.
    EXPECT_EQ(opened->parent_path(), m_temp / "private");
    EXPECT_TRUE(std::filesystem::exists(backup->directory() / "backup-report.pdf.enc"));
    EXPECT_TRUE(std::filesystem::exists(backup->directory() / "security-report.pdf.enc"));
    // No plain report is left beside the sealed ones.
    EXPECT_FALSE(std::filesystem::exists(backup->directory() / "backup-report.pdf"));
    testing::ExplorerInstances::expectVerifies(backup->repository(), firstID(true));
}

}  // namespace
}  // namespace velto

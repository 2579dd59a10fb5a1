// Writing only the reports a backup lacks: a report that exists is never
// rendered again, and a backup with both writes and records nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/temp_dir.hpp"
#include "veltocore/archive/backup_verifier.hpp"
#include "veltocore/audit/audit_log.hpp"
#include "veltocore/reports/backup_reports.hpp"
#include "veltotest/engine_written_instance.hpp"

namespace velto {
namespace {

using testing::EngineWrittenInstance;

class BackupReportsMissingTest : public ::testing::Test {
protected:
    std::filesystem::path folder(const std::string& backupID) const {
        return m_instance.repository().backupDirectory(backupID);
    }
    // The targets of the report writes recorded in the backup's audit log.
    std::vector<std::string> reportWrites(const std::string& backupID) const {
        std::vector<std::string> targets;
        for (const AuditEntry& entry : AuditLog::read(folder(backupID))) {
            if (entry.method == "WRITE" && entry.target.find("report.pdf") != std::string::npos) {
                targets.push_back(entry.target);
            }
        }
        return targets;
    }
    void expectVerifies(const BackupManifest& manifest) const {
        const auto result = BackupVerifier::verify(m_instance.repository(), manifest, [](const auto& problem) {
            ADD_FAILURE() << "problem in " << problem.section << "/" << problem.item;
        });
        EXPECT_EQ(result.problems, 0);
    }

    testing::TempDir m_root;
    EngineWrittenInstance m_instance{m_root.path()};
};

TEST_F(BackupReportsMissingTest, WritesWhatIsMissingAndKeepsWhatIsThere) {
    const std::string id = m_instance.second().backupID;
    ReportContext run;
    run.credentialSource = "the keyring";
    ReportContext later;
    later.credentialSource = "later";

    // Nothing yet: both, in one recorded write.
    EXPECT_TRUE(BackupReports::writeMissingReports(m_instance.repository(), id, run).empty());
    EXPECT_EQ(reportWrites(id), (std::vector<std::string>{"backup-report.pdf, security-report.pdf"}));
    const std::string backupReport = testing::TempDir::read(folder(id) / "backup-report.pdf");

    // The security report lost: only that one, the run's backup report kept.
    std::filesystem::remove(folder(id) / "security-report.pdf");
    EXPECT_TRUE(BackupReports::writeMissingReports(m_instance.repository(), id, later).empty());
    EXPECT_EQ(reportWrites(id).back(), "security-report.pdf");
    EXPECT_EQ(testing::TempDir::read(folder(id) / "backup-report.pdf"), backupReport);
    EXPECT_TRUE(std::filesystem::exists(folder(id) / "security-report.pdf"));

    // Both there: nothing written, nothing recorded.
    EXPECT_TRUE(BackupReports::writeMissingReports(m_instance.repository(), id, later).empty());
    EXPECT_EQ(reportWrites(id).size(), 2u);
    EXPECT_EQ(testing::TempDir::read(folder(id) / "backup-report.pdf"), backupReport);
    expectVerifies(m_instance.second());
}

TEST_F(BackupReportsMissingTest, AnUnknownBackupIsANote) {
    EXPECT_EQ(BackupReports::writeMissingReports(m_instance.repository(), "2020-01-01T000000Z", ReportContext()),
              (std::vector<std::string>{"Backup 2020-01-01T000000Z not found"}));
    EXPECT_EQ(BackupReports::writeMissingReports(m_instance.repository(), "../x", ReportContext()),
              (std::vector<std::string>{"Backup ../x not found"}));
}

}  // namespace
}  // namespace velto

/*
 * Exercises the backup, security and simulation report writers against one repository that a real
 * engine run wrote, shared by the whole suite. The golden tests first rewrite each backup's audit
 * log so that timings, order, user, host and paths are fixed. They then write the reports from the
 * suite's root through a relative repository and compare the pdftotext layout text, after
 * normalising the root and the port, with files under VELTO_REPORT_GOLDEN. Other tests work on a
 * copy of the instance or on hand-built audit contents. They cover the notes each failure gives,
 * the audit entries a write appends, sealed reports and their private copies, and the small text
 * helpers.
 */
#include "veltocore/reports/backup_reports.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include <orlim/file_io.hpp>

#include "reports/pdf_inspection.hpp"
#include "reports/report_text.hpp"
#include "testsupport/temp_dir.hpp"
#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltotest/engine_written_instance.hpp"

namespace velto {
namespace {

using testing::EngineWrittenInstance;
using testing::PdfInspection;

// One fixed clock for every pinned context, built on first call as a function-local static. Each
// context keeps only its address, so the clock has to outlive them all. Report stamps and the
// retention DELETE time therefore come out the same on every run.
const orlim::ManualClock& reportClock() {
    static const orlim::ManualClock clock(orlim::SysTime(std::chrono::sys_days(std::chrono::year(2025) / 3 / 16)) +
                                          std::chrono::hours(8));
    return clock;
}

// Sets every field a report prints about its run to a constant, so the golden texts don't depend
// on the machine or the time zone. Tests take a copy and change single fields, such as the fonts
// or the retention result.
ReportContext pinnedContext() {
    ReportContext context;
    context.user = "Ada Lovelace (ada)";
    context.host = "Build Mac";
    context.veltoVersion = "1.0-test";
    context.clientID = "client-1";
    context.credentialSource = "the keyring";
    context.locale = "en_US";
    context.timeZone = "UTC";
    context.clock = &reportClock();
    return context;
}

// The transport stamps requests with the wall clock and measures their
// durations, concurrent workers append in no fixed order, and the lock names
// the machine's user and host: pin them so the text is the same everywhere.
// Requests and downloads are put in the order of their targets, a second
// apart, and the first is preceded by a retried attempt in the same second
// (503, then 200): a report that loses the log's order reads differently.
// The engine records the instance folder's absolute path, whose length moves
// the line wraps with the temporary folder: it reads as the path relative to
// `root` that the reports are given.
void pinMeasurements(const std::filesystem::path& backupFolder, orlim::SysTime time,
                     const std::filesystem::path& root) {
    // Appending an empty component gives the root with a trailing separator. Erasing that prefix
    // therefore leaves a relative path with no leading slash: /tmp/r/ taken from
    // /tmp/r/jamf.test/x leaves jamf.test/x.
    const std::string prefix = (root / "").string();
    auto entries = AuditLog::read(backupFolder);
    std::vector<AuditEntry> transfers;
    for (const auto& entry : entries) {
        // Only non-local entries (requests and downloads) are reordered. Local entries keep their
        // places in the log.
        if (entry.kind != AuditEntry::Kind::local) transfers.push_back(entry);
    }
    // The sort is stable, so entries with the same target keep their log order among themselves.
    std::stable_sort(transfers.begin(), transfers.end(),
                     [](const AuditEntry& a, const AuditEntry& b) { return a.target < b.target; });
    // The old file is removed before a log is opened on the folder, so the rewritten entries take
    // the place of the old ones.
    std::filesystem::remove(backupFolder / AuditLog::kFileName);
    AuditLog log(backupFolder);
    std::size_t next = 0;
    // Walks the original order, and each slot that held a transfer takes the next transfer in
    // target order. Local entries stay where they were, and the transfers fill the same slots
    // sorted.
    for (auto entry : entries) {
        if (entry.kind != AuditEntry::Kind::local) {
            entry = transfers[next];
            // The n-th transfer is stamped n seconds after the backup's start; for example, the
            // third one gets start + 2 s.
            entry.time = time + std::chrono::seconds(next);
            // A 503 retry without a byte count is recorded just before the first transfer, in the
            // same second. A report that sorts instead of keeping the log's order would show the
            // 200 first.
            if (next == 0) {
                AuditEntry retried = entry;
                retried.status = 503;
                retried.outcome = "retry";
                retried.bytes.reset();
                retried.milliseconds = 7;
                log.record(retried);
            }
            ++next;
        }
        // Every measured duration becomes 7 ms. Entries without a duration keep none.
        if (entry.milliseconds) entry.milliseconds = 7;
        // The lock's detail names the real user and host, so it is replaced with the pinned
        // context's names.
        if (entry.method == "LOCK") entry.detail = "ada on Build Mac, Velto 1.0-test";
        if (entry.detail) {
            // Erases every occurrence of the root prefix. The search restarts at the erase point
            // because the text after it has moved left.
            for (auto at = entry.detail->find(prefix); at != std::string::npos; at = entry.detail->find(prefix, at)) {
                entry.detail->erase(at, prefix.size());
            }
        }
        log.record(entry);
    }
    log.close();
}

// The reports draw their folder's path as they are given it; written from the
// suite's folder with a relative repository, every machine draws the same
// text, whatever TMPDIR names. No other thread reads the working directory
// meanwhile.
class WorkingDirectory {
public:
    // The current directory is saved before it is changed, so the destructor can go back. A failed
    // change throws from the constructor, so there is nothing to restore.
    explicit WorkingDirectory(const std::filesystem::path& folder) : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    // Uses the error_code overload because a destructor must not throw. A failed restore becomes a
    // test failure instead.
    ~WorkingDirectory() {
        std::error_code error;
        std::filesystem::current_path(m_previous, error);
        if (error) ADD_FAILURE() << "working directory not restored: " << error.message();
    }
    // Copying is deleted so that only one object ever restores the saved directory.
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path m_previous;
};

// Runs pdftotext on the file PdfInspection gives for the PDF bytes. Layout is kept, output is
// UTF-8, and '-' sends the text to stdout.
std::string layoutText(const std::string& pdf) {
    return PdfInspection::run("pdftotext", {"-layout", "-enc", "UTF-8", PdfInspection(pdf).file().string(), "-"});
}

// The temporary folder and the server's port differ between runs.
std::string normalised(std::string text, const std::filesystem::path& root) {
    // Replaces every occurrence of the root with <root> and the loopback port with <port>. It then
    // collapses runs of two or more spaces to exactly two and drops trailing spaces, because
    // column gaps move with those lengths. For example, "a     b   \n" becomes "a  b\n".
    std::string::size_type at;
    while ((at = text.find(root.string())) != std::string::npos) text.replace(at, root.string().size(), "<root>");
    text = std::regex_replace(text, std::regex(R"(127\.0\.0\.1:[0-9]+)"), "127.0.0.1:<port>");
    text = std::regex_replace(text, std::regex(" {2,}"), "  ");
    text = std::regex_replace(text, std::regex(" +\n"), "\n");
    return text;
}

// With VELTO_UPDATE_GOLDEN set, the golden file is rewritten from the text first, so the
// comparison that follows passes. Without it, any difference fails the expectation and names the
// golden file.
void expectGolden(const std::string& text, const std::string& name) {
    const std::filesystem::path file = std::filesystem::path(VELTO_REPORT_GOLDEN) / name;
    if (std::getenv("VELTO_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(file, std::ios::binary) << text;
    }
    EXPECT_EQ(text, ::velto::testing::TempDir::read(file)) << "golden " << name;
}

std::string readAll(const std::filesystem::path& file) { return ::velto::testing::TempDir::read(file); }

class BackupReportsTest : public ::testing::Test {
protected:
    // One engine-written instance is built once for the suite, because building it takes a whole
    // engine run. The pointers let the suite setup and teardown hooks control its lifetime.
    static void SetUpTestSuite() {
        s_root = new ::velto::testing::TempDir();
        s_instance = new EngineWrittenInstance(s_root->path());
    }
    // Deletes the instance before the temporary root that holds its folder, the reverse of
    // creation.
    static void TearDownTestSuite() {
        delete s_instance;
        delete s_root;
    }

    std::filesystem::path backupFolder(const BackupManifest& manifest) const {
        return s_instance->repository().backupDirectory(manifest.backupID);
    }

    // The instance is shared between tests. Tests that damage it either work on a copy or undo
    // their change before they end.
    static inline ::velto::testing::TempDir* s_root = nullptr;
    static inline EngineWrittenInstance* s_instance = nullptr;
};

TEST_F(BackupReportsTest, ReportsOfAFirstAndASecondBackupReadAsTheirGoldenTexts) {
    const auto context = pinnedContext();
    // A repository opened on the instance folder relative to the root. With the working directory
    // set to the root, it reaches the same files, and the reports draw the short relative path.
    const BackupRepository relative(s_instance->instanceFolder().lexically_relative(s_root->path()));
    ASSERT_TRUE(relative.instanceDirectory().is_relative());
    // For each backup, the audit log is pinned first and the reports are written afterwards. The
    // working directory is changed only for the write and is restored at the end of each pass.
    for (const auto* manifest : {&s_instance->first(), &s_instance->second()}) {
        pinMeasurements(backupFolder(*manifest), manifest->startedAt, s_root->path());
        const WorkingDirectory inRoot(s_root->path());
        EXPECT_TRUE(BackupReports::writeReports(relative, manifest->backupID, context).empty());
    }
    const auto first = backupFolder(s_instance->first());
    const auto second = backupFolder(s_instance->second());
    expectGolden(normalised(layoutText(readAll(first / "backup-report.pdf")), s_root->path()), "backup-first.txt");
    expectGolden(normalised(layoutText(readAll(second / "backup-report.pdf")), s_root->path()), "backup-second.txt");
    expectGolden(normalised(layoutText(readAll(second / "security-report.pdf")), s_root->path()), "security-second.txt");
    // The instance is not encrypted, so no sealed copy appears beside the plain report.
    EXPECT_FALSE(std::filesystem::exists(second / "backup-report.pdf.enc"));
}

// A directory with the report's name makes that one write fail. The single note starts with the
// report's label, the security report is still written, and the last audit entry is a failed WRITE
// naming the blocked file.
TEST_F(BackupReportsTest, AFolderInTheWayOfOneReportGivesItsNoteAndTheOtherIsStillWritten) {
    const auto folder = backupFolder(s_instance->first());
    std::filesystem::remove(folder / "backup-report.pdf");
    std::filesystem::create_directories(folder / "backup-report.pdf" / "inside");

    const auto notes = BackupReports::writeReports(s_instance->repository(), s_instance->first().backupID, pinnedContext());

    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with("Backup report: ")) << notes[0];
    EXPECT_TRUE(readAll(folder / "security-report.pdf").starts_with("%PDF"));
    const auto entries = AuditLog::read(folder);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().method, "WRITE");
    EXPECT_EQ(entries.back().outcome, "failed");
    EXPECT_NE(entries.back().detail.value_or("").find("backup-report.pdf: "), std::string::npos);
    // The blocking directory is removed because the instance is shared with later tests.
    std::filesystem::remove_all(folder / "backup-report.pdf");
}

TEST_F(BackupReportsTest, AMissingFontGivesANoteForEachReportAndNoFile) {
    ::velto::testing::TempDir root;
    // Works on a copy of the instance, so removing reports and changing the fonts leave the shared
    // instance as it was.
    std::filesystem::copy(s_instance->instanceFolder(), root.path() / "jamf.test",
                          std::filesystem::copy_options::recursive);
    const BackupRepository repository(root.path() / "jamf.test");
    const auto folder = repository.backupDirectory(s_instance->second().backupID);
    std::filesystem::remove(folder / "backup-report.pdf");
    std::filesystem::remove(folder / "security-report.pdf");
    auto context = pinnedContext();
    // An unknown sans family makes each report give its own note. Neither report exists
    // afterwards.
    context.fonts.sans = "No Such Font Family";

    const auto notes = BackupReports::writeReports(repository, s_instance->second().backupID, context);

    EXPECT_EQ(notes, (std::vector<std::string>{"Backup report: The font No Such Font Family is not installed",
                                               "Security report: The font No Such Font Family is not installed"}));
    EXPECT_FALSE(BackupReports::hasReport("backup-report.pdf", folder));
    EXPECT_FALSE(BackupReports::hasReport("security-report.pdf", folder));
}

TEST_F(BackupReportsTest, PackageFilesThatFailedOrDifferFromJamfProsHashNeedAttention) {
    ::velto::testing::TempDir root;
    std::filesystem::copy(s_instance->instanceFolder(), root.path() / "jamf.test",
                          std::filesystem::copy_options::recursive);
    const BackupRepository repository(root.path() / "jamf.test");
    const auto backupID = s_instance->second().backupID;
    // Edits three package-file entries in the copy's index and writes the index back. The first is
    // downloaded but its hash did not verify, the second failed with no message, and the third is
    // unavailable with a message.
    auto index = *repository.index(backupID, "packageFiles");
    ASSERT_GE(index.items.size(), 3u);
    index.items[0].file->status = FileRef::Status::downloaded;
    index.items[0].file->jamfHashVerified = false;
    index.items[1].file->status = FileRef::Status::failed;
    index.items[1].file->message.reset();
    index.items[2].file->status = FileRef::Status::unavailable;
    index.items[2].file->message = "No source offers the file";
    BackupRepository::writeIndex(index, repository.backupDirectory(backupID) / "sections" / "packageFiles.json",
                                 std::nullopt);
    // The reader is opened after the index is rewritten, so it sees the edited entries.
    const auto reader = *BackupReader::open(repository, backupID, "en_US");

    const auto text = PdfInspection(BackupReports::backupReport(reader, pinnedContext())).text();

    const auto& files = index.items;
    // The report lists all three entries under package files, plus a MISMATCH mark. A failed entry
    // with no message reads "failed", and one with a message shows the message.
    for (const auto& expected :
         {std::string("Package files (3)"), files[0].file->fileName + ": content differs from the hash Jamf Pro records",
          files[1].file->fileName + ": failed", files[2].file->fileName + ": No source offers the file",
          std::string("MISMATCH")}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
}

TEST_F(BackupReportsTest, RetentionIsRecordedBeforeTheWritingAndEveryRunAppendsItsWrite) {
    ::velto::testing::TempDir root;
    std::filesystem::copy(s_instance->instanceFolder(), root.path() / "jamf.test",
                          std::filesystem::copy_options::recursive);
    const BackupRepository repository(root.path() / "jamf.test");
    const auto folder = repository.backupDirectory(s_instance->second().backupID);
    // The entry count before the writes locates the entries they append. The first run, with two
    // removed backups, adds a DELETE stamped by the pinned clock and then its WRITE. The second
    // run, whose removed list is empty, adds only its WRITE: before + 3 in all.
    const auto before = AuditLog::read(folder).size();
    auto context = pinnedContext();
    context.retention = BackupRepository::CleanupResult{{"2025-01-01T000000Z", "2025-01-02T000000Z"}, 12, 2, 4096};

    ASSERT_TRUE(BackupReports::writeReports(repository, s_instance->second().backupID, context).empty());
    context.retention->removedBackups.clear();
    ASSERT_TRUE(BackupReports::writeReports(repository, s_instance->second().backupID, context).empty());

    const auto entries = AuditLog::read(folder);
    ASSERT_EQ(entries.size(), before + 3);
    const auto& deleted = entries[before];
    EXPECT_EQ(deleted.method, "DELETE");
    EXPECT_EQ(deleted.target, "2025-01-01T000000Z, 2025-01-02T000000Z");
    EXPECT_EQ(deleted.bytes, 4096);
    EXPECT_EQ(deleted.detail, "retention: 12 objects, 2 files no longer used");
    EXPECT_EQ(deleted.time, reportClock().now());
    for (const auto& write : {entries[before + 1], entries[before + 2]}) {
        EXPECT_EQ(write.method, "WRITE");
        EXPECT_EQ(write.target, "backup-report.pdf, security-report.pdf");
        EXPECT_EQ(write.outcome, "ok");
        EXPECT_EQ(write.detail, std::nullopt);
    }
    // Both writes succeeded, so this is the second run's security report. Its context named no
    // removed backups, so the IDs it shows come from the DELETE entry in the audit log.
    const auto security = PdfInspection(readAll(folder / "security-report.pdf")).text();
    EXPECT_NE(security.find("2025-01-01T000000Z, 2025-01-02T000000Z"), std::string::npos);
}

TEST_F(BackupReportsTest, AnUnknownBackupGivesItsNote) {
    EXPECT_EQ(BackupReports::writeReports(s_instance->repository(), "2020-01-01T000000Z", pinnedContext()),
              std::vector<std::string>{"Backup 2020-01-01T000000Z not found"});
}

// Feeds the security report four versions of the audit log: the whole log from disk, an empty one
// that was not found, the whole log with one unreadable line, and the whole log without any
// request entries. Only the whole log lets the report vouch that the API requests were GETs. Every
// other version shows the missing-or-incomplete warning instead.
TEST_F(BackupReportsTest, TheSecurityReportVouchesForReadOnlyAccessOnlyOnAWholeLog) {
    const auto& manifest = s_instance->second();
    const auto whole = AuditLog::readContents(backupFolder(manifest));
    ASSERT_TRUE(whole.found);
    auto missing = AuditLog::Contents{};
    auto unreadable = whole;
    unreadable.unreadableLines = 1;
    auto fewer = whole;
    std::erase_if(fewer.entries, [](const AuditEntry& entry) { return entry.kind == AuditEntry::Kind::request; });
    fewer.entries.resize(fewer.entries.size());
    struct Case {
        const char* name;
        AuditLog::Contents contents;
        bool vouched;
    };
    for (const auto& [name, contents, vouched] :
         {Case{"whole", whole, true}, Case{"missing", missing, false}, Case{"unreadable", unreadable, false},
          Case{"fewer requests", fewer, false}}) {
        const auto text = PdfInspection(BackupReports::securityReport(manifest, contents, s_instance->instanceFolder(),
                                                                      pinnedContext(), false))
                              .text();
        EXPECT_EQ(text.find("API requests was a GET.") != std::string::npos, vouched) << name;
        EXPECT_EQ(text.find("The audit log is missing or incomplete") != std::string::npos, !vouched) << name;
    }
}

// Four requests in one second, with targets out of alphabetical order and a 503-then-200 pair for
// beta. The action log must list them as given, sorted neither by text nor by status.
TEST_F(BackupReportsTest, TheActionLogKeepsTheLogsOrderAndIsCut) {
    const auto& manifest = s_instance->second();
    AuditLog::Contents contents;
    contents.found = true;
    // One second, a retry and others written in no order of their texts.
    for (const auto& [target, status] : std::vector<std::pair<std::string, int>>{
             {"JSSResource/zeta", 200}, {"JSSResource/beta", 503}, {"JSSResource/beta", 200}, {"JSSResource/alpha", 200}}) {
        AuditEntry entry;
        entry.time = manifest.startedAt;
        entry.kind = AuditEntry::Kind::request;
        entry.method = "GET";
        entry.target = target;
        entry.status = status;
        entry.outcome = status == 200 ? "ok" : "retry";
        contents.entries.push_back(entry);
    }
    const auto text = PdfInspection(BackupReports::securityReport(manifest, contents, s_instance->instanceFolder(),
                                                                  pinnedContext(), false))
                          .text();
    const auto log = text.find("Every action of the run in order");
    ASSERT_NE(log, std::string::npos) << text;
    const auto zeta = text.find("JSSResource/zeta", log);
    const auto retry = text.find("JSSResource/beta", log);
    const auto retried = text.find("JSSResource/beta", retry + 1);
    const auto alpha = text.find("JSSResource/alpha", log);
    ASSERT_NE(alpha, std::string::npos) << text;
    EXPECT_LT(zeta, retry);
    EXPECT_LT(retry, retried);
    EXPECT_LT(retried, alpha);
    // Within the beta pair, the 503 comes before the first 200 that follows it.
    EXPECT_LT(text.find("503", retry), text.find("200", retry)) << "the retried attempt first";
}

// 3500 failed requests. The action log shows the first 3000, ids 0 to 2999, then a line counting
// the remaining 3500 − 3000 = 500.
TEST_F(BackupReportsTest, TheActionLogIsCutAfterItsLimitInTheLogsOrder) {
    const auto& manifest = s_instance->second();
    AuditLog::Contents contents;
    contents.found = true;
    for (int i = 0; i < 3500; ++i) {
        AuditEntry entry;
        entry.time = manifest.startedAt;
        entry.kind = AuditEntry::Kind::request;
        entry.method = "GET";
        entry.target = "JSSResource/policies/id/" + std::to_string(i);
        entry.status = 500;
        entry.outcome = "failed";
        contents.entries.push_back(entry);
    }
    const auto forward = PdfInspection(BackupReports::securityReport(manifest, contents, s_instance->instanceFolder(),
                                                                     pinnedContext(), false))
                             .text();
    EXPECT_NE(forward.find("\u2026 and 500 more in audit.jsonl in the backup folder."), std::string::npos);
    EXPECT_NE(forward.find("JSSResource/policies/id/2999"), std::string::npos);
    EXPECT_EQ(forward.find("JSSResource/policies/id/3000"), std::string::npos);
}

TEST_F(BackupReportsTest, ASimulationWithoutABackupReadsAsItsGoldenText) {
    ::velto::testing::TempDir root;
    // A simulation writes a manifest and a directory under a fresh root without making a backup.
    // The reader is built from those directly, and the report is given the number of bytes that
    // would be downloaded.
    const auto result = s_instance->simulateWithoutBackup(root.path());
    const BackupReader reader(BackupRepository(root.path() / "jamf.test"), result.manifest, result.directory, "en_US");
    const auto pdf = BackupReports::simulationReport(reader, result.bytesToDownload, pinnedContext());
    expectGolden(normalised(layoutText(pdf), root.path()), "simulation.txt");
}

// For an encrypted backup, only sealed .enc reports are written. They open into a private folder
// with owner-only access.
TEST(BackupReportsEncrypted, OnlySealedReportsAreWrittenAndOpenIntoThePrivateFolder) {
    ::velto::testing::TempDir root;
    EngineWrittenInstance instance(root.path(), {.encrypted = true});
    const auto folder = instance.repository().backupDirectory(instance.second().backupID);
    const auto context = pinnedContext();

    // With the keys forgotten, the writer refuses with one note and writes no report.
    BackupEncryption::forgetKeys();
    EXPECT_EQ(BackupReports::writeReports(instance.repository(), instance.second().backupID, context),
              std::vector<std::string>{
                  "Reports not created: the backup is encrypted and the organisation key is not on this Mac"});
    EXPECT_FALSE(BackupReports::hasReport("backup-report.pdf", folder));

    instance.unlock();
    EXPECT_TRUE(BackupReports::writeReports(instance.repository(), instance.second().backupID, context).empty());
    // Once unlocked, each report exists only in sealed form, and hasReport counts the sealed file.
    for (const char* name : {"backup-report.pdf", "security-report.pdf"}) {
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
        const auto sealed = readAll(folder / (std::string(name) + ".enc"));
        EXPECT_TRUE(BackupCipher::isSealed(sealed)) << name;
        EXPECT_TRUE(BackupReports::hasReport(name, folder)) << name;
    }
    const auto opened = instance.repository().cipher()->open(readAll(folder / "backup-report.pdf.enc"));
    EXPECT_TRUE(std::string(opened.begin(), opened.end()).starts_with("%PDF"));

    const auto privateFolder = root.path() / "runtime" / "Velto-Reports";
    const auto copy = BackupReports::readableReport("backup-report.pdf", folder, instance.repository(), privateFolder);
    ASSERT_TRUE(copy);
    // The copy's name joins the instance folder name, the backup ID and the report name.
    EXPECT_EQ(*copy, privateFolder / ("jamf.test-" + instance.second().backupID + "-backup-report.pdf"));
    EXPECT_TRUE(readAll(*copy).starts_with("%PDF"));
    // The private folder must end up with mode 0700 and the opened copy with mode 0600.
    struct stat info {};
    ASSERT_EQ(::stat(privateFolder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(copy->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    BackupEncryption::forgetKeys();
    // Without the keys, the sealed security report can't be opened, so no copy is made.
    EXPECT_FALSE(BackupReports::readableReport("security-report.pdf", folder, instance.repository(), privateFolder));
    instance.unlock();
}

// Three candidate folders: a symlink to a 0700 directory, a directory with group access (0750),
// and the 0700 directory itself. Only the last is accepted. The target of the refused symlink
// stays empty, so nothing was copied through the link.
TEST(BackupReportsEncrypted, APrivateFolderThatOthersCouldReachIsRefused) {
    ::velto::testing::TempDir root;
    EngineWrittenInstance instance(root.path(), {.encrypted = true});
    const auto folder = instance.repository().backupDirectory(instance.second().backupID);
    ASSERT_TRUE(BackupReports::writeReports(instance.repository(), instance.second().backupID, pinnedContext()).empty());

    const auto real = root.path() / "real";
    std::filesystem::create_directory(real);
    ::chmod(real.c_str(), 0700);
    const auto link = root.path() / "link";
    std::filesystem::create_directory_symlink(real, link);
    const auto shared = root.path() / "shared";
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 0750);
    EXPECT_FALSE(BackupReports::readableReport("backup-report.pdf", folder, instance.repository(), link));
    EXPECT_FALSE(BackupReports::readableReport("backup-report.pdf", folder, instance.repository(), shared));
    EXPECT_TRUE(std::filesystem::is_empty(real));
    EXPECT_TRUE(BackupReports::readableReport("backup-report.pdf", folder, instance.repository(), real));
    // Only root can give a folder to another owner. When the test runs as root, a 0700 folder
    // owned by someone else is refused as well.
    if (::geteuid() == 0) {
        const auto others = root.path() / "others";
        std::filesystem::create_directory(others);
        ::chmod(others.c_str(), 0700);
        ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(BackupReports::readableReport("backup-report.pdf", folder, instance.repository(), others));
    }
}

// Numeric ids become {id}, a file name after jcds/files becomes {file}, and a UUID-shaped segment
// becomes {id}. A plain word segment is kept. A non-ASCII digit after id/ also becomes {id}, while
// the empty segment before it stays empty.
TEST(BackupReportsText, EndpointTemplates) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"JSSResource/computers/id/42", "JSSResource/computers/id/{id}"},
        {"api/v1/jcds/files/Installer 1.pkg", "api/v1/jcds/files/{file}"},
        {"api/v2/mobile-devices/6F1A2B3C-4D5E-4F60-8A9B-0C1D2E3F4A5B/detail", "api/v2/mobile-devices/{id}/detail"},
        {"api/v1/files/x", "api/v1/files/x"},
        {"JSSResource//id/\u0663", "JSSResource//id/{id}"},
    };
    for (const auto& [target, expected] : cases) EXPECT_EQ(BackupReports::endpointTemplate(target), expected) << target;
}

// Four changes are shown from a list of six. A missing old value reads as an em dash, hidden
// values read "(hidden)", and the fourth line ends "(+2 more)". In the cut list, 300 changes with
// 25 already omitted show four lines, and the count is 296 + 25 = 321, with "+" marking the
// earlier cut. An empty list gives an empty string.
TEST(BackupReportsText, ChangeValuesShowAsTheReaderGivesThemAndACutListIsMarked) {
    FieldChangeList six;
    for (int i = 1; i <= 6; ++i) six.changes.emplace_back("F" + std::to_string(i), "a", "b");
    six.changes[0].old.reset();
    six.changes[1] = FieldChange("Password", std::string(FieldChange::kHiddenValue), std::string(FieldChange::kHiddenValue));
    EXPECT_EQ(report_text::changeLines(six),
              "\nF1: \u2014 \u2192 b\nPassword: (hidden) \u2192 (hidden)\nF3: a \u2192 b\nF4: a \u2192 b (+2 more)");

    FieldChangeList cut;
    for (int i = 0; i < 300; ++i) cut.changes.emplace_back("F", "a", std::nullopt);
    cut.omitted = 25;
    EXPECT_TRUE(report_text::changeLines(cut).ends_with("F: a \u2192 \u2014 (+321+ more)"));
    EXPECT_EQ(report_text::changeLines(FieldChangeList{}), "");
}

// The user's text is the first comma-separated field of the full name with the login in
// parentheses. A name that is empty or only commas gives the bare login. prettyHostName takes
// PRETTY_HOSTNAME from key=value text, removing quotes and backslash escapes, and gives nothing
// when the key is absent or empty. defaultHost reads such a file and still gives a non-empty name
// when the file is missing.
TEST(BackupReportsText, UserAndHostOfTheContext) {
    EXPECT_EQ(ReportContext::userText("Ada Lovelace,Room 1,,", "ada"), "Ada Lovelace (ada)");
    EXPECT_EQ(ReportContext::userText("", "ada"), "ada");
    EXPECT_EQ(ReportContext::userText(",,,", "ada"), "ada");
    EXPECT_EQ(ReportContext::prettyHostName("CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ada's Laptop\"\n"), "Ada's Laptop");
    EXPECT_EQ(ReportContext::prettyHostName("PRETTY_HOSTNAME=build\\ box\n"), "build box");
    EXPECT_EQ(ReportContext::prettyHostName("PRETTY_HOSTNAME=\n"), std::nullopt);
    EXPECT_EQ(ReportContext::prettyHostName("CHASSIS=vm\n"), std::nullopt);
    ::velto::testing::TempDir folder;
    EXPECT_EQ(ReportContext::defaultHost(folder.write("machine-info", "PRETTY_HOSTNAME='Build Mac'\n")), "Build Mac");
    EXPECT_FALSE(ReportContext::defaultHost(folder / "missing").empty());
}

}  // namespace
}  // namespace velto

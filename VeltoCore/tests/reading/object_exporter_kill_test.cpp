// Section exports killed with SIGKILL (a forked child, so the kill is real)
// before each of their writes, renames and flushes in turn, and at random
// moments: whatever a file name holds afterwards is the finished export's
// file, or the file that was there before the export began.
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include <testsupport/temp_dir.hpp>

#include "archive/file_call_hooks.hpp"
#include "archive/object_naming.hpp"
#include "reading/hand_built_backup.hpp"
#include "veltocore/archive/object_store.hpp"
#include "veltocore/reading/object_exporter.hpp"

namespace velto::testing {
namespace {

// Kills this program at a step: the writes, copies, renames and flushes.
using ExportSteps = KillAtStep<struct ExportStepsTag>;

const bool kExportWritesCounted = addWriteObserver([](WriteCall) { ExportSteps::step(); });
const bool kExportCallsCounted = addFileCallObserver([](FileCall call, int, const char*) {
    if (call == FileCall::Rename || call == FileCall::Syncfs || call == FileCall::Fsync) ExportSteps::step();
});

}  // namespace
}  // namespace velto::testing

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::ExportSteps;
using testing::HandBuiltBackup;

constexpr int kKillTestRows = 5;

std::string killTestBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ExportedFile {
    std::string bytes;
    mode_t mode = 0;
    friend bool operator==(const ExportedFile&, const ExportedFile&) = default;
};

// The visible files of a folder by name (hidden temporary files are left out,
// as every listing of the user's leaves them out).
std::map<std::string, ExportedFile> visibleExportedFiles(const fs::path& folder) {
    std::map<std::string, ExportedFile> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) continue;
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        files[name] = ExportedFile{killTestBytes(entry.path()), status.st_mode & 07777};
    }
    return files;
}

// A backup with scripts (written executable), package files (copied from the
// store) and plain JSON objects, each section kKillTestRows rows.
class ObjectExporterKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<SectionSummary> summaries;
        const auto add = [&](const std::string& section, std::vector<IndexItem> items) {
            SectionIndex index;
            index.sectionID = section;
            index.title = section;
            index.items = std::move(items);
            m_backup.writeIndex(HandBuiltBackup::kFirstID, index);
            ChangeCounts counts;
            counts.total = kKillTestRows;
            summaries.push_back(HandBuiltBackup::summary(section, counts));
        };
        std::vector<IndexItem> scripts;
        std::vector<IndexItem> files;
        std::vector<IndexItem> buildings;
        for (int row = 0; row < kKillTestRows; ++row) {
            const std::string id = std::to_string(row);
            const std::string script = "#!/bin/zsh\necho " + std::string(4000 + row * 300, 'x') + "\n";
            scripts.push_back(HandBuiltBackup::item(
                id, "Script " + id, {{"pro", m_backup.putObject({{"id", id}, {"scriptContents", script}})}}));
            const std::string package(20000 + row * 1000, static_cast<char>('a' + row));
            IndexItem file = HandBuiltBackup::item("Package-" + id + ".pkg", "Package-" + id + ".pkg");
            file.file = FileRef{};
            file.file->fileName = "Package-" + id + ".pkg";
            file.file->sha256 = storeFile(package);
            files.push_back(std::move(file));
            buildings.push_back(HandBuiltBackup::item(
                id, "Building " + id,
                {{"pro", m_backup.putObject({{"id", id}, {"name", "Building " + id},
                                             {"notes", std::string(3000, 'n')}})}}));
        }
        add("scripts", std::move(scripts));
        add("packageFiles", std::move(files));
        add("buildings", std::move(buildings));
        m_backup.writeManifest(m_backup.manifest(HandBuiltBackup::kFirstID, summaries));
        m_reader = *BackupReader::open(m_backup.repository(), HandBuiltBackup::kFirstID, "en_US");
    }

    std::string storeFile(const std::string& bytes) {
        const fs::path download = m_dir / "download";
        std::ofstream(download, std::ios::binary) << bytes;
        const std::string sha = sha256Hex(bytes);
        ObjectStore(m_backup.instance(), std::nullopt, std::nullopt).adoptFile(download, sha);
        return sha;
    }

    // Runs the export in a child that is killed before its step `killAt`
    // (0: never), or by a timer `microseconds` after it starts (0: never).
    // Returns whether the child was killed.
    bool exportInChild(const std::string& section, const fs::path& folder, int killAt, long microseconds) {
        const pid_t pid = ::fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork";
            return false;
        }
        if (pid == 0) {
            if (microseconds > 0) {
                ::signal(SIGALRM, [](int) { ::raise(SIGKILL); });
                itimerval timer{};
                timer.it_value.tv_sec = microseconds / 1'000'000;
                timer.it_value.tv_usec = microseconds % 1'000'000;
                ::setitimer(ITIMER_REAL, &timer, nullptr);
            }
            ExportSteps::arm(killAt);
            try {
                ObjectExporter::exportSection(section, *m_reader, folder);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) {
            ADD_FAILURE() << "waitpid";
            return false;
        }
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        return false;
    }

    // Every visible file is the finished export's or the one there before.
    static void expectWholeFiles(const std::map<std::string, ExportedFile>& found, const std::map<std::string, ExportedFile>& finished,
                                 const std::map<std::string, ExportedFile>& before) {
        for (const auto& [name, file] : found) {
            const auto done = finished.find(name);
            const auto earlier = before.find(name);
            const bool whole = (done != finished.end() && done->second == file) ||
                               (earlier != before.end() && earlier->second == file);
            EXPECT_TRUE(whole) << name << " holds " << file.bytes.size() << " bytes, mode " << std::oct << file.mode;
        }
    }

    // An earlier export's files under the same names, with other contents.
    static void writeEarlierExport(const fs::path& folder, const std::map<std::string, ExportedFile>& finished) {
        fs::create_directories(folder);
        for (const auto& [name, file] : finished) {
            std::ofstream(folder / name, std::ios::binary) << "an earlier export of " << name;
            ::chmod((folder / name).c_str(), 0600);
        }
    }

    testing::TempDir m_dir;
    HandBuiltBackup m_backup;
    std::optional<BackupReader> m_reader;
};

TEST_F(ObjectExporterKillTest, KilledBeforeEachWriteRenameAndFlushNoNameHoldsAPartialFile) {
    for (const std::string section : {"scripts", "packageFiles", "buildings"}) {
        SCOPED_TRACE(section);
        const fs::path reference = m_dir / "reference" / section;
        ASSERT_EQ(ObjectExporter::exportSection(section, *m_reader, reference).written, kKillTestRows);
        const std::map<std::string, ExportedFile> finished = visibleExportedFiles(reference);
        ASSERT_EQ(finished.size(), static_cast<std::size_t>(kKillTestRows));

        for (const bool overEarlier : {false, true}) {
            const std::string story = overEarlier ? "over" : "new";
            // The steps of the whole export, counted on one that runs to its end.
            const fs::path counted = m_dir / "counted" / story / section;
            if (overEarlier) writeEarlierExport(counted, finished);
            ExportSteps::arm(0);
            ObjectExporter::exportSection(section, *m_reader, counted);
            const int steps = ExportSteps::disarm();
            // A write and a rename per file and the one flush at least.
            ASSERT_GE(steps, 2 * kKillTestRows + 1);
            for (int at = 1; at <= steps; ++at) {
                SCOPED_TRACE(story + ": killed before step " + std::to_string(at) + " of " + std::to_string(steps));
                const fs::path folder = m_dir / story / section / std::to_string(at);
                std::map<std::string, ExportedFile> before;
                if (overEarlier) {
                    writeEarlierExport(folder, finished);
                    before = visibleExportedFiles(folder);
                }
                EXPECT_TRUE(exportInChild(section, folder, at, 0)) << "the child ran to its end";
                expectWholeFiles(visibleExportedFiles(folder), finished, before);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

TEST_F(ObjectExporterKillTest, KilledAtRandomMomentsNoNameHoldsAPartialFile) {
    std::mt19937_64 random(20261215);
    int killed = 0;
    for (const std::string section : {"scripts", "packageFiles", "buildings"}) {
        SCOPED_TRACE(section);
        const fs::path reference = m_dir / "reference" / section;
        const auto start = std::chrono::steady_clock::now();
        ObjectExporter::exportSection(section, *m_reader, reference);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        const std::map<std::string, ExportedFile> finished = visibleExportedFiles(reference);

        for (int run = 0; run < 20; ++run) {
            // Anywhere in an export as long as the one just made.
            const long at = std::uniform_int_distribution<long>(1, std::max<long>(took.count(), 2))(random);
            const bool overEarlier = run % 2 == 1;
            SCOPED_TRACE("killed " + std::to_string(at) + " µs after the start" +
                         (overEarlier ? ", over an earlier export" : ""));
            const fs::path folder = m_dir / "random" / section / std::to_string(run);
            std::map<std::string, ExportedFile> before;
            if (overEarlier) {
                writeEarlierExport(folder, finished);
                before = visibleExportedFiles(folder);
            }
            killed += exportInChild(section, folder, 0, at) ? 1 : 0;
            expectWholeFiles(visibleExportedFiles(folder), finished, before);
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_GT(killed, 0);
}

}  // namespace
}  // namespace velto

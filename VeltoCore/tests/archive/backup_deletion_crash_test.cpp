// Deleting backups, by hand or by retention, killed with SIGKILL before each
// of its file-system changes in turn (a forked child, so the kill is real):
// a backup is listed whole or not at all, and the next run ends the folder as
// if nothing had been killed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include <gtest/gtest.h>

#include "archive/file_call_hooks.hpp"
#include "archive/instance_folder_fixture.hpp"

namespace velto::testing {
namespace {

// Kills this program at a step: the unlinks, removals and renames.
using StepCounter = KillAtStep<struct DeletionStepsTag>;

// Every unlink, removal and rename of this program is a step.
const bool kStepCounterObserves = addFileCallObserver([](FileCall call, int, const char*) {
    if (call != FileCall::Fsync) {
        StepCounter::step();
    }
});

}  // namespace
}  // namespace velto::testing

namespace velto {
namespace {

namespace fs = std::filesystem;
using velto::testing::StepCounter;

constexpr int kSections = 10;

class BackupDeletionCrashTest : public velto::testing::InstanceFolderFixture {
protected:
    struct Operation {
        const char* what;
        std::function<void(const BackupRepository&)> run;
        std::vector<std::string> deleted;
    };

    // Three backups of ten sections each, sharing all objects but one or two
    // (fewer steps to kill at); the newest stays in every story.
    void SetUp() override {
        for (int day = 0; day < 3; ++day) {
            const std::string id = writeBackup(day, {day, day + 1});
            for (int section = 1; section < kSections; ++section) {
                BackupRepository::writeIndex(sectionOf({100 + section}), sectionFile(id, section), m_cipher);
            }
            m_ids.push_back(id);
        }
        fs::copy(instance(), templateFolder(), fs::copy_options::recursive);
    }

    fs::path templateFolder() const { return m_dir / "template"; }
    fs::path sectionFile(const std::string& id, int section) const {
        const std::string name = section == 0 ? "scripts" : "section-" + std::to_string(section);
        return repository().backupDirectory(id) / "sections" / (name + ".json");
    }
    void restore() const {
        fs::remove_all(instance());
        fs::copy(templateFolder(), instance(), fs::copy_options::recursive);
    }

    std::vector<std::string> listed() const {
        std::vector<std::string> ids;
        for (const BackupManifest& manifest : repository().completeBackups()) {
            ids.push_back(manifest.backupID);
        }
        return ids;
    }
    int readableSections(const std::string& id) const {
        int count = 0;
        for (int section = 0; section < kSections; ++section) {
            count += fs::exists(sectionFile(id, section)) &&
                     BackupRepository::loadIndex(repository().backupDirectory(id),
                                                 sectionFile(id, section).stem().string(), {});
        }
        return count;
    }
    std::vector<std::string> backupsFolderNames() const {
        const std::set<std::string> names = listing(repository().backupsDirectory());
        return {names.begin(), names.end()};
    }

    // Runs `operation` in a child killed before its step number `at`.
    static void runKilled(const Operation& operation, const BackupRepository& repository, int at) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            StepCounter::arm(at);
            try {
                operation.run(repository);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    }

    std::vector<std::string> m_ids;
};

TEST_F(BackupDeletionCrashTest, KilledAtEveryStepABackupIsListedWholeOrNotAtAllAndTheNextRunFinishesTheJob) {
    const orlim::SysTime now = epoch() + 10 * kDay;
    const Operation operations[] = {
        {"delete the middle backup", [this](const BackupRepository& r) { r.deleteBackup(m_ids[1]); }, {m_ids[1]}},
        {"retention keeping one", [now](const BackupRepository& r) { r.applyRetention(1, 0, now); },
         {m_ids[1], m_ids[0]}},
    };
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.what);
        // The story without a kill, and how many steps it takes.
        restore();
        StepCounter::arm(0);
        operation.run(repository());
        const int steps = StepCounter::disarm();
        ASSERT_GT(steps, kSections);
        const std::vector<std::string> expectedListed = listed();
        const std::set<std::string> expectedLoose = looseNames();
        const std::vector<std::string> expectedFolders = backupsFolderNames();

        for (int at = 1; at <= steps; ++at) {
            SCOPED_TRACE("killed before step " + std::to_string(at) + " of " + std::to_string(steps));
            restore();
            runKilled(operation, repository(), at);
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
            const std::vector<std::string> after = listed();
            EXPECT_EQ(repository().partialBackupIDs(), std::vector<std::string>{});
            bool finished = true;
            for (const std::string& id : m_ids) {
                if (std::find(after.begin(), after.end(), id) != after.end()) {
                    EXPECT_EQ(readableSections(id), kSections) << id << " is listed with part of its indexes";
                }
            }
            for (const std::string& id : operation.deleted) {
                finished = finished && std::find(after.begin(), after.end(), id) == after.end();
            }
            // The next run: the deletion again while its backup still lists,
            // else a collection. The dead child's lock is stale by now.
            if (finished) {
                repository().collectGarbage();
            } else {
                operation.run(repository());
            }
            EXPECT_EQ(listed(), expectedListed);
            EXPECT_EQ(looseNames(), expectedLoose);
            EXPECT_EQ(backupsFolderNames(), expectedFolders) << "a half-deleted folder is left";
            expectVerifies();
        }
    }
}

}  // namespace
}  // namespace velto

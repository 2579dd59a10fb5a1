// A run that starts a new backup removes the interrupted backups it leaves
// behind, in the instance folder and in the staging folder, as deleted
// backups are removed. Killed with SIGKILL before each file removal of that
// clearing in turn (a forked child with no server, so the kill is real and
// the fork safe), it leaves every interrupted backup listed whole or not at
// all, and the next run and collection leave nothing of them.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <testsupport/temp_dir.hpp>

#include "archive/file_call_hooks.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/engine/backup_engine.hpp"

namespace velto::testing {
namespace {

using ClearingSteps = KillAtStep<struct LeftoverClearingTag>;

// Every removal of a file or folder inside an interrupted backup, or inside
// one already moved out of the listing, is a step.
const bool kClearingStepsObserve = addFileCallObserver([](FileCall call, int fd, const char* path) {
    if (!ClearingSteps::armed.load() || path == nullptr) return;
    if (call != FileCall::Unlinkat && call != FileCall::Unlink && call != FileCall::Remove && call != FileCall::Rmdir) {
        return;
    }
    const std::string where = call == FileCall::Unlinkat ? pathOfDescriptor(fd) + "/" + path : std::string(path);
    if (where.find(".partial/") != std::string::npos || where.find("/.deleted-") != std::string::npos) {
        ClearingSteps::step();
    }
});

// No server: the run fails once it has chosen its backup.
class NoServer : public JamfRequesting {
public:
    std::string get(const std::string&, const std::vector<orlim::QueryItem>&, std::stop_token) override {
        throw std::runtime_error("no server here");
    }
};

}  // namespace
}  // namespace velto::testing

namespace velto {
namespace {

namespace fs = std::filesystem;
using velto::testing::ClearingSteps;

class BackupLeftoverKillTest : public ::testing::Test {
protected:
    InstanceDescriptor instance() const {
        return {*orlim::Uuid::parse("0A6F3E1C-0D2B-4C55-9E61-7B1A2C3D4E5F"), "Prod", "https://jamf.test", "jamf.test", ""};
    }
    BackupRepository repository() const { return BackupRepository(m_dir / "root" / "jamf.test"); }
    fs::path staging() const { return m_dir / "staging" / "jamf.test"; }
    BackupJob job(bool staged) const {
        BackupJob made(instance(), std::make_shared<testing::NoServer>(), BackupOptions{}, m_dir / "root", "test",
                       RetryPolicy::none(), RetryPolicy::none(), {});
        if (staged) made.stagingDirectory = m_dir / "staging";
        return made;
    }
    static void runFailing(BackupJob job) {
        try {
            BackupEngine(std::move(job)).run(false, {});
        } catch (const std::exception&) {
        }
    }

    // The instance's own interrupted backup, which a new start removes, and
    // one without a state.json; three files each, in `folder`.
    void writeLeftovers(const fs::path& folder) const {
        PartialBackupState own("2025-01-01T000000Z", orlim::SysTime(), std::nullopt, BackupOptions{}, 1);
        own.instance = instance();
        const fs::path ownFolder = folder / "2025-01-01T000000Z.partial";
        fs::create_directories(ownFolder / "sections");
        own.save(ownFolder);
        m_dir.write(fs::relative(ownFolder / "journal.jsonl", m_dir.path()).string(), "{}\n");
        m_dir.write(fs::relative(ownFolder / "sections/scripts.json", m_dir.path()).string(), "{}");
        const fs::path abandoned = folder / "2025-01-02T000000Z.partial";
        for (const char* file : {"journal.jsonl", "summaries.json", "sections/scripts.json"}) {
            m_dir.write(fs::relative(abandoned / file, m_dir.path()).string(), "{}");
        }
    }
    static std::set<std::string> names(const fs::path& folder) {
        std::set<std::string> found;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            found.insert(it->path().filename().string());
        }
        return found;
    }
    static int filesBelow(const fs::path& folder) {
        int files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) files += entry.is_regular_file();
        return files;
    }

    testing::TempDir m_dir;
};

TEST_F(BackupLeftoverKillTest, KilledWhileLeftoversAreClearedNoneIsListedInPart) {
    for (const bool staged : {false, true}) {
        SCOPED_TRACE(staged ? "staged" : "plain");
        const fs::path leftovers = staged ? staging() : repository().backupsDirectory();
        auto restore = [&] {
            fs::remove_all(m_dir / "root");
            fs::remove_all(m_dir / "staging");
            fs::create_directories(repository().backupsDirectory());
            writeLeftovers(leftovers);
        };
        restore();
        ClearingSteps::arm(0);
        runFailing(job(staged));
        const int steps = ClearingSteps::disarm();
        ASSERT_GE(steps, 6) << "both leftovers are removed file by file";

        for (int at = 1; at <= steps; ++at) {
            SCOPED_TRACE("killed before step " + std::to_string(at) + " of " + std::to_string(steps));
            restore();
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ClearingSteps::arm(at);
                runFailing(job(staged));
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

            // Each leftover is listed whole (3 files) or not at all.
            for (const std::string& name : names(leftovers)) {
                if (name.ends_with(".partial")) {
                    EXPECT_EQ(filesBelow(leftovers / name), 3) << name << " is listed in part";
                }
            }
            // The next run (the dead child's lock is stale) and a collection.
            runFailing(job(staged));
            repository().collectGarbage();
            EXPECT_EQ(repository().partialBackupIDs().size(), staged ? 0u : 1u) << "the next run's own only";
            for (const std::string& name : names(leftovers)) {
                EXPECT_FALSE(name.starts_with(".")) << name << " is left";
            }
            EXPECT_FALSE(fs::exists(leftovers / "2025-01-01T000000Z.partial"));
            EXPECT_FALSE(fs::exists(leftovers / "2025-01-02T000000Z.partial"));
        }
    }
}

}  // namespace
}  // namespace velto

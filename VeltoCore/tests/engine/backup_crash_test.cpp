// A backup killed with SIGKILL at any point of its run (a child process, so
// the kill is real) and then resumed always ends in a complete backup whose
// every object and package file reads back intact. The points are the
// child's event lines, one drawn from each stretch of the run, so a few
// kills reach every phase of it from the first section to the publishing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <testsupport/fake_jamf_dataset.hpp>
#include <testsupport/fake_jamf_server.hpp>
#include <testsupport/temp_dir.hpp>

#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/catalog/section_catalog.hpp"

extern char** environ;

namespace velto {
namespace {

namespace fs = std::filesystem;

struct ChildRun {
    std::vector<std::string> lines;  // what the child printed before it ended
    bool killed = false;
    int exitStatus = -1;
};

// Runs the backup child and kills it right after it has printed `killAfter`
// lines (never when absent).
ChildRun runChild(const std::vector<std::string>& arguments, std::optional<std::size_t> killAfter) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<std::string> args{VELTO_BACKUP_CHILD};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, VELTO_BACKUP_CHILD, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        throw std::runtime_error("cannot start the backup child");
    }

    ChildRun run;
    FILE* out = fdopen(pipeFds[0], "r");
    char* line = nullptr;
    std::size_t capacity = 0;
    while (getline(&line, &capacity, out) > 0) {
        run.lines.emplace_back(line);
        if (killAfter && run.lines.size() >= *killAfter) {
            kill(pid, SIGKILL);
            run.killed = true;
            break;
        }
    }
    free(line);
    fclose(out);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        run.exitStatus = WEXITSTATUS(status);
        run.killed = false;  // it had finished before the signal came
    }
    return run;
}

class BackupCrashTest : public ::testing::Test {
protected:
    static constexpr int kComputers = 40;
    static constexpr int kPolicies = 12;

    static testing::FakeJamfDataset::Options dataOptions() {
        testing::FakeJamfDataset::Options options;
        options.defaultCount = 2;
        options.counts = {{"computers", kComputers}, {"mobileDevices", 10}, {"policies", kPolicies}, {"packages", 4}};
        return options;
    }

    std::vector<std::string> arguments(bool staged) const {
        std::vector<std::string> args{"--url",  server.baseUrl(), "--client-id", server.clientId(),
                                      "--client-secret", server.clientSecret(), "--root", (dir / "root").string(),
                                      "--resume"};
        if (staged) {
            args.push_back("--staging");
            args.push_back((dir / "staging").string());
        }
        return args;
    }

    // The backup the child reported last is the newest and is whole: every
    // section, every object and file intact, nothing left over.
    void expectCompleteAndIntact(const ChildRun& run) const {
        ASSERT_FALSE(run.lines.empty());
        ASSERT_TRUE(run.lines.back().starts_with("done ")) << run.lines.back();
        const std::string backupID = run.lines.back().substr(5, run.lines.back().size() - 6);
        const BackupRepository repository = BackupRepository::inRoot(dir / "root", "crash.test");
        const auto complete = repository.completeBackups();
        ASSERT_FALSE(complete.empty());
        ASSERT_EQ(complete.front().backupID, backupID);
        EXPECT_TRUE(repository.partialBackupIDs().empty());
        EXPECT_FALSE(fs::exists(repository.instanceDirectory() / "backup.lock"));
        const BackupManifest& manifest = complete.front();
        ASSERT_EQ(manifest.sections.size(), SectionCatalog::all().size());
        EXPECT_EQ(manifest.status, BackupManifest::Status::complete);
        const ObjectStore store = repository.store();
        std::size_t objects = 0;
        for (const auto& section : manifest.sections) {
            auto index = repository.index(manifest.backupID, section.id);
            ASSERT_TRUE(index) << section.id;
            EXPECT_EQ(static_cast<std::int64_t>(index->items.size()), section.counts.total) << section.id;
            for (const auto& item : index->items) {
                for (const auto& [variant, name] : item.objects) {
                    ++objects;
                    ASSERT_TRUE(store.isIntact(name, store.storedObject(name))) << section.id << " " << item.id;
                }
                if (item.file && item.file->sha256) {
                    EXPECT_TRUE(store.hasFile(*item.file->sha256)) << item.id;
                }
            }
        }
        EXPECT_GT(objects, 200u);
    }

    testing::FakeJamfServer server;
    testing::FakeJamfDataset data{server, dataOptions()};
    testing::TempDir dir;
};

TEST_F(BackupCrashTest, ARunKilledAtAnyPointEndsInACompleteBackupOnceResumed) {
    const ChildRun whole = runChild(arguments(false), std::nullopt);
    ASSERT_EQ(whole.exitStatus, 0) << (whole.lines.empty() ? "" : whole.lines.back());
    expectCompleteAndIntact(whole);
    const std::size_t lines = whole.lines.size();

    std::mt19937_64 random(20250314);
    constexpr int kRounds = 16;
    std::size_t killed = 0;
    std::size_t resumes = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Something to do in every run: changed objects and devices.
        data.change("policies", std::to_string(1 + round % kPolicies));
        data.add("scripts", 1);
        for (int i = 0; i < 5; ++i) data.touch("computers", std::to_string(1 + (round * 5 + i) % kComputers));
        const bool staged = round % 3 == 2;

        // A line of this round's stretch of the run; past the last line the
        // child may also die while it publishes.
        const std::size_t first = 1 + round * (lines + 1) / kRounds;
        const std::size_t last = std::max(first, (round + 1) * (lines + 1) / kRounds);
        const std::size_t killAfter = std::uniform_int_distribution<std::size_t>(first, last)(random);
        const ChildRun interrupted = runChild(arguments(staged), killAfter);
        if (interrupted.killed) {
            ++killed;
        } else {
            ASSERT_EQ(interrupted.exitStatus, 0);
        }

        const ChildRun resumed = runChild(arguments(staged), std::nullopt);
        ASSERT_EQ(resumed.exitStatus, 0) << "killed after line " << killAfter;
        expectCompleteAndIntact(resumed);
        if (resumed.lines.front().find(" resumed") != std::string::npos) ++resumes;
        if (HasFatalFailure()) return;
    }
    EXPECT_GE(killed, kRounds - 2u);
    // Most kills leave a partial backup behind that the next run continues.
    EXPECT_GE(resumes, kRounds / 2u);
}

}  // namespace
}  // namespace velto

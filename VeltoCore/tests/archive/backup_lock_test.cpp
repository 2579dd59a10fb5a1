/*
 * Checks the run lock that keeps two backups out of one instance folder. acquire writes
 * backup.lock with host, user, process, run ID, start time and heartbeat, or throws a locked
 * BackupEngineError naming the live holder; isStale decides when a record may be taken over, from
 * heartbeat age, host, process liveness and, within this process, whether its run is still active.
 * A holder refreshes the heartbeat from its clock on a background thread, touches the file only
 * while the record there is its own, and stops that thread when released or destroyed.
 */
#include "veltocore/archive/backup_lock.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <orlim/file_io.hpp>

#include <orlim/uuid.hpp>

#include "testsupport/temp_dir.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/backup_engine_error.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velto::testing::TempDir;

const orlim::SysTime kNow = orlim::SysTime{} + std::chrono::seconds(1741944615);

// A process identifier that no process has any more.
pid_t deadProcessID() {
    // The child exits at once and is reaped, so its ID names no process until the system hands it
    // out again.
    pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

// startedAt is set one hour before the heartbeat so that the two values differ.
BackupLock record(std::string host, pid_t pid, orlim::SysTime heartbeat, std::optional<std::string> runID) {
    BackupLock lock;
    lock.host = std::move(host);
    lock.user = "admin";
    lock.processID = static_cast<std::int32_t>(pid);
    lock.startedAt = heartbeat - 1h;
    lock.heartbeat = heartbeat;
    lock.veltoVersion = "1.0";
    lock.runID = std::move(runID);
    return lock;
}

TEST(BackupLockStaleTest, Table) {
    TempDir dir;
    const std::string here = BackupLock::currentHost();
    // An active run of this process, to compare against.
    auto active = BackupLock::acquire(dir.path(), "1.0", kNow, orlim::SystemClock::instance(), 0ms);
    // While this holder lives, its run ID counts as active in this process; otherRun is a fresh ID
    // that no run uses.
    const std::string activeRun = *active->lock().runID;
    const std::string otherRun = orlim::Uuid::random().string();
    const pid_t dead = deadProcessID();

    struct Case {
        const char* what;
        BackupLock lock;
        bool stale;
    };
    // On another host, a heartbeat over 900 s old is stale and a future one is not, and a fresh
    // one wins even over a dead process; on this host, a dead process or ID 0 is stale while any
    // live one is not; in this process, only the run ID of an active run keeps the record.
    const Case cases[] = {
        {"heartbeat exactly 900 s old", record("elsewhere", ::getpid(), kNow - 900s, otherRun), false},
        {"heartbeat 901 s old", record("elsewhere", ::getpid(), kNow - 901s, otherRun), true},
        {"heartbeat in the future", record("elsewhere", ::getpid(), kNow + 1h, otherRun), false},
        {"other host, dead process, fresh heartbeat", record("elsewhere", dead, kNow, otherRun), false},
        {"this host, dead process", record(here, dead, kNow, otherRun), true},
        {"this host, live process of another program", record(here, ::getppid(), kNow, otherRun), false},
        {"this host, process 1 (not ours to signal when unprivileged)", record(here, 1, kNow, otherRun), false},
        {"this host, no process at all", record(here, 0, kNow, otherRun), true},
        {"this process, run still active", record(here, ::getpid(), kNow, activeRun), false},
        {"this process, run no longer active", record(here, ::getpid(), kNow, otherRun), true},
        {"this process, no run ID", record(here, ::getpid(), kNow, std::nullopt), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.lock.isStale(kNow), c.stale) << c.what;
    }
    active->release();
}

class BackupLockTest : public ::testing::Test {
protected:
    fs::path lockFile() const { return m_dir / "backup.lock"; }
    // Encodes a record the way acquire writes it, to plant another holder's lock.
    void writeRecord(const BackupLock& lock) const { m_dir.write("backup.lock", BackupFormat::encode(lock.toJson())); }

    TempDir m_dir;
    // refresh and the heartbeat thread take their time from this clock; acquire is given its time
    // directly.
    orlim::ManualClock m_clock{kNow};
};

TEST_F(BackupLockTest, FreeFolderIsTakenAndASecondRunInThisProcessIsRefusedUntilRelease) {
    auto holder = BackupLock::acquire(m_dir.path(), "2.1", kNow, m_clock, 0ms);
    const std::string text = TempDir::read(lockFile());
    // Listed alphabetically, so each key found after the previous one shows that the file's keys
    // are sorted.
    const char* keys[] = {"heartbeat", "host", "processID", "runID", "startedAt", "user", "veltoVersion"};
    std::size_t last = 0;
    for (const char* key : keys) {
        std::size_t at = text.find(std::string("\"") + key + "\"");
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << "keys are sorted";
        last = at;
    }
    auto onDisk = BackupLock::current(m_dir.path());
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(*onDisk, holder->lock());
    EXPECT_EQ(onDisk->startedAt, onDisk->heartbeat);
    EXPECT_TRUE(onDisk->isOwnedByThisProcess());
    EXPECT_EQ(onDisk->ownerDescription(), onDisk->user + " on " + BackupLock::currentHost());

    try {
        // Five seconds on, the record is fresh and belongs to an active run of this very process,
        // so even this process is refused; the error carries the owner description and startedAt.
        BackupLock::acquire(m_dir.path(), "2.1", kNow + 5s, m_clock, 0ms);
        FAIL() << "a live lock must refuse";
    } catch (const BackupEngineError& error) {
        EXPECT_EQ(error.kind(), BackupEngineError::Kind::locked);
        EXPECT_EQ(error.text(), onDisk->ownerDescription());
        EXPECT_EQ(error.since(), kNow);
    }
    EXPECT_EQ(BackupLock::current(m_dir.path()), onDisk) << "a refused taker changes nothing";

    holder->release();
    EXPECT_FALSE(fs::exists(lockFile()));
    auto second = BackupLock::acquire(m_dir.path(), "2.1", kNow + 5s, m_clock, 0ms);
    EXPECT_TRUE(fs::exists(lockFile()));
    second->release();
}

TEST_F(BackupLockTest, StaleAndUnreadableLocksAreTakenOver) {
    struct Case {
        const char* what;
        std::string contents;
    };
    // Stale records and files that do not parse as a full record, including a fractional heartbeat
    // and a process ID beyond 32 bits; garbage reads back from current as no lock.
    const Case cases[] = {
        {"dead process on this host", BackupFormat::encode(record(BackupLock::currentHost(), deadProcessID(), kNow, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F").toJson())},
        {"other host, heartbeat 901 s old", BackupFormat::encode(record("elsewhere", 4242, kNow - 901s, std::nullopt).toJson())},
        {"not JSON", "garbage"},
        {"empty object", "{}"},
        {"empty file", ""},
        {"fraction of a second", R"({"heartbeat":"2025-03-14T09:30:15.5Z","host":"h","processID":1,"startedAt":"2025-03-14T09:30:15Z","user":"u","veltoVersion":"1"})"},
        {"process ID beyond 32 bits", R"({"heartbeat":"2025-03-14T09:30:15Z","host":"h","processID":4294967296,"startedAt":"2025-03-14T09:30:15Z","user":"u","veltoVersion":"1"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_dir.write("backup.lock", c.contents);
        auto holder = BackupLock::acquire(m_dir.path(), "2.1", kNow, m_clock, 0ms);
        // The new record replaces the old one, and release clears it before the next case.
        EXPECT_EQ(BackupLock::current(m_dir.path()), holder->lock());
        holder->release();
    }
    m_dir.write("backup.lock", "garbage");
    EXPECT_FALSE(BackupLock::current(m_dir.path()));
}

TEST_F(BackupLockTest, LockOfAnotherHostWithFreshHeartbeatIsRespected) {
    // A heartbeat exactly 900 s old on another host is respected even with a dead process; one
    // second later it is stale.
    writeRecord(record("elsewhere", deadProcessID(), kNow - 900s, std::nullopt));
    EXPECT_THROW(BackupLock::acquire(m_dir.path(), "2.1", kNow, m_clock, 0ms), BackupEngineError);
    EXPECT_NO_THROW(BackupLock::acquire(m_dir.path(), "2.1", kNow + 1s, m_clock, 0ms)->release());
}

TEST_F(BackupLockTest, RefreshRewritesOnlyTheHeartbeatOfItsOwnFile) {
    auto holder = BackupLock::acquire(m_dir.path(), "2.1", kNow, m_clock, 0ms);
    // Only the clock moves; refresh writes its time into the heartbeat and keeps startedAt.
    m_clock.advance(75s);
    holder->refresh();
    auto onDisk = BackupLock::current(m_dir.path());
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->heartbeat, kNow + 75s);
    EXPECT_EQ(onDisk->startedAt, kNow);
    EXPECT_EQ(holder->lock().heartbeat, kNow) << "the holder's own record stays as written";

    // Another taker owns the file now: refresh and release leave it alone.
    const BackupLock other = record("elsewhere", 77, kNow, orlim::Uuid::random().string());
    writeRecord(other);
    holder->refresh();
    holder->release();
    EXPECT_EQ(BackupLock::current(m_dir.path()), other);
}

TEST_F(BackupLockTest, ReleaseActsOnceAndRefreshAfterItNeverRecreatesTheFile) {
    auto holder = BackupLock::acquire(m_dir.path(), "2.1", kNow, m_clock, 0ms);
    holder->release();
    EXPECT_FALSE(fs::exists(lockFile()));
    auto next = BackupLock::acquire(m_dir.path(), "2.1", kNow, m_clock, 0ms);
    // The old holder's second release and later refresh must neither delete nor rewrite the next
    // holder's file.
    holder->release();
    holder->refresh();
    EXPECT_EQ(BackupLock::current(m_dir.path()), next->lock());
    next->release();
}

TEST_F(BackupLockTest, HolderDroppedWithoutReleaseKeepsTheFolderHeld) {
    // Dropping the holder without release keeps both the file and its run active, so only
    // heartbeat age frees the folder: refused at 900 s, taken at 901 s.
    BackupLock::acquire(m_dir.path(), "2.1", kNow, m_clock, 0ms).reset();
    EXPECT_TRUE(fs::exists(lockFile()));
    EXPECT_THROW(BackupLock::acquire(m_dir.path(), "2.1", kNow + 900s, m_clock, 0ms), BackupEngineError);
    EXPECT_NO_THROW(BackupLock::acquire(m_dir.path(), "2.1", kNow + 901s, m_clock, 0ms)->release());
}

TEST_F(BackupLockTest, HeartbeatThreadRefreshesAndStopsAtOnceWithItsHolder) {
    // A 1 ms interval lets the heartbeat thread fire almost at once; kNow + 60 s on disk can only
    // come from a write made after the clock moved.
    auto holder = BackupLock::acquire(m_dir.path(), "2.1", kNow, m_clock, 1ms);
    m_clock.set(kNow + 60s);
    // The guard only turns a heartbeat that never comes into a failure.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::optional<BackupLock> onDisk;
    do {
        std::this_thread::yield();
        onDisk = BackupLock::current(m_dir.path());
    } while ((!onDisk || onDisk->heartbeat != kNow + 60s) && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->heartbeat, kNow + 60s);
    holder->release();
    holder.reset();

    // A holder with an hour between heartbeats still stops at once.
    auto slow = BackupLock::acquire(m_dir.path(), "2.1", kNow, m_clock, 1h);
    const auto start = std::chrono::steady_clock::now();
    slow.reset();
    // The bound is generous; waiting out the hour would fail it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
}

TEST_F(BackupLockTest, UnwritableFolderThrowsTheFileSystemError) {
    // A regular file where the folder should be makes acquire throw the file system error, not a
    // locked error.
    m_dir.write("blocked", "a file where the instance folder should be");
    EXPECT_THROW(BackupLock::acquire(m_dir / "blocked", "2.1", kNow, m_clock, 0ms), fs::filesystem_error);
}

TEST_F(BackupLockTest, LockFileThatCannotBeReadIsLeftAloneAndTheErrorNamesIt) {
    // As root nothing is unreadable by its mode: a folder under the lock's name.
    const fs::path lock = m_dir / "backup.lock";
    // A directory named backup.lock is no regular file; acquire must throw an error naming that
    // path and notRegularFile, and leave the directory in place.
    fs::create_directories(lock / "inside");
    try {
        BackupLock::acquire(m_dir.path(), "2.1", kNow, m_clock, 0ms);
        ADD_FAILURE() << "the lock was taken";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), lock);
        EXPECT_EQ(error.code(), orlim::fileio::make_error_code(orlim::fileio::FileIoError::notRegularFile));
        const std::string text = error.what();
        EXPECT_NE(text.find("run lock"), std::string::npos) << text;
        EXPECT_NE(text.find("cannot be read"), std::string::npos) << text;
        EXPECT_NE(text.find(lock.string()), std::string::npos) << text;
    }
    EXPECT_TRUE(fs::exists(lock / "inside")) << "never overwritten unread";
    fs::remove_all(lock);
    EXPECT_NO_THROW(BackupLock::acquire(m_dir.path(), "2.1", kNow, m_clock, 0ms)->release());
}

// Several processes race for one free folder: exactly one wins.
TEST_F(BackupLockTest, OfProcessesRacingForAFreeFolderExactlyOneWins) {
    constexpr int kProcesses = 6;
    for (int round = 0; round < 5; ++round) {
        fs::remove(lockFile());
        // go starts all children at once, results carries one byte per child, and done holds every
        // child alive until the parent closes it.
        int go[2];
        int results[2];
        int done[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(results), 0);
        ASSERT_EQ(::pipe(done), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kProcesses; ++i) {
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(go[1]);
                ::close(done[1]);
                char signal;
                // read returns 0 only at end of file, once the parent's write end of go is closed;
                // any other result leaves outcome at E.
                ssize_t got = ::read(go[0], &signal, 1);
                // W won, L was refused as locked, E failed in some other way.
                char outcome = 'E';
                if (got == 0) {
                    try {
                        // The holder is dropped at once without release, which leaves the file
                        // held.
                        BackupLock::acquire(m_dir.path(), "race", kNow, orlim::SystemClock::instance(), 0ms);
                        outcome = 'W';
                    } catch (const BackupEngineError&) {
                        outcome = 'L';
                    } catch (...) {
                    }
                }
                ssize_t written = ::write(results[1], &outcome, 1);
                // The winner stays alive until every other has tried, so its
                // lock is not stale by a dead process.
                got = ::read(done[0], &signal, 1);
                ::_exit(written == 1 ? 0 : 1);
            }
            children.push_back(child);
        }
        ::close(go[0]);
        ::close(go[1]);  // end-of-file on the pipe starts all of them at once
        ::close(results[1]);
        std::string outcomes;
        char c;
        // Stops once every child has reported or all write ends are closed; a short count fails
        // below.
        while (outcomes.size() < static_cast<std::size_t>(kProcesses) && ::read(results[0], &c, 1) == 1) {
            outcomes.push_back(c);
        }
        ::close(results[0]);
        ::close(done[0]);
        ::close(done[1]);
        // done's write end was closed above, ending each child's wait, so waitpid returns.
        for (pid_t child : children) {
            ::waitpid(child, nullptr, 0);
        }
        ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(kProcesses)) << outcomes;
        // One winner and five refusals; the remaining record comes from this round, since its file
        // was removed at the start.
        EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 'W'), 1) << outcomes;
        EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 'L'), kProcesses - 1) << outcomes;
        auto winner = BackupLock::current(m_dir.path());
        ASSERT_TRUE(winner);
        EXPECT_EQ(winner->veltoVersion, "race");
    }
}

}  // namespace
}  // namespace velto

/*
 * Tests BackupRepository::applyRetention and deleteBackup on a real instance folder. Backups are
 * written so that each holds one object of its own, numbered by its finishing day, so the number
 * of removed objects follows from the removed backups. Retention takes a keep count and a keep age
 * in days, each switched off by zero or a negative number; a backup goes if either rule removes
 * it, an instance's newest complete backup always stays, and objects no backup names are collected
 * even when no backup is removed. Further tests cover partial backups, instances sharing a folder,
 * stray copies of backup folders, the backup lock and deleting one backup.
 */
#include <limits>

#include <gtest/gtest.h>

#include "archive/instance_folder_fixture.hpp"
#include "veltocore/archive/backup_engine_error.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velto::testing::TempDir;

class RetentionTest : public velto::testing::InstanceFolderFixture {
protected:
    // Backups finished on the given days, oldest first; returns their IDs.
    std::vector<std::string> backupsOnDays(const std::vector<int>& days) {
        std::vector<std::string> ids;
        for (int day : days) {
            ids.push_back(writeBackup(day, {day}));
        }
        return ids;
    }
    // completeBackups lists newest first, which is the order every expected list below follows.
    std::vector<std::string> remaining() const {
        std::vector<std::string> ids;
        for (const BackupManifest& manifest : repository().completeBackups()) {
            ids.push_back(manifest.backupID);
        }
        return ids;
    }
};

TEST_F(RetentionTest, ByCountAndAge) {
    // Five backups finished one minute after the start of days 0, 10, 20, 30, 40.
    const orlim::SysTime day40 = epoch() + 40 * kDay + 60s;
    struct Case {
        const char* what;
        std::int64_t keepCount;
        std::int64_t keepDays;
        orlim::SysTime now;
        std::vector<int> removed;  // positions, oldest = 0
    };
    // Backups finished on days 0 to 40. At day40 + 20 days the day-30 backup is exactly 30 days
    // old and stays while day 20 is 40 days old and goes. At day40 + 5 days the count rule and the
    // age rule (cutoff day 15) both remove days 0 and 10; at day40 + 15 days the age cutoff
    // reaches day 25, so day 20 goes too and the union is three backups.
    const Case cases[] = {
        {"both rules off", 0, 0, day40 + 1000 * kDay, {}},
        {"count 3", 3, 0, day40, {1, 0}},
        {"count 1 keeps only the newest", 1, 0, day40, {3, 2, 1, 0}},
        {"count beyond the number of backups", 9, 0, day40, {}},
        {"30 days: exactly 30 days old stays", 0, 30, day40 + 20 * kDay, {2, 1, 0}},
        {"30 days: one second older goes", 0, 30, day40 + 20 * kDay + 1s, {3, 2, 1, 0}},
        {"the newest stays however old", 0, 30, day40 + 1000 * kDay, {3, 2, 1, 0}},
        {"count 3 or 30 days, whichever applies first", 3, 30, day40 + 5 * kDay, {1, 0}},
        {"30 days or count 3, whichever applies first", 3, 30, day40 + 15 * kDay, {2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty instance folder, so earlier removals do not carry over.
        fs::remove_all(instance());
        const std::vector<std::string> ids = backupsOnDays({0, 10, 20, 30, 40});
        // Object 99 is named by no backup, so it is collected in every case, including when both
        // rules are off.
        const std::string garbage = put(99);
        std::vector<std::string> expectedRemoved;
        for (int position : c.removed) {
            expectedRemoved.push_back(ids[static_cast<std::size_t>(position)]);
        }
        const BackupRepository::CleanupResult result = repository().applyRetention(c.keepCount, c.keepDays, c.now);
        EXPECT_EQ(result.removedBackups, expectedRemoved);
        EXPECT_EQ(result.removedObjects, static_cast<std::int64_t>(expectedRemoved.size()) + 1)
            << "each removed backup held one object of its own, and garbage is collected whatever the rules";
        EXPECT_FALSE(store().hasObject(garbage));
        EXPECT_EQ(remaining().size(), ids.size() - expectedRemoved.size());
        for (const std::string& id : expectedRemoved) {
            EXPECT_FALSE(fs::exists(repository().backupDirectory(id)));
        }
        expectVerifies();
    }
}

TEST_F(RetentionTest, NumbersBeyondTheClocksRangeKeepEverything) {
    // Settings are 64-bit; a forced "keep for ever" may be any large number.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const orlim::SysTime now = epoch() + 400 * kDay;
    struct Case {
        const char* what;
        std::int64_t keepCount;
        std::int64_t keepDays;
        std::vector<int> removed;  // positions, oldest = 0
    };
    // Backups on days 0, 200 and 300, judged at day 400. With a 250-day age the cutoff is day 150,
    // so only day 0 goes; with count 1 the two older go. Huge values must keep everything rather
    // than wrap to small numbers: 2^32 + 1 cut to 32 bits would read as 1 and remove two backups.
    const Case cases[] = {
        {"106,751 days still fits the clock", 0, 106751, {}},
        {"106,752 days reaches past it", 0, 106752, {}},
        {"200,000 days", 0, 200000, {}},
        {"999,999 days", 0, 999999, {}},
        {"the largest number of days", 0, kMax, {}},
        {"a count of 2^32 + 1 is not 1", 4294967297, 0, {}},
        {"the largest count", kMax, 0, {}},
        {"both huge", kMax, kMax, {}},
        {"a huge count leaves the age rule working", kMax, 250, {0}},
        {"huge days leave the count rule working", 1, 200000, {1, 0}},
        {"negative numbers switch the rules off", -1, std::numeric_limits<std::int64_t>::min(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(instance());
        const std::vector<std::string> ids = backupsOnDays({0, 200, 300});
        std::vector<std::string> expectedRemoved;
        for (int position : c.removed) {
            expectedRemoved.push_back(ids[static_cast<std::size_t>(position)]);
        }
        EXPECT_EQ(repository().applyRetention(c.keepCount, c.keepDays, now).removedBackups, expectedRemoved);
        EXPECT_EQ(remaining().size(), ids.size() - expectedRemoved.size());
        expectVerifies();
    }
    // A moment near the start of the clock's range cannot reach back further.
    fs::remove_all(instance());
    backupsOnDays({0, 10});
    // Near SysTime::min() a 30-day cutoff would fall before the clock's range; nothing must be
    // removed.
    const orlim::SysTime earliest = orlim::SysTime::min() + 5 * kDay;
    EXPECT_TRUE(repository().applyRetention(0, 30, earliest).removedBackups.empty());
}

TEST_F(RetentionTest, SingleBackupIsKeptWhateverTheRule) {
    const std::string only = writeBackup(0, {1});
    // Even 5000 days on, the only backup is also the newest, so it stays under every rule.
    for (auto [count, days] : {std::pair{1, 0}, {0, 1}, {1, 1}, {5, 5}}) {
        EXPECT_TRUE(repository().applyRetention(count, days, epoch() + 5000 * kDay).removedBackups.empty());
    }
    EXPECT_EQ(remaining(), std::vector<std::string>{only});
    expectVerifies();
}

TEST_F(RetentionTest, PartialBackupsAreNeverRemovedAndKeepTheirObjects) {
    backupsOnDays({0, 1, 2});
    // The partial backup names objects 100, 101 and 102; count 1 removes two of the three complete
    // backups, while the partial is neither counted nor removed and collection keeps its objects.
    const std::string partial = writePartial(-5, {100, 101}, {102});
    const auto result = repository().applyRetention(1, 0, epoch() + 3 * kDay);
    EXPECT_EQ(result.removedBackups.size(), 2u);
    EXPECT_EQ(repository().partialBackupIDs(), std::vector<std::string>{partial});
    for (int n : {100, 101, 102}) {
        EXPECT_TRUE(store().hasObject(nameOf(n))) << n;
    }
    expectVerifies();
}

// Servers on one host share a folder: an instance's retention counts and
// removes only its own backups, and the collection keeps what the others'
// backups name.
TEST_F(RetentionTest, AnInstancesRetentionLeavesTheOthersBackups) {
    const InstanceDescriptor prod{orlim::Uuid::random(), "Prod", "https://test.example", "test.example", ""};
    const InstanceDescriptor test{orlim::Uuid::random(), "Test", "https://test.example:8443", "test.example", ""};
    m_instanceNamed = prod;
    const std::vector<std::string> prods = backupsOnDays({0, 10, 20});
    m_instanceNamed = test;
    const std::vector<std::string> tests = backupsOnDays({5, 15});
    const orlim::SysTime now = epoch() + 30 * kDay;

    // Retention for prod counts only prod's backups: count 1 keeps prods[2] and removes prods[1]
    // and prods[0], even though tests' backups fall in between.
    auto result = repository().applyRetention(1, 0, now, nullptr, prod);
    EXPECT_EQ(result.removedBackups, (std::vector<std::string>{prods[1], prods[0]}));
    EXPECT_EQ(remaining(), (std::vector<std::string>{prods[2], tests[1], tests[0]}));

    // By age, the newest of the instance stays whatever its age.
    result = repository().applyRetention(0, 1, now, nullptr, test);
    EXPECT_EQ(result.removedBackups, std::vector<std::string>{tests[0]});
    result = repository().applyRetention(0, 1, now, nullptr, prod);
    EXPECT_TRUE(result.removedBackups.empty());
    EXPECT_EQ(remaining(), (std::vector<std::string>{prods[2], tests[1]}));
    // Objects 15 and 20 belong to the two kept backups, so collection leaves them.
    for (int day : {15, 20}) EXPECT_TRUE(store().hasObject(nameOf(day))) << day;

    // Added again under a new id, the same server's backups are still its own.
    InstanceDescriptor readded = prod;
    // Only the id changes, yet prods[2] is still counted as this instance's and removed by count
    // 1, so matching does not rest on the id alone.
    readded.id = orlim::Uuid::random();
    m_instanceNamed = readded;
    const std::vector<std::string> later = backupsOnDays({25});
    result = repository().applyRetention(1, 0, now, nullptr, readded);
    EXPECT_EQ(result.removedBackups, std::vector<std::string>{prods[2]});
    EXPECT_EQ(remaining(), (std::vector<std::string>{later[0], tests[1]}));
    expectVerifies();
}

TEST_F(RetentionTest, StrayCopiesNeitherTakeABackupsPlaceNorGo) {
    const orlim::SysTime now = epoch() + 20 * kDay + 1h;
    // Appended to a backup ID to name a copied folder beside the original.
    const std::string conflicted = " (conflicted copy 2026-12-15)";
    struct Case {
        const char* what;
        int copyOf;  // position of the copied backup, oldest = 0
        bool olderName;  // the copy named after an older backup ID, finished then
        bool genuineGone;
        std::int64_t keepCount;
        std::int64_t keepDays;
        std::vector<int> removed;  // positions, oldest = 0
    };
    // With keep 1 and a copy of the newest, the copy does not count as the kept newest, so days 0
    // and 10 go while the copy stays. With the newest's own folder deleted, day 10 is the newest
    // genuine backup and only day 0 goes.
    const Case cases[] = {
        {"keep 1 with a copy of the newest", 2, false, false, 1, 0, {1, 0}},
        {"keep 2 with a copy of the newest", 2, false, false, 2, 0, {0}},
        {"keep 2 with a copy of the oldest", 0, false, false, 2, 0, {0}},
        {"keep 1 with a copy whose backup is gone", 2, false, true, 1, 0, {0}},
        {"30 days with an old copy of the middle one under an older ID", 1, true, false, 0, 30, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(instance());
        const std::vector<std::string> ids = backupsOnDays({0, 10, 20});
        const std::string original = ids[static_cast<std::size_t>(c.copyOf)];
        const std::string copy =
            c.olderName ? BackupFormat::backupID(epoch() - 50 * kDay) : original + conflicted;
        fs::copy(repository().backupDirectory(original), repository().backupDirectory(copy),
                 fs::copy_options::recursive);
        if (c.olderName) {
            // The copy's manifest keeps the original's backupID and gets a finishing time 50 days
            // before the epoch; older than 30 days, it is still not removed and does not displace
            // the genuine backups.
            BackupManifest claimed = *repository().manifest(original);
            claimed.finishedAt = epoch() - 50 * kDay;
            claimed.writeTo(repository().backupDirectory(copy));
        }
        // Ends up holding the backups that must still exist after retention: all IDs minus the
        // deleted original and the expected removals.
        std::vector<std::string> genuine = ids;
        if (c.genuineGone) {
            fs::remove_all(repository().backupDirectory(original));
            std::erase(genuine, original);
        }
        std::vector<std::string> expectedRemoved;
        for (int position : c.removed) {
            expectedRemoved.push_back(ids[static_cast<std::size_t>(position)]);
            std::erase(genuine, ids[static_cast<std::size_t>(position)]);
        }

        EXPECT_EQ(repository().applyRetention(c.keepCount, c.keepDays, now).removedBackups, expectedRemoved);
        for (const std::string& id : genuine) {
            EXPECT_TRUE(fs::exists(repository().backupDirectory(id) / "manifest.json")) << id << " must be kept";
        }
        for (const std::string& id : expectedRemoved) {
            EXPECT_FALSE(fs::exists(repository().backupDirectory(id))) << id;
        }
        EXPECT_TRUE(fs::exists(repository().backupDirectory(copy) / "manifest.json")) << "the copy is left alone";
        expectVerifies();
    }
}

TEST_F(RetentionTest, LiveRunRefusesRetentionAndDeletionOutsideIt) {
    const std::vector<std::string> ids = backupsOnDays({0, 10});
    // Taken with a zero wait, so the lock is held here as a running backup would hold it.
    auto run = BackupLock::acquire(instance(), "engine", orlim::SystemClock::instance().now(),
                                   orlim::SystemClock::instance(), 0ms);
    // While another holder has the lock, each maintenance entry point throws instead of waiting,
    // and nothing is removed.
    EXPECT_THROW(repository().applyRetention(1, 0, epoch() + 20 * kDay), BackupEngineError);
    EXPECT_THROW(repository().deleteBackup(ids[0]), BackupEngineError);
    EXPECT_THROW(repository().collectGarbage(), BackupEngineError);
    EXPECT_THROW(repository().packLooseObjects(), BackupEngineError);
    EXPECT_EQ(remaining().size(), 2u);

    // The run itself passes its lock.
    EXPECT_EQ(repository().applyRetention(1, 0, epoch() + 20 * kDay, run.get()).removedBackups,
              std::vector<std::string>{ids[0]});
    run->release();
    EXPECT_NO_THROW(repository().deleteBackup(ids[1]));
    // deleteBackup took the lock itself and released it afterwards, so no lock file remains.
    EXPECT_FALSE(fs::exists(instance() / "backup.lock")) << "a lock taken for maintenance is released";
    expectVerifies();
}

TEST_F(RetentionTest, DeletingABackupCollectsWhatOnlyItHeld) {
    const std::string file = putFile("package bytes");
    // first holds objects 1 and 2 and a stored file; second holds 2 and 3, so deleting first frees
    // object 1 and the file but not object 2.
    const std::string first = writeBackup(0, {1, 2}, {file});
    const std::string second = writeBackup(1, {2, 3});
    const auto result = repository().deleteBackup(first);
    EXPECT_EQ(result.removedBackups, std::vector<std::string>{first});
    EXPECT_EQ(result.removedObjects, 1);
    EXPECT_EQ(result.removedFiles, 1);
    // bytesFreed also counts object 1, so it exceeds the file's 13 bytes.
    EXPECT_GT(result.bytesFreed, static_cast<std::int64_t>(std::string("package bytes").size()));
    EXPECT_FALSE(store().hasObject(nameOf(1)));
    EXPECT_TRUE(store().hasObject(nameOf(2)));
    EXPECT_FALSE(store().hasFile(file));

    const std::string stray = put(99);
    // Deleting a backup that is already gone throws before any collection, so the unreferenced
    // object survives.
    EXPECT_THROW(repository().deleteBackup(first), fs::filesystem_error) << "a missing backup";
    EXPECT_TRUE(store().hasObject(stray)) << "nothing is collected after a failed deletion";
    // An ID that is a path, or the folder name of a partial backup, is rejected as an invalid
    // argument.
    EXPECT_THROW(repository().deleteBackup("../instance"), std::invalid_argument);
    EXPECT_THROW(repository().deleteBackup(writePartial(5, {}) + ".partial"), std::invalid_argument);
    EXPECT_EQ(repository().completeBackups().size(), 1u);
    expectVerifies();
}

}  // namespace
}  // namespace velto

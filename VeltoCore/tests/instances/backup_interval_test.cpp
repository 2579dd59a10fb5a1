/*
 * Checks BackupInterval, which decides whether a new backup may start from the last complete
 * backup, a minimum gap in hours, and whether an interrupted backup is waiting. The first tests
 * call the time-based check directly. The fixture tests build a repository folder of manifests and
 * partial folders, and let the check find the last backup itself, optionally for one instance
 * only. Decisions compare as values, so a tooSoon result carries both the last backup time and the
 * earliest allowed time. The last test covers how an hour count is worded.
 */
#include "veltocore/instances/backup_interval.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include <orlim/iso8601.hpp>

#include "testsupport/temp_dir.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/backup_manifest.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/partial_backup_state.hpp"

namespace velto {
namespace {

using orlim::SysTime;
using Decision = BackupInterval::Decision;

// The parse result is dereferenced unchecked, so every literal passed here must be a valid ISO
// 8601 time.
SysTime at(const char* iso) {
    return *orlim::parseISO8601(iso);
}

// With 24 hours and a last backup at 10:00 on 1 March, the next allowed time is 10:00 on 2 March,
// and that instant itself is already allowed.
TEST(BackupIntervalTest, AllowedFromExactlyTheNextTime) {
    const SysTime last = at("2026-03-01T10:00:00Z");
    EXPECT_EQ(BackupInterval::check(last, 24, false, at("2026-03-02T09:59:59Z")),
              Decision::tooSoon(last, at("2026-03-02T10:00:00Z")));
    EXPECT_EQ(BackupInterval::check(last, 24, false, at("2026-03-02T10:00:00Z")), Decision::allowed());
    // One nanosecond short of the boundary is still too soon, so the comparison works at full
    // clock resolution and not in whole seconds.
    EXPECT_EQ(BackupInterval::check(last, 24, false, at("2026-03-02T10:00:00Z") - std::chrono::nanoseconds(1)),
              Decision::tooSoon(last, at("2026-03-02T10:00:00Z")));
}

// Four ways past the minimum: a zero minimum, a negative one, an interrupted backup to resume
// (third argument true), or no last backup at all.
TEST(BackupIntervalTest, NoMinimumInterruptedOrNoBackupIsAllowed) {
    const SysTime last = at("2026-03-01T10:00:00Z");
    const SysTime soon = last + std::chrono::seconds(1);
    EXPECT_TRUE(BackupInterval::check(last, 0, false, soon).isAllowed());
    // Negative hours act like zero rather than being rejected.
    EXPECT_TRUE(BackupInterval::check(last, -5, false, soon).isAllowed());
    EXPECT_TRUE(BackupInterval::check(last, 24, true, last + std::chrono::minutes(1)).isAllowed());
    EXPECT_TRUE(BackupInterval::check(std::nullopt, 24, false, soon).isAllowed());
}

// The largest int64 hour count cannot be added to a time without overflow; the next time saturates
// at SysTime::max(), so even a far later date stays too soon.
TEST(BackupIntervalTest, HugeMinimumsStayTooSoonWithoutOverflow) {
    const SysTime last = at("2026-03-01T10:00:00Z");
    Decision decision = BackupInterval::check(last, std::numeric_limits<std::int64_t>::max(), false,
                                              at("2200-01-01T00:00:00Z"));
    ASSERT_EQ(decision.kind(), Decision::Kind::tooSoon);
    EXPECT_EQ(decision.last(), last);
    EXPECT_EQ(decision.next(), SysTime::max());
}

// Equality looks at both the case and the stored times, so two tooSoon results with different next
// times differ.
TEST(BackupIntervalTest, DecisionsCompareByCaseAndDates) {
    const SysTime a = at("2026-03-01T10:00:00Z");
    const SysTime b = at("2026-03-02T10:00:00Z");
    EXPECT_EQ(Decision::tooSoon(a, b), Decision::tooSoon(a, b));
    EXPECT_NE(Decision::tooSoon(a, b), Decision::tooSoon(a, a));
    EXPECT_NE(Decision::tooSoon(a, b), Decision::allowed());
}

// An instance folder with complete and interrupted backups.
class BackupIntervalRepositoryTest : public ::testing::Test {
protected:
    // `instance`: the one the manifest names, a new one by default.
    static InstanceDescriptor instanceAt(const char* url) {
        // Each call makes a fresh random id, so two descriptors for one URL differ only by id.
        return InstanceDescriptor{orlim::Uuid::random(), "Jamf", url, "jamf.example.com", "client"};
    }
    // Writes a finished manifest under an ID derived from the start time, and returns that ID so a
    // partial backup can name it as parent.
    std::string writeComplete(const char* started, const char* finished,
                              const InstanceDescriptor& instance = instanceAt("https://jamf.example.com")) {
        BackupManifest manifest;
        manifest.formatVersion = BackupFormat::formatVersion;
        manifest.backupID = BackupFormat::backupID(at(started));
        manifest.instance = instance;
        manifest.veltoVersion = "test";
        manifest.startedAt = at(started);
        manifest.finishedAt = at(finished);
        manifest.writeTo(repository.backupDirectory(manifest.backupID));
        return manifest.backupID;
    }
    // With `parent`, a state.json that names it.
    void writePartial(const char* started, std::optional<std::string> parent = std::nullopt) {
        // The partial's ID also comes from its start time; without a parent no state.json is
        // written and the folder stays empty.
        const std::string id = BackupFormat::backupID(at(started));
        std::filesystem::create_directories(repository.partialDirectory(id));
        if (parent) PartialBackupState(id, at(started), parent, BackupOptions{}, 0).save(repository.partialDirectory(id));
    }

    testing::TempDir dir;
    // The repository lives in a host-named subfolder of the temp dir, which is where the
    // unlistable-folder test plants a file.
    BackupRepository repository{dir / "jamf.example.com"};
};

TEST_F(BackupIntervalRepositoryTest, TheNewestCompleteBackupDecides) {
    // An empty repository has no last backup, so the check allows it.
    EXPECT_TRUE(BackupInterval::check(repository, 24, at("2026-03-01T10:00:00Z")).isAllowed());

    // The older backup finished later; the newest by ID is the one that counts.
    writeComplete("2026-03-01T08:00:00Z", "2026-03-01T11:30:00Z");
    // This one started later, so its ID is newer and its 10:00 finish is the last backup: too soon
    // until 10:00 next day, although the other finished at 11:30.
    writeComplete("2026-03-01T09:00:00Z", "2026-03-01T10:00:00Z");
    EXPECT_EQ(BackupInterval::check(repository, 24, at("2026-03-02T09:59:59Z")),
              Decision::tooSoon(at("2026-03-01T10:00:00Z"), at("2026-03-02T10:00:00Z")));
    EXPECT_TRUE(BackupInterval::check(repository, 24, at("2026-03-02T10:00:00Z")).isAllowed());
    // A zero minimum allows a run one second after the last backup.
    EXPECT_TRUE(BackupInterval::check(repository, 0, at("2026-03-01T10:00:01Z")).isAllowed());

    writePartial("2026-03-01T10:30:00Z");
    // Any interrupted backup in the folder, here one without a state.json, allows an immediate run
    // to resume it.
    EXPECT_TRUE(BackupInterval::check(repository, 24, at("2026-03-01T10:31:00Z")).isAllowed());
}

// Two servers on one host share the folder: each instance's own backups and
// interrupted backups decide.
TEST_F(BackupIntervalRepositoryTest, OnlyTheInstancesOwnBackupsDecide) {
    const InstanceDescriptor prod = instanceAt("https://jamf.example.com");
    const InstanceDescriptor test = instanceAt("https://jamf.example.com:8443");
    // Prod's backup ID is kept so the partial below can name it as parent.
    const std::string prodBackup = writeComplete("2026-03-01T08:00:00Z", "2026-03-01T08:30:00Z", prod);
    writeComplete("2026-03-01T09:00:00Z", "2026-03-01T10:00:00Z", test);
    // Prod's own last finish is 08:30, so 08:00 next day is still too soon; test's later backup
    // plays no part.
    EXPECT_EQ(BackupInterval::check(repository, 24, at("2026-03-02T08:00:00Z"), prod),
              Decision::tooSoon(at("2026-03-01T08:30:00Z"), at("2026-03-02T08:30:00Z")));
    // A URL with an extra path is another instance, with no backups of its own.
    EXPECT_TRUE(
        BackupInterval::check(repository, 24, at("2026-03-02T08:00:00Z"), instanceAt("https://jamf.example.com/other"))
            .isAllowed());
    // Added again under a new id, the server's backups are still its own.
    EXPECT_EQ(BackupInterval::check(repository, 24, at("2026-03-02T08:00:00Z"), instanceAt("https://jamf.example.com")),
              Decision::tooSoon(at("2026-03-01T08:30:00Z"), at("2026-03-02T08:30:00Z")));

    // Prod's interrupted backup lets prod go on, and not test.
    writePartial("2026-03-01T11:00:00Z", prodBackup);
    // The partial names prod's backup as parent, so prod may resume at once while test stays bound
    // by its 10:00 finish.
    EXPECT_TRUE(BackupInterval::check(repository, 24, at("2026-03-01T11:30:00Z"), prod).isAllowed());
    EXPECT_EQ(BackupInterval::check(repository, 24, at("2026-03-01T11:30:00Z"), test),
              Decision::tooSoon(at("2026-03-01T10:00:00Z"), at("2026-03-02T10:00:00Z")));
    // Without an instance, every backup of the folder counts.
    EXPECT_TRUE(BackupInterval::check(repository, 24, at("2026-03-01T11:30:00Z")).isAllowed());
}

TEST_F(BackupIntervalRepositoryTest, AFolderThatCannotBeListedAllowsTheBackup) {
    // A plain file at the backups path makes listing fail, and the failure counts as no backups
    // rather than as an error.
    dir.write("jamf.example.com/backups", "a file where the backups folder should be");
    EXPECT_TRUE(BackupInterval::check(repository, 24, at("2026-03-01T10:00:00Z")).isAllowed());
}

// Whole weeks win, then whole days, else hours: 1680 is 10 weeks, 720 is 30 days since 720/168 is
// not whole, 25 stays in hours, and 0 reads no minimum.
TEST(BackupIntervalTest, DescribeWordsWeeksBeforeDaysBeforeHours) {
    struct Case {
        std::int64_t hours;
        const char* text;
    } cases[] = {{0, "no minimum"}, {1, "1 hour"},    {6, "6 hours"},   {12, "12 hours"},
                 {25, "25 hours"},  {24, "1 day"},    {48, "2 days"},   {72, "3 days"},
                 {720, "30 days"},  {168, "1 week"},  {336, "2 weeks"}, {1008, "6 weeks"},
                 {8760, "365 days"}, {1680, "10 weeks"}};
    for (const Case& c : cases) {
        // Streaming the hour count labels which case failed.
        EXPECT_EQ(BackupInterval::describe(c.hours), c.text) << c.hours;
    }
}

}  // namespace
}  // namespace velto

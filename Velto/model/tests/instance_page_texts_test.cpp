/*
 * Tests the text and layout builders behind the instance page: notes, header, backup rows, toolbar
 * items, alerts and schedule lines. Each builder gets fixed inputs: a fixed instant kNow, the
 * en_US locale and the UTC zone. Its output is then compared with literal strings, so these tests
 * pin down the exact wording and formatting, including narrow no-break spaces before AM. Manifests
 * and section summaries come from small helpers, and no files are touched.
 */
#include <gtest/gtest.h>

#include <veltocore/archive/backup_format.hpp>

#include "veltomodel/instance_page_alert.hpp"
#include "veltomodel/instance_page_backup_row.hpp"
#include "veltomodel/instance_page_header.hpp"
#include "veltomodel/instance_page_notes.hpp"
#include "veltomodel/instance_page_schedule.hpp"
#include "veltomodel/instance_page_toolbar.hpp"

namespace {

using namespace velto;
using namespace std::chrono_literals;
using Tone = SectionLine::Tone;

constexpr std::string_view kLocale = "en_US";
constexpr std::string_view kZone = "UTC";
// Fixed clock at 9:00 UTC; every time below is relative to it. For example, backup(2h) finishes at
// 7:00 AM, as the row test expects.
const orlim::SysTime kNow = orlim::SysTime(std::chrono::sys_days(std::chrono::year(2026) / 3 / 14)) + 9h;

// Finished `ago` before kNow and started 75 s earlier, so its duration reads "1m 15s". Marking it
// encrypted only sets an empty encryption reference.
BackupManifest backup(std::chrono::seconds ago, bool encrypted = false) {
    BackupManifest manifest;
    manifest.finishedAt = kNow - ago;
    manifest.startedAt = manifest.finishedAt - 75s;
    manifest.backupID = BackupFormat::backupID(manifest.startedAt);
    if (encrypted) manifest.encryption = BackupManifest::EncryptionRef{};
    return manifest;
}

// The id doubles as the title; counts and message default to empty.
SectionSummary section(const std::string& id, SectionSummary::Status status, ChangeCounts counts = {},
                       std::optional<std::string> message = std::nullopt) {
    SectionSummary summary;
    summary.id = id;
    summary.title = id;
    summary.status = status;
    summary.counts = counts;
    summary.message = std::move(message);
    return summary;
}

TEST(InstancePageNotesTest, EncryptionNotesCountThePlainBackups) {
    struct Case {
        int plain;
        int encrypted;
        bool encrypt;
        bool locked;
        std::vector<std::string> texts;
    };
    const std::string keep =
        " The next backup will be encrypted; the older ones stay readable without the key until retention removes them.";
    const std::string lockedText =
        "These backups are encrypted and the organisation key is not installed on this Mac: you can see the list, "
        "but not explore them or open their reports.";
    // Cases are plain count, encrypted count, encrypt on, locked, and the expected texts. With no
    // encrypted backup yet the plain ones are called "existing"; otherwise they are "older" and
    // counted. There is no plain note when encryption is off or nothing is plain. The locked note
    // always comes last.
    const std::vector<Case> cases = {
        {3, 0, true, false, {"Backups are to be encrypted, but the existing 3 backups are not." + keep}},
        {1, 0, true, false, {"Backups are to be encrypted, but the existing backup is not." + keep}},
        {2, 1, true, false,
         {"2 older backups were made before encryption was switched on and are not encrypted. They stay readable "
          "without the key until retention removes them."}},
        {1, 2, true, false,
         {"1 older backup was made before encryption was switched on and is not encrypted. It stays readable "
          "without the key until retention removes it."}},
        {3, 0, false, false, {}},
        {0, 2, true, false, {}},
        {0, 0, true, false, {}},
        {0, 2, false, true, {lockedText}},
        {1, 1, true, true,
         {"1 older backup was made before encryption was switched on and is not encrypted. It stays readable "
          "without the key until retention removes it.",
          lockedText}},
    };
    for (const Case& c : cases) {
        std::vector<BackupManifest> backups;
        // Encrypted backups are 1 to n hours old and plain ones 10 or more hours, so in mixed
        // cases the plain backups are the older ones.
        for (int i = 0; i < c.encrypted; ++i) backups.push_back(backup(std::chrono::hours(i + 1), true));
        for (int i = 0; i < c.plain; ++i) backups.push_back(backup(std::chrono::hours(i + 10), false));
        std::vector<std::string> texts;
        for (const auto& note : InstancePageNotes::encryptionNotes(backups, c.encrypt, c.locked)) {
            texts.push_back(note.text);
            // The locked note uses a closed lock symbol; the plain-backups note uses the open lock
            // with a warning badge.
            EXPECT_EQ(note.symbol, note.text == lockedText ? "lock.fill" : "lock.open.trianglebadge.exclamationmark");
        }
        EXPECT_EQ(texts, c.texts) << c.plain << " plain, " << c.encrypted << " encrypted";
    }
}

TEST(InstancePageNotesTest, LockNoteNamesTheHolderAndTheStartTime) {
    BackupLock lock;
    lock.user = "admin";
    lock.host = "Studio";
    lock.startedAt = kNow - 10min;
    const auto note = InstancePageNotes::lockNote(lock, kLocale, kZone);
    EXPECT_EQ(note.symbol, "lock.rotation");
    EXPECT_EQ(note.tone, Tone::orange);
    // 10 minutes before 9:00 UTC shows as 8:50 AM. The holder is written as user on host.
    EXPECT_EQ(note.text, "admin on Studio is backing up this instance into the same folder (since 8:50\u202fAM).");
}

TEST(InstancePageNotesTest, InterruptedNoteNamesTheContinuedBackupAndHidesDuringARun) {
    const std::optional<std::string> continued = "2026-03-14T080000Z";
    ASSERT_TRUE(InstancePageNotes::interruptedNote(continued, false));
    EXPECT_EQ(InstancePageNotes::interruptedNote(continued, false)->text,
              "An interrupted backup (2026-03-14T080000Z) will be continued by the next backup.");
    // During a run (true) the note is hidden even though a continued backup exists, and without
    // one there is no note.
    EXPECT_FALSE(InstancePageNotes::interruptedNote(continued, true));
    EXPECT_FALSE(InstancePageNotes::interruptedNote(std::nullopt, false));
}

TEST(InstancePageNotesTest, ViewOnlyNoteAndBrowseOnlyBox) {
    EXPECT_FALSE(InstancePageNotes::viewOnlyNote(true));
    ASSERT_TRUE(InstancePageNotes::viewOnlyNote(false));
    // When the first flag is false the view-only note appears with the eye symbol; when it is true
    // there is none.
    EXPECT_EQ(InstancePageNotes::viewOnlyNote(false)->symbol, "eye");
    // An explore-only Mac shows the view-only note, never the box.
    EXPECT_FALSE(InstancePageNotes::browseOnlyBox(false, true, true, true));
    EXPECT_FALSE(InstancePageNotes::browseOnlyBox(true, false, true, true));
    EXPECT_EQ(InstancePageNotes::browseOnlyBox(true, true, true, true), InstancePageNotes::BrowseOnlyBox{true});
    EXPECT_EQ(InstancePageNotes::browseOnlyBox(true, true, true, false), InstancePageNotes::BrowseOnlyBox{false});
    EXPECT_EQ(InstancePageNotes::browseOnlyBox(true, true, false, true), InstancePageNotes::BrowseOnlyBox{false});
}

TEST(InstancePageNotesTest, NextAllowed) {
    const std::vector<BackupManifest> recent = {backup(2h), backup(30h)};
    // The next allowed time is the first (newest) backup's finish plus the minimum: 2 h ago + 24 h
    // = 22 h from now. There is none when an interrupted backup exists, when the minimum is zero
    // or negative, when there are no backups, or when that time has passed (25 h ago + 24 h was an
    // hour ago).
    EXPECT_EQ(InstancePageNotes::nextAllowed(recent, {}, 24, kNow), recent.front().finishedAt + 24h);
    EXPECT_FALSE(InstancePageNotes::nextAllowed(recent, {"2026-03-14T080000Z"}, 24, kNow));
    EXPECT_FALSE(InstancePageNotes::nextAllowed(recent, {}, 0, kNow));
    EXPECT_FALSE(InstancePageNotes::nextAllowed(recent, {}, -5, kNow));
    EXPECT_FALSE(InstancePageNotes::nextAllowed({}, {}, 24, kNow));
    EXPECT_FALSE(InstancePageNotes::nextAllowed({backup(25h)}, {}, 24, kNow));
}

InstanceConfig userInstance() {
    InstanceConfig config;
    config.id = orlim::Uuid::random();
    config.name = "Acme";
    config.url = "acme.jamfcloud.com";
    config.clientID = "client-1";
    return config;
}

TEST(InstancePageHeaderTest, WithoutBackups) {
    InstancePageHeader::Facts facts;
    facts.hasSecret = true;
    facts.now = kNow;
    const auto header = InstancePageHeader::make(userInstance(), {}, facts, kLocale, kZone);
    EXPECT_EQ(header.name, "Acme");
    // A bare host gets an https scheme. An address that does not parse is shown as typed, as the
    // next test checks.
    EXPECT_EQ(header.address, "https://acme.jamfcloud.com");
    EXPECT_EQ(header.clientID, "Client ID client-1");
    EXPECT_FALSE(header.managed);
    EXPECT_FALSE(header.missingSecret);
    EXPECT_FALSE(header.lastBackup);
    EXPECT_FALSE(header.nextBackup);
    // Zero bytes on disk reads "Zero KB".
    EXPECT_EQ(header.summary, "0 backups · Zero KB on disk");
    EXPECT_TRUE(header.offersEdit);
}

TEST(InstancePageHeaderTest, WithOneBackupAndAWait) {
    InstanceConfig config = userInstance();
    config.url = "not a url at all";
    // A managed secret marks the instance as managed, and a managed instance offers no edit.
    // hasSecret is left false here, so the secret is reported missing.
    config.managedSecret = "sealed";
    InstancePageHeader::Facts facts;
    facts.diskUsage = 1'500'000;
    facts.nextAllowed = kNow + 22h;
    facts.minimumHours = 24;
    facts.now = kNow;
    const auto header = InstancePageHeader::make(config, {backup(2h)}, facts, kLocale, kZone);
    EXPECT_EQ(header.address, "not a url at all");
    EXPECT_TRUE(header.managed);
    EXPECT_TRUE(header.missingSecret);
    EXPECT_EQ(header.lastBackup, "Last backup 2 hours ago");
    // 22 h after 9:00 is 7:00 AM the next day, and the 24 h minimum reads "1 day". 1,500,000 bytes
    // reads as 1.5 MB.
    EXPECT_EQ(header.nextBackup, "Next backup from Mar 15, 2026, 7:00\u202fAM");
    EXPECT_EQ(header.nextBackupHelp, "Minimum time between backups: 1 day");
    EXPECT_EQ(header.summary, "1 backups · 1.5 MB on disk");
    EXPECT_FALSE(header.offersEdit);
    facts.browseOnly = true;
    // Browse-only also removes the edit button from an unmanaged instance.
    EXPECT_FALSE(InstancePageHeader::make(userInstance(), {}, facts).offersEdit);
}

TEST(InstancePageBackupRowTest, MarksTotalsAndSections) {
    BackupManifest manifest = backup(2h);
    manifest.status = BackupManifest::Status::completeWithWarnings;
    manifest.totals = {412, 9, 3, 3, 1'200'000, 500};
    manifest.sections = {
        section("buildings", SectionSummary::Status::complete, {3, 0, 0, 3, 0, 0}),
        section("scripts", SectionSummary::Status::disabled),
        section("policies", SectionSummary::Status::complete, {5, 2, 0, 3, 1, 0}),
        section("printers", SectionSummary::Status::failed, {}, "HTTP 500"),
    };
    // With encryption on, a plain backup is marked notEncrypted. The third flag, false here,
    // withholds the delete button.
    const auto row = InstancePageBackupRow::make(manifest, true, false, kLocale, kZone);
    EXPECT_EQ(row.statusSymbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(row.statusTone, Tone::orange);
    EXPECT_EQ(row.finished, "Mar 14, 2026, 7:00\u202fAM");
    EXPECT_EQ(row.encryption, InstancePageBackupRow::EncryptionMark::notEncrypted);
    // No version set shows "?", and the 75 s duration reads "1m 15s".
    EXPECT_EQ(row.versionLine, "Jamf Pro ? · 1m 15s");
    EXPECT_EQ(row.totalsLine, "412 objects · 9 new/changed");
    EXPECT_EQ(row.filesLine, "3 files · 1.2 MB downloaded");
    // The disabled section gets no row, so four sections give three rows. The failed section shows
    // its message as both detail and help text.
    ASSERT_EQ(row.sections.size(), 3u);
    EXPECT_EQ(row.sections[0].detail, "3");
    // The detail shows the total, then "+2 new", then "−1 removed" with a true minus sign; zero
    // counts are left out.
    EXPECT_EQ(row.sections[1].detail, "5 · +2 new · \u22121 removed");
    EXPECT_EQ(row.sections[2].detail, "HTTP 500");
    EXPECT_EQ(row.sections[2].helpText, "HTTP 500");
    EXPECT_FALSE(row.offersDelete);

    manifest.status = BackupManifest::Status::complete;
    manifest.jamfProVersion = "11.14.0";
    manifest.startedAt = manifest.finishedAt - 1h;
    const auto plain = InstancePageBackupRow::make(manifest, false, true, kLocale, kZone);
    EXPECT_EQ(plain.statusSymbol, "checkmark.seal.fill");
    EXPECT_EQ(plain.encryption, InstancePageBackupRow::EncryptionMark::none);
    // One hour reads "1h". With encryption off, a plain backup gets no mark, and the third flag
    // now offers delete.
    EXPECT_EQ(plain.versionLine, "Jamf Pro 11.14.0 · 1h");
    EXPECT_TRUE(plain.offersDelete);
    manifest.encryption = BackupManifest::EncryptionRef{};
    EXPECT_EQ(InstancePageBackupRow::make(manifest, true, true).encryption,
              InstancePageBackupRow::EncryptionMark::encrypted);
}

TEST(InstancePageToolbarTest, ItemsFollowTheRunAndTheSettings) {
    using Kind = InstancePageToolbar::Item::Kind;
    using Run = BackupRun::Status::Kind;
    struct Case {
        std::optional<Run> run;
        bool allow;
        bool browseOnly;
        bool hasBackups;
        std::vector<std::pair<Kind, bool>> shown;  // kind, enabled
    };
    // With no run or a failed run the toolbar offers the start items; connecting shows pause,
    // disabled, and stop; paused shows resume. When backups are not allowed, the start and
    // schedule items are dropped. Browse-only keeps them but disables them. Explore is enabled
    // only when backups exist, and Show in Finder is always enabled.
    const std::vector<Case> cases = {
        {std::nullopt, true, false, true,
         {{Kind::backUpNow, true}, {Kind::simulate, true}, {Kind::explore, true}, {Kind::schedule, true},
          {Kind::showInFinder, true}}},
        {std::nullopt, true, true, false,
         {{Kind::backUpNow, false}, {Kind::simulate, false}, {Kind::explore, false}, {Kind::schedule, false},
          {Kind::showInFinder, true}}},
        {std::nullopt, false, false, true, {{Kind::explore, true}, {Kind::showInFinder, true}}},
        {Run::connecting, true, false, true,
         {{Kind::pause, false}, {Kind::stop, true}, {Kind::explore, true}, {Kind::schedule, true},
          {Kind::showInFinder, true}}},
        {Run::running, false, false, false,
         {{Kind::pause, true}, {Kind::stop, true}, {Kind::explore, false}, {Kind::showInFinder, true}}},
        {Run::paused, true, false, true,
         {{Kind::resume, true}, {Kind::stop, true}, {Kind::explore, true}, {Kind::schedule, true},
          {Kind::showInFinder, true}}},
        {Run::failed, true, false, true,
         {{Kind::backUpNow, true}, {Kind::simulate, true}, {Kind::explore, true}, {Kind::schedule, true},
          {Kind::showInFinder, true}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<Kind, bool>> shown;
        for (const auto& item : InstancePageToolbar::items(c.run, c.allow, c.browseOnly, c.hasBackups)) {
            shown.emplace_back(item.kind, item.enabled);
        }
        // On failure the message prints the run kind as an integer, or −1 for no run.
        EXPECT_EQ(shown, c.shown) << (c.run ? static_cast<int>(*c.run) : -1) << " allow " << c.allow;
    }
}

TEST(InstancePageAlertTest, TooSoonAndDelete) {
    // The forced form can only be closed with OK and adds the organisation sentence; the asked
    // form offers "Back Up Anyway" and leaves the message as given.
    const auto forced = InstancePageAlert::tooSoon("Too soon.", true);
    EXPECT_EQ(forced.title, "Backup not allowed yet");
    EXPECT_EQ(forced.message, "Too soon. This minimum is set by your organisation.");
    EXPECT_TRUE(forced.accept.empty());
    EXPECT_EQ(forced.cancel, "OK");
    const auto asked = InstancePageAlert::tooSoon("Too soon.", false);
    EXPECT_EQ(asked.title, "Back up again already?");
    EXPECT_EQ(asked.message, "Too soon.");
    EXPECT_EQ(asked.accept, "Back Up Anyway");
    EXPECT_EQ(asked.cancel, "Cancel");
    BackupManifest manifest;
    manifest.backupID = "2026-03-14T090000Z";
    // The delete alert is destructive, and its accept button names the backup ID.
    const auto remove = InstancePageAlert::deleteBackup(manifest);
    EXPECT_EQ(remove.title, "Delete this backup?");
    EXPECT_EQ(remove.accept, "Delete 2026-03-14T090000Z");
    EXPECT_TRUE(remove.destructive);
    EXPECT_EQ(remove.message, "Objects and files that other backups still use are kept.");
}

TEST(InstancePageScheduleTest, LineText) {
    // Two hours after kNow in UTC is 11:00 AM, written with the weekday and the full month name.
    EXPECT_EQ(InstancePageSchedule::lineText(kNow + 2h, kLocale, kZone), "Saturday, March 14, 2026 at 11:00\u202fAM");
}

}  // namespace

/*
 * Tests InstancePageState, the model behind one instance's page, against backup folders that the
 * fixture writes straight to disk: manifests of complete backups, work folders of interrupted
 * ones, lock files and encryption files. Each test first writes the folder state. It then builds
 * the model, constructs a page and calls settle(), so the page's background reads post their
 * results to the fixture's main thread and those results are applied. The tests then check the
 * page's published values (backups, interrupted, diskUsage, lock, locked, tooSoon), the content it
 * assembles for display, and the actions it starts, such as Back Up Now and deletion. A few tests
 * hold back posted main-thread tasks to choose the order in which results arrive.
 */
#include "veltomodel/instance_page_state.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <optional>


#include <veltocore/archive/backup_encryption.hpp>
#include <veltocore/archive/backup_format.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/archive/backup_verifier.hpp>

#include "model_fixture.hpp"
#include "veltomodel/instance_page_schedule.hpp"

namespace {

using namespace velto;
using namespace std::chrono_literals;
using velto::testing::ModelFixture;
using orlim::Json;

// All helpers work on the one instance that instance() returns, and on its folder, which is
// derived from backupRoot() and that instance's descriptor slug.
class InstancePageStateTest : public ModelFixture {
protected:
    // A user instance whose address never normalises: a start fails at once
    // and leaves a run record, without a server.
    InstanceConfig instance() {
        // The id is static, so every call to instance() gives the same instance within the
        // process; folder(), the manifests and the run lookups by instance().id all depend on this
        // agreeing.
        static const orlim::Uuid id = orlim::Uuid::random();
        InstanceConfig config;
        config.id = id;
        config.name = "Page";
        config.url = "http://";
        config.clientID = "c";
        return config;
    }
    // This is the instance's folder under the current backup root. Every write helper below
    // targets it, so a test that moves the backup folder setting away no longer sees these files.
    std::filesystem::path folder() { return backupRoot() / instance().descriptor().slug; }

    // A complete backup that finished `ago` before the fixture's clock.
    BackupManifest writeBackup(std::chrono::seconds ago) {
        BackupManifest manifest;
        manifest.formatVersion = BackupFormat::formatVersion;
        manifest.instance = instance().descriptor();
        // finishedAt is floored to whole seconds and startedAt is 75 s before it, so each backup
        // takes 75 s. For writeBackup(2h), startedAt is now − 2 h − 75 s, and the backup ID is
        // derived from that start.
        manifest.finishedAt = std::chrono::floor<std::chrono::seconds>(m_main.now() - ago);
        manifest.startedAt = manifest.finishedAt - 75s;
        manifest.backupID = BackupFormat::backupID(manifest.startedAt);
        manifest.jamfProVersion = "11.14.0";
        manifest.veltoVersion = "test";
        // Only the manifest is written into the repository's backup directory for the ID; the
        // listing tests and the verifier in the deletion test work from that alone.
        manifest.writeTo(BackupRepository(folder()).backupDirectory(manifest.backupID));
        return manifest;
    }
    // A backup two hours old under an organisation's 24-hour minimum; the
    // page's Back Up Now then stops at the too-soon question.
    void backUpUnderOrganisationsMinimum(std::optional<InstancePageState>& page) {
        writeBackup(2h);
        // The minimum is forced as an organisation policy, not set as a user value; the page
        // treats such a minimum as one that cannot be overridden.
        forcePolicy({{"MinimumHoursBetweenBackups", 24}});
        // model() builds the model lazily; other tests reset m_model to rebuild it. Calling it
        // after forcePolicy therefore gives a model that sees the policy.
        model();
        // The page is emplaced into the caller's optional, so it is built in place and the caller
        // keeps using it after this helper returns.
        page.emplace(model(), instance(), false);
        // The first settle lets the initial reads land, so backUpNow sees the two-hour-old backup.
        // The second settle lets the too-soon question be set.
        settle();
        page->backUpNow();
        settle();
    }
    // An interrupted backup that had read one item, compared with the newest
    // complete backup written so far.
    void writeInterrupted(const std::string& backupID, bool encrypted = false) {
        const BackupRepository repository(folder());
        // The parent is the newest complete backup at the moment this helper runs. An interruption
        // written before a later complete backup therefore names an older parent, which is how the
        // no-note test builds a backup the next run starts over.
        const std::optional<BackupManifest> parent = repository.latestComplete();
        writeInterruptedAt(repository.partialDirectory(backupID), instance(),
                           parent ? std::optional(parent->backupID) : std::nullopt, encrypted);
    }
    // The work folder `partial` of a run of `madeBy`.
    static void writeInterruptedAt(const std::filesystem::path& partial, const InstanceConfig& madeBy,
                                   std::optional<std::string> parent, bool encrypted = false) {
        // The work folder's stem is the backup ID, so "<id>.partial" gives "<id>". The ID must
        // parse as a date, because the result of dateFromBackupID is dereferenced.
        const std::string backupID = partial.stem().string();
        std::filesystem::create_directories(partial);
        // A journal holding an empty JSON object goes next to the saved state, so the folder reads
        // as a run's work folder.
        std::ofstream(partial / BackupFormat::journalFile) << "{}\n";
        PartialBackupState state(backupID, *BackupFormat::dateFromBackupID(backupID), std::move(parent),
                                 BackupOptions{}, 1);
        state.encrypted = encrypted;
        state.instance = madeBy.descriptor();
        state.save(partial);
    }
    void writeLock(BackupLock lock) {
        std::filesystem::create_directories(folder());
        // m_temp.write takes a path relative to the temporary directory, so the lock file's path
        // is made relative to m_temp.path() first. The lock is stored as pretty-printed JSON.
        m_temp.write(std::filesystem::relative(folder() / BackupFormat::lockFile, m_temp.path()).string(),
                     orlim::writeJson(lock.toJson(), orlim::JsonLayout::Pretty));
    }
    // This lock belongs to another host and has a heartbeat 30 s old, which counts as live. The
    // lock test makes one stale by setting the heartbeat 901 s back.
    BackupLock otherMac() {
        BackupLock lock;
        lock.host = "Studio";
        lock.user = "admin";
        lock.processID = 4242;
        lock.startedAt = m_main.now() - 10min;
        lock.heartbeat = m_main.now() - 30s;
        lock.veltoVersion = "Velto";
        return lock;
    }
    // Reduces manifests to their IDs in list order, so a whole list's order can be compared at
    // once.
    std::vector<std::string> ids(const std::vector<BackupManifest>& backups) {
        std::vector<std::string> result;
        for (const auto& backup : backups) result.push_back(backup.backupID);
        return result;
    }
};

// With nothing on disk, the page reports empty lists, zero disk usage, no lock and not locked.
// nextAllowed is empty because no finished backup exists to count from.
TEST_F(InstancePageStateTest, AMissingFolderReadsAsEmpty) {
    model();
    InstancePageState page(model(), instance(), false);
    settle();
    EXPECT_TRUE(page.backups->empty());
    EXPECT_TRUE(page.interrupted->empty());
    EXPECT_EQ(*page.diskUsage, 0);
    EXPECT_FALSE(page.lock->has_value());
    EXPECT_FALSE(*page.locked);
    EXPECT_FALSE(page.nextAllowed());
}

TEST_F(InstancePageStateTest, ReadsBackupsNewestFirstWithInterruptedAndDiskUsage) {
    const BackupManifest older = writeBackup(48h);
    const BackupManifest newer = writeBackup(2h);
    // Both interrupted folders are written after both backups, so each names the two-hour-old
    // backup as its parent. They are listed newest ID first.
    writeInterrupted("2026-03-13T080000Z");
    writeInterrupted("2026-03-14T080000Z");
    model();
    InstancePageState page(model(), instance(), false);
    settle();
    EXPECT_EQ(ids(*page.backups), (std::vector{newer.backupID, older.backupID}));
    EXPECT_EQ(*page.interrupted, (std::vector<std::string>{"2026-03-14T080000Z", "2026-03-13T080000Z"}));
    EXPECT_GT(*page.diskUsage, 0);
    // An interrupted backup is continued whatever the minimum.
    setUser("MinimumHoursBetweenBackups", "24");
    EXPECT_FALSE(page.nextAllowed());
}

// A backup that finished 2 h ago under a 24 h minimum gives a next-allowed time 22 h from now,
// which is finishedAt + 24 h.
TEST_F(InstancePageStateTest, NextAllowedIsTheLastFinishPlusTheMinimum) {
    const BackupManifest last = writeBackup(2h);
    setUser("MinimumHoursBetweenBackups", "24");
    model();
    InstancePageState page(model(), instance(), false);
    settle();
    EXPECT_EQ(page.nextAllowed(), last.finishedAt + 24h);
}

TEST_F(InstancePageStateTest, AnOlderReloadArrivingLastDoesNotOverwriteANewerOne) {
    writeBackup(48h);
    model();
    // Settling before the page exists drains the model's own posted tasks, so the takePosted(2)
    // below collects only the page's first reload.
    settle();
    InstancePageState page(model(), instance(), false);
    // The first reload's two results wait on the main thread while the folder changes.
    std::vector<MainThread::Task> first = m_main.takePosted(2);
    const BackupManifest added = writeBackup(1h);
    page.reload();
    std::vector<MainThread::Task> second = m_main.takePosted(2);
    for (auto& task : second) task();
    // The first reload saw a single backup. If its late results were applied, the list would fall
    // back to one backup instead of the two checked below.
    for (auto& task : first) task();
    settle();
    ASSERT_EQ(page.backups->size(), 2u);
    EXPECT_EQ(page.backups->front().backupID, added.backupID);
}

TEST_F(InstancePageStateTest, ARaisedDiskGenerationReloads) {
    model();
    InstancePageState page(model(), instance(), false);
    settle();
    ASSERT_TRUE(page.backups->empty());
    writeBackup(1h);
    // Raising the instance service's diskGeneration counter by one makes the page reread its
    // folder without a reload() call.
    model().instanceService().diskGeneration.set(*model().instanceService().diskGeneration + 1);
    settle();
    EXPECT_EQ(page.backups->size(), 1u);
}

TEST_F(InstancePageStateTest, APageFollowsAChangeOfTheBackupFolder) {
    writeBackup(1h);
    model();
    InstancePageState page(model(), instance(), false);
    settle();
    ASSERT_EQ(page.backups->size(), 1u);
    // Moving the backup folder setting changes instanceFolder to the new root plus the slug; the
    // empty new folder then empties the list. Setting it back shows the backup again.
    m_config->setUserValue<std::string>((m_temp / "Elsewhere").string(), kelvar::ManagedConfigKeys::backupFolder);
    settle();
    EXPECT_EQ(page.instanceFolder(), m_temp / "Elsewhere" / instance().descriptor().slug);
    EXPECT_TRUE(page.backups->empty());
    m_config->setUserValue<std::string>(backupRoot().string(), kelvar::ManagedConfigKeys::backupFolder);
    settle();
    EXPECT_EQ(page.backups->size(), 1u);
}

TEST_F(InstancePageStateTest, ResultsArrivingAfterThePageIsGoneAreDropped) {
    writeBackup(1h);
    model();
    settle();
    auto page = std::make_unique<InstancePageState>(model(), instance(), false);
    // The two results of the first reload are held and run only after the page is destroyed. They
    // must not act on the gone page, and the final check shows that they left diskGeneration at 0.
    std::vector<MainThread::Task> posted = m_main.takePosted(2);
    page.reset();
    for (auto& task : posted) task();
    settle();
    EXPECT_EQ(model().instanceService().diskGeneration.get(), 0u);
}

// Only a lock with a fresh heartbeat is shown, held on another host or by a process on this host
// that still exists. The lock of this very process is hidden.
TEST_F(InstancePageStateTest, OnlyALiveLockOfAnotherProcessIsShown) {
    struct Case {
        const char* name;
        std::function<void(BackupLock&)> change;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"another Mac", [](BackupLock&) {}, true},
        {"stale heartbeat", [this](BackupLock& lock) { lock.heartbeat = m_main.now() - 901s; }, false},
        {"this process",
         [](BackupLock& lock) {
             lock.host = BackupLock::currentHost();
             // Same host and this process's own id: the page's own process holding the lock is not
             // reported as someone else.
             lock.processID = static_cast<std::int32_t>(getpid());
         },
         false},
        {"a process gone from this host",
         [](BackupLock& lock) {
             lock.host = BackupLock::currentHost();
             // Same host but a process id taken not to exist, so the lock counts as left behind
             // and is hidden.
             lock.processID = 999999;
         },
         false},
    };
    model();
    // Each case overwrites the same lock file and builds a fresh page, so no state carries between
    // cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BackupLock lock = otherMac();
        c.change(lock);
        writeLock(lock);
        InstancePageState page(model(), instance(), false);
        settle();
        EXPECT_EQ(page.lock->has_value(), c.shown);
        if (c.shown) {
            EXPECT_EQ(page.lock->value().ownerDescription(), "admin on Studio");
        }
    }
}

TEST_F(InstancePageStateTest, AnEncryptedFolderIsLockedOnlyWithoutItsKey) {
    writeBackup(1h);
    model();
    {
        // Encrypted for a key this Mac does not hold.
        InMemoryKeyProvider other({orlim::P256PrivateKey::generate()});
        // prepare writes the folder's encryption file for a key that only `other` holds.
        // forgetKeys then clears any held keys, so the page must look them up itself and finds
        // none that fit.
        BackupEncryption::prepare(folder(), other, std::nullopt);
        BackupEncryption::forgetKeys();
        InstancePageState page(model(), instance(), false);
        settle();
        EXPECT_TRUE(*page.locked);
    }
    // The old encryption file is removed first, then the folder is prepared again for the
    // fixture's keys, m_keys. The page can now open it, so locked is false.
    std::filesystem::remove(folder() / BackupFormat::encryptionFile);
    BackupEncryption::forgetKeys();
    BackupEncryption::prepare(folder(), *m_keys, std::nullopt);
    BackupEncryption::forgetKeys();
    InstancePageState page(model(), instance(), false);
    settle();
    EXPECT_FALSE(*page.locked);
}

TEST_F(InstancePageStateTest, BackUpNowTooSoonAsksAndBackUpAnywayStarts) {
    writeBackup(2h);
    setUser("MinimumHoursBetweenBackups", "24");
    model();
    InstancePageState page(model(), instance(), false);
    settle();
    page.backUpNow();
    settle();
    ASSERT_TRUE(page.tooSoon->has_value());
    // The question states the minimum in words: a 24-hour minimum reads as "1 day".
    EXPECT_NE(page.tooSoon->value().find("The minimum time between backups is 1 day"), std::string::npos);
    EXPECT_FALSE(model().runService().run(instance().id));
    page.answerTooSoon(false);
    EXPECT_FALSE(page.tooSoon->has_value());
    EXPECT_FALSE(model().runService().run(instance().id));

    page.backUpNow();
    settle();
    // Accepting starts a run although the minimum has not passed. Because instance()'s address
    // never normalises, the run fails at once, and the last settle lets it finish.
    page.answerTooSoon(true);
    EXPECT_FALSE(page.tooSoon->has_value());
    EXPECT_TRUE(model().runService().run(instance().id));
    settle();
}

TEST_F(InstancePageStateTest, AnOrganisationsMinimumIsNeverOverridden) {
    std::optional<InstancePageState> shown;
    backUpUnderOrganisationsMinimum(shown);
    InstancePageState& page = *shown;
    ASSERT_TRUE(page.tooSoon->has_value());
    // Under a forced minimum, accepting only closes the question; no run is started.
    page.answerTooSoon(true);
    EXPECT_FALSE(page.tooSoon->has_value());
    EXPECT_FALSE(model().runService().run(instance().id));
}

TEST_F(InstancePageStateTest, BackUpNowStartsAtOnceWithAnInterruptedBackup) {
    writeBackup(2h);
    writeInterrupted("2026-03-14T080000Z");
    setUser("MinimumHoursBetweenBackups", "24");
    model();
    InstancePageState page(model(), instance(), false);
    settle();
    // With an interrupted backup present, Back Up Now skips the question and starts a run at once,
    // though the last backup is only 2 h old under a 24 h minimum.
    page.backUpNow();
    settle();
    EXPECT_FALSE(page.tooSoon->has_value());
    EXPECT_TRUE(model().runService().run(instance().id));
}

TEST_F(InstancePageStateTest, ConfirmedDeletionRemovesTheBackupAndReloads) {
    const BackupManifest kept = writeBackup(48h);
    const BackupManifest doomed = writeBackup(2h);
    model();
    InstancePageState page(model(), instance(), false);
    settle();
    page.confirmDelete.set(doomed);
    // Declining clears confirmDelete and leaves both backups in place.
    page.answerDelete(false);
    settle();
    EXPECT_FALSE(page.confirmDelete->has_value());
    EXPECT_EQ(page.backups->size(), 2u);

    page.confirmDelete.set(doomed);
    page.answerDelete(true);
    // Confirming clears the question at once; the deletion and the reload land only after settle.
    EXPECT_FALSE(page.confirmDelete->has_value());
    settle();
    EXPECT_EQ(ids(*page.backups), std::vector{kept.backupID});
    // The older backup still verifies with no problems, so deleting the newer one left everything
    // the older one needs.
    const BackupVerifier::Result verified =
        BackupVerifier::verify(BackupRepository(folder()), kept, [](const BackupVerifier::Problem&) {});
    EXPECT_EQ(verified.problems, 0);
}

TEST_F(InstancePageStateTest, ContentIsWhatThePageShows) {
    const BackupManifest older = writeBackup(48h);
    const BackupManifest newer = writeBackup(2h);
    // The interrupted backup is encrypted while both complete ones are plain, and encryption is
    // switched on. The lock of another host is also present, so every note has input.
    writeInterrupted("2026-03-14T080000Z", true);
    writeLock(otherMac());
    setUser("EncryptBackups", true);
    model();
    const orlim::SysTime at = m_main.now() + 20h;
    model().runService().addSchedule(at, instance());
    InstancePageState page(model(), instance(), false);
    settle();
    const InstancePageContent content = page.content("en_US", "UTC");

    InstancePageHeader::Facts facts;
    facts.diskUsage = *page.diskUsage;
    facts.now = m_main.now();
    // The header equals one built from just the disk usage and the current time, with the other
    // facts at their defaults.
    EXPECT_EQ(content.header, InstancePageHeader::make(instance(), *page.backups, facts, "en_US", "UTC"));
    EXPECT_FALSE(content.viewOnlyNote);
    EXPECT_FALSE(content.browseOnlyBox);
    EXPECT_EQ(content.lockNote, InstancePageNotes::lockNote(*page.lock.get(), "en_US", "UTC"));
    EXPECT_EQ(content.encryptionNotes, InstancePageNotes::encryptionNotes(*page.backups, true, false));
    ASSERT_TRUE(content.interruptedNote);
    // The note is built with false for the running flag, as no run exists, and names the
    // interrupted ID.
    EXPECT_EQ(content.interruptedNote, InstancePageNotes::interruptedNote("2026-03-14T080000Z", false));
    ASSERT_EQ(content.schedules.size(), 1u);
    EXPECT_EQ(content.schedules[0].run, model().runService().scheduledRuns(instance().id).front());
    EXPECT_EQ(content.schedules[0].text, InstancePageSchedule::lineText(at, "en_US", "UTC"));
    ASSERT_EQ(content.backups.size(), 2u);
    // The newest row is built with encryption on and with deletion offered.
    EXPECT_EQ(content.backups[0], InstancePageBackupRow::make(newer, true, true, "en_US", "UTC"));
    EXPECT_EQ(content.backups[1].backupID, older.backupID);
    // The toolbar arguments are: no run, backups allowed, not browse-only, and backups present.
    EXPECT_EQ(content.toolbar, InstancePageToolbar::items(std::nullopt, true, false, true));
}

// A backup made since it was interrupted: the next run starts over, so the
// page does not promise to continue it.
TEST_F(InstancePageStateTest, AnInterruptedBackupTheNextRunStartsOverGetsNoNote) {
    // The interruption's parent is the 48-hour-old backup, but the 2-hour-old backup finished
    // after it was written. It is still listed, yet no note is shown.
    writeBackup(48h);
    writeInterrupted("2026-03-14T080000Z");
    writeBackup(2h);
    model();
    InstancePageState page(model(), instance(), false);
    settle();
    EXPECT_EQ(*page.interrupted, std::vector<std::string>{"2026-03-14T080000Z"});
    EXPECT_FALSE(page.content("en_US", "UTC").interruptedNote);
}

// The note promises only what the next run does: it names the interrupted
// backup the run continues, in the instance folder or, for a backup folder on
// a network share, in this Mac's staging folder; never one started against
// another server, nor one sealed otherwise than the run's backups will be.
TEST_F(InstancePageStateTest, TheInterruptedNoteNamesWhatTheNextRunContinues) {
    InstanceConfig config = instance();
    config.url = "https://jamf.test";
    // The instance folder here is named after the address's host, and the first interruption is
    // written into it.
    const std::filesystem::path instanceFolder = backupRoot() / "jamf.test";
    writeInterruptedAt(BackupRepository(instanceFolder).partialDirectory("2026-03-14T080000Z"), config, std::nullopt);
    // A second interruption sits in this machine's staging folder under the support folder; only a
    // staged run reads it.
    const std::filesystem::path staging = supportFolder() / "Staging" / "jamf.test";
    writeInterruptedAt(staging / "2026-03-14T090000Z.partial", config, std::nullopt);
    auto noteOf = [this](const InstanceConfig& shown) -> std::optional<std::string> {
        InstancePageState page(model(), shown, false);
        settle();
        const auto note = page.content("en_US", "UTC").interruptedNote;
        if (!note) return std::nullopt;
        return note->text;
    };
    auto continuing = [](const char* backupID) -> std::optional<std::string> {
        return "An interrupted backup (" + std::string(backupID) + ") will be continued by the next backup.";
    };

    EXPECT_EQ(noteOf(config), continuing("2026-03-14T080000Z")) << "a local folder: the staging folder is not read";
    InstanceConfig edited = config;
    edited.url = "https://jamf.test:8443";
    // Adding a port makes a different server, so the interruption from the original address is not
    // offered.
    EXPECT_EQ(noteOf(edited), std::nullopt) << "started against another server";
    InstanceConfig respelled = config;
    // An upper-case scheme, the default port and a trailing slash normalise to the same server as
    // the original address.
    respelled.url = "HTTPS://JAMF.test:443/";
    EXPECT_EQ(noteOf(respelled), continuing("2026-03-14T080000Z")) << "the same server";

    {
        // The setting may change while the page shows.
        InstancePageState page(model(), config, false);
        settle();
        // Switching encryption on while the page shows removes the note at once, because the plain
        // interruption would not be continued by an encrypting run.
        m_config->setUserValue(true, kelvar::ManagedConfigKeys::encryptBackups);
        EXPECT_FALSE(page.content("en_US", "UTC").interruptedNote) << "the next run encrypts: it starts over";
        m_config->setUserValue(false, kelvar::ManagedConfigKeys::encryptBackups);
        EXPECT_TRUE(page.content("en_US", "UTC").interruptedNote);
    }

    // A backup folder on a network share: the next run is staged.
    m_model.reset();
    // In this mount table the backup root is an NFS mount, so the backup folder counts as a
    // network share and the next run is staged.
    m_temp.write("system/mountinfo", "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                                     "40 22 0:50 / " + backupRoot().string() +
                                         " rw shared:9 - nfs4 server:/export rw\n");
    // Empty sys and home folders complete the BackupLocation::System that the fixture hands to the
    // next model.
    std::filesystem::create_directories(m_temp / "system" / "sys");
    std::filesystem::create_directories(m_temp / "system" / "home");
    m_locationSystem = BackupLocation::System{m_temp / "system" / "mountinfo", m_temp / "system" / "sys",
                                              m_temp / "system" / "home"};
    // Once runs are staged, the note names the interruption in the staging folder rather than the
    // one in the instance folder.
    EXPECT_EQ(noteOf(config), continuing("2026-03-14T090000Z"));
    EXPECT_EQ(noteOf(edited), std::nullopt);
}

TEST_F(InstancePageStateTest, ContentFollowsTheSettingsAndWhatThePageIs) {
    struct Case {
        std::string name;
        orlim::Json policy;
        bool browseOnly;
        bool offersSetUp;
        bool viewOnly;
        std::optional<InstancePageNotes::BrowseOnlyBox> box;
        bool rowsOfferDelete;
    };
    // Rows offer delete only when backups are allowed and the page is not browse-only. The
    // browse-only box is {true} only when a set-up is offered and user instances are allowed.
    const std::vector<Case> cases{
        {"configured", orlim::Json::object(), false, true, false, std::nullopt, true},
        {"browse-only", orlim::Json::object(), true, true, false, InstancePageNotes::BrowseOnlyBox{true}, false},
        {"browse-only without a set-up", orlim::Json::object(), true, false, false,
         InstancePageNotes::BrowseOnlyBox{false}, false},
        {"browse-only, no user instances", {{"AllowUserInstances", false}}, true, true, false,
         InstancePageNotes::BrowseOnlyBox{false}, false},
        {"view only", {{"AllowBackups", false}}, false, true, true, std::nullopt, false},
    };
    writeBackup(2h);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case drops the model, so its policy applies to a freshly built one.
        m_model.reset();
        forcePolicy(c.policy);
        model();
        InstancePageState page(model(), instance(), c.browseOnly, c.offersSetUp);
        settle();
        const InstancePageContent content = page.content();
        EXPECT_EQ(content.viewOnlyNote.has_value(), c.viewOnly);
        EXPECT_EQ(content.browseOnlyBox, c.box);
        ASSERT_EQ(content.backups.size(), 1u);
        EXPECT_EQ(content.backups[0].offersDelete, c.rowsOfferDelete);
        // The toolbar gets "allowed" exactly when the page is not view only, and the page's own
        // browse-only flag.
        EXPECT_EQ(content.toolbar, InstancePageToolbar::items(std::nullopt, !c.viewOnly, c.browseOnly, true));
    }
}

TEST_F(InstancePageStateTest, TheStateDecidesTheAlertsAndWhatTheButtonsOpen) {
    const BackupManifest older = writeBackup(48h);
    const BackupManifest newer = writeBackup(2h);
    setUser("MinimumHoursBetweenBackups", "24");
    model();
    InstancePageState page(model(), instance(), false);
    settle();
    EXPECT_FALSE(page.tooSoonAlert());
    EXPECT_FALSE(page.deleteAlert());

    // perform() sends a toolbar item to the same action as the direct call. Here it leads to the
    // too-soon question under the 24 h minimum.
    page.perform(InstancePageToolbar::Item::Kind::backUpNow);
    settle();
    ASSERT_TRUE(page.tooSoon->has_value());
    EXPECT_EQ(page.tooSoonAlert(), InstancePageAlert::tooSoon(**page.tooSoon, false));
    page.answerTooSoon(false);
    EXPECT_FALSE(page.tooSoonAlert());

    // An ID that matches no listed backup sets no delete alert.
    page.askDelete("2020-01-01T000000Z");
    EXPECT_FALSE(page.deleteAlert());
    page.askDelete(older.backupID);
    EXPECT_EQ(page.deleteAlert(), InstancePageAlert::deleteBackup(older));
    page.answerDelete(false);

    // newestTarget names the current backup root, the instance's slug and the newest backup's ID,
    // with no further part.
    const ExplorerTarget newest{backupRoot().string(), instance().descriptor().slug, newer.backupID, std::nullopt};
    EXPECT_EQ(page.newestTarget(), newest);
    EXPECT_EQ(page.exploreTarget(older.backupID).backupID, older.backupID);
    EXPECT_EQ(page.backupFolder(older.backupID), BackupRepository(folder()).backupDirectory(older.backupID));

    // The schedule item only sets the scheduling flag.
    page.perform(InstancePageToolbar::Item::Kind::schedule);
    EXPECT_TRUE(*page.scheduling);
    // No run: the run controls do nothing.
    page.perform(InstancePageToolbar::Item::Kind::stop);
    EXPECT_FALSE(model().runService().run(instance().id));
}

TEST_F(InstancePageStateTest, AnOrganisationsMinimumIsAnAlertThatOnlyCloses) {
    std::optional<InstancePageState> shown;
    backUpUnderOrganisationsMinimum(shown);
    InstancePageState& page = *shown;
    // Under an organisation's minimum the alert is built in its forced form, which has no accept
    // button and can only be closed.
    ASSERT_TRUE(page.tooSoonAlert());
    EXPECT_EQ(page.tooSoonAlert(), InstancePageAlert::tooSoon(**page.tooSoon, true));
    EXPECT_TRUE(page.tooSoonAlert()->accept.empty());
}

TEST_F(InstancePageStateTest, WithoutABackupExploreOpensNothing) {
    model();
    InstancePageState page(model(), instance(), false);
    settle();
    // With no backups there is nothing to explore, so newestTarget is empty.
    EXPECT_FALSE(page.newestTarget());
}

}  // namespace

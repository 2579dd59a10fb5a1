/*
 * Tests how BackupRepository reads and guards the backups of an instance folder built by
 * InstanceFolderFixture. The tests cover listing complete backups newest first and interrupted
 * ones by ID, and skipping hidden entries, folders without manifests and stray copies. They also
 * cover very large option values, sealed and plain indexes, byte-exact index files, keeping names
 * inside the folder, discovering instances, and sharing one folder among several servers. The
 * fixture's writeBackup and writePartial take a day and item numbers and return the new backup ID,
 * and m_instanceNamed picks the instance that writeBackup names. Tests that loop over cases first
 * remove the whole instance folder, so no case sees another's backups.
 */
#include "veltocore/archive/backup_repository.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <orlim/file_io.hpp>

#include "archive/instance_folder_fixture.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using velto::testing::TempDir;

// Keeps the order of the manifests, so tests can compare listing order and not only membership.
std::vector<std::string> idsOf(const std::vector<BackupManifest>& manifests) {
    std::vector<std::string> ids;
    for (const BackupManifest& manifest : manifests) {
        ids.push_back(manifest.backupID);
    }
    return ids;
}

class BackupRepositoryTest : public velto::testing::InstanceFolderFixture {};

// With no backups folder at all, every listing is empty and disk usage is zero, without an error.
TEST_F(BackupRepositoryTest, MissingBackupsFolderHasNoBackups) {
    EXPECT_TRUE(repository().completeBackups().empty());
    EXPECT_TRUE(repository().partialBackupIDs().empty());
    EXPECT_FALSE(repository().latestComplete());
    EXPECT_EQ(repository().diskUsage(), 0);
}

TEST_F(BackupRepositoryTest, ListsCompleteBackupsNewestFirstAndPartialOnesByID) {
    // Written out of day order (1, 5, 3), so a newest-first listing must sort by time, not by the
    // order of writing.
    const std::string older = writeBackup(1, {1});
    const std::string newer = writeBackup(5, {2});
    const std::string middle = writeBackup(3, {3});
    const std::string partial = writePartial(7, {4});
    // A folder without a manifest is neither a complete backup nor a partial one: it appears in no
    // listing below.
    fs::create_directories(repository().backupsDirectory() / "2025-01-01T000000Z");  // no manifest
    // A hidden file, and a hidden folder holding a valid copy of a manifest, are both skipped.
    m_dir.write("instance/backups/.DS_Store", "x");
    m_dir.write("instance/backups/.hidden/manifest.json",
                TempDir::read(repository().backupDirectory(older) / "manifest.json"));

    EXPECT_EQ(idsOf(repository().completeBackups()), (std::vector<std::string>{newer, middle, older}));
    EXPECT_EQ(repository().latestComplete()->backupID, newer);
    EXPECT_EQ(repository().partialBackupIDs(), (std::vector<std::string>{partial}));
    // manifest() answers only for complete backups, never for an interrupted one.
    EXPECT_FALSE(repository().manifest(partial));
    ASSERT_TRUE(repository().index(middle, "scripts"));
    // Item 3 of the middle backup holds nameOf(3) under its "pro" object, so the index read
    // belongs to that backup and not to another.
    EXPECT_EQ(repository().index(middle, "scripts")->items.at(0).objects.at("pro"), nameOf(3));
    expectVerifies();
}

// A copy named after the newest backup plus " (conflicted copy)" is never listed as a complete
// backup or taken as the newest. This holds when its original is gone and when its manifest claims
// a later ID, yet completeBackupFolders still counts it.
TEST_F(BackupRepositoryTest, AStrayCopyNeverPassesForABackupOrTheNewest) {
    const std::string conflicted = " (conflicted copy)";
    struct Case {
        const char* what;
        bool originalGone;
        std::optional<std::string> claimed;  // the ID the copy's manifest claims instead of the original's
    };
    const Case cases[] = {
        {"a copy of the newest", false, std::nullopt},
        {"a copy of the newest whose original is gone", true, std::nullopt},
        {"a copy claiming a later ID", false, BackupFormat::backupID(epoch() + 9 * kDay)},
        {"a copy claiming a far later ID", false, "2099-01-01T000000Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(instance());
        const std::string older = writeBackup(1, {1});
        const std::string newest = writeBackup(3, {2});
        const fs::path copy = repository().backupsDirectory() / (newest + conflicted);
        fs::copy(repository().backupDirectory(newest), copy, fs::copy_options::recursive);
        // The copy's manifest now claims a later ID, with a start on day 9 and an end on day 10,
        // so by time alone it would be the newest.
        if (c.claimed) writeManifest(copy, *c.claimed, epoch() + 9 * kDay, epoch() + 9 * kDay + kDay);
        std::vector<std::string> genuine{newest, older};
        if (c.originalGone) {
            fs::remove_all(repository().backupDirectory(newest));
            genuine = {older};
        }

        EXPECT_EQ(idsOf(repository().completeBackups()), genuine);
        ASSERT_TRUE(repository().latestComplete());
        EXPECT_EQ(repository().latestComplete()->backupID, genuine.front());
        // completeBackupFolders lists every folder, so it has one entry more than the genuine
        // backups.
        ASSERT_EQ(repository().completeBackupFolders().size(), genuine.size() + 1) << "the copy is still listed";
        expectVerifies();
    }
}

// 1 << 40 and 4294967297, one past the 32-bit range, must neither hide the backup from the listing
// nor be cut short on reading.
TEST_F(BackupRepositoryTest, BackupRunWithConcurrencyBeyond32BitsIsListed) {
    const std::string id = writeBackup(1, {1});
    const fs::path file = repository().backupDirectory(id) / "manifest.json";
    orlim::Json manifest = orlim::parseJson(TempDir::read(file));
    manifest["options"]["maxConcurrentRequests"] = std::int64_t{1} << 40;
    manifest["options"]["maxConcurrentDownloads"] = std::int64_t{4294967297};
    // Rewritten through BackupFormat::encode, so the manifest keeps its usual written form and
    // only the two values differ.
    m_dir.write(fs::relative(file, m_dir.path()).string(), BackupFormat::encode(manifest));

    ASSERT_EQ(idsOf(repository().completeBackups()), std::vector<std::string>{id});
    EXPECT_EQ(repository().manifest(id)->options.maxConcurrentRequests, std::int64_t{1} << 40);
    EXPECT_EQ(repository().manifest(id)->options.maxConcurrentDownloads, 4294967297);
    expectVerifies();
}

// After encrypt(), writeBackup seals the section index. Once the keys are forgotten the repository
// reports itself locked and the index no longer opens, but manifests are still listed.
TEST_F(BackupRepositoryTest, SealedIndexesOpenOnlyWithTheFoldersKey) {
    encrypt();
    const std::string id = writeBackup(1, {1});
    const fs::path file = repository().backupDirectory(id) / "sections/scripts.json";
    EXPECT_TRUE(BackupCipher::isSealed(TempDir::read(file)));
    EXPECT_TRUE(repository().index(id, "scripts"));

    BackupEncryption::forgetKeys();
    EXPECT_TRUE(repository().isLocked());
    EXPECT_FALSE(repository().index(id, "scripts"));
    EXPECT_EQ(repository().completeBackups().size(), 1u) << "manifests stay readable without the key";

    // A plain index in an encrypted folder needs no key.
    BackupRepository::writeIndex(sectionOf({}), repository().backupDirectory(id) / "sections/plain.json", std::nullopt);
    EXPECT_TRUE(repository().index(id, "plain"));
    bool asked = false;
    // The cipher callback is asked for only when the file is sealed, so the plain index loads
    // without calling it.
    EXPECT_TRUE(BackupRepository::loadIndex(repository().backupDirectory(id), "plain", [&] {
        asked = true;
        return std::optional<BackupCipher>();
    }));
    EXPECT_FALSE(asked);
    // A sealed index with a callback that gives no cipher does not load; the fixture's m_cipher
    // opens it.
    EXPECT_FALSE(BackupRepository::loadIndex(repository().backupDirectory(id), "scripts", [] {
        return std::optional<BackupCipher>();
    }));
    EXPECT_TRUE(BackupRepository::loadIndex(repository().backupDirectory(id), "scripts", [this] { return m_cipher; }));
}

// Covers 3000 items whose names hold quotes and newlines, plus the empty section. Each file must
// equal encode() byte for byte, and the folder must hold only that file afterwards.
TEST_F(BackupRepositoryTest, PlainIndexFileHoldsExactlyTheEncodedIndex) {
    // Large enough to go out in several pieces, with removed items and errors after the items.
    SectionIndex large{"computers", "Computers", {{"list", "api/v1/computers"}}, {}, {}, {}};
    for (int i = 0; i < 3000; ++i) {
        IndexItem item;
        item.id = std::to_string(i);
        item.name = "Mac \"" + std::to_string(i) + "\"\n";
        // 'a' + i % 6 cycles through the letters a to f, so the objects vary in content.
        item.objects = {{"pro", std::string(64, 'a' + i % 6)}};
        large.items.push_back(std::move(item));
    }
    large.removed = {RemovedItem{"9001", "gone"}};
    large.errors = {ItemError{"9002", std::nullopt, "could not be read"}};
    for (const SectionIndex& index : {sectionOf({}), large}) {
        const fs::path file = m_dir / "sections-test" / (index.sectionID + ".json");
        BackupRepository::writeIndex(index, file, std::nullopt);
        EXPECT_EQ(TempDir::read(file), index.encode()) << index.sectionID;
        EXPECT_EQ(orlim::fileio::listNames(file.parent_path()).size(), 1u) << "no temporary file is left";
        fs::remove(file);
    }
}

// A real index is placed at instance/sections/scripts.json, so a name that climbed out of the
// backup folder would find an actual file. Lookups by such names give empty results, and the
// directory builders throw invalid_argument.
TEST_F(BackupRepositoryTest, NamesReadFromOutsideNeverLeaveTheInstanceFolder) {
    const std::string id = writeBackup(1, {1});
    m_dir.write("instance/sections/scripts.json", TempDir::read(repository().backupDirectory(id) / "sections/scripts.json"));
    EXPECT_FALSE(repository().index("..", "scripts"));
    EXPECT_FALSE(repository().index(id, "../../../sections/scripts"));
    EXPECT_FALSE(repository().manifest("../backups/" + id));
    EXPECT_THROW(repository().backupDirectory("../x"), std::invalid_argument);
    EXPECT_THROW(repository().partialDirectory(".."), std::invalid_argument);
    EXPECT_THROW(BackupRepository::inRoot(m_dir.path(), ".."), std::invalid_argument);
    // inRoot with a plain name gives a repository whose instance folder is that name under the
    // root.
    EXPECT_EQ(BackupRepository::inRoot(m_dir.path(), "instance").instanceDirectory(), instance());
}

// Descriptors written and read back must be equal. Discovery lists instances in file-name order,
// ignoring case and comparing numbers as numbers: "instance 2", "Instance 3", "Instance 10".
TEST_F(BackupRepositoryTest, DescriptorRoundTripAndInstancesSortedAsFileNames) {
    for (const char* name : {"Instance 10", "instance 2", "Instance 3"}) {
        InstanceDescriptor descriptor;
        descriptor.id = orlim::Uuid::random();
        descriptor.name = name;
        descriptor.url = "https://x.example";
        // name[9] is the character after "Instance ", giving the slugs slug-1, slug-2 and slug-3.
        descriptor.slug = std::string("slug-") + name[9];
        BackupRepository(m_dir / descriptor.slug).writeDescriptor(descriptor);
        EXPECT_EQ(BackupRepository(m_dir / descriptor.slug).descriptor(), descriptor);
    }
    // A stray file and a folder without a descriptor are not discovered as instances.
    m_dir.write("stray-file", "x");
    fs::create_directories(m_dir / "foreign-folder");
    std::vector<std::string> names;
    for (const InstanceDescriptor& descriptor : BackupRepository::discoverInstances(m_dir.path())) {
        names.push_back(descriptor.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"instance 2", "Instance 3", "Instance 10"}));
    // A root that doesn't exist gives an empty list.
    EXPECT_TRUE(BackupRepository::discoverInstances(m_dir / "missing").empty());
}

// Servers on one host share a folder. A complete backup is the instance's its
// manifest names by id or by URL; an interrupted one the instance's its state
// names, else the one its parent names, and one with neither is taken for the
// instance's only while nothing says another instance uses the folder.
TEST_F(BackupRepositoryTest, EachInstanceListsItsOwnBackupsOfASharedFolder) {
    // a and b share a host but differ in port, so they have the same slug and different URLs.
    const InstanceDescriptor a{*orlim::Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001"), "A",
                               "https://host.example", "host.example", ""};
    const InstanceDescriptor b{*orlim::Uuid::parse("BBBBBBBB-0000-4000-8000-000000000002"), "B",
                               "https://host.example:8443", "host.example", ""};
    // `a` removed and added again: a new id, the same server, and once more
    // with the server's address spelled another way.
    InstanceDescriptor readded = a;
    readded.id = *orlim::Uuid::parse("CCCCCCCC-0000-4000-8000-000000000003");
    InstanceDescriptor respelled = a;
    respelled.id = *orlim::Uuid::parse("DDDDDDDD-0000-4000-8000-000000000004");
    // Upper-case scheme and host with an explicit :443: the test expects this to be treated as the
    // same server as a's URL.
    respelled.url = "HTTPS://Host.EXAMPLE:443";
    // Names the instance in the manifest by setting m_instanceNamed; the day is used as the item
    // number too.
    auto backupOf = [this](const InstanceDescriptor& instance, int day) {
        m_instanceNamed = instance;
        return writeBackup(day, {day});
    };
    // Rewrites the interrupted backup's saved state with the given parent ID and, optionally, the
    // instance that made it.
    auto partialAfter = [this](int day, std::optional<std::string> parent,
                               std::optional<InstanceDescriptor> madeBy = std::nullopt) {
        const std::string id = writePartial(day, {day});
        PartialBackupState state = *PartialBackupState::load(repository().partialDirectory(id));
        state.parentBackupID = std::move(parent);
        state.instance = std::move(madeBy);
        state.save(repository().partialDirectory(id));
        return id;
    };
    // Writes the folder's instance.json as the given instance.
    auto describedAs = [this](const InstanceDescriptor& instance) { repository().writeDescriptor(instance); };
    struct Case {
        const char* what;
        std::function<void()> write;  // the folder; interrupted backups start on day 10 and later
        bool aHasIt;
        bool bHasIt;
    };
    const std::vector<Case> cases = {
        {"parent of instance a", [&] { partialAfter(10, backupOf(a, 1)); }, true, false},
        {"parent of instance b", [&] { backupOf(a, 1); partialAfter(10, backupOf(b, 2)); }, false, true},
        {"no parent, only a's backups", [&] { backupOf(a, 1); describedAs(a); partialAfter(10, std::nullopt); }, true,
         false},
        {"parent gone, only a's backups", [&] { backupOf(a, 1); partialAfter(10, "2020-01-01T000000Z"); }, true, false},
        {"no parent, instance.json names b", [&] { describedAs(b); partialAfter(10, std::nullopt); }, false, true},
        {"no parent, backups of both", [&] { backupOf(a, 1); backupOf(b, 2); partialAfter(10, std::nullopt); }, false,
         false},
        // Nothing tells: as in a folder of one instance, it is taken for either's.
        {"no parent, nothing else", [&] { partialAfter(10, std::nullopt); }, true, true},
        {"no parent, state.json unreadable, backups of both",
         [&] {
             backupOf(a, 1);
             backupOf(b, 2);
             const std::string id = partialAfter(10, std::nullopt);
             m_dir.write("instance/backups/" + id + ".partial/state.json", "{");
         },
         false, false},
        // The state names whose run made it, whatever instance.json and the
        // parent say.
        {"state names b, no parent, instance.json names a",
         [&] { backupOf(a, 1); partialAfter(10, std::nullopt, b); describedAs(a); }, false, true},
        {"state names b, parent of a", [&] { partialAfter(10, backupOf(a, 1), b); }, false, true},
        {"state names a, nothing else", [&] { partialAfter(10, std::nullopt, a); }, true, false},
        {"state names a added again", [&] { backupOf(b, 2); partialAfter(10, std::nullopt, readded); }, true,
         false},
        {"state names a spelled another way", [&] { backupOf(b, 2); partialAfter(10, std::nullopt, respelled); },
         true, false},
        {"a's backup spelled another way", [&] { backupOf(b, 2); partialAfter(10, backupOf(respelled, 1)); }, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(instance());
        // Clears the instance set by the last case, so writeBackup calls in this case name only
        // what the case chooses.
        m_instanceNamed = InstanceDescriptor{};
        c.write();
        const std::vector<std::string> all = repository().partialBackupIDs();
        ASSERT_FALSE(all.empty());
        const std::vector<std::string> none;
        // Every case writes exactly one interrupted backup, so all.back() is that one.
        EXPECT_EQ(repository().partialBackupIDs(a), c.aHasIt ? std::vector<std::string>{all.back()} : none);
        EXPECT_EQ(repository().partialBackupIDs(b), c.bHasIt ? std::vector<std::string>{all.back()} : none);
        // The readded instance has a new id but the same URL, and it must see exactly what a sees.
        EXPECT_EQ(repository().partialBackupIDs(readded), repository().partialBackupIDs(a));
        for (const BackupManifest& manifest : repository().completeBackups(a)) {
            EXPECT_TRUE(manifest.instance.url == a.url || manifest.instance.url == respelled.url);
        }
        // Complete backups listed for b must name b's own id, never a's.
        for (const BackupManifest& manifest : repository().completeBackups(b)) EXPECT_EQ(manifest.instance.id, b.id);
        EXPECT_EQ(repository().completeBackups(readded), repository().completeBackups(a));
        EXPECT_EQ(repository().partialBackupIDs(respelled), repository().partialBackupIDs(a));
        EXPECT_EQ(repository().completeBackups(respelled), repository().completeBackups(a));
        // Splitting the complete backups between a and b loses and doubles none.
        EXPECT_EQ(repository().completeBackups(a).size() + repository().completeBackups(b).size(),
                  repository().completeBackups().size());
    }
}

// The interrupted backup a run resumes is the instance's newest, and only
// while it is compared with the instance's newest complete backup.
TEST_F(BackupRepositoryTest, AnInterruptedBackupIsResumableOnlyAgainstTheNewestBackup) {
    const InstanceDescriptor a{orlim::Uuid::random(), "A", "https://host.example", "host.example", ""};
    const InstanceDescriptor b{orlim::Uuid::random(), "B", "https://host.example:8443", "host.example", ""};
    auto partialAfter = [this](int day, std::optional<std::string> parent, const InstanceDescriptor& madeBy) {
        const std::string id = writePartial(day, {day});
        PartialBackupState state = *PartialBackupState::load(repository().partialDirectory(id));
        state.parentBackupID = std::move(parent);
        state.instance = madeBy;
        state.save(repository().partialDirectory(id));
        return id;
    };
    // Gives the ID of the interrupted backup that ownership offers to resume for the instance, if
    // there is one.
    auto resumable = [this](const InstanceDescriptor& instance) -> std::optional<std::string> {
        if (auto state = repository().ownership(instance).resumable()) return state->backupID;
        return std::nullopt;
    };
    // Resumable with no parent, because a has no complete backup yet.
    const std::string first = partialAfter(1, std::nullopt, a);
    EXPECT_EQ(resumable(a), first) << "a first backup has no parent";
    m_instanceNamed = b;
    const std::string ofB = writeBackup(2, {2});
    EXPECT_EQ(resumable(a), first) << "another instance's backup is no parent";

    m_instanceNamed = a;
    const std::string older = writeBackup(3, {3});
    const std::string newest = writeBackup(4, {4});
    // a now has complete backups that first was not started against, so first cannot be resumed.
    EXPECT_FALSE(resumable(a)) << "a backup was made since it started";
    // second's parent is older, not a's newest, so it cannot be resumed either.
    const std::string second = partialAfter(5, older, a);
    // Interrupted backups are listed newest first.
    EXPECT_EQ(repository().ownership(a).interrupted(), (std::vector<std::string>{second, first}));
    EXPECT_FALSE(resumable(a));
    // third's parent is a's newest complete backup, so third is the one to resume.
    const std::string third = partialAfter(6, newest, a);
    EXPECT_EQ(resumable(a), third);
    EXPECT_FALSE(resumable(b));
    EXPECT_TRUE(repository().ownership(b).interrupted().empty());
    EXPECT_EQ(repository().ownership(b).backups().front().backupID, ofB);

    // Started against the server `a` named then: with its address edited to
    // another server it is still a's, to remove, never to continue; in
    // another spelling of the same server it is continued.
    InstanceDescriptor edited = a;
    // Port 9443 is another server: the edited instance still owns the three interrupted backups
    // and a's newest backup, but it may not resume any of them.
    edited.url = "https://host.example:9443";
    EXPECT_EQ(repository().ownership(edited).interrupted(), (std::vector<std::string>{third, second, first}));
    EXPECT_EQ(repository().ownership(edited).backups().front().backupID, newest);
    EXPECT_FALSE(resumable(edited));
    InstanceDescriptor respelled = a;
    respelled.url = "https://HOST.example:443";
    EXPECT_EQ(resumable(respelled), third);
    // A state written before states named their instance is taken to be
    // the server's.
    PartialBackupState unnamed = *PartialBackupState::load(repository().partialDirectory(third));
    // With the instance removed from third's state, the edited instance can resume third.
    unnamed.instance.reset();
    unnamed.save(repository().partialDirectory(third));
    EXPECT_EQ(resumable(edited), third);

    // Without a state.json it is anyone's to remove; one whose state cannot
    // be read is nobody's in a shared folder, and not abandoned.
    const std::string stateless = writePartial(7, {7});
    fs::remove(repository().partialDirectory(stateless) / "state.json");
    const std::string unreadable = writePartial(8, {8});
    m_dir.write("instance/backups/" + unreadable + ".partial/state.json", "{");
    EXPECT_EQ(repository().ownership(b).abandoned(), std::vector<std::string>{stateless});
    EXPECT_EQ(repository().ownership(a).abandoned(), std::vector<std::string>{stateless});
    EXPECT_EQ(resumable(a), third);
}

// In a folder of one instance an interrupted backup without a state.json is
// the instance's too, and the newest of them hides no older one from being
// continued: a run removes it before it chooses.
TEST_F(BackupRepositoryTest, AnAbandonedInterruptedBackupHidesNoOlderOne) {
    // The stateless backup is newer but abandoned, so ownership passes over it and offers the
    // older one.
    const std::string older = writePartial(1, {1});
    const std::string stateless = writePartial(2, {2});
    fs::remove(repository().partialDirectory(stateless) / "state.json");
    // Asks for the instance the fixture names by default, the only one in this folder.
    const BackupRepository::Ownership ownership = repository().ownership(m_instanceNamed);
    EXPECT_EQ(ownership.interrupted(), (std::vector<std::string>{stateless, older}));
    EXPECT_EQ(ownership.abandoned(), std::vector<std::string>{stateless});
    ASSERT_TRUE(ownership.resumable());
    EXPECT_EQ(ownership.resumable()->backupID, older);
}

// Usage grows by at least the 64 KiB written to a hidden temporary file in the store, so hidden
// files count, and counting allocated space may add more.
TEST_F(BackupRepositoryTest, DiskUsageCountsAllocatedBytesOfEveryFileHiddenOnesToo) {
    writeBackup(1, {1});
    const std::int64_t before = repository().diskUsage();
    EXPECT_GT(before, 0);
    m_dir.write("instance/store/objects/ab/.tmp-file", std::string(64 * 1024, 'x'));
    EXPECT_GE(repository().diskUsage() - before, 64 * 1024);
}

}  // namespace
}  // namespace velto

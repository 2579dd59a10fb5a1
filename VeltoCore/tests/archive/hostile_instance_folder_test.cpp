// An instance folder on a share that others can write: links in it lead
// nowhere outside it, FIFOs in it are never waited on, and fields far longer
// than any real record are bounded.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "instance_folder_fixture.hpp"
#include "testsupport/temp_dir.hpp"
#include "veltocore/archive/backup_lock.hpp"
#include "veltocore/archive/backup_verifier.hpp"
#include "archive/section_index_stream.hpp"
#include "reports/pdf_canvas.hpp"
#include "veltocore/audit/audit_log.hpp"
#include "veltocore/reading/backup_reader.hpp"
#include "veltocore/reading/object_exporter.hpp"
#include "veltocore/reports/backup_reports.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using velto::testing::TempDir;

// Fixture for a folder others may write to. Helpers plant links and FIFOs, snapshot what lies
// outside, and bound each call that could block on a FIFO.
class HostileInstanceFolderTest : public velto::testing::InstanceFolderFixture {
protected:
    // Where planted links lead. Snapshots of it taken before and after show that nothing was
    // written or deleted there.
    fs::path outside() const { return m_dir.path() / "outside"; }

    // Every file below `folder` with its bytes and modification time.
    static std::map<std::string, std::string> snapshot(const fs::path& folder) {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            // lstat reads the entry itself, so a link's own time is recorded, not its target's,
            // and only to the second.
            struct stat st {};
            ::lstat(entry.path().c_str(), &st);
            // Keyed by relative path, so any added, removed or changed entry changes the map.
            files[fs::relative(entry.path(), folder).string()] =
                (entry.is_regular_file() ? TempDir::read(entry.path()) : std::string("<folder>")) + "@" +
                std::to_string(st.st_mtim.tv_sec);
        }
        return files;
    }

    // Far from what a loaded machine needs for the work itself.
    static constexpr std::chrono::seconds kHangGuard{60};

    // Runs `work`; a FIFO that it waits on is given an end after kHangGuard,
    // so a hang fails the test instead of stopping the run.
    static void expectNoWait(const fs::path& fifo, const std::function<void()>& work) {
        // Runs on its own thread so this thread can watch the clock.
        auto done = std::async(std::launch::async, work);
        if (done.wait_for(kHangGuard) != std::future_status::ready) {
            ADD_FAILURE() << "waited on the FIFO " << fifo;
            // A nonblocking open for writing gives a reader blocked in open its other end. With no
            // reader, the open fails and there is nothing to close.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
        // Waits for the work in any case, and rethrows whatever it threw.
        done.get();
    }

    // Runs `work`, which may open `fifo` for writing and then for reading. A
    // wait on either end is ended after kHangGuard by opening both ends
    // for a second at a time (a write without a reader then fails instead of
    // raising SIGPIPE), so a hang fails the test instead of stopping the run.
    static void expectNoWaitOnEitherEnd(const fs::path& fifo, const std::function<void()>& work) {
        auto done = std::async(std::launch::async, work);
        if (done.wait_for(kHangGuard) != std::future_status::ready) {
            ADD_FAILURE() << "waited on the FIFO " << fifo;
            // The previous SIGPIPE handler is put back once the work has finished.
            const auto previous = std::signal(SIGPIPE, SIG_IGN);
            do {
                // On Linux, O_RDWR on a FIFO opens without waiting and acts as both reader and
                // writer.
                const int both = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                done.wait_for(std::chrono::seconds(1));
                if (both >= 0) ::close(both);
            } while (done.wait_for(std::chrono::seconds(1)) != std::future_status::ready);
            std::signal(SIGPIPE, previous);
        }
        done.get();
    }

    static void expectRefusal(const std::function<void()>& work, const std::string& names, const std::string& why) {
        try {
            work();
            // Reached only if work returned without throwing.
            ADD_FAILURE() << "nothing was refused; expected " << names;
        } catch (const fs::filesystem_error& error) {
            // Both the path and the reason must appear in the message. Exceptions of any other
            // type pass out of this function.
            EXPECT_NE(std::string(error.what()).find(names), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(why), std::string::npos) << error.what();
        }
    }

    std::string shardOf(int n) const { return nameOf(n).substr(0, 2); }

    void replaceWithFifo(const fs::path& file) const {
        fs::remove(file);
        // If mkfifo fails, the ASSERT ends only this helper, not the test.
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    }

    // Moves `path` outside and leaves a link to it in its place.
    void replaceWithLink(const fs::path& path, const std::string& outsideName) const {
        fs::create_directories(outside());
        // The content moves with the folder, so reads through the link would succeed if the code
        // followed it.
        fs::rename(path, outside() / outsideName);
        fs::create_symlink(outside() / outsideName, path);
    }

    static fs::path sectionIndex(const fs::path& backupFolder) { return backupFolder / "sections/scripts.json"; }

    // As a run writes it: the manifest names the section's index.
    std::string writeBackupWithIndex(int day, const std::vector<int>& documents,
                                     const std::vector<std::string>& files = {}) {
        const std::string id = writeBackup(day, documents, files);
        BackupManifest manifest = *repository().manifest(id);
        // Points the first section at its index file, so readers going by the manifest look there.
        manifest.sections[0].index = "sections/scripts.json";
        manifest.writeTo(repository().backupDirectory(id));
        return id;
    }

    std::vector<BackupVerifier::Problem> verify(const std::string& id) const {
        std::vector<BackupVerifier::Problem> problems;
        const BackupManifest manifest = *repository().manifest(id);
        // Collects every problem the verifier reports instead of stopping at the first.
        BackupVerifier::verify(repository(), manifest, [&](const BackupVerifier::Problem& p) { problems.push_back(p); });
        return problems;
    }
};

TEST_F(HostileInstanceFolderTest, ALinkedIndexIsNotReadByTheRepositoryTheVerifierOrTheReader) {
    const std::string id = writeBackupWithIndex(0, {1, 2});
    const fs::path index = sectionIndex(repository().backupDirectory(id));
    // A readable index outside, naming other objects: followed, it would be read as this backup's.
    fs::create_directories(outside());
    // Sealed with the instance's cipher, so a reader that followed the link could open it.
    BackupRepository::writeIndex(sectionOf({3}), outside() / "scripts.json", m_cipher);
    fs::remove(index);
    fs::create_symlink(outside() / "scripts.json", index);

    EXPECT_FALSE(repository().index(id, "scripts"));
    // Streaming refuses too: the item callback must never run.
    EXPECT_FALSE(SectionIndexStream::forEachItem(repository().backupDirectory(id), "scripts", {},
                                                 [](const IndexItem&) { ADD_FAILURE() << "an item was read"; }));
    const auto problems = verify(id);
    ASSERT_EQ(problems.size(), 1u);
    // Exactly one problem: a linked index counts as missing.
    EXPECT_EQ(problems[0].kind, BackupVerifier::Problem::Kind::indexMissing);
    const auto reader = BackupReader::open(repository(), id, "en_US");
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->index("scripts"));

    fs::remove(index);
    // A link to a system file outside the instance is refused in the same way.
    fs::create_symlink("/etc/passwd", index);
    EXPECT_FALSE(repository().index(id, "scripts"));
}

TEST_F(HostileInstanceFolderTest, FifosInPlaceOfAManifestOrAnIndexAreRefusedWithoutWaiting) {
    const std::string plain = writeBackup(0, {1});
    const std::string fifoIndex = writeBackupWithIndex(1, {2});
    const std::string fifoManifest = writeBackup(2, {3});
    const fs::path index = sectionIndex(repository().backupDirectory(fifoIndex));
    const fs::path manifest = repository().backupDirectory(fifoManifest) / "manifest.json";
    replaceWithFifo(index);
    replaceWithFifo(manifest);

    // Listing reads each manifest, so this is where the FIFO manifest could block.
    expectNoWait(manifest, [&] {
        std::vector<std::string> listed;
        for (const BackupManifest& m : repository().completeBackups()) listed.push_back(m.backupID);
        // Newest first, day 1 before day 0. The FIFO manifest's backup is refused, with its
        // reason, instead of listed.
        EXPECT_EQ(listed, (std::vector<std::string>{fifoIndex, plain}));
        EXPECT_EQ(repository().refusedBackups(),
                  (std::vector<std::pair<std::string, std::string>>{{fifoManifest, "manifest.json is not a regular file"}}));
        EXPECT_FALSE(BackupReader::open(repository(), fifoManifest, "en_US"));
    });
    // Repository, verifier and reader all treat the FIFO index as missing.
    expectNoWait(index, [&] {
        EXPECT_FALSE(repository().index(fifoIndex, "scripts"));
        const auto problems = verify(fifoIndex);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].kind, BackupVerifier::Problem::Kind::indexMissing);
        EXPECT_FALSE(BackupReader::open(repository(), fifoIndex, "en_US")->index("scripts"));
    });
    // An index that cannot be read stops the collection, so the result is empty.
    expectNoWait(index, [&] { EXPECT_EQ(repository().collectGarbage(), BackupRepository::CleanupResult()); });
}

TEST_F(HostileInstanceFolderTest, AFifoInPlaceOfTheRunLockOrTheJournalIsRefusedWithoutWaiting) {
    writeBackup(0, {1});
    const fs::path lock = instance() / "backup.lock";
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    expectNoWait(lock, [&] {
        // No current lock is reported for a FIFO, yet the collection refuses to run while it is
        // there.
        EXPECT_FALSE(BackupLock::current(instance()));
        EXPECT_THROW(repository().collectGarbage(), fs::filesystem_error);
    });
    EXPECT_TRUE(fs::exists(lock));  // left for whoever has to look at it

    const fs::path partial = repository().partialDirectory("2025-03-01T000000Z");
    fs::create_directories(partial);
    const fs::path journal = partial / "journal.jsonl";
    ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
    // Appending must throw instead of waiting for a reader.
    expectNoWait(journal, [&] { EXPECT_ANY_THROW(BackupJournal(partial, std::nullopt).append(JournalEntry("s", {}))); });
    fs::remove(journal);
    fs::create_directories(outside());
    // A link to a file that does not exist outside. Appending must not create it.
    fs::create_symlink(outside() / "journal.jsonl", journal);
    EXPECT_ANY_THROW(BackupJournal(partial, std::nullopt).append(JournalEntry("s", {})));
    EXPECT_FALSE(fs::exists(outside() / "journal.jsonl"));
}

TEST_F(HostileInstanceFolderTest, LinkedSectionBackupAndStoreFoldersLeadNoWriteOrDeletionOutside) {
    const std::string kept = writeBackup(0, {1});
    const std::string linkedSections = writeBackup(1, {2});
    const std::string linkedBackup = writeBackup(2, {3});
    const fs::path sections = repository().backupDirectory(linkedSections) / "sections";
    // The first backup keeps a real folder but its sections folder is a link. The second backup's
    // whole folder is a link.
    replaceWithLink(sections, "sections");
    replaceWithLink(repository().backupDirectory(linkedBackup), "backup");
    // Old temporary names outside, which a collection would remove in the instance.
    for (const fs::path& folder : {outside() / "sections", outside() / "backup"}) {
        m_dir.write(fs::relative(folder / ".left.tmp", m_dir.path()).string(), "not the instance's");
        // Stamped 1000 seconds after the Unix epoch, far older than a day. AT_SYMLINK_NOFOLLOW
        // stamps the file itself.
        const struct timespec old[2] = {{1000, 0}, {1000, 0}};
        ::utimensat(AT_FDCWD, (folder / ".left.tmp").c_str(), old, AT_SYMLINK_NOFOLLOW);
    }
    const auto before = snapshot(outside());

    std::vector<std::string> listed;
    for (const BackupManifest& m : repository().completeBackups()) listed.push_back(m.backupID);
    // The linked-sections backup is still listed, as its manifest is real. The backup whose folder
    // is a link is refused.
    EXPECT_EQ(listed, (std::vector<std::string>{linkedSections, kept}));
    EXPECT_EQ(repository().refusedBackups(),
              (std::vector<std::pair<std::string, std::string>>{{linkedBackup, "not a real folder"}}));
    // Its index is reached only through the link, so it is not read.
    EXPECT_FALSE(repository().index(linkedSections, "scripts"));
    EXPECT_EQ(repository().collectGarbage(), BackupRepository::CleanupResult());
    // The old leftovers outside were not removed.
    EXPECT_EQ(snapshot(outside()), before);

    // A link in place of the store: a repack would write its work folder through it.
    fs::remove_all(sections);
    fs::remove_all(repository().backupDirectory(linkedBackup));
    // The earlier links are cleared first, so only this link to the store matters.
    replaceWithLink(instance() / "store", "store");
    const auto beforeStore = snapshot(outside());
    EXPECT_EQ(repository().collectGarbage(), BackupRepository::CleanupResult());
    EXPECT_EQ(snapshot(outside()), beforeStore);
}

TEST_F(HostileInstanceFolderTest, ALinkedShardOrBackupsFolderIsNeverDeletedThrough) {
    const std::string id = writeBackup(0, {1});
    // An object nothing names, in a shard that is a link to a folder outside.
    fs::create_directories(outside() / "shard");
    // Sixty-four 'f's put the name in shard "ff", the name given to the link below.
    const std::string stray = std::string(64, 'f') + ".json";
    m_dir.write("outside/shard/" + stray, "{}");
    fs::create_directories(instance() / "store/objects");
    fs::create_symlink(outside() / "shard", instance() / "store/objects/ff");
    // Nothing names the stray, yet it must not be removed through the link.
    repository().collectGarbage();
    EXPECT_TRUE(fs::exists(outside() / "shard" / stray));
    fs::remove(instance() / "store/objects/ff");
    expectVerifies();

    replaceWithLink(instance() / "backups", "backups");
    const auto before = snapshot(outside());
    // Deletion through a linked backups folder throws, and the snapshot shows nothing outside
    // changed.
    EXPECT_ANY_THROW(repository().deleteBackup(id));
    EXPECT_EQ(snapshot(outside()), before);
}

// Four ways to damage the store before packing. Each case pairs one with the reason the refusal
// must give.
enum class PackDamage { linkedPacksFolder, linkedShard, objectLinkedToDevZero, fifoAmongLooseObjects };

struct HostilePackCase {
    const char* what;
    PackDamage damage;
    const char* why;
};

// Each run applies one damage case, then packs.
class HostilePackTest : public HostileInstanceFolderTest, public ::testing::WithParamInterface<HostilePackCase> {
protected:
    // Damages the instance folder; the path the refusal must name.
    fs::path damage(PackDamage kind) {
        // Runs after writeBackup has left objects 1 to 3 loose, so their shards and files exist.
        switch (kind) {
            case PackDamage::linkedPacksFolder:
                fs::create_directories(outside() / "packs");
                // Creating the link would fail if the packs folder already existed, so the link
                // sits where packing would create that folder.
                fs::create_symlink(outside() / "packs", instance() / "store/packs");
                return instance() / "store/packs";
            case PackDamage::linkedShard: {
                const fs::path shard = instance() / "store/objects" / shardOf(1);
                replaceWithLink(shard, "shard");
                return shard;
            }
            case PackDamage::objectLinkedToDevZero: {
                const fs::path object = store().objectURL(nameOf(2));
                fs::remove(object);
                // A link to an endless device, so reading through it would never reach an end.
                fs::create_symlink("/dev/zero", object);
                return object;
            }
            case PackDamage::fifoAmongLooseObjects: {
                const fs::path object = store().objectURL(nameOf(3));
                replaceWithFifo(object);
                return object;
            }
        }
        // Reached only for a value outside the enumeration.
        return {};
    }
};

TEST_P(HostilePackTest, PackRefusesNamingWhatItFoundAndWritesOrDeletesNothingOutside) {
    writeBackup(0, {1, 2, 3});
    fs::create_directories(outside());
    const fs::path refused = damage(GetParam().damage);
    const auto before = snapshot(outside());
    // Loose names taken now, and compared afterwards to show that packing moved nothing.
    const auto looseBefore = looseNames();

    // A FIFO object could block packing, so the refusal is checked under the hang guard.
    expectNoWait(refused, [&] {
        expectRefusal([&] { repository().packLooseObjects(); }, refused.string(), GetParam().why);
    });
    EXPECT_EQ(snapshot(outside()), before);
    EXPECT_EQ(looseNames(), looseBefore);
    // No pack index may be written, not even in part.
    EXPECT_TRUE(PackStore::indexes(store().packsDirectory()).empty());
}

// Each case's what names the test, and its why must appear in the refusal's message.
INSTANTIATE_TEST_SUITE_P(
    Folders, HostilePackTest,
    ::testing::Values(HostilePackCase{"LinkedPacksFolder", PackDamage::linkedPacksFolder, "Not a real folder"},
                      HostilePackCase{"LinkedShard", PackDamage::linkedShard, "Not a real folder"},
                      HostilePackCase{"ObjectLinkedToDevZero", PackDamage::objectLinkedToDevZero, "Not a regular file"},
                      HostilePackCase{"FifoAmongLooseObjects", PackDamage::fifoAmongLooseObjects, "Not a regular file"}),
    [](const ::testing::TestParamInfo<HostilePackCase>& info) { return std::string(info.param.what); });

TEST_F(HostileInstanceFolderTest, PacksAndPackageFilesReachedThroughALinkAreNeitherIntactNorRead) {
    const std::string package = putFile("package bytes");
    const std::string id = writeBackupWithIndex(0, {1, 2}, {package});
    // Objects 1 and 2 move into a pack before the packs folder is linked away.
    repository().packLooseObjects();
    replaceWithLink(instance() / "store/packs", "packs");
    replaceWithLink(instance() / "store/files" / package.substr(0, 2), "files");
    // The cache is told, so the next read goes back to the now-linked folder.
    PackCache::shared().invalidate(store().packsDirectory());

    std::vector<BackupVerifier::Problem::Kind> kinds;
    for (const auto& problem : verify(id)) kinds.push_back(problem.kind);
    // The verifier finds both packed objects missing and then the package file, in that order.
    EXPECT_EQ(kinds, (std::vector<BackupVerifier::Problem::Kind>{BackupVerifier::Problem::Kind::objectMissing,
                                                                 BackupVerifier::Problem::Kind::objectMissing,
                                                                 BackupVerifier::Problem::Kind::fileMissing}));
    const auto reader = BackupReader::open(repository(), id, "en_US");
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->json(nameOf(1)));
    const fs::path exported = m_dir.path() / "exported.pkg";
    // Exporting the package file through its linked shard throws and leaves no output file.
    EXPECT_THROW(ObjectExporter::write(ObjectExport{"Package file", "p.pkg",
                                                    ObjectExport::StoredFile{store().fileURL(package)}},
                                       exported),
                 fs::filesystem_error);
    EXPECT_FALSE(fs::exists(exported));
}

TEST_F(HostileInstanceFolderTest, ReportsNeverAppendToALinkedOrFifoAuditLog) {
    const std::string id = writeBackup(0, {1});
    const fs::path audit = repository().backupDirectory(id) / "audit.jsonl";
    m_dir.write("outside/audit.jsonl", "not the backup's\n");
    fs::create_symlink(outside() / "audit.jsonl", audit);
    ReportContext context;
    context.locale = "en_US";
    context.timeZone = "UTC";
    // The note the reports must give when the audit log is not a regular file. The same text is
    // expected for the link and for the FIFO.
    const auto refusedNote = "Audit log not written: " + audit.string() + ": Not a regular file";

    std::vector<std::string> notes = BackupReports::writeReports(repository(), id, context);
    EXPECT_NE(std::find(notes.begin(), notes.end(), refusedNote), notes.end()) << ::testing::PrintToString(notes);
    // The file outside keeps its single line, so nothing was appended through the link.
    EXPECT_EQ(TempDir::read(outside() / "audit.jsonl"), "not the backup's\n");

    fs::remove(audit);
    ASSERT_EQ(::mkfifo(audit.c_str(), 0600), 0);
    // Reports may open the FIFO to write and the audit read may open it to read, so either end may
    // block.
    expectNoWaitOnEitherEnd(audit, [&] {
        notes = BackupReports::writeReports(repository(), id, context);
        // A FIFO audit log yields no entries.
        EXPECT_TRUE(AuditLog::read(repository().backupDirectory(id)).empty());
    });
    EXPECT_NE(std::find(notes.begin(), notes.end(), refusedNote), notes.end()) << ::testing::PrintToString(notes);
}

// Fields far longer than any real record: what is read is bounded and what
// is drawn is cut.
class OversizedFieldsTest : public velto::testing::InstanceFolderFixture {
protected:
    // One compact JSON line per entry, as the journal holds them.
    static std::string journalLine(const std::string& id, const std::string& name) {
        IndexItem item;
        item.id = id;
        item.name = name;
        return orlim::writeJson(JournalEntry("scripts", item).toJson(), orlim::JsonLayout::Compact) + "\n";
    }
};

TEST_F(OversizedFieldsTest, AJournalLineOverTheLimitIsDamagedAndStopsTheCollection) {
    const std::string id = writePartial(0, {});
    const fs::path folder = repository().partialDirectory(id);
    const std::string huge(BackupJournal::kMaxLineBytes, 'x');
    m_dir.write(fs::relative(folder / "journal.jsonl", m_dir.path()).string(),
                journalLine("1", "one") + journalLine("2", huge) + journalLine("3", "three"));
    std::vector<std::string> ids;
    for (const JournalEntry& entry : BackupJournal::read(folder, {})) ids.push_back(entry.item.id);
    // Lenient reading skips the oversized line and keeps the lines on either side.
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "3"}));
    EXPECT_FALSE(BackupJournal::readStrictly(folder, {})) << "damage in the middle stops a collection";
}

TEST_F(OversizedFieldsTest, AnAuditLineOverTheLimitIsUnreadable) {
    const fs::path folder = m_dir.path() / "backup";
    AuditEntry entry;
    entry.kind = AuditEntry::Kind::local;
    entry.method = "WRITE";
    entry.target = "manifest.json";
    entry.outcome = "ok";
    const std::string small = *entry.line();
    // The lines before and after the oversized one are small copies of the same entry. Two are
    // read, and the oversized one is counted as unreadable.
    entry.detail = std::string(AuditLog::kMaxLineBytes, 'x');
    m_dir.write("backup/audit.jsonl", small + *entry.line() + small);
    const AuditLog::Contents contents = AuditLog::readContents(folder);
    EXPECT_EQ(contents.entries.size(), 2u);
    EXPECT_EQ(contents.unreadableLines, 1u);
}

TEST_F(OversizedFieldsTest, RowsSortByTheStartOfNamesLongerThanAnyRealOne) {
    // Two names that differ only past the part that is sorted keep their
    // index order; the rest sort as always.
    const std::string start(5000, 'a');
    // The names share 5000 leading 'a's and differ only after them. They tie, so item 1, ending in
    // z, stays before item 2, ending in b, which a comparison of whole names would reverse.
    SectionIndex index = sectionOf({1, 2, 3});
    index.items[0].name = start + "z";
    index.items[1].name = start + "b";
    index.items[2].name = "Alpha";
    const std::string id = BackupFormat::backupID(epoch());
    const fs::path folder = repository().backupDirectory(id);
    BackupRepository::writeIndex(index, folder / "sections/scripts.json", m_cipher);
    writeManifest(folder, id, epoch(), epoch() + std::chrono::seconds(60));
    const auto reader = BackupReader::open(repository(), id, "en_US");
    ASSERT_TRUE(reader);
    std::vector<std::string> order;
    for (const auto& entry : reader->entries("scripts")) order.push_back(entry.item.id);
    EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(OversizedFieldsTest, AnIndexPastTheLimitIsMissingToVerifyAndEveryReader) {
    const std::string id = writeBackup(0, {1, 2});
    const fs::path folder = repository().backupDirectory(id);
    BackupManifest manifest = *repository().manifest(id);
    manifest.sections[0].index = "sections/scripts.json";
    manifest.writeTo(folder);
    ASSERT_TRUE(repository().index(id, "scripts"));
    // Sparse: no disk taken. Read up to its first NUL the document is whole;
    // only its size is wrong.
    fs::resize_file(folder / "sections/scripts.json", BackupFormat::maxIndexBytes + 1);

    // The content reads as a whole document up to the NULs, so the refusal comes from the size
    // alone.
    EXPECT_FALSE(repository().index(id, "scripts"));
    std::vector<BackupVerifier::Problem> problems;
    BackupVerifier::verify(repository(), manifest, [&](const BackupVerifier::Problem& p) { problems.push_back(p); });
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, BackupVerifier::Problem::Kind::indexMissing);
    const auto reader = BackupReader::open(repository(), id, "en_US");
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->index("scripts"));
    EXPECT_TRUE(reader->entries("scripts").empty());
    // Exporting the section writes nothing.
    EXPECT_EQ(ObjectExporter::exportSection("scripts", *reader, m_dir.path() / "export").written, 0);
}

TEST_F(OversizedFieldsTest, AManifestPastTheLimitIsDamagedAndNamedSo) {
    const std::string kept = writeBackup(0, {1});
    const std::string id = writeBackup(1, {1});
    // One byte over the manifest limit. The refusal message states that limit as 16 MiB.
    fs::resize_file(repository().backupDirectory(id) / "manifest.json", BackupFormat::maxManifestBytes + 1);

    EXPECT_FALSE(repository().manifest(id));
    EXPECT_FALSE(BackupReader::open(repository(), id, "en_US"));
    std::vector<std::string> listed;
    for (const BackupManifest& manifest : repository().completeBackups()) listed.push_back(manifest.backupID);
    // Only the intact backup is listed.
    EXPECT_EQ(listed, std::vector<std::string>{kept});
    const auto refused = repository().refusedBackups();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], std::make_pair(id, std::string("manifest.json is damaged: larger than 16 MiB")));
}

TEST_F(OversizedFieldsTest, LongShownTextsOfAnIndexAndAManifestAreCutWhenTheBackupIsRead) {
    std::string name = "a";
    for (int i = 0; i < 2500; ++i) name += "\u00e9";  // the limit falls inside a character
    // The single-byte 'a' plus 2500 two-byte é's makes 5001 bytes. The expected text keeps
    // kMaxShownTextBytes - 1 bytes, ending on a whole é, and adds an ellipsis.
    const std::string cut = name.substr(0, BackupReader::kMaxShownTextBytes - 1) + "\u2026";
    SectionIndex index = sectionOf({1});
    index.items[0].name = name;
    index.removed = {RemovedItem{"8", name}};
    index.errors = {ItemError{"9", name, name}};
    const std::string id = BackupFormat::backupID(epoch());
    const fs::path folder = repository().backupDirectory(id);
    BackupRepository::writeIndex(index, folder / "sections/scripts.json", m_cipher);
    writeManifest(folder, id, epoch(), epoch() + std::chrono::seconds(60));
    BackupManifest manifest = *repository().manifest(id);
    manifest.instance.name = name;
    manifest.sections[0].message = name;
    manifest.writeTo(folder);
    const auto reader = BackupReader::open(repository(), id, "en_US");
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->manifest().instance.name, cut);
    EXPECT_EQ(reader->manifest().sections[0].message, cut);
    // Texts within the limit, such as the url, pass through unchanged.
    EXPECT_EQ(reader->manifest().instance.url, manifest.instance.url);

    const auto rows = reader->entries("scripts");
    // One item, one removed entry and one error make three rows, each shown under the cut name.
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) EXPECT_EQ(row.displayName(), cut) << row.id();
    // The error text is cut the same way.
    EXPECT_EQ(rows[2].error, cut);
    const auto read = reader->index("scripts");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->items[0].name, cut);
    // What is stored stays whole.
    EXPECT_EQ(repository().index(id, "scripts")->items[0].name, name);
    EXPECT_EQ(repository().manifest(id)->instance.name, name);
}

TEST_F(OversizedFieldsTest, TextIsCutBeforeItIsLaidOut) {
    const PDFCanvas canvas(612, 792, "t", "a", "DejaVu Sans", "DejaVu Sans Mono");
    // Each added line is 11 bytes, so 512 KiB gives about 47,700 lines. Fewer than 5000 wrapped
    // lines shows the text was cut before it was laid out.
    std::string text;
    while (text.size() < 512 * 1024) text += "line \u00e9t\u00e9\n";
    // Whole, it would be some fifty thousand lines.
    EXPECT_LT(canvas.wrap(text, PDFFont::body, 300).size(), 5000u);
}

}  // namespace
}  // namespace velto

// An instance folder on a share that others can write: links in it lead
// nowhere outside it and FIFOs in it are never waited on.
#include <chrono>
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
#include "veltocore/reading/backup_reader.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using velto::testing::TempDir;

class HostileInstanceFolderTest : public velto::testing::InstanceFolderFixture {
protected:
    fs::path outside() const { return m_dir.path() / "outside"; }

    // Every file below `folder` with its bytes and modification time.
    static std::map<std::string, std::string> snapshot(const fs::path& folder) {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            struct stat st {};
            ::lstat(entry.path().c_str(), &st);
            files[fs::relative(entry.path(), folder).string()] =
                (entry.is_regular_file() ? TempDir::read(entry.path()) : std::string("<folder>")) + "@" +
                std::to_string(st.st_mtim.tv_sec);
        }
        return files;
    }

    // Runs `work`; a FIFO that it waits on is given an end after a few
    // seconds, so a hang fails the test instead of stopping the run.
    static void expectNoWait(const fs::path& fifo, const std::function<void()>& work) {
        auto done = std::async(std::launch::async, work);
        if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "waited on the FIFO " << fifo;
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
        done.get();
    }

    void replaceWithFifo(const fs::path& file) const {
        fs::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    }

    // Moves `path` outside and leaves a link to it in its place.
    void replaceWithLink(const fs::path& path, const std::string& outsideName) const {
        fs::create_directories(outside());
        fs::rename(path, outside() / outsideName);
        fs::create_symlink(outside() / outsideName, path);
    }

    static fs::path sectionIndex(const fs::path& backupFolder) { return backupFolder / "sections/scripts.json"; }

    // As a run writes it: the manifest names the section's index.
    std::string writeBackupWithIndex(int day, const std::vector<int>& documents) {
        const std::string id = writeBackup(day, documents);
        BackupManifest manifest = *repository().manifest(id);
        manifest.sections[0].index = "sections/scripts.json";
        manifest.writeTo(repository().backupDirectory(id));
        return id;
    }

    std::vector<BackupVerifier::Problem> verify(const std::string& id) const {
        std::vector<BackupVerifier::Problem> problems;
        const BackupManifest manifest = *repository().manifest(id);
        BackupVerifier::verify(repository(), manifest, [&](const BackupVerifier::Problem& p) { problems.push_back(p); });
        return problems;
    }
};

TEST_F(HostileInstanceFolderTest, ALinkedIndexIsNotReadByTheRepositoryTheVerifierOrTheReader) {
    const std::string id = writeBackupWithIndex(0, {1, 2});
    const fs::path index = sectionIndex(repository().backupDirectory(id));
    // A readable index outside, naming other objects: followed, it would be read as this backup's.
    fs::create_directories(outside());
    BackupRepository::writeIndex(sectionOf({3}), outside() / "scripts.json", m_cipher);
    fs::remove(index);
    fs::create_symlink(outside() / "scripts.json", index);

    EXPECT_FALSE(repository().index(id, "scripts"));
    EXPECT_FALSE(SectionIndexStream::forEachItem(repository().backupDirectory(id), "scripts", {},
                                                 [](const IndexItem&) { ADD_FAILURE() << "an item was read"; }));
    const auto problems = verify(id);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, BackupVerifier::Problem::Kind::indexMissing);
    const auto reader = BackupReader::open(repository(), id, "en_US");
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->index("scripts"));

    fs::remove(index);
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

    expectNoWait(manifest, [&] {
        std::vector<std::string> listed;
        for (const BackupManifest& m : repository().completeBackups()) listed.push_back(m.backupID);
        EXPECT_EQ(listed, (std::vector<std::string>{fifoIndex, plain}));
        EXPECT_EQ(repository().refusedBackups(),
                  (std::vector<std::pair<std::string, std::string>>{{fifoManifest, "manifest.json is not a regular file"}}));
        EXPECT_FALSE(BackupReader::open(repository(), fifoManifest, "en_US"));
    });
    expectNoWait(index, [&] {
        EXPECT_FALSE(repository().index(fifoIndex, "scripts"));
        const auto problems = verify(fifoIndex);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].kind, BackupVerifier::Problem::Kind::indexMissing);
        EXPECT_FALSE(BackupReader::open(repository(), fifoIndex, "en_US")->index("scripts"));
    });
    expectNoWait(index, [&] { EXPECT_EQ(repository().collectGarbage(), BackupRepository::CleanupResult()); });
}

TEST_F(HostileInstanceFolderTest, AFifoInPlaceOfTheRunLockOrTheJournalIsRefusedWithoutWaiting) {
    writeBackup(0, {1});
    const fs::path lock = instance() / "backup.lock";
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    expectNoWait(lock, [&] {
        EXPECT_FALSE(BackupLock::current(instance()));
        EXPECT_THROW(repository().collectGarbage(), fs::filesystem_error);
    });
    EXPECT_TRUE(fs::exists(lock));  // left for whoever has to look at it

    const fs::path partial = repository().partialDirectory("2025-03-01T000000Z");
    fs::create_directories(partial);
    const fs::path journal = partial / "journal.jsonl";
    ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
    expectNoWait(journal, [&] { EXPECT_ANY_THROW(BackupJournal(partial, std::nullopt).append(JournalEntry("s", {}))); });
    fs::remove(journal);
    fs::create_directories(outside());
    fs::create_symlink(outside() / "journal.jsonl", journal);
    EXPECT_ANY_THROW(BackupJournal(partial, std::nullopt).append(JournalEntry("s", {})));
    EXPECT_FALSE(fs::exists(outside() / "journal.jsonl"));
}

TEST_F(HostileInstanceFolderTest, LinkedSectionBackupAndStoreFoldersLeadNoWriteOrDeletionOutside) {
    const std::string kept = writeBackup(0, {1});
    const std::string linkedSections = writeBackup(1, {2});
    const std::string linkedBackup = writeBackup(2, {3});
    const fs::path sections = repository().backupDirectory(linkedSections) / "sections";
    replaceWithLink(sections, "sections");
    replaceWithLink(repository().backupDirectory(linkedBackup), "backup");
    // Old temporary names outside, which a collection would remove in the instance.
    for (const fs::path& folder : {outside() / "sections", outside() / "backup"}) {
        m_dir.write(fs::relative(folder / ".left.tmp", m_dir.path()).string(), "not the instance's");
        const struct timespec old[2] = {{1000, 0}, {1000, 0}};
        ::utimensat(AT_FDCWD, (folder / ".left.tmp").c_str(), old, AT_SYMLINK_NOFOLLOW);
    }
    const auto before = snapshot(outside());

    std::vector<std::string> listed;
    for (const BackupManifest& m : repository().completeBackups()) listed.push_back(m.backupID);
    EXPECT_EQ(listed, (std::vector<std::string>{linkedSections, kept}));
    EXPECT_EQ(repository().refusedBackups(),
              (std::vector<std::pair<std::string, std::string>>{{linkedBackup, "not a real folder"}}));
    EXPECT_FALSE(repository().index(linkedSections, "scripts"));
    EXPECT_EQ(repository().collectGarbage(), BackupRepository::CleanupResult());
    EXPECT_EQ(snapshot(outside()), before);

    // A link in place of the store: a repack would write its work folder through it.
    fs::remove_all(sections);
    fs::remove_all(repository().backupDirectory(linkedBackup));
    replaceWithLink(instance() / "store", "store");
    const auto beforeStore = snapshot(outside());
    EXPECT_EQ(repository().collectGarbage(), BackupRepository::CleanupResult());
    EXPECT_EQ(snapshot(outside()), beforeStore);
}

TEST_F(HostileInstanceFolderTest, ALinkedShardOrBackupsFolderIsNeverDeletedThrough) {
    const std::string id = writeBackup(0, {1});
    // An object nothing names, in a shard that is a link to a folder outside.
    fs::create_directories(outside() / "shard");
    const std::string stray = std::string(64, 'f') + ".json";
    m_dir.write("outside/shard/" + stray, "{}");
    fs::create_directories(instance() / "store/objects");
    fs::create_symlink(outside() / "shard", instance() / "store/objects/ff");
    repository().collectGarbage();
    EXPECT_TRUE(fs::exists(outside() / "shard" / stray));
    fs::remove(instance() / "store/objects/ff");
    expectVerifies();

    replaceWithLink(instance() / "backups", "backups");
    const auto before = snapshot(outside());
    EXPECT_ANY_THROW(repository().deleteBackup(id));
    EXPECT_EQ(snapshot(outside()), before);
}

}  // namespace
}  // namespace velto

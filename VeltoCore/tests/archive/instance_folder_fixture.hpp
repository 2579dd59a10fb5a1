// A test fixture over one instance folder, plain or encrypted, with helpers
// that read as the story of a test: writeBackup(day, documents),
// writePartial(...), corruptObject(name), expectVerifies(). Not thread-safe.
#pragma once

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <orlim/crypto/p256_private_key.hpp>

#include "testsupport/temp_dir.hpp"
#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "archive/backup_journal.hpp"
#include "veltocore/archive/backup_manifest.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/in_memory_key_provider.hpp"
#include "veltocore/archive/object_store.hpp"
#include "archive/object_naming.hpp"
#include "archive/pack_cache.hpp"
#include "archive/pack_store.hpp"
#include "veltocore/archive/partial_backup_state.hpp"
#include "veltocore/archive/section_summary.hpp"

namespace velto::testing {

// Each test gets its own TempDir, and the instance folder is its "instance" subfolder.
// repository() and store() build new objects over it on every call, so the only state between
// calls is what is on disk plus m_cipher and m_instanceNamed.
class InstanceFolderFixture : public ::testing::Test {
protected:
    static constexpr auto kDay = std::chrono::hours(24);
    // Day 0 of every test.
    static orlim::SysTime epoch() { return orlim::SysTime{} + std::chrono::seconds(1740000000); }

    std::filesystem::path instance() const { return m_dir / "instance"; }
    BackupRepository repository() const { return BackupRepository(instance(), "test"); }
    // Takes m_cipher as it is at call time, so objects put before encrypt() stay plain and those
    // put after it are sealed.
    ObjectStore store() const { return ObjectStore(instance(), std::nullopt, m_cipher); }

    // Seals everything from now on with a new data key, unlocked in this process.
    void encrypt() {
        // The key provider lives only for this call; afterwards only the prepared cipher kept in
        // m_cipher is used.
        InMemoryKeyProvider keys({orlim::P256PrivateKey::generate()});
        m_cipher = BackupEncryption::prepare(instance(), keys, std::nullopt);
    }

    // Document n is deterministic: its id, a name, and a 200-character body of one letter picked
    // by n mod 26. For example, n = 27 gives a body of b's, so n and n + 26 differ only in id and
    // name.
    static std::string document(int n) {
        return R"({"id":)" + std::to_string(n) + R"(,"name":"Script )" + std::to_string(n) +
               R"(","body":")" + std::string(200, static_cast<char>('a' + n % 26)) + R"("})";
    }
    std::string put(int n) const { return store().putObject(document(n)); }

    // A package file in the store, named by the SHA-256 of its bytes.
    std::string putFile(const std::string& bytes) const {
        // The bytes are first written under the temp root, outside the instance, and then handed
        // to adoptFile with their precomputed hash.
        const std::string hash = sha256Hex(bytes);
        const auto download = m_dir.write("download-" + hash, bytes);
        store().adoptFile(download, hash);
        return hash;
    }

    // The section index of one backup: one item per document, and one
    // package-file item per file hash.
    SectionIndex sectionOf(const std::vector<int>& documents, const std::vector<std::string>& files = {}) const {
        // The section id and title are fixed to scripts, matching the single summary that
        // writeManifest records.
        SectionIndex index;
        index.sectionID = "scripts";
        index.title = "Scripts";
        for (int n : documents) {
            IndexItem item;
            item.id = std::to_string(n);
            // Each document is stored as the index is built, under the variant key pro. File items
            // are named by the first six hash characters, so a hash starting 3fa9c1 gives
            // file-3fa9c1.
            item.objects = {{"pro", put(n)}};
            index.items.push_back(item);
        }
        for (const std::string& hash : files) {
            IndexItem item;
            item.id = "file-" + hash.substr(0, 6);
            FileRef ref;
            ref.fileName = "p.pkg";
            ref.sha256 = hash;
            ref.status = FileRef::Status::downloaded;
            item.file = ref;
            index.items.push_back(item);
        }
        return index;
    }

    // A complete backup started on `day` and finished a minute later.
    std::string writeBackup(int day, const std::vector<int>& documents, const std::vector<std::string>& files = {},
                            std::chrono::seconds finishedAfter = std::chrono::seconds(60)) {
        // Day offsets multiply kDay, so day 2 starts 48 hours after epoch(). The id depends only
        // on that start time, so two backups of the same day share an id and a folder.
        const orlim::SysTime started = epoch() + day * kDay;
        const std::string id = BackupFormat::backupID(started);
        const auto folder = repository().backupDirectory(id);
        // The index is always sections/scripts.json and is written before the manifest.
        BackupRepository::writeIndex(sectionOf(documents, files), folder / "sections/scripts.json", m_cipher);
        writeManifest(folder, id, started, started + finishedAfter);
        return id;
    }

    void writeManifest(const std::filesystem::path& folder, const std::string& id, orlim::SysTime started,
                       orlim::SysTime finished) const {
        BackupManifest manifest;
        // The format version follows whether a cipher is held now, not whether earlier backups
        // were encrypted.
        manifest.formatVersion = m_cipher ? BackupFormat::encryptedFormatVersion : BackupFormat::formatVersion;
        manifest.backupID = id;
        // Reads m_instanceNamed at call time, so changing that field makes later manifests name
        // another instance.
        manifest.instance = m_instanceNamed;
        manifest.veltoVersion = "test";
        manifest.startedAt = started;
        manifest.finishedAt = finished;
        SectionSummary summary;
        summary.id = "scripts";
        summary.title = "Scripts";
        summary.status = SectionSummary::Status::complete;
        manifest.sections = {summary};
        manifest.writeTo(folder);
    }

    // An interrupted backup of `day`: finished items only in its journal,
    // plus an optional finished section index.
    std::string writePartial(int day, const std::vector<int>& journalled, const std::vector<int>& indexed = {}) {
        const orlim::SysTime started = epoch() + day * kDay;
        const std::string id = BackupFormat::backupID(started);
        const auto folder = repository().partialDirectory(id);
        // The sections folder exists even when no finished index is written below.
        std::filesystem::create_directories(folder / "sections");
        PartialBackupState(id, started, std::nullopt, BackupOptions{}, 0).save(folder);
        BackupJournal journal(folder, m_cipher);
        for (int n : journalled) {
            IndexItem item;
            item.id = std::to_string(n);
            item.objects = {{"pro", put(n)}};
            // Journal entries are recorded for section scripts, while the optional finished index
            // is written as policies.json, so one partial backup can hold both.
            journal.append(JournalEntry("scripts", item));
        }
        journal.close();
        if (!indexed.empty()) {
            BackupRepository::writeIndex(sectionOf(indexed), folder / "sections/policies.json", m_cipher);
        }
        return id;
    }

    std::string nameOf(int n) const {
        // Computes the name expected for document n without touching the store: the SHA-256 of its
        // canonical JSON when plain, or the cipher's name for that text when encrypted.
        const std::string canonical = *canonicalJSON(document(n));
        return m_cipher ? m_cipher->name(canonical) : sha256Hex(canonical);
    }

    // Flips one byte of a stored object, wherever it lies.
    void corruptObject(const std::string& name) const {
        std::filesystem::path file;
        std::int64_t offset = 0;
        // A loose file is tried first; otherwise the shared PackCache locates the object inside a
        // pack, and the byte offset is counted from the object's start there.
        if (auto loose = store().objectURL(name); std::filesystem::exists(loose)) {
            file = loose;
        } else {
            auto packed = PackCache::shared().location(name, store().packsDirectory());
            // On failure this returns from corruptObject before any file is changed.
            ASSERT_TRUE(packed) << "object to corrupt is nowhere: " << name;
            file = packed->pack;
            offset = packed->offset;
        }
        std::string bytes = TempDir::read(file);
        // The flipped byte is 30 bytes into the object, for example offset 30 of a loose file or
        // offset + 30 in a pack, so the object must be longer than that. XOR with 0x20 toggles one
        // bit, so the byte always changes.
        bytes[static_cast<std::size_t>(offset) + 30] ^= 0x20;
        // Rewrites the file by its path relative to the temp root, which requires the store to lie
        // inside m_dir.
        m_dir.write(std::filesystem::relative(file, m_dir.path()).string(), bytes);
    }

    // Every object and package file that a remaining index or journal names
    // opens and is intact, and no temporary file is left in the store.
    void expectVerifies() const {
        const BackupRepository repo = repository();
        const ObjectStore objects = store();
        // Errors from storedObject or isIntact are caught per name, so one unreadable object adds
        // a failure and the check goes on with the rest.
        auto checkItem = [&](const IndexItem& item, const std::string& where) {
            for (const auto& [variant, name] : item.objects) {
                try {
                    EXPECT_TRUE(objects.isIntact(name, objects.storedObject(name))) << where << " " << name;
                    EXPECT_NO_THROW(objects.object(name)) << where << " " << name;
                } catch (const std::exception& error) {
                    ADD_FAILURE() << where << " names " << name << ", which cannot be read: " << error.what();
                }
            }
            if (item.file && item.file->sha256) {
                const std::string bytes = TempDir::read(objects.fileURL(*item.file->sha256));
                EXPECT_EQ(sha256Hex(bytes), *item.file->sha256) << where;
            }
        };
        // Prefers the fixture's cipher, otherwise whatever BackupEncryption::cipher finds in the
        // instance folder; it is passed on to loadIndex and BackupJournal::read.
        auto cipher = [this] { return m_cipher ? m_cipher : BackupEncryption::cipher(instance()); };
        for (const std::string& name : std::filesystem::exists(repo.backupsDirectory())
                                           ? listing(repo.backupsDirectory())
                                           : std::set<std::string>{}) {
            const auto folder = repo.backupsDirectory() / name;
            for (const std::string& file : listing(folder / "sections")) {
                if (!file.ends_with(".json")) {
                    continue;
                }
                // Strips the five characters of ".json" to get the section id, so scripts.json
                // gives scripts.
                auto index = BackupRepository::loadIndex(folder, file.substr(0, file.size() - 5), cipher);
                // The first index that fails to load ends expectVerifies.
                ASSERT_TRUE(index) << name << "/" << file;
                for (const IndexItem& item : index->items) {
                    checkItem(item, name + "/" + file);
                }
            }
            for (const JournalEntry& entry : BackupJournal::read(folder, cipher)) {
                checkItem(entry.item, name + " journal");
            }
        }
        if (std::filesystem::exists(instance() / "store")) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(instance() / "store")) {
                // Any entry under store whose name starts with a dot counts as a leftover
                // temporary file.
                EXPECT_NE(entry.path().filename().string().front(), '.') << "left behind: " << entry.path();
            }
        }
        // Every pack index in the packs folder must have its pack file beside it.
        for (const PackStore::IndexFile& index : PackStore::indexes(objects.packsDirectory())) {
            EXPECT_TRUE(std::filesystem::exists(objects.packsDirectory() / index.index.pack));
        }
    }

    static std::set<std::string> listing(const std::filesystem::path& folder) {
        std::set<std::string> names;
        if (std::filesystem::exists(folder)) {
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    }

    // Loose object files, by object name.
    std::set<std::string> looseNames() const {
        std::set<std::string> names;
        for (const PackStore::LooseObject& object : PackStore::looseObjects(instance())) {
            names.insert(object.hash);
        }
        return names;
    }

    TempDir m_dir;
    // Empty until encrypt() is called; every helper that writes, names or reads objects takes it
    // at call time.
    std::optional<BackupCipher> m_cipher;
    // The instance the manifests written from now on name.
    InstanceDescriptor m_instanceNamed{orlim::Uuid(), "Test", "https://test.example", "test.example", ""};
};

}  // namespace velto::testing

// The instance folders the explorer's tests read, written once per test
// program, and a test base with a manual main thread over them.
//
// engineWritten(encrypted): two backups the real engine made against the fake
// Jamf Pro server (EngineWrittenInstance: new, changed, removed and unreadable
// items, a refused section, disabled sections, packed objects), plain or
// encrypted for a test key; the second backup also holds the section
// kUnknownSection, which the catalogue does not list (two new items).
// many(): one hand-made backup of kManyComputers computers, for searches over
// many entries.
//
// Tests only read these folders; a test that writes into one (reports) ends
// by verifying it.
#pragma once

#include <gtest/gtest.h>
#include <testsupport/temp_dir.hpp>
#include <veltotest/engine_written_instance.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <orlim/json.hpp>
#include <veltocore/archive/backup_encryption.hpp>
#include <veltocore/archive/backup_format.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/archive/backup_verifier.hpp>
#include <veltocore/archive/object_store.hpp>
#include <veltocore/reading/backup_reader.hpp>

#include "manual_main_thread.hpp"

namespace velto::testing {

class ExplorerInstances {
public:
    static constexpr const char* kUnknownSection = "futureWidgets";
    static constexpr const char* kUnknownTitle = "Future Widgets";
    static constexpr const char* kManySlug = "many.test";
    static constexpr const char* kManyBackupID = "2025-03-02T100000Z";
    static constexpr int kManyComputers = 1000;

    static EngineWrittenInstance& engineWritten(bool encrypted) {
        static ExplorerInstances instances;  // written once, removed at exit
        return encrypted ? *instances.m_sealed : *instances.m_plain;
    }
    // The backup root that holds the instance folder "jamf.test".
    static std::filesystem::path root(bool encrypted) { return engineWritten(encrypted).instanceFolder().parent_path(); }

    // The backup root holding kManySlug.
    static const std::filesystem::path& many() {
        static const std::filesystem::path root = [] {
            static TempDir dir;
            writeMany(dir.path() / kManySlug, kManyComputers);
            return dir.path();
        }();
        return root;
    }

    // A backup of `count` computers, each named "Mac <n>", every tenth with
    // the word "needle" in its notes.
    static void writeMany(const std::filesystem::path& instance, int count) {
        const ObjectStore store(instance, std::nullopt, std::nullopt);
        SectionIndex index;
        index.sectionID = "computers";
        index.title = "Computers";
        for (int n = 0; n < count; ++n) {
            IndexItem item;
            item.id = std::to_string(n);
            item.name = "Mac " + std::to_string(n);
            const orlim::Json value{{"general", {{"name", *item.name}, {"serialNumber", "C02X" + item.id}}},
                                    {"notes", n % 10 == 0 ? "a needle in the hay" : "hay"}};
            item.objects = {{"pro", store.putObject(value.dump())}};
            index.items.push_back(std::move(item));
        }
        BackupManifest manifest;
        manifest.formatVersion = BackupFormat::formatVersion;
        manifest.backupID = kManyBackupID;
        manifest.instance.name = "Many";
        manifest.instance.url = "https://many.example";
        manifest.instance.slug = kManySlug;
        manifest.veltoVersion = "test";
        manifest.startedAt = *BackupFormat::dateFromBackupID(kManyBackupID);
        manifest.finishedAt = manifest.startedAt;
        SectionSummary summary;
        summary.id = "computers";
        summary.title = "Computers";
        summary.index = "sections/computers.json";
        summary.counts.total = count;
        summary.counts.new_ = count;
        manifest.sections = {summary};
        const std::filesystem::path folder = instance / "backups" / kManyBackupID;
        BackupRepository::writeIndex(index, folder / "sections" / "computers.json", std::nullopt);
        manifest.writeTo(folder);
    }

    // Every object and file of the backup is there and intact.
    static void expectVerifies(const BackupRepository& repository, const std::string& backupID) {
        const auto manifest = BackupManifest::decode(TempDir::read(repository.backupDirectory(backupID) / "manifest.json"));
        ASSERT_TRUE(manifest);
        const auto result = BackupVerifier::verify(repository, *manifest, [](const BackupVerifier::Problem& problem) {
            ADD_FAILURE() << "problem in " << problem.section << "/" << problem.item;
        });
        EXPECT_EQ(result.problems, 0);
        EXPECT_GT(result.examined, 0);
    }

private:
    ExplorerInstances() {
        m_plain = std::make_unique<EngineWrittenInstance>(m_dir / "plain");
        m_sealed = std::make_unique<EngineWrittenInstance>(m_dir / "sealed", EngineWrittenInstance::Options{true});
        addUnknownSection(*m_plain);
        addUnknownSection(*m_sealed);
    }

    // Written as the engine writes a section: objects and index sealed in an
    // encrypted folder, the manifest always plain.
    static void addUnknownSection(const EngineWrittenInstance& instance) {
        std::optional<BackupCipher> cipher;
        if (instance.key()) cipher = BackupEncryption::unlock(instance.instanceFolder(), *instance.key());
        const ObjectStore store(instance.instanceFolder(), std::nullopt, cipher);
        SectionIndex index;
        index.sectionID = kUnknownSection;
        index.title = kUnknownTitle;
        for (const char* name : {"Widget B", "Widget A"}) {
            IndexItem item;
            item.id = name[7] == 'A' ? "1" : "2";
            item.name = name;
            item.objects = {{"pro", store.putObject(orlim::Json{{"name", name}, {"colour", "teal"}}.dump())}};
            index.items.push_back(std::move(item));
        }
        const BackupRepository repository = instance.repository();
        const std::filesystem::path folder = repository.backupDirectory(instance.second().backupID);
        BackupRepository::writeIndex(index, folder / "sections" / (std::string(kUnknownSection) + ".json"), cipher);
        BackupManifest manifest = instance.second();
        SectionSummary summary;
        summary.id = kUnknownSection;
        summary.title = kUnknownTitle;
        summary.index = "sections/" + std::string(kUnknownSection) + ".json";
        summary.counts.total = 2;
        summary.counts.new_ = 2;
        manifest.sections.push_back(summary);
        manifest.writeTo(folder);
    }

    TempDir m_dir;
    std::unique_ptr<EngineWrittenInstance> m_plain;
    std::unique_ptr<EngineWrittenInstance> m_sealed;
};

// A manual main thread at a fixed time, and data and cache folders of the
// test's own, so no organisation key of this machine's user is found.
class ExplorerFixture : public ::testing::Test {
protected:
    static constexpr std::chrono::sys_days kDay{std::chrono::year(2026) / 3 / 14};

    ExplorerFixture() : m_main(orlim::SysTime(kDay) + std::chrono::hours(9)) {
        ExplorerInstances::engineWritten(false);
        ExplorerInstances::engineWritten(true);
        setenv("XDG_DATA_HOME", (m_temp / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (m_temp / "cache").c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        unlockKeys();
    }

    static EngineWrittenInstance& instance(bool encrypted) { return ExplorerInstances::engineWritten(encrypted); }
    static std::string firstID(bool encrypted) { return instance(encrypted).first().backupID; }
    static std::string secondID(bool encrypted) { return instance(encrypted).second().backupID; }

    // The test key of the encrypted folder, known to the process again.
    static void unlockKeys() { instance(true).unlock(); }
    // As on a machine without the organisation key.
    static void forgetKeys() { BackupEncryption::forgetKeys(); }

    static std::shared_ptr<const BackupReader> reader(bool encrypted, const std::string& backupID) {
        auto opened = BackupReader::open(instance(encrypted).repository(), backupID, "en_US");
        return opened ? std::make_shared<const BackupReader>(std::move(*opened)) : nullptr;
    }

    TempDir m_temp;
    ManualMainThread m_main;
};

}  // namespace velto::testing

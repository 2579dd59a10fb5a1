// Simulations against the fake Jamf Pro server: everything is read and a
// manifest is built, but only the simulation folder is written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <orlim/crypto/p256_private_key.hpp>

#include "engine/backup_run_fixture.hpp"
#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_encryption_error.hpp"
#include "veltocore/archive/in_memory_key_provider.hpp"
#include "veltocore/engine/backup_engine.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fixture that adds a manual clock and a simulation folder under `dir`. Its helpers run
// simulations and real backups of the same instance, so a test can give a simulation a parent or
// an encryption setup and then compare the results.
class BackupSimulationTest : public testing::BackupRunFixture {
protected:
    // The clock is set once here. Every engine built by the helpers reads this controlled time,
    // and tests move it only with advance.
    BackupSimulationTest() { clock.set(orlim::SysTime(std::chrono::sys_days(std::chrono::year(2025) / 6 / 1))); }

    // Copies the fixture's ordinary job and sets only simulationDirectory, so a simulation and a
    // real backup differ in nothing else.
    BackupJob simulationJob() const {
        BackupJob simulation = job();
        simulation.simulationDirectory = simulationFolder;
        return simulation;
    }

    // A fresh engine is built for each call and the job is moved into it. Events go to the
    // fixture's shared recorder, so a test can inspect them after the call returns.
    SimulationResult simulate(BackupJob simulation) {
        BackupEngine engine(std::move(simulation), {&clock});
        return engine.simulate(events.sink());
    }

    // Runs a real backup through run. The tests use it to create a parent backup, or to set up
    // encryption, before a simulation runs.
    BackupManifest backUp(BackupJob backup) {
        BackupEngine engine(std::move(backup), {&clock});
        return engine.run(false, events.sink());
    }

    // Searches the sections in order. An absent id throws out_of_range carrying that id, so the
    // test fails loudly.
    const SectionSummary& summary(const BackupManifest& manifest, const std::string& id) const {
        for (const auto& s : manifest.sections) {
            if (s.id == id) return s;
        }
        throw std::out_of_range(id);
    }

    // Each call generates a new P-256 key. Two calls therefore give providers that hold different
    // keys, which the mismatch test depends on.
    std::shared_ptr<InMemoryKeyProvider> newKey() const {
        return std::make_shared<InMemoryKeyProvider>(std::vector{orlim::P256PrivateKey::generate()});
    }

    fs::path simulationFolder = dir / "simulation";
    orlim::ManualClock clock;
};

TEST_F(BackupSimulationTest, AnInstanceNeverBackedUpIsRehearsedWithoutCreatingItsFolder) {
    const SimulationResult result = simulate(simulationJob());

    EXPECT_FALSE(fs::exists(instanceFolder()));
    EXPECT_FALSE(result.manifest.parentBackupID);
    EXPECT_EQ(result.directory, simulationFolder / result.manifest.backupID);
    EXPECT_EQ(result.manifest.sections.size(), 78u);
    // The manifest's request total must equal the number of API requests the fake server recorded.
    EXPECT_EQ(result.manifest.totals.requests, static_cast<std::int64_t>(apiRequests().size()));
    // Devices are listed, not read; package files would be downloaded.
    EXPECT_EQ(countRequests("/api/v1/computers-inventory-detail/1"), 0u);
    auto computers = BackupRepository::loadIndex(result.directory, "computers", [] { return std::nullopt; });
    ASSERT_TRUE(computers);
    // A device record that was not read is stored as an "unread:" placeholder, not as an object
    // name.
    EXPECT_THAT(computers->items[0].objects.at("pro"), ::testing::StartsWith("unread:"));
    EXPECT_GT(result.bytesToDownload, 0);
    auto files = BackupRepository::loadIndex(result.directory, "packageFiles", [] { return std::nullopt; });
    ASSERT_TRUE(files);
    ASSERT_FALSE(files->items.empty());
    EXPECT_EQ(files->items[0].file->message, "Would be downloaded (simulation)");
    // The instance folder is still absent, yet an overlay object store is created under the
    // simulation folder.
    EXPECT_TRUE(fs::exists(simulationFolder / "overlay" / "store" / "objects"));
    for (const char* kept : {"state.json", "summaries.json", "journal.jsonl", "audit.jsonl", "manifest.json"}) {
        EXPECT_TRUE(fs::exists(result.directory / kept)) << kept;
    }
    // The simulation emits no retention events.
    EXPECT_TRUE(events.all<BackupEvent::Retention>().empty());
}

TEST_F(BackupSimulationTest, AnEncryptedInstanceWithoutAMatchingKeyFailsBeforeWritingAnything) {
    BackupJob sealed = job();
    sealed.encrypt = true;
    sealed.encryptionKeys = newKey();
    // This real backup leaves the instance encrypted under the first key.
    backUp(sealed);
    BackupJob simulation = simulationJob();
    simulation.encrypt = true;
    simulation.encryptionKeys = newKey();
    // forgetKeys is called so the simulation has only its own new key to try.
    BackupEncryption::forgetKeys();

    EXPECT_THROW(simulate(simulation), BackupEncryptionError);
    // The error is thrown before the simulation folder exists.
    EXPECT_FALSE(fs::exists(simulationFolder));
}

TEST_F(BackupSimulationTest, AskingForEncryptionOfAPlainInstanceSetsNothingUp) {
    backUp(job());
    BackupJob simulation = simulationJob();
    simulation.encrypt = true;
    simulation.encryptionKeys = newKey();

    const SimulationResult result = simulate(simulation);

    // The request for encryption is ignored: the manifest is plain and no encryption.json appears.
    EXPECT_EQ(result.manifest.formatVersion, 2);
    EXPECT_FALSE(result.manifest.encryption);
    EXPECT_FALSE(fs::exists(instanceFolder() / "encryption.json"));
}

TEST_F(BackupSimulationTest, TwoSimulationsShareTheOverlayButNotTheirFolders) {
    const BackupManifest backup = backUp(job());
    // Two policies are added after the backup, so the simulation reports two new policies.
    data.add("policies", 2);
    const SimulationResult first = simulate(simulationJob());
    // Within the same second: still another ID.
    clock.advance(200ms);
    const SimulationResult second = simulate(simulationJob());

    EXPECT_NE(first.manifest.backupID, second.manifest.backupID);
    // A simulation's ID sorts after the backup taken before it.
    EXPECT_GT(second.manifest.backupID, backup.backupID);
    EXPECT_EQ(first.manifest.parentBackupID, backup.backupID);
    EXPECT_EQ(second.manifest.parentBackupID, backup.backupID);
    EXPECT_EQ(summary(second.manifest, "policies").counts.new_, 2);
    EXPECT_TRUE(fs::exists(first.directory / "manifest.json"));
    EXPECT_TRUE(fs::exists(second.directory / "manifest.json"));
    // Only the real backup is counted as complete; the simulations add none.
    EXPECT_EQ(repository().completeBackups().size(), 1u);
}

}  // namespace
}  // namespace velto

// An instance folder holding two backups that the real engine wrote from the
// fake Jamf Pro server, for tests of everything that reads backups. The
// first backs up the generated data set (three objects per section, five
// computers, four mobile devices); its objects are then packed. Before the
// second, made against the first:
//   policies: 4 added, 2 changed, 3 removed, 1 failing with HTTP 500
//             (so it is both unreadable and removed);
//   printers: refused with HTTP 403 (not permitted, no index);
//   computers: 4 changed; scripts and everything else unchanged.
// Only computers, mobileDevices, computerConfigurationProfiles, scripts,
// policies, computerGroups, packages, distributionPoints, jcdsFiles,
// packageFiles, printers, ssoSettings and buildings are backed up; every
// other section is disabled.
// With `encrypted`, the folder is encrypted for a fresh in-memory test key.
// Not shared between threads; the server lives as long as the object.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include <orlim/clock.hpp>

#include "veltocore/archive/backup_manifest.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/in_memory_key_provider.hpp"
#include "veltocore/engine/simulation_result.hpp"
#include "veltotest/fake_jamf_source.hpp"

namespace velto::testing {

class EngineWrittenInstance {
public:
    struct Options {
        bool encrypted = false;
    };

    // Writes both backups into `root`/jamf.test. Throws what the engine throws.
    explicit EngineWrittenInstance(const std::filesystem::path& root, Options options);
    explicit EngineWrittenInstance(const std::filesystem::path& root) : EngineWrittenInstance(root, Options{}) {}
    EngineWrittenInstance(const EngineWrittenInstance&) = delete;
    EngineWrittenInstance& operator=(const EngineWrittenInstance&) = delete;

    std::filesystem::path instanceFolder() const { return m_root / "jamf.test"; }
    BackupRepository repository() const { return BackupRepository(instanceFolder()); }
    const BackupManifest& first() const { return m_first; }
    const BackupManifest& second() const { return m_second; }

    // The test key of an encrypted folder (null for a plain one), and the
    // folder unlocked with it again after BackupEncryption::forgetKeys().
    const std::shared_ptr<InMemoryKeyProvider>& key() const { return m_key; }
    void unlock() const;

    // A simulation against the same server for an instance folder under
    // `root` that has no backup yet, with printers refused (HTTP 403).
    SimulationResult simulateWithoutBackup(const std::filesystem::path& root);

    FakeJamfServer& server() { return m_source.server; }
    FakeJamfDataset& data() { return m_source.data; }

    static constexpr std::chrono::hours kBetweenBackups{24};

private:
    BackupJob job(const std::filesystem::path& root) const;
    BackupManifest backUp();

    std::filesystem::path m_root;
    Options m_options;
    FakeJamfSource m_source;
    orlim::ManualClock m_clock;
    std::shared_ptr<InMemoryKeyProvider> m_key;
    BackupManifest m_first;
    BackupManifest m_second;
};

}  // namespace velto::testing

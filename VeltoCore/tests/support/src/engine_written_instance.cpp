/*
 * Builds a test instance folder by running the real backup engine twice against a fake Jamf Pro
 * server that serves only the sections in keptSections, with an optional in-memory key for
 * encryption. The constructor takes a first backup and packs its objects, then alters the fake
 * data, advances the clock and takes a second backup, so the two manifests differ in known ways.
 * The data changes are one policy added, one changed and one removed, a status-500 fault on policy
 * 1's classic endpoint, printers answering 403 and one computer changed. job() builds every
 * BackupJob from the same options and key, and simulateWithoutBackup repeats the printers 403 for
 * one simulation run.
 */
#include "veltotest/engine_written_instance.hpp"

#include <set>
#include <string>

#include <orlim/crypto/p256_private_key.hpp>

#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/engine/backup_engine.hpp"

namespace velto::testing {

namespace {

// Enough sections for every kind of row, object and file; the rest of the
// catalogue is switched off to keep the runs short.
const std::set<std::string>& keptSections() {
    static const std::set<std::string> kept{"computers",  "mobileDevices", "computerConfigurationProfiles",
                                            "scripts",    "policies",      "computerGroups",
                                            "packages",   "distributionPoints", "jcdsFiles",
                                            "packageFiles", "printers",    "ssoSettings",
                                            "buildings"};
    return kept;
}

}  // namespace

EngineWrittenInstance::EngineWrittenInstance(const std::filesystem::path& root, Options options)
    : m_root(root),
      m_options(options),
      m_source(FakeJamfSource::smallData(), m_root / "client"),
      m_clock(orlim::SysTime(std::chrono::sys_days(std::chrono::year(2025) / 3 / 14)) + std::chrono::hours(9)) {
    if (m_options.encrypted) {
        // Only encrypted instances get a key; with m_key null, job() passes no key and unlock()
        // does nothing.
        m_key = std::make_shared<InMemoryKeyProvider>(std::vector{orlim::P256PrivateKey::generate()});
    }

    m_first = backUp();
    // Packing happens between the two backups, so the second backup runs against a repository
    // whose first objects already sit in a pack.
    repository().packLooseObjects();

    m_source.data.add("policies", 1);
    m_source.data.change("policies", "2");
    m_source.data.remove("policies", "3");
    m_source.server.addFault("GET", "/JSSResource/policies/id/1", Fault::withStatus(500, 1'000'000));
    m_source.data.setSectionStatus("printers", 403);
    m_source.data.change("computers", "4");
    m_clock.advance(kBetweenBackups);
    m_second = backUp();
    // Status 0 is what is set back after every use of 403, here and in simulateWithoutBackup, so
    // later callers see printers answer normally.
    m_source.data.setSectionStatus("printers", 0);
}

void EngineWrittenInstance::unlock() const {
    if (m_key) {
        BackupEncryption::unlock(instanceFolder(), *m_key);
    }
}

SimulationResult EngineWrittenInstance::simulateWithoutBackup(const std::filesystem::path& root) {
    BackupJob simulation = job(root);
    simulation.simulationDirectory = root / "simulation";
    m_source.data.setSectionStatus("printers", 403);
    // The simulation uses the same clock without advancing it, so its times follow the second
    // backup's.
    BackupEngine engine(simulation, {&m_clock});
    auto result = engine.simulate([](const BackupEvent&) {});
    m_source.data.setSectionStatus("printers", 0);
    return result;
}

BackupJob EngineWrittenInstance::job(const std::filesystem::path& root) const {
    BackupOptions options = FakeJamfSource::backupOptions();
    FakeJamfSource::keepOnly(options, keptSections());
    return m_source.job(std::move(options), root, m_key);
}

BackupManifest EngineWrittenInstance::backUp() { return FakeJamfSource::backUp(job(m_root), m_clock); }

}  // namespace velto::testing

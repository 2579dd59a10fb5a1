#include "veltotest/engine_written_instance.hpp"

#include <set>
#include <string>

#include <orlim/crypto/p256_private_key.hpp>
#include <orlim/uuid.hpp>

#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/engine/backup_engine.hpp"
#include "veltocore/engine/section_catalog.hpp"

namespace velto::testing {

namespace {

FakeJamfDataset::Options smallData() {
    FakeJamfDataset::Options options;
    options.defaultCount = 3;
    options.counts = {{"computers", 5}, {"mobileDevices", 4}};
    return options;
}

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
      m_data(m_server, smallData()),
      m_clock(orlim::SysTime(std::chrono::sys_days(std::chrono::year(2025) / 3 / 14)) + std::chrono::hours(9)),
      m_session(std::make_shared<orlim::CurlHttpSession>()) {
    auto tokens = std::make_shared<brevor::OAuthTokenManager>(m_server.baseUrl(), m_server.clientId(), m_session,
                                                              [this] { return m_server.clientSecret(); });
    m_client = std::make_shared<APIClientRequesting>(
        std::make_shared<brevor::APIClient>(m_server.baseUrl(), tokens, m_session, m_root / "client"));
    if (m_options.encrypted) {
        m_key = std::make_shared<InMemoryKeyProvider>(std::vector{orlim::P256PrivateKey::generate()});
    }

    m_first = backUp();
    repository().packLooseObjects();

    m_data.add("policies", 1);
    m_data.change("policies", "2");
    m_data.remove("policies", "3");
    m_server.addFault("GET", "/JSSResource/policies/id/1", Fault::withStatus(500, 1'000'000));
    m_data.setSectionStatus("printers", 403);
    m_data.change("computers", "4");
    m_clock.advance(kBetweenBackups);
    m_second = backUp();
    m_data.setSectionStatus("printers", 0);
}

void EngineWrittenInstance::unlock() const {
    if (m_key) {
        BackupEncryption::unlock(instanceFolder(), *m_key);
    }
}

SimulationResult EngineWrittenInstance::simulateWithoutBackup(const std::filesystem::path& root) {
    BackupJob simulation = job(root);
    simulation.simulationDirectory = root / "simulation";
    m_data.setSectionStatus("printers", 403);
    BackupEngine engine(simulation, {&m_clock});
    auto result = engine.simulate([](const BackupEvent&) {});
    m_data.setSectionStatus("printers", 0);
    return result;
}

BackupJob EngineWrittenInstance::job(const std::filesystem::path& root) const {
    InstanceDescriptor instance;
    instance.id = *orlim::Uuid::parse("6F1A2B3C-4D5E-4F60-8A9B-0C1D2E3F4A5B");
    instance.name = "Test Jamf Pro";
    instance.url = m_server.baseUrl();
    instance.slug = "jamf.test";
    instance.clientID = m_server.clientId();

    BackupOptions options;
    options.downloadFiles = true;
    options.includeClassicDeviceRecords = true;
    options.maxConcurrentRequests = 4;
    options.maxRequestsPerSecond = 0;
    options.maxConcurrentDownloads = 2;
    for (const SectionDefinition& section : SectionCatalog::all()) {
        if (!keptSections().contains(section.id)) {
            options.disabledSections.insert(section.id);
        }
    }

    BackupJob job(instance, m_client, options, root, "1.0-test", RetryPolicy::none(), RetryPolicy::none(),
                  [session = m_session] { return session; });
    if (m_key) {
        job.encrypt = true;
        job.encryptionKeys = m_key;
    }
    return job;
}

BackupManifest EngineWrittenInstance::backUp() {
    BackupEngine engine(job(m_root), {&m_clock});
    return engine.run(false, [](const BackupEvent&) {});
}

}  // namespace velto::testing

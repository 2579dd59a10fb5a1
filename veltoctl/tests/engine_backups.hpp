// An instance folder written by the real backup engine against the fake Jamf
// Pro server: a first backup whose objects are then packed, a second one
// after changes (its new objects loose), and a third run cancelled midway,
// left as an interrupted backup. Optionally encrypted for an organisation key
// file made by openssl. Not shared between threads.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include <orlim/cancellation.hpp>
#include <orlim/clock.hpp>
#include <orlim/file_io.hpp>
#include <orlim/http/curl_http_session.hpp>
#include <orlim/uuid.hpp>
#include <testsupport/fake_jamf_dataset.hpp>
#include <testsupport/fake_jamf_server.hpp>

#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/in_memory_key_provider.hpp"
#include "veltocore/engine/api_client_requesting.hpp"
#include "veltocore/engine/backup_engine.hpp"
#include "veltocore/engine/backup_job.hpp"
#include "veltocore/engine/section_catalog.hpp"

namespace velto::testing {

class EngineBackups {
public:
    // Writes the three runs into `root`/jamf.test; with `keyFile`, encrypted
    // for that key.
    EngineBackups(const std::filesystem::path& root, std::optional<std::filesystem::path> keyFile)
        : m_root(root), m_data(m_server, smallData()) {
        if (keyFile) {
            m_key = std::make_shared<InMemoryKeyProvider>(
                std::vector{orlim::P256PrivateKey::fromPem(*orlim::fileio::readFile(*keyFile))});
        }
        m_first = backUp();
        BackupRepository(instanceFolder()).packLooseObjects();

        m_data.add("policies", 2);
        m_data.change("policies", "2");
        m_data.remove("policies", "3");
        m_data.change("computers", "4");
        m_clock.advance(std::chrono::hours(24));
        m_second = backUp();

        m_clock.advance(std::chrono::hours(24));
        std::stop_source stop;
        m_server.route("GET", "/JSSResource/policies/id/1", [&](const RecordedRequest&) {
            stop.request_stop();
            return FakeResponse::json(R"({"policy":{"general":{"id":1}}})");
        });
        try {
            backUp(stop.get_token());
        } catch (const orlim::Cancelled&) {
        }
        // Later tests unlock the folder the way veltoctl does, from a key.
        BackupEncryption::forgetKeys();
    }

    std::filesystem::path instanceFolder() const { return m_root / "jamf.test"; }
    const BackupManifest& first() const { return m_first; }
    const BackupManifest& second() const { return m_second; }

private:
    static FakeJamfDataset::Options smallData() {
        FakeJamfDataset::Options options;
        options.defaultCount = 3;
        options.counts = {{"computers", 5}};
        return options;
    }

    BackupJob job() const {
        InstanceDescriptor instance;
        instance.id = *orlim::Uuid::parse("6F1A2B3C-4D5E-4F60-8A9B-0C1D2E3F4A5B");
        instance.name = "Test Jamf Pro";
        instance.url = m_server.baseUrl();
        instance.slug = "jamf.test";
        instance.clientID = m_server.clientId();

        BackupOptions options;
        options.downloadFiles = true;
        options.maxConcurrentRequests = 4;
        options.maxRequestsPerSecond = 0;
        options.maxConcurrentDownloads = 2;
        // Enough for objects in several sections and package files.
        const std::set<std::string> kept{"computers", "scripts", "policies", "packages", "jcdsFiles", "packageFiles"};
        for (const SectionDefinition& section : SectionCatalog::all()) {
            if (!kept.contains(section.id)) {
                options.disabledSections.insert(section.id);
            }
        }
        BackupJob job(instance, m_client, options, m_root, "1.0-test", RetryPolicy::none(), RetryPolicy::none(),
                      [session = m_session] { return session; });
        if (m_key) {
            job.encrypt = true;
            job.encryptionKeys = m_key;
        }
        return job;
    }

    BackupManifest backUp(std::stop_token stop = {}) {
        BackupEngine engine(job(), {&m_clock});
        return engine.run(false, [](const BackupEvent&) {}, stop);
    }

    std::filesystem::path m_root;
    FakeJamfServer m_server;
    FakeJamfDataset m_data;
    orlim::ManualClock m_clock{orlim::SysTime(std::chrono::sys_days(std::chrono::year(2025) / 3 / 14)) +
                               std::chrono::hours(9)};
    std::shared_ptr<InMemoryKeyProvider> m_key;
    std::shared_ptr<orlim::CurlHttpSession> m_session = std::make_shared<orlim::CurlHttpSession>();
    std::shared_ptr<brevor::OAuthTokenManager> m_tokens = std::make_shared<brevor::OAuthTokenManager>(
        m_server.baseUrl(), m_server.clientId(), m_session, [this] { return m_server.clientSecret(); });
    std::shared_ptr<APIClientRequesting> m_client = std::make_shared<APIClientRequesting>(
        std::make_shared<brevor::APIClient>(m_server.baseUrl(), m_tokens, m_session, m_root / "client"));
    BackupManifest m_first;
    BackupManifest m_second;
};

}  // namespace velto::testing

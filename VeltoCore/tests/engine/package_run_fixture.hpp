// A backup run's context against the fake Jamf Pro server, for the tests of
// the package-files section: the real API client, pipeline, downloader,
// store, audit log and event sink, with helpers that write what earlier
// sections of the run (and a parent backup) stored.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include <brevor/transport/api_client.hpp>
#include <brevor/transport/oauth_token_manager.hpp>
#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/hasher.hpp>
#include <orlim/http/curl_http_session.hpp>
#include <orlim/json.hpp>

#include "requests/fake_monotonic_clock.hpp"
#include "packages/download_notices.hpp"
#include "testsupport/fake_jamf_server.hpp"
#include "testsupport/fake_package_routes.hpp"
#include "testsupport/temp_dir.hpp"
#include "veltocore/archive/atomic_write.hpp"
#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "archive/backup_journal.hpp"
#include "veltocore/requests/api_client_requesting.hpp"
#include "engine/run_context.hpp"
#include "veltocore/catalog/section_catalog.hpp"
#include "engine/file_section.hpp"

namespace velto::testing {

// A package file's digests as the server and the store write them.
inline std::string md5Hex(const std::string& bytes) {
    return orlim::toHex(orlim::md5(bytes));
}
inline std::string sha256Hex(const std::string& bytes) {
    return orlim::toHex(orlim::sha256(bytes));
}

class PackageRunFixture : public ::testing::Test {
protected:
    static constexpr const char* kBackupID = "2026-03-01T000000Z";
    static constexpr const char* kParentID = "2026-02-01T000000Z";

    FakeJamfServer server;
    FakePackageRoutes packages{server};
    TempDir dir;
    std::filesystem::path root = dir / "root";
    std::filesystem::path instance = root / "fake.example";
    std::shared_ptr<orlim::HttpSession> session = std::make_shared<orlim::CurlHttpSession>();
    std::shared_ptr<PauseGate> gate = std::make_shared<PauseGate>();
    std::shared_ptr<AuditLog> audit = std::make_shared<AuditLog>(dir / "audit");
    FakeMonotonicClock clock;  // back-off of requests and downloads: no real sleeps

    // Set before makeContext().
    BackupOptions options = [] {
        BackupOptions o;
        o.downloadFiles = true;
        o.maxConcurrentDownloads = 2;
        o.maxConcurrentRequests = 4;
        return o;
    }();
    std::optional<std::string> parentID;
    std::optional<std::filesystem::path> overlay;
    std::optional<std::filesystem::path> simulationDirectory;
    RetryPolicy downloadPolicy{3, 2, 120};

    void SetUp() override {
        // No organisation keys of this machine or user take part.
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        BackupEncryption::forgetKeys();
        downloadNotices().clear();
        std::filesystem::create_directories(dir / "audit");
    }
    void TearDown() override { BackupEncryption::forgetKeys(); }

    ObjectStore store() const { return ObjectStore(instance, overlay, std::nullopt); }
    std::filesystem::path partialFolder() const { return instance / "backups" / (std::string(kBackupID) + ".partial"); }

    RunContext makeContext() {
        InstanceDescriptor descriptor;
        descriptor.name = "Fake";
        descriptor.url = server.baseUrl();
        descriptor.slug = "fake.example";
        auto tokens = std::make_shared<brevor::OAuthTokenManager>(
            server.baseUrl(), server.clientId(), session, [secret = server.clientSecret()] { return secret; });
        auto client = std::make_shared<APIClientRequesting>(
            std::make_shared<brevor::APIClient>(server.baseUrl(), tokens, session));
        BackupJob job(descriptor, client, options, root, "1.0", RetryPolicy{2, 1, 10}, downloadPolicy,
                      [s = session] { return s; });
        job.simulationDirectory = simulationDirectory;
        BackupRepository repository(instance);
        RequestPipeline::Environment environment;
        environment.clock = &clock;
        return RunContext{
            .job = job,
            .store = store(),
            .repository = repository,
            .pipeline = std::make_shared<RequestPipeline>(client, std::make_shared<RequestLimiter>(4, 0, clock),
                                                          gate, job.retryPolicy, audit, nullptr, environment),
            .journal = std::make_shared<BackupJournal>(partialFolder(), std::nullopt),
            .partial = partialFolder(),
            .parentID = parentID,
            .journaled = {},
            .downloader = FileDownloader(gate, downloadPolicy, job.makeDownloadConfiguration,
                                         FileDownloader::Environment{&clock, RetryPolicy::systemRandomBits}),
            .bytes = std::make_shared<RunContext::Counter>(0),
            .pendingBytes = std::make_shared<RunContext::Counter>(0),
            .audit = audit,
            .cipher = std::nullopt,
            .reuseParentObjects = true,
            .onEvent = [this](const BackupEvent& event) {
                {
                    std::lock_guard lock(m_eventsMutex);
                    m_events.push_back(event);
                }
                if (onEventHook) onEventHook(event);
            },
        };
    }

    // A section over a fresh context of the run, kept until the next call.
    FileSection section() {
        m_context.reset();
        m_context.emplace(makeContext());
        return FileSection(*SectionCatalog::definition("packageFiles"), *m_context);
    }
    // Called after each event is recorded, on the sending thread.
    std::function<void(const BackupEvent&)> onEventHook;

    std::vector<BackupEvent> events() const {
        std::lock_guard lock(m_eventsMutex);
        return m_events;
    }
    std::vector<std::int64_t> transferred() const {
        std::vector<std::int64_t> deltas;
        for (const auto& event : events()) {
            if (const auto* t = event.as<BackupEvent::BytesTransferred>()) deltas.push_back(t->bytes);
        }
        return deltas;
    }
    std::vector<AuditEntry> auditEntries(AuditEntry::Kind kind) {
        audit->close();
        std::vector<AuditEntry> entries;
        for (auto& entry : AuditLog::read(dir / "audit")) {
            if (entry.kind == kind) entries.push_back(std::move(entry));
        }
        return entries;
    }

    // A stored JSON object of the instance folder; returns its name.
    std::string putObject(const orlim::Json& json) const {
        return ObjectStore(instance, std::nullopt, std::nullopt).putObject(orlim::writeJson(json, orlim::JsonLayout::Compact));
    }
    static IndexItem item(std::string id, std::optional<std::string> name, std::map<std::string, std::string> objects) {
        IndexItem i;
        i.id = std::move(id);
        i.name = std::move(name);
        i.objects = std::move(objects);
        return i;
    }
    // A package record of the "packages" section.
    IndexItem packageRecord(const std::string& id, const orlim::Json& pro) const {
        return item(id, pro.value("packageName", std::string()), {{"pro", putObject(pro)}});
    }
    // A file of the cloud service's list.
    IndexItem cloudRecord(const orlim::Json& pro) const {
        return item(pro.value("fileName", std::string("?")), std::nullopt, {{"pro", putObject(pro)}});
    }
    // A distribution point serving files anonymously over HTTP at `base`.
    IndexItem distributionPoint(const std::string& id, const std::string& name, const std::string& base) const {
        orlim::Json point = {{"distribution_point",
                              {{"id", id}, {"name", name}, {"http_downloads_enabled", true},
                               {"no_authentication_required", true}, {"http_url", base}}}};
        return item(id, name, {{"classic", putObject(point)}});
    }

    static void writeIndex(const std::filesystem::path& sections, const std::string& sectionID,
                           std::vector<IndexItem> items) {
        SectionIndex index;
        index.sectionID = sectionID;
        index.title = sectionID;
        index.items = std::move(items);
        atomicWrite(BackupFormat::encode(index.toJson()), sections / (sectionID + ".json"));
    }
    // An index written earlier in this run.
    void writeRunIndex(const std::string& sectionID, std::vector<IndexItem> items) const {
        writeIndex(partialFolder() / "sections", sectionID, std::move(items));
    }
    // The parent backup's index.
    void writeParentIndex(const std::string& sectionID, std::vector<IndexItem> items) const {
        writeIndex(instance / "backups" / kParentID / "sections", sectionID, std::move(items));
    }

    std::filesystem::path storedFile(const std::string& sha256) const {
        return instance / BackupFormat::filePath(sha256);
    }

private:
    std::optional<RunContext> m_context;
    mutable std::mutex m_eventsMutex;
    std::vector<BackupEvent> m_events;
};

}  // namespace velto::testing

// Shared by the section runner, device and backup run tests: a fake Jamf Pro
// server with a generated data set, a real API client for it, jobs and run
// contexts as the engine builds them, and a record of every event.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <orlim/http/curl_http_session.hpp>
#include <orlim/uuid.hpp>
#include <testsupport/fake_jamf_dataset.hpp>
#include <testsupport/fake_jamf_server.hpp>
#include <testsupport/temp_dir.hpp>

#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/requests/api_client_requesting.hpp"
#include "veltocore/engine/backup_event.hpp"
#include "veltocore/engine/backup_job.hpp"
#include "engine/run_context.hpp"
#include "veltotest/fake_jamf_source.hpp"

namespace velto::testing {

// Every event a run sent, safe to fill from worker threads.
class EventLog {
public:
    // Appends under the mutex; runs may call it through sink() from several worker threads at
    // once.
    void operator()(const BackupEvent& event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }

    // Returns a copy taken under the lock, so callers iterate without holding it while a run still
    // sends events.
    std::vector<BackupEvent> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    template <class Case>
    std::vector<Case> all() const {
        // Keeps only events whose as<Case>() gives a non-null pointer, copied in the order they
        // were sent.
        std::vector<Case> found;
        for (const auto& event : events()) {
            if (const Case* c = event.as<Case>()) found.push_back(*c);
        }
        return found;
    }

    // The sink captures this, so the log must outlive every run given the sink; as a fixture
    // member it does.
    RunContext::EventSink sink() {
        return [this](const BackupEvent& event) { (*this)(event); };
    }

private:
    // Mutable so the const readers can still lock it.
    mutable std::mutex m_mutex;
    std::vector<BackupEvent> m_events;
};

class BackupRunFixture : public ::testing::Test {
protected:
    // Small by default: three objects per section, five computers, four
    // mobile devices.
    static FakeJamfDataset::Options smallData() { return FakeJamfSource::smallData(); }

    // dir is declared before source and so is built first, which makes dir.path() valid when
    // source is constructed.
    explicit BackupRunFixture(FakeJamfDataset::Options options = smallData())
        : source(std::move(options), dir.path()) {}

    BackupOptions backupOptions() const { return FakeJamfSource::backupOptions(); }
    InstanceDescriptor instance() const { return source.instance(); }
    BackupJob job(BackupOptions options) const { return source.job(std::move(options), root()); }
    BackupJob job() const { return job(backupOptions()); }

    std::filesystem::path root() const { return dir / "root"; }
    std::filesystem::path instanceFolder() const { return root() / "jamf.test"; }
    // The same instance name as instanceFolder, so the repository and the context's object store
    // look at one folder.
    BackupRepository repository() const { return BackupRepository::inRoot(root(), "jamf.test"); }

    // A run context over `work` as the run builds it for a plain backup.
    RunContext context(const BackupJob& job, const std::filesystem::path& work,
                       std::optional<std::string> parentID = std::nullopt, bool reuseParentObjects = true) {
        // The sections folder is created first; the context expects it to exist under `work`.
        std::filesystem::create_directories(work / "sections");
        auto audit = std::make_shared<AuditLog>(work);
        auto gate = std::make_shared<PauseGate>();
        // One audit log is shared by the pipeline and the context, so request entries and the
        // run's own entries land in the same log. The same pause gate is given to the file
        // downloader, so a pause stops both.
        auto pipeline = std::make_shared<RequestPipeline>(
            job.client, std::make_shared<RequestLimiter>(job.options.maxConcurrentRequests, 0), gate,
            job.retryPolicy, audit, [](const std::string&) {});
        std::optional<std::filesystem::path> overlay;
        // Only a simulation gets an overlay, placed in its own folder, for the object store.
        if (job.simulationDirectory) overlay = *job.simulationDirectory / "overlay";
        return RunContext{job,
                          ObjectStore(instanceFolder(), overlay, std::nullopt),
                          repository(),
                          pipeline,
                          std::make_shared<BackupJournal>(work, std::nullopt),
                          work,
                          std::move(parentID),
                          {},
                          FileDownloader(gate, job.downloadRetryPolicy, job.makeDownloadConfiguration),
                          std::make_shared<RunContext::Counter>(0),
                          std::make_shared<RunContext::Counter>(0),
                          audit,
                          std::nullopt,
                          reuseParentObjects,
                          events.sink()};
    }

    // The API requests the server saw, as "path?query".
    std::vector<std::string> apiRequests() const {
        std::vector<std::string> targets;
        // Only requests the dataset counts as API requests are kept; their target is the path with
        // its query.
        for (const auto& request : server.requests()) {
            if (FakeJamfDataset::isAPIRequest(request)) targets.push_back(request.target);
        }
        return targets;
    }
    std::size_t countRequests(const std::string& path) const { return server.requests("GET", path).size(); }

    TempDir dir;
    FakeJamfSource source;
    // These references alias members of source, which is declared above them and so already built
    // when they bind.
    FakeJamfServer& server = source.server;
    FakeJamfDataset& data = source.data;
    std::shared_ptr<orlim::CurlHttpSession>& session = source.session;
    std::shared_ptr<brevor::OAuthTokenManager>& tokens = source.tokens;
    std::shared_ptr<APIClientRequesting>& client = source.client;
    EventLog events;
};

}  // namespace velto::testing

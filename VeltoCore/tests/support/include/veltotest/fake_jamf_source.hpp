// The fake Jamf Pro server with a generated data set and a real API client
// for it, and the backup jobs and runs tests make against it. Not shared
// between threads; the server lives as long as the object.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <stop_token>
#include <string>

#include <orlim/clock.hpp>
#include <orlim/http/curl_http_session.hpp>
#include <testsupport/fake_jamf_dataset.hpp>
#include <testsupport/fake_jamf_server.hpp>

#include "veltocore/archive/backup_manifest.hpp"
#include "veltocore/archive/decryption_key_provider.hpp"
#include "veltocore/requests/api_client_requesting.hpp"
#include "veltocore/engine/backup_job.hpp"

namespace velto::testing {

class FakeJamfSource {
public:
    // The API client keeps its files in `clientFolder`.
    FakeJamfSource(FakeJamfDataset::Options data, const std::filesystem::path& clientFolder);
    FakeJamfSource(const FakeJamfSource&) = delete;
    FakeJamfSource& operator=(const FakeJamfSource&) = delete;

    // Three objects per section, five computers, four mobile devices.
    static FakeJamfDataset::Options smallData();
    // Files and classic device records included, four requests and two
    // downloads at a time, no rate limit.
    static BackupOptions backupOptions();
    // Disables every section of the catalogue but `kept`.
    static void keepOnly(BackupOptions& options, const std::set<std::string>& kept);

    InstanceDescriptor instance() const;
    // A job for `root`/jamf.test without retries; with `key`, encrypted for it.
    BackupJob job(BackupOptions options, const std::filesystem::path& root,
                  std::shared_ptr<const DecryptionKeyProvider> key = nullptr) const;
    // One run of the engine, stamped by `clock`. Throws what the engine throws.
    static BackupManifest backUp(BackupJob job, const orlim::Clock& clock, std::stop_token stop = {});

    FakeJamfServer server;
    FakeJamfDataset data;
    std::shared_ptr<orlim::CurlHttpSession> session = std::make_shared<orlim::CurlHttpSession>();
    std::shared_ptr<brevor::OAuthTokenManager> tokens;
    std::shared_ptr<APIClientRequesting> client;
};

}  // namespace velto::testing

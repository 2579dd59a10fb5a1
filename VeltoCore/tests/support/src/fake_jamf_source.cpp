/*
 * Wraps a fake Jamf Pro server, its dataset and an API client authenticated against it into one
 * source that tests and benches back up from. The constructor wires the dataset, token manager and
 * client to the same server and session. smallData and backupOptions give default data and
 * options, and keepOnly narrows the options by disabling every catalogue section it is not given.
 * job() turns the options into a BackupJob for one fixed instance descriptor with no retries, and
 * backUp() runs one engine pass of such a job on a given clock.
 */
#include "veltotest/fake_jamf_source.hpp"

#include <orlim/uuid.hpp>

#include "veltocore/engine/backup_engine.hpp"
#include "veltocore/catalog/section_catalog.hpp"

namespace velto::testing {

// The token manager gets the client secret through a lambda, so it asks the server each time
// rather than holding a copy.
FakeJamfSource::FakeJamfSource(FakeJamfDataset::Options dataOptions, const std::filesystem::path& clientFolder)
    : data(server, std::move(dataOptions)),
      tokens(std::make_shared<brevor::OAuthTokenManager>(server.baseUrl(), server.clientId(), session,
                                                         [this] { return server.clientSecret(); })),
      client(std::make_shared<APIClientRequesting>(
          std::make_shared<brevor::APIClient>(server.baseUrl(), tokens, session, clientFolder))) {}

FakeJamfDataset::Options FakeJamfSource::smallData() {
    FakeJamfDataset::Options options;
    // Every section not named in counts gets 3 records; computers get 5 and mobile devices 4.
    options.defaultCount = 3;
    options.counts = {{"computers", 5}, {"mobileDevices", 4}};
    return options;
}

BackupOptions FakeJamfSource::backupOptions() {
    BackupOptions options;
    options.downloadFiles = true;
    options.includeClassicDeviceRecords = true;
    options.maxConcurrentRequests = 4;
    // 0 is the value the bench's settings also use for "no rate limit".
    options.maxRequestsPerSecond = 0;
    options.maxConcurrentDownloads = 2;
    return options;
}

void FakeJamfSource::keepOnly(BackupOptions& options, const std::set<std::string>& kept) {
    for (const SectionDefinition& section : SectionCatalog::all()) {
        // Ids already in disabledSections stay there, and kept ids that are not in the catalogue
        // have no effect.
        if (!kept.contains(section.id)) {
            options.disabledSections.insert(section.id);
        }
    }
}

InstanceDescriptor FakeJamfSource::instance() const {
    InstanceDescriptor descriptor;
    descriptor.id = *orlim::Uuid::parse("6F1A2B3C-4D5E-4F60-8A9B-0C1D2E3F4A5B");
    descriptor.name = "Test Jamf Pro";
    descriptor.url = server.baseUrl();
    descriptor.slug = "jamf.test";
    descriptor.clientID = server.clientId();
    return descriptor;
}

BackupJob FakeJamfSource::job(BackupOptions options, const std::filesystem::path& root,
                              std::shared_ptr<const DecryptionKeyProvider> key) const {
    // Both retry policies are none, so an injected fault such as the 500 on policy 1 fails at once
    // instead of being retried; every download is given the source's one session.
    BackupJob job(instance(), client, std::move(options), root, "1.0-test", RetryPolicy::none(), RetryPolicy::none(),
                  [session = session] { return session; });
    // Without a key the job keeps BackupJob's own encryption settings.
    if (key) {
        job.encrypt = true;
        job.encryptionKeys = std::move(key);
    }
    return job;
}

BackupManifest FakeJamfSource::backUp(BackupJob job, const orlim::Clock& clock, std::stop_token stop) {
    BackupEngine engine(std::move(job), {&clock});
    // Events are thrown away; the stop token lets a caller cancel the run.
    return engine.run(false, [](const BackupEvent&) {}, stop);
}

}  // namespace velto::testing

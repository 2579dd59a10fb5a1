// The app's instances (managed and the user's own), the unclaimed folders of
// the backup folder, the selection and the stores behind them. Main thread
// only; scans and connection tests run on the model's background jobs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <orlim/uuid.hpp>
#include <veltocore/archive/instance_descriptor.hpp>
#include <veltocore/instances/credential_store.hpp>
#include <veltocore/instances/instance_config.hpp>
#include <veltocore/instances/instance_store.hpp>

#include "veltomodel/app_environment.hpp"
#include "veltomodel/app_settings.hpp"
#include "veltomodel/background_jobs.hpp"
#include "veltomodel/observed.hpp"

namespace velto {

class InstanceService {
public:
    struct ConnectionResult {
        bool connected = false;
        std::string text;  // "Connected. Jamf Pro <version>." or the error
    };
    using ConnectionCallback = std::function<void(ConnectionResult)>;
    // Told, on the main thread, of a user instance being removed, before the
    // list is read again.
    using RemovalListener = std::function<void(const InstanceConfig&)>;

    // Reads nothing yet: reload() fills the lists. `jobs` may be constructed
    // after the service, as long as it is before the first reload.
    InstanceService(const AppEnvironment& environment, const AppSettings& settings, BackgroundJobs& jobs);
    InstanceService(const InstanceService&) = delete;
    InstanceService& operator=(const InstanceService&) = delete;

    Observed<std::vector<InstanceConfig>> instances;
    Observed<std::vector<std::string>> managedWarnings;
    Observed<std::vector<InstanceDescriptor>> discovered;
    Observed<std::optional<orlim::Uuid>> selection;
    // Raised after every run and deletion: pages read the backup folder again.
    Observed<std::uint64_t> diskGeneration{0};

    const CredentialStore& credentials() const { return m_credentials; }
    const InstanceStore& instanceStore() const { return m_instanceStore; }
    void setRemovalListener(RemovalListener listener) { m_removalListener = std::move(listener); }

    // Reads the managed and the user's instances again, then rescans.
    void reload();
    // A background scan whose result replaces `discovered`, unless a scan
    // started later was applied first.
    void rescan();
    // After a settings change: a new backup folder raises diskGeneration, so
    // every page reads its instance folder in the new place, and is scanned.
    void followBackupFolder();
    // What was written to the backup folder changed: pages read it again.
    void raiseDiskGeneration();

    std::optional<InstanceConfig> instance(const std::optional<orlim::Uuid>& id) const;
    std::optional<InstanceConfig> discoveredInstance(const std::optional<orlim::Uuid>& id) const;

    // Stores a user instance (and a non-empty secret in the keyring), reloads
    // and selects it. Throws the keyring's or the store's error.
    void save(const InstanceConfig& instance, const std::optional<std::string>& secret);
    // Forgets a user instance, its secret and (through the removal listener)
    // its schedules; managed ones stay.
    void remove(const InstanceConfig& instance);
    // Asks the server for its version with the typed secret, when one is
    // given, else the stored one; the result arrives on the main thread,
    // never once the model has quit (the request stops with it).
    void testConnection(const InstanceConfig& instance, const std::optional<std::string>& secret,
                        ConnectionCallback done);

private:
    const AppEnvironment& m_environment;
    const AppSettings& m_settings;
    BackgroundJobs& m_jobs;
    CredentialStore m_credentials;
    InstanceStore m_instanceStore;
    RemovalListener m_removalListener;
    std::uint64_t m_scanStarted = 0;
    std::uint64_t m_scanApplied = 0;
    std::filesystem::path m_backupRoot;  // the backup folder pages last read
};

}  // namespace velto

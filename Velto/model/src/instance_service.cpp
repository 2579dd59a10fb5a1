/*
 * Keeps the configured instances, the instances found on disk but not configured, credentials, the
 * selection and a disk generation counter. reload merges managed instances from the MDM source
 * with user-stored ones when those are allowed, with managed ones winning on an equal id; it then
 * calls rescan. rescan lists the backup root on a background job and drops slugs that are already
 * configured. save and remove update the user store and keychain secrets, then reload.
 * testConnection runs one request on a background job and hands the result to a callback.
 */
#include "veltomodel/instance_service.hpp"
#include "app_log.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include <kelvar/managed_config_keys.hpp>
#include <kelvar/mdm_preferences_source.hpp>
#include <orlim/category_logger.hpp>
#include <orlim/json.hpp>
#include <orlim/text.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/archive/keychain_identity_key_provider.hpp>
#include <veltocore/requests/api_client_requesting.hpp>
#include <veltocore/instances/managed_instances.hpp>

#include "veltomodel/instance_editor_form.hpp"

namespace velto {

InstanceService::InstanceService(const AppEnvironment& environment, const AppSettings& settings, BackgroundJobs& jobs)
    : m_environment(environment),
      m_settings(settings),
      m_jobs(jobs),
      m_credentials(environment.identity.bundleID,
                    environment.keyProvider ? environment.keyProvider
                                            : std::make_shared<KeychainIdentityKeyProvider>(),
                    environment.session ? environment.session : CredentialStore::sharedSession(),
                    environment.mainThread.clock()),
      m_instanceStore(environment.identity.userSupportDirectory(), environment.mainThread.clock()),
      m_backupRoot(settings.backupRoot()) {}

void InstanceService::reload() {
    m_environment.config.refresh();
    std::optional<orlim::Json> managedValue;
    // Managed instances are read only from an MDM preferences source. Otherwise parse gets an
    // empty value.
    if (auto source = std::dynamic_pointer_cast<kelvar::MDMPreferencesSource>(m_environment.config.mdmSource())) {
        managedValue = source->object(ManagedInstances::settingName);
    }
    ManagedInstances::Result managed = ManagedInstances::parse(managedValue);
    managedWarnings.set(managed.warnings);

    std::vector<InstanceConfig> list = managed.instances;
    // User instances are appended after the managed ones, skipping any whose id a managed instance
    // already has.
    if (m_environment.config.get(kelvar::ManagedConfigKeys::allowUserInstances)) {
        for (InstanceConfig& user : m_instanceStore.load()) {
            bool shadowed = std::any_of(managed.instances.begin(), managed.instances.end(),
                                        [&](const InstanceConfig& m) { return m.id == user.id; });
            if (!shadowed) {
                list.push_back(std::move(user));
            }
        }
    }
    instances.set(std::move(list));
    // Rescanned so discovered leaves out the slugs of the updated list.
    rescan();
}

void InstanceService::followBackupFolder() {
    std::filesystem::path root = m_settings.backupRoot();
    // An unchanged root means nothing to do. A new root raises the disk generation, which makes
    // open pages reload, and then rescans.
    if (root == m_backupRoot) {
        return;
    }
    m_backupRoot = std::move(root);
    raiseDiskGeneration();
    rescan();
}

void InstanceService::raiseDiskGeneration() { diskGeneration.set(*diskGeneration + 1); }

void InstanceService::rescan() {
    const std::filesystem::path root = m_settings.backupRoot();
    std::set<std::string> configured;
    for (const InstanceConfig& config : *instances) {
        configured.insert(config.descriptor().slug);
    }
    // The generation is taken before the job starts. The continuation compares it with
    // m_scanApplied.
    const std::uint64_t generation = ++m_scanStarted;
    m_jobs.launch([this, root, configured = std::move(configured),
                   generation](std::stop_token) -> BackgroundJobs::Continuation {
        std::vector<InstanceDescriptor> found;
        for (InstanceDescriptor& descriptor : BackupRepository::discoverInstances(root)) {
            if (!configured.contains(descriptor.slug)) {
                found.push_back(std::move(descriptor));
            }
        }
        return [this, generation, found = std::move(found)]() mutable {
            // A scan that started before the one already shown is stale.
            if (generation < m_scanApplied) {
                return;
            }
            // An equal or newer generation is applied. An older scan that finishes late is
            // dropped, so out-of-order finishes keep the newest result.
            m_scanApplied = generation;
            discovered.set(std::move(found));
        };
    });
}

std::optional<InstanceConfig> InstanceService::instance(const std::optional<orlim::Uuid>& id) const {
    if (!id) {
        return std::nullopt;
    }
    for (const InstanceConfig& config : *instances) {
        if (config.id == *id) {
            return config;
        }
    }
    return std::nullopt;
}

std::optional<InstanceConfig> InstanceService::discoveredInstance(const std::optional<orlim::Uuid>& id) const {
    if (!id) {
        return std::nullopt;
    }
    for (const InstanceDescriptor& descriptor : *discovered) {
        if (descriptor.id == *id) {
            // Built from the folder's descriptor with only id, name, URL and client id set; every
            // other field keeps its default.
            InstanceConfig config;
            config.id = descriptor.id;
            config.name = descriptor.name;
            config.url = descriptor.url;
            config.clientID = descriptor.clientID;
            return config;
        }
    }
    return std::nullopt;
}

void InstanceService::save(const InstanceConfig& config, const std::optional<std::string>& secret) {
    if (config.usesCleartextHTTP()) {
        // Rejected before anything is written.
        throw std::invalid_argument(InstanceEditorForm::kCleartextURLMessage);
    }
    // A secret this save adds goes again when the list cannot be written, so
    // no item is left under an id no instance uses; one that replaced a
    // stored secret stays. An unreadable item counts as stored.
    bool addedSecret = false;
    if (secret && !secret->empty()) {
        try {
            // Checked before saving: no stored item means this save adds one. A keychain error
            // leaves addedSecret false.
            addedSecret = !m_credentials.keychain().string(CredentialStore::account(config)).has_value();
        } catch (const orlim::KeychainError&) {
        }
        m_credentials.saveSecret(*secret, config);
    }
    std::vector<InstanceConfig> stored = m_instanceStore.load();
    // Replaces any entry with the same id. Entries are then ordered by name with localized
    // standard comparison, and the stable sort keeps equal names in store order.
    std::erase_if(stored, [&](const InstanceConfig& entry) { return entry.id == config.id; });
    stored.push_back(config);
    std::stable_sort(stored.begin(), stored.end(), [](const InstanceConfig& a, const InstanceConfig& b) {
        return orlim::localizedStandardCompare(a.name, b.name) < 0;
    });
    try {
        m_instanceStore.save(stored);
    } catch (...) {
        if (addedSecret) {
            try {
                m_credentials.deleteSecret(config);
            } catch (const std::exception& e) {
                appLog().error("could not remove the client secret of " + config.name + ": " + e.what());
            }
        }
        // The store's error is rethrown after the cleanup.
        throw;
    }
    reload();
    // Selection moves to the saved instance once the list is reloaded.
    selection.set(config.id);
}

void InstanceService::remove(const InstanceConfig& config) {
    // Managed instances are left untouched.
    if (config.isManaged()) {
        return;
    }
    // Each step logs its failure and carries on, so a failed secret delete does not keep the
    // stored entry.
    try {
        m_credentials.deleteSecret(config);
    } catch (const std::exception& e) {
        appLog().error("could not remove the client secret of " + config.name + ": " + e.what());
    }
    try {
        std::vector<InstanceConfig> stored = m_instanceStore.load();
        std::erase_if(stored, [&](const InstanceConfig& entry) { return entry.id == config.id; });
        m_instanceStore.save(stored);
    } catch (const std::exception& e) {
        appLog().error("could not save the instances: " + std::string(e.what()));
    }
    // The listener is notified before the list is reloaded.
    if (m_removalListener) {
        m_removalListener(config);
    }
    reload();
    if (selection.get() == config.id) {
        // Removing the selected instance selects the first remaining one, or nothing when none are
        // left.
        selection.set(instances->empty() ? std::nullopt : std::optional(instances->front().id));
    }
}

void InstanceService::testConnection(const InstanceConfig& config, const std::optional<std::string>& secret,
                                     ConnectionCallback done) {
    InstanceConfig copy = config;
    if (secret && !secret->empty()) {
        // A secret typed in the form is tried through the copy's managedSecret without being
        // saved.
        copy.managedSecret = *secret;
    }
    // The lambda captures its own copy of the credential store and of the config.
    m_jobs.launch([credentials = m_credentials, copy,
                   done = std::move(done)](std::stop_token stop) -> BackgroundJobs::Continuation {
        ConnectionResult result;
        try {
            APIClientRequesting client(credentials.makeClient(copy));
            // The stop token is handed to the request.
            const std::string body = client.get("api/v1/jamf-pro-version", {}, stop);
            std::string version = "?";
            try {
                orlim::Json json = orlim::parseJson(body);
                // An unparsable body, or one without a string version, still counts as connected,
                // with "?" as the version.
                if (json.is_object() && json.contains("version") && json["version"].is_string()) {
                    version = json["version"].get<std::string>();
                }
            } catch (...) {
            }
            result = {true, "Connected. Jamf Pro " + version + "."};
        } catch (const std::exception& e) {
            // Any exception becomes a failed result carrying its message.
            result = {false, e.what()};
        }
        // done is called from the returned continuation rather than inside the job.
        return [done, result] { done(result); };
    });
}

}  // namespace velto

// The registry of the Jamf Pro organisations a host works with: their
// records in a model context, their client secrets in a secret store, one
// shared APIClient per organisation, the organisations an administrator
// manages, and the active one. Confined to one serial executor (the host's
// main thread): every operation may be called from any thread and runs there,
// inline when called on it. Its records and its model context belong to that
// executor too; read a record only there. Observers are called there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <orlim/clock.hpp>
#include <orlim/http/http_session.hpp>
#include <orlim/serial_executor.hpp>
#include <orlim/uuid.hpp>

#include "brevor/database/jamf_organization.hpp"
#include "brevor/database/model_context.hpp"
#include "brevor/organizations/defaults_store.hpp"
#include "brevor/organizations/managed_organization.hpp"
#include "brevor/organizations/organization_secret_store.hpp"
#include "brevor/transport/api_client.hpp"

namespace brevor {

class OrgManager {
public:
    using Organization = std::shared_ptr<JamfOrganization>;
    // The host's secret for an organisation that does not keep it in the
    // secret store (a managed one); nothing lets the stored secret serve.
    // May throw; called on token-requesting threads.
    using ManagedSecretProvider = std::function<std::optional<std::string>(const orlim::Uuid&)>;
    // The HTTP session for an organisation's client; called on the executor.
    using SessionProvider = std::function<std::shared_ptr<orlim::HttpSession>(const JamfOrganization&)>;

    // What is about to change: `registry` comes first, before any property.
    enum class WillChange { registry, organizations, activeOrganizationID, managedOrganizationIDs };
    using Observer = std::function<void(WillChange)>;

    struct Summary {
        std::string name;
        std::string baseURL;
        bool operator==(const Summary&) const = default;
    };

    static constexpr const char* kSecretKey = "clientSecret";
    static constexpr const char* kManagedIDsDefaultsKey = "Brevor.managedOrganizationIDs";

    // Reads the managed ids from `defaults` and refreshes. The executor, the
    // context, the defaults and the clock must outlive the registry.
    OrgManager(orlim::SerialExecutor& executor, ModelContext& modelContext,
               std::shared_ptr<const OrganizationSecretStore> keychain,
               std::shared_ptr<orlim::HttpSession> urlSessionOverride, DefaultsStore& defaults,
               const orlim::Clock& clock = orlim::SystemClock::instance());
    OrgManager(const OrgManager&) = delete;
    OrgManager& operator=(const OrgManager&) = delete;

    // Every stored organisation in registry order (client name, then name,
    // in the Finder's order; no client name first), as of the last refresh.
    std::vector<Organization> organizations() const;
    std::optional<orlim::Uuid> activeOrganizationID() const;
    void setActiveOrganizationID(std::optional<orlim::Uuid> id);
    std::set<orlim::Uuid> managedOrganizationIDs() const;

    void setManagedSecretProvider(ManagedSecretProvider provider);
    void setSessionProvider(SessionProvider provider);
    // The private folder (made 0700 at each upload) where clients built from
    // now on copy the multipart body of a file upload; by default
    // APIClient::defaultUploadDirectory(), on disk under the user's cache folder.
    void setUploadDirectory(std::filesystem::path directory);

    void addObserver(Observer observer);

    // Fetches the organisations anew. A failed fetch is logged and keeps the
    // list as it was, so a passing fault never shows as no organisations.
    void refresh();

    // Base URLs must be https, or http to this machine: anything else throws
    // APIError::invalidBaseURL before anything is stored. Each operation
    // that fails takes back its own pending changes in the context, so a
    // later save elsewhere never writes them.

    // Throws APIError, the secret store's error or PersistenceError; a failed
    // save also removes the secret it had stored.
    void addOrganization(const std::string& name, const std::string& baseURL, const std::string& clientID,
                         const std::string& clientSecret, const std::optional<std::string>& clientName);
    Organization addOrganizationWithoutSecret(const std::string& name, const std::string& baseURL,
                                              const std::string& clientID,
                                              const std::optional<std::string>& clientName);
    // An absent or empty new secret keeps the stored one. A failed save puts
    // the fields and the earlier secret back. Throws OrgManagerError for a
    // managed organisation, APIError, the secret store's error or PersistenceError.
    void updateOrganization(const Organization& org, const std::string& name, const std::string& baseURL,
                            const std::string& clientID, const std::optional<std::string>& newClientSecret,
                            const std::optional<std::string>& clientName);
    // A new, unmanaged copy with its own id and secret (empty when the
    // original's cannot be read).
    void duplicateOrganization(const Organization& org, const std::string& newName);
    // The secret is deleted only once the record's deletion is saved, so a
    // failed save leaves a working organisation.
    void removeOrganization(const Organization& org);

    // Throws the secret store's error.
    std::optional<std::string> clientSecret(const Organization& org) const;
    // The organisation's one shared client, built on first use without
    // sending anything or reading a secret. Throws APIError::invalidBaseURL.
    std::shared_ptr<APIClient> apiClient(const Organization& org);
    void invalidateClient(const Organization& org);
    bool isManaged(const Organization& org) const;

    // Brings the stored records in line with the administrator's list; the
    // secret items of organisations that left it go only once that is saved.
    void syncManagedOrganizations(const std::vector<ManagedOrganizationSpec>& specs);

    Organization activeOrganization() const;
    std::shared_ptr<APIClient> activeClient();
    std::vector<Summary> organizationSummaries() const;
    // The first organisation in registry order whose name is exactly `name`
    // (Unicode-equivalent forms are equal, case counts); null when none.
    std::shared_ptr<APIClient> apiClient(const std::string& forOrgNamed);

private:
    void refreshOnExecutor();
    void publish(WillChange property);
    void setActive(std::optional<orlim::Uuid> id);
    void repairActive();
    Organization find(const orlim::Uuid& id) const;
    Organization insertNew(const std::string& name, const std::string& baseURL, const std::string& clientID,
                           const std::optional<std::string>& clientName, const std::optional<std::string>& secret);
    std::shared_ptr<APIClient> clientOnExecutor(const Organization& org);
    void deleteSecretQuietly(const orlim::Uuid& id) const;

    orlim::SerialExecutor& m_executor;
    ModelContext& m_modelContext;
    const std::shared_ptr<const OrganizationSecretStore> m_keychain;
    const std::shared_ptr<orlim::HttpSession> m_urlSessionOverride;
    DefaultsStore& m_defaults;
    const orlim::Clock& m_clock;

    std::vector<Organization> m_organizations;
    std::optional<orlim::Uuid> m_activeOrganizationID;
    std::unordered_map<orlim::Uuid, std::shared_ptr<APIClient>> m_clientCache;
    std::set<orlim::Uuid> m_managedOrganizationIDs;
    ManagedSecretProvider m_managedSecretProvider;
    SessionProvider m_sessionProvider;
    std::filesystem::path m_uploadDirectory = APIClient::defaultUploadDirectory();
    std::vector<Observer> m_observers;
};

}  // namespace brevor

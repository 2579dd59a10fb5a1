/*
 * Keeps the registry of organisations, which one is active, which are managed from outside, and
 * one cached APIClient per organisation. Every public method runs its body on the serial executor
 * through runAndWait, so the state is only touched there. Private helpers such as
 * refreshOnExecutor, insertNew and clientOnExecutor assume they are already on it. Records persist
 * through the model context, client secrets through the keychain store, and the managed id set
 * through the defaults store. Observers are told through publish before the list, the active id or
 * the managed set changes.
 */
#include "brevor/organizations/org_manager.hpp"

#include <algorithm>

#include <orlim/category_logger.hpp>
#include <orlim/http/curl_http_session.hpp>
#include <orlim/text.hpp>

#include "brevor/database/persistence_error.hpp"
#include "brevor/organizations/org_manager_error.hpp"
#include "brevor/transport/api_error.hpp"
#include "database/base_url.hpp"

namespace brevor {

namespace {

const orlim::CategoryLogger& logger() {
    // A function-local static, built on first use and shared by every manager.
    static const orlim::CategoryLogger log("organizations");
    return log;
}

// A session of its own for an organisation without an override or a
// provider: an idle limit of 30 s and 60 s for a whole request.
constexpr std::chrono::milliseconds kDefaultRequestTimeLimit{60'000};

// Normalises the URL through usableBaseURL and throws invalidBaseURL when it is unusable, before
// any caller stores anything.
std::string usableOrThrow(const std::string& baseURL) {
    auto usable = detail::usableBaseURL(baseURL);
    if (!usable) {
        throw APIError::invalidBaseURL();
    }
    return *usable;
}

FetchDescriptor<JamfOrganization> registryOrder() {
    using Comparison = SortDescriptor::Comparison;
    // Sorts the registry by client name and then by name, both with localized standard comparison;
    // the first member is left empty.
    return {{},
            {{JamfOrganization::Attribute::clientName, Comparison::localizedStandard},
             {JamfOrganization::Attribute::name, Comparison::localizedStandard}}};
}

}  // namespace

OrgManager::OrgManager(orlim::SerialExecutor& executor, ModelContext& modelContext,
                       std::shared_ptr<const OrganizationSecretStore> keychain,
                       std::shared_ptr<orlim::HttpSession> urlSessionOverride, DefaultsStore& defaults,
                       const orlim::Clock& clock)
    : m_executor(executor),
      m_modelContext(modelContext),
      m_keychain(std::move(keychain)),
      m_urlSessionOverride(std::move(urlSessionOverride)),
      m_defaults(defaults),
      m_clock(clock) {
    // Stored ids that fail to parse are skipped, and a missing key counts as none. The first
    // refresh then fills the list and picks an active organisation.
    m_executor.runAndWait([this] {
        for (const std::string& text : m_defaults.stringArray(kManagedIDsDefaultsKey).value_or(
                 std::vector<std::string>())) {
            if (auto id = orlim::Uuid::parse(text)) {
                m_managedOrganizationIDs.insert(*id);
            }
        }
        refreshOnExecutor();
    });
}

std::vector<OrgManager::Organization> OrgManager::organizations() const {
    return m_executor.runAndWait([this] { return m_organizations; });
}

std::optional<orlim::Uuid> OrgManager::activeOrganizationID() const {
    return m_executor.runAndWait([this] { return m_activeOrganizationID; });
}

void OrgManager::setActiveOrganizationID(std::optional<orlim::Uuid> id) {
    m_executor.runAndWait([&] { setActive(id); });
}

std::set<orlim::Uuid> OrgManager::managedOrganizationIDs() const {
    return m_executor.runAndWait([this] { return m_managedOrganizationIDs; });
}

void OrgManager::setManagedSecretProvider(ManagedSecretProvider provider) {
    m_executor.runAndWait([&] { m_managedSecretProvider = std::move(provider); });
}

void OrgManager::setSessionProvider(SessionProvider provider) {
    m_executor.runAndWait([&] { m_sessionProvider = std::move(provider); });
}

void OrgManager::setUploadDirectory(std::filesystem::path directory) {
    m_executor.runAndWait([&] { m_uploadDirectory = std::move(directory); });
}

void OrgManager::addObserver(Observer observer) {
    m_executor.runAndWait([&] { m_observers.push_back(std::move(observer)); });
}

void OrgManager::publish(WillChange property) {
    // Every notification goes to registry first and then to the specific property, and it happens
    // before the new value is stored.
    for (const Observer& observer : m_observers) observer(WillChange::registry);
    for (const Observer& observer : m_observers) observer(property);
}

void OrgManager::setActive(std::optional<orlim::Uuid> id) {
    publish(WillChange::activeOrganizationID);
    // Publishes even when the id is unchanged.
    m_activeOrganizationID = id;
}

void OrgManager::repairActive() {
    // Only an active id that is set but stale gets repaired; it falls back to the first
    // organisation, or to none when the list is empty.
    if (m_activeOrganizationID && !find(*m_activeOrganizationID)) {
        setActive(m_organizations.empty() ? std::nullopt : std::optional(m_organizations.front()->id()));
    }
}

OrgManager::Organization OrgManager::find(const orlim::Uuid& id) const {
    for (const Organization& org : m_organizations) {
        if (org->id() == id) return org;
    }
    // Returns nullptr when no loaded organisation has the id; the scan is linear.
    return nullptr;
}

void OrgManager::refresh() {
    m_executor.runAndWait([this] { refreshOnExecutor(); });
}

void OrgManager::refreshOnExecutor() {
    std::vector<Organization> fetched;
    try {
        fetched = m_modelContext.fetch(registryOrder());
    } catch (const PersistenceError& error) {
        // A failed fetch returns before publishing, so observers hear nothing and the old list
        // stays.
        logger().error(std::string("Reading the organizations failed; the list stays as it was: ") + error.what());
        return;
    }
    publish(WillChange::organizations);
    m_organizations = std::move(fetched);
    // Only an unset active id is filled in here; a stale one is left to repairActive or
    // removeOrganization.
    if (!m_activeOrganizationID && !m_organizations.empty()) {
        setActive(m_organizations.front()->id());
    }
}

void OrgManager::deleteSecretQuietly(const orlim::Uuid& id) const {
    try {
        // Failures are logged and swallowed, so a leftover secret never undoes a change that
        // already succeeded.
        m_keychain->deleteSecret(id, kSecretKey);
    } catch (const std::exception& error) {
        logger().error(std::string("A client secret could not be deleted: ") + error.what());
    }
}

OrgManager::Organization OrgManager::insertNew(const std::string& name, const std::string& baseURL,
                                               const std::string& clientID,
                                               const std::optional<std::string>& clientName,
                                               const std::optional<std::string>& secret) {
    // The URL is checked first, so an unusable URL stores nothing. The secret is written before
    // the record, so a saved record always has its secret.
    const std::string url = usableOrThrow(baseURL);
    auto org = JamfOrganization::make(orlim::Uuid::random(), name, url, clientID, m_clock.now(), std::nullopt,
                                      clientName);
    if (secret) {
        m_keychain->setSecret(*secret, org->id(), kSecretKey);
    }
    m_modelContext.insert(org);
    try {
        m_modelContext.save();
    } catch (...) {
        // Neither the record nor its secret may outlive the failed add: a
        // later save would otherwise write an organisation nobody added.
        m_modelContext.discardChanges(org);
        // Cleanup discards the record's changes and quietly deletes the secret, then rethrows the
        // save's error unchanged.
        if (secret) deleteSecretQuietly(org->id());
        throw;
    }
    refreshOnExecutor();
    // The new organisation becomes active only when none was.
    if (!m_activeOrganizationID) {
        setActive(org->id());
    }
    return org;
}

void OrgManager::addOrganization(const std::string& name, const std::string& baseURL, const std::string& clientID,
                                 const std::string& clientSecret, const std::optional<std::string>& clientName) {
    // A secret is always passed here, so a keychain entry is always written; the returned
    // organisation is dropped.
    m_executor.runAndWait([&] { insertNew(name, baseURL, clientID, clientName, clientSecret); });
}

OrgManager::Organization OrgManager::addOrganizationWithoutSecret(const std::string& name,
                                                                  const std::string& baseURL,
                                                                  const std::string& clientID,
                                                                  const std::optional<std::string>& clientName) {
    return m_executor.runAndWait([&] { return insertNew(name, baseURL, clientID, clientName, std::nullopt); });
}

void OrgManager::updateOrganization(const Organization& org, const std::string& name, const std::string& baseURL,
                                    const std::string& clientID, const std::optional<std::string>& newClientSecret,
                                    const std::optional<std::string>& clientName) {
    m_executor.runAndWait([&] {
        // Managed organisations cannot be edited here; the same check guards duplicate and remove.
        if (m_managedOrganizationIDs.contains(org->id())) {
            throw OrgManagerError::managedOrganization();
        }
        const std::string url = usableOrThrow(baseURL);
        // A missing or empty new secret keeps the stored one. Only a replacement reads the
        // previous value first, so it can be restored on rollback.
        const bool replacesSecret = newClientSecret && !newClientSecret->empty();
        std::optional<std::string> previousSecret;
        if (replacesSecret) {
            previousSecret = m_keychain->secret(org->id(), kSecretKey);
            m_keychain->setSecret(*newClientSecret, org->id(), kSecretKey);
        }
        org->setName(name);
        org->setBaseURLString(url);
        org->setClientID(clientID);
        org->setClientName(clientName);
        try {
            m_modelContext.save();
        } catch (...) {
            // On failure, the record's changes are discarded and the old secret is restored, or
            // deleted if there was none before. A failed restore is only logged, so the save's
            // error is what propagates.
            m_modelContext.discardChanges(org);
            if (replacesSecret) {
                try {
                    if (previousSecret) {
                        m_keychain->setSecret(*previousSecret, org->id(), kSecretKey);
                    } else {
                        m_keychain->deleteSecret(org->id(), kSecretKey);
                    }
                } catch (const std::exception& error) {
                    logger().error(std::string("The earlier client secret could not be put back: ") + error.what());
                }
            }
            throw;
        }
        // Dropping the cached client makes the next request rebuild it with the new URL, client id
        // and secret.
        m_clientCache.erase(org->id());
        refreshOnExecutor();
    });
}

void OrgManager::duplicateOrganization(const Organization& org, const std::string& newName) {
    m_executor.runAndWait([&] {
        if (m_managedOrganizationIDs.contains(org->id())) {
            throw OrgManagerError::managedOrganization();
        }
        const std::string url = usableOrThrow(org->baseURLString());
        std::string secret;
        try {
            // A missing or unreadable secret gives the copy an empty one instead of stopping the
            // copy.
            secret = m_keychain->secret(org->id(), kSecretKey).value_or("");
        } catch (const std::exception& error) {
            logger().error(std::string("The copied organization gets an empty secret: ") + error.what());
        }
        // The copy gets a fresh id and is not managed, so it can be edited; it becomes active only
        // when none is.
        insertNew(newName, url, org->clientID(), org->clientName(), secret);
    });
}

void OrgManager::removeOrganization(const Organization& org) {
    m_executor.runAndWait([&] {
        if (m_managedOrganizationIDs.contains(org->id())) {
            throw OrgManagerError::managedOrganization();
        }
        const orlim::Uuid id = org->id();
        // The cached client is dropped before the save; after a failed save, the next request
        // simply builds a new one.
        m_clientCache.erase(id);
        m_modelContext.remove(org);
        try {
            m_modelContext.save();
        } catch (...) {
            m_modelContext.discardChanges(org);
            throw;
        }
        // Only now: a failed save above leaves the organisation and its secret working.
        deleteSecretQuietly(id);
        refreshOnExecutor();
        // If the removed organisation was active, the first remaining one, or none, takes its
        // place.
        if (m_activeOrganizationID == id) {
            setActive(m_organizations.empty() ? std::nullopt : std::optional(m_organizations.front()->id()));
        }
    });
}

std::optional<std::string> OrgManager::clientSecret(const Organization& org) const {
    return m_executor.runAndWait([&] { return m_keychain->secret(org->id(), kSecretKey); });
}

std::shared_ptr<APIClient> OrgManager::apiClient(const Organization& org) {
    return m_executor.runAndWait([&] { return clientOnExecutor(org); });
}

std::shared_ptr<APIClient> OrgManager::clientOnExecutor(const Organization& org) {
    const orlim::Uuid id = org->id();
    // A cached client is returned as it is, so changes reach an organisation only after
    // invalidateClient, updateOrganization or a sync drops the entry.
    if (auto cached = m_clientCache.find(id); cached != m_clientCache.end()) {
        return cached->second;
    }
    const std::string url = usableOrThrow(org->baseURLString());
    // The session is picked in order: the override first, then the provider, and a fresh curl
    // session only when both give nothing.
    std::shared_ptr<orlim::HttpSession> session = m_urlSessionOverride;
    if (!session && m_sessionProvider) {
        session = m_sessionProvider(*org);
    }
    std::chrono::milliseconds timeLimit = APIClient::kDefaultRequestTimeLimit;
    if (!session) {
        session = std::make_shared<orlim::CurlHttpSession>();
        // A session built here uses this file's 60 s limit, while a supplied session keeps
        // APIClient's default limit.
        timeLimit = kDefaultRequestTimeLimit;
    }
    // Captured now: a provider set later reaches this organisation only once
    // its client is built anew.
    auto secretSource = [managed = m_managedSecretProvider, keychain = m_keychain, id]() -> std::string {
        if (managed) {
            if (auto secret = managed(id)) return *secret;
        }
        if (auto secret = keychain->secret(id, kSecretKey)) return *secret;
        throw APIError::notAuthenticated();
    };
    // The token manager and the client share one session, and the token manager is built with
    // FetchSharing::shared.
    auto tokenManager = std::make_shared<OAuthTokenManager>(url, org->clientID(), session, std::move(secretSource),
                                                            orlim::SystemClock::instance(), timeLimit,
                                                            OAuthTokenManager::FetchSharing::shared);
    // The client takes the upload directory set when it is built, together with makePrivate.
    auto client = std::make_shared<APIClient>(url, std::move(tokenManager), session, m_uploadDirectory, timeLimit,
                                              APIClient::UploadDirectory::makePrivate);
    m_clientCache.emplace(id, client);
    return client;
}

void OrgManager::invalidateClient(const Organization& org) {
    // Dropping the entry affects only later lookups; anyone holding the old client keeps it.
    m_executor.runAndWait([&] { m_clientCache.erase(org->id()); });
}

bool OrgManager::isManaged(const Organization& org) const {
    return m_executor.runAndWait([&] { return m_managedOrganizationIDs.contains(org->id()); });
}

void OrgManager::syncManagedOrganizations(const std::vector<ManagedOrganizationSpec>& specs) {
    m_executor.runAndWait([&] {
        std::set<orlim::Uuid> wanted;
        // wanted is the complete new managed set. index allows lookups by id and grows as new
        // records are inserted, so a repeated spec id updates the record its first occurrence
        // created.
        for (const auto& spec : specs) wanted.insert(spec.id);
        std::unordered_map<orlim::Uuid, Organization> index;
        for (const Organization& org : m_organizations) index.try_emplace(org->id(), org);

        std::vector<Organization> touched;
        std::vector<orlim::Uuid> dropClients;
        for (const auto& spec : specs) {
            if (auto it = index.find(spec.id); it != index.end()) {
                const Organization& org = it->second;
                // An existing record, managed or not, changes only when one of the four fields
                // differs; its id then joins the managed set below.
                if (org->name() != spec.name || org->baseURLString() != spec.baseURL ||
                    org->clientID() != spec.clientID || org->clientName() != spec.clientName) {
                    org->setName(spec.name);
                    org->setBaseURLString(spec.baseURL);
                    org->setClientID(spec.clientID);
                    org->setClientName(spec.clientName);
                    touched.push_back(org);
                    // Changed records lose their cached client after the save, so the next request
                    // uses the new settings.
                    dropClients.push_back(spec.id);
                }
            } else {
                auto org = JamfOrganization::make(spec.id, spec.name, spec.baseURL, spec.clientID, m_clock.now(),
                                                  std::nullopt, spec.clientName);
                m_modelContext.insert(org);
                touched.push_back(org);
                index.emplace(spec.id, org);
            }
        }
        std::vector<orlim::Uuid> departed;
        // Previously managed ids missing from wanted are removed from the store if they are still
        // loaded. Either way, they lose their client and secret after the save.
        for (const orlim::Uuid& id : m_managedOrganizationIDs) {
            if (wanted.contains(id)) continue;
            departed.push_back(id);
            if (auto it = index.find(id); it != index.end()) {
                m_modelContext.remove(it->second);
                touched.push_back(it->second);
            }
        }
        try {
            m_modelContext.save();
        } catch (...) {
            // Every inserted, changed or removed record is rolled back, and the cache, the secrets
            // and the managed set stay as they were.
            for (const Organization& org : touched) m_modelContext.discardChanges(org);
            throw;
        }
        for (const orlim::Uuid& id : dropClients) m_clientCache.erase(id);
        for (const orlim::Uuid& id : departed) {
            m_clientCache.erase(id);
            deleteSecretQuietly(id);
        }

        publish(WillChange::managedOrganizationIDs);
        m_managedOrganizationIDs = wanted;
        std::vector<std::string> texts;
        for (const orlim::Uuid& id : wanted) texts.push_back(id.string());
        // The stored array is kept in text order.
        std::sort(texts.begin(), texts.end());
        try {
            m_defaults.setStringArray(kManagedIDsDefaultsKey, std::move(texts));
        } catch (const std::exception& error) {
            // A failure to persist is only logged; the in-memory managed set has already been
            // updated.
            logger().error(std::string("The managed organization ids could not be kept: ") + error.what());
        }
        refreshOnExecutor();
        // Refresh comes first, so repairActive checks against a list that no longer holds the
        // removed organisations.
        repairActive();
    });
}

OrgManager::Organization OrgManager::activeOrganization() const {
    return m_executor.runAndWait(
        [this]() -> Organization { return m_activeOrganizationID ? find(*m_activeOrganizationID) : nullptr; });
}

std::shared_ptr<APIClient> OrgManager::activeClient() {
    return m_executor.runAndWait([this]() -> std::shared_ptr<APIClient> {
        Organization active = m_activeOrganizationID ? find(*m_activeOrganizationID) : nullptr;
        // No client is built when there is no active organisation; otherwise the cached client is
        // used, or one is created.
        return active ? clientOnExecutor(active) : nullptr;
    });
}

std::vector<OrgManager::Summary> OrgManager::organizationSummaries() const {
    return m_executor.runAndWait([this] {
        std::vector<Summary> summaries;
        summaries.reserve(m_organizations.size());
        for (const Organization& org : m_organizations) {
            // Summaries follow the list's sort order.
            summaries.push_back(Summary{org->name(), org->baseURLString()});
        }
        return summaries;
    });
}

std::shared_ptr<APIClient> OrgManager::apiClient(const std::string& forOrgNamed) {
    return m_executor.runAndWait([&]() -> std::shared_ptr<APIClient> {
        for (const Organization& org : m_organizations) {
            // The first organisation whose name compares canonically equal wins; the result is
            // nullptr when none matches.
            if (orlim::canonicallyEqual(org->name(), forOrgNamed)) {
                return clientOnExecutor(org);
            }
        }
        return nullptr;
    });
}

}  // namespace brevor

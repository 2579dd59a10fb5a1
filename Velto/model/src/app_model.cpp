#include "veltomodel/app_model.hpp"
#include "veltomodel/instance_editor_form.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <iterator>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include <kelvar/managed_config_keys.hpp>
#include <kelvar/mdm_preferences_source.hpp>
#include <orlim/cancellation.hpp>
#include <orlim/category_logger.hpp>
#include <orlim/date_formatting.hpp>
#include <orlim/http/curl_http_session.hpp>
#include <orlim/json.hpp>
#include <orlim/text.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/archive/keychain_identity_key_provider.hpp>
#include <veltocore/archive/secret_envelope.hpp>
#include <veltocore/requests/api_client_requesting.hpp>
#include <veltocore/engine/backup_engine.hpp>
#include <veltocore/archive/backup_engine_error.hpp>
#include <veltocore/instances/managed_instances.hpp>
#include <veltocore/requests/request_outcome.hpp>
#include <veltocore/reading/package_download.hpp>

#include "veltomodel/logind_sleep_inhibitor.hpp"

namespace velto {

namespace {

using kelvar::ManagedConfigKeys;

const orlim::CategoryLogger& appLog() {
    static const orlim::CategoryLogger logger("app");
    return logger;
}

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const orlim::Cancelled&) {
        return true;
    } catch (...) {
    }
    return RequestOutcome::classify(error).kind == RequestOutcome::Kind::cancelled;
}

std::string shortUserName() {
    if (const passwd* entry = getpwuid(geteuid())) {
        return entry->pw_name;
    }
    const char* user = std::getenv("USER");
    return user ? user : "";
}

// A new private folder for one simulation; never an existing one.
std::filesystem::path makeSimulationFolder(const std::filesystem::path& parent) {
    std::filesystem::create_directories(parent);
    std::filesystem::path folder = parent / ("velto-simulation-" + orlim::Uuid::random().string());
    if (::mkdir(folder.c_str(), 0700) != 0) {
        throw std::filesystem::filesystem_error("Cannot create the simulation folder", folder,
                                                std::error_code(errno, std::generic_category()));
    }
    return folder;
}

}  // namespace

// What the model keeps of a run while its engine works.
struct AppModel::RunWork {
    std::shared_ptr<BackupEngine> engine;
    std::stop_source stop;
    SleepInhibitor::Handle inhibition = SleepInhibitor::kNone;
    bool inhibiting = false;
};

AppModel::AppModel(Environment environment)
    : m_environment(std::move(environment)),
      m_settings(m_environment.config, m_environment.identity),
      m_credentials(m_environment.identity.bundleID,
                    m_environment.keyProvider ? m_environment.keyProvider
                                              : std::make_shared<KeychainIdentityKeyProvider>(),
                    m_environment.session ? m_environment.session : CredentialStore::sharedSession(),
                    m_environment.mainThread.clock()),
      m_instanceStore(m_environment.identity.userSupportDirectory(), m_environment.mainThread.clock()),
      m_scheduleStore(m_environment.identity.userSupportDirectory(), m_environment.mainThread.clock()),
      m_inhibitor(m_environment.inhibitor ? m_environment.inhibitor : std::make_shared<LogindSleepInhibitor>()),
      m_jobs(m_environment.mainThread, BackgroundJobs::OnDestruction::stopAndJoin) {
    m_backupRoot = m_settings.backupRoot();
    // Settings change on any thread; the folder is followed on the main one.
    m_configCallback = m_environment.config.onChange(
        [post = m_jobs.poster(), this] { post([this] { followBackupFolder(); }); });
    clearDecryptedReports();
    reloadInstances();
    schedule.set(m_scheduleStore.load());
    selection.set(instances->empty() ? std::nullopt : std::optional(instances->front().id));
    m_timer = m_environment.mainThread.startTimer(kScheduleTick, true, [this] { fireDueSchedules(false); });
    fireDueSchedules(true);
}

AppModel::~AppModel() { shutdown(); }

void AppModel::shutdown(std::chrono::milliseconds wait) {
    if (m_configCallback) {
        m_environment.config.removeOnChange(*m_configCallback);
        m_configCallback.reset();
    }
    if (m_timer) {
        m_environment.mainThread.stopTimer(*m_timer);
        m_timer.reset();
    }
    // A paused engine wakes on its stop token too.
    m_jobs.stopAll();
    waitForBackgroundWork(wait);
    m_jobs.close();
    for (auto& [id, work] : m_work) {
        if (work->inhibiting) {
            m_inhibitor->release(work->inhibition);
            work->inhibiting = false;
        }
    }
    m_work.clear();
    clearDecryptedReports();
}

bool AppModel::waitForBackgroundWork(std::chrono::milliseconds wait) { return m_jobs.waitIdle(wait); }

std::size_t AppModel::pendingBackgroundWork() const { return m_jobs.running(); }

void AppModel::runInBackground(std::function<void(const Post&)> work) {
    m_jobs.launch([post = m_jobs.poster(), work = std::move(work)](std::stop_token) -> BackgroundJobs::Continuation {
        work(post);
        return {};
    });
}

orlim::SysTime AppModel::now() const { return m_environment.mainThread.now(); }

void AppModel::showItems(const std::vector<std::filesystem::path>& items) {
    std::error_code error;
    const bool any = std::any_of(items.begin(), items.end(),
                                 [&](const std::filesystem::path& item) { return std::filesystem::exists(item, error); });
    if (!any) {
        openProblem.set(nothingThere(items.empty() ? std::filesystem::path() : items.front()));
    } else if (!m_environment.opener) {
        openProblem.set(kNoOpener);
    } else {
        m_environment.opener->showItems(items);
    }
}

std::string AppModel::nothingThere(const std::filesystem::path& item) {
    return "Nothing to show: " + (item.empty() ? std::string("no file was given") : item.string() + " does not exist") +
           ".";
}

void AppModel::reloadInstances() {
    m_environment.config.refresh();
    std::optional<orlim::Json> managedValue;
    if (auto source = std::dynamic_pointer_cast<kelvar::MDMPreferencesSource>(m_environment.config.mdmSource())) {
        managedValue = source->object(ManagedInstances::settingName);
    }
    ManagedInstances::Result managed = ManagedInstances::parse(managedValue);
    managedWarnings.set(managed.warnings);

    std::vector<InstanceConfig> list = managed.instances;
    if (m_environment.config.get(ManagedConfigKeys::allowUserInstances)) {
        for (InstanceConfig& user : m_instanceStore.load()) {
            bool shadowed = std::any_of(managed.instances.begin(), managed.instances.end(),
                                        [&](const InstanceConfig& m) { return m.id == user.id; });
            if (!shadowed) {
                list.push_back(std::move(user));
            }
        }
    }
    instances.set(std::move(list));
    rescanBackupFolder();
}

void AppModel::followBackupFolder() {
    std::filesystem::path root = m_settings.backupRoot();
    if (root == m_backupRoot) {
        return;
    }
    m_backupRoot = std::move(root);
    diskGeneration.set(*diskGeneration + 1);
    rescanBackupFolder();
}

void AppModel::rescanBackupFolder() {
    const std::filesystem::path root = m_settings.backupRoot();
    std::set<std::string> configured;
    for (const InstanceConfig& config : *instances) {
        configured.insert(config.descriptor().slug);
    }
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
            m_scanApplied = generation;
            discovered.set(std::move(found));
        };
    });
}

std::optional<InstanceConfig> AppModel::instance(const std::optional<orlim::Uuid>& id) const {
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

std::optional<InstanceConfig> AppModel::discoveredInstance(const std::optional<orlim::Uuid>& id) const {
    if (!id) {
        return std::nullopt;
    }
    for (const InstanceDescriptor& descriptor : *discovered) {
        if (descriptor.id == *id) {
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

std::shared_ptr<BackupRun> AppModel::run(const orlim::Uuid& instanceID) const {
    auto found = runs->find(instanceID);
    return found == runs->end() ? nullptr : found->second;
}

void AppModel::save(const InstanceConfig& config, const std::optional<std::string>& secret) {
    if (config.usesCleartextHTTP()) {
        throw std::invalid_argument(InstanceEditorForm::kCleartextURLMessage);
    }
    // A secret this save adds goes again when the list cannot be written, so
    // no item is left under an id no instance uses; one that replaced a
    // stored secret stays. An unreadable item counts as stored.
    bool addedSecret = false;
    if (secret && !secret->empty()) {
        try {
            addedSecret = !m_credentials.keychain().string(CredentialStore::account(config)).has_value();
        } catch (const orlim::KeychainError&) {
        }
        m_credentials.saveSecret(*secret, config);
    }
    std::vector<InstanceConfig> stored = m_instanceStore.load();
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
        throw;
    }
    reloadInstances();
    selection.set(config.id);
}

void AppModel::remove(const InstanceConfig& config) {
    if (config.isManaged()) {
        return;
    }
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
    schedule.modify([&](auto& list) {
        std::erase_if(list, [&](const ScheduledRun& entry) { return entry.instanceID == config.id; });
    });
    saveSchedule();
    reloadInstances();
    if (selection.get() == config.id) {
        selection.set(instances->empty() ? std::nullopt : std::optional(instances->front().id));
    }
}

void AppModel::testConnection(const InstanceConfig& config, const std::optional<std::string>& secret,
                              ConnectionCallback done) {
    InstanceConfig copy = config;
    if (secret && !secret->empty()) {
        copy.managedSecret = *secret;
    }
    m_jobs.launch([credentials = m_credentials, copy,
                   done = std::move(done)](std::stop_token stop) -> BackgroundJobs::Continuation {
        ConnectionResult result;
        try {
            APIClientRequesting client(credentials.makeClient(copy));
            const std::string body = client.get("api/v1/jamf-pro-version", {}, stop);
            std::string version = "?";
            try {
                orlim::Json json = orlim::parseJson(body);
                if (json.is_object() && json.contains("version") && json["version"].is_string()) {
                    version = json["version"].get<std::string>();
                }
            } catch (...) {
            }
            result = {true, "Connected. Jamf Pro " + version + "."};
        } catch (const std::exception& e) {
            result = {false, e.what()};
        }
        return [done, result] { done(result); };
    });
}

std::string AppModel::credentialSource(const InstanceConfig& config) const {
    if (!config.managedSecret) {
        return "Login keychain of " + shortUserName();
    }
    if (SecretEnvelope::isEnvelope(*config.managedSecret)) {
        return "MDM profile, encrypted (VELTO-ENC, decrypted only for the token request)";
    }
    return "MDM profile, NOT encrypted";
}

std::filesystem::path AppModel::cacheDirectory() const {
    if (!m_environment.cacheDirectory.empty()) {
        return m_environment.cacheDirectory;
    }
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && *cache == '/') {
        return std::filesystem::path(cache) / m_environment.identity.name;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".cache" / m_environment.identity.name;
}

}  // namespace velto

namespace velto {

std::optional<BackupJob> AppModel::makeJob(const InstanceConfig& config, BackupRun& run, bool simulate) {
    std::shared_ptr<brevor::APIClient> client;
    try {
        client = m_credentials.makeClient(config);
    } catch (const std::exception& e) {
        run.status.set(BackupRun::Status::failed(e.what()));
        return std::nullopt;
    }
    auto download = m_environment.makeDownloadConfiguration;
    if (!download) {
        download = [] { return std::make_shared<orlim::CurlHttpSession>(); };
    }
    BackupJob job(config.descriptor(), std::make_shared<APIClientRequesting>(client), m_settings.backupOptions(config),
                  m_settings.backupRoot(), m_environment.identity.appVersion(), m_environment.retryPolicy,
                  m_environment.downloadRetryPolicy, download);
    const kelvar::ManagedConfig& settings = m_environment.config;
    job.retention = RetentionPolicy{settings.get(ManagedConfigKeys::retentionCount),
                                    settings.get(ManagedConfigKeys::retentionDays)};
    job.packLooseObjects = true;
    job.encrypt = settings.get(ManagedConfigKeys::encryptBackups);
    job.encryptionKeys = m_environment.keyProvider;
    const std::string keyID = settings.get(ManagedConfigKeys::encryptionKeyID);
    if (!keyID.empty()) {
        job.encryptionKeyID = keyID;
    }
    if (!simulate) {
        // A synced or network folder gets the backup whole, built locally first.
        const auto& system = m_environment.locationSystem;
        const BackupLocation::Kind kind = system ? BackupLocation::kind(job.root, *system) : BackupLocation::kind(job.root);
        if (kind == BackupLocation::Kind::iCloud || kind == BackupLocation::Kind::cloudStorage ||
            kind == BackupLocation::Kind::network) {
            job.stagingDirectory = m_environment.identity.userSupportDirectory() / "Staging";
            const std::string where =
                system ? BackupLocation::describe(job.root, *system) : BackupLocation::describe(job.root);
            run.appendNote("The backup is prepared on this Mac and moved into the " + where +
                           " folder when it is complete.");
        }
    }
    if (simulate) {
        try {
            job.simulationDirectory = makeSimulationFolder(cacheDirectory());
        } catch (const std::exception& e) {
            run.status.set(BackupRun::Status::failed(e.what()));
            return std::nullopt;
        }
    }
    return job;
}

void AppModel::startBackup(const InstanceConfig& config, bool startedLate, bool simulate) {
    if (!m_environment.config.get(ManagedConfigKeys::allowBackups)) {
        return;
    }
    if (auto active = run(config.id); active && active->status->isActive()) {
        return;
    }
    auto record = std::make_shared<BackupRun>(config.id, startedLate, simulate, m_environment.mainThread.now());
    record->createReports = m_environment.config.get(ManagedConfigKeys::createReports);
    runs.modify([&](auto& map) { map[config.id] = record; });

    std::optional<BackupJob> job = makeJob(config, *record, simulate);
    if (!job) {
        return;
    }
    auto work = std::make_shared<RunWork>();
    work->engine = std::make_shared<BackupEngine>(std::move(*job), BackupEngine::Environment{&m_environment.mainThread.clock()});
    record->setEngine(work->engine);
    work->inhibition = m_inhibitor->acquire("Velto backup of " + config.name);
    work->inhibiting = true;
    m_work[record->id] = work;

    work->stop = m_jobs.launch(
        [this, poster = m_jobs.poster(), record, engine = work->engine, simulate,
         config](std::stop_token stop) -> BackgroundJobs::Continuation {
            // Events reach the run in the engine's order, each by a post, so
            // all are applied before the result that is posted last.
            auto onEvent = [poster, record](const BackupEvent& event) {
                poster([record, event] { record->apply(event); });
            };
            std::exception_ptr error;
            std::optional<BackupManifest> manifest;
            std::optional<BackupRun::SimulationOutcome> outcome;
            try {
                if (simulate) {
                    SimulationResult result = engine->simulate(onEvent, stop);
                    manifest = result.manifest;
                    outcome = BackupRun::SimulationOutcome{orlim::Uuid::random(), result.manifest,
                                                           result.bytesToDownload, std::nullopt, std::nullopt};
                } else {
                    manifest = engine->run(true, onEvent, stop);
                }
            } catch (...) {
                error = std::current_exception();
            }
            std::shared_ptr<const std::filesystem::path> simulationFolder;
            if (simulate) {
                simulationFolder = removedWhenDone(*engine->job().simulationDirectory);
                if (!outcome) {
                    simulationFolder.reset();
                }
            }
            const std::filesystem::path instanceFolder = engine->job().root / config.descriptor().slug;
            return [this, record, error, manifest, outcome, config, instanceFolder, simulationFolder] {
                if (outcome) {
                    finishSimulation(config, record, instanceFolder, simulationFolder, *outcome);
                } else {
                    finishWithReports(config, record, instanceFolder, error, manifest);
                }
            };
        });
}

void AppModel::finish(const std::shared_ptr<BackupRun>& record, std::exception_ptr error,
                      const std::optional<BackupManifest>& manifest) {
    if (auto found = m_work.find(record->id); found != m_work.end()) {
        if (found->second->inhibiting) {
            m_inhibitor->release(found->second->inhibition);
            found->second->inhibiting = false;
        }
        m_work.erase(found);
    }
    if (error) {
        if (isCancellation(error)) {
            record->status.set(BackupRun::Status::of(BackupRun::Status::Kind::cancelled));
        } else {
            const std::string message = errorDescription(error);
            record->status.set(BackupRun::Status::failed(message));
            appLog().error("backup failed: " + message);
        }
    } else if (manifest) {
        record->status.set(BackupRun::Status::finished(*manifest));
    }
    diskGeneration.set(*diskGeneration + 1);
    rescanBackupFolder();
}

void AppModel::pause(BackupRun& record) {
    if (record.engine() && record.status->kind == BackupRun::Status::Kind::running) {
        record.engine()->gate()->pause();
        record.status.set(BackupRun::Status::of(BackupRun::Status::Kind::paused));
    }
}

void AppModel::resume(BackupRun& record) {
    if (record.engine() && record.status->kind == BackupRun::Status::Kind::paused) {
        record.engine()->gate()->resume();
        record.status.set(BackupRun::Status::of(BackupRun::Status::Kind::running));
    }
}

void AppModel::cancel(BackupRun& record) {
    // A paused engine wakes on its stop token.
    if (auto found = m_work.find(record.id); found != m_work.end()) {
        found->second->stop.request_stop();
    }
}

}  // namespace velto

namespace velto {

namespace {

const char* const kExploreOnly =
    "Backups are switched off on this Mac by your organisation; this Mac can only explore backups.";

}  // namespace

std::vector<ScheduledRun> AppModel::scheduledRuns(const orlim::Uuid& instanceID) const {
    std::vector<ScheduledRun> found;
    std::copy_if(schedule->begin(), schedule->end(), std::back_inserter(found),
                 [&](const ScheduledRun& run) { return run.instanceID == instanceID; });
    return found;
}

void AppModel::addSchedule(orlim::SysTime date, const InstanceConfig& config) {
    if (!m_environment.config.get(ManagedConfigKeys::allowBackups)) {
        return;
    }
    schedule.modify([&](auto& list) { list.push_back(ScheduledRun{orlim::Uuid::random(), config.id, date}); });
    saveSchedule();
}

void AppModel::removeSchedule(const ScheduledRun& run) {
    schedule.modify([&](auto& list) { std::erase_if(list, [&](const ScheduledRun& r) { return r.id == run.id; }); });
    saveSchedule();
}

void AppModel::saveSchedule() {
    try {
        m_scheduleStore.save(*schedule);
    } catch (const std::exception& e) {
        appLog().error("could not save the schedule: " + std::string(e.what()));
    }
}

void AppModel::fireDueSchedules(bool atLaunch) {
    const orlim::SysTime now = m_environment.mainThread.now();
    ScheduleStore::Partition parts = ScheduleStore::partition(*schedule, now);
    if (parts.due.empty()) {
        return;
    }
    // Gone from the list and the file before any is handled, so no later
    // tick fires them again.
    schedule.set(parts.pending);
    saveSchedule();
    for (const ScheduledRun& due : parts.due) {
        std::optional<InstanceConfig> config = instance(due.instanceID);
        if (!config) {
            continue;
        }
        const bool late = atLaunch || now - due.date > kLateAfter;
        m_jobs.poster()([this, config = *config, late] { handleDueRun(config, late); });
    }
}

void AppModel::handleDueRun(const InstanceConfig& config, bool startedLate) {
    if (!m_environment.config.get(ManagedConfigKeys::allowBackups)) {
        recordSkipped(config, startedLate, kExploreOnly);
        return;
    }
    intervalDecision(config, [this, config, startedLate](BackupInterval::Decision decision) {
        if (decision.isAllowed()) {
            startBackup(config, startedLate, false);
            return;
        }
        if (auto active = run(config.id); active && active->status->isActive()) {
            return;
        }
        const std::int64_t hours =
            std::max<std::int64_t>(0, m_environment.config.get(ManagedConfigKeys::minimumHoursBetweenBackups));
        recordSkipped(config, startedLate,
                      tooSoonMessage(decision.last(), decision.next(), hours, m_environment.mainThread.now()));
        appLog().info("scheduled backup of " + config.name + " skipped: minimum interval not reached");
    });
}

void AppModel::recordSkipped(const InstanceConfig& config, bool startedLate, std::string reason) {
    auto record = std::make_shared<BackupRun>(config.id, startedLate, false, m_environment.mainThread.now());
    record->status.set(BackupRun::Status::skipped(std::move(reason)));
    runs.modify([&](auto& map) { map[config.id] = record; });
}

void AppModel::intervalDecision(const InstanceConfig& config, IntervalCallback done) {
    const std::int64_t hours = m_environment.config.get(ManagedConfigKeys::minimumHoursBetweenBackups);
    if (hours < 1) {
        done(BackupInterval::Decision::allowed());
        return;
    }
    const std::filesystem::path folder = m_settings.backupRoot() / config.descriptor().slug;
    const orlim::SysTime now = m_environment.mainThread.now();
    m_jobs.launch([folder, hours, now, done = std::move(done)](std::stop_token) -> BackgroundJobs::Continuation {
        BackupInterval::Decision decision = BackupInterval::check(BackupRepository(folder), hours, now);
        return [done, decision] { done(decision); };
    });
}

std::string AppModel::tooSoonMessage(orlim::SysTime last, orlim::SysTime next, std::int64_t hours,
                                     orlim::SysTime now) {
    using orlim::DateStyle;
    using orlim::TimeStyle;
    return "The last backup finished " + orlim::formatRelativeDate(last, now) + " (" +
           orlim::formatDate(last, DateStyle::Abbreviated, TimeStyle::Shortened) +
           "). The minimum time between backups is " + BackupInterval::describe(hours) +
           "; the next backup is due from " + orlim::formatDate(next, DateStyle::Abbreviated, TimeStyle::Shortened) +
           ".";
}

void AppModel::checkManualStart(const InstanceConfig& config, std::function<void(ManualStart)> done) {
    const auto minimum = m_environment.config.resolve(ManagedConfigKeys::minimumHoursBetweenBackups);
    intervalDecision(config, [this, minimum, done = std::move(done)](BackupInterval::Decision decision) {
        if (decision.isAllowed()) {
            done({});
            return;
        }
        ManualStart answer;
        answer.kind = minimum.isLocked() ? ManualStart::Kind::refused : ManualStart::Kind::ask;
        answer.message = tooSoonMessage(decision.last(), decision.next(), std::max<std::int64_t>(0, minimum.value),
                                        m_environment.mainThread.now());
        done(answer);
    });
}

}  // namespace velto

namespace velto {

std::string AppModel::ownRunHoldsLockMessage(orlim::SysTime since) {
    return "This app has been backing up this instance into the same folder since " +
           orlim::formatDate(since, orlim::DateStyle::Abbreviated, orlim::TimeStyle::Shortened) +
           ". Try again when that backup has finished.";
}

void AppModel::deleteBackup(const std::string& backupID, const InstanceConfig& config) {
    if (!m_environment.config.get(ManagedConfigKeys::allowBackups)) {
        return;
    }
    const std::filesystem::path folder = m_settings.backupRoot() / config.descriptor().slug;
    const orlim::Clock* clock = &m_environment.mainThread.clock();
    m_jobs.launch([this, folder, clock, backupID](std::stop_token) -> BackgroundJobs::Continuation {
        std::optional<std::string> problem;
        try {
            // Takes the folder's lock itself, so garbage is never collected
            // under a live run.
            BackupRepository(folder, "Velto", *clock).deleteBackup(backupID);
        } catch (const BackupEngineError& e) {
            if (e.kind() == BackupEngineError::Kind::locked) {
                const auto holder = BackupLock::current(folder);
                problem = holder && holder->isOwnedByThisProcess() && e.since() ? ownRunHoldsLockMessage(*e.since())
                                                                                 : std::string(e.what());
            }
        } catch (const std::exception& e) {
            appLog().info("deleting backup " + backupID + ": " + e.what());
        }
        return [this, problem] {
            if (problem) {
                reportProblem.set(problem);
            }
            diskGeneration.set(*diskGeneration + 1);
        };
    });
}

}  // namespace velto

namespace velto {

void AppModel::downloadPackage(const std::string& fileName, const InstanceConfig& config,
                               std::shared_ptr<const BackupReader> reader, const std::filesystem::path& to,
                               std::function<void(std::int64_t)> progress, DownloadCallback done,
                               std::stop_token stop) {
    if (!m_environment.config.get(ManagedConfigKeys::allowBackups)) {
        done(std::nullopt, std::make_exception_ptr(orlim::Cancelled()));
        return;
    }
    std::shared_ptr<APIClientRequesting> client;
    try {
        client = std::make_shared<APIClientRequesting>(m_credentials.makeClient(config));
    } catch (...) {
        done(std::nullopt, std::current_exception());
        return;
    }
    PackageDownload::Options options;
    options.policy = m_environment.downloadRetryPolicy;
    options.makeConfiguration = m_environment.makeDownloadConfiguration;
    m_jobs.launch([fileName, client, reader, mountPath = config.fileShareMountPath, to, progress, options,
                   done = std::move(done), callerStop = stop](std::stop_token ownStop) -> BackgroundJobs::Continuation {
        // Stopped by the caller, or by the model at quit.
        std::stop_source stopSource;
        std::stop_callback byCaller(callerStop, [&] { stopSource.request_stop(); });
        std::stop_callback byModel(ownStop, [&] { stopSource.request_stop(); });
        const std::stop_token stop = stopSource.get_token();
        std::optional<FileHasher::Digests> digests;
        std::exception_ptr error;
        // The progress callback gets the bytes written so far.
        auto written = std::make_shared<std::atomic<std::int64_t>>(0);
        try {
            digests = PackageDownload::fetch(
                fileName, *client, *reader, mountPath, to,
                [written, progress](std::int64_t delta) {
                    if (progress) progress(*written += delta);
                },
                stop, options);
        } catch (...) {
            error = std::current_exception();
        }
        return [done, digests, error] { done(digests, error); };
    });
}

}  // namespace velto

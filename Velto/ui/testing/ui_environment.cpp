/*
 * Builds a throwaway app setup for the Qt tests. The constructor points the XDG data, cache and
 * config folders into a temporary directory, starts the fake server and fills it with its data
 * set, and prepares user settings that switch off every catalog section not in the enabled set.
 * setUser, forcePolicy and addManagedInstance change the pending settings and policy. The first
 * call to model() writes them to files and builds the managed config, main thread and AppModel,
 * then caches them. backUp and settle pump Qt events until the model reports no pending background
 * work, and the destructor shuts the model down first.
 */
#include "ui_environment.hpp"

#include <cstdlib>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <QTextDocument>

#include <kelvar/mdm_preferences_source.hpp>
#include <kelvar/user_defaults.hpp>
#include <kelvar/user_defaults_settings_source.hpp>
#include <orlim/http/curl_http_session.hpp>
#include <veltocore/catalog/section_catalog.hpp>

namespace velto::testing {

// Text that Qt would not treat as rich comes back unchanged. Otherwise it is parsed as HTML and
// its plain text is returned, so "<b>x</b>" becomes "x".
QString shownToolTip(const QString& toolTip) {
    if (!Qt::mightBeRichText(toolTip)) return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// Each acquire returns the next handle, 1, 2, 3 and so on, and release ignores its handle, so
// nothing is inhibited and only the count grows.
class UiEnvironment::CountingInhibitor final : public SleepInhibitor {
public:
    Handle acquire(const std::string&) override { return ++m_acquired; }
    void release(Handle) override {}

private:
    Handle m_acquired = 0;
};

// The data set's default options with defaultCount set to 3, which keeps the fake server's data
// small.
FakeJamfDataset::Options UiEnvironment::smallData() {
    FakeJamfDataset::Options options;
    options.defaultCount = 3;
    return options;
}

UiEnvironment::UiEnvironment() : UiEnvironment(Options()) {}

UiEnvironment::UiEnvironment(Options options)
    : m_options(std::move(options)),
      m_server([&] {
          FakeJamfServer::Options server;
          server.replyDelay = m_options.replyDelay;
          return server;
      }()),
      m_data(m_server, m_options.data) {
    // These calls change the whole process's environment. Each XDG folder goes under the temporary
    // directory, and the third argument 1 overwrites any value already set.
    setenv("XDG_DATA_HOME", (m_temp / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (m_temp / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_temp / "config").c_str(), 1);
    // Removed so that a value in the test runner's own environment cannot reach the app.
    unsetenv("VELTO_DEV");
    // The folder the policy source reads from. It exists even when no policy file is written.
    std::filesystem::create_directories(m_temp / "managed");
    std::filesystem::permissions(m_temp / "managed", std::filesystem::perms(0755));
    std::string disabled;
    // Joins the ids of sections that are not enabled with commas. With catalog sections a, b and c
    // and only b enabled, the result is "a,c".
    for (const SectionDefinition& section : SectionCatalog::all()) {
        if (!m_options.enabledSections.contains(section.id)) {
            disabled += (disabled.empty() ? "" : ",") + section.id;
        }
    }
    // No request spacing: at the default ten a second a run would wait on the
    // real clock for most of its time. A test that watches a run in flight
    // sets a rate of its own.
    m_user = {{"BackupFolder", backupRoot().string()}, {"DisabledSections", disabled}, {"MaxRequestsPerSecond", 0}};
}

// Shuts the model down and destroys it before the config and main thread it was built over are
// destroyed.
UiEnvironment::~UiEnvironment() {
    if (m_model) {
        m_model->shutdown();
        m_model.reset();
    }
}

// A later call with the same name replaces the value. It only reaches the app if made before
// model() writes the settings file.
void UiEnvironment::setUser(const std::string& name, orlim::Json value) { m_user[name] = std::move(value); }

// Merges top-level keys into the pending policy. On a duplicate key the later call wins.
void UiEnvironment::forcePolicy(const orlim::Json& values) {
    for (const auto& [key, value] : values.items()) m_policy[key] = value;
}

// Appends to any ManagedInstances list already in the policy, so two calls give two entries that
// point at the same fake server.
void UiEnvironment::addManagedInstance(const std::string& name) {
    orlim::Json list = m_policy.contains("ManagedInstances") ? m_policy["ManagedInstances"] : orlim::Json::array();
    list.push_back({{"URL", m_server.baseUrl()},
                    {"ClientID", m_server.clientId()},
                    {"ClientSecret", m_server.clientSecret()},
                    {"Name", name}});
    m_policy["ManagedInstances"] = list;
}

std::filesystem::path UiEnvironment::supportFolder() const { return m_temp / "data" / "Velto"; }

// Calls model() for its side effect, because the config is created there.
kelvar::ManagedConfig& UiEnvironment::config() {
    model();
    return *m_config;
}

AppModel& UiEnvironment::model() {
    // Built once and cached. Settings or policy changes made after the first call are never
    // written.
    if (m_model) return *m_model;
    m_temp.write("config/Velto/settings.json", orlim::writeJson(m_user, orlim::JsonLayout::Pretty));
    // An empty policy writes no file, which leaves the managed folder empty.
    if (!m_policy.empty()) {
        const auto file = m_temp.write("managed/policy.json", orlim::writeJson(m_policy, orlim::JsonLayout::Pretty));
        std::filesystem::permissions(file, std::filesystem::perms(0644));
    }
    // The policy source reads the managed folder for the effective user id.
    auto mdm = std::make_shared<kelvar::MDMPreferencesSource>("com.norvane.velto", m_temp / "managed", geteuid());
    m_config = std::make_unique<kelvar::ManagedConfig>(
        mdm, kelvar::UserDefaultsSettingsSource(
                 std::make_shared<kelvar::UserDefaults>(m_temp / "config" / "Velto" / "settings.json")));
    m_main = std::make_unique<ui::QtMainThread>();
    AppModel::Environment environment(*m_main, *m_config);
    auto session = std::make_shared<orlim::CurlHttpSession>();
    environment.session = session;
    environment.inhibitor = std::make_shared<CountingInhibitor>();
    // Retries are switched off for both requests and downloads, so a failed request is reported at
    // once.
    environment.retryPolicy = RetryPolicy::none();
    environment.downloadRetryPolicy = RetryPolicy::none();
    // Downloads reuse the same HTTP session as ordinary requests.
    environment.makeDownloadConfiguration = [session] { return session; };
    environment.opener = m_opener;
    environment.reportsFolder = m_temp / "private-reports";
    m_model = std::make_unique<AppModel>(environment);
    // Waits for the model's startup background work before handing it out.
    settle();
    return *m_model;
}

std::shared_ptr<BackupRun> UiEnvironment::backUp(const InstanceConfig& instance, bool simulate) {
    // Calling model() first ensures m_model exists for the next line. The run is looked up by
    // instance id. If no run was started it is null, and only settle() follows. The wait for its
    // end is capped at two minutes, and its result is ignored.
    model().runService().startBackup(instance, false, simulate);
    std::shared_ptr<BackupRun> run = m_model->runService().run(instance.id);
    if (run) {
        waitUntil([&] { return !run->status->isActive(); }, std::chrono::minutes(2));
    }
    settle();
    return run;
}

void UiEnvironment::settle() {
    if (!m_model) return;
    // Loops because handling events can queue new background work. Each pass waits for zero
    // pending work, for up to two minutes, then delivers posted events. It repeats while new work
    // is pending.
    do {
        waitUntil([&] { return m_model->pendingBackgroundWork() == 0; }, std::chrono::minutes(2));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    } while (m_model->pendingBackgroundWork() > 0);
}

bool UiEnvironment::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // qWaitFor processes events between checks of done. The millisecond count is narrowed to int.
    return QTest::qWaitFor(done, static_cast<int>(timeout.count()));
}

}  // namespace velto::testing

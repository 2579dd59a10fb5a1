// An AppModel on a manual main thread with real settings files, a private
// data and cache folder, a counting sleep inhibitor and the fake Jamf Pro
// server with a small data set.
#pragma once

#include <gtest/gtest.h>
#include <testsupport/fake_jamf_dataset.hpp>
#include <testsupport/fake_jamf_server.hpp>
#include <testsupport/temp_dir.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include <kelvar/managed_config_keys.hpp>
#include <kelvar/mdm_preferences_source.hpp>
#include <orlim/crypto/p256_private_key.hpp>
#include <orlim/http/curl_http_session.hpp>
#include <orlim/log.hpp>
#include <orlim/log_sink.hpp>
#include <veltocore/archive/in_memory_key_provider.hpp>
#include <veltocore/archive/secret_envelope.hpp>
#include <veltocore/catalog/section_catalog.hpp>

#include "manual_main_thread.hpp"
#include "veltomodel/app_model.hpp"

namespace velto::testing {

// A user's own instance as the editor would store it.
inline InstanceConfig userInstance(const std::string& name, const std::string& url,
                                   const std::string& clientID = "client") {
    InstanceConfig config;
    config.id = orlim::Uuid::random();
    config.name = name;
    config.url = url;
    config.clientID = clientID;
    return config;
}

class CountingInhibitor final : public SleepInhibitor {
public:
    Handle acquire(const std::string& why) override {
        reasons.push_back(why);
        return static_cast<Handle>(100 + reasons.size());
    }
    void release(Handle handle) override { released.push_back(handle); }

    std::vector<std::string> reasons;
    std::vector<Handle> released;
};

// Every key provider call counted, so a test sees when a secret is opened.
class CountingKeyProvider final : public DecryptionKeyProvider {
public:
    explicit CountingKeyProvider(std::shared_ptr<InMemoryKeyProvider> keys) : m_keys(std::move(keys)) {}
    orlim::Bytes sharedSecret(std::string_view keyID, orlim::ByteView ephemeral) const override {
        ++opened;
        return m_keys->sharedSecret(keyID, ephemeral);
    }
    std::map<std::string, orlim::Bytes> publicKeys() const override { return m_keys->publicKeys(); }
    mutable std::atomic<int> opened{0};

private:
    std::shared_ptr<InMemoryKeyProvider> m_keys;
};

// The "app" log lines of the process, kept for the tests.
class AppLogLines final : public orlim::LogSink {
public:
    static AppLogLines& shared() {
        static std::shared_ptr<AppLogLines> sink = [] {
            auto made = std::make_shared<AppLogLines>();
            orlim::Log::shared().addSink(made);
            return made;
        }();
        return *sink;
    }
    void write(const orlim::LogEvent& event) override {
        std::lock_guard lock(m_mutex);
        if (event.category == "app") m_lines.push_back(event.message);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

class ModelFixture : public ::testing::Test {
protected:
    static constexpr std::chrono::sys_days kDay{std::chrono::year(2026) / 3 / 14};

    ModelFixture()
        : m_main(orlim::SysTime(kDay) + std::chrono::hours(9)),
          m_data(m_server, smallData()),
          m_keys(std::make_shared<InMemoryKeyProvider>(std::vector{orlim::P256PrivateKey::generate()})),
          m_counting(std::make_shared<CountingKeyProvider>(m_keys)) {
        setenv("XDG_DATA_HOME", (m_temp / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (m_temp / "cache").c_str(), 1);
        unsetenv("VELTO_DEV");
        std::filesystem::create_directories(m_temp / "managed");
        std::filesystem::permissions(m_temp / "managed", std::filesystem::perms(0755));
        std::string disabled;
        for (const SectionDefinition& section : SectionCatalog::all()) {
            if (section.id != "buildings" && section.id != "scripts") {
                disabled += (disabled.empty() ? "" : ",") + section.id;
            }
        }
        // No request spacing: at the default ten a second a run would wait
        // on the real clock for most of its time. A test that watches a run
        // in flight sets a rate of its own.
        m_user = {{"BackupFolder", (m_temp / "Backups").string()},
                  {"DisabledSections", disabled},
                  {"MaxRequestsPerSecond", 0}};
        AppLogLines::shared();
    }
    ~ModelFixture() override { m_model.reset(); }

    static FakeJamfDataset::Options smallData() {
        FakeJamfDataset::Options options;
        options.defaultCount = 3;
        return options;
    }

    void forcePolicy(const orlim::Json& values) {
        auto file = m_temp.write("managed/policy.json", orlim::writeJson(values, orlim::JsonLayout::Pretty));
        std::filesystem::permissions(file, std::filesystem::perms(0644));
    }
    void setUser(const std::string& name, orlim::Json value) { m_user[name] = std::move(value); }

    std::filesystem::path supportFolder() const { return m_temp / "data" / "Velto"; }
    std::filesystem::path backupRoot() const { return m_temp / "Backups"; }

    // A managed instance of the fake server, its secret plain or sealed.
    orlim::Json managedEntry(bool sealed) const {
        std::string secret = m_server.clientSecret();
        if (sealed) {
            secret = SecretEnvelope::encrypt(secret, m_keys->publicKeys().begin()->second);
        }
        return {{"URL", m_server.baseUrl()}, {"ClientID", m_server.clientId()}, {"ClientSecret", secret},
                {"Name", "Fake Jamf"}};
    }

    AppModel& model() {
        if (!m_model) {
            m_temp.write("config/settings.json", orlim::writeJson(m_user, orlim::JsonLayout::Pretty));
            auto mdm = std::make_shared<kelvar::MDMPreferencesSource>("com.norvane.velto", m_temp / "managed",
                                                                      geteuid());
            m_config = std::make_unique<kelvar::ManagedConfig>(
                mdm, kelvar::UserDefaultsSettingsSource(
                         std::make_shared<kelvar::UserDefaults>(m_temp / "config" / "settings.json")));
            AppModel::Environment environment(m_main, *m_config);
            environment.keyProvider = m_counting;
            environment.session = m_session;
            environment.inhibitor = m_inhibitor;
            environment.retryPolicy = m_retryPolicy;
            environment.downloadRetryPolicy = RetryPolicy::none();
            environment.makeDownloadConfiguration = [session = m_session] { return session; };
            environment.locationSystem = m_locationSystem;
            environment.opener = m_opener;
            environment.reportsFolder = m_reportsFolder;
            m_model = std::make_unique<AppModel>(environment);
        }
        return *m_model;
    }

    // Runs the main thread until the model's background work is done.
    // Applying a result may start more work (a finished run rescans).
    void settle() {
        do {
            ASSERT_TRUE(m_model->waitForBackgroundWork(std::chrono::seconds(120)));
            m_main.runUntilIdle();
        } while (m_model->pendingBackgroundWork() > 0);
    }
    void runToEnd(const std::shared_ptr<BackupRun>& run) {
        m_main.runUntil([&] { return !run->status->isActive(); });
        settle();
    }

    TempDir m_temp;
    ManualMainThread m_main;
    FakeJamfServer m_server;
    FakeJamfDataset m_data;
    std::shared_ptr<InMemoryKeyProvider> m_keys;
    std::shared_ptr<CountingKeyProvider> m_counting;
    std::shared_ptr<orlim::CurlHttpSession> m_session = std::make_shared<orlim::CurlHttpSession>();
    std::shared_ptr<CountingInhibitor> m_inhibitor = std::make_shared<CountingInhibitor>();
    orlim::Json m_user;
    // Requests are not retried unless a test asks for it.
    RetryPolicy m_retryPolicy = RetryPolicy::none();
    std::optional<BackupLocation::System> m_locationSystem;
    std::shared_ptr<FileOpener> m_opener;
    // Never the user's own folder: the model empties it at start and quit.
    std::filesystem::path m_reportsFolder = m_temp / "private-reports";
    std::unique_ptr<kelvar::ManagedConfig> m_config;
    std::unique_ptr<AppModel> m_model;
};

}  // namespace velto::testing

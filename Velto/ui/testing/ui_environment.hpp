// What the QtTests and the screenshot renderer run the app's views over: a
// real AppModel on the Qt main thread, with private data, cache and settings
// folders, a fake Jamf Pro server with a small data set, a recording file
// opener and a sleep inhibitor that only counts. Needs a QApplication.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <kelvar/managed_config.hpp>
#include <orlim/json.hpp>
#include <testsupport/fake_jamf_dataset.hpp>
#include <testsupport/fake_jamf_server.hpp>
#include <testsupport/temp_dir.hpp>
#include <veltomodel/app_model.hpp>

#include "qt_main_thread.hpp"
#include "recording_file_opener.hpp"

class QString;

namespace velto::testing {

// What a tooltip shows: Qt renders text that looks like markup as rich text.
QString shownToolTip(const QString& toolTip);

class UiEnvironment {
public:
    struct Options {
        FakeJamfDataset::Options data = smallData();
        // The sections a backup takes; the others are switched off.
        std::set<std::string> enabledSections = {"buildings", "categories", "scripts", "policies"};
        std::chrono::milliseconds replyDelay{0};
    };
    static FakeJamfDataset::Options smallData();

    UiEnvironment();
    explicit UiEnvironment(Options options);
    ~UiEnvironment();
    UiEnvironment(const UiEnvironment&) = delete;
    UiEnvironment& operator=(const UiEnvironment&) = delete;

    // Before model(): the user's settings file and the organisation's policy.
    void setUser(const std::string& name, orlim::Json value);
    void forcePolicy(const orlim::Json& values);
    // The fake server as a managed instance (its secret in the policy, no
    // keyring needed); call before model().
    void addManagedInstance(const std::string& name = "Fake Jamf");

    AppModel& model();
    kelvar::ManagedConfig& config();
    FakeJamfServer& server() { return m_server; }
    RecordingFileOpener& opener() { return *m_opener; }
    const TempDir& temp() const { return m_temp; }
    std::filesystem::path supportFolder() const;
    std::filesystem::path backupRoot() const { return m_temp / "Backups"; }

    // Runs a backup (or simulation) of `instance` to its end.
    std::shared_ptr<BackupRun> backUp(const InstanceConfig& instance, bool simulate = false);
    // Processes Qt events until the model's background work is done.
    void settle();
    // Processes Qt events until `done` holds; false after `timeout`.
    static bool waitUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    class CountingInhibitor;

    Options m_options;
    TempDir m_temp;
    FakeJamfServer m_server;
    FakeJamfDataset m_data;
    orlim::Json m_user = orlim::Json::object();
    orlim::Json m_policy = orlim::Json::object();
    std::shared_ptr<RecordingFileOpener> m_opener = std::make_shared<RecordingFileOpener>();
    std::unique_ptr<ui::QtMainThread> m_main;
    std::unique_ptr<kelvar::ManagedConfig> m_config;
    std::unique_ptr<AppModel> m_model;
};

}  // namespace velto::testing

// The settings window: the General, Sections, Network and Security tabs over
// the app's settings. Every control writes the user's value at once; the
// window draws itself again after every change of the settings (a write, a
// refreshed profile) and of the model's managed warnings and instances.
// Main thread only; the model and its settings must outlive the window.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include <QWidget>

#include <kelvar/managed_config.hpp>
#include <veltocore/reports/backup_location.hpp>
#include <veltomodel/app_model.hpp>
#include <veltomodel/file_opener.hpp>

class QTabWidget;

namespace velto::ui {

class SettingsGeneralTab;
class SettingsNetworkTab;
class SettingsSectionsTab;
class SettingsSecurityTab;

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTabWidth = 560;
    static constexpr int kTabHeight = 520;

    struct Options {
        // Reveals the backup folder ("Show"); must outlive the window. Absent:
        // the desktop opens the folder.
        FileOpener* opener = nullptr;
        // Where the organisation keys are looked for; empty: the installed
        // key folders.
        std::vector<std::filesystem::path> keyFolders;
        // Where mounts and disks are read; absent: this machine's.
        std::optional<BackupLocation::System> locationSystem;
    };

    explicit SettingsWindow(AppModel& model, QWidget* parent = nullptr);
    SettingsWindow(AppModel& model, Options options, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // Draws every tab again from the settings and the model.
    void refresh();

private:
    AppModel& m_model;
    kelvar::ManagedConfig& m_config;
    QTabWidget* m_tabs = nullptr;
    SettingsGeneralTab* m_generalTab = nullptr;
    SettingsSectionsTab* m_sectionsTab = nullptr;
    SettingsNetworkTab* m_networkTab = nullptr;
    SettingsSecurityTab* m_securityTab = nullptr;
    kelvar::ManagedConfig::CallbackID m_configCallback = 0;
    Observed<std::vector<std::string>>::ObserverID m_warningsObserver = 0;
    Observed<std::vector<InstanceConfig>>::ObserverID m_instancesObserver = 0;
};

}  // namespace velto::ui

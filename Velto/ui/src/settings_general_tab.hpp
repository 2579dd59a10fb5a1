// The General tab of the settings window: backup folder, explore-only notice,
// minimum time between backups, reports and retention. Shows the settings as
// they resolve now; refresh() draws it again after any change. Main thread
// only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include <veltocore/reports/backup_location.hpp>
#include <veltomodel/file_opener.hpp>
#include <veltomodel/settings_general.hpp>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace dormik {
class ManagedSettingBadge;
}

namespace velto::ui {

class SettingsPathLabel;
class SettingsStepperBox;

class SettingsGeneralTab : public QWidget {
    Q_OBJECT
public:
    // `opener` reveals the folder ("Show"); `system` is where mounts and
    // disks are read for the location, absent: this machine's.
    SettingsGeneralTab(GeneralSettings settings, FileOpener* opener,
                       std::optional<BackupLocation::System> system, QWidget* parent = nullptr);

    void refresh();
    // The folder panel of "Choose…": window-modal, answered later.
    void chooseFolder();

private:
    QWidget* makeBackupsGroup();
    QWidget* makeFrequencyGroup();
    QWidget* makeReportsGroup();
    QWidget* makeRetentionGroup();
    void write(const std::function<void()>& change);

    GeneralSettings m_settings;
    FileOpener* m_opener;
    std::optional<BackupLocation::System> m_system;
    SettingsPathLabel* m_path = nullptr;
    QPushButton* m_choose = nullptr;
    dormik::ManagedSettingBadge* m_folderBadge = nullptr;
    QLabel* m_location = nullptr;
    QWidget* m_exploreOnly = nullptr;
    QComboBox* m_interval = nullptr;
    dormik::ManagedSettingBadge* m_intervalBadge = nullptr;
    QLabel* m_frequencyNote = nullptr;
    QCheckBox* m_reports = nullptr;
    dormik::ManagedSettingBadge* m_reportsBadge = nullptr;
    SettingsStepperBox* m_keepNewest = nullptr;
    dormik::ManagedSettingBadge* m_keepNewestBadge = nullptr;
    SettingsStepperBox* m_deleteAfter = nullptr;
    dormik::ManagedSettingBadge* m_deleteAfterBadge = nullptr;
};

}  // namespace velto::ui

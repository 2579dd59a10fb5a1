// The sidebar's footer: the backup folder's name, the kind of storage it
// lives on, and a button to the setting that changes it. The model reads the
// folder off the main thread (BackupFolderLocation); the footer shows the
// newest reading and is blank until the first one.
#pragma once

#include <functional>

#include <QWidget>

#include <veltomodel/backup_folder_location.hpp>

#include "observations.hpp"
#include "qt_main_thread.hpp"

class QLabel;
class QToolButton;

namespace velto {
class AppModel;
}

namespace velto::ui {

class BackupFolderFooter final : public QWidget {
    Q_OBJECT
public:
    BackupFolderFooter(AppModel& model, std::function<void()> openSettings, QWidget* parent = nullptr);
    ~BackupFolderFooter() override;

    // The symbol shown: "externaldrive" or "icloud"; empty before the first reading.
    QString symbolName() const { return m_symbolName; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showReading(const std::optional<BackupFolderLocation::Reading>& reading);

    QtMainThread m_main;
    BackupFolderLocation m_location;
    QLabel* m_symbol;
    QLabel* m_folder;
    QLabel* m_locationText;
    QToolButton* m_settings;
    QString m_folderName;
    QString m_symbolName;
    Observations m_observations;
};

}  // namespace velto::ui

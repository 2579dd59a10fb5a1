// The sidebar's footer: the backup folder's name, the kind of storage it
// lives on, and a button to the setting that changes it. Read afresh on
// every settings change; nothing cached.
#pragma once

#include <functional>

#include <QWidget>

#include <kelvar/managed_config.hpp>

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

    void refresh();
    QLabel* folderLabel() const { return m_folder; }
    QLabel* locationLabel() const { return m_location; }
    QString symbolName() const { return m_symbolName; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AppModel& m_model;
    QLabel* m_symbol;
    QLabel* m_folder;
    QLabel* m_location;
    QToolButton* m_settings;
    QString m_folderName;
    QString m_symbolName;
    kelvar::ManagedConfig::CallbackID m_configCallback = 0;
};

}  // namespace velto::ui

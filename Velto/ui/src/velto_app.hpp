// The desktop app put together: the main window with its commands, the
// Backup Explorer windows, the settings and About windows, and the reactions
// to the app becoming active and quitting. The model and its settings are
// made by the caller and outlive this.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>

#include "app_resources.hpp"
#include "explorer_windows.hpp"
#include "qt_main_thread.hpp"

namespace velto {
class AppModel;
class ExplorerReportOpener;
class FileOpener;
struct ExplorerTarget;
}

namespace velto::ui {

class MainWindow;

class VeltoApp final : public QObject {
    Q_OBJECT
public:
    // `supportFolder` keeps the open Explorer targets across launches.
    VeltoApp(AppModel& model, FileOpener& opener, AppResources resources, std::filesystem::path supportFolder);
    ~VeltoApp() override;

    MainWindow& mainWindow() const { return *m_main; }
    ExplorerWindows& explorerWindows() { return m_explorers; }

    void showAbout();
    void showSettings();
    void explore(const ExplorerTarget& target);
    // The app became active again: instances and folders may have changed.
    void applicationBecameActive();
    // Reopens the Explorer windows that were open at the last quit.
    void restoreExplorers();
    // Saves the open Explorer targets, removes decrypted report copies and
    // stops every run. Also on SIGTERM and SIGINT, which then quit the app.
    void aboutToQuit();

    std::filesystem::path explorerTargetsFile() const { return m_supportFolder / "explorer-windows.json"; }

private:
    QWidget* makeExplorer(const ExplorerTarget& target);

    AppModel& m_model;
    FileOpener& m_opener;
    AppResources m_resources;
    std::filesystem::path m_supportFolder;
    std::unique_ptr<MainWindow> m_main;
    // The Explorer windows' main thread and their shared report buttons,
    // which outlive the windows.
    QtMainThread m_explorerThread;
    std::shared_ptr<ExplorerReportOpener> m_reports;
    ExplorerWindows m_explorers;
    QPointer<QWidget> m_about;
    QPointer<QWidget> m_settings;
    bool m_quitHandled = false;
};

}  // namespace velto::ui

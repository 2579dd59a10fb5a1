// The three columns of one Backup Explorer window over one ExplorerModel:
// the sidebar with the search field and its scopes, the entry list (a list
// view over the model's rows, painted by a delegate) with its filter bar,
// and the detail column (the overview, or the selected entry). It holds no
// logic of its own: every decision is the model's. Replaced as a whole when
// the window shows another backup. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <veltomodel/explorer_model.hpp>
#include <veltomodel/explorer_report_opener.hpp>
#include <veltomodel/object_detail_export.hpp>
#include <veltomodel/object_detail_loader.hpp>

#include "observations.hpp"

class QAction;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QStackedWidget;
class QToolButton;
class QTreeWidget;

namespace velto {
class AppModel;
}

namespace velto::ui {

class EmptyStateView;
class ExplorerOverviewView;
class ExplorerRowsModel;
class ObjectDetailPane;

class ExplorerContent final : public QWidget {
    Q_OBJECT
public:
    struct Services {
        // Required: the detail pane downloads a package file the backup
        // lacks through the app's model, and shows saved files.
        AppModel* model = nullptr;
        std::shared_ptr<FileOpener> opener;
        std::shared_ptr<ExplorerReportOpener> reports;
        // Shows another backup in this window.
        std::function<void(const ExplorerTarget&)> select;
        std::string locale;
        std::string timeZone;
        // Handed to the model (ExplorerModel::Environment).
        std::function<void(ExplorerProgress)> progressHookForTesting;
    };

    ExplorerContent(ExplorerTarget target, MainThread& mainThread, Services services, QWidget* parent = nullptr);
    ~ExplorerContent() override;

    ExplorerModel& model() { return *m_model; }

    // Chooses a sidebar row by its pane.
    void choosePane(const ExplorerPane& pane);

signals:
    void titleChanged(const QString& title, const QString& subtitle);

private:
    QWidget* buildSidebar();
    QWidget* buildColumn();
    QWidget* buildDetail();
    void observe();
    void refreshSidebar();
    void refreshColumn();
    void refreshDetail();
    void showEntry(const std::shared_ptr<const BackupReader>& reader, const BackupReader::Entry& entry);
    void dropEntry();
    void refreshBackupMenu();
    void refreshSelection();
    void showExportMessage();
    void exportAll();
    void showProblem(const QString& title, const std::string& problem);

    std::unique_ptr<ExplorerModel> m_model;
    Services m_services;
    // Shared by the selected entries' panes, which go before them. A save
    // outlives the pane that started it.
    std::unique_ptr<ObjectDetailLoader> m_detailLoader;
    std::unique_ptr<ObjectDetailExport> m_detailSaves;
    Observations m_observations;
    ExplorerRowsModel* m_rows = nullptr;

    QLineEdit* m_search = nullptr;
    QButtonGroup* m_scopes = nullptr;
    QTreeWidget* m_sidebar = nullptr;
    QWidget* m_filterBar = nullptr;
    QButtonGroup* m_show = nullptr;
    QToolButton* m_sectionFilter = nullptr;
    QStackedWidget* m_columnStack = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_progressText = nullptr;
    EmptyStateView* m_columnPlaceholder = nullptr;
    QListView* m_list = nullptr;
    QAction* m_exportAll = nullptr;
    QToolButton* m_backupMenu = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    ExplorerOverviewView* m_overview = nullptr;
    EmptyStateView* m_detailPlaceholder = nullptr;
    ObjectDetailPane* m_detailPane = nullptr;
    QMessageBox* m_exportAlert = nullptr;
    QPointer<QMessageBox> m_problemAlert;
};

}  // namespace velto::ui

// The object detail pane: one selected row of an open backup in readable
// form, its Export menu and Show JSON, with the sheets and alerts of saving
// one object, the raw JSON and downloading a package file the backup lacks.
// The content is worked out in the background by the model; the pane only
// renders it. A new row gets a new pane; the panes of one detail column
// share its loader and its saves, so a late description of the row shown
// before never lands, leaving a row never waits for its description or a
// save, and a save that outlives its row still shows its file when done.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <veltocore/reading/backup_reader.hpp>
#include <veltomodel/explorer_download_flow.hpp>
#include <veltomodel/object_detail_export.hpp>
#include <veltomodel/object_detail_loader.hpp>

#include "download_sheet.hpp"
#include "kit/file_dialog.hpp"
#include "observations.hpp"
#include "qt_main_thread.hpp"
#include "raw_json_sheet.hpp"

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace velto {
class AppModel;
class FileOpener;
}  // namespace velto

namespace velto::ui {

class ObjectDetailPane final : public QWidget {
    Q_OBJECT
public:
    // `loader` and `saves` belong to the detail column and outlive its
    // panes; so does `opener`, which shows a saved file.
    ObjectDetailPane(AppModel& model, FileOpener& opener, ObjectDetailLoader& loader, ObjectDetailExport& saves,
                     std::shared_ptr<const BackupReader> reader, BackupReader::Entry entry, std::string slug,
                     QWidget* parent = nullptr);
    // A pane on its own, with a loader and saves of its own.
    ObjectDetailPane(AppModel& model, FileOpener& opener, std::shared_ptr<const BackupReader> reader,
                     BackupReader::Entry entry, std::string slug, QWidget* parent = nullptr);
    ~ObjectDetailPane() override;

    // The Export menu's items call this. `choice` is held, never copied: a
    // script's export holds the whole script.
    void save(std::shared_ptr<const ObjectDetailContent::ExportChoice> choice);
    void showJSON();

    const BackupReader::Entry& entry() const { return m_entry; }
    std::shared_ptr<const ObjectDetailContent> content() const { return m_loader.content.get(); }
    bool isLoaded() const { return content() != nullptr; }
    ExplorerDownloadFlow& downloadFlow() { return m_download; }

private:
    ObjectDetailPane(AppModel& model, FileOpener& opener, ObjectDetailLoader* loader, ObjectDetailExport* saves,
                     std::shared_ptr<const BackupReader> reader, BackupReader::Entry entry, std::string slug,
                     QWidget* parent);
    void render(const std::shared_ptr<const ObjectDetailContent>& content);
    void showMessage(const std::string& message);
    void confirmDownload(const ObjectExport& offer, const std::string& question);
    void startDownload(const ObjectExport& offer);
    // Where to save, the file name suggested; answered only while the pane is there.
    void chooseSaveFile(const QString& suggested, FileDialog::Chosen chosen);

    QtMainThread m_main;
    FileOpener& m_opener;
    std::shared_ptr<const BackupReader> m_reader;
    BackupReader::Entry m_entry;
    std::unique_ptr<ObjectDetailLoader> m_ownLoader;  // a pane on its own
    ObjectDetailLoader& m_loader;
    std::unique_ptr<ObjectDetailExport> m_ownExporter;  // a pane on its own
    ObjectDetailExport& m_exporter;
    ExplorerDownloadFlow m_download;
    Observations m_observations;

    QToolButton* m_export;
    QPushButton* m_showJSON;
    QStackedWidget* m_stack;
    QScrollArea* m_scroll;
    QPointer<QMessageBox> m_alert;
    QPointer<RawJsonSheet> m_jsonSheet;
    QPointer<DownloadSheet> m_downloadSheet;
};

}  // namespace velto::ui

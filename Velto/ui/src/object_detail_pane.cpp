/*
 * Shows one entry of an open backup: a toolbar with an Export menu and a Show JSON button sits
 * above a stack that holds a spinner page and a scroll area. The constructor watches the loader's
 * content and then asks the loader for the entry. Each content value reaches render, which
 * rebuilds the page from blocks and refills the Export menu. A menu item calls save. Save either
 * writes the object through the exporter, or checks the download flow, confirms in an alert, asks
 * for a file and starts a download with a progress sheet. Callbacks that may arrive after the pane
 * is gone go through QPointer guards.
 */
#include "object_detail_pane.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <veltomodel/app_model.hpp>
#include <veltomodel/file_opener.hpp>

#include "download_sheet.hpp"
#include "kit/alert.hpp"
#include "kit/file_dialog.hpp"
#include "object_detail_blocks.hpp"
#include "raw_json_sheet.hpp"
#include "symbols.hpp"

namespace velto::ui {

// Passes null loader and saves, so the private constructor builds a loader and an exporter of its
// own for this pane.
ObjectDetailPane::ObjectDetailPane(AppModel& model, FileOpener& opener, std::shared_ptr<const BackupReader> reader,
                                   BackupReader::Entry entry, std::string slug, QWidget* parent)
    : ObjectDetailPane(model, opener, nullptr, nullptr, std::move(reader), std::move(entry), std::move(slug),
                       parent) {}

ObjectDetailPane::ObjectDetailPane(AppModel& model, FileOpener& opener, ObjectDetailLoader& loader,
                                   ObjectDetailExport& saves, std::shared_ptr<const BackupReader> reader,
                                   BackupReader::Entry entry, std::string slug, QWidget* parent)
    : ObjectDetailPane(model, opener, &loader, &saves, std::move(reader), std::move(entry), std::move(slug),
                       parent) {}

// Members are initialized in declaration order. m_main comes before the owned loader and exporter
// that are built on it, and each owning pointer comes before the reference bound to it. Reordering
// the fields would bind a reference to a null pointer.
ObjectDetailPane::ObjectDetailPane(AppModel& model, FileOpener& opener, ObjectDetailLoader* loader,
                                   ObjectDetailExport* saves, std::shared_ptr<const BackupReader> reader,
                                   BackupReader::Entry entry, std::string slug, QWidget* parent)
    : QWidget(parent),
      m_opener(opener),
      m_reader(reader),
      m_entry(entry),
      m_ownLoader(loader ? nullptr : std::make_unique<ObjectDetailLoader>(m_main)),
      m_loader(loader ? *loader : *m_ownLoader),
      m_ownExporter(saves ? nullptr : std::make_unique<ObjectDetailExport>(m_main)),
      m_exporter(saves ? *saves : *m_ownExporter),
      m_download(model, m_main, std::move(slug), reader) {
    setObjectName("objectDetailPane");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 8, 12, 8);
    toolbar->addStretch(1);
    m_export = new QToolButton(this);
    m_export->setObjectName("detailExport");
    m_export->setText("Export");
    m_export->setIcon(Symbols::icon("square.and.arrow.up"));
    m_export->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_export->setPopupMode(QToolButton::InstantPopup);
    m_export->setToolTip("Save this object: profiles as .mobileconfig, scripts as files, package files, or JSON");
    m_export->setMenu(new QMenu(m_export));
    // Stays off until render receives content that offers at least one export.
    m_export->setEnabled(false);
    toolbar->addWidget(m_export);
    m_showJSON = new QPushButton("Show JSON", this);
    m_showJSON->setObjectName("detailShowJSON");
    // Matches the guard in showJSON: an entry with no objects has no JSON to show.
    m_showJSON->setEnabled(!m_entry.item.objects.empty());
    connect(m_showJSON, &QPushButton::clicked, this, &ObjectDetailPane::showJSON);
    toolbar->addWidget(m_showJSON);
    layout->addLayout(toolbar);

    m_stack = new QStackedWidget(this);
    auto* loading = new QWidget(m_stack);
    loading->setObjectName("detailLoading");
    auto* spinnerLayout = new QVBoxLayout(loading);
    spinnerLayout->setContentsMargins(40, 40, 40, 40);
    auto* spinner = new QProgressBar(loading);
    // A range of 0 to 0 makes the bar a busy indicator with no progress value.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignHCenter | Qt::AlignTop);
    spinnerLayout->addStretch(1);
    // Index 0 is this loading page and index 1 is the scroll area; render switches between them by
    // these indexes.
    m_stack->addWidget(loading);
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setObjectName("detailScroll");
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(m_scroll);
    layout->addWidget(m_stack, 1);

    // The observation is undone when m_observations goes with the pane. It is registered before
    // select, so content that select publishes reaches render.
    m_observations.watch(m_loader.content, [this](const std::shared_ptr<const ObjectDetailContent>& content) {
        render(content);
    });
    // The members already took their copies of reader and entry, so the parameters can be moved
    // into the loader.
    m_loader.select(std::move(reader), std::move(entry));
}

ObjectDetailPane::~ObjectDetailPane() {
    // The sheets observe the models this pane owns: they go first.
    delete m_downloadSheet.data();
    // A sheet or alert that was already closed has deleted itself, so its QPointer reads null and
    // deleting it does nothing.
    delete m_jsonSheet.data();
    delete m_alert.data();
}

void ObjectDetailPane::render(const std::shared_ptr<const ObjectDetailContent>& content) {
    // No content means the entry is still loading: show the spinner and keep Export off.
    if (!content) {
        m_stack->setCurrentIndex(0);
        m_export->setEnabled(false);
        return;
    }
    auto* page = new QWidget;
    page->setObjectName("detailContent");
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(detailblocks::header(content->header, page));
    if (content->error) column->addWidget(detailblocks::errorLine(*content->error, page));
    // Shows the changes block even when the list is empty, as long as more changes are flagged.
    if (!content->changes.empty() || content->changesMore) column->addWidget(detailblocks::changes(*content, page));
    if (!content->facts.empty()) column->addWidget(detailblocks::facts(content->facts, page));
    for (const auto& list : content->lists) column->addWidget(detailblocks::list(list, page));
    for (const auto& text : content->texts) column->addWidget(new ObjectDetailTextBlock(text, page));
    if (!content->outline.empty()) {
        auto* group = new QGroupBox("All fields", page);
        group->setObjectName("detailAllFields");
        auto* inner = new QVBoxLayout(group);
        inner->addWidget(new ObjectDetailOutline(content->outline, group));
        column->addWidget(group);
    }
    column->addStretch(1);
    // QScrollArea deletes the page it showed before, so each new content replaces the whole page.
    m_scroll->setWidget(page);
    m_stack->setCurrentIndex(1);

    QMenu* menu = m_export->menu();
    // Clearing deletes the old actions, which releases the earlier content their lambdas held.
    menu->clear();
    for (const auto& choice : content->exports) {
        QAction* action = menu->addAction(QString::fromStdString(choice.menuText));
        action->setObjectName(QString::fromStdString(choice.offer.id()));
        // Holds the content rather than a copy of the choice: copying a 20 MB
        // script and its JSON stalled the main thread for seconds.
        std::shared_ptr<const ObjectDetailContent::ExportChoice> held(content, &choice);
        connect(action, &QAction::triggered, this, [this, held] { save(held); });
    }
    // An entry that offers no export leaves the button disabled.
    m_export->setEnabled(!content->exports.empty());
}

// Offers that download go through the download flow. Every other offer goes to a save dialog and
// then to the exporter.
void ObjectDetailPane::save(std::shared_ptr<const ObjectDetailContent::ExportChoice> choice) {
    const ObjectExport& offer = choice->offer;
    if (choice->downloads) {
        // Check's text is the question to confirm when the download is allowed, and otherwise the
        // reason it is not.
        const ExplorerDownloadFlow::Check check = m_download.check(offer);
        if (check.allowed) {
            confirmDownload(offer, check.text);
        } else {
            showMessage(check.text);
        }
        return;
    }
    // The file dialog answers later; the guard drops the answer if the pane is gone by then.
    QPointer<ObjectDetailPane> self(this);
    // Aliases the choice, so the offer and the content it lives in stay alive while the exporter
    // writes.
    std::shared_ptr<const ObjectExport> held(choice, &offer);
    chooseSaveFile(QString::fromStdString(offer.fileName), [self, held](const std::filesystem::path& destination) {
        if (!self) return;
        // Outlives this pane: the saves and the opener are the column's.
        FileOpener& opener = self->m_opener;
        // On success the saved file is shown even if the pane has since closed, because opener is
        // captured by reference. An error is shown only while the pane still exists.
        self->m_exporter.save(held, destination, [self, &opener](ObjectDetailExport::Outcome outcome) {
            if (!outcome.error) {
                opener.showItems({outcome.destination});
            } else if (self) {
                self->showMessage(*outcome.error);
            }
        });
    });
}

void ObjectDetailPane::showJSON() {
    // At most one JSON sheet at a time. WA_DeleteOnClose deletes it on close, which nulls
    // m_jsonSheet.
    if (m_entry.item.objects.empty() || m_jsonSheet) return;
    m_jsonSheet = new RawJsonSheet(m_reader, m_entry.item, m_opener, this);
    m_jsonSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_jsonSheet->open();
}

void ObjectDetailPane::showMessage(const std::string& message) {
    // Closes any earlier alert, so at most one export message or question is open.
    if (m_alert) m_alert->close();
    m_alert = Alert::message(Alert::Icon::none, "Export", QString::fromStdString(message), "detailMessage").open(this);
}

void ObjectDetailPane::confirmDownload(const ObjectExport& offer, const std::string& question) {
    if (m_alert) m_alert->close();
    Alert confirm = Alert::message(Alert::Icon::none, "Download from Jamf Pro?", QString::fromStdString(question),
                                   "detailConfirmDownload");
    confirm.accept = "Download\u2026";
    confirm.cancel = "Cancel";
    QPointer<ObjectDetailPane> self(this);
    // Captures the offer by value, because the reference passed in may not outlive the alert.
    m_alert = confirm.open(this, [self, offer](bool accepted) {
        if (self && accepted) self->startDownload(offer);
    });
}

void ObjectDetailPane::startDownload(const ObjectExport& offer) {
    // With no instance there is nothing to download from, so no file is asked for.
    if (!m_download.instance()) return;
    QPointer<ObjectDetailPane> self(this);
    chooseSaveFile(QString::fromStdString(ExplorerDownloadFlow::suggestedName(offer)),
                   [self, offer](const std::filesystem::path& destination) {
                    if (!self) return;
                    const bool started = self->m_download.start(
                        offer, destination, [self](ExplorerDownloadFlow::Outcome outcome) {
                            if (!self) return;
                            if (outcome.kind == ExplorerDownloadFlow::Outcome::Kind::succeeded) {
                                self->m_opener.showItems({outcome.destination});
                            } else if (outcome.kind == ExplorerDownloadFlow::Outcome::Kind::failed) {
                                self->showMessage(outcome.message);
                            }
                        });
                    // A download that ended at once (refused before any request) shows no sheet.
                    if (!started || !self->m_download.isRunning()) return;
                    // The sheet observes m_download, which is why the destructor deletes it before
                    // the pane's members go.
                    self->m_downloadSheet = new DownloadSheet(self->m_download, self);
                    self->m_downloadSheet->setAttribute(Qt::WA_DeleteOnClose);
                    self->m_downloadSheet->open();
                });
}

// Wraps the caller's callback so it runs only while the pane still exists.
void ObjectDetailPane::chooseSaveFile(const QString& suggested, FileDialog::Chosen chosen) {
    FileDialog::Request request;
    request.suggestedName = suggested;
    request.objectName = "detailSaveDialog";
    QPointer<ObjectDetailPane> self(this);
    FileDialog::chooseSaveFile(this, request, [self, chosen = std::move(chosen)](const std::filesystem::path& file) {
        if (self) chosen(file);
    });
}

}  // namespace velto::ui

/*
 * Builds the explorer's content: a toolbar, then a three-column splitter. The sidebar holds
 * search, scope and the section list; the entry column holds filters, progress, a placeholder or
 * the list; the detail stack holds the overview, a placeholder or an object detail pane. An
 * ExplorerModel holds the state, and observe() ties its observables to the refresh methods, which
 * rebuild each column from snapshots such as ExplorerSidebar, ExplorerColumn and ExplorerOverview.
 * User input goes back to the model as setter calls. Refreshes that set the sidebar's current item
 * or the list's selection block those widgets' signals so the change is not sent back to the
 * model.
 */
#include "explorer_content.hpp"

#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <stdexcept>

#include <veltomodel/app_model.hpp>
#include <veltomodel/explorer_column.hpp>
#include <veltomodel/explorer_overview.hpp>
#include <veltomodel/explorer_sidebar.hpp>

#include "empty_state_view.hpp"
#include "explorer_overview_view.hpp"
#include "explorer_row_delegate.hpp"
#include "explorer_rows_model.hpp"
#include "object_detail_pane.hpp"
#include "kit/alert.hpp"
#include "kit/file_dialog.hpp"
#include "kit/label_kind.hpp"
#include "kit/plain_text.hpp"
#include "symbols.hpp"

namespace velto::ui {

namespace {

// The item data role that carries a pane on sidebar rows. Group headers leave it unset, which is
// how the selection handlers tell them apart from rows.
constexpr int kPaneRole = Qt::UserRole + 1;
// These indices must match the order in which buildColumn adds pages: progress, then placeholder,
// then list.
enum ColumnPage { kProgressPage, kPlaceholderPage, kListPage };
// These indices must match buildDetail's order: overview, then placeholder. Object detail panes
// are added after them.
enum DetailPage { kOverviewPage, kEmptyDetailPage };
constexpr int kDetailMinimumWidth = 340;

QString text(const std::string& value) { return QString::fromStdString(value); }

constexpr const char* kReportNotReadable =
    "The report can't be opened: it could not be written into the backup's folder or read from it.";

// A pane is stored as a two-string list of its kind's enum number and its section ID. A kind whose
// value is 1 with section ID "a" becomes {"1", "a"}.
QVariant paneValue(const ExplorerPane& pane) {
    return QStringList{QString::number(static_cast<int>(pane.kind)), text(pane.sectionID)};
}

// This reverses paneValue. A missing part reads as 0 and as an empty string through
// QStringList::value.
ExplorerPane paneOf(const QVariant& value) {
    const QStringList parts = value.toStringList();
    return ExplorerPane{static_cast<ExplorerPane::Kind>(parts.value(0).toInt()), parts.value(1).toStdString()};
}

// A lock mark is orange and a failed mark is red. notAvailable and count fall through to
// secondary.
Tint markTint(ExplorerSidebar::Mark::Kind kind) {
    switch (kind) {
        case ExplorerSidebar::Mark::Kind::lock: return Tint::orange;
        case ExplorerSidebar::Mark::Kind::failed: return Tint::red;
        default: return Tint::secondary;
    }
}

}  // namespace

ExplorerContent::ExplorerContent(ExplorerTarget target, MainThread& mainThread, Services services, QWidget* parent)
    : QWidget(parent),
      m_services(std::move(services)),
      m_detailLoader(std::make_unique<ObjectDetailLoader>(mainThread)),
      m_detailSaves(std::make_unique<ObjectDetailExport>(mainThread)) {
    // Both services are dereferenced later, by the detail panes and by the reveal action, so
    // construction fails early with invalid_argument when either is missing.
    if (!m_services.model || !m_services.opener) {
        throw std::invalid_argument("explorer content needs a model and an opener");
    }
    // The environment takes the thread plus the locale, time zone, opener and test hook from the
    // services before the model is built with it.
    ExplorerModel::Environment environment(mainThread);
    environment.locale = m_services.locale;
    environment.timeZone = m_services.timeZone;
    environment.opener = m_services.opener;
    environment.progressHookForTesting = m_services.progressHookForTesting;
    m_model = std::make_unique<ExplorerModel>(std::move(target), environment);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName("explorerToolbar");
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_backupMenu = new QToolButton(toolbar);
    m_backupMenu->setObjectName("backupMenu");
    m_backupMenu->setText("Backup");
    m_backupMenu->setIcon(Symbols::icon("clock.arrow.circlepath"));
    m_backupMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_backupMenu->setToolTip("Show another backup of this instance");
    m_backupMenu->setPopupMode(QToolButton::InstantPopup);
    m_backupMenu->setMenu(new QMenu(m_backupMenu));
    toolbar->addWidget(m_backupMenu);
    QAction* reveal = toolbar->addAction(Symbols::icon("folder"), "Show in Finder");
    reveal->setObjectName("showInFinder");
    connect(reveal, &QAction::triggered, this, [this] {
        // The folder is checked at click time. A missing folder is shown as a problem alert
        // instead of being handed to the opener.
        const std::filesystem::path folder = m_model->target().backupFolder();
        std::error_code error;
        if (!std::filesystem::exists(folder, error)) {
            showProblem("Show in Finder", ReportService::nothingThere(folder));
        } else {
            m_services.opener->showItems({folder});
        }
    });
    m_exportAll = toolbar->addAction(Symbols::icon("square.and.arrow.up"), "Export All\u2026");
    m_exportAll->setObjectName("exportAll");
    connect(m_exportAll, &QAction::triggered, this, &ExplorerContent::exportAll);
    layout->addWidget(toolbar);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName("explorerSplitter");
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(buildSidebar());
    splitter->addWidget(buildColumn());
    splitter->addWidget(buildDetail());
    // The initial widths are 260, 340 and 580. Only the detail column, at index 2, stretches, so
    // extra window width goes to it.
    splitter->setSizes({260, 340, 580});
    splitter->setStretchFactor(2, 1);
    layout->addWidget(splitter, 1);

    // deleteOnClose is false so that showExportMessage can reuse the same alert for every message.
    // Closing it tells the model the message was dismissed.
    Alert exportAlert = Alert::message(Alert::Icon::none, "Export", QString(), "exportAlert");
    exportAlert.deleteOnClose = false;
    m_exportAlert = exportAlert.make(this, [this](bool) { m_model->dismissExportMessage(); });

    // observe runs before load so that load's changes reach the widgets. The three refreshes paint
    // the state the model has before loading.
    observe();
    refreshSidebar();
    refreshColumn();
    refreshDetail();
    m_model->load();
    // The preset's search text and scope, as load() applied them.
    m_search->setText(text(m_model->search.get()));
    // The group's button IDs are the SearchScope values as ints, as buildSidebar added them, so
    // this checks the preset's scope button.
    m_scopes->button(static_cast<int>(m_model->scope.get()))->setChecked(true);
}

ExplorerContent::~ExplorerContent() {
    // Observations are cleared first so that no model callback reaches members that are being
    // destroyed.
    m_observations.clear();
    // They observe the loader and the model, which go with this object
    // before the children.
    delete m_detailPane;
    delete m_rows;
}

QWidget* ExplorerContent::buildSidebar() {
    auto* column = new QWidget(this);
    column->setMinimumWidth(220);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(8, 8, 8, 8);
    m_search = new QLineEdit(column);
    m_search->setObjectName("explorerSearch");
    m_search->setClearButtonEnabled(true);
    m_search->setPlaceholderText("Search names");
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& typed) {
        m_model->setSearch(typed.toStdString());
    });
    layout->addWidget(m_search);
    auto* scopes = new QHBoxLayout;
    m_scopes = new QButtonGroup(column);
    // The Names button starts checked. The constructor later checks whichever scope load applied.
    for (const auto& [scope, title, name] : {std::tuple{SearchScope::names, "Names", "scopeNames"},
                                            std::tuple{SearchScope::contents, "Contents", "scopeContents"}}) {
        auto* button = new QToolButton(column);
        button->setObjectName(name);
        button->setText(title);
        button->setCheckable(true);
        button->setChecked(scope == SearchScope::names);
        m_scopes->addButton(button, static_cast<int>(scope));
        scopes->addWidget(button);
    }
    scopes->addStretch(1);
    // idClicked comes from user clicks. The setChecked calls made in code, such as the one in the
    // constructor, do not send it, so they do not call setScope.
    connect(m_scopes, &QButtonGroup::idClicked, this,
            [this](int id) { m_model->setScope(static_cast<SearchScope>(id)); });
    layout->addLayout(scopes);

    m_sidebar = new QTreeWidget(column);
    m_sidebar->setObjectName("explorerSidebar");
    m_sidebar->setHeaderHidden(true);
    m_sidebar->setRootIsDecorated(false);
    // Column 0 holds the title and takes the spare width. Column 1 holds a badge or mark sized to
    // its content.
    m_sidebar->setColumnCount(2);
    m_sidebar->header()->setStretchLastSection(false);
    m_sidebar->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_sidebar->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    connect(m_sidebar, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // A null item, which can appear while the tree is cleared, and header items without pane
        // data are both ignored.
        if (item && item->data(0, kPaneRole).isValid()) m_model->selectPane(paneOf(item->data(0, kPaneRole)));
    });
    layout->addWidget(m_sidebar, 1);
    return column;
}

QWidget* ExplorerContent::buildColumn() {
    auto* column = new QWidget(this);
    column->setMinimumWidth(280);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_filterBar = new QWidget(column);
    m_filterBar->setObjectName("filterBar");
    auto* bar = new QVBoxLayout(m_filterBar);
    bar->setContentsMargins(8, 8, 8, 8);
    bar->setSpacing(6);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_show = new QButtonGroup(m_filterBar);
    const std::vector<std::pair<std::optional<BackupReader::ChangeKind>, QString>> kinds{
        {std::nullopt, "All"},
        {BackupReader::ChangeKind::new_, "New"},
        {BackupReader::ChangeKind::changed, "Changed"},
        {BackupReader::ChangeKind::removed, "Removed"},
        {BackupReader::ChangeKind::failed, "Not readable"}};
    // The All button has no kind and gets ID -2. Any negative ID maps back to nullopt in the
    // idClicked handler, and refreshColumn looks up the same -2.
    for (const auto& [kind, title] : kinds) {
        auto* button = new QToolButton(m_filterBar);
        button->setText(title);
        // The object name is "show" plus the title without spaces, so "Not readable" becomes
        // "showNotreadable".
        button->setObjectName("show" + QString(title).remove(' '));
        button->setCheckable(true);
        button->setChecked(!kind);
        m_show->addButton(button, kind ? static_cast<int>(*kind) : -2);
        segments->addWidget(button);
    }
    segments->addStretch(1);
    connect(m_show, &QButtonGroup::idClicked, this, [this](int id) {
        m_model->setChangeFilter(id < 0 ? std::nullopt : std::optional(static_cast<BackupReader::ChangeKind>(id)));
    });
    bar->addLayout(segments);
    m_sectionFilter = new QToolButton(m_filterBar);
    m_sectionFilter->setObjectName("sectionFilter");
    m_sectionFilter->setAccessibleName("Section filter");
    m_sectionFilter->setPopupMode(QToolButton::InstantPopup);
    m_sectionFilter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_sectionFilter->setMenu(new QMenu(m_sectionFilter));
    // The menu is rebuilt each time it is about to open, so its counts and check marks match the
    // model at that moment.
    connect(m_sectionFilter->menu(), &QMenu::aboutToShow, this, [this] {
        QMenu* menu = m_sectionFilter->menu();
        menu->clear();
        QAction* all = menu->addAction(plainTitle(m_model->allSectionsTitle()));
        all->setCheckable(true);
        all->setChecked(!m_model->sectionFilter.get());
        connect(all, &QAction::triggered, this, [this] { m_model->setSectionFilter(std::nullopt); });
        menu->addSeparator();
        for (const ExplorerModel::SectionCount& count : m_model->sectionCounts()) {
            // Each entry is titled with its count, for example a section titled "Items" with 12
            // entries reads "Items (12)". It is checked when it matches the current section
            // filter.
            QAction* item = menu->addAction(plainTitle(count.title + " (" + std::to_string(count.count) + ")"));
            item->setCheckable(true);
            item->setChecked(m_model->sectionFilter.get() == count.id);
            connect(item, &QAction::triggered, this, [this, id = count.id] { m_model->setSectionFilter(id); });
        }
    });
    bar->addWidget(m_sectionFilter);
    layout->addWidget(m_filterBar);
    // Goes with the filter bar.
    auto* divider = new QFrame(m_filterBar);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    bar->addWidget(divider);

    m_columnStack = new QStackedWidget(column);
    m_columnStack->setObjectName("columnStack");
    auto* progressPage = new QWidget(m_columnStack);
    auto* progressLayout = new QVBoxLayout(progressPage);
    progressLayout->addStretch(1);
    m_progress = new QProgressBar(progressPage);
    m_progress->setObjectName("searchProgress");
    m_progress->setMaximumWidth(220);
    m_progress->setTextVisible(false);
    progressLayout->addWidget(m_progress, 0, Qt::AlignHCenter);
    m_progressText = plainLabel(QString(), {LabelKind::secondary}, progressPage);
    m_progressText->setObjectName("progressText");
    progressLayout->addWidget(m_progressText, 0, Qt::AlignHCenter);
    progressLayout->addStretch(1);
    m_columnStack->addWidget(progressPage);
    m_columnPlaceholder = new EmptyStateView("sidebar.left", "Choose a section", QString(), m_columnStack);
    m_columnPlaceholder->setObjectName("columnPlaceholder");
    m_columnStack->addWidget(m_columnPlaceholder);
    m_list = new QListView(m_columnStack);
    m_list->setObjectName("entryList");
    m_list->setUniformItemSizes(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // m_rows is parented to m_list but is deleted explicitly in the destructor, before the model
    // it observes.
    m_rows = new ExplorerRowsModel(*m_model, m_list);
    m_list->setModel(m_rows);
    // A new list (search, filter) may still hold the entry the detail pane shows.
    connect(m_rows, &QAbstractItemModel::modelReset, this, &ExplorerContent::refreshSelection);
    m_list->setItemDelegate(new ExplorerRowDelegate(*m_rows, m_list));
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        // The view's row index is mapped to the model's visible row, and that row's entry is
        // selected. An invalid index, as when the selection is cleared, leaves the model's entry
        // alone.
        m_model->select(m_model->visibleRow(static_cast<std::size_t>(index.row())).entry);
    });
    m_columnStack->addWidget(m_list);
    layout->addWidget(m_columnStack, 1);
    return column;
}

QWidget* ExplorerContent::buildDetail() {
    m_detailStack = new QStackedWidget(this);
    m_detailStack->setObjectName("detailStack");
    // Room for the detail pane's header and change list without sideways
    // scrolling; at the window's minimum size the other columns give way.
    m_detailStack->setMinimumWidth(kDetailMinimumWidth);
    m_overview = new ExplorerOverviewView(
        [this](const std::string& file) {
            const auto& reader = m_model->reader.get();
            if (!m_services.reports || !reader) return;
            // The QPointer lets the report callback do nothing if this content is destroyed before
            // the report service answers.
            QPointer<ExplorerContent> self(this);
            // locked is captured when the request is made and picks the message for an unreadable
            // report: the sealed-report text for a locked reader, the generic one otherwise.
            m_services.reports->open(reader, file, [self, locked = reader->isLocked()](const auto& readable) {
                if (self && !readable) {
                    self->showProblem("Report", locked ? ReportService::kSealedReportMessage : kReportNotReadable);
                }
            });
        },
        m_detailStack);
    m_detailStack->addWidget(m_overview);
    m_detailPlaceholder = new EmptyStateView("doc.text.magnifyingglass", "Select an object",
                                             "Pick an item to see its settings in readable form.", m_detailStack);
    m_detailPlaceholder->setObjectName("detailPlaceholder");
    m_detailStack->addWidget(m_detailPlaceholder);
    return m_detailStack;
}

void ExplorerContent::observe() {
    // This shared callback is for observables that only change the entry column.
    const auto column = [this](const auto&) { refreshColumn(); };
    // A new reader changes all three columns and the window title, so everything is refreshed and
    // titleChanged is sent.
    m_observations.watch(m_model->reader, [this](const auto&) {
        refreshSidebar();
        refreshColumn();
        refreshDetail();
        emit titleChanged(text(m_model->windowTitle()), text(m_model->windowSubtitle()));
    });
    m_observations.watch(m_model->backups, [this](const auto&) { refreshBackupMenu(); });
    m_observations.watch(m_model->pane, [this](const auto&) {
        refreshColumn();
        refreshDetail();
    });
    m_observations.watch(m_model->visible, column);
    m_observations.watch(m_model->loading, column);
    m_observations.watch(m_model->progress, column);
    m_observations.watch(m_model->sectionFilter, column);
    m_observations.watch(m_model->changeFilter, column);
    m_observations.watch(m_model->scope, [this](SearchScope scope) {
        // The placeholder follows the scope, so a contents search reads "Search names and
        // contents".
        m_search->setPlaceholderText(scope == SearchScope::names ? "Search names" : "Search names and contents");
        refreshColumn();
    });
    m_observations.watch(m_model->search, [this](const auto&) {
        refreshColumn();
        refreshDetail();
    });
    m_observations.watch(m_model->entry, [this](const auto&) {
        refreshSelection();
        refreshDetail();
    });
    m_observations.watch(m_model->exportMessage, [this](const auto&) { showExportMessage(); });
}

void ExplorerContent::refreshSidebar() {
    // Signals are blocked so that clearing the tree and setting the current item do not call
    // selectPane.
    const QSignalBlocker blocker(m_sidebar);
    m_sidebar->clear();
    const ExplorerSidebar sidebar = ExplorerSidebar::of(m_model->reader.get().get());
    // An empty locale setting means the system default locale, which is used for number grouping.
    const QLocale locale = m_services.locale.empty() ? QLocale() : QLocale(text(m_services.locale));
    QTreeWidgetItem* current = nullptr;
    for (const ExplorerSidebar::Group& group : sidebar.groups) {
        // A header can only be enabled, not selected, and it carries no pane data.
        if (group.header) {
            auto* header = new QTreeWidgetItem(m_sidebar, {text(*group.header)});
            header->setFlags(Qt::ItemIsEnabled);
            header->setFont(0, labelFont(LabelKind::groupHeader, header->font(0)));
            header->setForeground(0, labelColor(LabelKind::secondary, palette()));
        }
        for (const ExplorerSidebar::Row& row : group.rows) {
            auto* item = new QTreeWidgetItem(m_sidebar, {text(row.title)});
            item->setData(0, kPaneRole, paneValue(row.tag));
            if (!row.symbol.empty()) item->setIcon(0, Symbols::icon(text(row.symbol)));
            if (row.badge) item->setText(1, locale.toString(static_cast<qlonglong>(*row.badge)));
            if (row.mark) {
                const auto& mark = *row.mark;
                switch (mark.kind) {
                    case ExplorerSidebar::Mark::Kind::lock: item->setIcon(1, Symbols::icon("lock", markTint(mark.kind))); break;
                    case ExplorerSidebar::Mark::Kind::notAvailable:
                        item->setIcon(1, Symbols::icon("minus.circle", markTint(mark.kind)));
                        break;
                    case ExplorerSidebar::Mark::Kind::failed:
                        item->setIcon(1, Symbols::icon("xmark.circle", markTint(mark.kind)));
                        break;
                    case ExplorerSidebar::Mark::Kind::count:
                        // A count mark reads, for example, "● 1,234" in an English locale. The dot
                        // is present and the text orange only when changedDot is set.
                        item->setText(1, (mark.changedDot ? QString::fromUtf8("\u25CF ") : QString()) +
                                             locale.toString(static_cast<qlonglong>(mark.count)));
                        if (mark.changedDot) item->setForeground(1, tintColor(Tint::orange));
                        break;
                }
                item->setToolTip(1, plainToolTip(mark.tooltip));
                item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            }
            // The row matching the model's pane is remembered during the build and made current
            // after the loop, while signals are still blocked.
            if (m_model->pane.get() == row.tag) current = item;
        }
    }
    if (current) m_sidebar->setCurrentItem(current);
}

void ExplorerContent::choosePane(const ExplorerPane& pane) {
    // Every sidebar item is top-level, so a flat scan finds any pane. This call is not blocked, so
    // setCurrentItem reaches selectPane through currentItemChanged.
    for (int i = 0; i < m_sidebar->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_sidebar->topLevelItem(i);
        if (item->data(0, kPaneRole).isValid() && paneOf(item->data(0, kPaneRole)) == pane) {
            m_sidebar->setCurrentItem(item);
            return;
        }
    }
}

void ExplorerContent::refreshColumn() {
    const ExplorerColumn column = ExplorerColumn::of(*m_model);
    m_filterBar->setVisible(column.filterBar);
    m_sectionFilter->setVisible(column.sectionFilter);
    m_sectionFilter->setText(plainTitle(m_model->sectionFilterTitle()));
    const auto& kind = m_model->changeFilter.get();
    // The check mark follows the model's change filter, with -2 for All. Checking one button in
    // the exclusive group unchecks the others.
    if (QAbstractButton* button = m_show->button(kind ? static_cast<int>(*kind) : -2)) button->setChecked(true);
    m_exportAll->setVisible(column.exportAll.has_value());
    if (column.exportAll) m_exportAll->setToolTip(plainToolTip(column.exportAll->help));
    switch (column.content) {
        case ExplorerColumn::Content::progress:
            if (column.determinate) {
                m_progress->setRange(0, static_cast<int>(column.determinate->total));
                m_progress->setValue(static_cast<int>(column.determinate->done));
            } else {
                m_progress->setRange(0, 0);
            }
            m_progressText->setText(text(column.progressText));
            m_progressText->setVisible(!column.progressText.empty());
            m_columnStack->setCurrentIndex(kProgressPage);
            break;
        case ExplorerColumn::Content::list: m_columnStack->setCurrentIndex(kListPage); break;
        default: {
            const auto& placeholder = *column.placeholder;
            // Symbol, title and description joined with newlines identify the placeholder shown.
            // When the key matches, the existing view is reused instead of being rebuilt.
            const QString key = text(placeholder.symbol + "\n" + placeholder.title + "\n" + placeholder.description);
            if (m_columnPlaceholder->property("placeholder").toString() == key) {
                m_columnStack->setCurrentIndex(kPlaceholderPage);
                break;
            }
            // The symbol is fixed when the view is made: a new view per placeholder.
            auto* replacement = new EmptyStateView(text(placeholder.symbol), text(placeholder.title),
                                                   text(placeholder.description), m_columnStack);
            replacement->setObjectName("columnPlaceholder");
            replacement->setProperty("placeholder", key);
            // The new view is inserted at the placeholder index before the old one is removed.
            // [progress, old, list] becomes [progress, new, old, list] and then [progress, new,
            // list], so kListPage stays 2.
            m_columnStack->insertWidget(kPlaceholderPage, replacement);
            m_columnStack->removeWidget(m_columnPlaceholder);
            // removeWidget does not delete the view, so the old one is deleted through
            // deleteLater.
            m_columnPlaceholder->deleteLater();
            m_columnPlaceholder = replacement;
            m_columnStack->setCurrentIndex(kPlaceholderPage);
            break;
        }
    }
}

void ExplorerContent::refreshDetail() {
    const auto& reader = m_model->reader.get();
    const auto& entry = m_model->entry.get();
    const auto& pane = m_model->pane.get();
    // A reader with a selected entry shows that entry's pane. Otherwise any pane is dropped, and
    // the overview appears only for no pane or the overview pane while no search runs.
    if (reader && entry) {
        showEntry(reader, *entry);
        return;
    }
    dropEntry();
    if (reader && (!pane || pane->kind == ExplorerPane::Kind::overview) && !m_model->isSearching()) {
        m_overview->show(ExplorerOverview::of(reader->manifest(), m_model->isLocked(), m_services.locale,
                                              m_services.timeZone));
        m_detailStack->setCurrentIndex(kOverviewPage);
    } else {
        m_detailStack->setCurrentIndex(kEmptyDetailPage);
    }
}

void ExplorerContent::showEntry(const std::shared_ptr<const BackupReader>& reader, const BackupReader::Entry& entry) {
    // The same row keeps its pane; another one gets a new pane with fresh state.
    if (!m_detailPane || m_detailPane->entry().id() != entry.id()) {
        dropEntry();
        m_detailPane = new ObjectDetailPane(*m_services.model, *m_services.opener, *m_detailLoader, *m_detailSaves,
                                            reader, entry, m_model->target().slug, m_detailStack);
        m_detailStack->addWidget(m_detailPane);
    }
    m_detailStack->setCurrentWidget(m_detailPane);
}

void ExplorerContent::dropEntry() {
    if (!m_detailPane) return;
    m_detailStack->removeWidget(m_detailPane);
    delete m_detailPane;
    // The pointer is reset so that showEntry builds a new pane for the next entry.
    m_detailPane = nullptr;
    // A description still on its way is for the pane just gone.
    m_detailLoader->clear();
}

void ExplorerContent::refreshSelection() {
    const auto& entry = m_model->entry.get();
    // The row is -1 when there is no entry or the entry is not among the current rows, for example
    // after a filter hides it.
    const int row = entry ? m_rows->rowOf(entry->id()) : -1;
    // Signals are blocked so that setting the current index does not send select back to the
    // model.
    const QSignalBlocker blocker(m_list->selectionModel());
    if (row < 0) {
        m_list->selectionModel()->clearSelection();
        // NoUpdate clears the current index without touching the selection that was just cleared.
        m_list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else {
        const QModelIndex index = m_rows->index(row);
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(index);
    }
}

void ExplorerContent::refreshBackupMenu() {
    QMenu* menu = m_backupMenu->menu();
    menu->clear();
    for (const BackupManifest& manifest : m_model->backups.get()) {
        // The backup this explorer shows is marked with a check icon.
        const bool current = manifest.backupID == m_model->target().backupID;
        QAction* item = menu->addAction(current ? Symbols::icon("checkmark") : QIcon(),
                                        plainTitle(m_model->backupTitle(manifest)));
        item->setData(text(manifest.backupID));
        connect(item, &QAction::triggered, this, [this, id = manifest.backupID] {
            // Switching backups is left to the select service, which gets a target for the chosen
            // ID. Without a service the item does nothing.
            if (m_services.select) m_services.select(m_model->targetFor(id));
        });
    }
}

void ExplorerContent::showExportMessage() {
    const auto& message = m_model->exportMessage.get();
    if (!message) return;
    m_exportAlert->setText(text(*message));
    // An alert that is already visible only gets its text updated, so a stream of messages reuses
    // one open alert.
    if (!m_exportAlert->isVisible()) m_exportAlert->open();
}

void ExplorerContent::showProblem(const QString& title, const std::string& problem) {
    // At most one problem alert is kept here: an open one is closed before the next is opened.
    if (m_problemAlert) m_problemAlert->close();
    m_problemAlert = Alert::message(Alert::Icon::warning, title, text(problem), "explorerProblem").open(this);
}

void ExplorerContent::exportAll() {
    const auto& pane = m_model->pane.get();
    // Export All applies only to a section pane. Any other pane, or none, makes the action do
    // nothing.
    if (!pane || pane->kind != ExplorerPane::Kind::section) return;
    // The section ID is captured now, so a pane change while the folder dialog is open does not
    // change what is exported.
    auto done = [this, section = pane->sectionID](std::filesystem::path folder) {
        m_model->exportAll(section, folder);
    };
    FileDialog::Request request;
    request.title = "A folder named after the section is created inside the folder you choose.";
    request.acceptLabel = "Export Here";
    request.objectName = "exportFolderDialog";
    // The QPointer makes a folder chosen after this content is destroyed be ignored.
    FileDialog::chooseFolder(this, request, [self = QPointer<ExplorerContent>(this), done = std::move(done)](
                                                const std::filesystem::path& folder) {
        if (self) done(folder);
    });
}

}  // namespace velto::ui

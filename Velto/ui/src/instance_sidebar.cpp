/*
 * Fills a two-level item model, one header item per section with its instance rows as children,
 * and draws every row by hand from custom roles in SidebarDelegate. Changes to the instances or
 * discovered instances flush the coalescer, run changes request it, and both end in refresh, which
 * rebuilds the model only when the layout or a row's id, title, subtitle or managed flag changed
 * and otherwise updates the indicator and progress in place. Selection goes both ways: picking a
 * row sets the model's selection, the model's selection is shown in the list, and m_syncing stops
 * the list's own changes from echoing back. The context menu offers editing and removal for
 * unmanaged instances only.
 */
#include "instance_sidebar.hpp"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <veltomodel/app_model.hpp>

#include "backup_folder_footer.hpp"
#include "kit/label_kind.hpp"
#include "kit/plain_text.hpp"
#include "symbols.hpp"

namespace velto::ui {
namespace {

// Heights in pixels: a header row is 26 tall, an instance row 44 to hold a title and a caption
// line; the indicator is a 16-pixel square at the right.
constexpr int kRowHeight = 44;
constexpr int kHeaderHeight = 26;
constexpr int kIndicatorSize = 16;

class SidebarDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height depends on HeaderRole alone; the constructor turns uniform row heights off so
    // both heights can mix.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int height = index.data(InstanceSidebar::HeaderRole).toBool() ? kHeaderHeight : kRowHeight;
        return {option.rect.width(), height};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The style draws the background and selection with text and icon cleared, so it paints
        // neither; all content on top is drawn by hand below.
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        base.icon = QIcon();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        const QColor primary = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const QColor secondary = selected ? primary : labelColor(LabelKind::secondary, palette);
        // All content is inset 8 pixels on each side.
        QRect area = option.rect.adjusted(8, 0, -8, 0);

        // A header shows only its section title, always in the secondary colour, and returns.
        if (index.data(InstanceSidebar::HeaderRole).toBool()) {
            painter->setFont(labelFont(LabelKind::groupHeader, option.font));
            painter->setPen(labelColor(LabelKind::secondary, palette));
            painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }

        // The indicator is stored as an int in IndicatorRole by rowItem with the matching cast.
        const auto indicator = static_cast<SidebarRow::Indicator>(index.data(InstanceSidebar::IndicatorRole).toInt());
        if (indicator != SidebarRow::Indicator::none) {
            // The mark is right-aligned and vertically centred: for a row from y 0 to 43 the
            // centre is 21, so the mark spans y 13 to 28.
            const QRect mark(area.right() - kIndicatorSize, area.center().y() - kIndicatorSize / 2, kIndicatorSize,
                             kIndicatorSize);
            if (indicator == SidebarRow::Indicator::paused) {
                painter->drawPixmap(mark, Symbols::pixmap("pause.circle.fill", kIndicatorSize, Tint::orange,
                                                          painter->device()->devicePixelRatioF()));
            } else {
                drawProgress(painter, mark, index.data(InstanceSidebar::FractionRole).toDouble(), secondary,
                             selected ? primary : tintColor(Tint::accent));
            }
            // The text then ends 6 pixels left of the mark, so long titles are elided before it.
            area.setRight(mark.left() - 6);
        }

        const QFont titleFont = labelFont(LabelKind::emphasis, option.font);
        const QFont captionFont = labelFont(LabelKind::caption, option.font);
        const QFontMetrics titleMetrics(titleFont);
        const QFontMetrics captionMetrics(captionFont);
        // Title and caption are stacked with 2 pixels between them and the pair is centred
        // vertically in the area.
        const int total = titleMetrics.height() + 2 + captionMetrics.height();
        int y = area.center().y() - total / 2;

        const bool managed = index.data(InstanceSidebar::ManagedRole).toBool();
        // A managed row keeps 16 pixels after the title: 4 of gap and 12 for the 11-pixel lock.
        const int lockRoom = managed ? 4 + 12 : 0;
        const QString title = titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                      area.width() - lockRoom);
        painter->setFont(titleFont);
        painter->setPen(primary);
        painter->drawText(QRect(area.left(), y, area.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          title);
        if (managed) {
            // The lock follows the elided title's drawn width, not the area's right edge.
            const int x = area.left() + titleMetrics.horizontalAdvance(title) + 4;
            // On a selected row the lock is left untinted instead of secondary.
            painter->drawPixmap(QRect(x, y + (titleMetrics.height() - 11) / 2, 11, 11),
                                Symbols::pixmap("lock.fill", 11, selected ? Tint::none : Tint::secondary,
                                                painter->device()->devicePixelRatioF()));
        }
        y += titleMetrics.height() + 2;
        painter->setFont(captionFont);
        painter->setPen(secondary);
        painter->drawText(QRect(area.left(), y, area.width(), captionMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          captionMetrics.elidedText(index.data(InstanceSidebar::SubtitleRole).toString(),
                                                    Qt::ElideRight, area.width()));
        painter->restore();
    }

private:
    // The ring is inset 1.5 pixels so its pen stays within the mark. Arcs are measured in
    // sixteenths of a degree from 90*16, twelve o'clock, and a negative span runs clockwise: a
    // fraction of 0.25 gives a span of -1440, a quarter turn to three o'clock. Values outside 0 to
    // 1 are clamped, drawing an empty or a full ring.
    static void drawProgress(QPainter* painter, const QRect& rect, double fraction, const QColor& track,
                             const QColor& fill) {
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF ring = QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5);
        painter->setPen(QPen(track, 2));
        painter->drawEllipse(ring);
        painter->setPen(QPen(fill, 2.4, Qt::SolidLine, Qt::FlatCap));
        const int span = static_cast<int>(-360.0 * 16 * std::clamp(fraction, 0.0, 1.0));
        painter->drawArc(ring, 90 * 16, span);
    }
};

// One non-editable item carrying everything the delegate, the selection and the menu read, the id
// as its string; a tooltip is set only for non-empty help text.
QStandardItem* rowItem(const SidebarRow& row) {
    auto* item = new QStandardItem(QString::fromStdString(row.title));
    item->setEditable(false);
    item->setData(QString::fromStdString(row.id.string()), InstanceSidebar::IdRole);
    item->setData(QString::fromStdString(row.subtitle), InstanceSidebar::SubtitleRole);
    item->setData(row.managed, InstanceSidebar::ManagedRole);
    item->setData(static_cast<int>(row.indicator), InstanceSidebar::IndicatorRole);
    item->setData(row.fraction, InstanceSidebar::FractionRole);
    if (!row.helpText.empty()) {
        item->setToolTip(plainToolTip(row.helpText));
    }
    return item;
}

// Compares section and row counts and each row's id, title, subtitle and managed flag position by
// position; indicator and fraction are left out because refresh updates those in place. Section
// titles are not compared, and a row that moves to another position counts as a change.
bool sameStructure(const std::vector<SidebarSection>& a, const std::vector<SidebarSection>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t s = 0; s < a.size(); ++s) {
        if (a[s].rows.size() != b[s].rows.size()) return false;
        for (std::size_t r = 0; r < a[s].rows.size(); ++r) {
            const SidebarRow& x = a[s].rows[r];
            const SidebarRow& y = b[s].rows[r];
            if (x.id != y.id || x.title != y.title || x.subtitle != y.subtitle || x.managed != y.managed) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

InstanceSidebar::InstanceSidebar(AppModel& model, Actions actions, QWidget* parent)
    : QWidget(parent), m_model(model), m_actions(std::move(actions)), m_coalescer(this, [this] { refresh(); }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_rows = new QStandardItemModel(this);
    m_list = new QTreeView(this);
    m_list->setObjectName("instanceList");
    m_list->setModel(m_rows);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setIndentation(0);
    m_list->setUniformRowHeights(false);
    // The delegate is parented to the list and deleted with it.
    m_list->setItemDelegate(new SidebarDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setAccessibleName("Instances");
    layout->addWidget(m_list, 1);
    m_footer = new BackupFolderFooter(model, m_actions.openSettings, this);
    layout->addWidget(m_footer);

    connect(m_list, &QTreeView::customContextMenuRequested, this, &InstanceSidebar::showMenu);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Ignores changes made while the sidebar sets the current index itself, invalid
                // indexes and header rows; an id that doesn't parse as a Uuid leaves the selection
                // unchanged.
                if (m_syncing || !current.isValid() || current.data(HeaderRole).toBool()) return;
                if (auto id = orlim::Uuid::parse(current.data(IdRole).toString().toStdString())) {
                    m_model.instanceService().selection.set(*id);
                }
            });

    m_observations.watch(m_model.instanceService().instances, [this](const auto&) { m_coalescer.flush(); });
    m_observations.watch(m_model.instanceService().discovered, [this](const auto&) { m_coalescer.flush(); });
    // A change to the set of runs rewatches every run before asking for a redraw.
    m_observations.watch(m_model.runService().runs, [this](const auto&) {
        watchRuns();
        m_coalescer.request();
    });
    m_observations.watch(m_model.instanceService().selection, [this](const auto&) { selectFromModel(); });
    // Watches the current runs and fills the list once before any notification arrives.
    watchRuns();
    refresh();
}

void InstanceSidebar::watchRuns() {
    // Every earlier run observation is dropped first, so runs that ended are no longer watched and
    // none is watched twice.
    m_runObservations.clear();
    for (const auto& [id, run] : *m_model.runService().runs) {
        // Held so the observed values outlive their observers.
        std::shared_ptr<BackupRun> held = run;
        m_runObservations.add([held] {});
        // Status, progress and summaries all request a coalesced refresh rather than redrawing at
        // once.
        m_runObservations.watch(held->status, [this](const auto&) { m_coalescer.request(); });
        m_runObservations.watch(held->progress, [this](const auto&) { m_coalescer.request(); });
        m_runObservations.watch(held->summaries, [this](const auto&) { m_coalescer.request(); });
    }
}

void InstanceSidebar::refresh() {
    std::vector<SidebarSection> sections = sidebarSections(m_model);
    if (!sameStructure(sections, m_shown)) {
        rebuild(sections);
    } else {
        // Here sameStructure held, so section s is header row s and row r exists under it, and the
        // index lookups cannot miss.
        for (int s = 0; s < static_cast<int>(sections.size()); ++s) {
            const QModelIndex header = m_rows->index(s, 0);
            for (int r = 0; r < static_cast<int>(sections[s].rows.size()); ++r) {
                const SidebarRow& row = sections[s].rows[r];
                QStandardItem* item = m_rows->itemFromIndex(m_rows->index(r, 0, header));
                item->setData(static_cast<int>(row.indicator), IndicatorRole);
                item->setData(row.fraction, FractionRole);
            }
        }
    }
    // Kept as the comparison base for the next refresh.
    m_shown = std::move(sections);
}

void InstanceSidebar::rebuild(const std::vector<SidebarSection>& sections) {
    // m_syncing stays set while the model is cleared and refilled, so the current-index changes
    // this causes never reach the model's selection.
    m_syncing = true;
    m_rows->clear();
    for (const SidebarSection& section : sections) {
        auto* header = new QStandardItem(QString::fromStdString(section.title));
        header->setData(true, HeaderRole);
        // Headers are enabled but not selectable, so only instance rows can become selected.
        header->setFlags(Qt::ItemIsEnabled);
        for (const SidebarRow& row : section.rows) {
            header->appendRow(rowItem(row));
        }
        m_rows->appendRow(header);
    }
    // Users cannot collapse items, so every section stays open after this.
    m_list->expandAll();
    m_syncing = false;
    // Clearing the model lost the selection; it is restored from the model's.
    selectFromModel();
}

// Searches every row of every section for the selected id; with no selection, or an id not shown,
// the list's selection and current index are cleared. m_syncing keeps setCurrentIndex from writing
// back to the model.
void InstanceSidebar::selectFromModel() {
    m_syncing = true;
    const auto& selected = *m_model.instanceService().selection;
    QModelIndex found;
    if (selected) {
        const QString id = QString::fromStdString(selected->string());
        // The outer loop stops as soon as a match is found.
        for (int s = 0; s < m_rows->rowCount() && !found.isValid(); ++s) {
            const QModelIndex header = m_rows->index(s, 0);
            for (int r = 0; r < m_rows->rowCount(header); ++r) {
                const QModelIndex index = m_rows->index(r, 0, header);
                if (index.data(IdRole).toString() == id) {
                    found = index;
                    break;
                }
            }
        }
    }
    if (found.isValid()) {
        m_list->setCurrentIndex(found);
    } else {
        m_list->clearSelection();
        m_list->setCurrentIndex(QModelIndex());
    }
    m_syncing = false;
}

std::vector<QString> InstanceSidebar::menuItems(const orlim::Uuid& id) const {
    const std::optional<InstanceConfig> instance = m_model.instanceService().instance(id);
    // Unknown and managed instances get no items, so showMenu opens no menu for them.
    if (!instance || instance->isManaged()) {
        return {};
    }
    return {"Edit…", "Remove from Velto"};
}

void InstanceSidebar::triggerMenuItem(const orlim::Uuid& id, const QString& item) {
    // The check is repeated because this method is public and takes any id.
    const std::optional<InstanceConfig> instance = m_model.instanceService().instance(id);
    if (!instance || instance->isManaged()) {
        return;
    }
    // Items match by exact text and unknown text does nothing; editing needs an edit action, and
    // removal goes straight to the service with no confirmation here.
    if (item == "Edit…" && m_actions.edit) {
        m_actions.edit(*instance);
    } else if (item == "Remove from Velto") {
        m_model.instanceService().remove(*instance);
    }
}

void InstanceSidebar::showMenu(const QPoint& at) {
    const QModelIndex index = m_list->indexAt(at);
    // Only a row whose id parses gets a menu; headers store no id.
    const auto id = orlim::Uuid::parse(index.data(IdRole).toString().toStdString());
    if (!id) return;
    const std::vector<QString> items = menuItems(*id);
    if (items.empty()) return;
    auto* menu = new QMenu(this);
    // The menu deletes itself on closing; popup returns at once.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString& text : items) {
        QAction* action = menu->addAction(text);
        // The id and text are captured by value and passed to triggerMenuItem.
        connect(action, &QAction::triggered, this, [this, id = *id, text] { triggerMenuItem(id, text); });
    }
    menu->popup(m_list->viewport()->mapToGlobal(at));
}

}  // namespace velto::ui

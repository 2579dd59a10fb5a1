/*
 * Presents the explorer model's visible rows to Qt views without copying them. The row count,
 * display text and tooltip are read from the explorer model each time a view asks. Any change to
 * the visible set resets the whole model, so views query it again. Whether rows show their section
 * depends on searching or on a changes pane.
 */
#include "explorer_rows_model.hpp"

namespace velto::ui {

ExplorerRowsModel::ExplorerRowsModel(ExplorerModel& model, QObject* parent) : QAbstractListModel(parent), m_model(model) {
    // A full reset rather than row inserts or removes, because the watcher is told nothing about
    // which rows changed. Views drop their indexes and selections on each change.
    m_observations.watch(m_model.visible, [this](const auto&) {
        beginResetModel();
        endResetModel();
    });
}

int ExplorerRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_model.visibleCount());
}

bool ExplorerRowsModel::showSection() const {
    const auto& pane = m_model.pane.get();
    return m_model.isSearching() || (pane && pane->kind == ExplorerPane::Kind::changes);
}

ExplorerEntryRow ExplorerRowsModel::entryRow(int row) const {
    return ExplorerEntryRow::of(m_model.visibleRow(static_cast<std::size_t>(row)), showSection());
}

int ExplorerRowsModel::rowOf(const std::string& entryID) const {
    // A linear scan, so each lookup costs one pass over the visible rows. If ids repeat, the first
    // match wins.
    for (std::size_t i = 0; i < m_model.visibleCount(); ++i) {
        if (m_model.visibleRow(i).entry.id() == entryID) return static_cast<int>(i);
    }
    return -1;
}

QVariant ExplorerRowsModel::data(const QModelIndex& index, int role) const {
    // The row check turns an index that lies past the current row count into an empty QVariant
    // instead of a read past the end.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const SearchHit& hit = m_model.visibleRow(static_cast<std::size_t>(index.row()));
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return QString::fromStdString(hit.entry.displayName());
        case Qt::ToolTipRole: return QString::fromStdString(std::string(BackupReader::rawValue(hit.entry.change())));
        default: return {};
    }
}

}  // namespace velto::ui

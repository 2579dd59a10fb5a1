// Paints one row of the explorer's entry list from its ExplorerEntryRow:
// the change icon, the name (struck through when removed), the section or
// error line and the excerpts of a content search.
#pragma once

#include <QStyledItemDelegate>

namespace velto::ui {

class ExplorerRowsModel;

class ExplorerRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ExplorerRowDelegate(const ExplorerRowsModel& rows, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const ExplorerRowsModel& m_rows;
};

}  // namespace velto::ui

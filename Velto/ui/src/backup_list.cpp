/*
 * Keeps the rows of the "Backups" group in step with the list handed to setRows. Whenever that
 * list differs from the one last shown, every row widget is rebuilt. Each row gets its actions
 * from m_makeActions, looked up by backup ID, and a row's expanded state carries across a rebuild
 * as long as its backup ID is still in the list.
 */
#include "backup_list.hpp"

#include <QFrame>
#include <QVBoxLayout>

#include "kit/label_kind.hpp"

namespace velto::ui {

BackupList::BackupList(MakeActions makeActions, QWidget* parent)
    : QGroupBox("Backups", parent), m_makeActions(std::move(makeActions)) {
    setObjectName("backupList");
    auto* layout = new QVBoxLayout(this);
    m_empty = plainLabel("No backups yet.", {LabelKind::secondary}, this);
    m_empty->setObjectName("noBackups");
    layout->addWidget(m_empty);
    m_list = new QVBoxLayout;
    m_list->setSpacing(0);
    layout->addLayout(m_list);
}

void BackupList::setRows(const std::vector<InstancePageBackupRow>& rows) {
    m_empty->setVisible(rows.empty());
    // An equal list skips the rebuild, so the rows keep their widgets and expanded state. The
    // empty label above is updated before this check either way.
    if (rows == m_shown) {
        return;
    }
    // Only IDs in the old rows are recorded. A new ID read through operator[] below yields false,
    // so new rows start collapsed.
    std::map<std::string, bool> expanded;
    for (BackupListRow* row : m_rows) {
        expanded[row->content().backupID] = row->isExpanded();
    }
    // takeAt(0) is repeated until the layout is empty, deleting rows and dividers alike.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_rows.clear();
    m_shown = rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* row = new BackupListRow(rows[i], m_makeActions(rows[i].backupID), this);
        if (expanded[rows[i].backupID]) row->setExpanded(true);
        m_list->addWidget(row);
        m_rows.push_back(row);
        // Dividers go only between rows: three rows get two dividers and a single row gets none.
        if (i + 1 < rows.size()) {
            auto* divider = new QFrame(this);
            divider->setObjectName("divider");
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Sunken);
            m_list->addWidget(divider);
        }
    }
}

}  // namespace velto::ui

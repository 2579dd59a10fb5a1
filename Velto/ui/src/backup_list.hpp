// The "Backups" box of an instance page: "No backups yet." or one row per
// complete backup, newest first, with a divider between rows. A row keeps
// its expanded state while its backup stays in the list.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QGroupBox>
#include <QLabel>

#include <veltomodel/instance_page_backup_row.hpp>

#include "backup_list_row.hpp"

class QVBoxLayout;

namespace velto::ui {

class BackupList final : public QGroupBox {
    Q_OBJECT
public:
    // Makes the actions of the row of one backup.
    using MakeActions = std::function<BackupListRow::Actions(const std::string& backupID)>;

    BackupList(MakeActions makeActions, QWidget* parent = nullptr);

    void setRows(const std::vector<InstancePageBackupRow>& rows);

private:
    MakeActions m_makeActions;
    QLabel* m_empty;
    QVBoxLayout* m_list;
    std::vector<InstancePageBackupRow> m_shown;
    std::vector<BackupListRow*> m_rows;
};

}  // namespace velto::ui

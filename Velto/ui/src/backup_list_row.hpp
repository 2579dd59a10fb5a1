// One backup of the instance page's list: the status, finish time,
// encryption mark and totals, and behind its disclosure button the section
// lines and the row's actions. The details are built when first shown.
#pragma once

#include <functional>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <veltomodel/instance_page_backup_row.hpp>

class QVBoxLayout;

namespace velto::ui {

class BackupListRow final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> explore;
        std::function<void(const std::string& reportName)> report;
        std::function<void()> reveal;
        std::function<void()> remove;  // absent: no Delete…
    };

    BackupListRow(InstancePageBackupRow content, Actions actions, QWidget* parent = nullptr);

    const InstancePageBackupRow& content() const { return m_content; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

private:
    void buildDetails();

    InstancePageBackupRow m_content;
    Actions m_actions;
    bool m_expanded = false;
    QToolButton* m_disclosure;
    QLabel* m_finished;
    QWidget* m_details = nullptr;
    QVBoxLayout* m_layout;
};

}  // namespace velto::ui

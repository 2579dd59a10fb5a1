// The main window's sidebar: the configured instances and those found only
// in the backup folder, one drawn row each, the selection bound to the
// model's, and the backup-folder footer pinned below the list.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QWidget>

#include <veltomodel/sidebar_content.hpp>

#include "observations.hpp"
#include "repaint_coalescer.hpp"

class QStandardItemModel;
class QTreeView;

namespace velto {
class AppModel;
struct InstanceConfig;
}

namespace velto::ui {

class BackupFolderFooter;

class InstanceSidebar final : public QWidget {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        SubtitleRole,
        ManagedRole,
        IndicatorRole,
        FractionRole,
        HeaderRole,
    };

    struct Actions {
        std::function<void(const InstanceConfig&)> edit;
        std::function<void()> openSettings;
    };

    InstanceSidebar(AppModel& model, Actions actions, QWidget* parent = nullptr);

    // The user's own instances offer "Edit…" and "Remove from Velto".
    std::vector<QString> menuItems(const orlim::Uuid& id) const;
    void triggerMenuItem(const orlim::Uuid& id, const QString& item);
    int redraws() const { return m_coalescer.redraws(); }

private:
    void refresh();
    void rebuild(const std::vector<SidebarSection>& sections);
    void watchRuns();
    void selectFromModel();
    void showMenu(const QPoint& at);

    AppModel& m_model;
    Actions m_actions;
    QTreeView* m_list;
    QStandardItemModel* m_rows;
    BackupFolderFooter* m_footer;
    std::vector<SidebarSection> m_shown;
    bool m_syncing = false;
    RepaintCoalescer m_coalescer;
    Observations m_observations;
    Observations m_runObservations;
};

}  // namespace velto::ui

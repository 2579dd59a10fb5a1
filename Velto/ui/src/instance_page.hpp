// The detail page of one instance: its toolbar, header, notes, run panel,
// schedule box and backups, and the questions and sheets it opens. A fresh
// page is made for every selected instance, so nothing of one instance's
// page carries over to another's. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <veltocore/instances/instance_config.hpp>
#include <veltomodel/instance_page_state.hpp>
#include <veltomodel/instance_page_toolbar.hpp>

#include "observations.hpp"
#include "schedule_sheet.hpp"
#include "simulation_sheet.hpp"

class QAction;
class QGroupBox;
class QPushButton;
class QToolBar;

namespace velto {
class AppModel;
}

namespace velto::ui {

class BackupList;
class InstanceHeader;
class InstancePageNote;
class RunPanel;
class ScheduleBox;

class InstancePage final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRelativeTimeRefresh{30};

    struct Actions {
        std::function<void()> edit;
        std::function<void()> setUp;  // browse-only pages
        // Opens the Backup Explorer on one backup of this instance.
        std::function<void(const ExplorerTarget&)> explore;
    };
    using ItemKind = InstancePageToolbar::Item::Kind;

    InstancePage(AppModel& model, InstanceConfig instance, bool browseOnly, Actions actions,
                 QWidget* parent = nullptr);
    ~InstancePage() override;

    const InstanceConfig& instance() const { return m_instance; }
    bool browseOnly() const { return m_browseOnly; }
    InstancePageState& state() { return *m_state; }

    // The toolbar's actions are named after their kind ("backUpNow").
    static const char* objectNameOf(ItemKind kind);

    // Opens the Backup Explorer on the backup.
    void explore(const std::string& backupID);

private:
    void buildToolbar();
    QGroupBox* buildBrowseOnlyBox();
    void trigger(ItemKind kind);
    void watchRun();
    void refresh();
    void showTooSoon();
    void showDeleteConfirmation();
    // Opens `shown` for the model's alert, closes it once the alert is gone.
    void followAlert(const std::optional<InstancePageAlert>& alert, QPointer<QMessageBox>& shown, const char* name,
                     std::function<void(bool accepted)> answered);
    void showScheduleSheet();
    void showSimulation();

    AppModel& m_model;
    InstanceConfig m_instance;
    bool m_browseOnly;
    Actions m_actions;
    std::unique_ptr<InstancePageState> m_state;

    QToolBar* m_toolbar = nullptr;
    std::map<ItemKind, QAction*> m_items;
    InstanceHeader* m_header = nullptr;
    InstancePageNote* m_viewOnly = nullptr;
    QGroupBox* m_browseBox = nullptr;
    QPushButton* m_setUp = nullptr;
    InstancePageNote* m_lockNote = nullptr;
    InstancePageNote* m_encryption[2] = {nullptr, nullptr};
    InstancePageNote* m_interrupted = nullptr;
    RunPanel* m_runPanel = nullptr;
    ScheduleBox* m_scheduleBox = nullptr;
    BackupList* m_backupList = nullptr;
    QPointer<QMessageBox> m_tooSoonAlert;
    QPointer<QMessageBox> m_deleteConfirmation;
    QPointer<ScheduleSheet> m_scheduleSheet;
    QPointer<SimulationSheet> m_simulationSheet;

    std::shared_ptr<BackupRun> m_run;
    std::size_t m_runObserver = 0;
    Observations m_observations;
};

}  // namespace velto::ui

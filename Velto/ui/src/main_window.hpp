// The main window: the instance sidebar beside the page of the selected
// instance (or the empty state), the sheets of the instance editor, the
// app's menus and the alert of a report that could not be opened.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <veltocore/instances/instance_config.hpp>
#include <veltomodel/explorer_target.hpp>
#include <veltomodel/sidebar_content.hpp>

#include "instance_editor.hpp"
#include "instance_page.hpp"
#include "observations.hpp"

class QAction;
class QSplitter;
class QStackedWidget;

namespace velto {
class AppModel;
}

namespace velto::ui {

class EmptyStateView;
class InstanceSidebar;

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    // What the window asks of the app.
    struct Commands {
        std::function<void()> about;
        std::function<void()> settings;
        std::function<void()> quit;
        std::function<void()> adminGuide;
        std::function<bool()> hasAdminGuide;
        std::function<void()> license;
        std::function<void()> notices;
        std::function<void(const ExplorerTarget&)> explore;
    };

    static constexpr QSize kMinimumSize{860, 560};

    MainWindow(AppModel& model, Commands commands, QWidget* parent = nullptr);

    // The page shown, or none while the empty state is; a page replaced a
    // moment ago may still wait for its deletion among the children.
    InstancePage* page() const { return m_page; }
    // The editor sheet open now, if any.
    InstanceEditor* editor() const { return m_editor; }

    // The three sheets of the instance editor.
    void addInstance();
    void editInstance(const InstanceConfig& instance);
    void setUpInstance(const InstanceConfig& instance);
    // Re-reads the settings the window shows (the Help menu's admin folder too).
    void refreshCommands();

private:
    void buildMenus();
    void showDetail();
    void openEditor(std::optional<InstanceConfig> instance, std::optional<InstanceConfig> prefill);
    // Shows `problem` in `alert` (made on first use), cleared when dismissed.
    void showProblem(Observed<std::optional<std::string>>& problem, QPointer<QMessageBox>& alert,
                     const QString& title, const QString& objectName);

    AppModel& m_model;
    Commands m_commands;
    InstanceSidebar* m_sidebar;
    QSplitter* m_splitter;
    QStackedWidget* m_detail;
    EmptyStateView* m_empty;
    QPointer<InstancePage> m_page;
    QPointer<InstanceEditor> m_editor;
    QPointer<QMessageBox> m_reportAlert;
    QPointer<QMessageBox> m_openAlert;
    QAction* m_addInstance = nullptr;
    QAction* m_adminGuide = nullptr;
    DetailChoice m_shownChoice;
    std::optional<InstanceConfig> m_shownInstance;
    Observations m_observations;
};

}  // namespace velto::ui

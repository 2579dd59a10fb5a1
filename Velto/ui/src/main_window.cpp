/*
 * Builds the main window: a splitter holding the instance sidebar and a stacked detail area that
 * shows either the empty state or one instance page, plus a toolbar and the menus. The constructor
 * watches the model's selection, instances, discovered instances and two report problem values.
 * Each change re-runs showDetail, refreshCommands or showProblem, and all three also run once at
 * the end of the constructor. showDetail replaces the page only when what it shows has changed,
 * and openEditor allows only one editor sheet at a time.
 */
#include "main_window.hpp"

#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>

#include <kelvar/managed_config_keys.hpp>
#include <veltomodel/app_model.hpp>

#include "empty_state_view.hpp"
#include "instance_editor.hpp"
#include "instance_page.hpp"
#include "instance_sidebar.hpp"
#include "kit/alert.hpp"
#include "symbols.hpp"

namespace velto::ui {
namespace {

// Reads the managed configuration's flag on every call; it governs both the toolbar action and the
// empty state's button.
bool allowUserInstances(const AppModel& model) {
    return model.settings().config()[kelvar::ManagedConfigKeys::allowUserInstances];
}

}  // namespace

MainWindow::MainWindow(AppModel& model, Commands commands, QWidget* parent)
    : QMainWindow(parent), m_model(model), m_commands(std::move(commands)) {
    setWindowTitle("Velto");
    setObjectName("main");
    setMinimumSize(kMinimumSize);
    resize(1040, 680);

    // The sidebar's edit request goes through editInstance, so managed instances are filtered the
    // same way as from the page; its second action reuses the settings command.
    m_sidebar = new InstanceSidebar(
        m_model, {[this](const InstanceConfig& instance) { editInstance(instance); }, m_commands.settings}, this);
    m_sidebar->setObjectName("instanceSidebar");
    m_sidebar->setMinimumWidth(220);
    m_detail = new QStackedWidget(this);
    m_empty = new EmptyStateView("externaldrive.badge.icloud", "No Jamf Pro instance",
                                 "Add a Jamf Pro server with a read-only API client to start backing it up.", this);
    m_empty->setObjectName("emptyState");
    m_detail->addWidget(m_empty);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_detail);
    // Neither pane can collapse to nothing, and only the detail pane grows with the window.
    m_splitter->setCollapsible(0, false);
    m_splitter->setCollapsible(1, false);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({250, 790});
    setCentralWidget(m_splitter);

    auto* toolbar = addToolBar("Instances");
    toolbar->setObjectName("instancesToolbar");
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addInstance = toolbar->addAction(Symbols::icon("plus"), "Add Instance");
    m_addInstance->setObjectName("addInstance");
    connect(m_addInstance, &QAction::triggered, this, &MainWindow::addInstance);
    buildMenus();

    m_observations.watch(m_model.instanceService().selection, [this](const auto&) { showDetail(); });
    // A change to the instance list refreshes the commands as well as the detail pane.
    m_observations.watch(m_model.instanceService().instances, [this](const auto&) {
        refreshCommands();
        showDetail();
    });
    m_observations.watch(m_model.instanceService().discovered, [this](const auto&) { showDetail(); });
    m_observations.watch(m_model.reportService().reportProblem,
                         [this](const auto&) { showProblem(m_model.reportService().reportProblem, m_reportAlert, "Report", "reportAlert"); });
    m_observations.watch(m_model.reportService().openProblem,
                         [this](const auto&) { showProblem(m_model.reportService().openProblem, m_openAlert, "Nothing Opened", "openAlert"); });
    // The config callback only queues refreshCommands onto the window's event loop. The QPointer
    // is checked both when queuing and when the queued call runs, so a deleted window is never
    // touched.
    const auto configCallback = m_model.settings().config().onChange([window = QPointer<MainWindow>(this)] {
        if (window) {
            QMetaObject::invokeMethod(window, [window] { if (window) window->refreshCommands(); },
                                      Qt::QueuedConnection);
        }
    });
    // Unregisters the config callback with the value onChange returned, through the same
    // observations as the watches.
    m_observations.add([this, configCallback] { m_model.settings().config().removeOnChange(configCallback); });
    // Brings the commands, the detail pane and both alerts into line with the model as it is now.
    refreshCommands();
    showDetail();
    showProblem(m_model.reportService().reportProblem, m_reportAlert, "Report", "reportAlert");
    showProblem(m_model.reportService().openProblem, m_openAlert, "Nothing Opened", "openAlert");
}

void MainWindow::buildMenus() {
    QMenu* app = menuBar()->addMenu("&Velto");
    connect(app->addAction("About Velto"), &QAction::triggered, this, [this] {
        if (m_commands.about) m_commands.about();
    });
    app->addSeparator();
    QAction* settings = app->addAction("Settings…");
    settings->setShortcut(QKeySequence::Preferences);
    connect(settings, &QAction::triggered, this, [this] {
        if (m_commands.settings) m_commands.settings();
    });
    app->addSeparator();
    QAction* quit = app->addAction("Quit Velto");
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, [this] {
        if (m_commands.quit) m_commands.quit();
    });

    QMenu* help = menuBar()->addMenu("&Help");
    m_adminGuide = help->addAction("Admin Guide, Profiles and Tools");
    m_adminGuide->setObjectName("adminGuide");
    connect(m_adminGuide, &QAction::triggered, this, [this] {
        if (m_commands.adminGuide) m_commands.adminGuide();
    });
    help->addSeparator();
    connect(help->addAction("Velto License"), &QAction::triggered, this, [this] {
        if (m_commands.license) m_commands.license();
    });
    connect(help->addAction("Third-Party Notices"), &QAction::triggered, this, [this] {
        if (m_commands.notices) m_commands.notices();
    });
    // Whether the admin folder exists is asked each time the menu opens.
    connect(help, &QMenu::aboutToShow, this, &MainWindow::refreshCommands);
}

// When user instances are not allowed, the empty state's button is also removed by passing no
// title and a null action.
void MainWindow::refreshCommands() {
    const bool allowed = allowUserInstances(m_model);
    m_addInstance->setEnabled(allowed);
    m_addInstance->setToolTip(allowed ? "Add a Jamf Pro instance" : "Instances are managed by your organisation");
    if (allowed) {
        m_empty->setAction("Add Instance…", [this] { addInstance(); });
    } else {
        m_empty->setAction({}, nullptr);
    }
    // The admin guide stays disabled when no hasAdminGuide command is given.
    m_adminGuide->setEnabled(m_commands.hasAdminGuide && m_commands.hasAdminGuide());
}

void MainWindow::showDetail() {
    // Resolves the model's choice to a config: a set-up instance by id, or a discovered one for
    // browseOnly. Any other kind, or an id not found, leaves instance empty and shows the empty
    // state.
    const DetailChoice choice = detailChoice(m_model);
    std::optional<InstanceConfig> instance;
    if (choice.kind == DetailChoice::Kind::instance) {
        instance = m_model.instanceService().instance(choice.id);
    } else if (choice.kind == DetailChoice::Kind::browseOnly) {
        instance = m_model.instanceService().discoveredInstance(choice.id);
    }
    // Skips the rebuild when the same kind, id and config are already shown, so unrelated updates
    // keep the page and its state. A changed config under the same id still rebuilds.
    if (m_page && choice.kind == m_shownChoice.kind && choice.id == m_shownChoice.id && instance == m_shownInstance) {
        return;
    }
    m_shownChoice = choice;
    m_shownInstance = instance;
    // The old page leaves the stack now, but deleteLater defers its deletion to the event loop, so
    // it stays a child until then; m_page is cleared at once.
    if (m_page) {
        m_detail->removeWidget(m_page);
        m_page->deleteLater();
        m_page = nullptr;
    }
    if (!instance) {
        m_detail->setCurrentWidget(m_empty);
        return;
    }
    const bool browseOnly = choice.kind == DetailChoice::Kind::browseOnly;
    InstancePage::Actions actions;
    // The actions capture a copy of the config, so they act on what the page was built for even if
    // the model changes first.
    const InstanceConfig shown = *instance;
    // A set-up instance gets Edit; a discovered one gets Set Up, which opens the editor prefilled
    // from it.
    if (!browseOnly) {
        actions.edit = [this, shown] { editInstance(shown); };
    } else {
        actions.setUp = [this, shown] { setUpInstance(shown); };
    }
    actions.explore = [this](const ExplorerTarget& target) {
        if (m_commands.explore) m_commands.explore(target);
    };
    m_page = new InstancePage(m_model, shown, browseOnly, std::move(actions), m_detail);
    m_detail->addWidget(m_page);
    m_detail->setCurrentWidget(m_page);
}

void MainWindow::addInstance() {
    // The flag is read again here rather than relying on the action's enabled state.
    if (allowUserInstances(m_model)) openEditor(std::nullopt, std::nullopt);
}
void MainWindow::editInstance(const InstanceConfig& instance) {
    // Managed instances are never opened for editing.
    if (!instance.isManaged()) openEditor(instance, std::nullopt);
}
void MainWindow::setUpInstance(const InstanceConfig& instance) { openEditor(std::nullopt, instance); }

void MainWindow::openEditor(std::optional<InstanceConfig> instance, std::optional<InstanceConfig> prefill) {
    if (m_editor) {
        return;  // one sheet at a time
    }
    m_editor = new InstanceEditor(m_model, std::move(instance), std::move(prefill), this);
    // The sheet deletes itself when closed, which clears the QPointer m_editor and lets the next
    // sheet open.
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows the sheet window-modal and returns at once.
    m_editor->open();
}

void MainWindow::showProblem(Observed<std::optional<std::string>>& problem, QPointer<QMessageBox>& alert,
                             const QString& title, const QString& objectName) {
    // A cleared problem closes any alert that is still up.
    if (!*problem) {
        if (alert) alert->close();
        return;
    }
    if (!alert) {
        // The alert is made only once; a later problem while it is up only replaces its text. On
        // dismissal the lambda clears the observed value it holds by reference, and that change
        // runs showProblem again, which then finds nothing to show.
        alert = Alert::message(Alert::Icon::warning, title, QString::fromStdString(**problem), objectName)
                    .open(this, [&problem](bool) { problem.set(std::nullopt); });
    } else {
        alert->setText(QString::fromStdString(**problem));
    }
}

}  // namespace velto::ui

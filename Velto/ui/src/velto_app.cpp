/*
 * Puts the desktop app together. The constructor gives MainWindow its command callbacks, builds
 * the ExplorerReportOpener the Explorer windows share, and hooks application activation,
 * aboutToQuit and QuitSignals. The About and settings windows are made on first request and
 * deleted on close. QPointer fields track them, so a request after a close makes a new window.
 * Explorer windows go through m_explorers; aboutToQuit() saves their targets in the support
 * folder, and restoreExplorers() reopens them.
 */
#include "velto_app.hpp"

#include <QApplication>
#include <QGuiApplication>

#include <veltomodel/app_model.hpp>
#include <veltomodel/explorer_report_opener.hpp>
#include <veltomodel/explorer_target.hpp>
#include <veltomodel/explorer_window_targets.hpp>

#include "about_window.hpp"
#include "explorer_window.hpp"
#include "kit/bring_to_front.hpp"
#include "main_window.hpp"
#include "quit_signals.hpp"
#include "settings_window.hpp"

namespace velto::ui {

VeltoApp::VeltoApp(AppModel& model, FileOpener& opener, AppResources resources, std::filesystem::path supportFolder)
    : m_model(model), m_opener(opener), m_resources(std::move(resources)), m_supportFolder(std::move(supportFolder)) {
    MainWindow::Commands commands;
    commands.about = [this] { showAbout(); };
    commands.settings = [this] { showSettings(); };
    commands.quit = [] { QApplication::quit(); };
    commands.adminGuide = [this] {
        if (m_resources.hasAdminFolder()) m_opener.open(m_resources.adminFolder().string());
    };
    commands.hasAdminGuide = [this] { return m_resources.hasAdminFolder(); };
    commands.license = [this] {
        // A value back from openLegal is set as the report service's openProblem; none means the
        // file opened.
        if (auto missing = m_resources.openLegal(m_opener, "LICENSE", "txt")) m_model.reportService().openProblem.set(*missing);
    };
    commands.notices = [this] {
        if (auto missing = m_resources.openLegal(m_opener, "THIRD-PARTY-NOTICES", "md")) {
            m_model.reportService().openProblem.set(*missing);
        }
    };
    commands.explore = [this](const ExplorerTarget& target) { explore(target); };
    m_main = std::make_unique<MainWindow>(m_model, std::move(commands));
    ExplorerReportOpener::Environment reports(m_explorerThread);
    // An aliasing pointer with an empty owner: it points at m_opener without owning it, so no
    // holder ever deletes the opener, which must outlive them all.
    reports.opener = std::shared_ptr<FileOpener>(std::shared_ptr<void>(), &m_opener);
    // Without a temporary reports folder the path is empty.
    reports.privateFolder = m_model.reportService().reportsTemporaryFolder().value_or(std::filesystem::path());
    reports.appVersion = m_model.settings().identity().appVersion();
    m_reports = std::make_shared<ExplorerReportOpener>(std::move(reports));

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) applicationBecameActive();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &VeltoApp::aboutToQuit);
    // A service manager's stop or Ctrl-C in a terminal ends the app as Quit does.
    new QuitSignals(
        [this] {
            aboutToQuit();
            QCoreApplication::quit();
        },
        this);
}

// A window that was closed has already deleted itself and left its QPointer null, so its delete
// does nothing. Explorer windows close before the main window goes.
VeltoApp::~VeltoApp() {
    delete m_about;
    delete m_settings;
    m_explorers.closeAll();
    m_main.reset();
}

void VeltoApp::showAbout() {
    if (!m_about) {
        m_about = new AboutWindow(m_opener, m_resources);
        m_about->setAttribute(Qt::WA_DeleteOnClose);
    }
    bringToFront(m_about);
}

void VeltoApp::showSettings() {
    if (!m_settings) {
        SettingsWindow::Options options;
        options.opener = &m_opener;
        m_settings = new SettingsWindow(m_model, std::move(options));
        m_settings->setAttribute(Qt::WA_DeleteOnClose);
    }
    bringToFront(m_settings);
}

void VeltoApp::explore(const ExplorerTarget& target) {
    // m_explorers is given a factory that makes a window for this target.
    m_explorers.open(target, [this, target] { return makeExplorer(target); });
}

QWidget* VeltoApp::makeExplorer(const ExplorerTarget& target) {
    ExplorerContent::Services services;
    services.model = &m_model;
    services.reports = m_reports;
    services.opener = std::shared_ptr<FileOpener>(std::shared_ptr<void>(), &m_opener);
    auto* window = new ExplorerWindow(target, m_explorerThread, std::move(services));
    // The claim lets the window ask m_explorers to move it to another target.
    window->setClaim([this, window](const ExplorerTarget& chosen) { return m_explorers.retarget(window, chosen); });
    return window;
}

void VeltoApp::applicationBecameActive() { m_model.instanceService().reload(); }

void VeltoApp::restoreExplorers() {
    for (const ExplorerTarget& target : ExplorerWindowTargets::load(explorerTargetsFile())) {
        explore(target);
    }
}

void VeltoApp::aboutToQuit() {
    // Runs once, whether reached by Qt's aboutToQuit, by a quit signal, or by both.
    if (m_quitHandled) return;
    m_quitHandled = true;
    // Targets are saved before the model shuts down.
    ExplorerWindowTargets::save(explorerTargetsFile(), m_explorers.openTargets());
    m_model.reportService().clearDecryptedReports();
    m_model.shutdown();
}

}  // namespace velto::ui

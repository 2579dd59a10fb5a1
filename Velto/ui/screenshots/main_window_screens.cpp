// The main window: empty, with instances, a running backup, the report alert
// (also with the lock of this app's own run), the open alert.
#include <chrono>

#include <QMessageBox>

#include <kelvar/managed_config_keys.hpp>
#include <veltocore/archive/backup_repository.hpp>

#include "main_window.hpp"
#include "named_child.hpp"
#include "screenshot_registry.hpp"

namespace velto::screenshots {

using ui::MainWindow;

namespace {

// Builds the main window over the environment's model at its minimum size and shows it. The window
// has no parent, so the window, or the alert taken from it, is returned to the caller.
MainWindow* mainWindow(testing::UiEnvironment& environment) {
    auto* window = new ui::MainWindow(environment.model(), {});
    window->resize(ui::MainWindow::kMinimumSize);
    window->show();
    return window;
}

}  // namespace

VELTO_SCREEN("main-window-empty", [](testing::UiEnvironment& environment) -> QWidget* {
    return mainWindow(environment);
});

VELTO_SCREEN("main-window-no-user-instances", [](testing::UiEnvironment& environment) -> QWidget* {
    // The policy is forced before the window exists, so the window is built under it.
    environment.forcePolicy({{"AllowUserInstances", false}});
    return mainWindow(environment);
});

VELTO_SCREEN("main-window-sidebar", [](testing::UiEnvironment& environment) -> QWidget* {
    environment.addManagedInstance("Acme Production");
    InstanceConfig other;
    other.id = orlim::Uuid::random();
    other.name = "Old Lab Server";
    other.url = "https://lab.example.com:8443";
    // The second instance exists only as a backup descriptor, written into a folder named by its
    // slug under the backup root. It is never added through the environment.
    BackupRepository(environment.backupRoot() / other.descriptor().slug).writeDescriptor(other.descriptor());
    AppModel& model = environment.model();
    // Settling first lets the model take in the managed instance. front() on a still-empty list
    // would be undefined.
    environment.settle();
    model.instanceService().selection.set(model.instanceService().instances->front().id);
    return mainWindow(environment);
});

VELTO_SCREEN("main-window-report-alert", [](testing::UiEnvironment& environment) -> QWidget* {
    MainWindow* window = mainWindow(environment);
    // Setting the report problem makes the window raise its report alert. settleWidgets lets that
    // alert appear before shownChild looks for it by name.
    environment.model().reportService().reportProblem.set(std::string(ReportService::kSealedReportMessage));
    settleWidgets();
    return testing::shownChild<QMessageBox>(*window, "reportAlert");
});

VELTO_SCREEN("main-window-own-run-lock-alert", [](testing::UiEnvironment& environment) -> QWidget* {
    MainWindow* window = mainWindow(environment);
    // The lock message is built from a time ten minutes before the model's clock.
    environment.model().reportService().reportProblem.set(
        RunService::ownRunHoldsLockMessage(environment.model().now() - std::chrono::minutes(10)));
    settleWidgets();
    return testing::shownChild<QMessageBox>(*window, "reportAlert");
});

VELTO_SCREEN("main-window-open-alert", [](testing::UiEnvironment& environment) -> QWidget* {
    MainWindow* window = mainWindow(environment);
    // Asking the report service to show an item makes the window raise the alert named
    // "openAlert", which this screen captures.
    environment.model().reportService().showItems({environment.backupRoot() / "fake.jamf.test"});
    settleWidgets();
    return testing::shownChild<QMessageBox>(*window, "openAlert");
});

}  // namespace velto::screenshots

// The instance page in the main window: empty, with backups (one resumed),
// browse-only, explore-only, with its notes, and its two questions.
#include <chrono>
#include <QMessageBox>
#include <fstream>

#include <kelvar/managed_config_keys.hpp>
#include <orlim/json.hpp>
#include <veltocore/archive/backup_format.hpp>
#include <veltocore/archive/backup_repository.hpp>

#include "backup_list.hpp"
#include "instance_page.hpp"
#include "main_window.hpp"
#include "named_child.hpp"
#include "screenshot_registry.hpp"

namespace velto::screenshots {

using ui::InstancePage;
using ui::MainWindow;

namespace {

// The selection is set before the window is built, so the window opens on that instance. The model
// settles first and then the widgets.
MainWindow* windowOn(testing::UiEnvironment& environment, const orlim::Uuid& id) {
    environment.model().instanceService().selection.set(id);
    auto* window = new MainWindow(environment.model(), {});
    window->resize(MainWindow::kMinimumSize);
    window->show();
    environment.settle();
    settleWidgets();
    return window;
}

// Returns the front of the instance list, which is the managed instance only while it is the sole
// entry.
InstanceConfig managed(testing::UiEnvironment& environment) {
    environment.addManagedInstance("Acme Production");
    return environment.model().instanceService().instances->front();
}

}  // namespace

VELTO_SCREEN("instance-page-empty", [](testing::UiEnvironment& environment) -> QWidget* {
    return windowOn(environment, managed(environment).id);
});

VELTO_SCREEN("instance-page-backups", [](testing::UiEnvironment& environment) -> QWidget* {
    const InstanceConfig instance = managed(environment);
    // Two backups, so the list has more than one row; the first row is then expanded.
    environment.backUp(instance);
    environment.backUp(instance);
    MainWindow* window = windowOn(environment, instance.id);
    window->page()->findChild<ui::BackupListRow*>()->setExpanded(true);
    settleWidgets();
    return window;
});

// A backup resumed three days after it was interrupted: its row counts only
// the time its attempts spent.
VELTO_SCREEN("instance-page-resumed-backup", [](testing::UiEnvironment& environment) -> QWidget* {
    const InstanceConfig instance = managed(environment);
    environment.backUp(instance);
    const BackupRepository repository(environment.backupRoot() / instance.descriptor().slug);
    BackupManifest manifest = repository.completeBackups().front();
    // Starts 72 hours before it finished while the attempts took 25 × 60 + 12 = 1512 seconds (25
    // min 12 s). The manifest is written back over the original.
    manifest.startedAt = manifest.finishedAt - std::chrono::hours(72);
    manifest.attemptsSeconds = 25 * 60 + 12;
    manifest.writeTo(repository.backupDirectory(manifest.backupID));
    MainWindow* window = windowOn(environment, instance.id);
    window->page()->findChild<ui::BackupListRow*>()->setExpanded(true);
    settleWidgets();
    return window;
});

VELTO_SCREEN("instance-page-browse-only", [](testing::UiEnvironment& environment) -> QWidget* {
    InstanceConfig other;
    other.id = orlim::Uuid::random();
    other.name = "Old Lab Server";
    other.url = "https://lab.example.com:8443";
    other.clientID = "lab-reader";
    // The instance exists only as a descriptor in the backup folder, with no saved configuration,
    // and the window is opened on its id.
    BackupRepository(environment.backupRoot() / other.descriptor().slug).writeDescriptor(other.descriptor());
    environment.model();
    environment.settle();
    return windowOn(environment, other.id);
});

VELTO_SCREEN("instance-page-explore-only", [](testing::UiEnvironment& environment) -> QWidget* {
    // The policy is forced before the instance is added and the window built, so the page opens
    // under it.
    environment.forcePolicy({{"AllowBackups", false}});
    const InstanceConfig instance = managed(environment);
    return windowOn(environment, instance.id);
});

VELTO_SCREEN("instance-page-notes", [](testing::UiEnvironment& environment) -> QWidget* {
    const InstanceConfig instance = managed(environment);
    environment.backUp(instance);
    const std::filesystem::path folder = environment.backupRoot() / instance.descriptor().slug;
    // An interrupted backup the next run continues: compared with the newest
    // backup, sealed as the next run's will be, with an item read.
    const BackupRepository repository(folder);
    // The partial backup is named for a start one minute after now, after the backup just taken,
    // and gets a journal holding an empty JSON object.
    const orlim::SysTime started = environment.model().now() + std::chrono::minutes(1);
    const std::filesystem::path partial = repository.partialDirectory(BackupFormat::backupID(started));
    std::filesystem::create_directories(partial);
    std::ofstream(partial / BackupFormat::journalFile) << "{}\n";
    // Compares against the newest complete backup, which must exist, as the backUp above ensures.
    PartialBackupState state(BackupFormat::backupID(started), started, repository.latestComplete()->backupID,
                             BackupOptions{}, 1);
    state.encrypted = true;
    state.instance = instance.descriptor();
    state.save(partial);
    // A lock from another host whose heartbeat is now and that started ten minutes ago, written as
    // pretty JSON into the lock file.
    BackupLock lock;
    lock.host = "Studio";
    lock.user = "admin";
    lock.processID = 4242;
    lock.startedAt = environment.model().now() - std::chrono::minutes(10);
    lock.heartbeat = environment.model().now();
    lock.veltoVersion = "Velto";
    std::ofstream(folder / BackupFormat::lockFile) << orlim::writeJson(lock.toJson(), orlim::JsonLayout::Pretty);
    environment.config().setUserValue<bool>(true, kelvar::ManagedConfigKeys::encryptBackups);
    // A schedule twenty hours ahead, alongside encryption turned on in the user settings, gives
    // the page more notes.
    environment.model().runService().addSchedule(environment.model().now() + std::chrono::hours(20), instance);
    return windowOn(environment, instance.id);
});

VELTO_SCREEN("instance-page-too-soon", [](testing::UiEnvironment& environment) -> QWidget* {
    // Requires 24 hours between backups. The backup just taken makes the following backUpNow too
    // soon, and the screen returns the alert found by its object name.
    environment.setUser("MinimumHoursBetweenBackups", "24");
    const InstanceConfig instance = managed(environment);
    environment.backUp(instance);
    MainWindow* window = windowOn(environment, instance.id);
    window->page()->state().backUpNow();
    environment.settle();
    settleWidgets();
    return testing::shownChild<QMessageBox>(*window->page(), "tooSoonAlert");
});

VELTO_SCREEN("instance-page-delete", [](testing::UiEnvironment& environment) -> QWidget* {
    const InstanceConfig instance = managed(environment);
    environment.backUp(instance);
    MainWindow* window = windowOn(environment, instance.id);
    // Asking to delete the first backup brings up the confirmation returned below.
    window->page()->state().confirmDelete.set(window->page()->state().backups->front());
    settleWidgets();
    return testing::shownChild<QMessageBox>(*window->page(), "deleteConfirmation");
});

}  // namespace velto::screenshots

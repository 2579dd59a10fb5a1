// The Backup Explorer: overview, a section, all changes, a name search, a
// content search in progress, an encrypted backup without its key, a window
// without a backup, and a selected policy (also changed) in the detail pane.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QLineEdit>
#include <QToolButton>

#include <veltocore/archive/backup_encryption.hpp>
#include <veltocore/archive/backup_format.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/archive/object_store.hpp>
#include <veltotest/engine_written_instance.hpp>

#include "../tests/object_detail_backup.hpp"
#include "explorer_window.hpp"
#include "named_child.hpp"
#include "object_detail_pane.hpp"
#include "qt_main_thread.hpp"
#include "screenshot_registry.hpp"

namespace velto::screenshots {

using ui::ExplorerContent;
using ui::ExplorerWindow;

namespace {

constexpr const char* kManyBackupID = "2025-03-02T100000Z";

// The explorer's main thread; it must outlive every window, so it is never deleted.
MainThread& explorerThread() {
    // Created on first use and shared by every window that window() builds, so all screens in one
    // run use the same main-thread object.
    static ui::QtMainThread* thread = new ui::QtMainThread;
    return *thread;
}

// Looks the content widget up by its object name on each call rather than keeping a pointer, so
// the predicates passed to waitUntil always read the window's current child.
ExplorerContent* content(const ExplorerWindow* shown) {
    return testing::namedChild<ExplorerContent>(*shown, "explorerContent");
}

// The locale is fixed to en_US and the time zone to UTC so dates and numbers draw the same on
// every machine. The window is heap-allocated with no parent; the screenshot driver deletes it by
// way of its top-level window once the image is saved. An empty hook means nothing observes search
// progress.
ExplorerWindow* window(testing::UiEnvironment& environment, std::optional<ExplorerTarget> target,
                       std::function<void(ExplorerProgress)> hook = {}) {
    ExplorerContent::Services services;
    services.model = &environment.model();
    // The aliasing constructor with an empty owner gives the window a shared_ptr that never
    // deletes the environment's opener, so the environment must outlive the window.
    services.opener = std::shared_ptr<FileOpener>(std::shared_ptr<void>(), &environment.opener());
    services.locale = "en_US";
    services.timeZone = "UTC";
    services.progressHookForTesting = std::move(hook);
    // A nullopt target is allowed and gives the window with no backup.
    auto* shown = new ExplorerWindow(std::move(target), explorerThread(), services);
    shown->resize(1180, 760);
    shown->show();
    return shown;
}

// Writes real backups through the engine test instance, plain or encrypted, and points the
// explorer at the one named by second(). The root handed over is the parent of the instance
// folder, the folder that holds it.
ExplorerTarget written(testing::UiEnvironment& environment, bool encrypted) {
    // Kept until the process ends: the server it wrote from is not needed after.
    auto* instance = new testing::EngineWrittenInstance(environment.temp() / "explorer", {encrypted});
    return ExplorerTarget{instance->instanceFolder().parent_path().string(), "jamf.test", instance->second().backupID,
                          std::nullopt};
}

// Returns only once the model has a reader, so callers can pick panes or search against an opened
// backup.
ExplorerWindow* loaded(testing::UiEnvironment& environment, ExplorerTarget target) {
    ExplorerWindow* shown = window(environment, std::move(target));
    testing::UiEnvironment::waitUntil([&] { return content(shown)->model().reader.get() != nullptr; });
    return shown;
}

// The list counts as ready only when the model has no pending work and is not loading.
// settleWidgets then runs events so the widgets draw the finished rows.
void waitForList(ExplorerWindow* shown) {
    testing::UiEnvironment::waitUntil([&] {
        return content(shown)->model().pendingWork() == 0 && !content(shown)->model().loading.get();
    });
    settleWidgets();
}

// Builds a backup by hand, without running the engine, with `count` computer items. Each item has
// one "pro" object holding only its name; for example, count 1000 gives ids "0" to "999" named
// Mac-100000 to Mac-100999.
ExplorerTarget manyComputers(testing::UiEnvironment& environment, int count) {
    const std::filesystem::path instance = environment.temp() / "many" / "many.test";
    const ObjectStore store(instance, std::nullopt, std::nullopt);
    SectionIndex index;
    index.sectionID = "computers";
    index.title = "Computers";
    for (int n = 0; n < count; ++n) {
        IndexItem item;
        item.id = std::to_string(n);
        item.name = "Mac-" + std::to_string(100000 + n);
        // putObject stores the JSON text and returns what the item keeps for its "pro" object.
        item.objects = {{"pro", store.putObject(orlim::Json{{"general", {{"name", *item.name}}}}.dump())}};
        index.items.push_back(std::move(item));
    }
    BackupManifest manifest;
    manifest.formatVersion = BackupFormat::formatVersion;
    manifest.backupID = kManyBackupID;
    manifest.instance.name = "Acme Production";
    manifest.instance.url = "https://acme.example.com";
    manifest.instance.slug = "many.test";
    manifest.startedAt = *BackupFormat::dateFromBackupID(kManyBackupID);
    manifest.finishedAt = manifest.startedAt;
    SectionSummary summary;
    summary.id = "computers";
    summary.title = "Computers";
    summary.index = "sections/computers.json";
    // The summary's total matches the number of items written into the index.
    summary.counts.total = count;
    manifest.sections = {summary};
    // The manifest's section path "sections/computers.json" is relative to this folder, so
    // writeIndex must write to exactly that place.
    const auto folder = instance / "backups" / kManyBackupID;
    BackupRepository::writeIndex(index, folder / "sections" / "computers.json", std::nullopt);
    manifest.writeTo(folder);
    return ExplorerTarget{(environment.temp() / "many").string(), "many.test", kManyBackupID, std::nullopt};
}

// The detail backup's policy selected in its section, in a window of `size`.
ExplorerWindow* selectedPolicy(testing::UiEnvironment& environment, bool changed, QSize size) {
    testing::DetailBackup backup = testing::DetailBackup::make(environment);
    // With no reader, nullptr goes back to the driver, which reports "nothing to capture" and
    // counts a failure.
    if (!backup.reader) return nullptr;
    // Takes a further backup in which the policy differs, so the pane has a change to show.
    if (changed) backup.backUpWithAChangedPolicy(environment);
    ExplorerWindow* shown = loaded(environment, ExplorerTarget{environment.backupRoot().string(),
                                                               backup.instance.descriptor().slug,
                                                               backup.reader->manifest().backupID, std::nullopt});
    // The pane is chosen before waitForList, so the wait covers loading the policies section.
    content(shown)->choosePane(ExplorerPane::section("policies"));
    waitForList(shown);
    content(shown)->model().select(backup.row("policies/1"));
    // The detail pane appears only after the selection; the screen waits until it exists and has
    // finished loading.
    testing::UiEnvironment::waitUntil([&] {
        const ui::ObjectDetailPane* pane = content(shown)->findChild<ui::ObjectDetailPane*>("objectDetailPane");
        return pane && pane->isLoaded();
    });
    // The resize comes after loading, and settleWidgets lets the loaded pane lay out at the final
    // size.
    shown->resize(size);
    settleWidgets();
    return shown;
}

}  // namespace

VELTO_SCREEN("explorer-detail-policy", [](testing::UiEnvironment& environment) -> QWidget* {
    return selectedPolicy(environment, false, QSize(1180, 760));
});

VELTO_SCREEN("explorer-detail-changed-policy", [](testing::UiEnvironment& environment) -> QWidget* {
    return selectedPolicy(environment, true, QSize(1180, 760));
});

VELTO_SCREEN("explorer-detail-changed-policy-minimum-size", [](testing::UiEnvironment& environment) -> QWidget* {
    return selectedPolicy(environment, true, ExplorerWindow::kMinimumSize);
});

VELTO_SCREEN("explorer-overview", [](testing::UiEnvironment& environment) -> QWidget* {
    ExplorerWindow* shown = loaded(environment, written(environment, false));
    waitForList(shown);
    return shown;
});

// The "Needs attention" lines wrap in a window of the smallest size.
VELTO_SCREEN("explorer-overview-minimum-size", [](testing::UiEnvironment& environment) -> QWidget* {
    ExplorerWindow* shown = loaded(environment, written(environment, false));
    waitForList(shown);
    shown->resize(ExplorerWindow::kMinimumSize);
    settleWidgets();
    return shown;
});

VELTO_SCREEN("explorer-section-list", [](testing::UiEnvironment& environment) -> QWidget* {
    ExplorerWindow* shown = loaded(environment, written(environment, false));
    content(shown)->choosePane(ExplorerPane::section("policies"));
    waitForList(shown);
    return shown;
});

VELTO_SCREEN("explorer-changes", [](testing::UiEnvironment& environment) -> QWidget* {
    ExplorerWindow* shown = loaded(environment, written(environment, false));
    content(shown)->choosePane(ExplorerPane::changes());
    waitForList(shown);
    ExplorerModel& model = content(shown)->model();
    // Selects the fourth change so the detail pane shows one. The index is not bounds-checked, so
    // the written backup's change list must have at least four rows.
    model.select((*model.rows.get())[3].entry);
    settleWidgets();
    return shown;
});

VELTO_SCREEN("explorer-name-search", [](testing::UiEnvironment& environment) -> QWidget* {
    ExplorerWindow* shown = loaded(environment, written(environment, false));
    testing::namedChild<QLineEdit>(*content(shown), "explorerSearch")->setText("policies");
    // Waiting for rows first keeps waitForList from passing on the state before the search has
    // produced anything.
    testing::UiEnvironment::waitUntil([&] { return !content(shown)->model().rows.get()->empty(); });
    waitForList(shown);
    return shown;
});

VELTO_SCREEN("explorer-content-search", [](testing::UiEnvironment& environment) -> QWidget* {
    ExplorerWindow* shown = loaded(environment, written(environment, false));
    // The scope switches to contents before typing, so the search looks inside objects rather than
    // at names.
    testing::namedChild<QToolButton>(*content(shown), "scopeContents")->click();
    testing::namedChild<QLineEdit>(*content(shown), "explorerSearch")->setText("policies 2");
    testing::UiEnvironment::waitUntil([&] { return !content(shown)->model().rows.get()->empty(); });
    waitForList(shown);
    return shown;
});

VELTO_SCREEN("explorer-content-search-progress", [](testing::UiEnvironment& environment) -> QWidget* {
    // The search waits at its second report until the screen is taken.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int reports = 0;
    };
    // Held by shared_ptr so the hook, which lives in the window's services, keeps the gate alive
    // after this lambda returns.
    auto gate = std::make_shared<Gate>();
    // Each report adds one. On the second, the reporting thread blocks for up to three seconds
    // (wait_for releases the mutex meanwhile), which holds the progress still while the main
    // thread settles and the driver takes the shot.
    ExplorerWindow* shown = window(environment, manyComputers(environment, 1000), [gate](ExplorerProgress) {
        std::unique_lock lock(gate->mutex);
        if (++gate->reports == 2) {
            gate->changed.notify_all();
            gate->changed.wait_for(lock, std::chrono::seconds(3));
        }
    });
    // Waits for the reader directly because this window needs the hook, which loaded() does not
    // pass.
    testing::UiEnvironment::waitUntil([&] { return content(shown)->model().reader.get() != nullptr; });
    testing::namedChild<QToolButton>(*content(shown), "scopeContents")->click();
    testing::namedChild<QLineEdit>(*content(shown), "explorerSearch")->setText("Mac-1004");
    testing::UiEnvironment::waitUntil([&] {
        const auto& progress = content(shown)->model().progress.get();
        // Waits until the model's progress shows exactly 200 items done before settling.
        return progress && progress->done == 200;
    });
    settleWidgets();
    return shown;
});

VELTO_SCREEN("explorer-encrypted-without-key", [](testing::UiEnvironment& environment) -> QWidget* {
    ExplorerTarget target = written(environment, true);
    // Keys are forgotten after the backup is written and before the explorer opens it, so the
    // explorer meets the encrypted backup without its key.
    BackupEncryption::forgetKeys();
    ExplorerWindow* shown = loaded(environment, target);
    waitForList(shown);
    return shown;
});

VELTO_SCREEN("explorer-encrypted-section-without-key", [](testing::UiEnvironment& environment) -> QWidget* {
    ExplorerTarget target = written(environment, true);
    BackupEncryption::forgetKeys();
    ExplorerWindow* shown = loaded(environment, target);
    content(shown)->choosePane(ExplorerPane::section("computers"));
    waitForList(shown);
    return shown;
});

VELTO_SCREEN("explorer-no-backup", [](testing::UiEnvironment& environment) -> QWidget* {
    return window(environment, std::nullopt);
});

VELTO_SCREEN("explorer-minimum-size", [](testing::UiEnvironment& environment) -> QWidget* {
    ExplorerWindow* shown = loaded(environment, written(environment, false));
    content(shown)->choosePane(ExplorerPane::changes());
    waitForList(shown);
    shown->resize(ExplorerWindow::kMinimumSize);
    settleWidgets();
    return shown;
});

}  // namespace velto::screenshots

// The run panel while a backup runs, paused, finished, failed and after a
// simulation; the schedule sheet and the simulation sheet.
#include <QVBoxLayout>

#include <veltocore/catalog/section_catalog.hpp>

#include "run_panel.hpp"
#include "schedule_sheet.hpp"
#include "screenshot_registry.hpp"
#include "simulation_sheet.hpp"
#include "ui_environment.hpp"

namespace velto::screenshots {

namespace {

// The width of the detail column at the main window's minimum size.
constexpr int kColumnWidth = 610;

// Returns the first instance in the model's list. The screens here add no other instance, so it is
// the managed one just added.
InstanceConfig managedInstance(testing::UiEnvironment& environment) {
    environment.addManagedInstance("Acme Production");
    return environment.model().instanceService().instances->front();
}

// The panel in a column as the instance page places it.
QWidget* column(testing::UiEnvironment& environment, const InstanceConfig& instance, bool expandSections = false) {
    // Mirrors the instance page: 16-pixel margins, a stretch under the panel, and the width fixed
    // to kColumnWidth.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* panel = new ui::RunPanel(environment.model(), instance, page);
    layout->addWidget(panel);
    layout->addStretch(1);
    page->setFixedWidth(kColumnWidth);
    if (expandSections) {
        // Sections are expanded before the page is shown, so the height measured below includes
        // them.
        panel->setSectionsExpanded(true);
    }
    page->show();
    // The height is fixed only after the widgets have settled and adjustSize has run, because the
    // size hint depends on the laid-out content. This crops the capture to the panel.
    settleWidgets();
    page->adjustSize();
    page->setFixedHeight(page->sizeHint().height());
    return page;
}

// Builds a finished section summary in which every entry not added counts as unchanged. For
// example, total 47 and added 1 give 1 new and 46 unchanged.
SectionSummary finished(const SectionDefinition& section, std::int64_t total, std::int64_t added) {
    SectionSummary summary;
    summary.id = section.id;
    summary.title = section.title;
    summary.counts.total = total;
    summary.counts.new_ = added;
    summary.counts.unchanged = total - added;
    return summary;
}

}  // namespace

VELTO_SCREEN("run-panel-running", [](testing::UiEnvironment& environment) -> QWidget* {
    const InstanceConfig instance = managedInstance(environment);
    AppModel& model = environment.model();
    // A run fed with the engine's events, caught in the middle of a section.
    auto run = std::make_shared<BackupRun>(instance.id, false, false, model.now());
    model.runService().runs.modify([&](auto& runs) { runs[instance.id] = run; });
    const auto& all = SectionCatalog::primary();
    BackupEvent::Started started;
    started.backupID = "2026-12-14T130000Z";
    // Takes the first twelve sections of the primary catalog; the catalog must hold at least
    // twelve.
    started.sections = std::vector<SectionDefinition>(all.begin(), all.begin() + 12);
    run->apply(started);
    // Finishes five sections with totals 40, 47, 54, 61 and 68, and with 0 to 4 new entries.
    for (int i = 0; i < 5; ++i) {
        run->apply(BackupEvent::SectionStarted{started.sections[i]});
        run->apply(BackupEvent::SectionFinished{finished(started.sections[i], 40 + i * 7, i)});
    }
    // The sixth section is started and given progress but never finished, which leaves the run in
    // the middle of it.
    run->apply(BackupEvent::SectionStarted{started.sections[5]});
    run->apply(BackupEvent::SectionProgress{started.sections[5].id, 138, 412});
    run->apply(BackupEvent::BytesExpected{734'003'200});
    run->apply(BackupEvent::BytesTransferred{215'400'000});
    run->apply(BackupEvent::Note{"Computers: 3 inventory records were changed while they were read and are read again."});
    return column(environment, instance);
});

VELTO_SCREEN("run-panel-paused", [](testing::UiEnvironment& environment) -> QWidget* {
    const InstanceConfig instance = managedInstance(environment);
    AppModel& model = environment.model();
    // Here the column is built before the backup starts, so the panel follows a real run from the
    // service.
    QWidget* page = column(environment, instance);
    model.runService().startBackup(instance, false, false);
    auto run = model.runService().run(instance.id);
    // Pausing waits until the run is inside a section, and the capture waits until the status has
    // actually become paused.
    testing::UiEnvironment::waitUntil([&] { return run->current.get().has_value(); });
    model.runService().pause(*run);
    testing::UiEnvironment::waitUntil([&] { return run->status->kind == BackupRun::Status::Kind::paused; });
    settleWidgets();
    // The height fixed by column() came from the idle panel. It is fixed again for the content of
    // the paused run.
    page->setFixedHeight(page->sizeHint().height());
    return page;
});

VELTO_SCREEN("run-panel-finished", [](testing::UiEnvironment& environment) -> QWidget* {
    const InstanceConfig instance = managedInstance(environment);
    environment.backUp(instance);
    return column(environment, instance, true);
});

VELTO_SCREEN("run-panel-failed", [](testing::UiEnvironment& environment) -> QWidget* {
    const InstanceConfig instance = managedInstance(environment);
    // Gives the server a different secret for the same client id, so the instance's stored
    // credentials no longer match it.
    environment.server().setClientCredentials(environment.server().clientId(), "another secret");
    environment.backUp(instance);
    return column(environment, instance);
});

VELTO_SCREEN("run-panel-simulation-finished", [](testing::UiEnvironment& environment) -> QWidget* {
    const InstanceConfig instance = managedInstance(environment);
    // The true argument makes this backup a simulation, which is what the screen's name says.
    environment.backUp(instance, true);
    return column(environment, instance);
});

VELTO_SCREEN("schedule-sheet", [](testing::UiEnvironment& environment) -> QWidget* {
    const InstanceConfig instance = managedInstance(environment);
    auto* sheet = new ui::ScheduleSheet(environment.model(), instance);
    sheet->open();
    return sheet;
});

VELTO_SCREEN("simulation-sheet", [](testing::UiEnvironment& environment) -> QWidget* {
    const InstanceConfig instance = managedInstance(environment);
    environment.backUp(instance, true);
    auto* sheet = new ui::SimulationSheet(environment.model());
    sheet->open();
    return sheet;
});

VELTO_SCREEN("simulation-sheet-warnings", [](testing::UiEnvironment& environment) -> QWidget* {
    const InstanceConfig instance = managedInstance(environment);
    environment.backUp(instance);
    // A real backup, then a simulation, leaves a presented simulation to copy. The dereference
    // below needs it to be set.
    environment.backUp(instance, true);
    AppModel& model = environment.model();
    // The same outcome with two sections that would not back up.
    BackupRun::SimulationOutcome outcome = *model.runService().presentedSimulation.get();
    // The copy gets a new random id, so it is not the same outcome as the one already presented.
    outcome.id = orlim::Uuid::random();
    auto& sections = outcome.manifest.sections;
    // Copies of the first and last sections keep their other fields. Only the id, title, status
    // and message change, and the section list must not be empty.
    SectionSummary denied = sections.front();
    denied.id = "computers";
    denied.title = "Computers";
    denied.status = SectionSummary::Status::notPermitted;
    denied.message = "The API client lacks the privilege Read Computers.";
    SectionSummary failed = sections.back();
    failed.id = "mobile-devices";
    failed.title = "Mobile Devices";
    failed.status = SectionSummary::Status::failed;
    failed.message = "Jamf Pro answered 500 Internal Server Error for JSSResource/mobiledevices.";
    sections.push_back(failed);
    sections.push_back(denied);
    outcome.bytesToDownload = 1'284'000'000;
    // The edited outcome replaces the presented one before the sheet is built.
    model.runService().presentedSimulation.set(outcome);
    auto* sheet = new ui::SimulationSheet(model);
    sheet->open();
    return sheet;
});

}  // namespace velto::screenshots

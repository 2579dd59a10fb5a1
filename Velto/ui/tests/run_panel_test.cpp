/*
 * Qt tests drive a RunPanel through backup runs held by a UiEnvironment's model, and check what
 * its title, progress bar, labels, report buttons and section list show at each stage. Each test
 * builds an environment with one managed instance and creates a panel for that instance. It then
 * either runs backups against the environment's server or puts hand-made BackupRun objects into
 * the run service's runs map and applies events to them. The panel's redraws depend on the event
 * loop, so checks of later states go through UiEnvironment::waitUntil or settle, while checks made
 * right after a synchronous change read the widgets at once.
 */
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "qtest_registry.hpp"
#include <QToolButton>

#include "run_panel.hpp"
#include <veltomodel/run_panel_content.hpp>
#include "backup_list_section_line.hpp"
#include "named_child.hpp"
#include "ui_environment.hpp"

using namespace velto;
using velto::testing::UiEnvironment;
using velto::testing::namedChild;
using velto::testing::shownToolTip;
using velto::ui::RunPanel;
using RunKind = BackupRun::Status::Kind;

namespace {

// Slow enough replies and enough objects to catch a backup under way.
UiEnvironment::Options slowServer() {
    UiEnvironment::Options options;
    options.data.defaultCount = 12;
    options.replyDelay = std::chrono::milliseconds(3);
    return options;
}

// These helpers find the panel's widgets by object name, so these tests depend on the exact names
// the panel gives its children.
QLabel* label(const RunPanel& panel, const char* name) { return namedChild<QLabel>(panel, name); }
QPushButton* button(const RunPanel& panel, const char* name) { return namedChild<QPushButton>(panel, name); }
QProgressBar* progressBar(const RunPanel& panel) { return namedChild<QProgressBar>(panel, "runProgress"); }
QToolButton* sectionsToggle(const RunPanel& panel) { return namedChild<QToolButton>(panel, "runSectionsToggle"); }
QWidget* sectionList(const RunPanel& panel) { return namedChild(panel, "runSectionList"); }

// Compares the exact title text; the tests mostly use it inside waitUntil predicates to wait for a
// state to appear.
bool titled(const RunPanel& panel, const QString& title) { return label(panel, "runTitle")->text() == title; }

}  // namespace

// QtTest runs each private slot as a separate test, and each slot builds its own environment, so
// no state carries over between them.
class RunPanelTest : public QObject {
    Q_OBJECT

private slots:
    void aBackupShowsItsProgressThenItsOutcome() {
        UiEnvironment environment(slowServer());
        // The default pace of 10 requests a second makes a backup of seconds.
        environment.setUser("MaxRequestsPerSecond", 40);
        environment.addManagedInstance();
        AppModel& model = environment.model();
        const InstanceConfig instance = model.instanceService().instances->front();
        // Placed in a page as the instance page places it.
        QWidget page;
        // The page is the parent and owns the panel, so the raw pointer is never deleted here; the
        // page's destructor frees it.
        auto* placed = new RunPanel(model, instance, &page);
        RunPanel& panel = *placed;
        page.resize(610, 400);
        page.show();
        // With no run yet, the panel has nothing to show and stays hidden.
        QVERIFY(!panel.run());
        QVERIFY(!panel.isVisible());

        model.runService().startBackup(instance, false, false);
        // Starting a backup updates the panel synchronously: it already holds the run, is visible
        // and shows the connecting title before the event loop turns.
        QVERIFY(panel.run());
        QVERIFY(panel.isVisible());
        QCOMPARE(label(panel, "runTitle")->text(), QString("Connecting…"));
        QVERIFY(progressBar(panel)->isVisibleTo(&panel));
        QVERIFY(!label(panel, "runCurrent")->isVisibleTo(&panel));

        // What the panel showed while the backup went on, looked at between
        // the event loop's rounds.
        bool sawProgress = false;
        // sawProgress is latched with ||, so a single round that showed progress is enough even
        // though later rounds show the finished state; the wait ends once the run is no longer
        // active.
        QVERIFY(UiEnvironment::waitUntil([&] {
            sawProgress = sawProgress || (titled(panel, "Backing up…") && progressBar(panel)->value() > 0 &&
                                          label(panel, "runCurrent")->isVisibleTo(&panel) &&
                                          !label(panel, "runCurrent")->text().isEmpty());
            return !panel.run()->status->isActive();
        }));
        QVERIFY(sawProgress);
        environment.settle();
        // The report buttons show up only after the run has ended and the environment has settled,
        // so the test waits for them instead of reading them at once.
        QVERIFY(UiEnvironment::waitUntil([&] { return button(panel, "backupReport")->isVisibleTo(&panel); }));
        QCOMPARE(label(panel, "runTitle")->text(), QString("Backup complete"));
        QVERIFY(!progressBar(panel)->isVisibleTo(&panel));
        QVERIFY(button(panel, "securityReport")->isVisibleTo(&panel));
        QVERIFY(!button(panel, "showResult")->isVisibleTo(&panel));
        const auto& run = *panel.run();
        // The count pairs the run's summaries with its sections, so a run with 9 summaries out of
        // 12 sections would read "Sections (9 of 12)".
        QCOMPARE(sectionsToggle(panel)->text(), QString("Sections (%1 of %2)")
                                                     .arg(run.summaries->size())
                                                     .arg(run.sections->size()));
        QVERIFY(!sectionList(panel)->isVisibleTo(&panel));
        sectionsToggle(panel)->click();
        QVERIFY(sectionList(panel)->isVisibleTo(&panel));
        // Only the four sections switched on have lines; the others are off.
        const auto lines = sectionList(panel)->findChildren<ui::BackupListSectionLine*>();
        QStringList expected;
        // Expected titles follow the run's section order, skipping sections with no summary or a
        // disabled one; the lists are compared in order, so the panel must keep that order too.
        for (const SectionDefinition& section : run.sections.get()) {
            const auto found = run.summaries->find(section.id);
            if (found != run.summaries->end() && found->second.status != SectionSummary::Status::disabled) {
                expected << QString::fromStdString(section.title);
            }
        }
        QCOMPARE(expected.size(), 4);
        QStringList shown;
        for (const auto* line : lines) shown << namedChild<QLabel>(*line, "sectionTitle")->text();
        QCOMPARE(shown, expected);

        // One click must open exactly one file through the environment's opener, and its path must
        // end in security-report.pdf.
        QTest::mouseClick(button(panel, "securityReport"), Qt::LeftButton);
        environment.settle();
        QCOMPARE(environment.opener().opened.size(), std::size_t(1));
        QVERIFY(QString::fromStdString(environment.opener().opened.front()).endsWith("security-report.pdf"));
    }

    void aSecondRunIsPausedResumedAndStopped() {
        UiEnvironment environment(slowServer());
        // The default pace of 10 requests a second makes a backup of seconds.
        environment.setUser("MaxRequestsPerSecond", 40);
        environment.addManagedInstance();
        AppModel& model = environment.model();
        const InstanceConfig instance = model.instanceService().instances->front();
        RunPanel panel(model, instance);
        panel.show();
        // backUp returns the run only after it has ended; here the panel must already be following
        // that same run.
        const auto first = environment.backUp(instance);
        QCOMPARE(first->status->kind, RunKind::finished);
        QCOMPARE(panel.run(), first);
        sectionsToggle(panel)->click();
        QVERIFY(panel.sectionsExpanded());

        model.runService().startBackup(instance, false, false);
        const auto second = model.runService().run(instance.id);
        // The new run is a different object, and switching to it folds the section list the user
        // had opened.
        QVERIFY(second != first);
        QCOMPARE(panel.run(), second);
        QVERIFY(!panel.sectionsExpanded());
        QVERIFY(UiEnvironment::waitUntil([&] { return titled(panel, "Backing up…"); }));
        model.runService().pause(*second);
        QVERIFY(UiEnvironment::waitUntil([&] { return titled(panel, "Paused"); }));
        QVERIFY(progressBar(panel)->isVisibleTo(&panel));
        model.runService().resume(*second);
        QVERIFY(UiEnvironment::waitUntil([&] { return titled(panel, "Backing up…"); }));
        // After cancelling, the test waits until the run is inactive and then settles, because the
        // final title and buttons are only read after both.
        model.runService().cancel(*second);
        QVERIFY(UiEnvironment::waitUntil([&] { return !second->status->isActive(); }));
        environment.settle();
        QCOMPARE(label(panel, "runTitle")->text(), QString("Stopped — the next backup continues from here"));
        QVERIFY(!progressBar(panel)->isVisibleTo(&panel));
        QVERIFY(!button(panel, "backupReport")->isVisibleTo(&panel));
        QVERIFY(!button(panel, "showResult")->isVisibleTo(&panel));
    }

    void progressIsFoldedIntoFewRedraws() {
        UiEnvironment environment;
        environment.addManagedInstance();
        AppModel& model = environment.model();
        const InstanceConfig instance = model.instanceService().instances->front();
        RunPanel panel(model, instance);
        panel.show();
        // The run is made by hand and put straight into the runs map, with no server involved, so
        // every event below is applied synchronously by the test itself.
        auto run = std::make_shared<BackupRun>(instance.id, false, false, model.now());
        model.runService().runs.modify([&](auto& runs) { runs[instance.id] = run; });
        const int followed = panel.redraws();
        BackupEvent::Started started;
        SectionDefinition scripts;
        scripts.id = "scripts";
        scripts.title = "Scripts";
        started.sections = {scripts};
        run->apply(started);
        QCOMPARE(label(panel, "runTitle")->text(), QString("Backing up…"));
        const int running = panel.redraws();
        // The Started event causes exactly one redraw at once, and that redraw is the baseline for
        // the count below.
        QCOMPARE(running, followed + 1);

        run->apply(BackupEvent::SectionStarted{scripts});
        // Ten thousand events are applied without yielding to the event loop; none of them may
        // redraw at once, and they must fold into exactly one redraw later.
        for (int done = 1; done <= 5000; ++done) {
            run->apply(BackupEvent::SectionProgress{"scripts", done, 5000});
            run->apply(BackupEvent::BytesTransferred{1000});
        }
        QCOMPARE(panel.redraws(), running);
        QVERIFY(UiEnvironment::waitUntil([&] { return panel.redraws() > running; }));
        QCOMPARE(panel.redraws(), running + 1);
        QCOMPARE(label(panel, "runCurrent")->text(), QString("Scripts — 5000 of 5000"));
        // 5000 transfers of 1000 bytes add up to 5,000,000 bytes, which the label shows as 5 MB.
        QCOMPARE(label(panel, "runFiles")->text(), QString("Files: 5 MB of 5 MB"));
        // Ends the hand-made run, since no server is there to end it.
        run->status.set(BackupRun::Status::of(RunKind::cancelled));
    }

    void failuresAndSkipsShowTheirTexts() {
        UiEnvironment environment;
        environment.addManagedInstance();
        AppModel& model = environment.model();
        const InstanceConfig instance = model.instanceService().instances->front();
        RunPanel panel(model, instance);
        panel.show();
        // The server's secret no longer matches the client's, so the backup below is refused and
        // ends failed.
        environment.server().setClientCredentials(environment.server().clientId(), "another secret");
        const auto failed = environment.backUp(instance);
        QCOMPARE(failed->status->kind, RunKind::failed);
        QCOMPARE(label(panel, "runTitle")->text(), QString("Backup failed"));
        QCOMPARE(label(panel, "runFailure")->text(), QString::fromStdString(failed->status->message));
        // The failure text must be selectable and shown as plain text, so markup in a server
        // message is never rendered.
        QVERIFY(label(panel, "runFailure")->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(label(panel, "runFailure")->textFormat(), Qt::PlainText);
        // Refused before anything was read: there is nothing to continue from.
        QVERIFY(!label(panel, "runKeptData")->isVisibleTo(&panel));
        // Setting the flag after the run has failed must still show the note, which the panel
        // picks up on a later round.
        failed->keptFetchedData.set(true);
        QVERIFY(UiEnvironment::waitUntil([&] { return label(panel, "runKeptData")->isVisibleTo(&panel); }));
        QCOMPARE(label(panel, "runKeptData")->text(), QString::fromUtf8(RunPanelContent::kKeptDataNote.data(),
                                                                         RunPanelContent::kKeptDataNote.size()));

        // A simulation run replaces the failed one in the panel, and the kept-data note does not
        // carry over to it.
        const auto simulation = environment.backUp(instance, true);
        QCOMPARE(panel.run(), simulation);
        QCOMPARE(label(panel, "runTitle")->text(), QString("Simulation failed"));
        QVERIFY(label(panel, "runFailure")->isVisibleTo(&panel));
        QVERIFY(!label(panel, "runKeptData")->isVisibleTo(&panel));

        auto skipped = std::make_shared<BackupRun>(instance.id, true, false, model.now());
        // Markup in a skip reason must appear literally, because the label is set to plain text.
        skipped->status.set(BackupRun::Status::skipped("<b>Too soon</b> for a backup."));
        model.runService().runs.modify([&](auto& runs) { runs[instance.id] = skipped; });
        QCOMPARE(label(panel, "runTitle")->text(), QString("Scheduled backup skipped"));
        QCOMPARE(label(panel, "runSkip")->text(), QString("<b>Too soon</b> for a backup."));
        QCOMPARE(label(panel, "runSkip")->textFormat(), Qt::PlainText);
        QVERIFY(!label(panel, "runFailure")->isVisibleTo(&panel));
        // A skipped run hides the whole row around the sections toggle, not only the button.
        QVERIFY(sectionsToggle(panel)->parentWidget()->isHidden());
    }

    void aFinishedSimulationShowsItsResultAgain() {
        UiEnvironment environment;
        environment.addManagedInstance();
        AppModel& model = environment.model();
        const InstanceConfig instance = model.instanceService().instances->front();
        RunPanel panel(model, instance);
        panel.show();
        const auto run = environment.backUp(instance, true);
        QCOMPARE(run->status->kind, RunKind::finished);
        QCOMPARE(label(panel, "runTitle")->text(), QString("Simulation finished"));
        QVERIFY(UiEnvironment::waitUntil([&] { return button(panel, "showResult")->isVisibleTo(&panel); }));
        QVERIFY(!button(panel, "backupReport")->isVisibleTo(&panel));
        // Clearing the presented simulation first proves that the click, and not the run's end, is
        // what presents it.
        model.runService().presentedSimulation.set(std::nullopt);
        QTest::mouseClick(button(panel, "showResult"), Qt::LeftButton);
        QVERIFY(model.runService().presentedSimulation.get());
        QCOMPARE(model.runService().presentedSimulation.get()->id, run->simulation.get()->id);
    }

    void theNewestNoteIsCutToTwoLines() {
        UiEnvironment environment;
        environment.addManagedInstance();
        AppModel& model = environment.model();
        const InstanceConfig instance = model.instanceService().instances->front();
        RunPanel panel(model, instance);
        panel.resize(400, 300);
        panel.show();
        auto run = std::make_shared<BackupRun>(instance.id, false, false, model.now());
        model.runService().runs.modify([&](auto& runs) { runs[instance.id] = run; });
        // The older note must give way to the newer one; only the newest note is shown.
        run->apply(BackupEvent::Note{"an older note"});
        QString longNote;
        // Sixty words make a note far longer than two lines at 400 pixels wide, and the markup and
        // image tag at its end must never be rendered.
        for (int i = 0; i < 60; ++i) longNote += QString("word%1 ").arg(i);
        longNote += "<b>x</b><img src=\"/tmp/velto-no-such-image\">";
        run->apply(BackupEvent::Note{longNote.toStdString()});
        QVERIFY(UiEnvironment::waitUntil([&] { return !label(panel, "runNote")->text().isEmpty(); }));
        const QString shown = label(panel, "runNote")->text();
        QVERIFY(shown.startsWith("word0 "));
        QVERIFY(shown.endsWith(QChar(0x2026)));
        // The tooltip keeps the whole note, markup included, while the label shows a shortened
        // text that starts at the first word and ends in an ellipsis.
        QCOMPARE(shownToolTip(label(panel, "runNote")->toolTip()), longNote);
        const int lineHeight = label(panel, "runNote")->fontMetrics().lineSpacing();
        // The shortened label may be at most two lines tall at its current width, with 2 pixels of
        // slack.
        QVERIFY(label(panel, "runNote")->heightForWidth(label(panel, "runNote")->width()) <= 2 * lineHeight + 2);
        run->status.set(BackupRun::Status::of(RunKind::cancelled));
    }
};

// The moc include that follows is needed because RunPanelTest declares Q_OBJECT in this .cpp file.
VELTO_QTEST_MAIN(RunPanelTest)
#include "run_panel_test.moc"

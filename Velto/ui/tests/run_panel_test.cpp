#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "qtest_registry.hpp"
#include <QToolButton>

#include "run_panel.hpp"
#include "backup_list_section_line.hpp"
#include "ui_environment.hpp"

using namespace velto;
using velto::testing::UiEnvironment;
using velto::testing::shownToolTip;
using velto::ui::RunPanel;
using Kind = BackupRun::Status::Kind;

namespace {

// Slow enough replies and enough objects to catch a backup under way.
UiEnvironment::Options slowServer() {
    UiEnvironment::Options options;
    options.data.defaultCount = 12;
    options.replyDelay = std::chrono::milliseconds(3);
    return options;
}

bool titled(const RunPanel& panel, const QString& title) { return panel.titleLabel()->text() == title; }

}  // namespace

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
        auto* placed = new RunPanel(model, instance, &page);
        RunPanel& panel = *placed;
        page.resize(610, 400);
        page.show();
        QVERIFY(!panel.run());
        QVERIFY(!panel.isVisible());

        model.runService().startBackup(instance, false, false);
        QVERIFY(panel.run());
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.titleLabel()->text(), QString("Connecting…"));
        QVERIFY(panel.progressBar()->isVisibleTo(&panel));
        QVERIFY(!panel.currentLabel()->isVisibleTo(&panel));

        // What the panel showed while the backup went on, looked at between
        // the event loop's rounds.
        bool sawProgress = false;
        QVERIFY(UiEnvironment::waitUntil([&] {
            sawProgress = sawProgress || (titled(panel, "Backing up…") && panel.progressBar()->value() > 0 &&
                                          panel.currentLabel()->isVisibleTo(&panel) &&
                                          !panel.currentLabel()->text().isEmpty());
            return !panel.run()->status->isActive();
        }));
        QVERIFY(sawProgress);
        environment.settle();
        QVERIFY(UiEnvironment::waitUntil([&] { return panel.backupReportButton()->isVisibleTo(&panel); }));
        QCOMPARE(panel.titleLabel()->text(), QString("Backup complete"));
        QVERIFY(!panel.progressBar()->isVisibleTo(&panel));
        QVERIFY(panel.securityReportButton()->isVisibleTo(&panel));
        QVERIFY(!panel.showResultButton()->isVisibleTo(&panel));
        const auto& run = *panel.run();
        QCOMPARE(panel.sectionsToggle()->text(), QString("Sections (%1 of %2)")
                                                     .arg(run.summaries->size())
                                                     .arg(run.sections->size()));
        QVERIFY(!panel.sectionList()->isVisibleTo(&panel));
        panel.sectionsToggle()->click();
        QVERIFY(panel.sectionList()->isVisibleTo(&panel));
        // Only the four sections switched on have lines; the others are off.
        const auto lines = panel.sectionList()->findChildren<ui::BackupListSectionLine*>();
        QStringList expected;
        for (const SectionDefinition& section : run.sections.get()) {
            const auto found = run.summaries->find(section.id);
            if (found != run.summaries->end() && found->second.status != SectionSummary::Status::disabled) {
                expected << QString::fromStdString(section.title);
            }
        }
        QCOMPARE(expected.size(), 4);
        QStringList shown;
        for (const auto* line : lines) shown << line->titleLabel()->text();
        QCOMPARE(shown, expected);

        QTest::mouseClick(panel.securityReportButton(), Qt::LeftButton);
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
        const auto first = environment.backUp(instance);
        QCOMPARE(first->status->kind, Kind::finished);
        QCOMPARE(panel.run(), first);
        panel.sectionsToggle()->click();
        QVERIFY(panel.sectionsExpanded());

        model.runService().startBackup(instance, false, false);
        const auto second = model.runService().run(instance.id);
        QVERIFY(second != first);
        QCOMPARE(panel.run(), second);
        QVERIFY(!panel.sectionsExpanded());
        QVERIFY(UiEnvironment::waitUntil([&] { return titled(panel, "Backing up…"); }));
        model.runService().pause(*second);
        QVERIFY(UiEnvironment::waitUntil([&] { return titled(panel, "Paused"); }));
        QVERIFY(panel.progressBar()->isVisibleTo(&panel));
        model.runService().resume(*second);
        QVERIFY(UiEnvironment::waitUntil([&] { return titled(panel, "Backing up…"); }));
        model.runService().cancel(*second);
        QVERIFY(UiEnvironment::waitUntil([&] { return !second->status->isActive(); }));
        environment.settle();
        QCOMPARE(panel.titleLabel()->text(), QString("Stopped — the next backup continues from here"));
        QVERIFY(!panel.progressBar()->isVisibleTo(&panel));
        QVERIFY(!panel.backupReportButton()->isVisibleTo(&panel));
        QVERIFY(!panel.showResultButton()->isVisibleTo(&panel));
    }

    void progressIsFoldedIntoFewRedraws() {
        UiEnvironment environment;
        environment.addManagedInstance();
        AppModel& model = environment.model();
        const InstanceConfig instance = model.instanceService().instances->front();
        RunPanel panel(model, instance);
        panel.show();
        auto run = std::make_shared<BackupRun>(instance.id, false, false, model.now());
        model.runService().runs.modify([&](auto& runs) { runs[instance.id] = run; });
        const int followed = panel.redraws();
        BackupEvent::Started started;
        SectionDefinition scripts;
        scripts.id = "scripts";
        scripts.title = "Scripts";
        started.sections = {scripts};
        run->apply(started);
        QCOMPARE(panel.titleLabel()->text(), QString("Backing up…"));
        const int running = panel.redraws();
        QCOMPARE(running, followed + 1);

        run->apply(BackupEvent::SectionStarted{scripts});
        for (int done = 1; done <= 5000; ++done) {
            run->apply(BackupEvent::SectionProgress{"scripts", done, 5000});
            run->apply(BackupEvent::BytesTransferred{1000});
        }
        QCOMPARE(panel.redraws(), running);
        QVERIFY(UiEnvironment::waitUntil([&] { return panel.redraws() > running; }));
        QCOMPARE(panel.redraws(), running + 1);
        QCOMPARE(panel.currentLabel()->text(), QString("Scripts — 5000 of 5000"));
        QCOMPARE(panel.filesLabel()->text(), QString("Files: 5 MB of 5 MB"));
        run->status.set(BackupRun::Status::of(Kind::cancelled));
    }

    void failuresAndSkipsShowTheirTexts() {
        UiEnvironment environment;
        environment.addManagedInstance();
        AppModel& model = environment.model();
        const InstanceConfig instance = model.instanceService().instances->front();
        RunPanel panel(model, instance);
        panel.show();
        environment.server().setClientCredentials(environment.server().clientId(), "another secret");
        const auto failed = environment.backUp(instance);
        QCOMPARE(failed->status->kind, Kind::failed);
        QCOMPARE(panel.titleLabel()->text(), QString("Backup failed"));
        QCOMPARE(panel.failureLabel()->text(), QString::fromStdString(failed->status->message));
        QVERIFY(panel.failureLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(panel.failureLabel()->textFormat(), Qt::PlainText);
        QVERIFY(panel.keptDataLabel()->isVisibleTo(&panel));

        const auto simulation = environment.backUp(instance, true);
        QCOMPARE(panel.run(), simulation);
        QCOMPARE(panel.titleLabel()->text(), QString("Simulation failed"));
        QVERIFY(panel.failureLabel()->isVisibleTo(&panel));
        QVERIFY(!panel.keptDataLabel()->isVisibleTo(&panel));

        auto skipped = std::make_shared<BackupRun>(instance.id, true, false, model.now());
        skipped->status.set(BackupRun::Status::skipped("<b>Too soon</b> for a backup."));
        model.runService().runs.modify([&](auto& runs) { runs[instance.id] = skipped; });
        QCOMPARE(panel.titleLabel()->text(), QString("Scheduled backup skipped"));
        QCOMPARE(panel.skipLabel()->text(), QString("<b>Too soon</b> for a backup."));
        QCOMPARE(panel.skipLabel()->textFormat(), Qt::PlainText);
        QVERIFY(!panel.failureLabel()->isVisibleTo(&panel));
        QVERIFY(panel.sectionsToggle()->parentWidget()->isHidden());
    }

    void aFinishedSimulationShowsItsResultAgain() {
        UiEnvironment environment;
        environment.addManagedInstance();
        AppModel& model = environment.model();
        const InstanceConfig instance = model.instanceService().instances->front();
        RunPanel panel(model, instance);
        panel.show();
        const auto run = environment.backUp(instance, true);
        QCOMPARE(run->status->kind, Kind::finished);
        QCOMPARE(panel.titleLabel()->text(), QString("Simulation finished"));
        QVERIFY(UiEnvironment::waitUntil([&] { return panel.showResultButton()->isVisibleTo(&panel); }));
        QVERIFY(!panel.backupReportButton()->isVisibleTo(&panel));
        model.runService().presentedSimulation.set(std::nullopt);
        QTest::mouseClick(panel.showResultButton(), Qt::LeftButton);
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
        run->apply(BackupEvent::Note{"an older note"});
        QString longNote;
        for (int i = 0; i < 60; ++i) longNote += QString("word%1 ").arg(i);
        longNote += "<b>x</b><img src=\"/tmp/velto-no-such-image\">";
        run->apply(BackupEvent::Note{longNote.toStdString()});
        QVERIFY(UiEnvironment::waitUntil([&] { return !panel.noteLabel()->text().isEmpty(); }));
        const QString shown = panel.noteLabel()->text();
        QVERIFY(shown.startsWith("word0 "));
        QVERIFY(shown.endsWith(QChar(0x2026)));
        QCOMPARE(shownToolTip(panel.noteLabel()->toolTip()), longNote);
        const int lineHeight = panel.noteLabel()->fontMetrics().lineSpacing();
        QVERIFY(panel.noteLabel()->heightForWidth(panel.noteLabel()->width()) <= 2 * lineHeight + 2);
        run->status.set(BackupRun::Status::of(Kind::cancelled));
    }
};

VELTO_QTEST_MAIN(RunPanelTest)
#include "run_panel_test.moc"

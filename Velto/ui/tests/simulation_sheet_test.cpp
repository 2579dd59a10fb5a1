#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "qtest_registry.hpp"

#include "backup_list_section_line.hpp"
#include "simulation_sheet.hpp"
#include "ui_environment.hpp"

using namespace velto;
using velto::testing::UiEnvironment;
using velto::ui::SimulationSheet;

namespace {

SectionSummary section(const std::string& id, SectionSummary::Status status) {
    SectionSummary summary;
    summary.id = id;
    summary.title = "Title " + id;
    summary.status = status;
    summary.message = "<i>" + id + "</i>";
    return summary;
}

}  // namespace

class SimulationSheetTest : public QObject {
    Q_OBJECT

private slots:
    void aSimulationShowsItsFiguresAndOpensItsReports() {
        UiEnvironment environment;
        environment.addManagedInstance("Acme Production");
        AppModel& model = environment.model();
        const InstanceConfig instance = model.instanceService().instances->front();
        const auto run = environment.backUp(instance, true);
        QCOMPARE(run->status->kind, BackupRun::Status::Kind::finished);
        QVERIFY(model.runService().presentedSimulation.get());
        const BackupRun::SimulationOutcome outcome = *model.runService().presentedSimulation.get();
        QWidget page;
        page.show();
        auto* sheet = new SimulationSheet(model, &page);
        sheet->open();
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->width(), SimulationSheet::kWidth);
        QCOMPARE(sheet->outcome()->id, outcome.id);
        QCOMPARE(sheet->headlineLabel()->text(), QString("A backup would succeed"));
        QVERIFY(sheet->descriptionLabel()->text().startsWith(
            "Simulation of Acme Production: Jamf Pro was read and compared with nothing (there is no backup yet)."));
        QCOMPARE(sheet->figure("Objects")->text(), QString::number(outcome.manifest.totals.objects));
        QCOMPARE(sheet->figure("New or changed")->text(),
                 QString::number(outcome.manifest.totals.newOrChangedObjects));
        QCOMPARE(sheet->figure("Removed")->text(), QString("0"));
        QCOMPARE(sheet->figure("API requests used")->text(), QString::number(outcome.manifest.totals.requests));
        QVERIFY(!sheet->figure("Duration")->text().isEmpty());
        QVERIFY(!sheet->figure("Files to download")->text().isEmpty());
        QVERIFY(!sheet->attentionBox()->isVisibleTo(sheet));

        QVERIFY(sheet->openReportButton()->isVisibleTo(sheet));
        QVERIFY(sheet->securityReportButton()->isVisibleTo(sheet));
        QVERIFY(sheet->revealButton()->isVisibleTo(sheet));
        QTest::mouseClick(sheet->openReportButton(), Qt::LeftButton);
        QTest::mouseClick(sheet->securityReportButton(), Qt::LeftButton);
        QTest::mouseClick(sheet->revealButton(), Qt::LeftButton);
        QCOMPARE(environment.opener().opened,
                 (std::vector<std::string>{outcome.report->string(), outcome.securityReport->string()}));
        QCOMPARE(environment.opener().shown, (std::vector<std::vector<std::filesystem::path>>{{*outcome.report}}));

        QVERIFY(sheet->doneButton()->isDefault());
        QTest::keyClick(sheet, Qt::Key_Return);
        QVERIFY(!sheet->isVisible());
        QVERIFY(!model.runService().presentedSimulation.get());
    }

    void anotherOutcomeReplacesTheShownOneAndEscapeDropsIt() {
        UiEnvironment environment;
        environment.addManagedInstance();
        AppModel& model = environment.model();
        BackupRun::SimulationOutcome first;
        first.manifest.instance.name = "Acme";
        model.runService().presentedSimulation.set(first);
        QWidget page;
        page.show();
        SimulationSheet sheet(model, &page);
        sheet.open();
        QCOMPARE(sheet.headlineLabel()->text(), QString("A backup would succeed"));
        // Nothing written: the button row holds Done alone.
        QVERIFY(!sheet.openReportButton()->isVisibleTo(&sheet));
        QVERIFY(!sheet.securityReportButton()->isVisibleTo(&sheet));
        QVERIFY(!sheet.revealButton()->isVisibleTo(&sheet));
        QVERIFY(sheet.doneButton()->isVisibleTo(&sheet));

        BackupRun::SimulationOutcome second;
        second.manifest.instance.name = "Acme";
        second.manifest.parentBackupID = "2026-12-01T093015Z";
        second.manifest.sections = {section("f", SectionSummary::Status::failed),
                                    section("ok", SectionSummary::Status::complete),
                                    section("np", SectionSummary::Status::notPermitted)};
        second.securityReport = "/tmp/simulation-security.pdf";
        model.runService().presentedSimulation.set(second);
        QCOMPARE(sheet.outcome()->id, second.id);
        QCOMPARE(sheet.headlineLabel()->text(), QString("A backup would finish with warnings"));
        QVERIFY(sheet.attentionBox()->isVisibleTo(&sheet));
        QCOMPARE(sheet.attentionBox()->title(), QString("Needs attention"));
        const auto lines = sheet.attentionLines();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0]->titleLabel()->text(), QString("Title np"));
        QCOMPARE(lines[0]->detailLabel()->text(), QString("no privilege"));
        QCOMPARE(lines[1]->titleLabel()->text(), QString("Title f"));
        QCOMPARE(lines[1]->detailLabel()->text(), QString("<i>f</i>"));
        QCOMPARE(lines[1]->detailLabel()->textFormat(), Qt::PlainText);
        QVERIFY(!sheet.openReportButton()->isVisibleTo(&sheet));
        QVERIFY(sheet.securityReportButton()->isVisibleTo(&sheet));
        QVERIFY(!sheet.revealButton()->isVisibleTo(&sheet));

        QTest::keyClick(&sheet, Qt::Key_Escape);
        QVERIFY(!sheet.isVisible());
        QVERIFY(!model.runService().presentedSimulation.get());
        QVERIFY(environment.opener().opened.empty());
    }

    void anotherInstancesOutcomeWaitsForItsOwnPage() {
        UiEnvironment environment;
        environment.addManagedInstance();
        AppModel& model = environment.model();
        BackupRun::SimulationOutcome mine;
        mine.manifest.instance.id = orlim::Uuid::random();
        model.runService().presentedSimulation.set(mine);
        SimulationSheet sheet(model);
        sheet.open();
        BackupRun::SimulationOutcome other;
        other.manifest.instance.id = orlim::Uuid::random();
        model.runService().presentedSimulation.set(other);
        QCOMPARE(sheet.outcome()->id, mine.id);
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QVERIFY(!sheet.isVisible());
        QVERIFY(model.runService().presentedSimulation.get());
        QCOMPARE(model.runService().presentedSimulation.get()->id, other.id);
    }

    void droppedElsewhereTheSheetCloses() {
        UiEnvironment environment;
        environment.addManagedInstance();
        AppModel& model = environment.model();
        model.runService().presentedSimulation.set(BackupRun::SimulationOutcome{});
        SimulationSheet sheet(model);
        sheet.open();
        QVERIFY(sheet.isVisible());
        int finished = 0;
        QObject::connect(&sheet, &QDialog::finished, [&finished] { ++finished; });
        model.runService().presentedSimulation.set(std::nullopt);
        QVERIFY(!sheet.isVisible());
        QCOMPARE(finished, 1);

        // Shown again, it follows the model as before.
        model.runService().presentedSimulation.set(BackupRun::SimulationOutcome{});
        sheet.open();
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QCOMPARE(finished, 2);
        QVERIFY(!model.runService().presentedSimulation.get());
        BackupRun::SimulationOutcome later;
        model.runService().presentedSimulation.set(later);
        QCOMPARE(sheet.outcome()->id, later.id);
    }
};

VELTO_QTEST_MAIN(SimulationSheetTest)
#include "simulation_sheet_test.moc"

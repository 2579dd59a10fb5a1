/*
 * Drives SimulationSheet against a UiEnvironment model and checks that the sheet mirrors the run
 * service's presentedSimulation value. The tests cover the headline, figures and attention box
 * built from an outcome, report buttons that appear only for reports the outcome has, and the
 * paths those buttons hand to the environment's opener. They also check that a new outcome for the
 * same instance replaces the shown one while the sheet is open. Closing the sheet clears the
 * presented outcome only while that outcome is still the one shown, and clearing the outcome
 * elsewhere closes the sheet.
 */
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "qtest_registry.hpp"

#include "backup_list_section_line.hpp"
#include "simulation_sheet.hpp"
#include "named_child.hpp"
#include "ui_environment.hpp"

using namespace velto;
using velto::testing::UiEnvironment;
using velto::testing::namedChild;
using velto::ui::SimulationSheet;

namespace {

// Builds a section whose title and message come from `id`, and whose message carries markup so a
// test can tell plain display from rendered HTML; for example, id "f" gives title "Title f" and
// message "<i>f</i>".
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
    // Runs a backup through the environment and then opens the sheet over a shown page. The checks
    // cover window modality, the fixed width, and figures taken from the outcome's manifest
    // totals. The attention box stays hidden because no section needs attention.
    void aSimulationShowsItsFiguresAndOpensItsReports() {
        UiEnvironment environment;
        environment.addManagedInstance("Acme Production");
        AppModel& model = environment.model();
        const InstanceConfig instance = model.instanceService().instances->front();
        // The run must finish and leave its outcome in presentedSimulation, because the sheet
        // reads the outcome from there when it opens.
        const auto run = environment.backUp(instance, true);
        QCOMPARE(run->status->kind, BackupRun::Status::Kind::finished);
        QVERIFY(model.runService().presentedSimulation.get());
        // A copy is taken because the model's value is cleared when the sheet closes, and the
        // final checks still need the outcome's report paths.
        const BackupRun::SimulationOutcome outcome = *model.runService().presentedSimulation.get();
        QWidget page;
        page.show();
        // Parented to `page`, so the page owns and deletes the sheet.
        auto* sheet = new SimulationSheet(model, &page);
        sheet->open();
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->width(), SimulationSheet::kWidth);
        QCOMPARE(sheet->outcome()->id, outcome.id);
        QCOMPARE(namedChild<QLabel>(*sheet, "simulationHeadline")->text(), QString("A backup would succeed"));
        QVERIFY(namedChild<QLabel>(*sheet, "simulationDescription")->text().startsWith(
            "Simulation of Acme Production: Jamf Pro was read and compared with nothing (there is no backup yet)."));
        QCOMPARE(namedChild<QLabel>(*sheet, "figure:Objects")->text(), QString::number(outcome.manifest.totals.objects));
        QCOMPARE(namedChild<QLabel>(*sheet, "figure:New or changed")->text(),
                 QString::number(outcome.manifest.totals.newOrChangedObjects));
        QCOMPARE(namedChild<QLabel>(*sheet, "figure:Removed")->text(), QString("0"));
        QCOMPARE(namedChild<QLabel>(*sheet, "figure:API requests used")->text(), QString::number(outcome.manifest.totals.requests));
        QVERIFY(!namedChild<QLabel>(*sheet, "figure:Duration")->text().isEmpty());
        QVERIFY(!namedChild<QLabel>(*sheet, "figure:Files to download")->text().isEmpty());
        QVERIFY(!namedChild<QGroupBox>(*sheet, "attentionBox")->isVisibleTo(sheet));

        QVERIFY(namedChild<QPushButton>(*sheet, "openReport")->isVisibleTo(sheet));
        QVERIFY(namedChild<QPushButton>(*sheet, "securityReport")->isVisibleTo(sheet));
        QVERIFY(namedChild<QPushButton>(*sheet, "revealReport")->isVisibleTo(sheet));
        // The two report buttons open their files in click order, and the reveal button shows the
        // main report. So `opened` ends with two paths and `shown` with one single-path entry.
        QTest::mouseClick(namedChild<QPushButton>(*sheet, "openReport"), Qt::LeftButton);
        QTest::mouseClick(namedChild<QPushButton>(*sheet, "securityReport"), Qt::LeftButton);
        QTest::mouseClick(namedChild<QPushButton>(*sheet, "revealReport"), Qt::LeftButton);
        QCOMPARE(environment.opener().opened,
                 (std::vector<std::string>{outcome.report->string(), outcome.securityReport->string()}));
        QCOMPARE(environment.opener().shown, (std::vector<std::vector<std::filesystem::path>>{{*outcome.report}}));

        // Done is the default button, so Return closes the sheet; closing it this way also clears
        // presentedSimulation.
        QVERIFY(namedChild<QPushButton>(*sheet, "simulationDone")->isDefault());
        QTest::keyClick(sheet, Qt::Key_Return);
        QVERIFY(!sheet->isVisible());
        QVERIFY(!model.runService().presentedSimulation.get());
    }

    // Starts from an outcome with no reports or sections, then sets a second outcome with the same
    // instance name while the sheet is open. The sheet switches to the second outcome without
    // being reopened.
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
        // An outcome with no sections still reads as a success.
        QCOMPARE(namedChild<QLabel>(sheet, "simulationHeadline")->text(), QString("A backup would succeed"));
        // Nothing written: the button row holds Done alone.
        QVERIFY(!namedChild<QPushButton>(sheet, "openReport")->isVisibleTo(&sheet));
        QVERIFY(!namedChild<QPushButton>(sheet, "securityReport")->isVisibleTo(&sheet));
        QVERIFY(!namedChild<QPushButton>(sheet, "revealReport")->isVisibleTo(&sheet));
        QVERIFY(namedChild<QPushButton>(sheet, "simulationDone")->isVisibleTo(&sheet));

        BackupRun::SimulationOutcome second;
        second.manifest.instance.name = "Acme";
        second.manifest.parentBackupID = "2026-12-01T093015Z";
        // One failed, one complete and one not-permitted section. The complete one does not need
        // attention, so the box lists two lines and the headline becomes the warnings variant.
        second.manifest.sections = {section("f", SectionSummary::Status::failed),
                                    section("ok", SectionSummary::Status::complete),
                                    section("np", SectionSummary::Status::notPermitted)};
        second.securityReport = "/tmp/simulation-security.pdf";
        model.runService().presentedSimulation.set(second);
        QCOMPARE(sheet.outcome()->id, second.id);
        QCOMPARE(namedChild<QLabel>(sheet, "simulationHeadline")->text(), QString("A backup would finish with warnings"));
        QVERIFY(namedChild<QGroupBox>(sheet, "attentionBox")->isVisibleTo(&sheet));
        QCOMPARE(namedChild<QGroupBox>(sheet, "attentionBox")->title(), QString("Needs attention"));
        const auto lines = namedChild<QGroupBox>(sheet, "attentionBox")->findChildren<velto::ui::BackupListSectionLine*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(lines.size(), 2);
        // The box does not keep the input order: the not-permitted section is listed first, and
        // its detail is a fixed text rather than its message.
        QCOMPARE(namedChild<QLabel>(*lines[0], "sectionTitle")->text(), QString("Title np"));
        QCOMPARE(namedChild<QLabel>(*lines[0], "sectionDetail")->text(), QString("no privilege"));
        QCOMPARE(namedChild<QLabel>(*lines[1], "sectionTitle")->text(), QString("Title f"));
        QCOMPARE(namedChild<QLabel>(*lines[1], "sectionDetail")->text(), QString("<i>f</i>"));
        // Plain text keeps the message's markup visible as literal characters instead of rendering
        // it as italics.
        QCOMPARE(namedChild<QLabel>(*lines[1], "sectionDetail")->textFormat(), Qt::PlainText);
        // Only the security report path is set on this outcome, so only its button appears.
        QVERIFY(!namedChild<QPushButton>(sheet, "openReport")->isVisibleTo(&sheet));
        QVERIFY(namedChild<QPushButton>(sheet, "securityReport")->isVisibleTo(&sheet));
        QVERIFY(!namedChild<QPushButton>(sheet, "revealReport")->isVisibleTo(&sheet));

        // Escape clears the presented outcome just as Done does, and no report was opened along
        // the way.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QVERIFY(!sheet.isVisible());
        QVERIFY(!model.runService().presentedSimulation.get());
        QVERIFY(environment.opener().opened.empty());
    }

    // Both outcomes have random instance ids. An outcome for another instance, set while the sheet
    // is open, does not replace the shown one. It is also not cleared when the sheet closes, so it
    // stays pending in the model.
    void anotherInstancesOutcomeWaitsForItsOwnPage() {
        UiEnvironment environment;
        environment.addManagedInstance();
        AppModel& model = environment.model();
        BackupRun::SimulationOutcome mine;
        mine.manifest.instance.id = orlim::Uuid::random();
        model.runService().presentedSimulation.set(mine);
        // Built without a parent page here.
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

    // Clearing presentedSimulation from outside closes the sheet and emits finished once. The
    // sheet stays connected to the model afterwards and keeps following later outcomes.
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
        // finished counts both kinds of close, the one driven by the model and the one from
        // Escape.
        QCOMPARE(finished, 2);
        QVERIFY(!model.runService().presentedSimulation.get());
        BackupRun::SimulationOutcome later;
        // Set after the sheet has closed, yet the sheet's outcome still follows it.
        model.runService().presentedSimulation.set(later);
        QCOMPARE(sheet.outcome()->id, later.id);
    }
};

// The generated moc file is included after this line because the Q_OBJECT class is declared in
// this source file.
VELTO_QTEST_MAIN(SimulationSheetTest)
#include "simulation_sheet_test.moc"

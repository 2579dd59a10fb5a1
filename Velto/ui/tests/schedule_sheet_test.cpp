/*
 * Tests ScheduleSheet, the window-modal dialog that adds a scheduled backup run for one instance,
 * against the AppModel of a UiEnvironment. Each case builds a fresh environment with one managed
 * instance and opens the sheet over a shown page widget. It drives the sheet only through the
 * children named scheduleDate, scheduleConfirm and scheduleCancel. It then reads the run service's
 * schedule to see what was stored. The cases cover the accepted path and repeat scheduling, Escape
 * and Cancel, and a forced AllowBackups=false policy.
 */
#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "qtest_registry.hpp"

#include "schedule_sheet.hpp"
#include "named_child.hpp"
#include "ui_environment.hpp"

using namespace velto;
using velto::testing::UiEnvironment;
using velto::testing::namedChild;
using velto::ui::ScheduleSheet;

namespace {

// Converts through milliseconds since the epoch, so dates read from the widget compare directly
// with model.now() and with stored run dates.
orlim::SysTime fromQt(const QDateTime& time) {
    return orlim::SysTime(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
}

}  // namespace

class ScheduleSheetTest : public QObject {
    Q_OBJECT

private slots:
    // Checks the defaults, then accepts with Return and expects exactly one run at the moment
    // shown in the field.
    void returnSchedulesTheChosenMoment() {
        UiEnvironment environment;
        environment.addManagedInstance("Acme Production");
        AppModel& model = environment.model();
        const InstanceConfig instance = model.instanceService().instances->front();
        QWidget page;
        page.show();
        // Read before the sheet exists, so it is a lower bound for every time the sheet computes
        // while it is built and opened.
        const orlim::SysTime before = model.now();
        // Parented to page, so page deletes it when the test ends; the test never deletes it.
        auto* sheet = new ScheduleSheet(model, instance, &page);
        sheet->open();
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->width(), ScheduleSheet::kWidth);
        QCOMPARE(namedChild<QLabel>(*sheet, "scheduleTitle")->text(), QString("Schedule a Backup of Acme Production"));
        QCOMPARE(namedChild<QLabel>(*sheet, "scheduleTitle")->textFormat(), Qt::PlainText);
        // An hour from now; nothing before now on offer.
        const orlim::SysTime initial = fromQt(namedChild<QDateTimeEdit>(*sheet, "scheduleDate")->dateTime());
        // The field keeps no fraction of a second.
        QVERIFY(initial >= before + std::chrono::hours(1) - std::chrono::seconds(1));
        // now() is read after open(), so together with the lower bound above it brackets the
        // one-hour-ahead default.
        QVERIFY(initial <= model.now() + std::chrono::hours(1));
        QVERIFY(fromQt(namedChild<QDateTimeEdit>(*sheet, "scheduleDate")->minimumDateTime()) >= before);
        // The epoch is far below the minimum; the next check expects the field to hold a value no
        // earlier than `before`, not the epoch.
        namedChild<QDateTimeEdit>(*sheet, "scheduleDate")->setDateTime(QDateTime::fromMSecsSinceEpoch(0));
        QVERIFY(fromQt(namedChild<QDateTimeEdit>(*sheet, "scheduleDate")->dateTime()) >= before);

        // Two days ahead is well inside the allowed range, so the field keeps it.
        namedChild<QDateTimeEdit>(*sheet, "scheduleDate")->setDateTime(QDateTime::currentDateTime().addDays(2));
        // Read back from the field rather than reused from the line above, because the field drops
        // the fraction of a second.
        const QDateTime chosen = namedChild<QDateTimeEdit>(*sheet, "scheduleDate")->dateTime();
        // Return is typed into the date field, not the button, so the sheet accepts only through
        // the default button; this check makes that precondition explicit.
        QVERIFY(namedChild<QPushButton>(*sheet, "scheduleConfirm")->isDefault());
        QTest::keyClick(namedChild<QDateTimeEdit>(*sheet, "scheduleDate"), Qt::Key_Return);
        QVERIFY(!sheet->isVisible());
        QCOMPARE(sheet->result(), int(QDialog::Accepted));
        const auto runs = model.runService().scheduledRuns(instance.id);
        QCOMPARE(runs.size(), std::size_t(1));
        QCOMPARE(runs.front().date, fromQt(chosen));
        // The whole schedule also holds one entry, so the run was stored once and only under this
        // instance.
        QCOMPARE(model.runService().schedule->size(), std::size_t(1));

        // The same moment again adds a second run.
        auto* again = new ScheduleSheet(model, instance, &page);
        // A second sheet over the same page; the first one is hidden but still a child of page.
        again->open();
        namedChild<QDateTimeEdit>(*again, "scheduleDate")->setDateTime(chosen);
        // Confirming by mouse here covers the button path that the first sheet reached by
        // keyboard.
        QTest::mouseClick(namedChild<QPushButton>(*again, "scheduleConfirm"), Qt::LeftButton);
        // An identical date is not merged with the existing run; the count grows from 1 to 2.
        QCOMPARE(model.runService().scheduledRuns(instance.id).size(), std::size_t(2));
    }

    // Escape and the Cancel button must both close the sheet without storing a run.
    void escapeAndCancelStoreNothing() {
        UiEnvironment environment;
        environment.addManagedInstance();
        AppModel& model = environment.model();
        const InstanceConfig instance = model.instanceService().instances->front();
        QWidget page;
        page.show();
        // Declared after page, so it is destroyed first and removes itself from page before page
        // is destroyed.
        ScheduleSheet escaped(model, instance, &page);
        escaped.open();
        QTest::keyClick(namedChild<QDateTimeEdit>(escaped, "scheduleDate"), Qt::Key_Escape);
        QVERIFY(!escaped.isVisible());
        QCOMPARE(escaped.result(), int(QDialog::Rejected));
        ScheduleSheet cancelled(model, instance, &page);
        cancelled.open();
        QTest::mouseClick(namedChild<QPushButton>(cancelled, "scheduleCancel"), Qt::LeftButton);
        QVERIFY(!cancelled.isVisible());
        // Checked once at the end, so it covers both the escaped and the cancelled sheet.
        QVERIFY(model.runService().schedule->empty());
    }

    // With AllowBackups forced off, Confirm still closes the sheet but nothing reaches the
    // schedule.
    void nothingIsAddedWhereBackupsAreOff() {
        UiEnvironment environment;
        environment.addManagedInstance();
        environment.forcePolicy({{"AllowBackups", false}});
        AppModel& model = environment.model();
        const InstanceConfig instance = model.instanceService().instances->front();
        // No parent is needed here, because this case checks no modality.
        ScheduleSheet sheet(model, instance);
        sheet.open();
        QTest::mouseClick(namedChild<QPushButton>(sheet, "scheduleConfirm"), Qt::LeftButton);
        QVERIFY(!sheet.isVisible());
        QVERIFY(model.runService().schedule->empty());
    }
};

VELTO_QTEST_MAIN(ScheduleSheetTest)
#include "schedule_sheet_test.moc"

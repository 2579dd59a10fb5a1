/*
 * Exercises InstancePage inside a UiEnvironment: each slot adds a managed instance through
 * managed(), builds a page for it, shows it and calls settle() before checking widgets that it
 * finds by object name. Toolbar buttons are reached through the QAction of an ItemKind and the
 * toolbar's widgetForAction, so each click goes through the button a user would press instead of
 * triggering the action directly. Runs the page starts are observed through the model's
 * runService, with waitUntil polling until a run is no longer active and settle() called again
 * before the page is read. Alerts and sheets are found with shownChild, and several checks read
 * page.state() to confirm that answering a dialog clears the matching state value.
 */
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "qtest_registry.hpp"
#include <QToolBar>

#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/archive/backup_verifier.hpp>

#include "backup_list.hpp"
#include "backup_list_section_line.hpp"
#include "instance_header.hpp"
#include "instance_page.hpp"
#include "instance_page_note.hpp"
#include "schedule_box.hpp"
#include "named_child.hpp"
#include "ui_environment.hpp"

using namespace velto;
using velto::testing::UiEnvironment;
using velto::testing::namedChild;
using velto::testing::shownChild;
using velto::testing::shownToolTip;
using velto::ui::InstancePage;
using ItemKind = velto::ui::InstancePage::ItemKind;

namespace {

// Looks the action up by the object name InstancePage::objectNameOf gives for the kind, so the
// tests depend on that mapping rather than on the action's visible text.
QAction* action(const InstancePage& page, ItemKind kind) { return namedChild<QAction>(page, InstancePage::objectNameOf(kind)); }

// A failing QVERIFY here returns only from this helper; QTest still marks the calling slot as
// failed, and that slot keeps running to its next check.
void click(InstancePage& page, ItemKind kind) {
    // widgetForAction returns null when the action has no widget on the toolbar named
    // instancePageToolbar, which the QVERIFY below turns into a failure instead of a click on
    // null.
    QWidget* button = namedChild<QToolBar>(page, "instancePageToolbar")->widgetForAction(action(page, kind));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

// findChildren searches the whole subtree, so every BackupListRow under the page counts; the tests
// treat front() as the newest backup and back() as the oldest.
QList<ui::BackupListRow*> rows(const InstancePage& page) { return page.findChildren<ui::BackupListRow*>(); }

QLabel* label(const QWidget& root, const char* name) { return namedChild<QLabel>(root, name); }

// Null until an alert named tooSoonAlert is shown, so callers poll it with waitUntil until it
// becomes non-null.
QMessageBox* tooSoonAlert(const InstancePage& page) { return shownChild<QMessageBox>(page, "tooSoonAlert"); }

// Matches on the exact button text, so a changed label makes this return nullptr and the caller's
// check fails; qobject_cast also gives nullptr for a button that is not a QPushButton.
QPushButton* messageButton(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

// Returns front() of the instance list whatever name was passed, so it gives the new instance only
// when the environment held no other instance before.
InstanceConfig managed(UiEnvironment& environment, const std::string& name = "Fake Jamf") {
    environment.addManagedInstance(name);
    return environment.model().instanceService().instances->front();
}

}  // namespace

class InstancePageTest : public QObject {
    Q_OBJECT

private slots:
    // The false flag is the one aBrowseOnlyPageOffersToSetUp sets to true, and {} passes no
    // callbacks.
    void backUpNowEndsWithTheBackupInTheList() {
        UiEnvironment environment;
        const InstanceConfig instance = managed(environment);
        InstancePage page(environment.model(), instance, false, {});
        page.resize(610, 520);
        page.show();
        environment.settle();
        // Before any backup the noBackups label is shown and explore is disabled; both must flip
        // once the first run finishes.
        QVERIFY(label(page, "noBackups")->isVisible());
        QVERIFY(!action(page, ItemKind::explore)->isEnabled());

        click(page, ItemKind::backUpNow);
        // run() may still be null right after the click, so the condition needs a run to exist and
        // also to be no longer active.
        QVERIFY(UiEnvironment::waitUntil([&] {
            auto run = environment.model().runService().run(instance.id);
            return run && !run->status->isActive();
        }));
        environment.settle();
        QCOMPARE(environment.model().runService().run(instance.id)->status->kind, BackupRun::Status::Kind::finished);
        QCOMPARE(rows(page).size(), qsizetype(1));
        QVERIFY(!label(page, "noBackups")->isVisible());
        QVERIFY(action(page, ItemKind::explore)->isEnabled());
        QVERIFY(action(page, ItemKind::backUpNow)->isVisible());
        // With one backup the summary starts with "1 backups · " and goes on with more text, so
        // only that prefix is compared.
        QVERIFY(label(page, "headerSummary")->text().startsWith("1 backups · "));

        ui::BackupListRow* row = rows(page).front();
        // Clicking the disclosure expands the row, which must bring up one line per section, each
        // named "section-" plus the section id.
        QTest::mouseClick(namedChild(*row, "disclosure"), Qt::LeftButton);
        QVERIFY(row->isExpanded());
        auto* buildings = row->findChild<ui::BackupListSectionLine*>("section-buildings");
        QVERIFY(buildings);
        QVERIFY(buildings->isVisible());
        // This is the instance's only backup, so all 3 building objects count as new, which gives
        // "3 · +3 new".
        QCOMPARE(label(*buildings, "sectionDetail")->text(), QString("3 · +3 new"));
        // Switched-off sections have no line.
        QVERIFY(!row->findChild<ui::BackupListSectionLine*>("section-computers"));
    }

    // Both backups are made through the environment before the page exists, so the page must list
    // them as soon as it is built.
    void aBackupIsDeletedAfterTheConfirmation() {
        UiEnvironment environment;
        const InstanceConfig instance = managed(environment);
        environment.backUp(instance);
        environment.backUp(instance);
        InstancePage page(environment.model(), instance, false, {});
        page.show();
        environment.settle();
        QCOMPARE(rows(page).size(), qsizetype(2));
        // The two IDs are read before the delete so the remaining row can be identified by ID
        // afterwards.
        const std::string newest = rows(page).front()->content().backupID;
        const std::string older = rows(page).back()->content().backupID;

        ui::BackupListRow* row = rows(page).front();
        // Expanding the row in code reveals its deleteBackup button without clicking the
        // disclosure.
        row->setExpanded(true);
        auto* remove = namedChild<QPushButton>(*row, "deleteBackup");
        QCOMPARE(remove->text(), QString("Delete…"));
        remove->click();
        QMessageBox* box = shownChild<QMessageBox>(page, "deleteConfirmation");
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->text(), QString("Delete this backup?"));
        QCOMPARE(box->informativeText(), QString("Objects and files that other backups still use are kept."));
        // The confirm button's text carries the backup's ID, so only the button for the newest
        // backup matches "Delete " plus that ID.
        QPushButton* confirm = messageButton(box, QString::fromStdString("Delete " + newest));
        QVERIFY(confirm);
        QCOMPARE(box->buttonRole(confirm), QMessageBox::DestructiveRole);
        QTest::mouseClick(confirm, Qt::LeftButton);
        // Confirming clears state().confirmDelete at once, while the row itself disappears later,
        // which is why the row count is polled.
        QVERIFY(!page.state().confirmDelete->has_value());
        QVERIFY(UiEnvironment::waitUntil([&] { return rows(page).size() == 1; }));
        QCOMPARE(rows(page).front()->content().backupID, older);

        // Reopening the instance folder as a repository and verifying the kept backup shows that
        // the delete removed nothing it still uses, as the informative text promises.
        const BackupRepository repository(page.state().instanceFolder());
        const auto kept = repository.manifest(older);
        QVERIFY(kept);
        // The problem callback ignores each problem; only the total in verified.problems is
        // compared with zero.
        const auto verified = BackupVerifier::verify(repository, *kept, [](const BackupVerifier::Problem&) {});
        QCOMPARE(verified.problems, std::int64_t(0));
    }

    void backingUpTooSoonAsksFirst() {
        UiEnvironment environment;
        // A minimum of 24 hours, so the backup made just below counts as too recent for another
        // one.
        environment.setUser("MinimumHoursBetweenBackups", "24");
        const InstanceConfig instance = managed(environment);
        auto first = environment.backUp(instance);
        InstancePage page(environment.model(), instance, false, {});
        page.show();
        environment.settle();
        QVERIFY(label(page, "headerNextBackup")->isVisible());
        // The 24 hours from the user setting appear as "1 day" in the tooltip.
        QCOMPARE(shownToolTip(label(page, "headerNextBackup")->toolTip()), QString("Minimum time between backups: 1 day"));

        click(page, ItemKind::backUpNow);
        QVERIFY(UiEnvironment::waitUntil([&] { return tooSoonAlert(page) != nullptr; }));
        QMessageBox* box = tooSoonAlert(page);
        QCOMPARE(box->text(), QString("Back up again already?"));
        QVERIFY(box->informativeText().contains("The minimum time between backups is 1 day"));
        QVERIFY(messageButton(box, "Back Up Anyway"));
        QPushButton* cancel = messageButton(box, "Cancel");
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        environment.settle();
        QVERIFY(!page.state().tooSoon->has_value());
        // Cancel must start nothing: run(instance.id) still equals the first run.
        QCOMPARE(environment.model().runService().run(instance.id), first);

        click(page, ItemKind::backUpNow);
        QVERIFY(UiEnvironment::waitUntil([&] { return tooSoonAlert(page) != nullptr; }));
        QTest::mouseClick(messageButton(tooSoonAlert(page), "Back Up Anyway"), Qt::LeftButton);
        // Back Up Anyway replaces the run at once, so the inequality holds without waiting; only
        // the end of the new run is polled.
        QVERIFY(environment.model().runService().run(instance.id) != first);
        QVERIFY(UiEnvironment::waitUntil([&] { return !environment.model().runService().run(instance.id)->status->isActive(); }));
        environment.settle();
        // Two rows: the first backup and the one forced past the minimum time.
        QCOMPARE(rows(page).size(), qsizetype(2));
    }

    void aManagedInstanceHasNoEdit() {
        UiEnvironment environment;
        const InstanceConfig instance = managed(environment);
        // A callback is given in the first slot, yet the header's edit control must stay hidden
        // because the instance is managed.
        InstancePage page(environment.model(), instance, false, {[] {}, nullptr, nullptr});
        page.show();
        environment.settle();
        QVERIFY(namedChild(page, "managedMark")->isVisible());
        QVERIFY(!namedChild(page, "missingSecretMark")->isVisible());
        QVERIFY(!namedChild(page, "headerEdit")->isVisible());
    }

    void anExploreOnlyMacOffersNoBackups() {
        UiEnvironment environment;
        // With AllowBackups forced off every action that starts, schedules or controls a run is
        // hidden, while explore and the folder action stay visible.
        environment.forcePolicy({{"AllowBackups", false}});
        const InstanceConfig instance = managed(environment);
        InstancePage page(environment.model(), instance, false, {});
        page.show();
        environment.settle();
        for (ItemKind kind : {ItemKind::backUpNow, ItemKind::simulate, ItemKind::schedule, ItemKind::pause, ItemKind::stop}) {
            QVERIFY(!action(page, kind)->isVisible());
        }
        QVERIFY(action(page, ItemKind::explore)->isVisible());
        QVERIFY(action(page, ItemKind::showInFinder)->isVisible());
        QVERIFY(namedChild(page, "viewOnlyNote")->isVisible());
        // browseOnlyBox belongs to folder-only pages, so it stays hidden here even though backups
        // are off.
        QVERIFY(!namedChild(page, "browseOnlyBox")->isVisible());

        // No backup yet: no folder to show, and the page says so.
        click(page, ItemKind::showInFinder);
        // The folder does not exist yet, so the opener records nothing and openProblem equals
        // ReportService::nothingThere for that folder.
        QVERIFY(environment.opener().shown.empty());
        QCOMPARE(environment.model().reportService().openProblem.get(), ReportService::nothingThere(page.state().instanceFolder()));
        // Once the folder exists, the same click reaches the opener, which records one call whose
        // first path is the folder.
        std::filesystem::create_directories(page.state().instanceFolder());
        click(page, ItemKind::showInFinder);
        QCOMPARE(environment.opener().shown.size(), std::size_t(1));
        QCOMPARE(environment.opener().shown.front().front(), page.state().instanceFolder());
    }

    void aBrowseOnlyPageOffersToSetUp() {
        UiEnvironment environment;
        environment.model();
        // This instance exists only as a descriptor written under the backup root in a folder
        // named by its slug; it is never added to the instance service.
        InstanceConfig other;
        other.id = orlim::Uuid::random();
        other.name = "Old Lab";
        other.url = "https://lab.example.com";
        BackupRepository(environment.backupRoot() / other.descriptor().slug).writeDescriptor(other.descriptor());
        int setUps = 0;
        // true builds the page as browse-only, and the callback in the second slot counts presses
        // of setUpBackups.
        InstancePage page(environment.model(), other, true, {nullptr, [&] { ++setUps; }, nullptr});
        page.show();
        environment.settle();
        QVERIFY(namedChild(page, "browseOnlyBox")->isVisible());
        QTest::mouseClick(namedChild(page, "setUpBackups"), Qt::LeftButton);
        QCOMPARE(setUps, 1);
        // In browse-only mode "back up now" stays visible but disabled, schedule is disabled, and
        // the folder action stays enabled because the descriptor's folder exists.
        QVERIFY(action(page, ItemKind::backUpNow)->isVisible());
        QVERIFY(!action(page, ItemKind::backUpNow)->isEnabled());
        QVERIFY(!action(page, ItemKind::schedule)->isEnabled());
        QVERIFY(action(page, ItemKind::showInFinder)->isEnabled());
        QVERIFY(!namedChild(page, "headerEdit")->isVisible());
    }

    void theToolbarFollowsTheRunAndStopEndsIt() {
        UiEnvironment::Options options;
        // A 200 ms reply delay keeps the run active long enough for the toolbar checks made right
        // after the click.
        options.replyDelay = std::chrono::milliseconds(200);
        UiEnvironment environment(options);
        const InstanceConfig instance = managed(environment);
        InstancePage page(environment.model(), instance, false, {});
        page.show();
        environment.settle();
        click(page, ItemKind::backUpNow);
        auto run = environment.model().runService().run(instance.id);
        QVERIFY(run);
        QVERIFY(run->status->isActive());
        QVERIFY(action(page, ItemKind::stop)->isVisible());
        QVERIFY(!action(page, ItemKind::backUpNow)->isVisible());
        QVERIFY(!action(page, ItemKind::simulate)->isVisible());
        // Depending on the run's state at that moment, either pause or resume is shown.
        QVERIFY(action(page, ItemKind::pause)->isVisible() || action(page, ItemKind::resume)->isVisible());
        click(page, ItemKind::stop);
        QVERIFY(UiEnvironment::waitUntil([&] { return !run->status->isActive(); }));
        environment.settle();
        // Stop ends the run as cancelled, not finished, and the toolbar returns to "back up now".
        QCOMPARE(run->status->kind, BackupRun::Status::Kind::cancelled);
        QVERIFY(action(page, ItemKind::backUpNow)->isVisible());
        QVERIFY(!action(page, ItemKind::stop)->isVisible());
    }

    void scheduleOpensTheSheetAndRemoveTakesARunAway() {
        UiEnvironment environment;
        const InstanceConfig instance = managed(environment);
        InstancePage page(environment.model(), instance, false, {});
        page.show();
        environment.settle();
        QVERIFY(!namedChild(page, "scheduleBox")->isVisible());
        click(page, ItemKind::schedule);
        auto* sheet = shownChild<QDialog>(page, "scheduleSheet");
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        // state().scheduling is true while the sheet is open, and reject() clears it before the
        // next line runs.
        QVERIFY(*page.state().scheduling);
        sheet->reject();
        QVERIFY(!*page.state().scheduling);

        // The schedule is added through the run service, not the sheet, and scheduleBox still
        // appears, so the page follows the service's schedule list.
        environment.model().runService().addSchedule(environment.model().now() + std::chrono::hours(2), instance);
        QVERIFY(namedChild(page, "scheduleBox")->isVisible());
        // namedChildren returns every match; one scheduled run must give exactly one remove
        // button.
        const auto removes = velto::testing::namedChildren<QPushButton>(page, "removeSchedule");
        QCOMPARE(removes.size(), qsizetype(1));
        QTest::mouseClick(removes.front(), Qt::LeftButton);
        QVERIFY(environment.model().runService().schedule->empty());
        QVERIFY(!namedChild(page, "scheduleBox")->isVisible());
    }

    void onlyThisInstancesSimulationOpensTheSheet() {
        UiEnvironment environment;
        const InstanceConfig instance = managed(environment);
        InstancePage page(environment.model(), instance, false, {});
        page.show();
        environment.settle();
        BackupRun::SimulationOutcome other;
        other.manifest.instance.id = orlim::Uuid::random();
        // An outcome whose manifest has a random instance id belongs to another instance, so the
        // page must not open the sheet.
        environment.model().runService().presentedSimulation.set(other);
        QVERIFY(!shownChild<QDialog>(page, "simulationSheet"));
        BackupRun::SimulationOutcome own;
        // The manifest carries this instance's descriptor, so this outcome opens the sheet.
        own.manifest.instance = instance.descriptor();
        environment.model().runService().presentedSimulation.set(own);
        QVERIFY(shownChild<QDialog>(page, "simulationSheet"));
        QVERIFY(shownChild<QDialog>(page, "simulationSheet")->isVisible());
    }

    void serverSuppliedTextsArePlain() {
        UiEnvironment environment;
        // A name holding markup and an entity must be shown verbatim, as the title comparison
        // below checks.
        const InstanceConfig instance = managed(environment, "<b>Acme</b> &amp; Co");
        environment.backUp(instance);
        InstancePage page(environment.model(), instance, false, {});
        page.show();
        environment.settle();
        QCOMPARE(label(page, "instanceTitle")->text(), QString("<b>Acme</b> &amp; Co"));
        rows(page).front()->setExpanded(true);
        // Setting confirmDelete directly opens the same confirmation that the Delete button opens.
        page.state().confirmDelete.set(page.state().backups->front());
        QMessageBox* confirmation = shownChild<QMessageBox>(page, "deleteConfirmation");
        QVERIFY(confirmation);
        QList<QLabel*> labels = page.findChildren<QLabel*>();
        labels += confirmation->findChildren<QLabel*>();
        int checked = 0;
        for (QLabel* label : labels) {
            if (label->text().isEmpty()) continue;  // symbols
            ++checked;
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
        }
        // More than 10 labels with text must have been checked, so the test cannot pass on a page
        // that built almost no labels.
        QVERIFY(checked > 10);
    }

    void serverSuppliedToolTipsArePlain() {
        // Markup with an img tag whose source does not exist, placed in two server-supplied texts
        // below.
        const QString markup = "<b>x</b><img src=\"/tmp/velto-no-such-image\">";
        UiEnvironment environment;
        // Only the client ID carries the markup; the secret stays the server's own.
        environment.server().setClientCredentials("client " + markup.toStdString(),
                                                  environment.server().clientSecret());
        // Makes the buildings request fail with status 400 and the markup as its body, so the
        // backup's buildings section line has the server's reply to show.
        environment.server().addFault("GET", "/JSSResource/buildings",
                                      velto::testing::Fault::withStatus(400, 1000, markup.toStdString()));
        const InstanceConfig instance = managed(environment);
        environment.backUp(instance);
        InstancePage page(environment.model(), instance, false, {});
        page.show();
        environment.settle();
        rows(page).front()->setExpanded(true);
        QStringList shown;
        for (QWidget* widget : page.findChildren<QWidget*>()) {
            const QString tip = widget->toolTip();
            if (tip.isEmpty()) continue;
            // No tooltip may keep a raw img tag; shownToolTip then turns each tip into the text a
            // user sees.
            QVERIFY2(!tip.contains("<img"), qPrintable(tip));
            shown << shownToolTip(tip);
        }
        // The Client ID and the section line with the server's reply.
        QVERIFY2(std::count_if(shown.begin(), shown.end(), [&](const QString& tip) { return tip.contains(markup); }) >= 2,
                 qPrintable(shown.join('|')));
    }
};

VELTO_QTEST_MAIN(InstancePageTest)
#include "instance_page_test.moc"

#include <QAction>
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
#include "ui_environment.hpp"

using namespace velto;
using velto::testing::UiEnvironment;
using velto::testing::shownToolTip;
using velto::ui::InstancePage;
using Kind = velto::ui::InstancePage::ItemKind;

namespace {

void click(InstancePage& page, Kind kind) {
    QWidget* button = page.toolbar()->widgetForAction(page.action(kind));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

QPushButton* messageButton(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

InstanceConfig managed(UiEnvironment& environment, const std::string& name = "Fake Jamf") {
    environment.addManagedInstance(name);
    return environment.model().instanceService().instances->front();
}

}  // namespace

class InstancePageTest : public QObject {
    Q_OBJECT

private slots:
    void backUpNowEndsWithTheBackupInTheList() {
        UiEnvironment environment;
        const InstanceConfig instance = managed(environment);
        InstancePage page(environment.model(), instance, false, {});
        page.resize(610, 520);
        page.show();
        environment.settle();
        QVERIFY(page.backupList()->emptyLabel()->isVisible());
        QVERIFY(!page.action(Kind::explore)->isEnabled());

        click(page, Kind::backUpNow);
        QVERIFY(UiEnvironment::waitUntil([&] {
            auto run = environment.model().runService().run(instance.id);
            return run && !run->status->isActive();
        }));
        environment.settle();
        QCOMPARE(environment.model().runService().run(instance.id)->status->kind, BackupRun::Status::Kind::finished);
        QCOMPARE(page.backupList()->rows().size(), std::size_t(1));
        QVERIFY(!page.backupList()->emptyLabel()->isVisible());
        QVERIFY(page.action(Kind::explore)->isEnabled());
        QVERIFY(page.action(Kind::backUpNow)->isVisible());
        QVERIFY(page.header()->summaryLabel()->text().startsWith("1 backups · "));

        ui::BackupListRow* row = page.backupList()->rows().front();
        QTest::mouseClick(row->disclosure(), Qt::LeftButton);
        QVERIFY(row->isExpanded());
        auto* buildings = row->findChild<ui::BackupListSectionLine*>("section-buildings");
        QVERIFY(buildings);
        QVERIFY(buildings->isVisible());
        QCOMPARE(buildings->detailLabel()->text(), QString("3 · +3 new"));
        // Switched-off sections have no line.
        QVERIFY(!row->findChild<ui::BackupListSectionLine*>("section-computers"));
    }

    void aBackupIsDeletedAfterTheConfirmation() {
        UiEnvironment environment;
        const InstanceConfig instance = managed(environment);
        environment.backUp(instance);
        environment.backUp(instance);
        InstancePage page(environment.model(), instance, false, {});
        page.show();
        environment.settle();
        QCOMPARE(page.backupList()->rows().size(), std::size_t(2));
        const std::string newest = page.backupList()->rows().front()->content().backupID;
        const std::string older = page.backupList()->rows().back()->content().backupID;

        ui::BackupListRow* row = page.backupList()->rows().front();
        row->setExpanded(true);
        QVERIFY(row->button("Delete…"));
        row->button("Delete…")->click();
        QMessageBox* box = page.deleteConfirmation();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->text(), QString("Delete this backup?"));
        QCOMPARE(box->informativeText(), QString("Objects and files that other backups still use are kept."));
        QPushButton* remove = messageButton(box, QString::fromStdString("Delete " + newest));
        QVERIFY(remove);
        QCOMPARE(box->buttonRole(remove), QMessageBox::DestructiveRole);
        QTest::mouseClick(remove, Qt::LeftButton);
        QVERIFY(!page.state().confirmDelete->has_value());
        QVERIFY(UiEnvironment::waitUntil([&] { return page.backupList()->rows().size() == 1; }));
        QCOMPARE(page.backupList()->rows().front()->content().backupID, older);

        const BackupRepository repository(page.state().instanceFolder());
        const auto kept = repository.manifest(older);
        QVERIFY(kept);
        const auto verified = BackupVerifier::verify(repository, *kept, [](const BackupVerifier::Problem&) {});
        QCOMPARE(verified.problems, std::int64_t(0));
    }

    void backingUpTooSoonAsksFirst() {
        UiEnvironment environment;
        environment.setUser("MinimumHoursBetweenBackups", "24");
        const InstanceConfig instance = managed(environment);
        auto first = environment.backUp(instance);
        InstancePage page(environment.model(), instance, false, {});
        page.show();
        environment.settle();
        QVERIFY(page.header()->nextBackupLabel()->isVisible());
        QCOMPARE(shownToolTip(page.header()->nextBackupLabel()->toolTip()), QString("Minimum time between backups: 1 day"));

        click(page, Kind::backUpNow);
        QVERIFY(UiEnvironment::waitUntil([&] { return page.tooSoonAlert() != nullptr; }));
        QMessageBox* box = page.tooSoonAlert();
        QCOMPARE(box->text(), QString("Back up again already?"));
        QVERIFY(box->informativeText().contains("The minimum time between backups is 1 day"));
        QVERIFY(messageButton(box, "Back Up Anyway"));
        QPushButton* cancel = messageButton(box, "Cancel");
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        environment.settle();
        QVERIFY(!page.state().tooSoon->has_value());
        QCOMPARE(environment.model().runService().run(instance.id), first);

        click(page, Kind::backUpNow);
        QVERIFY(UiEnvironment::waitUntil([&] { return page.tooSoonAlert() != nullptr; }));
        QTest::mouseClick(messageButton(page.tooSoonAlert(), "Back Up Anyway"), Qt::LeftButton);
        QVERIFY(environment.model().runService().run(instance.id) != first);
        QVERIFY(UiEnvironment::waitUntil(
            [&] { return !environment.model().runService().run(instance.id)->status->isActive(); }));
        environment.settle();
        QCOMPARE(page.backupList()->rows().size(), std::size_t(2));
    }

    void aManagedInstanceHasNoEdit() {
        UiEnvironment environment;
        const InstanceConfig instance = managed(environment);
        InstancePage page(environment.model(), instance, false, {[] {}, nullptr, nullptr});
        page.show();
        environment.settle();
        QVERIFY(page.header()->managedMark()->isVisible());
        QVERIFY(!page.header()->missingSecretMark()->isVisible());
        QVERIFY(!page.header()->editButton()->isVisible());
    }

    void anExploreOnlyMacOffersNoBackups() {
        UiEnvironment environment;
        environment.forcePolicy({{"AllowBackups", false}});
        const InstanceConfig instance = managed(environment);
        InstancePage page(environment.model(), instance, false, {});
        page.show();
        environment.settle();
        for (Kind kind : {Kind::backUpNow, Kind::simulate, Kind::schedule, Kind::pause, Kind::stop}) {
            QVERIFY(!page.action(kind)->isVisible());
        }
        QVERIFY(page.action(Kind::explore)->isVisible());
        QVERIFY(page.action(Kind::showInFinder)->isVisible());
        QVERIFY(page.viewOnlyNote()->isVisible());
        QVERIFY(!page.browseOnlyBox()->isVisible());

        // No backup yet: no folder to show, and the page says so.
        click(page, Kind::showInFinder);
        QVERIFY(environment.opener().shown.empty());
        QCOMPARE(environment.model().reportService().openProblem.get(),
                 ReportService::nothingThere(page.state().instanceFolder()));
        std::filesystem::create_directories(page.state().instanceFolder());
        click(page, Kind::showInFinder);
        QCOMPARE(environment.opener().shown.size(), std::size_t(1));
        QCOMPARE(environment.opener().shown.front().front(), page.state().instanceFolder());
    }

    void aBrowseOnlyPageOffersToSetUp() {
        UiEnvironment environment;
        environment.model();
        InstanceConfig other;
        other.id = orlim::Uuid::random();
        other.name = "Old Lab";
        other.url = "https://lab.example.com";
        BackupRepository(environment.backupRoot() / other.descriptor().slug).writeDescriptor(other.descriptor());
        int setUps = 0;
        InstancePage page(environment.model(), other, true, {nullptr, [&] { ++setUps; }, nullptr});
        page.show();
        environment.settle();
        QVERIFY(page.browseOnlyBox()->isVisible());
        QTest::mouseClick(page.setUpButton(), Qt::LeftButton);
        QCOMPARE(setUps, 1);
        QVERIFY(page.action(Kind::backUpNow)->isVisible());
        QVERIFY(!page.action(Kind::backUpNow)->isEnabled());
        QVERIFY(!page.action(Kind::schedule)->isEnabled());
        QVERIFY(page.action(Kind::showInFinder)->isEnabled());
        QVERIFY(!page.header()->editButton()->isVisible());
    }

    void theToolbarFollowsTheRunAndStopEndsIt() {
        UiEnvironment::Options options;
        options.replyDelay = std::chrono::milliseconds(200);
        UiEnvironment environment(options);
        const InstanceConfig instance = managed(environment);
        InstancePage page(environment.model(), instance, false, {});
        page.show();
        environment.settle();
        click(page, Kind::backUpNow);
        auto run = environment.model().runService().run(instance.id);
        QVERIFY(run);
        QVERIFY(run->status->isActive());
        QVERIFY(page.action(Kind::stop)->isVisible());
        QVERIFY(!page.action(Kind::backUpNow)->isVisible());
        QVERIFY(!page.action(Kind::simulate)->isVisible());
        QVERIFY(page.action(Kind::pause)->isVisible() || page.action(Kind::resume)->isVisible());
        click(page, Kind::stop);
        QVERIFY(UiEnvironment::waitUntil([&] { return !run->status->isActive(); }));
        environment.settle();
        QCOMPARE(run->status->kind, BackupRun::Status::Kind::cancelled);
        QVERIFY(page.action(Kind::backUpNow)->isVisible());
        QVERIFY(!page.action(Kind::stop)->isVisible());
    }

    void scheduleOpensTheSheetAndRemoveTakesARunAway() {
        UiEnvironment environment;
        const InstanceConfig instance = managed(environment);
        InstancePage page(environment.model(), instance, false, {});
        page.show();
        environment.settle();
        QVERIFY(!page.scheduleBox()->isVisible());
        click(page, Kind::schedule);
        QVERIFY(page.scheduleSheet());
        QVERIFY(page.scheduleSheet()->isVisible());
        QVERIFY(*page.state().scheduling);
        page.scheduleSheet()->reject();
        QVERIFY(!*page.state().scheduling);

        environment.model().runService().addSchedule(environment.model().now() + std::chrono::hours(2), instance);
        QVERIFY(page.scheduleBox()->isVisible());
        QCOMPARE(page.scheduleBox()->removeButtons().size(), qsizetype(1));
        QTest::mouseClick(page.scheduleBox()->removeButtons().front(), Qt::LeftButton);
        QVERIFY(environment.model().runService().schedule->empty());
        QVERIFY(!page.scheduleBox()->isVisible());
    }

    void onlyThisInstancesSimulationOpensTheSheet() {
        UiEnvironment environment;
        const InstanceConfig instance = managed(environment);
        InstancePage page(environment.model(), instance, false, {});
        page.show();
        environment.settle();
        BackupRun::SimulationOutcome other;
        other.manifest.instance.id = orlim::Uuid::random();
        environment.model().runService().presentedSimulation.set(other);
        QVERIFY(!page.simulationSheet());
        BackupRun::SimulationOutcome own;
        own.manifest.instance = instance.descriptor();
        environment.model().runService().presentedSimulation.set(own);
        QVERIFY(page.simulationSheet());
        QVERIFY(page.simulationSheet()->isVisible());
    }

    void serverSuppliedTextsArePlain() {
        UiEnvironment environment;
        const InstanceConfig instance = managed(environment, "<b>Acme</b> &amp; Co");
        environment.backUp(instance);
        InstancePage page(environment.model(), instance, false, {});
        page.show();
        environment.settle();
        QCOMPARE(page.header()->nameLabel()->text(), QString("<b>Acme</b> &amp; Co"));
        page.backupList()->rows().front()->setExpanded(true);
        page.state().confirmDelete.set(page.state().backups->front());
        QVERIFY(page.deleteConfirmation());
        QList<QLabel*> labels = page.findChildren<QLabel*>();
        labels += page.deleteConfirmation()->findChildren<QLabel*>();
        int checked = 0;
        for (QLabel* label : labels) {
            if (label->text().isEmpty()) continue;  // symbols
            ++checked;
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
        }
        QVERIFY(checked > 10);
    }

    void serverSuppliedToolTipsArePlain() {
        const QString markup = "<b>x</b><img src=\"/tmp/velto-no-such-image\">";
        UiEnvironment environment;
        environment.server().setClientCredentials("client " + markup.toStdString(),
                                                  environment.server().clientSecret());
        environment.server().addFault("GET", "/JSSResource/buildings",
                                      velto::testing::Fault::withStatus(400, 1000, markup.toStdString()));
        const InstanceConfig instance = managed(environment);
        environment.backUp(instance);
        InstancePage page(environment.model(), instance, false, {});
        page.show();
        environment.settle();
        page.backupList()->rows().front()->setExpanded(true);
        QStringList shown;
        for (QWidget* widget : page.findChildren<QWidget*>()) {
            const QString tip = widget->toolTip();
            if (tip.isEmpty()) continue;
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

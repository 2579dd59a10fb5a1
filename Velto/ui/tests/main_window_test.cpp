#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

#include "qtest_registry.hpp"
#include <QTreeView>

#include <veltocore/archive/backup_repository.hpp>

#include "backup_folder_footer.hpp"
#include "empty_state_view.hpp"
#include "instance_sidebar.hpp"
#include "main_window.hpp"
#include "ui_environment.hpp"

using namespace velto;
using velto::testing::UiEnvironment;
using velto::testing::shownToolTip;
using velto::ui::InstanceSidebar;
using velto::ui::MainWindow;

namespace {

QStringList rowTitles(const InstanceSidebar& sidebar, int section) {
    QStringList titles;
    const QModelIndex header = sidebar.rows()->index(section, 0);
    for (int r = 0; r < sidebar.rows()->rowCount(header); ++r) {
        titles << sidebar.rows()->index(r, 0, header).data().toString();
    }
    return titles;
}

InstanceConfig folderOnlyInstance(const std::filesystem::path& root) {
    InstanceConfig other;
    other.id = orlim::Uuid::random();
    other.name = "Old Lab";
    other.url = "https://lab.example.com";
    BackupRepository(root / other.descriptor().slug).writeDescriptor(other.descriptor());
    return other;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void emptyWindowOffersToAddAnInstance() {
        UiEnvironment environment;
        MainWindow window(environment.model(), {});
        window.show();
        QCOMPARE(window.minimumSize(), MainWindow::kMinimumSize);
        QCOMPARE(window.sidebar()->rows()->rowCount(), 1);
        QCOMPARE(window.sidebar()->rows()->index(0, 0).data().toString(), QString("Jamf Pro instances"));
        QVERIFY(rowTitles(*window.sidebar(), 0).isEmpty());
        QVERIFY(window.page() == nullptr);
        QVERIFY(window.emptyState()->isVisible());
        QCOMPARE(window.emptyState()->titleLabel()->text(), QString("No Jamf Pro instance"));
        QVERIFY(window.emptyState()->actionButton()->isVisible());
        QCOMPARE(window.emptyState()->actionButton()->text(), QString("Add Instance…"));
        QVERIFY(window.addInstanceAction()->isEnabled());
        QCOMPARE(window.addInstanceAction()->toolTip(), QString("Add a Jamf Pro instance"));

        QTest::mouseClick(window.emptyState()->actionButton(), Qt::LeftButton);
        QVERIFY(window.editor() != nullptr);
        QVERIFY(window.editor()->isVisible());
        QCOMPARE(window.editor()->windowModality(), Qt::WindowModal);
        QCOMPARE(window.editor()->windowTitle(), QString("Add Jamf Pro Instance"));
    }

    void organisationThatManagesInstancesHidesAdding() {
        UiEnvironment environment;
        environment.forcePolicy({{"AllowUserInstances", false}});
        MainWindow window(environment.model(), {});
        window.show();
        QVERIFY(!window.addInstanceAction()->isEnabled());
        QCOMPARE(window.addInstanceAction()->toolTip(), QString("Instances are managed by your organisation"));
        QVERIFY(!window.emptyState()->actionButton()->isVisible());
        window.addInstance();
        QVERIFY(window.editor() == nullptr);
    }

    void sidebarListsManagedAndFolderOnlyInstancesAndFollowsTheSelection() {
        UiEnvironment environment;
        environment.addManagedInstance("Acme <b>Prod</b>");
        const InstanceConfig other = folderOnlyInstance(environment.backupRoot());
        AppModel& model = environment.model();
        MainWindow window(model, {});
        window.show();
        InstanceSidebar& sidebar = *window.sidebar();
        QCOMPARE(sidebar.rows()->rowCount(), 2);
        QCOMPARE(rowTitles(sidebar, 0), QStringList{"Acme <b>Prod</b>"});
        QCOMPARE(rowTitles(sidebar, 1), QStringList{"Old Lab"});
        const QModelIndex managed = sidebar.rows()->index(0, 0, sidebar.rows()->index(0, 0));
        QVERIFY(managed.data(InstanceSidebar::ManagedRole).toBool());
        QCOMPARE(shownToolTip(managed.data(Qt::ToolTipRole).toString()), QString("Managed by your organisation"));
        const orlim::Uuid managedID = model.instanceService().instances->front().id;
        QVERIFY(sidebar.menuItems(managedID).empty());
        window.editInstance(model.instanceService().instances->front());
        QVERIFY(window.editor() == nullptr);

        // Choosing a row selects the instance in the model; the page follows.
        sidebar.list()->setCurrentIndex(managed);
        QCOMPARE(*model.instanceService().selection, std::optional(managedID));
        QVERIFY(window.page() != nullptr);
        QVERIFY(!window.page()->browseOnly());
        auto* title = window.page()->findChild<QLabel*>("instanceTitle");
        QVERIFY(title);
        QCOMPARE(title->textFormat(), Qt::PlainText);

        model.instanceService().selection.set(other.id);
        QVERIFY(window.page() != nullptr);
        QVERIFY(window.page()->browseOnly());
        QCOMPARE(sidebar.list()->currentIndex().data().toString(), QString("Old Lab"));

        model.instanceService().selection.set(std::nullopt);
        QVERIFY(window.page() == nullptr);
        QVERIFY(window.emptyState()->isVisible());
    }

    void footerShowsTheBackupFolderAndWhereItLives() {
        UiEnvironment environment;
        environment.setUser("BackupFolder", (environment.temp() / "A very long folder name that will not fit").string());
        MainWindow window(environment.model(), {});
        window.show();
        ui::BackupFolderFooter* footer = window.sidebar()->footer();
        QCOMPARE(footer->symbolName(), QString("externaldrive"));
        QCOMPARE(footer->locationLabel()->text(), QString("Local disk"));
        QCOMPARE(shownToolTip(footer->toolTip()),
                 QString::fromStdString((environment.temp() / "A very long folder name that will not fit").string()));
        QVERIFY(footer->folderLabel()->text().contains(QChar(0x2026)));
    }

    void reportProblemIsShownUntilDismissed() {
        UiEnvironment environment;
        AppModel& model = environment.model();
        MainWindow window(model, {});
        window.show();
        QVERIFY(window.reportAlert() == nullptr);
        model.reportService().reportProblem.set(std::string("The report <i>x</i> can't be opened."));
        QMessageBox* alert = window.reportAlert();
        QVERIFY(alert);
        QVERIFY(alert->isVisible());
        QCOMPARE(alert->windowTitle(), QString("Report"));
        QCOMPARE(alert->textFormat(), Qt::PlainText);
        QCOMPARE(alert->text(), QString("The report <i>x</i> can't be opened."));
        QCOMPARE(alert->buttons().size(), 1);
        QTest::mouseClick(alert->buttons().front(), Qt::LeftButton);
        QCOMPARE(*model.reportService().reportProblem, std::optional<std::string>());
        QTRY_VERIFY(window.reportAlert() == nullptr);
    }

    void adminGuideItemFollowsTheFolder() {
        UiEnvironment environment;
        bool present = false;
        MainWindow::Commands commands;
        commands.hasAdminGuide = [&] { return present; };
        MainWindow window(environment.model(), commands);
        QVERIFY(!window.adminGuideAction()->isEnabled());
        present = true;
        window.refreshCommands();
        QVERIFY(window.adminGuideAction()->isEnabled());
    }
};

VELTO_QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"

/*
 * Checks MainWindow against a UiEnvironment: the sidebar tree named instanceList, the empty state
 * shown while no page is selected, the add-instance action and its editor, the backup-folder
 * footer, the report alert and the admin-guide command. The sidebar model has one top-level row
 * per section with instance rows beneath it, which rowTitles reads by section index. Several slots
 * drive the window by changing the model, such as the instance selection or the report problem,
 * and then check that the page, the list and the alerts follow.
 */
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
#include "named_child.hpp"
#include "ui_environment.hpp"

using namespace velto;
using velto::testing::UiEnvironment;
using velto::testing::namedChild;
using velto::testing::shownChild;
using velto::testing::shownToolTip;
using velto::ui::InstanceSidebar;
using velto::ui::MainWindow;

namespace {

QTreeView* list(const MainWindow& window) { return namedChild<QTreeView>(window, "instanceList"); }
// The tree's model: each top-level row is a section header and its children are instance rows.
QAbstractItemModel* rows(const MainWindow& window) { return list(window)->model(); }

// Returns the column-0 texts of the children of top-level row `section`, in display order; a
// section with no children gives an empty list.
QStringList rowTitles(const MainWindow& window, int section) {
    QStringList titles;
    const QModelIndex header = rows(window)->index(section, 0);
    for (int r = 0; r < rows(window)->rowCount(header); ++r) {
        titles << rows(window)->index(r, 0, header).data().toString();
    }
    return titles;
}

InstanceSidebar& sidebarOf(const MainWindow& window) { return *namedChild<InstanceSidebar>(window, "instanceSidebar"); }
QWidget* emptyState(const MainWindow& window) { return namedChild(window, "emptyState"); }
QPushButton* emptyAction(const MainWindow& window) {
    return namedChild<QPushButton>(*emptyState(window), "emptyStateAction");
}
QAction* action(const MainWindow& window, const char* name) { return namedChild<QAction>(window, name); }

// Writes only a descriptor into root / slug, so the instance is known from the backup folder and
// never enters the instance service.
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
        // With no instances the model still has one section row, the instances header, and it has
        // no children.
        QCOMPARE(rows(window)->rowCount(), 1);
        QCOMPARE(rows(window)->index(0, 0).data().toString(), QString("Jamf Pro instances"));
        QVERIFY(rowTitles(window, 0).isEmpty());
        // No page exists, so the empty state with its add button fills the window.
        QVERIFY(window.page() == nullptr);
        QVERIFY(emptyState(window)->isVisible());
        QCOMPARE(namedChild<QLabel>(*emptyState(window), "emptyStateTitle")->text(), QString("No Jamf Pro instance"));
        QVERIFY(emptyAction(window)->isVisible());
        QCOMPARE(emptyAction(window)->text(), QString("Add Instance…"));
        QVERIFY(action(window, "addInstance")->isEnabled());
        QCOMPARE(action(window, "addInstance")->toolTip(), QString("Add a Jamf Pro instance"));

        // The empty state's button opens the editor as a window-modal sheet with the add title.
        QTest::mouseClick(emptyAction(window), Qt::LeftButton);
        QVERIFY(window.editor() != nullptr);
        QVERIFY(window.editor()->isVisible());
        QCOMPARE(window.editor()->windowModality(), Qt::WindowModal);
        QCOMPARE(window.editor()->windowTitle(), QString("Add Jamf Pro Instance"));
    }

    void organisationThatManagesInstancesHidesAdding() {
        UiEnvironment environment;
        // With AllowUserInstances forced off the action is disabled with an explanatory tooltip
        // and the empty-state button is hidden.
        environment.forcePolicy({{"AllowUserInstances", false}});
        MainWindow window(environment.model(), {});
        window.show();
        QVERIFY(!action(window, "addInstance")->isEnabled());
        QCOMPARE(action(window, "addInstance")->toolTip(), QString("Instances are managed by your organisation"));
        QVERIFY(!emptyAction(window)->isVisible());
        // Calling addInstance directly still creates no editor, so the window checks the policy
        // itself and not only the button.
        window.addInstance();
        QVERIFY(window.editor() == nullptr);
    }

    void sidebarListsManagedAndFolderOnlyInstancesAndFollowsTheSelection() {
        UiEnvironment environment;
        // A name with markup must appear in the sidebar exactly as typed.
        environment.addManagedInstance("Acme <b>Prod</b>");
        const InstanceConfig other = folderOnlyInstance(environment.backupRoot());
        AppModel& model = environment.model();
        MainWindow window(model, {});
        window.show();
        InstanceSidebar& sidebar = sidebarOf(window);
        // Two sections: the managed instance in the first and the folder-only one in the second.
        QCOMPARE(rows(window)->rowCount(), 2);
        QCOMPARE(rowTitles(window, 0), QStringList{"Acme <b>Prod</b>"});
        QCOMPARE(rowTitles(window, 1), QStringList{"Old Lab"});
        // The first child of the first section, the managed instance's row.
        const QModelIndex managed = rows(window)->index(0, 0, rows(window)->index(0, 0));
        QVERIFY(managed.data(InstanceSidebar::ManagedRole).toBool());
        QCOMPARE(shownToolTip(managed.data(Qt::ToolTipRole).toString()), QString("Managed by your organisation"));
        const orlim::Uuid managedID = model.instanceService().instances->front().id;
        // A managed instance has no menu items, and editInstance opens no editor for it.
        QVERIFY(sidebar.menuItems(managedID).empty());
        window.editInstance(model.instanceService().instances->front());
        QVERIFY(window.editor() == nullptr);

        // Choosing a row selects the instance in the model; the page follows.
        list(window)->setCurrentIndex(managed);
        // Setting the current index writes the selection into the model, and the window builds a
        // full page for it.
        QCOMPARE(*model.instanceService().selection, std::optional(managedID));
        QVERIFY(window.page() != nullptr);
        QVERIFY(!window.page()->browseOnly());
        auto* title = window.page()->findChild<QLabel*>("instanceTitle");
        QVERIFY(title);
        QCOMPARE(title->textFormat(), Qt::PlainText);

        // Setting the model's selection moves the list's current index and gives a browse-only
        // page for the folder-only instance.
        model.instanceService().selection.set(other.id);
        QVERIFY(window.page() != nullptr);
        QVERIFY(window.page()->browseOnly());
        QCOMPARE(list(window)->currentIndex().data().toString(), QString("Old Lab"));

        // Clearing the selection removes the page and brings the empty state back.
        model.instanceService().selection.set(std::nullopt);
        QVERIFY(window.page() == nullptr);
        QVERIFY(emptyState(window)->isVisible());
    }

    void footerShowsTheBackupFolderAndWhereItLives() {
        UiEnvironment environment;
        // A folder name chosen too long for the footer's label, set before the window exists.
        environment.setUser("BackupFolder", (environment.temp() / "A very long folder name that will not fit").string());
        MainWindow window(environment.model(), {});
        window.show();
        // The folder is read off the main thread.
        environment.settle();
        auto* footer = namedChild<ui::BackupFolderFooter>(window, "backupFolderFooter");
        // A folder on the local disk gives the symbol "externaldrive" and the location "Local
        // disk".
        QCOMPARE(footer->symbolName(), QString("externaldrive"));
        QCOMPARE(namedChild<QLabel>(*footer, "backupFolderLocation")->text(), QString("Local disk"));
        QCOMPARE(shownToolTip(footer->toolTip()),
                 QString::fromStdString((environment.temp() / "A very long folder name that will not fit").string()));
        // The name label holds QChar(0x2026) because the full name does not fit, while the tooltip
        // keeps the whole path.
        QVERIFY(namedChild<QLabel>(*footer, "backupFolderName")->text().contains(QChar(0x2026)));
    }

    void reportProblemIsShownUntilDismissed() {
        UiEnvironment environment;
        AppModel& model = environment.model();
        MainWindow window(model, {});
        window.show();
        QVERIFY(!shownChild<QMessageBox>(window, "reportAlert"));
        // Setting reportProblem brings up the alert at once, in plain text, with the message
        // unchanged.
        model.reportService().reportProblem.set(std::string("The report <i>x</i> can't be opened."));
        QMessageBox* alert = shownChild<QMessageBox>(window, "reportAlert");
        QVERIFY(alert);
        QVERIFY(alert->isVisible());
        QCOMPARE(alert->windowTitle(), QString("Report"));
        QCOMPARE(alert->textFormat(), Qt::PlainText);
        QCOMPARE(alert->text(), QString("The report <i>x</i> can't be opened."));
        QCOMPARE(alert->buttons().size(), 1);
        // The only button clears reportProblem; the box object can outlive the click, so its
        // removal is polled with QTRY_VERIFY.
        QTest::mouseClick(alert->buttons().front(), Qt::LeftButton);
        QCOMPARE(*model.reportService().reportProblem, std::optional<std::string>());
        QTRY_VERIFY(!window.findChild<QMessageBox*>("reportAlert"));
    }

    void adminGuideItemFollowsTheFolder() {
        UiEnvironment environment;
        bool present = false;
        MainWindow::Commands commands;
        // hasAdminGuide is read by the window, so changing `present` takes effect on the next
        // refreshCommands.
        commands.hasAdminGuide = [&] { return present; };
        MainWindow window(environment.model(), commands);
        // Built while present is false, the action starts disabled.
        QVERIFY(!action(window, "adminGuide")->isEnabled());
        present = true;
        window.refreshCommands();
        QVERIFY(action(window, "adminGuide")->isEnabled());
    }
};

VELTO_QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"

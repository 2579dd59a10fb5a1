// The Backup Explorer window over engine-written backups, on the offscreen
// platform: sections, search by name and by content, export, placeholders.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <testsupport/temp_dir.hpp>
#include <veltotest/engine_written_instance.hpp>

#include "empty_state_view.hpp"
#include "explorer_overview_view.hpp"
#include "explorer_window.hpp"
#include "qt_main_thread.hpp"
#include "recording_file_opener.hpp"

using velto::ExplorerPane;
using velto::ExplorerTarget;
using velto::SearchScope;
using velto::ui::ExplorerContent;
using velto::ui::ExplorerWindow;

class ExplorerWindowTest : public QObject {
    Q_OBJECT

    velto::testing::TempDir m_temp;
    std::unique_ptr<velto::testing::EngineWrittenInstance> m_instance;
    std::unique_ptr<velto::ui::QtMainThread> m_main;
    std::shared_ptr<velto::testing::RecordingFileOpener> m_opener;

    std::unique_ptr<ExplorerWindow> openWindow(std::optional<ExplorerTarget> target) {
        ExplorerContent::Services services;
        services.opener = m_opener;
        services.locale = "en_US";
        services.timeZone = "UTC";
        services.chooseFolder = [this](QWidget*, std::function<void(std::filesystem::path)> chosen) {
            chosen(m_temp / "export");
        };
        auto window = std::make_unique<ExplorerWindow>(std::move(target), *m_main, services);
        window->resize(1180, 760);
        window->show();
        return window;
    }
    ExplorerTarget second() const {
        return ExplorerTarget{m_instance->instanceFolder().parent_path().string(), "jamf.test",
                              m_instance->second().backupID, std::nullopt};
    }
    static QString placeholderTitle(ExplorerContent& content) {
        return content.columnPlaceholder()->titleLabel()->text();
    }

private slots:
    void initTestCase() {
        m_instance = std::make_unique<velto::testing::EngineWrittenInstance>(m_temp / "root");
        m_main = std::make_unique<velto::ui::QtMainThread>();
        m_opener = std::make_shared<velto::testing::RecordingFileOpener>();
    }
    void cleanupTestCase() { m_main.reset(); }

    void opensOnTheOverview() {
        auto window = openWindow(second());
        ExplorerContent& content = *window->content();
        QTRY_VERIFY(content.model().reader.get() != nullptr);
        QTRY_COMPARE(window->windowTitle().left(13), QString("Test Jamf Pro"));
        QCOMPARE(placeholderTitle(content), QString("Choose a section"));
        QVERIFY(!content.filterBar()->isVisible());
        QCOMPARE(content.detailStack()->currentWidget(), static_cast<QWidget*>(content.overview()));
        QVERIFY(content.overview()->reportButton(1)->isEnabled());
        QVERIFY(content.sidebar()->topLevelItemCount() > 5);
        QCOMPARE(content.sidebar()->topLevelItem(1)->text(0), QString("All changes"));
    }

    void picksSectionsAndAllChanges() {
        auto window = openWindow(second());
        ExplorerContent& content = *window->content();
        QTRY_VERIFY(content.model().reader.get() != nullptr);
        content.choosePane(ExplorerPane::section("policies"));
        QTRY_COMPARE(content.entryList()->model()->rowCount(), 5);
        QCOMPARE(content.columnStack()->currentWidget(), static_cast<QWidget*>(content.entryList()));
        QVERIFY(content.exportAllAction()->isVisible());
        QVERIFY(!content.sectionFilterButton()->isVisible());
        QCOMPARE(content.detailPlaceholder()->titleLabel()->text(), QString("Select an object"));
        QCOMPARE(content.detailStack()->currentWidget(), static_cast<QWidget*>(content.detailPlaceholder()));

        content.entryList()->setCurrentIndex(content.entryList()->model()->index(2, 0));
        QVERIFY(content.model().entry.get().has_value());
        QCOMPARE(content.model().entry.get()->id(), std::string("policies/2"));

        content.choosePane(ExplorerPane::changes());
        QTRY_VERIFY(!content.model().loading.get() && content.entryList()->model()->rowCount() == 6);
        QVERIFY(content.sectionFilterButton()->isVisible());
        QCOMPARE(content.sectionFilterButton()->text(), QString("All sections (6)"));
        QVERIFY(!content.exportAllAction()->isVisible());
    }

    void searchesByNameThenContents() {
        auto window = openWindow(second());
        ExplorerContent& content = *window->content();
        QTRY_VERIFY(content.model().reader.get() != nullptr);
        QTest::keyClicks(content.searchField(), "policies 4");
        QTRY_VERIFY(!content.model().loading.get() && content.entryList()->model()->rowCount() == 1);
        QVERIFY(content.filterBar()->isVisible());
        QVERIFY(content.sectionFilterButton()->isVisible());

        QTest::mouseClick(content.scopeButton(SearchScope::contents), Qt::LeftButton);
        QCOMPARE(content.model().scope.get(), SearchScope::contents);
        QCOMPARE(content.searchField()->placeholderText(), QString("Search names and contents"));
        // The name search's row stays until the content search's list replaces it.
        QTRY_VERIFY(!content.model().loading.get() && content.entryList()->model()->rowCount() == 1 &&
                    !content.model().visibleRow(0).excerpts.empty());

        content.searchField()->setText("no object holds this text");
        QTRY_VERIFY(!content.model().loading.get() && content.columnStack()->currentIndex() != 0 &&
                    placeholderTitle(content) == "No matches");
    }

    void exportsASectionIntoTheChosenFolder() {
        auto window = openWindow(second());
        ExplorerContent& content = *window->content();
        QTRY_VERIFY(content.model().reader.get() != nullptr);
        content.choosePane(ExplorerPane::section("policies"));
        QTRY_COMPARE(content.entryList()->model()->rowCount(), 5);
        content.exportAllAction()->trigger();
        QTRY_COMPARE(m_opener->shown.size(), std::size_t(1));
        QCOMPARE(m_opener->shown[0], (std::vector<std::filesystem::path>{m_temp / "export" / "Policies"}));
        QVERIFY(std::filesystem::exists(m_temp / "export" / "Policies" / "policies 2.json"));
    }

    void aFailedExportIsShownInTheExportAlert() {
        m_temp.write("blocked", "a file where the folder would go");
        ExplorerContent::Services services;
        services.opener = m_opener;
        services.chooseFolder = [this](QWidget*, std::function<void(std::filesystem::path)> chosen) {
            chosen(m_temp / "blocked");
        };
        ExplorerWindow window(second(), *m_main, services);
        window.show();
        ExplorerContent& content = *window.content();
        QTRY_VERIFY(content.model().reader.get() != nullptr);
        content.choosePane(ExplorerPane::section("scripts"));
        QTRY_VERIFY(content.exportAllAction()->isVisible());
        const std::size_t shown = m_opener->shown.size();
        content.exportAllAction()->trigger();
        QTRY_VERIFY(content.exportAlert()->isVisible());
        QCOMPARE(content.exportAlert()->windowTitle(), QString("Export"));
        QVERIFY(!content.exportAlert()->text().isEmpty());
        QCOMPARE(m_opener->shown.size(), shown);
        content.exportAlert()->reject();
        QTRY_VERIFY(!content.model().exportMessage.get().has_value());
    }

    void anotherBackupFromTheMenuStartsAfresh() {
        auto window = openWindow(second());
        QTRY_VERIFY(window->content()->model().backups.get().size() == 2);
        window->content()->choosePane(ExplorerPane::section("policies"));
        const auto actions = window->content()->backupMenuButton()->menu()->actions();
        QCOMPARE(actions.size(), 2);
        QSignalSpy retargeted(window.get(), &ExplorerWindow::targetChanged);
        actions[1]->trigger();
        QTRY_VERIFY(window->target()->backupID == m_instance->first().backupID);
        QCOMPARE(retargeted.size(), 1);
        QCOMPARE(ExplorerTarget::decode(retargeted[0][0].toString().toStdString()), window->target());
        QCOMPARE(window->content()->model().pane.get(), ExplorerPane::overview());
    }

    void withoutATarget() {
        auto window = openWindow(std::nullopt);
        auto* empty = window->findChild<velto::ui::EmptyStateView*>("noBackupSelected");
        QVERIFY(empty);
        QCOMPARE(empty->titleLabel()->text(), QString("No backup selected"));
    }
};

QTEST_MAIN(ExplorerWindowTest)
#include "explorer_window_test.moc"

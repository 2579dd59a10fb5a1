// The Backup Explorer window over engine-written backups, on the offscreen
// platform: sections, search by name and by content, export, placeholders.
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QPointer>
#include <QLabel>
#include <QKeySequence>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QScrollArea>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTest>

#include "qtest_registry.hpp"
#include <QToolButton>
#include <QTreeWidget>

#include <testsupport/temp_dir.hpp>
#include <veltocore/archive/backup_format.hpp>
#include <veltomodel/background_jobs.hpp>
#include <veltotest/engine_written_instance.hpp>

#include "empty_state_view.hpp"
#include "explorer_overview_view.hpp"
#include "explorer_window.hpp"
#include "explorer_windows.hpp"
#include "object_detail_pane.hpp"
#include "qt_main_thread.hpp"
#include "raw_json_sheet.hpp"
#include "recording_file_opener.hpp"
#include "kit/file_dialog.hpp"
#include "named_child.hpp"
#include "ui_environment.hpp"

using velto::ExplorerPane;
using velto::ExplorerTarget;
using velto::SearchScope;
using velto::ui::ExplorerContent;
using velto::ui::ExplorerWindow;
using velto::ui::ExplorerWindows;
using velto::ui::ObjectDetailPane;

namespace {

using velto::testing::labelText;
using velto::testing::namedChild;
using velto::testing::namedChildren;
using velto::testing::shownChild;

// Every lookup below starts from the window's ExplorerContent, found by its object name.
ExplorerContent& contentOf(const QWidget& window) { return *namedChild<ExplorerContent>(window, "explorerContent"); }
template <class T = QWidget>
T* part(const ExplorerContent& content, const char* name) {
    return namedChild<T>(content, name);
}
QListView* entryList(const ExplorerContent& content) { return part<QListView>(content, "entryList"); }
QTreeWidget* sidebar(const ExplorerContent& content) { return part<QTreeWidget>(content, "explorerSidebar"); }
QLineEdit* searchField(const ExplorerContent& content) { return part<QLineEdit>(content, "explorerSearch"); }
QStackedWidget* detailStack(const ExplorerContent& content) { return part<QStackedWidget>(content, "detailStack"); }
QStackedWidget* columnStack(const ExplorerContent& content) { return part<QStackedWidget>(content, "columnStack"); }
QWidget* overview(const ExplorerContent& content) { return part(content, "explorerOverview"); }
// The overview's report buttons in order. value() gives null for an index past the end.
QPushButton* reportButton(const ExplorerContent& content, int index) {
    return namedChildren<QPushButton>(*overview(content), "reportButton").value(index);
}
QToolButton* sectionFilterButton(const ExplorerContent& content) { return part<QToolButton>(content, "sectionFilter"); }
QToolButton* backupMenuButton(const ExplorerContent& content) { return part<QToolButton>(content, "backupMenu"); }
QAction* exportAllAction(const ExplorerContent& content) { return part<QAction>(content, "exportAll"); }
// The selected entry's pane; none without a selection.
ObjectDetailPane* detailPane(const ExplorerContent& content) {
    // Plain findChild, so a missing pane comes back null and tests can assert that it is absent.
    return content.findChild<ObjectDetailPane*>("objectDetailPane");
}
velto::ui::RawJsonSheet* detailJsonSheet(const ObjectDetailPane& pane) {
    return pane.findChild<velto::ui::RawJsonSheet*>("rawJsonSheet");
}

}  // namespace

// One UiEnvironment, one engine-written instance, main thread and recording opener are shared by
// every test in this class, and each test opens its own window. File dialogs are answered by a
// callback returning m_exportFolder, which is reset before each test.
class ExplorerWindowTest : public QObject {
    Q_OBJECT

    velto::testing::TempDir m_temp;
    // The app model that the detail pane's package downloads go through.
    std::unique_ptr<velto::testing::UiEnvironment> m_environment;
    std::unique_ptr<velto::testing::EngineWrittenInstance> m_instance;
    std::unique_ptr<velto::ui::QtMainThread> m_main;
    std::shared_ptr<velto::testing::RecordingFileOpener> m_opener;
    // Where the export's folder dialog is answered.
    std::filesystem::path m_exportFolder;

    // Only the model and opener are set here. openWindow adds a fixed locale and time zone, while
    // tests that build a window directly use these services alone.
    ExplorerContent::Services services() {
        ExplorerContent::Services services;
        services.model = &m_environment->model();
        services.opener = m_opener;
        return services;
    }
    std::unique_ptr<ExplorerWindow> openWindow(std::optional<ExplorerTarget> target) {
        ExplorerContent::Services services = this->services();
        services.locale = "en_US";
        services.timeZone = "UTC";
        auto window = std::make_unique<ExplorerWindow>(std::move(target), *m_main, services);
        // A fixed size, so layout-dependent checks see the same geometry on each run.
        window->resize(1180, 760);
        window->show();
        return window;
    }
    ExplorerTarget second() const {
        // Targets the shared backups root, the instance folder's parent, and the second backup by
        // its id.
        return ExplorerTarget{m_instance->instanceFolder().parent_path().string(), "jamf.test",
                              m_instance->second().backupID, std::nullopt};
    }
    ExplorerTarget first() const {
        ExplorerTarget target = second();
        // Same root and instance as second(); only the backup id differs.
        target.backupID = m_instance->first().backupID;
        return target;
    }
    // Selects the row `id` of the pane's list as a click would.
    static void selectRow(ExplorerContent& content, const ExplorerPane& pane, const std::string& id) {
        // After switching panes, the helper waits until loading has finished and rows are visible.
        // For a section pane it also waits until row 0 belongs to that section, so rows left over
        // from the previous pane are never matched.
        if (content.model().pane.get() != pane) {
            content.choosePane(pane);
            QTRY_VERIFY(!content.model().loading.get() && content.model().visibleCount() > 0 &&
                        (pane.kind != ExplorerPane::Kind::section ||
                         content.model().visibleRow(0).entry.sectionID == pane.sectionID));
        }
        for (std::size_t row = 0; row < content.model().visibleCount(); ++row) {
            if (content.model().visibleRow(row).entry.id() == id) {
                // Scans the visible rows for the id. Setting the list's current index, as a click
                // would, is what selects the entry in the model.
                entryList(content)->setCurrentIndex(entryList(content)->model()->index(int(row), 0));
                return;
            }
        }
        // Marks the test failed and returns from this helper.
        QFAIL(("no row " + id).c_str());
    }
    // The second backup copied into a folder of its own, its manifest (and
    // anything else in the backup's folder) changed first.
    ExplorerTarget changedCopy(const std::string& name,
                               const std::function<void(velto::BackupManifest&, const std::filesystem::path&)>& change) {
        // Each name gets a root of its own, so copies made by different tests do not collide. The
        // whole instance folder is copied, with all its backups.
        const std::filesystem::path root = m_temp / name;
        std::filesystem::create_directories(root / "jamf.test");
        std::filesystem::copy(m_instance->instanceFolder(), root / "jamf.test", std::filesystem::copy_options::recursive);
        const std::filesystem::path folder = root / "jamf.test" / "backups" / m_instance->second().backupID;
        velto::BackupManifest manifest = m_instance->second();
        // change may edit the manifest and the files in the backup's folder. The manifest is
        // written afterwards, replacing the copied one.
        change(manifest, folder);
        manifest.writeTo(folder);
        ExplorerTarget target = second();
        // Only the root changes, so the backup id and instance still match inside the copy.
        target.root = root.string();
        return target;
    }
    static QString placeholderTitle(ExplorerContent& content) {
        // The title of the placeholder that the column stack shows when there is no list.
        return namedChild<QLabel>(*part(content, "columnPlaceholder"), "emptyStateTitle")->text();
    }

private slots:
    void initTestCase() {
        m_environment = std::make_unique<velto::testing::UiEnvironment>();
        m_instance = std::make_unique<velto::testing::EngineWrittenInstance>(m_temp / "root");
        m_main = std::make_unique<velto::ui::QtMainThread>();
        m_opener = std::make_shared<velto::testing::RecordingFileOpener>();
        // Every file or folder dialog during these tests is answered with m_exportFolder as it is
        // at the moment of asking, so a test can change it beforehand.
        velto::ui::FileDialog::answerForTesting(
            [this](const velto::ui::FileDialog::Request&) { return std::optional(m_exportFolder); });
    }
    // Reset before each test because aFailedExportIsShownInTheExportAlert points it at a plain
    // file.
    void init() { m_exportFolder = m_temp / "export"; }
    void cleanupTestCase() {
        // Jobs of windows closed while they described end before the backup goes.
        velto::BackgroundJobs::endOrphans();
        // Removes the test answer for file dialogs.
        velto::ui::FileDialog::answerForTesting(nullptr);
        // The main thread goes before the environment, whose destructor shuts the model down.
        m_main.reset();
        m_environment.reset();
    }

    void opensOnTheOverview() {
        auto window = openWindow(second());
        ExplorerContent& content = contentOf(*window);
        // The reader is set once the backup has been opened, and every check below depends on it.
        QTRY_VERIFY(content.model().reader.get() != nullptr);
        // Only the first 13 characters are compared, the length of the expected instance name. The
        // rest of the title is left unchecked.
        QTRY_COMPARE(window->windowTitle().left(13), QString("Test Jamf Pro"));
        QCOMPARE(placeholderTitle(content), QString("Choose a section"));
        QVERIFY(!part(content, "filterBar")->isVisible());
        QCOMPARE(detailStack(content)->currentWidget(), overview(content));
        // value() would give null here if the overview had fewer than two report buttons.
        QVERIFY(reportButton(content, 1)->isEnabled());
        QVERIFY(sidebar(content)->topLevelItemCount() > 5);
        // The sidebar's second row is the all-changes entry.
        QCOMPARE(sidebar(content)->topLevelItem(1)->text(0), QString("All changes"));
    }

    void messagesFromTheBackupArePlainInToolTips() {
        // Bold text and an image tag. A tooltip may show them only as literal characters and must
        // never carry the tag as markup.
        const QString markup = "<b>x</b><img src=\"/tmp/velto-no-such-image\">";
        // A section that failed with the server's reply as its message.
        const ExplorerTarget target = changedCopy("markup", [&](velto::BackupManifest& manifest, const auto&) {
            for (velto::SectionSummary& section : manifest.sections) {
                if (section.id != "printers") continue;
                section.status = velto::SectionSummary::Status::failed;
                section.message = markup.toStdString();
            }
        });
        // Only the printers section was changed, so exactly one tip in the sidebar and one in the
        // overview should show the markup.
        const int marked = 1;
        auto window = openWindow(target);
        ExplorerContent& content = contentOf(*window);
        QTRY_VERIFY(content.model().reader.get() != nullptr);
        QStringList shown;
        for (int i = 0; i < sidebar(content)->topLevelItemCount(); ++i) {
            const QString tip = sidebar(content)->topLevelItem(i)->toolTip(1);
            // No tip may hold the image tag as raw markup that Qt would render.
            QVERIFY2(!tip.contains("<img"), qPrintable(tip));
            // shownToolTip gives the text Qt would display. For the raw markup to appear in it,
            // the message must have been escaped or kept as text Qt does not render.
            if (!tip.isEmpty()) shown << velto::testing::shownToolTip(tip);
        }
        QVERIFY2(shown.filter(markup).size() == marked, qPrintable(shown.join('|')));
        QWidget* attention = overview(content)->findChild<QWidget*>("needsAttention");
        QVERIFY(attention);
        shown.clear();
        // The same check over every widget inside the overview's needs-attention block.
        for (QWidget* row : attention->findChildren<QWidget*>()) {
            QVERIFY2(!row->toolTip().contains("<img"), qPrintable(row->toolTip()));
            if (!row->toolTip().isEmpty()) shown << velto::testing::shownToolTip(row->toolTip());
        }
        QVERIFY2(shown.filter(markup).size() == marked, qPrintable(shown.join('|')));
    }

    // The "Needs attention" lines wrap in the smallest window: nothing is cut
    // at its edge or left beyond it.
    void theOverviewShowsWholeLinesInTheSmallestWindow() {
        auto window = openWindow(second());
        // Shrinks the window to its smallest allowed size before checking the layout.
        window->resize(ExplorerWindow::kMinimumSize);
        ExplorerContent& content = contentOf(*window);
        QTRY_VERIFY(overview(content)->findChild<QWidget*>("needsAttention"));
        QWidget* attention = overview(content)->findChild<QWidget*>("needsAttention");
        auto* scroll = overview(content)->findChild<QScrollArea*>();
        const auto shownWhole = [&] {
            const auto labels = attention->findChildren<QLabel*>();
            for (QLabel* label : labels) {
                if (label->text().isEmpty()) continue;  // an icon
                // The label's right edge, mapped into the scroll viewport, must lie within the
                // viewport's width.
                const int right = label->mapTo(scroll->viewport(), QPoint(label->width(), 0)).x();
                // A wrapping label must be at least as tall as its text needs at its current
                // width, and a non-wrapping one at least as wide as its size hint.
                const bool whole = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                                     : label->width() >= label->sizeHint().width();
                if (right > scroll->viewport()->width() || !whole) return false;
            }
            // No horizontal scrolling is allowed either. At least one label must exist, so an
            // empty block cannot pass.
            return scroll->horizontalScrollBar()->maximum() == 0 && !labels.isEmpty();
        };
        QTRY_VERIFY(shownWhole());
        // The window kept its minimum size and was not enlarged to make the lines fit.
        QCOMPARE(window->size(), ExplorerWindow::kMinimumSize);
    }

    void namesAndCountsReadAsTheyAre() {
        const ExplorerTarget target = changedCopy("names", [](velto::BackupManifest& manifest, const auto& folder) {
            for (velto::SectionSummary& section : manifest.sections) {
                if (section.id == "policies") {
                    // Renames policies to an id with a space and an ampersand, and moves its index
                    // file to match.
                    section.id = "Tools & more";
                    section.index = "sections/Tools & more.json";
                    std::filesystem::rename(folder / "sections" / "policies.json",
                                            folder / "sections" / "Tools & more.json");
                }
                // A four-digit count, so the thousands separator shows.
                if (section.id == "computers") section.counts.total = 1000;
            }
        });
        auto window = openWindow(target);
        ExplorerContent& content = contentOf(*window);
        QTRY_VERIFY(content.model().reader.get() != nullptr);
        QStringList counts;
        for (int i = 0; i < sidebar(content)->topLevelItemCount(); ++i) counts << sidebar(content)->topLevelItem(i)->text(1);
        // Exactly one count reads 1,000, optionally after the marker character and a space.
        QVERIFY2(counts.filter(QRegularExpression("^(\u25CF )?1,000$")).size() == 1, qPrintable(counts.join('|')));

        content.choosePane(ExplorerPane::changes());
        QTRY_VERIFY(!content.model().loading.get() && entryList(content)->model()->rowCount() > 0);
        QMenu* menu = sectionFilterButton(content)->menu();
        // Emitting aboutToShow fills the menu the way opening it would.
        emit menu->aboutToShow();
        QStringList shown;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            // A single ampersand in menu text would make a mnemonic, so the section name must
            // appear escaped and give no shortcut letter.
            QVERIFY2(QKeySequence::mnemonic(action->text()).isEmpty(), qPrintable(action->text()));
            // Unescaped for comparison, so each entry reads as the section name followed by its
            // count.
            shown << action->text().replace("&&", "&");
        }
        QVERIFY2(shown.filter(QRegularExpression("^Tools & more \\(\\d+\\)$")).size() == 1, qPrintable(shown.join('|')));
        for (QAction* action : menu->actions()) {
            if (action->text().startsWith("Tools")) action->trigger();
        }
        // The button's text keeps the escaped form, so it also shows a literal ampersand.
        QVERIFY(sectionFilterButton(content)->text().startsWith("Tools && more ("));
    }

    void aReportThatCannotBeReadSaysWhy() {
        // A sealed report that cannot be read where the report should be.
        const ExplorerTarget target = changedCopy("noreport", [](velto::BackupManifest&, const auto& folder) {
            // The report file is replaced by a folder with the encrypted suffix. A report appears
            // to exist but cannot be read.
            const std::string report(velto::BackupFormat::reportFile);
            std::filesystem::remove(folder / report);
            std::filesystem::create_directories(folder / (report + std::string(velto::BackupFormat::encryptedSuffix)));
        });
        ExplorerContent::Services services = this->services();
        // Only this window gets a report opener, built over the shared main thread and recording
        // opener.
        velto::ExplorerReportOpener::Environment reports(*m_main);
        reports.opener = m_opener;
        services.reports = std::make_shared<velto::ExplorerReportOpener>(reports);
        ExplorerWindow window(target, *m_main, services);
        window.show();
        ExplorerContent& content = contentOf(window);
        QTRY_VERIFY(content.model().reader.get() != nullptr);
        // Report button 0 opens the report.
        QTest::mouseClick(reportButton(content, 0), Qt::LeftButton);
        QTRY_VERIFY(shownChild<QMessageBox>(content, "explorerProblem") != nullptr);
        QVERIFY2(shownChild<QMessageBox>(content, "explorerProblem")->text().startsWith("The report can't be opened"),
                 qPrintable(shownChild<QMessageBox>(content, "explorerProblem")->text()));
        // The failed open never reached the file opener.
        QCOMPARE(m_opener->opened.size(), std::size_t(0));
    }

    void picksSectionsAndAllChanges() {
        auto window = openWindow(second());
        ExplorerContent& content = contentOf(*window);
        QTRY_VERIFY(content.model().reader.get() != nullptr);
        content.choosePane(ExplorerPane::section("policies"));
        // The policies pane lists its 5 entries, and the list, not a placeholder, fills the
        // column.
        QTRY_COMPARE(entryList(content)->model()->rowCount(), 5);
        QCOMPARE(columnStack(content)->currentWidget(), static_cast<QWidget*>(entryList(content)));
        QVERIFY(exportAllAction(content)->isVisible());
        QVERIFY(!sectionFilterButton(content)->isVisible());
        QCOMPARE(namedChild<QLabel>(*part(content, "detailPlaceholder"), "emptyStateTitle")->text(), QString("Select an object"));
        QCOMPARE(detailStack(content)->currentWidget(), part(content, "detailPlaceholder"));

        // Choosing row 2 makes that entry the model's current entry.
        entryList(content)->setCurrentIndex(entryList(content)->model()->index(2, 0));
        QVERIFY(content.model().entry.get().has_value());
        QCOMPARE(content.model().entry.get()->id(), std::string("policies/2"));

        content.choosePane(ExplorerPane::changes());
        // Across all sections there are six changes. The section filter, hidden on a single
        // section, now shows their total.
        QTRY_VERIFY(!content.model().loading.get() && entryList(content)->model()->rowCount() == 6);
        QVERIFY(sectionFilterButton(content)->isVisible());
        QCOMPARE(sectionFilterButton(content)->text(), QString("All sections (6)"));
        QVERIFY(!exportAllAction(content)->isVisible());
    }

    void searchesByNameThenContents() {
        auto window = openWindow(second());
        ExplorerContent& content = contentOf(*window);
        QTRY_VERIFY(content.model().reader.get() != nullptr);
        // Typing alone starts the name search. No other step is needed.
        QTest::keyClicks(searchField(content), "policies 4");
        QTRY_VERIFY(!content.model().loading.get() && entryList(content)->model()->rowCount() == 1);
        QVERIFY(part(content, "filterBar")->isVisible());
        QVERIFY(sectionFilterButton(content)->isVisible());

        QTest::mouseClick(part<QToolButton>(content, "scopeContents"), Qt::LeftButton);
        // The scope changes at once, while its results arrive later.
        QCOMPARE(content.model().scope.get(), SearchScope::contents);
        QCOMPARE(searchField(content)->placeholderText(), QString("Search names and contents"));
        // The name search's row stays until the content search's list replaces it.
        QTRY_VERIFY(!content.model().loading.get() && entryList(content)->model()->rowCount() == 1 &&
                    !content.model().visibleRow(0).excerpts.empty());

        searchField(content)->setText("no object holds this text");
        // Text that nothing contains replaces the list with a placeholder that reports no matches.
        QTRY_VERIFY(!content.model().loading.get() && columnStack(content)->currentIndex() != 0 &&
                    placeholderTitle(content) == "No matches");
    }

    void exportsASectionIntoTheChosenFolder() {
        auto window = openWindow(second());
        ExplorerContent& content = contentOf(*window);
        QTRY_VERIFY(content.model().reader.get() != nullptr);
        content.choosePane(ExplorerPane::section("policies"));
        QTRY_COMPARE(entryList(content)->model()->rowCount(), 5);
        exportAllAction(content)->trigger();
        // The export ends by showing the created folder through the opener, once.
        QTRY_COMPARE(m_opener->shown.size(), std::size_t(1));
        QCOMPARE(m_opener->shown[0], (std::vector<std::filesystem::path>{m_temp / "export" / "Policies"}));
        // The folder is named after the section's title and each file after its object.
        QVERIFY(std::filesystem::exists(m_temp / "export" / "Policies" / "policies 2.json"));
    }

    void aFailedExportIsShownInTheExportAlert() {
        // A plain file where the export's folder would go, so creating that folder fails.
        m_temp.write("blocked", "a file where the folder would go");
        m_exportFolder = m_temp / "blocked";
        ExplorerWindow window(second(), *m_main, services());
        window.show();
        ExplorerContent& content = contentOf(window);
        QTRY_VERIFY(content.model().reader.get() != nullptr);
        content.choosePane(ExplorerPane::section("scripts"));
        QTRY_VERIFY(exportAllAction(content)->isVisible());
        // The count before triggering is recorded, because earlier tests have already shown
        // folders.
        const std::size_t shown = m_opener->shown.size();
        exportAllAction(content)->trigger();
        QTRY_VERIFY(part<QMessageBox>(content, "exportAlert")->isVisible());
        QCOMPARE(part<QMessageBox>(content, "exportAlert")->windowTitle(), QString("Export"));
        QVERIFY(!part<QMessageBox>(content, "exportAlert")->text().isEmpty());
        QCOMPARE(m_opener->shown.size(), shown);
        // Dismissing the alert clears the model's export message.
        part<QMessageBox>(content, "exportAlert")->reject();
        QTRY_VERIFY(!content.model().exportMessage.get().has_value());
    }

    void anotherBackupFromTheMenuStartsAfresh() {
        auto window = openWindow(second());
        QTRY_VERIFY(contentOf(*window).model().backups.get().size() == 2);
        contentOf(*window).choosePane(ExplorerPane::section("policies"));
        const auto actions = backupMenuButton(contentOf(*window))->menu()->actions();
        // One action per backup. Action 1 carries the first backup's id, as the next test checks.
        QCOMPARE(actions.size(), 2);
        QSignalSpy retargeted(window.get(), &ExplorerWindow::targetChanged);
        // The window switches to the other backup itself, emits targetChanged once with the
        // encoded new target, and returns to the overview.
        actions[1]->trigger();
        QTRY_VERIFY(window->target()->backupID == m_instance->first().backupID);
        QCOMPARE(retargeted.size(), 1);
        QCOMPARE(ExplorerTarget::decode(retargeted[0][0].toString().toStdString()), window->target());
        QCOMPARE(contentOf(*window).model().pane.get(), ExplorerPane::overview());
    }

    void theSelectedObjectIsShownInTheDetailPane() {
        struct Case {
            ExplorerPane pane;
            std::string id;
            QString title;
            QString subtitle;
            QString change;
        };
        // The cases cover changed, new, removed since the previous backup, unreadable and
        // unchanged entries. A computer case shows its title taken from the object's name.
        const std::vector<Case> cases{
            {ExplorerPane::section("policies"), "policies/2", "policies 2", "Policies \u00B7 ID 2", "Changed"},
            {ExplorerPane::section("policies"), "policies/4", "policies 4", "Policies \u00B7 ID 4", "New"},
            {ExplorerPane::changes(), "policies/removed:3", "policies 3", "Policies \u00B7 ID 3",
             "Removed since the previous backup"},
            {ExplorerPane::section("policies"), "policies/error:1", "policies 1", "Policies \u00B7 ID 1",
             "Not readable"},
            {ExplorerPane::section("scripts"), "scripts/1", "scripts 1", "Scripts \u00B7 ID 1", "Unchanged"},
            {ExplorerPane::section("computers"), "computers/4", "Mac-000004", "Computers \u00B7 ID 4", "Changed"},
        };
        auto window = openWindow(second());
        ExplorerContent& content = contentOf(*window);
        QTRY_VERIFY(content.model().reader.get() != nullptr);
        // Nothing is selected yet, so there is no detail pane.
        QVERIFY(!detailPane(content));
        for (const Case& c : cases) {
            selectRow(content, c.pane, c.id);
            ObjectDetailPane* pane = detailPane(content);
            QVERIFY(pane);
            QCOMPARE(detailStack(content)->currentWidget(), static_cast<QWidget*>(pane));
            QCOMPARE(pane->entry().id(), c.id);
            // The pane loads its content in the background, so the labels are read only after it
            // has loaded.
            QTRY_VERIFY(pane->isLoaded());
            QCOMPARE(labelText(*pane, "detailTitle"), c.title);
            QCOMPARE(labelText(*pane, "detailSubtitle"), c.subtitle);
            QCOMPARE(labelText(*pane, "detailChangeText"), c.change);
        }
    }

    void anotherRowGetsAFreshPaneAndNoRowNone() {
        auto window = openWindow(second());
        ExplorerContent& content = contentOf(*window);
        QTRY_VERIFY(content.model().reader.get() != nullptr);
        selectRow(content, ExplorerPane::section("policies"), "policies/2");
        QPointer<ObjectDetailPane> first = detailPane(content);
        QTRY_VERIFY(first->isLoaded());

        // A new list that still holds the row keeps its pane, and the row
        // its highlight.
        searchField(content)->setText("policies");
        // The new list still holds policies/2, so the selection and its pane both survive.
        QTRY_VERIFY(!content.model().loading.get() && content.model().visibleCount() > 1);
        QCOMPARE(content.model().entry.get()->id(), std::string("policies/2"));
        QCOMPARE(detailPane(content), first.data());
        QVERIFY(first->isLoaded());
        const QModelIndex highlighted = entryList(content)->currentIndex();
        QVERIFY(highlighted.isValid());
        QCOMPARE(content.model().visibleRow(std::size_t(highlighted.row())).entry.id(), std::string("policies/2"));
        QVERIFY(entryList(content)->selectionModel()->isSelected(highlighted));
        // So does a change filter that keeps it.
        const auto kind = content.model().entry.get()->change();
        // Picks the filter that matches the selected entry's own change kind, so the entry stays
        // in the list.
        const char* filter = kind == velto::BackupReader::ChangeKind::new_ ? "showNew" : "showChanged";
        QTest::mouseClick(part(content, "filterBar")->findChild<QToolButton*>(filter), Qt::LeftButton);
        QTRY_VERIFY(content.model().changeFilter.get() == kind);
        QCOMPARE(content.model().entry.get()->id(), std::string("policies/2"));
        const QModelIndex filtered = entryList(content)->currentIndex();
        QVERIFY(filtered.isValid());
        QCOMPARE(content.model().visibleRow(std::size_t(filtered.row())).entry.id(), std::string("policies/2"));
        QVERIFY(entryList(content)->selectionModel()->isSelected(filtered));
        // Back to all change kinds before the next step.
        QTest::mouseClick(part(content, "filterBar")->findChild<QToolButton*>("showAll"), Qt::LeftButton);

        // Two rows in a row: the pane is the last one's, whichever description ends first.
        searchField(content)->clear();
        selectRow(content, ExplorerPane::section("scripts"), "scripts/1");
        // Selecting in another pane destroyed the first pane. QPointer becomes null when its
        // widget is deleted.
        QVERIFY(first.isNull());
        selectRow(content, ExplorerPane::section("scripts"), "scripts/2");
        ObjectDetailPane* second = detailPane(content);
        QCOMPARE(second->entry().id(), std::string("scripts/2"));
        // Checked right after selecting: the new pane starts unloaded, so what it later shows is
        // its own content and not carried over.
        QVERIFY(!second->isLoaded());
        QTRY_VERIFY(second->isLoaded());
        QCOMPARE(labelText(*second, "detailTitle"), QString("scripts 2"));
        // The loaded content's header agrees with the label.
        QCOMPARE(second->content()->header.title, std::string("scripts 2"));

        content.choosePane(ExplorerPane::overview());
        // The overview has no entry, so the pane is removed once events run.
        QTRY_VERIFY(!detailPane(content));
        QCOMPARE(detailStack(content)->currentWidget(), overview(content));
    }

    void aSaveThatOutlivesItsRowStillShowsItsFile() {
        auto window = openWindow(second());
        ExplorerContent& content = contentOf(*window);
        QTRY_VERIFY(content.model().reader.get() != nullptr);
        selectRow(content, ExplorerPane::section("scripts"), "scripts/1");
        QPointer<ObjectDetailPane> pane = detailPane(content);
        QTRY_VERIFY(pane->isLoaded());
        const std::filesystem::path destination = m_temp / "outlived.json";
        velto::ui::FileDialog::answerForTesting(
            [&](const velto::ui::FileDialog::Request&) { return std::optional(destination); });
        const auto shownBefore = m_opener->shown.size();
        const auto shownContent = pane->content();
        // Starts a save of the shown content's last export.
        pane->save({shownContent, &shownContent->exports.back()});
        // Another row at once: the pane goes while its save may still run.
        selectRow(content, ExplorerPane::section("scripts"), "scripts/2");
        // The pane is already gone after the new selection, whether or not the save has finished.
        QVERIFY(pane.isNull());
        // The save still completes and shows its file through the opener.
        QTRY_COMPARE(m_opener->shown.size(), shownBefore + 1);
        QCOMPARE(m_opener->shown.back(), std::vector<std::filesystem::path>{destination});
        QVERIFY(std::filesystem::exists(destination));
        // Restores the shared dialog answer for the tests that follow.
        velto::ui::FileDialog::answerForTesting(
            [this](const velto::ui::FileDialog::Request&) { return std::optional(m_exportFolder); });
    }

    void showJSONOpensTheRawJSONSheetOverTheWindow() {
        auto window = openWindow(second());
        ExplorerContent& content = contentOf(*window);
        QTRY_VERIFY(content.model().reader.get() != nullptr);
        selectRow(content, ExplorerPane::section("computers"), "computers/4");
        ObjectDetailPane* pane = detailPane(content);
        QTRY_VERIFY(pane->isLoaded());
        QVERIFY(namedChild<QPushButton>(*pane, "detailShowJSON")->isEnabled());
        QTest::mouseClick(namedChild<QPushButton>(*pane, "detailShowJSON"), Qt::LeftButton);
        velto::ui::RawJsonSheet* sheet = detailJsonSheet(*pane);
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        // Window-modal, and parented inside the explorer window.
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->parentWidget()->window(), static_cast<QWidget*>(window.get()));
        QCOMPARE(namedChild<QLabel>(*sheet, "rawJsonTitle")->text(), QString("Mac-000004"));
        QVERIFY(namedChild(*sheet, "rawJsonPicker")->isVisible());
        // The variant picker is visible for this entry and starts on the variant checked here.
        QCOMPARE(namedChild<QButtonGroup>(*sheet, "rawJsonVariants")->checkedButton()->text(), QString("Classic API"));
        QTRY_VERIFY(namedChild<QPlainTextEdit>(*sheet, "rawJsonBody")->toPlainText().startsWith("{"));
        // Return closes the sheet and removes it, while the detail pane stays in place.
        QTest::keyClick(sheet, Qt::Key_Return);
        QTRY_VERIFY(!detailJsonSheet(*pane));
        QCOMPARE(detailPane(content), pane);
    }

    void theBackupMenuBringsForwardTheWindowThatShowsTheChosenBackup() {
        ExplorerWindows windows;
        // make(target) returns a factory for ExplorerWindows::open. Each window's claim asks the
        // registry to retarget it, which fails when another window already shows the chosen
        // backup.
        auto make = [this, &windows](const ExplorerTarget& target) {
            return [this, &windows, target]() -> QWidget* {
                auto* made = new ExplorerWindow(target, *m_main, services());
                made->setClaim([&windows, made](const ExplorerTarget& chosen) { return windows.retarget(made, chosen); });
                return made;
            };
        };
        auto* older = static_cast<ExplorerWindow*>(windows.open(first(), make(first())));
        auto* newer = static_cast<ExplorerWindow*>(windows.open(second(), make(second())));
        QVERIFY(older != newer);
        newer->activateWindow();
        // Activation is delivered through events, hence QTRY.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(newer));
        QTRY_VERIFY(contentOf(*newer).model().backups.get().size() == 2);
        contentOf(*newer).choosePane(ExplorerPane::section("policies"));
        ExplorerContent* content = &contentOf(*newer);
        QSignalSpy retargeted(newer, &ExplorerWindow::targetChanged);

        const auto actions = backupMenuButton(*content)->menu()->actions();
        // Action 1 is the first backup, which the older window shows.
        QCOMPARE(actions[1]->data().toString().toStdString(), m_instance->first().backupID);
        actions[1]->trigger();
        // Choosing a backup that another window shows activates that window. The newer window
        // keeps its target, content and pane, and emits nothing.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(older));
        QCOMPARE(newer->target(), std::optional(second()));
        QCOMPARE(&contentOf(*newer), content);
        QCOMPARE(content->model().pane.get(), ExplorerPane::section("policies"));
        QCOMPARE(retargeted.size(), 0);
        QCOMPARE(windows.openTargets(), (std::vector<ExplorerTarget>{first(), second()}));

        // A backup no window shows: this one shows it.
        older->close();
        // The closed window's entry goes away once events are processed.
        QTRY_VERIFY(!windows.window(first()));
        backupMenuButton(contentOf(*newer))->menu()->actions()[1]->trigger();
        // No other window shows the first backup now, so the claim succeeds and the newer window
        // takes it.
        QTRY_COMPARE(newer->target(), std::optional(first()));
        QCOMPARE(windows.openTargets(), (std::vector<ExplorerTarget>{first()}));
    }

    void withoutATarget() {
        auto window = openWindow(std::nullopt);
        // A window with no target shows only the empty state.
        auto* empty = window->findChild<velto::ui::EmptyStateView*>("noBackupSelected");
        QVERIFY(empty);
        QCOMPARE(namedChild<QLabel>(*empty, "emptyStateTitle")->text(), QString("No backup selected"));
    }
};

VELTO_QTEST_MAIN(ExplorerWindowTest)
#include "explorer_window_test.moc"

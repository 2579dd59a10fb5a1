/*
 * Tests ObjectDetailPane and its text views over one backup that DetailBackup writes once in
 * initTestCase; each slot opens a fresh pane for a row id and waits for isLoaded before it checks
 * anything. Save dialogs are answered through FileDialog::answerForTesting and reset in cleanup,
 * and the environment's opener records each path the pane shows, cleared in init together with the
 * Saved folder. Later slots test PiecewiseText directly: text reaching a QPlainTextEdit in pieces,
 * the bound on shown bytes with its note, and copies that return the stored text even where the
 * view breaks long lines. aChangedRowShowsWhatChanged adds a second backup, so it must run last.
 */
#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include "qtest_registry.hpp"
#include <QToolButton>

#include <condition_variable>
#include <mutex>

#include <fstream>
#include <sstream>

#include <malloc.h>
#include <sys/stat.h>

#include <orlim/json.hpp>
#include <testsupport/fake_package_routes.hpp>
#include <veltomodel/background_jobs.hpp>

#include "download_sheet.hpp"
#include "object_detail_backup.hpp"
#include "object_detail_blocks.hpp"
#include "object_detail_pane.hpp"
#include "piecewise_text.hpp"
#include "qt_main_thread.hpp"
#include "kit/file_dialog.hpp"
#include "named_child.hpp"
#include "raw_json_sheet.hpp"
#include "stored_text_view.hpp"

using namespace velto;
using velto::testing::DetailBackup;
using velto::testing::UiEnvironment;
using velto::testing::labelText;
using velto::testing::namedChild;
using velto::testing::shownChild;
using velto::testing::shownToolTip;
using velto::ui::FileDialog;
using velto::ui::DownloadSheet;
using velto::ui::ObjectDetailPane;
using velto::ui::ObjectDetailTextBlock;
using velto::ui::PiecewiseText;
using velto::ui::RawJsonSheet;
using velto::ui::StoredTextView;

namespace {

QToolButton* exportButton(const ObjectDetailPane& pane) { return namedChild<QToolButton>(pane, "detailExport"); }
QPushButton* showJSONButton(const ObjectDetailPane& pane) { return namedChild<QPushButton>(pane, "detailShowJSON"); }
// findChild ignores visibility, so this returns null only once the sheet object itself is gone,
// which is what closing tests poll for.
RawJsonSheet* jsonSheet(const ObjectDetailPane& pane) { return pane.findChild<RawJsonSheet*>("rawJsonSheet"); }
DownloadSheet* downloadSheet(const ObjectDetailPane& pane) { return pane.findChild<DownloadSheet*>("downloadSheet"); }
QMessageBox* message(const ObjectDetailPane& pane) { return shownChild<QMessageBox>(pane, "detailMessage"); }
QMessageBox* confirmation(const ObjectDetailPane& pane) { return shownChild<QMessageBox>(pane, "detailConfirmDownload"); }
QPlainTextEdit* body(const QWidget& root, const char* name) { return namedChild<QPlainTextEdit>(root, name); }

// Answers every save dialog with `chosen`, telling `suggested` the name it offered.
void answerSaves(std::filesystem::path chosen, QString* suggested = nullptr) {
    // The chosen path is moved into the answer and returned for every request until cleanup clears
    // the answer.
    FileDialog::answerForTesting([chosen = std::move(chosen), suggested](const FileDialog::Request& request) {
        if (suggested) *suggested = request.suggestedName;
        return std::optional(chosen);
    });
}

// Bytes the process's heap has handed out, on every thread.
std::size_t heapInUse() {
    // mallinfo2 is glibc's; uordblks counts bytes in use from the arenas and hblkhd bytes in
    // mmapped blocks, where large allocations such as an 8 MB string usually go.
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

QStringList menuTexts(const ObjectDetailPane& pane) {
    QStringList texts;
    for (QAction* action : exportButton(pane)->menu()->actions()) texts << action->text();
    return texts;
}

}  // namespace

class ObjectDetailPaneTest : public QObject {
    Q_OBJECT

private:
    // Kept in a unique_ptr so it is created in initTestCase and destroyed in cleanupTestCase only
    // after the backup is released.
    std::unique_ptr<UiEnvironment> m_environment;
    DetailBackup m_backup;

    // Builds a pane on the shared reader for the entry of rowID, sized and shown; its content
    // loads afterwards, so callers wait for isLoaded.
    std::unique_ptr<ObjectDetailPane> pane(const std::string& rowID) {
        auto made = std::make_unique<ObjectDetailPane>(m_environment->model(), m_environment->opener(),
                                                       m_backup.reader, m_backup.row(rowID),
                                                       m_backup.instance.descriptor().slug);
        made->resize(760, 700);
        made->show();
        return made;
    }
    // The returned pointer shares ownership of the content while pointing at one export in it, so
    // the choice keeps the whole content alive; qFatal aborts the run when no export has that menu
    // text.
    static std::shared_ptr<const ObjectDetailContent::ExportChoice> choice(const ObjectDetailPane& pane,
                                                                          const std::string& text) {
        const auto content = pane.content();
        for (const auto& each : content->exports) {
            if (each.menuText == text) return {content, &each};
        }
        qFatal("no export %s", text.c_str());
    }

private slots:
    // One backup for every test: the engine takes a moment.
    void initTestCase() {
        m_environment = std::make_unique<UiEnvironment>();
        m_backup = DetailBackup::make(*m_environment);
        QVERIFY(m_backup.reader);
    }
    void init() {
        m_environment->opener().shown.clear();
        // Clearing the opener's record and the Saved folder lets each slot count shown paths from
        // zero.
        std::filesystem::remove_all(m_environment->temp() / "Saved");
    }
    void cleanup() { FileDialog::answerForTesting(nullptr); }
    void cleanupTestCase() {
        // Jobs of panes closed while they described end before the backup goes.
        velto::BackgroundJobs::endOrphans();
        // The backup and its reader are released before the environment that owns the folder.
        m_backup = {};
        m_environment.reset();
    }

    void rowsOfSeveralSectionsAreShown() {
        struct Case {
            std::string row;
            QString title;
            QString subtitle;
            QStringList exports;
        };
        const std::vector<Case> cases{
            {"scripts/1", "Install support tools", "Scripts \u00B7 ID 1",
             {"Script (.sh)\u2026", "JSON\u2026"}},
            {"computerConfigurationProfiles/1", "computerConfigurationProfiles 1",
             "Computer configuration profiles \u00B7 ID 1",
             {"Configuration profile (.mobileconfig)\u2026", "JSON\u2026"}},
            {"policies/1", "policies 1", "Policies \u00B7 ID 1", {"JSON\u2026"}},
            {"computers/1", "Mac-000001", "Computers \u00B7 ID 1",
             {"JSON (Jamf Pro API)\u2026", "JSON (Classic API)\u2026"}},
            {"packageFiles/Package-1.pkg", "packages 1", "Package binaries \u00B7 ID Package-1.pkg",
             {"Package file (not in this backup)\u2026"}},
        };
        // Before loading, the export button is disabled; after loading it is enabled, and Show
        // JSON is enabled only for rows with stored objects.
        for (const Case& c : cases) {
            auto shown = pane(c.row);
            QVERIFY(!exportButton(*shown)->isEnabled());
            QTRY_VERIFY(shown->isLoaded());
            QCOMPARE(labelText(*shown, "detailTitle"), c.title);
            QCOMPARE(labelText(*shown, "detailSubtitle"), c.subtitle);
            QCOMPARE(labelText(*shown, "detailChangeText"), QString("New"));
            QCOMPARE(menuTexts(*shown), c.exports);
            QVERIFY(exportButton(*shown)->isEnabled());
            QCOMPARE(showJSONButton(*shown)->isEnabled(), !m_backup.row(c.row).item.objects.empty());
        }

        auto script = pane("scripts/1");
        QTRY_VERIFY(script->isLoaded());
        auto* block = script->findChild<ObjectDetailTextBlock*>();
        QVERIFY(block);
        QCOMPARE(body(*block, "detailTextBody")->toPlainText().toStdString(), DetailBackup::script());
        QVERIFY(body(*block, "detailTextBody")->isReadOnly());
        QCOMPARE(body(*block, "detailTextBody")->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(shownToolTip(namedChild<QToolButton>(*block, "detailTextCopy")->toolTip()), QString("Copy script"));
        // The clipboard is set to something else first, so a stale value cannot satisfy the check.
        QApplication::clipboard()->setText("something else");
        QTest::mouseClick(namedChild<QToolButton>(*block, "detailTextCopy"), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text().toStdString(), DetailBackup::script());
        // Clicking the disclosure collapses the block and hides its body.
        QTest::mouseClick(namedChild<QToolButton>(*block, "detailTextDisclosure"), Qt::LeftButton);
        QVERIFY(!body(*block, "detailTextBody")->isVisible());

        auto policy = pane("policies/1");
        QTRY_VERIFY(policy->isLoaded());
        const auto lists = policy->findChildren<QLabel*>("detailListEntries");
        QCOMPARE(lists.size(), 1);
        // The policy scope has 620 computers: the one list label shows 500 lines and the note
        // shows the other 620 − 500 = 120.
        QCOMPARE(lists.front()->text().split('\n').size(), 500);
        QCOMPARE(labelText(*policy, "detailListMore"), QString("\u2026 and 120 more"));
        QCOMPARE(lists.front()->textFormat(), Qt::PlainText);
    }

    void theOutlineFillsARowWhenItIsOpened() {
        auto shown = pane("computers/1");
        QTRY_VERIFY(shown->isLoaded());
        auto* outline = shown->findChild<QTreeWidget*>("detailOutline");
        QVERIFY(outline);
        QCOMPARE(outline->topLevelItemCount(), 2);
        QTreeWidgetItem* top = outline->topLevelItem(0);
        // A top-level item has no children until it is opened; opening it again must not add them
        // twice.
        QCOMPARE(top->childCount(), 0);
        top->setExpanded(true);
        QVERIFY(top->childCount() > 0);
        const int children = top->childCount();
        top->setExpanded(false);
        top->setExpanded(true);
        QCOMPARE(top->childCount(), children);
    }

    void anExportIsWrittenAndShownAndAFailureIsReported() {
        auto shown = pane("scripts/1");
        QTRY_VERIFY(shown->isLoaded());
        const std::filesystem::path target = m_environment->temp() / "Saved" / "tools.sh";
        std::filesystem::create_directories(target.parent_path());
        QString suggested;
        answerSaves(target, &suggested);
        // The script export is written to the chosen path, shown once, offered under the title
        // plus ".sh", and given mode 0755.
        shown->save(choice(*shown, "Script (.sh)\u2026"));
        QTRY_COMPARE(m_environment->opener().shown.size(), std::size_t(1));
        QCOMPARE(suggested, QString("Install support tools.sh"));
        QCOMPARE(m_environment->opener().shown.back(), std::vector<std::filesystem::path>{target});
        struct stat status {};
        QCOMPARE(::stat(target.c_str(), &status), 0);
        // The mask 07777 keeps only permission bits, dropping the file-type bits of st_mode.
        QCOMPARE(status.st_mode & 07777, 0755u);

        // A folder in the way of the destination: the write fails and says so.
        const std::filesystem::path blocked = m_environment->temp() / "Saved" / "blocked.json";
        // A non-empty directory sits at the destination, so the JSON write fails; the message
        // names the path, the directory survives, and nothing more is shown.
        std::filesystem::create_directories(blocked / "inside");
        answerSaves(blocked);
        shown->save(choice(*shown, "JSON\u2026"));
        QTRY_VERIFY(message(*shown));
        QCOMPARE(message(*shown)->windowTitle(), QString("Export"));
        QVERIFY(message(*shown)->text().contains(QString::fromStdString(blocked.string())));
        QCOMPARE(message(*shown)->buttons().size(), 1);
        QCOMPARE(message(*shown)->buttons().front()->text(), QString("OK"));
        QVERIFY(std::filesystem::is_directory(blocked / "inside"));
        QCOMPARE(m_environment->opener().shown.size(), std::size_t(1));
    }

    // The Export menu holds the pane's content: copying a large script and its
    // JSON into the menu's actions stalled the main thread for seconds.
    void theExportMenuCopiesNoExport() {
        // The pane gets its own loader and export objects on a QtMainThread, so the test can push
        // content into it through loader.content.
        ui::QtMainThread main;
        ObjectDetailLoader loader(main);
        ObjectDetailExport saves(main);
        ObjectDetailPane shown(m_environment->model(), m_environment->opener(), loader, saves, m_backup.reader,
                               m_backup.row("scripts/1"), m_backup.instance.descriptor().slug);
        QTRY_VERIFY(shown.isLoaded());
        std::string big;
        while (big.size() < 8'000'000) big += "echo \"a line of a large script\"\n";
        // A copy of the loaded content whose two exports each hold `big`.
        auto large = std::make_shared<ObjectDetailContent>(*shown.content());
        large->exports = {
            {"Script (.sh)\u2026", ObjectExport{"Script (.sh)", "large.sh", ObjectExport::Data{big, true}}, false},
            {"JSON\u2026", ObjectExport{"JSON", "large.json", ObjectExport::Data{big, false}}, false}};
        std::shared_ptr<const ObjectDetailContent> content = std::move(large);

        const std::size_t before = heapInUse();
        loader.content.set(content);
        const std::size_t after = heapInUse();
        // Publishing the content may grow the heap by less than one copy of `big`, so the menu's
        // actions hold no copy of the exports.
        QVERIFY2(after < before + big.size(), qPrintable(QString::number(after - before) + " bytes more"));
        QCOMPARE(menuTexts(shown), (QStringList{"Script (.sh)\u2026", "JSON\u2026"}));

        // The action saves the export it was made for.
        const std::filesystem::path target = m_environment->temp() / "Saved" / "large.sh";
        std::filesystem::create_directories(target.parent_path());
        answerSaves(target);
        // The first action must save the export it was built for, byte for byte.
        exportButton(shown)->menu()->actions().front()->trigger();
        QTRY_COMPARE(m_environment->opener().shown.size(), std::size_t(1));
        std::stringstream saved;
        saved << std::ifstream(target, std::ios::binary).rdbuf();
        QVERIFY(saved.str() == big);
    }

    void theRawJsonSheetShowsEachVariant() {
        auto shown = pane("computers/1");
        QTRY_VERIFY(shown->isLoaded());
        QTest::mouseClick(showJSONButton(*shown), Qt::LeftButton);
        RawJsonSheet* sheet = jsonSheet(*shown);
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QCOMPARE(namedChild<QLabel>(*sheet, "rawJsonTitle")->text(), QString("Mac-000001"));
        QVERIFY(namedChild(*sheet, "rawJsonPicker")->isVisible());
        const auto buttons = namedChild<QButtonGroup>(*sheet, "rawJsonVariants")->buttons();
        QCOMPARE(buttons.size(), 2);
        // A computer has two stored variants; the first button is checked at first, and the body
        // shows that variant's stored JSON, then the other's after a click.
        QCOMPARE(buttons[0]->text(), QString("Classic API"));
        QCOMPARE(buttons[1]->text(), QString("Jamf Pro API"));
        QVERIFY(buttons[0]->isChecked());
        const auto& objects = m_backup.row("computers/1").item.objects;
        QTRY_COMPARE(body(*sheet, "rawJsonBody")->toPlainText().toStdString(), *m_backup.reader->rawJSON(objects.at("classic")));
        QCOMPARE(body(*sheet, "rawJsonBody")->lineWrapMode(), QPlainTextEdit::NoWrap);
        QTest::mouseClick(buttons[1], Qt::LeftButton);
        QTRY_COMPARE(body(*sheet, "rawJsonBody")->toPlainText().toStdString(), *m_backup.reader->rawJSON(objects.at("pro")));

        QTest::mouseClick(namedChild<QPushButton>(*sheet, "rawJsonShowFile"), Qt::LeftButton);
        QTRY_COMPARE(m_environment->opener().shown.size(), std::size_t(1));
        // rawJsonShowFile shows the stored document as a regular file.
        QVERIFY(std::filesystem::is_regular_file(m_environment->opener().shown.back().front()));

        // Return closes the sheet, and the polled check waits until its object is gone.
        QTest::keyClick(sheet, Qt::Key_Return);
        QTRY_VERIFY(!jsonSheet(*shown));

        auto script = pane("scripts/1");
        QTRY_VERIFY(script->isLoaded());
        script->showJSON();
        // A script row has a single variant, so the picker is hidden.
        QVERIFY(!namedChild(*jsonSheet(*script), "rawJsonPicker")->isVisible());
    }

    void theDownloadSheetCancelsOnEscapeAndClosesOnlyWhenItEnds() {
        auto shown = pane("packageFiles/Package-2.pkg");
        QTRY_VERIFY(shown->isLoaded());
        // The first bytes arrive, then the server holds the rest back.
        struct Gate {
            std::mutex mutex;
            std::condition_variable released;
            bool release = false;
        };
        auto gate = std::make_shared<Gate>();
        // Replaces the package route with 200,000 generated bytes served in chunks of at most
        // 4096; any request from offset 4096 on blocks until the gate is released, so the first
        // chunk arrives and the rest stall.
        m_environment->server().route(
            "GET", std::string(velto::testing::FakePackageRoutes::kStoragePath) + "Package-2.pkg",
            velto::testing::FakeResponse::generated(200'000,
                                                    [gate](std::uint64_t offset, std::uint64_t length) {
                                                        if (offset >= 4096) {
                                                            std::unique_lock lock(gate->mutex);
                                                            gate->released.wait(lock, [&] { return gate->release; });
                                                        }
                                                        return std::string(std::min<std::uint64_t>(length, 4096), 'x');
                                                    }),
            false);
        const std::filesystem::path target = m_environment->temp() / "Saved" / "Package-2.pkg";
        std::filesystem::create_directories(target.parent_path());
        answerSaves(target);

        // A package not in the backup is downloaded only after confirmation, which offers
        // Download… and one other button.
        shown->save(choice(*shown, "Package file (not in this backup)\u2026"));
        QMessageBox* confirm = confirmation(*shown);
        QVERIFY(confirm);
        QCOMPARE(confirm->windowTitle(), QString("Download from Jamf Pro?"));
        QVERIFY(confirm->text().startsWith("Package-2.pkg ("));
        QCOMPARE(confirm->buttons().size(), 2);
        QPushButton* download = nullptr;
        for (QAbstractButton* button : confirm->buttons()) {
            if (button->text() == QString("Download\u2026")) download = qobject_cast<QPushButton*>(button);
        }
        QVERIFY(download);
        QTest::mouseClick(download, Qt::LeftButton);
        QTRY_VERIFY(downloadSheet(*shown));
        DownloadSheet* sheet = downloadSheet(*shown);
        QVERIFY(sheet->isVisible());
        QCOMPARE(namedChild<QLabel>(*sheet, "downloadHeadline")->text(), QString("Downloading Package-2.pkg"));
        // Waits for progress to report bytes, meaning the first chunk arrived and the download is
        // stuck at the gate.
        QTRY_VERIFY(shown->downloadFlow().progress->has_value() && shown->downloadFlow().progress->value().bytes > 0);
        // Nothing but Cancel closes it while the download runs.
        sheet->close();
        QVERIFY(sheet->isVisible());
        QTest::keyClick(sheet, Qt::Key_Escape);
        // Escape cancels: the cancel button is disabled at once, and the sheet closes only once
        // the download has ended.
        QVERIFY(!namedChild<QPushButton>(*sheet, "downloadCancel")->isEnabled());
        QTRY_VERIFY(!downloadSheet(*shown));
        {
            // Releasing the gate lets the server thread blocked in the generator return.
            std::lock_guard lock(gate->mutex);
            gate->release = true;
        }
        gate->released.notify_all();
        // A cancelled download shows no message and no confirmation and leaves no partial file in
        // Saved.
        QVERIFY(!message(*shown) && !confirmation(*shown));
        QVERIFY(std::filesystem::is_empty(target.parent_path()));
        m_environment->settle();
    }

    void aDownloadThatSucceedsShowsTheFile() {
        auto shown = pane("packageFiles/Package-1.pkg");
        QTRY_VERIFY(shown->isLoaded());
        const std::filesystem::path target = m_environment->temp() / "Saved" / "Package-1.pkg";
        std::filesystem::create_directories(target.parent_path());
        QString suggested;
        answerSaves(target, &suggested);
        shown->save(choice(*shown, "Package file (not in this backup)\u2026"));
        QVERIFY(confirmation(*shown));
        for (QAbstractButton* button : confirmation(*shown)->buttons()) {
            if (button->text() == QString("Download\u2026")) button->click();
        }
        QTRY_COMPARE(m_environment->opener().shown.size(), std::size_t(1));
        // The suggested name is the package's file name, and the finished file is shown once and
        // is not empty.
        QCOMPARE(suggested, QString("Package-1.pkg"));
        QCOMPARE(m_environment->opener().shown.back(), std::vector<std::filesystem::path>{target});
        QVERIFY(std::filesystem::file_size(target) > 0);
        QTRY_VERIFY(!downloadSheet(*shown));
        m_environment->settle();
    }

    // Last: it adds a backup the other tests do not expect.
    void aChangedRowShowsWhatChanged() {
        // Backs up again with policy 1 changed, so its row compares with the previous backup and
        // reads "Changed".
        m_backup.backUpWithAChangedPolicy(*m_environment);
        auto shown = pane("policies/1");
        QTRY_VERIFY(shown->isLoaded());
        QCOMPARE(labelText(*shown, "detailChangeText"), QString("Changed"));
        QVERIFY(shown->findChild<QGroupBox*>("detailChanges"));
        const auto paths = shown->findChildren<QLabel*>("detailChangePath");
        const auto olds = shown->findChildren<QLabel*>("detailChangeOld");
        const auto news = shown->findChildren<QLabel*>("detailChangeNew");
        // One path label per change in the content; the old and new labels share its index.
        QCOMPARE(paths.size(), static_cast<qsizetype>(shown->content()->changes.size()));
        bool sawEnabled = false;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            if (paths[i]->text() != QString("General \u203A Enabled")) continue;
            sawEnabled = true;
            // Enabled went from Yes to No, and the old value is struck out.
            QCOMPARE(olds[i]->text(), QString("Yes"));
            QVERIFY(olds[i]->font().strikeOut());
            QCOMPARE(news[i]->text(), QString("No"));
        }
        QVERIFY(sawEnabled);
        // A removed scope entry has no new value: a plain dash in green.
        for (qsizetype i = 0; i < paths.size(); ++i) {
            // A removed entry keeps its old value struck out, while an added one, with a dash as
            // old value, is not struck out.
            if (news[i]->text() == QString("\u2014")) QVERIFY(olds[i]->font().strikeOut());
            if (olds[i]->text() == QString("\u2014")) QVERIFY(!olds[i]->font().strikeOut());
        }
    }

    // A short script's box holds every line of it, whichever line ends it has.
    void aTextBoxIsAsHighAsItsLinesWhateverTheirEnds() {
        // Six lines, "#!/bin/sh" and "echo 1" to "echo 5", joined by the given end.
        const auto script = [](const std::string& end) {
            std::string text = "#!/bin/sh";
            for (int n = 1; n <= 5; ++n) text += end + "echo " + std::to_string(n);
            return text;
        };
        const auto heightOf = [](const std::string& text) {
            ObjectDetailTextBlock block(
                ObjectDetailContent::Text{"Script", std::make_shared<const std::string>(text), true, "Copy script"});
            return body(block, "detailTextBody")->height();
        };
        // With " ; " there is no line end, so the box is one line tall and lower; "\r\n" and "\r"
        // must give the same height as "\n".
        const int lineFeeds = heightOf(script("\n"));
        QVERIFY(lineFeeds > heightOf(script(" ; ")));
        for (const char* end : {"\r\n", "\r"}) {
            QCOMPARE(heightOf(script(end)), lineFeeds);
        }
    }

    void largeTextsReachTheirViewsInPieces() {
        std::string big;
        const std::string line = "{\"key\": \"a value of a large object\"},\n";
        // Many pieces, but all of it within what a view shows.
        while (big.size() + line.size() <= PiecewiseText::kShownBytes) big += line;
        const auto text = std::make_shared<const std::string>(big);
        const auto arrivesInPieces = [&](QPlainTextEdit* body) {
            // At most a piece on this turn of the event loop, the rest later.
            QVERIFY(body->document()->characterCount() <= int(PiecewiseText::kPieceBytes) + 4096 + 1);
            QVERIFY(!PiecewiseText::isComplete(body));
            QTRY_VERIFY_WITH_TIMEOUT(PiecewiseText::isComplete(body), 60000);
            QVERIFY(body->toPlainText().toStdString() == big);
        };

        ObjectDetailTextBlock block(ObjectDetailContent::Text{"Script", text, true, "Copy script"});
        arrivesInPieces(body(block, "detailTextBody"));
        // However long the text, the body is no taller than kMaximumBodyHeight.
        QVERIFY(body(block, "detailTextBody")->height() <= ObjectDetailTextBlock::kMaximumBodyHeight);

        RawJsonSheet sheet(m_backup.reader, m_backup.row("computers/1").item, m_environment->opener());
        // The sheet's own text arrives first, so the replacement is set only once it is there.
        QTRY_VERIFY(sheet.model().text.get() != nullptr);
        sheet.model().text.set(text);
        arrivesInPieces(body(sheet, "rawJsonBody"));

        // One long line (compact JSON) goes on on the view's next lines.
        const std::size_t length = 100'000;
        sheet.model().text.set(std::make_shared<const std::string>(std::string(length, 'x')));
        QTRY_VERIFY(PiecewiseText::isComplete(body(sheet, "rawJsonBody")));
        // 100,000 bytes with no line end become ceil(length / kLineBytes) blocks, and removing the
        // added line ends gives back all 100,000 bytes.
        QCOMPARE(std::size_t(body(sheet, "rawJsonBody")->blockCount()),
                 (length + PiecewiseText::kLineBytes - 1) / PiecewiseText::kLineBytes);
        QCOMPARE(std::size_t(body(sheet, "rawJsonBody")->toPlainText().remove('\n').size()), length);
        // Both texts stay within the bound, so neither note is shown.
        QVERIFY(namedChild<QLabel>(block, "detailTextShown")->isHidden());
        QVERIFY(namedChild<QLabel>(sheet, "rawJsonShown")->isHidden());
    }

    // The JSON sheet promises the stored documents: what is selected and
    // copied there is the stored text, also where the view breaks a long
    // line, and the view marks each line that goes on.
    void aCopyFromTheJsonSheetIsTheStoredText() {
        RawJsonSheet sheet(m_backup.reader, m_backup.row("computers/1").item, m_environment->opener());
        sheet.show();
        QTRY_VERIFY(sheet.model().text.get() != nullptr);
        auto* view = namedChild<StoredTextView>(sheet, "rawJsonBody");
        const std::string payloads = [] {
            std::string xml;
            while (xml.size() < 3 * PiecewiseText::kLineBytes + 100) xml += "<key>PayloadDisplayName</key>\\n\u00e9";
            return xml;
        }();
        const struct {
            const char* name;
            std::string text;
            bool marked;
        } cases[] = {
            {"a profile: payloads in one long line", "{\"general\":{\"payloads\":\"" + payloads + "\"}}", true},
            {"a line of exactly a view line", "[\"" + std::string(PiecewiseText::kLineBytes - 4, 'x') + "\"]\n", false},
            {"a text of exactly a view line", "[\"" + std::string(PiecewiseText::kLineBytes - 4, 'x') + "\"]", false},
            {"Windows line ends around a long line", "{\r\n\"a\": \"" + payloads + "\"\r\n}\r\n", true},
            {"old Mac line ends", "{\r\"a\": 1\r}", false},
            {"separators in strings", "[\"\u2029\", \"\ufdd0\ufdd1\", \"\u2028\u00a0\"]", false},
        };
        for (const auto& c : cases) {
            sheet.model().text.set(std::make_shared<const std::string>(c.text));
            QTRY_VERIFY(PiecewiseText::isComplete(view));
            QApplication::clipboard()->setText("something else");
            QTest::keySequence(view, QKeySequence::SelectAll);
            QTest::keySequence(view, QKeySequence::Copy);
            const std::string copied = QApplication::clipboard()->text().toStdString();
            // Each copy must equal the stored text and parse as JSON, and marks and the margin
            // appear only for texts with a broken long line.
            QVERIFY2(copied == c.text, c.name);
            QVERIFY2(orlim::Json::accept(copied), c.name);
            QVERIFY2(view->showsMarks() == c.marked, c.name);
            QVERIFY2(namedChild(*view, "storedTextMargin")->isVisible() == c.marked, c.name);
        }

        // Part of the long line, across two of the view's breaks.
        const std::string line = std::string(3 * PiecewiseText::kLineBytes, 'x') + "\n";
        sheet.model().text.set(std::make_shared<const std::string>(line));
        QTRY_VERIFY(PiecewiseText::isComplete(view));
        // 3 × kLineBytes x's and a line end give four blocks: three view lines and the empty block
        // after the line end.
        QCOMPARE(view->blockCount(), 4);
        QTextCursor cursor = view->textCursor();
        cursor.setPosition(100);
        // Document positions count one separator per view break; the span of 2 × kLineBytes + 100
        // positions crosses two breaks, so 2 × kLineBytes + 98 stored bytes are copied.
        cursor.setPosition(2 * int(PiecewiseText::kLineBytes) + 200, QTextCursor::KeepAnchor);
        view->setTextCursor(cursor);
        QTest::keySequence(view, QKeySequence::Copy);
        QVERIFY(QApplication::clipboard()->text().toStdString() == line.substr(100, 2 * PiecewiseText::kLineBytes + 98));
        // The first two blocks go on into the next, and the third ends the stored line.
        QVERIFY(view->goesOn(0) && view->goesOn(1) && !view->goesOn(2));
    }

    void shownBytesKeepsWholeLinesAndCharactersUpToTheBound() {
        constexpr std::size_t bound = PiecewiseText::kShownBytes;
        const std::string lines = [] {
            std::string text;
            while (text.size() < 2 * bound) text += "echo \"a line of a large script\"\n";
            return text;
        }();
        // The offset just past the last line end within the first `bound` bytes.
        const std::size_t lastLineEnd = lines.substr(0, bound).rfind('\n') + 1;
        // "é" (two bytes) across the bound, no line end anywhere.
        const std::string accents = std::string(bound - 1, 'x') + "\xC3\xA9" + std::string(100, 'x');
        const struct {
            const char* name;
            std::string text;
            std::size_t shown;
        } cases[] = {
            {"empty", "", 0},
            {"short", "#!/bin/sh\necho hi\n", 18},
            {"exactly the bound", std::string(bound, 'x'), bound},
            {"lines past the bound: up to the last whole line", lines, lastLineEnd},
            {"one long line: cut at the bound", std::string(bound + 10, 'x'), bound},
            {"a character across the bound: cut before it", accents, bound - 1},
            {"a line end far before the bound: cut at the bound",
             "a\n" + std::string(bound, 'x'), bound},
        };
        for (const auto& c : cases) {
            QCOMPARE(PiecewiseText::shownBytes(c.text), c.shown);
            // The note is empty exactly when the whole text is shown.
            QCOMPARE(PiecewiseText::shownNote(c.text).isEmpty(), c.shown == c.text.size());
        }
        // For the lines case to test a cut at a line end, that end must lie within kLineBytes of
        // the bound.
        QVERIFY(lastLineEnd > bound - PiecewiseText::kLineBytes);
    }

    // The view holds the first part of a text past the bound and says so;
    // Copy gives all of it, from the block's text, not the view's.
    void textsPastTheBoundAreShownInPart() {
        std::string big;
        // Longer than twice kShownBytes, so the view shows only a part and the note gives both
        // sizes.
        for (int n = 0; big.size() < 2 * PiecewiseText::kShownBytes + 123'456; ++n) {
            big += "echo \"step " + std::to_string(n) + " of a large maintenance script\"\n";
        }
        const auto text = std::make_shared<const std::string>(big);
        const std::string shown = big.substr(0, PiecewiseText::shownBytes(big));
        QVERIFY(shown.size() <= PiecewiseText::kShownBytes);
        QCOMPARE(PiecewiseText::shownNote(big), QString("Showing the first 4 MB of 8.1 MB."));

        ObjectDetailTextBlock block(ObjectDetailContent::Text{"Script", text, true, "Copy script"});
        QPlainTextEdit* view = body(block, "detailTextBody");
        QTRY_VERIFY_WITH_TIMEOUT(PiecewiseText::isComplete(view), 60000);
        QVERIFY(view->toPlainText().toStdString() == shown);
        const auto* note = namedChild<QLabel>(block, "detailTextShown");
        QVERIFY(!note->isHidden());
        QCOMPARE(note->text(), QString("Showing the first 4 MB of 8.1 MB. Copy and Export give the whole text."));
        QApplication::clipboard()->setText("something else");
        QTest::mouseClick(namedChild<QToolButton>(block, "detailTextCopy"), Qt::LeftButton);
        // Copy gives the whole text from the block, not the part the view holds.
        QVERIFY(QApplication::clipboard()->text().toStdString() == big);
        // Closed, the note goes with the text.
        namedChild<QToolButton>(block, "detailTextDisclosure")->setChecked(false);
        QVERIFY(note->isHidden());
        namedChild<QToolButton>(block, "detailTextDisclosure")->setChecked(true);
        QVERIFY(!note->isHidden());

        RawJsonSheet sheet(m_backup.reader, m_backup.row("computers/1").item, m_environment->opener());
        QTRY_VERIFY(sheet.model().text.get() != nullptr);
        const auto* sheetNote = namedChild<QLabel>(sheet, "rawJsonShown");
        QVERIFY(sheetNote->isHidden());
        sheet.model().text.set(text);
        QTRY_VERIFY_WITH_TIMEOUT(PiecewiseText::isComplete(body(sheet, "rawJsonBody")), 60000);
        QVERIFY(body(sheet, "rawJsonBody")->toPlainText().toStdString() == shown);
        QVERIFY(!sheetNote->isHidden());
        QCOMPARE(sheetNote->text(), QString("Showing the first 4 MB of 8.1 MB. Export saves the whole object as JSON."));
        // A small text again: all of it, no note.
        sheet.model().text.set(std::make_shared<const std::string>("{}"));
        QTRY_COMPARE(body(sheet, "rawJsonBody")->toPlainText(), QString("{}"));
        QVERIFY(sheetNote->isHidden());
    }
};

VELTO_QTEST_MAIN(ObjectDetailPaneTest)
#include "object_detail_pane_test.moc"

/*
 * Tests the About window. The first checks cover the information it hands to the about view: app
 * name, the two components and an ordered list of credits. Another check confirms those credits
 * match the rows of the notices file in the source tree one for one and in order. The rest cover
 * the window's buttons and keys. Those tests build the window over a temporary folder and a
 * recording file opener, so an opened file is checked by its path and nothing is launched.
 */
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "qtest_registry.hpp"

#include <dormik/about_view.hpp>
#include <testsupport/temp_dir.hpp>

#include "about_window.hpp"
#include "named_child.hpp"
#include "recording_file_opener.hpp"

using velto::testing::RecordingFileOpener;
using velto::testing::TempDir;
using velto::ui::AboutWindow;
using velto::ui::AppResources;

class AboutWindowTest : public QObject {
    Q_OBJECT

private slots:
    void aboutInfoNamesTheAppsComponentsAndWhatItLinks() {
        const dormik::AboutInfo info = AboutWindow::aboutInfo(2031);
        QCOMPARE(info.appName, QString("Velto"));
        QCOMPARE(info.copyrightYear, 2031);
        QVERIFY(info.showsCoffeeButton);
        QCOMPARE(info.components.size(), 2u);
        QCOMPARE(info.components[0].name, QString("Brevor"));
        QCOMPARE(info.components[0].version, QString("local"));
        QCOMPARE(info.components[1].name, QString("VeltoCore"));
        QCOMPARE(info.components[1].version, QString("format v2"));
        QVERIFY(info.components[0].ok && info.components[1].ok);
        QStringList credits;
        for (const auto& credit : info.credits) {
            QVERIFY(!credit.license.isEmpty());
            QVERIFY(credit.url.startsWith("https://"));
            credits << credit.name;
        }
        // QStringList comparison is element by element, so this also fixes the order the notices
        // test relies on.
        QCOMPARE(credits, (QStringList{"Qt", "OpenSSL", "libcurl", "ICU", "JSON for Modern C++", "Expat", "LibYAML",
                                       "cairo", "Pango", "HarfBuzz", "GLib", "libsecret", "libsystemd", "SQLite"}));
        QVERIFY(info.frameworksNote && info.frameworksNote->contains("Qt"));
    }

    void everyCreditHasItsNoticeAndEveryNoticeItsCredit() {
        // QT_TESTCASE_SOURCEDIR is this test's source folder, and the notices file sits two
        // folders above it.
        QFile notices(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../THIRD-PARTY-NOTICES.md"));
        QVERIFY(notices.open(QIODevice::ReadOnly));
        QStringList tableRows;
        for (const QString& line : QString::fromUtf8(notices.readAll()).split('\n')) {
            // Only lines that start with "| [" count as rows, so table headers, separators and
            // prose are skipped.
            if (line.startsWith("| [")) tableRows << line;
        }
        const dormik::AboutInfo info = AboutWindow::aboutInfo(2031);
        QCOMPARE(tableRows.size(), static_cast<qsizetype>(info.credits.size()));
        for (std::size_t i = 0; i < info.credits.size(); ++i) {
            // Row i must begin with credit i's name. A reordered, missing or extra credit fails,
            // and the failure message prints its name.
            QVERIFY2(tableRows[static_cast<qsizetype>(i)].startsWith("| [" + info.credits[i].name),
                     qPrintable(info.credits[i].name));
        }
    }

    void legalRowOpensTheShippedFilesAndSaysWhyWhenOneIsMissing() {
        TempDir temp;
        // Only the licence is installed, so the notices button below finds its file missing.
        temp.write("share/velto/LICENSE.txt", "All rights reserved.");
        std::filesystem::create_directories(temp / "bin");
        RecordingFileOpener opener;
        // The window looks for its legal files under a share/velto folder beside the bin folder
        // given here.
        AboutWindow window(opener, AppResources(temp / "bin", temp / "admin"));
        window.show();
        QCOMPARE(window.windowTitle(), QString("About Velto"));
        QVERIFY(window.findChild<dormik::AboutView*>());
        // The footer's year comes from today's date, not from the fixed year used in the info
        // tests.
        QVERIFY(window.findChild<QLabel*>("footer")->text().contains(QString::number(QDate::currentDate().year())));

        QTest::mouseClick(window.findChild<QPushButton*>("licenseButton"), Qt::LeftButton);
        QCOMPARE(opener.opened.size(), 1u);
        // Compared against the canonical path, so a symlink in the temporary folder's path cannot
        // cause a mismatch.
        QCOMPARE(std::filesystem::path(opener.opened[0]), std::filesystem::canonical(temp / "share/velto/LICENSE.txt"));
        QVERIFY(!velto::testing::shownChild<QMessageBox>(window, "legalAlert"));
        QTest::mouseClick(window.findChild<QPushButton*>("noticesButton"), Qt::LeftButton);
        // Still one: the missing notices file opens nothing and shows the alert instead.
        QCOMPARE(opener.opened.size(), 1u);
        QMessageBox* alert = velto::testing::shownChild<QMessageBox>(window, "legalAlert");
        QVERIFY(alert);
        QVERIFY2(alert->text().startsWith("THIRD-PARTY-NOTICES.md is not installed"), qPrintable(alert->text()));
        // The alert names the folder that was searched.
        QVERIFY(alert->text().contains(QString::fromStdString((temp / "share" / "velto").string())));
    }

    void returnClosesTheWindowWhereverTheFocusIs() {
        TempDir temp;
        RecordingFileOpener opener;
        AboutWindow window(opener, AppResources(temp / "bin", temp / "admin"));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* license = window.findChild<QPushButton*>("licenseButton");
        license->setFocus();
        // Return on the focused licence button closes the window instead of pressing that button,
        // as the empty opener list confirms.
        QTest::keyClick(license, Qt::Key_Return);
        QVERIFY(!window.isVisible());
        QVERIFY(opener.opened.empty());
    }

    void closeClosesOnlyTheAboutWindow() {
        TempDir temp;
        RecordingFileOpener opener;
        // A second top-level window, which must stay visible when the About window closes.
        QWidget main;
        main.show();
        AboutWindow window(opener, AppResources(temp / "bin", temp / "admin"));
        window.show();
        QTest::mouseClick(window.findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        QVERIFY(!window.isVisible());
        QVERIFY(main.isVisible());
    }
};

VELTO_QTEST_MAIN(AboutWindowTest)
#include "about_window_test.moc"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <dormik/about_view.hpp>
#include <testsupport/temp_dir.hpp>

#include "about_window.hpp"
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
        QCOMPARE(credits, (QStringList{"Qt", "OpenSSL", "libcurl", "ICU", "JSON for Modern C++", "Expat", "cairo",
                                       "Pango", "HarfBuzz", "GLib", "libsecret", "libsystemd"}));
        QVERIFY(info.frameworksNote && info.frameworksNote->contains("Qt"));
    }

    void legalRowOpensTheShippedFilesAndNothingWhenOneIsMissing() {
        TempDir temp;
        temp.write("share/velto/LICENSE.txt", "All rights reserved.");
        std::filesystem::create_directories(temp / "bin");
        RecordingFileOpener opener;
        AboutWindow window(opener, AppResources(temp / "bin", temp / "admin"));
        window.show();
        QCOMPARE(window.windowTitle(), QString("About Velto"));
        QVERIFY(window.findChild<dormik::AboutView*>());
        QVERIFY(window.findChild<QLabel*>("footer")->text().contains(QString::number(QDate::currentDate().year())));

        QTest::mouseClick(window.findChild<QPushButton*>("licenseButton"), Qt::LeftButton);
        QCOMPARE(opener.opened.size(), 1u);
        QCOMPARE(std::filesystem::path(opener.opened[0]), std::filesystem::canonical(temp / "share/velto/LICENSE.txt"));
        QTest::mouseClick(window.findChild<QPushButton*>("noticesButton"), Qt::LeftButton);
        QCOMPARE(opener.opened.size(), 1u);
    }

    void closeClosesOnlyTheAboutWindow() {
        TempDir temp;
        RecordingFileOpener opener;
        QWidget main;
        main.show();
        AboutWindow window(opener, AppResources(temp / "bin", temp / "admin"));
        window.show();
        QTest::mouseClick(window.findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        QVERIFY(!window.isVisible());
        QVERIFY(main.isVisible());
    }
};

QTEST_MAIN(AboutWindowTest)
#include "about_window_test.moc"

/*
 * Tests for the about view, built from the full record that fullInfo returns and checked by
 * finding child widgets by object name. They cover each block of the info, the status symbol of
 * each component, blocks left out when empty, dashes for a missing version or build, the optional
 * coffee button, Return and Close closing only the window that holds the view, long credits
 * wrapping at the fixed width, and credit text kept from being read as markup.
 */
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include "qtest_registry.hpp"

#include "dormik/about_view.hpp"

using dormik::AboutInfo;
using dormik::AboutView;
using dormik::BundleVersion;

namespace {

AboutInfo fullInfo() {
    AboutInfo info;
    info.appName = "Velto";
    info.description = "Read-only backups.";
    // The first component ends with true and the second with false;
    // statusSymbolFollowsWhetherTheComponentIsInOrder expects statusOk on the first row and
    // statusProblem on the second.
    info.components = {{"Brevor", "API client", "local", true}, {"VeltoCore", "Backup engine", "format v2", false}};
    info.credits = {{"libyaml", "https://pyyaml.org/wiki/LibYAML", "YAML parser", "MIT"}};
    info.frameworksNote = "Built with Qt.";
    info.copyrightYear = 2031;
    info.showsCoffeeButton = true;
    return info;
}

// Collects every label's text, so a heading's absence is checked by its words as well as by its
// object name.
QStringList labelTexts(const QWidget& view) {
    QStringList texts;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        texts << label->text();
    }
    return texts;
}

}  // namespace

class AboutViewTest : public QObject {
    Q_OBJECT

private slots:
    void showsEveryPartOfTheInfo() {
        AboutView view(fullInfo(), BundleVersion{QString("1.4.0"), QString("215")});
        QCOMPARE(view.findChild<QLabel*>("appName")->text(), QString("Velto"));
        // Version and build are joined into one line, "Version 1.4.0 (build 215)".
        QCOMPARE(view.findChild<QLabel*>("version")->text(), QString("Version 1.4.0 (build 215)"));
        QVERIFY(view.findChild<QLabel*>("componentsHeading"));
        QVERIFY(view.findChild<QLabel*>("openSourceHeading"));
        QCOMPARE(view.findChildren<QWidget*>("component").size(), 2);
        QVERIFY(view.findChild<QLabel*>("footer")->text().contains("2031"));
        QVERIFY(view.findChild<QLabel*>("credit")->text().contains("MIT"));
        QCOMPARE(view.findChild<QLabel*>("frameworksNote")->text(), QString("Built with Qt."));
        QVERIFY(view.findChild<QLabel*>("version")->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    void statusSymbolFollowsWhetherTheComponentIsInOrder() {
        AboutView view(fullInfo(), BundleVersion{});
        const auto rows = view.findChildren<QWidget*>("component");
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows[0]->findChild<QLabel*>("statusOk"));
        QVERIFY(!rows[0]->findChild<QLabel*>("statusProblem"));
        QVERIFY(rows[1]->findChild<QLabel*>("statusProblem"));
    }

    void emptyListsLeaveTheirBlocksOut() {
        AboutInfo info = fullInfo();
        info.components.clear();
        info.credits.clear();
        info.frameworksNote.reset();
        AboutView view(info, BundleVersion{});
        QVERIFY(!view.findChild<QLabel*>("componentsHeading"));
        QVERIFY(!view.findChild<QLabel*>("openSourceHeading"));
        QVERIFY(!labelTexts(view).contains("Components"));
        QVERIFY(!labelTexts(view).contains("Open Source"));

        // The frameworks note alone brings back the open-source heading, even with no credits.
        info.frameworksNote = "Built with Qt.";
        AboutView withNote(info, BundleVersion{});
        QVERIFY(withNote.findChild<QLabel*>("openSourceHeading"));
    }

    void missingVersionAndBuildReadAsDashes() {
        // A missing version and build each read as an en dash; the next check shows an empty build
        // string reads as a dash too.
        QCOMPARE(BundleVersion{}.displayText(), QString::fromUtf8("Version \u2013 (build \u2013)"));
        QCOMPARE((BundleVersion{QString("1.0"), QString("")}.displayText()),
                 QString::fromUtf8("Version 1.0 (build \u2013)"));
        // The app's own build must always report a non-empty version.
        const BundleVersion ours = BundleVersion::ofThisBuild();
        QVERIFY(ours.version.has_value());
        QVERIFY(!ours.version->isEmpty());
    }

    void coffeeButtonOnlyWhenAskedAndCloseIsTheDefault() {
        AboutInfo info = fullInfo();
        info.showsCoffeeButton = false;
        AboutView view(info, BundleVersion{});
        QVERIFY(!view.findChild<QPushButton*>("coffeeButton"));
        // With the coffee button off, the close button is the view's only push button.
        QCOMPARE(view.findChildren<QPushButton*>().size(), 1);
        QVERIFY(view.findChild<QPushButton*>("closeButton")->isDefault());

        AboutView withCoffee(fullInfo(), BundleVersion{});
        // Turning off link opening lets the click be observed through linkOpened alone.
        withCoffee.setOpensLinks(false);
        QSignalSpy opened(&withCoffee, &AboutView::linkOpened);
        QTest::mouseClick(withCoffee.findChild<QPushButton*>("coffeeButton"), Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0][0].toUrl(), QUrl(AboutView::kDonationPage));
    }

    // The rows cover a click on Close, and Return both with and without the coffee button, so
    // Return must reach Close even when another button is present.
    void returnAndCloseCloseOnlyTheWindowThatHoldsTheView_data() {
        QTest::addColumn<bool>("coffee");
        QTest::addColumn<bool>("byReturn");
        QTest::newRow("close button") << true << false;
        QTest::newRow("return with coffee button") << true << true;
        QTest::newRow("return without coffee button") << false << true;
    }
    void returnAndCloseCloseOnlyTheWindowThatHoldsTheView() {
        QFETCH(bool, coffee);
        QFETCH(bool, byReturn);
        AboutInfo info = fullInfo();
        info.showsCoffeeButton = coffee;
        // A second shown window that must stay visible, proving that closing is limited to the
        // view's own window.
        QWidget other;
        other.show();
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* view = new AboutView(info, BundleVersion{});
        view->setOpensLinks(false);
        layout->addWidget(view);
        window.show();
        window.activateWindow();
        // The key click is sent only after the window is active, so Return goes to it.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        if (byReturn) {
            QTest::keyClick(&window, Qt::Key_Return);
        } else {
            QTest::mouseClick(view->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        }
        QVERIFY(!window.isVisible());
        QVERIFY(other.isVisible());
    }

    void longCreditWrapsInsteadOfWidening() {
        AboutInfo info = fullInfo();
        // Thirty repeats of a 24-character phrase give 720 characters, far wider than the view.
        info.credits[0].description = QString("a very long description ").repeated(30);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new AboutView(info, BundleVersion{});
        layout->addWidget(view);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The view keeps its fixed width instead of growing to fit the credit.
        QCOMPARE(view->width(), AboutView::kWidth);
        auto* credit = view->findChild<QLabel*>("credit");
        QVERIFY(credit->wordWrap());
        // A height over three lines tall shows that the credit wrapped.
        QVERIFY(credit->height() > 3 * credit->fontMetrics().height());
    }

    void creditTextsAreNotReadAsMarkup() {
        AboutInfo info = fullInfo();
        info.credits[0].name = "<i>x</i>";
        AboutView view(info, BundleVersion{});
        // The name's angle brackets come back escaped as entities, so the credit is shown as text.
        QVERIFY(view.findChild<QLabel*>("credit")->text().contains("&lt;i&gt;x&lt;/i&gt;"));
    }
};

VELTO_QTEST_MAIN(AboutViewTest)
#include "about_view_test.moc"

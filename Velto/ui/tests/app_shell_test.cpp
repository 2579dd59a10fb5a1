/*
 * Tests the shell pieces that need no app model. It checks that QtMainThread runs posts in order,
 * fires timers and drops posts once it is gone. It checks that ExplorerWindows keeps one window
 * per target, retargets windows and refuses a retarget to a target another window already shows.
 * It also checks how AppResources finds legal files and the admin folder beside the program.
 * Windows are made through callbacks that the tests count, so reuse of an existing window shows up
 * as no new call.
 */
#include <QTest>

#include "qtest_registry.hpp"

#include <orlim/file_io.hpp>

#include "app_resources.hpp"
#include "explorer_windows.hpp"
#include "qt_main_thread.hpp"
#include "recording_file_opener.hpp"
#include "testsupport/temp_dir.hpp"

using namespace velto;
using velto::ui::AppResources;
using velto::ui::ExplorerWindows;

namespace {

// A backup of one instance folder under one root.
ExplorerTarget target(const std::string& backupID) {
    // Only the backup id varies, so two targets made with the same id compare equal.
    return ExplorerTarget{"/backups", "jamf.example.com", backupID, std::nullopt};
}

}  // namespace

class AppShellTest : public QObject {
    Q_OBJECT

private slots:
    void mainThreadRunsPostsInOrderAndTimersUntilStopped() {
        ui::QtMainThread main;
        std::vector<int> order;
        std::thread worker([&] {
            // All 100 posts come from one other thread in a fixed order, which the main thread
            // must keep.
            for (int i = 0; i < 100; ++i) main.post([&order, i] { order.push_back(i); });
        });
        worker.join();
        // QTRY_COMPARE processes events until every post has run or its timeout passes.
        QTRY_COMPARE(order.size(), std::size_t(100));
        QVERIFY(std::is_sorted(order.begin(), order.end()));

        int single = 0;
        int repeating = 0;
        main.startTimer(std::chrono::milliseconds(1), false, [&] { ++single; });
        const auto id = main.startTimer(std::chrono::milliseconds(1), true, [&] { ++repeating; });
        QTRY_VERIFY(repeating >= 3);
        main.stopTimer(id);
        const int stopped = repeating;
        // With a 1 ms interval, 20 ms of waiting would add ticks if the timer were still running.
        QTest::qWait(20);
        QCOMPARE(repeating, stopped);
        // The non-repeating timer fired exactly once over the whole wait.
        QCOMPARE(single, 1);
    }

    void postsToAMainThreadThatIsGoneAreDropped() {
        bool ran = false;
        {
            ui::QtMainThread main;
            main.post([&] { ran = true; });
        }
        // The main thread object is destroyed before events are processed, so the queued callback
        // must not run.
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }

    void explorerWindowsAreOnePerTarget() {
        ExplorerWindows windows;
        int made = 0;
        auto make = [&] {
            ++made;
            return new QWidget;
        };
        QWidget* first = windows.open(target("a"), make);
        // Opening the same target again returns the existing window without calling make.
        QCOMPARE(windows.open(target("a"), make), first);
        QWidget* second = windows.open(target("b"), make);
        QVERIFY(second != first);
        QCOMPARE(made, 2);
        QCOMPARE(first->size(), ExplorerWindows::kDefaultSize);
        QCOMPARE(windows.openTargets(), (std::vector<ExplorerTarget>{target("a"), target("b")}));
        first->close();
        // The closed window's entry goes away only after events are processed, hence QTRY.
        QTRY_COMPARE(windows.openTargets(), std::vector<ExplorerTarget>{target("b")});
        windows.open(target("a"), make);
        // Reopening a target whose window was closed makes a new window.
        QCOMPARE(made, 3);
    }

    void aRetargetedWindowIsKeptUnderItsNewTarget() {
        ExplorerWindows windows;
        QWidget* first = windows.open(target("a"), [] { return new QWidget; });
        windows.open(target("b"), [] { return new QWidget; });
        QVERIFY(windows.retarget(first, target("c")));
        // The retargeted window keeps its place in the order, now first under target c.
        QCOMPARE(windows.openTargets(), (std::vector<ExplorerTarget>{target("c"), target("b")}));
        QCOMPARE(windows.window(target("c")), first);
        QVERIFY(!windows.window(target("a")));
    }

    void aRetargetToATargetShownElsewhereBringsThatWindowForward() {
        ExplorerWindows windows;
        QWidget* first = windows.open(target("a"), [] { return new QWidget; });
        QWidget* second = windows.open(target("b"), [] { return new QWidget; });
        second->hide();
        // The target is already shown by another window, so retarget returns false and shows that
        // hidden window again. Both entries stay as they were.
        QVERIFY(!windows.retarget(first, target("b")));
        QVERIFY(second->isVisible());
        QCOMPARE(windows.openTargets(), (std::vector<ExplorerTarget>{target("a"), target("b")}));
        QCOMPARE(windows.window(target("a")), first);
        QCOMPARE(windows.window(target("b")), second);
        // Its own target again is no conflict.
        QVERIFY(windows.retarget(first, target("a")));
        QCOMPARE(windows.window(target("a")), first);
    }

    void legalFilesAndTheAdminFolderAreFoundBesideTheProgram() {
        velto::testing::TempDir temp;
        temp.write("share/velto/LICENSE.txt", "licence");
        std::filesystem::create_directories(temp / "bin");
        velto::testing::RecordingFileOpener opener;
        const AppResources resources(temp / "bin", temp / "admin");
        QVERIFY(!resources.hasAdminFolder());
        resources.openLegal(opener, "LICENSE", "txt");
        // No notices file exists, so only the licence reaches the opener.
        resources.openLegal(opener, "THIRD-PARTY-NOTICES", "md");
        QCOMPARE(opener.opened.size(), std::size_t(1));
        QCOMPARE(opener.opened.front(), (temp / "share" / "velto" / "LICENSE.txt").string());
        // hasAdminFolder looks at the disk on each call. It turns true as soon as the folder
        // exists, with no new AppResources needed.
        std::filesystem::create_directories(temp / "admin");
        QVERIFY(resources.hasAdminFolder());
    }
};

VELTO_QTEST_MAIN(AppShellTest)
#include "app_shell_test.moc"

/*
 * Exercises VeltoApp's application hooks with a UiEnvironment model. Becoming active finds
 * instance folders newly written under the backup root. Quitting saves the open explorer targets
 * to explorer-windows.json in the support folder and deletes files in the reports temporary
 * folder. SIGTERM during an active run leads to the same quit outcome, and restoring at the next
 * launch reads the saved targets back while skipping entries that do not decode.
 */
#include <QTest>

#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "qtest_registry.hpp"

#include <orlim/file_io.hpp>
#include <orlim/json.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltomodel/explorer_window_targets.hpp>

#include "main_window.hpp"
#include "ui_environment.hpp"
#include "velto_app.hpp"

using namespace velto;
using velto::testing::UiEnvironment;
using velto::ui::AppResources;
using velto::ui::VeltoApp;

class VeltoAppTest : public QObject {
    Q_OBJECT

private slots:
    void becomingActiveFindsNewInstanceFolders() {
        UiEnvironment environment;
        AppModel& model = environment.model();
        VeltoApp app(model, environment.opener(), AppResources(environment.temp() / "bin"),
                     environment.supportFolder());
        QVERIFY(model.instanceService().discovered->empty());
        InstanceConfig other;
        other.id = orlim::Uuid::random();
        other.name = "Elsewhere";
        other.url = "https://elsewhere.test";
        // The descriptor is written straight into a new subfolder of the backup root, so the model
        // does not know about it until applicationBecameActive. The count is checked only after
        // settle.
        BackupRepository(environment.backupRoot() / "elsewhere.test").writeDescriptor(other.descriptor());
        app.applicationBecameActive();
        environment.settle();
        QCOMPARE(model.instanceService().discovered->size(), std::size_t(1));
    }

    void quittingSavesExplorerTargetsAndRemovesDecryptedReports() {
        UiEnvironment environment;
        AppModel& model = environment.model();
        const auto folder = model.reportService().reportsTemporaryFolder();
        QVERIFY(folder);
        std::filesystem::create_directories(*folder);
        std::filesystem::permissions(*folder, std::filesystem::perms::owner_all);
        // write takes a path relative to the temp root, hence the conversion with relative().
        environment.temp().write(std::filesystem::relative(*folder / "copy.pdf", environment.temp().path()).string(),
                                 "decrypted");
        {
            VeltoApp app(model, environment.opener(), AppResources(environment.temp() / "bin"),
                         environment.supportFolder());
            const ExplorerTarget shown{environment.backupRoot().string(), "shown.test", "2026-03-14T090000Z",
                                       std::nullopt};
            // Exploring the same target twice leaves one open target, so the saved file must hold
            // exactly one entry.
            app.explore(shown);
            app.explore(shown);
            QCOMPARE(app.explorerWindows().openTargets().size(), std::size_t(1));
            // The app lives in its own scope, so it is destroyed before the file checks below.
            app.aboutToQuit();
        }
        QVERIFY(!std::filesystem::exists(*folder / "copy.pdf"));
        QCOMPARE(ExplorerWindowTargets::load(environment.supportFolder() / "explorer-windows.json").size(),
                 std::size_t(1));

        // Reopened at the next launch; an entry that no longer decodes is skipped.
        const auto targets = ExplorerWindowTargets::load(environment.supportFolder() / "explorer-windows.json");
        // Rewrites the file with the saved entry followed by a JSON string, which does not decode
        // as a target. restoreExplorers must skip that string and restore only the first entry.
        orlim::Json stored = orlim::Json::array({targets.front().encode(), "{\"backupID\": 5}"});
        environment.temp().write(
            std::filesystem::relative(environment.supportFolder() / "explorer-windows.json", environment.temp().path())
                .string(),
            orlim::writeJson(stored, orlim::JsonLayout::Pretty));
        VeltoApp next(model, environment.opener(), AppResources(environment.temp() / "bin"),
                      environment.supportFolder());
        next.restoreExplorers();
        QCOMPARE(next.explorerWindows().openTargets(), targets);
    }

    void sigtermDuringARunEndsTheAppAsQuitDoes() {
        UiEnvironment::Options options;
        // Delays the replies so the started backup is still active when the signal arrives.
        options.replyDelay = std::chrono::milliseconds(200);
        UiEnvironment environment(options);
        environment.addManagedInstance();
        AppModel& model = environment.model();
        const auto folder = model.reportService().reportsTemporaryFolder();
        QVERIFY(folder);
        std::filesystem::create_directories(*folder);
        std::filesystem::permissions(*folder, std::filesystem::perms::owner_all);
        environment.temp().write(std::filesystem::relative(*folder / "copy.pdf", environment.temp().path()).string(),
                                 "decrypted");
        VeltoApp app(model, environment.opener(), AppResources(environment.temp() / "bin"),
                     environment.supportFolder());
        const InstanceConfig instance = model.instanceService().instances->front();
        model.runService().startBackup(instance, false, false);
        const auto run = model.runService().run(instance.id);
        QVERIFY(run && run->status->isActive());

        // Handled on the main thread as Quit: the decrypted copy goes, the
        // windows are saved, and the run has stopped within the quit budget.
        QVERIFY(::kill(::getpid(), SIGTERM) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(*folder / "copy.pdf"), 20000);
        QVERIFY(std::filesystem::exists(app.explorerTargetsFile()));
        QCOMPARE(model.pendingBackgroundWork(), std::size_t(0));
    }
};

// The generated moc file is included after this line because the Q_OBJECT class is declared in
// this source file.
VELTO_QTEST_MAIN(VeltoAppTest)
#include "velto_app_test.moc"

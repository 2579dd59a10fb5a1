// The desktop app's entry: the logger, the settings (the organisation's
// policy files over the user's settings file), the one model, the windows.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QGuiApplication>

#include <kelvar/managed_config.hpp>
#include <kelvar/mdm_preferences_source.hpp>
#include <kelvar/user_defaults.hpp>
#include <kelvar/user_defaults_settings_source.hpp>
#include <orlim/log.hpp>
#include <veltocore/engine/backup_allocator.hpp>
#include <veltomodel/app_model.hpp>
#include <veltomodel/background_jobs.hpp>

#include "desktop_file_opener.hpp"
#include "main_window.hpp"
#include "qt_main_thread.hpp"
#include "velto_app.hpp"

namespace {

bool hasDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// The app from start to quit; every window and the model are gone when it returns.
int run(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Velto");
    QApplication::setApplicationDisplayName("Velto");
    QApplication::setOrganizationDomain("norvane.com");
    QGuiApplication::setDesktopFileName("com.norvane.velto");

    const orlim::AppIdentity identity("Velto", "com.norvane.velto", "");
    orlim::Log::shared().configure(identity.logSubsystem());

    auto defaults = std::make_shared<kelvar::UserDefaults>(identity.userConfigDirectory() /
                                                           std::string(kelvar::UserDefaults::kFileName));
    kelvar::ManagedConfig config(std::make_shared<kelvar::MDMPreferencesSource>(identity.preferencesDomain()),
                                 kelvar::UserDefaultsSettingsSource(defaults));

    velto::ui::QtMainThread mainThread;
    auto opener = std::make_shared<velto::ui::DesktopFileOpener>();
    velto::AppModel::Environment environment(mainThread, config);
    environment.identity = identity;
    environment.opener = opener;
    velto::AppModel model(environment);
    opener->setFailureHandler([&model](const std::string& why) { model.reportService().openProblem.set(why); });

    velto::ui::VeltoApp app(model, *opener, velto::ui::AppResources::forRunningApp(),
                            identity.userSupportDirectory());
    app.mainWindow().show();
    app.restoreExplorers();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    velto::AppModel::useHeapSettings();
    velto::raiseOpenFileLimit();
    if (!hasDisplay()) {
        std::fputs("Velto: no display (set DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM=offscreen)\n", stderr);
        return 1;
    }
    const int status = run(argc, argv);
    // A window closed during a long description may have left its job
    // running; it ends before the statics it uses go.
    velto::BackgroundJobs::endOrphans();
    return status;
}

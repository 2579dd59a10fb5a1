// The settings window's four tabs, as a user sees them and with the
// organisation's settings forced; the About window.
#include <sys/stat.h>

#include <filesystem>

#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

#include <testsupport/openssl_tool.hpp>

#include "about_window.hpp"
#include "named_child.hpp"
#include "screenshot_registry.hpp"
#include "settings_window.hpp"

namespace velto::screenshots {

namespace {

// An organisation key installed owner-only in the environment's key folder;
// returns its file.
std::filesystem::path installKey(testing::UiEnvironment& environment) {
    const auto& temp = environment.temp();
    // The key and the certificate are written to the top of the temporary folder. Only their
    // concatenation goes into keys/, the folder that settingsTab gives the settings window.
    const auto keyFile = temp / "org.key.pem";
    const auto certFile = temp / "org.cert.pem";
    // Generates a P-256 key with openssl, then a self-signed certificate for it, valid for 30
    // days.
    temp.write("org.key.pem", testing::runOpenssl({"ecparam", "-name", "prime256v1", "-genkey"}));
    testing::runOpenssl({"req", "-x509", "-new", "-key", keyFile.string(), "-subj", "/CN=Acme", "-days", "30", "-out",
                         certFile.string()});
    const auto installed =
        temp.write("keys/org.pem", testing::TempDir::read(keyFile) + testing::TempDir::read(certFile));
    ::chmod(installed.c_str(), 0600);
    return installed;
}

void forceEverything(testing::UiEnvironment& environment) {
    environment.forcePolicy({{"BackupFolder", "/srv/velto/Backups"},
                             {"MinimumHoursBetweenBackups", 5},
                             {"AllowBackups", false},
                             {"CreateReports", true},
                             {"RetentionCount", 14},
                             {"DisabledSections", {"computers", "mobile_devices", "scripts"}},
                             {"DownloadFiles", false},
                             {"MaxConcurrentRequests", 50},
                             {"MaxRequestsPerSecond", 2.5},
                             {"EncryptBackups", true}});
    // A managed instance with problems to warn about.
    environment.forcePolicy({{"ManagedInstances", orlim::Json::array({{{"Name", "Acme Staging"}}})}});
    environment.addManagedInstance("Acme Production");
}

// The tab index follows the screen names: 0 general, 1 sections, 2 network, 3 security. The tab is
// chosen before the window is shown.
QWidget* settingsTab(testing::UiEnvironment& environment, int tab) {
    ui::SettingsWindow::Options options;
    options.opener = &environment.opener();
    options.keyFolders = {environment.temp() / "keys"};
    auto* window = new ui::SettingsWindow(environment.model(), std::move(options));
    window->findChild<QTabWidget*>("settingsTabs")->setCurrentIndex(tab);
    window->show();
    return window;
}

// The current tab scrolled to its end, for what lies below the fold.
QWidget* scrolledToEnd(QWidget* window) {
    // Settles first so the scroll area has its full range; before layout, the scroll bar's maximum
    // can still be 0. A tab without a scroll area is returned unscrolled.
    settleWidgets();
    auto* tabs = window->findChild<QTabWidget*>("settingsTabs");
    if (auto* area = tabs->currentWidget()->findChild<QScrollArea*>()) {
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    }
    return window;
}

}  // namespace

VELTO_SCREEN("settings-general", [](testing::UiEnvironment& environment) { return settingsTab(environment, 0); });
VELTO_SCREEN("settings-sections", [](testing::UiEnvironment& environment) { return settingsTab(environment, 1); });
VELTO_SCREEN("settings-sections-end",
             [](testing::UiEnvironment& environment) { return scrolledToEnd(settingsTab(environment, 1)); });
VELTO_SCREEN("settings-network", [](testing::UiEnvironment& environment) {
    environment.setUser("MaxRequestsPerSecond", "0");
    return settingsTab(environment, 2);
});
VELTO_SCREEN("settings-security", [](testing::UiEnvironment& environment) {
    installKey(environment);
    return settingsTab(environment, 3);
});
VELTO_SCREEN("settings-security-refused-key", [](testing::UiEnvironment& environment) {
    environment.forcePolicy({{"EncryptBackups", true}});
    ::chmod(installKey(environment).c_str(), 0644);
    return settingsTab(environment, 3);
});

VELTO_SCREEN("settings-general-forced", [](testing::UiEnvironment& environment) {
    forceEverything(environment);
    return settingsTab(environment, 0);
});
VELTO_SCREEN("settings-general-forced-end", [](testing::UiEnvironment& environment) {
    forceEverything(environment);
    return scrolledToEnd(settingsTab(environment, 0));
});
VELTO_SCREEN("settings-sections-forced", [](testing::UiEnvironment& environment) {
    forceEverything(environment);
    return settingsTab(environment, 1);
});
VELTO_SCREEN("settings-network-forced", [](testing::UiEnvironment& environment) {
    forceEverything(environment);
    return settingsTab(environment, 2);
});
VELTO_SCREEN("settings-security-forced", [](testing::UiEnvironment& environment) {
    forceEverything(environment);
    return settingsTab(environment, 3);
});

VELTO_SCREEN("about-window", [](testing::UiEnvironment& environment) -> QWidget* {
    // Resources under a folder that does not exist. The window only looks them up when a legal
    // button is clicked.
    auto* window = new ui::AboutWindow(environment.opener(), ui::AppResources("/nonexistent/bin"));
    window->show();
    return window;
});

VELTO_SCREEN("about-window-legal-alert", [](testing::UiEnvironment& environment) -> QWidget* {
    auto* window = new ui::AboutWindow(environment.opener(), ui::AppResources("/opt/velto/bin"));
    window->show();
    settleWidgets();
    // The licence is looked up in /opt/velto/share/velto and then /opt/velto/bin/share/velto. The
    // screen captures the alert that a missing file raises.
    window->findChild<QPushButton*>("licenseButton")->click();
    settleWidgets();
    return testing::shownChild<QMessageBox>(*window, "legalAlert");
});

}  // namespace velto::screenshots

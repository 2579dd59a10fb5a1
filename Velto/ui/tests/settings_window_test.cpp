/*
 * Tests SettingsWindow against a UiEnvironment. The cases cover forced policies that lock controls
 * behind a managed-setting note. They also cover user edits written to settings.json as text and
 * read back by a fresh ManagedConfig, the backup-folder dialog and a policy refresh while the
 * window is open. The Security tab's key list, refusal of key files others can read, and VeltoApp
 * opening one window per menu command are tested too. Helpers look up widgets by object name and
 * abort when one is missing. They find the lock note by climbing to the enclosing
 * ManagedSettingBadge, create organisation keys with the openssl command line, and reparse the
 * stored settings file on each read. Each case builds its own environment and a Window, whose
 * SettingsWindow uses the environment's opener and one key folder, temp/keys.
 */
#include <sys/stat.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "qtest_registry.hpp"

#include <kelvar/managed_config_keys.hpp>
#include <kelvar/mdm_preferences_source.hpp>
#include <orlim/crypto/p256_private_key.hpp>
#include <testsupport/openssl_tool.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/archive/secret_envelope.hpp>
#include <veltocore/catalog/section_catalog.hpp>
#include <veltomodel/settings_general.hpp>
#include <veltomodel/settings_security.hpp>

#include <dormik/managed_setting_badge.hpp>
#include <dormik/symbol_label.hpp>

#include "settings_stepper_box.hpp"
#include "settings_window.hpp"
#include "ui_environment.hpp"
#include "velto_app.hpp"

using namespace velto;
using kelvar::ManagedConfigKeys;
using velto::testing::UiEnvironment;
using velto::testing::shownToolTip;
using velto::ui::SettingsStepperBox;
using velto::ui::SettingsWindow;

namespace {

// T defaults to QWidget, for checks that need only enabled state or visibility; findChild searches
// the whole tree below window.
template <class T = QWidget>
T* child(const QWidget& window, const char* name) {
    T* found = window.findChild<T*>(name);
    // qFatal stops the whole test binary and prints the name, so a renamed object name cannot pass
    // silently as a null dereference.
    if (!found) qFatal("no widget named %s", name);
    return found;
}

// The lock note of the badge that holds `control`.
bool showsLockNote(QWidget* control) {
    // Starts at the parent and walks upward, so the nearest enclosing badge decides the answer.
    for (QWidget* parent = control->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* badge = qobject_cast<dormik::ManagedSettingBadge*>(parent)) {
            // isVisibleTo(badge) judges visibility relative to the badge, so the result does not
            // depend on which tab is current or whether the window is on screen.
            return badge->findChild<QWidget*>("managedSettingNote")->isVisibleTo(badge);
        }
    }
    // A control with no badge above it counts as showing no note.
    return false;
}

// Returns the stepper's displayed text, so tests see formatted values such as "unlimited", "30
// backups" or "1 days" rather than the bare number.
QString stepperText(const QWidget& window, const char* name) {
    return child<SettingsStepperBox>(window, name)->findChild<QLineEdit*>()->text();
}

// An organisation key installed owner-only in `folder`, made as an
// administrator makes it; returns its key ID.
std::string installKey(const UiEnvironment& environment, const std::filesystem::path& folder, const std::string& name) {
    const auto& temp = environment.temp();
    const auto keyFile = temp / (name + ".key.pem");
    const auto certFile = temp / (name + ".cert.pem");
    // Generates a P-256 private key in PEM form from openssl's output.
    temp.write(keyFile.filename().string(), testing::runOpenssl({"ecparam", "-name", "prime256v1", "-genkey"}));
    // A self-signed certificate for that key, valid for 30 days, whose subject common name is
    // `name`.
    testing::runOpenssl({"req", "-x509", "-new", "-key", keyFile.string(), "-subj", "/CN=" + name, "-days", "30",
                         "-out", certFile.string()});
    const std::string keyPem = testing::TempDir::read(keyFile);
    std::filesystem::create_directories(folder);
    // The installed file is the key PEM followed by the certificate PEM; the path is made relative
    // because temp.write takes names inside the temp directory.
    const auto installed = temp.write(std::filesystem::relative(folder / (name + ".pem"), temp.path()).string(),
                                      keyPem + testing::TempDir::read(certFile));
    ::chmod(installed.c_str(), 0600);
    // The ID is derived from the public key's X9.63 encoding, and the tests compare it with the
    // keyID labels the window shows.
    return SecretEnvelope::keyID(orlim::P256PrivateKey::fromPem(keyPem).publicKey().x963View());
}

// Holds the window in a unique_ptr so a test can destroy it early, as the restart test does, while
// * and -> still give direct access.
struct Window {
    explicit Window(UiEnvironment& environment) {
        SettingsWindow::Options options;
        options.opener = &environment.opener();
        // The only key folder, matching where installKey puts files and the folder named in the
        // noKeys message.
        options.keyFolders = {environment.temp() / "keys"};
        window = std::make_unique<SettingsWindow>(environment.model(), std::move(options));
        window->show();
    }
    SettingsWindow& operator*() const { return *window; }
    SettingsWindow* operator->() const { return window.get(); }
    std::unique_ptr<SettingsWindow> window;
};

std::filesystem::path settingsFile(const UiEnvironment& environment) {
    return environment.temp() / "config" / "Velto" / "settings.json";
}

// Reparses the file on every call, so each read reflects what the window has written by then.
orlim::Json storedSettings(const UiEnvironment& environment) {
    return orlim::parseJson(testing::TempDir::read(settingsFile(environment)));
}

// A stored setting, which is always text.
QString text(const orlim::Json& stored, const char* name) {
    // A missing or non-string value becomes a fixed marker, so QCOMPARE reports the mismatch
    // instead of get<std::string>() throwing.
    if (!stored.contains(name) || !stored[name].is_string()) return QString("<not stored as text>");
    return QString::fromStdString(stored[name].get<std::string>());
}

}  // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Forces the folder, two disabled sections and the parallel-request limit, then checks which
    // controls are locked with the note and which stay editable.
    void forcedSettingsAreLockedWithTheNoteAndTheOthersStayEditable() {
        UiEnvironment environment;
        const auto orgFolder = environment.temp() / "OrgBackups";
        environment.forcePolicy({{"BackupFolder", orgFolder.string()},
                                 {"DisabledSections", {"scripts", "policies"}},
                                 {"MaxConcurrentRequests", 50}});
        Window window(environment);
        // Four tabs with General at index 0 and Security at index 3; later cases select Security
        // with index 3.
        QCOMPARE(child<QTabWidget>(*window, "settingsTabs")->count(), 4);
        QCOMPARE(child<QTabWidget>(*window, "settingsTabs")->tabText(0), QString("General"));
        QCOMPARE(child<QTabWidget>(*window, "settingsTabs")->tabText(3), QString("Security"));
        QCOMPARE(child<QTabWidget>(*window, "settingsTabs")->size(), QSize(SettingsWindow::kTabWidth, SettingsWindow::kTabHeight));

        auto* choose = child<QPushButton>(*window, "chooseFolderButton");
        auto* show = child<QPushButton>(*window, "showFolderButton");
        QVERIFY(!choose->isEnabled());
        QVERIFY(!show->isEnabled());
        QVERIFY(showsLockNote(choose));
        // The path label's tooltip shows the forced folder.
        QCOMPARE(shownToolTip(child<QLabel>(*window, "backupFolderPath")->toolTip()), QString::fromStdString(orgFolder.string()));

        // Each catalog section is locked because DisabledSections is forced, and is checked unless
        // it is one of the two forced-off ids.
        for (const SectionDefinition& section : SectionCatalog::all()) {
            auto* toggle = child<QCheckBox>(*window, ("section_" + section.id).c_str());
            QVERIFY2(!toggle->isEnabled(), section.id.c_str());
            QCOMPARE(toggle->isChecked(), section.id != "scripts" && section.id != "policies");
            QVERIFY(showsLockNote(toggle));
        }
        // QAbstractButton::click does nothing on a disabled button, so the forced checked state
        // survives the click.
        child<QCheckBox>(*window, "section_computers")->click();
        QVERIFY(child<QCheckBox>(*window, "section_computers")->isChecked());

        auto* requests = child<SettingsStepperBox>(*window, "parallelRequestsStepper");
        QVERIFY(!requests->isEnabled());
        // The forced value 50 is shown even though the control is disabled.
        QCOMPARE(stepperText(*window, "parallelRequestsStepper"), QString("50"));
        QVERIFY(showsLockNote(requests));

        // None of these settings is forced here, so each must be enabled and show no note.
        for (const char* editable : {"createReportsSwitch", "minimumIntervalPicker", "keepNewestStepper",
                                     "deleteAfterStepper", "downloadFilesSwitch", "classicRecordsSwitch",
                                     "requestRateStepper", "parallelDownloadsStepper"}) {
            QWidget* control = child(*window, editable);
            QVERIFY2(control->isEnabled(), editable);
            QVERIFY2(!showsLockNote(control), editable);
        }
        // Never editable, and not forced here: disabled without the note.
        auto* encrypt = child<QCheckBox>(*window, "encryptBackupsSwitch");
        QVERIFY(!encrypt->isEnabled());
        QVERIFY(!showsLockNote(encrypt));
    }

    void editsLandInTheSettingsFileInTheirStoredFormsAndSurviveARestart() {
        UiEnvironment environment;
        // User values set before the window opens; a rate of "0" is shown as "unlimited".
        environment.setUser("DisabledSections", "policies");
        environment.setUser("MaxRequestsPerSecond", "0");
        Window window(environment);

        QCOMPARE(stepperText(*window, "requestRateStepper"), QString("unlimited"));
        // One step up from 0 gives 1, which is stored as "1.0".
        QTest::keyClick(child(*window, "requestRateStepper"), Qt::Key_Up);
        QCOMPARE(stepperText(*window, "requestRateStepper"), QString("1"));
        QCOMPARE(stepperText(*window, "keepNewestStepper"), QString("30 backups"));
        // One step down from 30 gives the stored "29".
        QTest::keyClick(child(*window, "keepNewestStepper"), Qt::Key_Down);
        QCOMPARE(stepperText(*window, "deleteAfterStepper"), QString("never"));
        // One step up from "never" gives 1 day, stored as "1".
        QTest::keyClick(child(*window, "deleteAfterStepper"), Qt::Key_Up);
        QCOMPARE(stepperText(*window, "deleteAfterStepper"), QString("1 days"));
        // After one step up the stored value is "3".
        QTest::keyClick(child(*window, "parallelDownloadsStepper"), Qt::Key_Up);

        auto* picker = child<QComboBox>(*window, "minimumIntervalPicker");
        QCOMPARE(picker->currentText(), QString("No minimum"));
        const int day = picker->findText("1 day");
        // Index 0 is "No minimum", so a usable day entry must lie after it.
        QVERIFY(day > 0);
        picker->setCurrentIndex(day);
        // setCurrentIndex does not emit activated, which fires only on user choice, so the test
        // emits it itself to reach the window's handler; "1 day" is stored as "24" hours.
        emit picker->activated(day);

        QTest::mouseClick(child(*window, "createReportsSwitch"), Qt::LeftButton);
        child<QCheckBox>(*window, "downloadFilesSwitch")->click();
        auto* policies = child<QCheckBox>(*window, "section_policies");
        QVERIFY(!policies->isChecked());
        // policies starts unchecked because the user setting disables it; checking it leaves
        // DisabledSections stored as an empty string.
        policies->click();
        QVERIFY(policies->isChecked());

        // Every value is stored as text, including numbers and booleans, for example "1.0", "29"
        // and "false".
        const orlim::Json stored = storedSettings(environment);
        QCOMPARE(text(stored, "MaxRequestsPerSecond"), QString("1.0"));
        QCOMPARE(text(stored, "RetentionCount"), QString("29"));
        QCOMPARE(text(stored, "RetentionDays"), QString("1"));
        QCOMPARE(text(stored, "MaxConcurrentDownloads"), QString("3"));
        QCOMPARE(text(stored, "MinimumHoursBetweenBackups"), QString("24"));
        QCOMPARE(text(stored, "CreateReports"), QString("false"));
        QCOMPARE(text(stored, "DownloadFiles"), QString("false"));
        QCOMPARE(text(stored, "DisabledSections"), QString(""));

        // The window is destroyed before a new ManagedConfig reads the same managed folder and
        // settings file, as the app would after a restart.
        window.window.reset();
        kelvar::ManagedConfig restarted(
            std::make_shared<kelvar::MDMPreferencesSource>("com.norvane.velto", environment.temp() / "managed",
                                                           geteuid()),
            kelvar::UserDefaultsSettingsSource(std::make_shared<kelvar::UserDefaults>(settingsFile(environment))));
        QCOMPARE(restarted.get(ManagedConfigKeys::maxRequestsPerSecond), 1.0);
        QCOMPARE(restarted.get(ManagedConfigKeys::retentionCount), 29);
        QCOMPARE(restarted.get(ManagedConfigKeys::retentionDays), 1);
        QCOMPARE(restarted.get(ManagedConfigKeys::minimumHoursBetweenBackups), 24);
        QCOMPARE(restarted.get(ManagedConfigKeys::createReports), false);
        QCOMPARE(restarted.get(ManagedConfigKeys::downloadFiles), false);
        // The origin userSetting shows that the empty string is a stored user value, not a missing
        // setting that fell back to a default.
        const auto sections = restarted.resolve(ManagedConfigKeys::disabledSections);
        QCOMPARE(sections.value, std::string());
        QCOMPARE(sections.origin, kelvar::ManagedConfigOrigin::userSetting);
    }

    // Cancelling the folder dialog stores nothing; choosing a folder stores it, updates the label
    // and the model, and rereads instances from the new folder.
    void folderPanelStoresTheChosenFolderAndCancelChangesNothing() {
        UiEnvironment environment;
        Window window(environment);
        const std::string before = storedSettings(environment)["BackupFolder"];

        QTest::mouseClick(child(*window, "chooseFolderButton"), Qt::LeftButton);
        // Looked up under the top-level window, because the dialog is created as a child there and
        // not under the settings widget.
        auto* panel = window->window()->findChild<QFileDialog*>("backupFolderDialog");
        QVERIFY(panel);
        // Either application-modal or window-modal is accepted.
        QVERIFY(panel->isModal() || panel->windowModality() == Qt::WindowModal);
        QCOMPARE(panel->labelText(QFileDialog::Accept), QString("Use for Backups"));
        panel->reject();
        QCOMPARE(std::string(storedSettings(environment)["BackupFolder"]), before);

        // The chosen folder already holds another instance's repository under its slug, so
        // switching to it must make that instance discovered.
        const auto chosen = environment.temp() / "Chosen";
        InstanceConfig colleagues;
        colleagues.id = orlim::Uuid::random();
        colleagues.name = "Colleague's server";
        colleagues.url = "https://colleague.example.com";
        BackupRepository(chosen / colleagues.descriptor().slug).writeDescriptor(colleagues.descriptor());
        // Precondition: nothing is discovered yet, so the later count of 1 comes from the folder
        // switch.
        QVERIFY(environment.model().instanceService().discovered->empty());
        QTest::mouseClick(child(*window, "chooseFolderButton"), Qt::LeftButton);
        // Polls until the dialog exists, then fetches it again, because the earlier pointer
        // belonged to the rejected dialog.
        QTRY_VERIFY(window->window()->findChild<QFileDialog*>("backupFolderDialog"));
        panel = window->window()->findChild<QFileDialog*>("backupFolderDialog");
        // Emitting fileSelected simulates the user's choice without driving the file dialog
        // itself.
        emit panel->fileSelected(QString::fromStdString(chosen.string()));
        panel->close();
        QCOMPARE(std::string(storedSettings(environment)["BackupFolder"]), chosen.string());
        QCOMPARE(shownToolTip(child<QLabel>(*window, "backupFolderPath")->toolTip()), QString::fromStdString(chosen.string()));
        QCOMPARE(environment.model().settings().backupRoot(), chosen);
        // The instances are read again, with the folders in the new backup folder.
        environment.settle();
        QCOMPARE(environment.model().instanceService().discovered->size(), 1u);

        // The show button sends the folder to the environment's opener, which records one call
        // holding exactly that path.
        QTest::mouseClick(child(*window, "showFolderButton"), Qt::LeftButton);
        QCOMPARE(environment.opener().shown.size(), 1u);
        QCOMPARE(environment.opener().shown[0], std::vector<std::filesystem::path>{chosen});
    }

    // A forced minimum of 5 hours and AllowBackups=false lock the picker, show the
    // forced-frequency note and show the explore-only group.
    void forcedMinimumAndExploreOnly() {
        UiEnvironment environment;
        environment.forcePolicy({{"MinimumHoursBetweenBackups", 5}, {"AllowBackups", false}});
        Window window(environment);
        auto* picker = child<QComboBox>(*window, "minimumIntervalPicker");
        // 5 hours is shown as current, while items 1 and 3 are still the 1-hour and 6-hour
        // entries.
        QCOMPARE(picker->currentText(), QString("5 hours"));
        QCOMPARE(picker->itemText(1), QString("1 hour"));
        QCOMPARE(picker->itemText(3), QString("6 hours"));
        QVERIFY(!picker->isEnabled());
        QCOMPARE(child<QLabel>(*window, "frequencyNote")->text(),
                 QString(GeneralSettings::kForcedFrequencyNote));
        QVERIFY(child(*window, "exploreOnlyGroup")->isVisible());
    }

    void aPolicyThatChangesWhileOpenLocksAndUnlocksAtOnce() {
        UiEnvironment environment;
        Window window(environment);
        auto* reports = child<QCheckBox>(*window, "createReportsSwitch");
        QVERIFY(reports->isEnabled());
        QVERIFY(!child(*window, "exploreOnlyGroup")->isVisible());

        // A policy file written into the managed folder while the window is open.
        const auto policy = environment.temp().write("managed/policy.json", R"({"CreateReports": false})");
        // The mode is set explicitly, so the file's permissions do not depend on the process
        // umask.
        std::filesystem::permissions(policy, std::filesystem::perms(0644));
        // After refresh the switch is locked and shows the forced false at once, without reopening
        // the window.
        environment.config().refresh();
        QVERIFY(!reports->isEnabled());
        QVERIFY(!reports->isChecked());
        QVERIFY(showsLockNote(reports));

        std::filesystem::remove(policy);
        // Removing the file and refreshing restores editability and the earlier checked state.
        environment.config().refresh();
        QVERIFY(reports->isEnabled());
        QVERIFY(reports->isChecked());
        QVERIFY(!showsLockNote(reports));
    }

    void securityTabListsTheOrganisationKeysAndTheManagedWarnings() {
        UiEnvironment environment;
        // A managed instance with only a Name gives one managed warning; EncryptBackups is forced
        // on.
        environment.forcePolicy({{"EncryptBackups", true}, {"ManagedInstances", {{{"Name", "No address"}}}}});
        // Installed before the window is built, so it is listed without pressing refresh.
        const std::string keyID = installKey(environment, environment.temp() / "keys", "org");
        Window window(environment);
        child<QTabWidget>(*window, "settingsTabs")->setCurrentIndex(3);

        // Exactly one keyID label, holding the ID that installKey computed.
        const auto keys = window->findChildren<QLabel*>("keyID");
        QCOMPARE(keys.size(), 1);
        QCOMPARE(keys[0]->text(), QString::fromStdString(keyID));
        QVERIFY(!child(*window, "missingKeyWarning")->isVisible());
        QCOMPARE(child<QLabel>(*window, "encryptionNote")->text(), QString(SecuritySettings::kEncryptedNote));
        auto* encrypt = child<QCheckBox>(*window, "encryptBackupsSwitch");
        QVERIFY(encrypt->isChecked());
        QVERIFY(showsLockNote(encrypt));

        // One warning row, whose accessible name is the model's first warning text.
        const auto warnings = window->findChildren<QWidget*>("managedWarning");
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings[0]->accessibleName(),
                 QString::fromStdString(environment.model().instanceService().managedWarnings->front()));
        // No managedStatus label exists while warnings are listed.
        QVERIFY(window->findChildren<QLabel*>("managedStatus").isEmpty());
    }

    void missingKeyWarningGoesWhenRefreshFindsTheKey() {
        UiEnvironment environment;
        environment.forcePolicy({{"EncryptBackups", true}});
        Window window(environment);
        child<QTabWidget>(*window, "settingsTabs")->setCurrentIndex(3);
        QVERIFY(child(*window, "missingKeyWarning")->isVisible());
        // The message names the configured key folder, with a trailing slash.
        QCOMPARE(child<QLabel>(*window, "noKeys")->text(),
                 QString::fromStdString("None. MDM-managed instances with a VELTO-ENC secret need the organisation "
                                        "key file in " + (environment.temp() / "keys").string() + "/."));
        QCOMPARE(child<QLabel>(*window, "managedStatus")->text(), QString("No managed instances."));

        // Installed after the window was built, to check that only the refresh button rereads the
        // folder.
        const std::string keyID = installKey(environment, environment.temp() / "keys", "late");
        QVERIFY(child(*window, "missingKeyWarning")->isVisible());  // not read again by itself
        QTest::mouseClick(child(*window, "refreshKeysButton"), Qt::LeftButton);
        QVERIFY(!child(*window, "missingKeyWarning")->isVisible());
        QCOMPARE(window->findChild<QLabel*>("keyID")->text(), QString::fromStdString(keyID));
    }

    void aKeyFileOthersCanReadIsShownRefusedWithItsFix() {
        UiEnvironment environment;
        environment.forcePolicy({{"EncryptBackups", true}});
        const std::string keyID = installKey(environment, environment.temp() / "keys", "shared");
        const auto file = environment.temp() / "keys" / "shared.pem";
        ::chmod(file.c_str(), 0644);
        Window window(environment);
        child<QTabWidget>(*window, "settingsTabs")->setCurrentIndex(3);

        // The refused key is not listed, so the missing-key warning stays visible.
        QVERIFY(window->findChildren<QLabel*>("keyID").isEmpty());
        QVERIFY(child(*window, "missingKeyWarning")->isVisible());
        const auto refused = window->findChildren<dormik::SymbolLabel*>("refusedKeyFile");
        QCOMPARE(refused.size(), 1);
        // Polls until the refusal row is visible.
        QTRY_VERIFY(refused[0]->isVisible());
        QCOMPARE(refused[0]->text(),
                 QString::fromStdString(file.string() + " can be read or changed by group or others; run chmod 600 " +
                                        file.string()));

        ::chmod(file.c_str(), 0600);
        // With mode 0600 restored, refresh clears the refusal and lists the key.
        QTest::mouseClick(child(*window, "refreshKeysButton"), Qt::LeftButton);
        QVERIFY(window->findChildren<dormik::SymbolLabel*>("refusedKeyFile").isEmpty());
        QCOMPARE(child<QLabel>(*window, "keyID")->text(), QString::fromStdString(keyID));
        QVERIFY(!child(*window, "missingKeyWarning")->isVisible());
    }

    void theAppsMenuOpensOneSettingsWindowAndOneAboutWindow() {
        UiEnvironment environment;
        ui::VeltoApp app(environment.model(), environment.opener(), ui::AppResources(environment.temp() / "bin"),
                         environment.supportFolder());
        // Counts visible top-level windows with the given object name.
        const auto windowsNamed = [](const char* name) {
            int count = 0;
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() == name && top->isVisible()) ++count;
            }
            return count;
        };
        app.showSettings();
        // A second call must not open a second settings window; the same holds for about below.
        app.showSettings();
        QCOMPARE(windowsNamed("settingsWindow"), 1);
        app.showAbout();
        app.showAbout();
        QCOMPARE(windowsNamed("aboutWindow"), 1);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == "aboutWindow") top->close();
        }
        // Polls until the closed about window is no longer visible.
        QTRY_COMPARE(windowsNamed("aboutWindow"), 0);
        // Once the about window is closed, the menu command must show one again.
        app.showAbout();
        QCOMPARE(windowsNamed("aboutWindow"), 1);
    }

    void managedInstancesWithoutWarningsReadProfileOK() {
        UiEnvironment environment;
        const orlim::P256PrivateKey orgKey = orlim::P256PrivateKey::generate();
        // The client secret is sealed with the organisation public key; that key is never
        // installed in the key folder.
        const orlim::Json sealed = {{"URL", "https://jamf.example.com"},
                                    {"ClientID", "velto"},
                                    {"ClientSecret", SecretEnvelope::encrypt("s3cret", orgKey.publicKey().x963View())},
                                    {"Name", "Acme"}};
        environment.forcePolicy({{"ManagedInstances", orlim::Json::array({sealed})}});
        Window window(environment);
        QVERIFY(environment.model().instanceService().managedWarnings->empty());
        // Without managed warnings the status reads "Profile OK.", and with EncryptBackups not
        // forced the note is the not-encrypted one.
        QCOMPARE(child<QLabel>(*window, "managedStatus")->text(), QString("Profile OK."));
        QCOMPARE(child<QLabel>(*window, "encryptionNote")->text(), QString(SecuritySettings::kNotEncryptedNote));
        QVERIFY(!child(*window, "missingKeyWarning")->isVisible());
    }
};

// As in the other test file, the moc include is needed for the Q_OBJECT class declared in this
// .cpp file.
VELTO_QTEST_MAIN(SettingsWindowTest)
#include "settings_window_test.moc"

/*
 * Drives the instance editor dialog through Qt Test the way a user would, by typing into its named
 * fields and pressing its buttons and keys. It then checks the editor's state, the model's
 * instance list and selection, the keyring secret and the instances file on disk. Each slot builds
 * its own UiEnvironment, which supplies the model, a local test server with its client ID and
 * secret, and the support and backup folders. Test Connection finishes asynchronously, so tests
 * poll the editor state with waitUntil. A failed save is forced by turning instances.json into a
 * directory.
 */
#include <filesystem>
#include <fstream>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "qtest_registry.hpp"

#include <orlim/file_io.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/instances/instance_store.hpp>

#include "instance_editor.hpp"
#include "main_window.hpp"
#include "named_child.hpp"
#include "ui_environment.hpp"

using namespace velto;
using velto::testing::UiEnvironment;
using velto::testing::namedChild;
using velto::ui::InstanceEditor;
using velto::ui::MainWindow;

namespace {

// Exact text of the result label after a successful test against the environment's server; it is
// compared verbatim, so any change in that wording breaks the tests.
const QString kConnected = "Connected. Jamf Pro 11.12.1-t1734000000.";

// findChild returns nullptr when no child carries the name, and callers use the result directly,
// so these object names must match the ones InstanceEditor gives its widgets.
QLineEdit* field(InstanceEditor& editor, const char* name) { return editor.findChild<QLineEdit*>(name); }
QPushButton* button(InstanceEditor& editor, const char* name) { return editor.findChild<QPushButton*>(name); }

// Types like a user: QTest::keyClicks takes ASCII only, and the fake
// server's secret is not.
void type(QLineEdit* edit, const std::string& text) {
    // Iterating a QString yields UTF-16 code units, so each unit is sent as its own key event.
    for (const QChar c : QString::fromStdString(text)) {
        if (c.unicode() < 128) {
            QTest::keyClicks(edit, QString(c));
        } else {
            // Key_unknown with the character as event text makes QLineEdit insert it as typed
            // text, since no key code exists for it.
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}
void type(InstanceEditor& editor, const char* name, const std::string& text) { type(field(editor, name), text); }

// Clearing first makes the new text replace the old instead of appending to it; the form briefly
// sees an empty field in between.
void retype(InstanceEditor& editor, const char* name, const std::string& text) {
    field(editor, name)->clear();
    type(editor, name, text);
}

// Presses Test Connection and waits for its outcome.
void testConnection(InstanceEditor& editor) {
    // The checks right after the click show that the test starts synchronously: the state says
    // testing, the button is disabled and the spinner shows before any event processing.
    QTest::mouseClick(button(editor, "testButton"), Qt::LeftButton);
    QVERIFY(editor.state().testing());
    QVERIFY(!button(editor, "testButton")->isEnabled());
    QVERIFY(editor.findChild<QProgressBar*>("testSpinner")->isVisible());
    // waitUntil reports whether the condition became true, so a test that never finishes fails
    // here instead of hanging.
    QVERIFY(UiEnvironment::waitUntil([&] { return !editor.state().testing(); }));
    QVERIFY(!editor.findChild<QProgressBar*>("testSpinner")->isVisible());
}

// Returns an empty string while the label is hidden, so comparing with kConnected also checks that
// the result is shown.
QString resultText(InstanceEditor& editor) {
    QLabel* label = editor.findChild<QLabel*>("testResultLabel");
    return label->isVisible() ? label->text() : QString();
}

// Looks the secret up under the account CredentialStore derives from the instance; nullopt means
// nothing is stored for it.
std::optional<std::string> keyringSecret(AppModel& model, const InstanceConfig& instance) {
    return model.instanceService().credentials().keychain().string(CredentialStore::account(instance));
}

// An instance folder in the backup folder of an instance not configured here.
InstanceConfig folderOnlyInstance(UiEnvironment& environment) {
    InstanceConfig found;
    found.id = orlim::Uuid::random();
    found.name = "Old Lab";
    found.url = environment.server().baseUrl();
    BackupRepository(environment.backupRoot() / found.descriptor().slug).writeDescriptor(found.descriptor());
    return found;
}

// The nested x keeps the directory non-empty, so a single-entry remove cannot clear it and writing
// the file fails; tests undo this with remove_all.
void blockInstanceList(UiEnvironment& environment) {
    std::filesystem::remove(environment.supportFolder() / "instances.json");
    std::filesystem::create_directories(environment.supportFolder() / "instances.json" / "x");
}

}  // namespace

// Qt Test runs each private slot as a separate case; every slot creates its own environment and
// editor, so no state carries over between them.
class InstanceEditorTest : public QObject {
    Q_OBJECT

private slots:
    void addsAnInstanceTypedOutAndTested() {
        UiEnvironment environment;
        AppModel& model = environment.model();
        InstanceEditor editor(model, std::nullopt, std::nullopt);
        editor.open();
        QCOMPARE(editor.windowTitle(), QString("Add Jamf Pro Instance"));
        QCOMPARE(editor.findChild<QLabel*>("titleLabel")->text(), QString("Add Jamf Pro Instance"));
        QCOMPARE(editor.width(), InstanceEditor::kWidth);
        QCOMPARE(field(editor, "nameField")->placeholderText(), QString("Production"));
        QCOMPARE(field(editor, "secretField")->placeholderText(), QString());
        QCOMPARE(field(editor, "secretField")->echoMode(), QLineEdit::Password);
        QCOMPARE(button(editor, "saveButton")->text(), QString("Add"));
        QVERIFY(button(editor, "saveButton")->isDefault());
        QVERIFY(!button(editor, "testButton")->isEnabled());
        QVERIFY(!button(editor, "saveButton")->isEnabled());

        // Valid once the URL has a host and the client ID is not blank.
        type(editor, "urlField", "http://");
        type(editor, "clientIDField", "  ");
        QVERIFY(!button(editor, "testButton")->isEnabled());
        // The host is now present but the client ID is still blank, so Test stays disabled; the
        // trailing slash is kept and later becomes the saved name.
        retype(editor, "urlField", environment.server().baseUrl() + "/");
        QVERIFY(!button(editor, "testButton")->isEnabled());
        retype(editor, "clientIDField", environment.server().clientId());
        QVERIFY(button(editor, "testButton")->isEnabled());
        QVERIFY(!button(editor, "saveButton")->isEnabled());  // no secret yet

        // Save needs only a valid form and a secret, not a passed test, so it enables before any
        // test runs; the wrong secret then makes the server answer 401.
        type(editor, "secretField", "not the secret");
        QVERIFY(button(editor, "saveButton")->isEnabled());
        testConnection(editor);
        QVERIFY(editor.state().testFailed());
        QVERIFY2(resultText(editor).startsWith("Authentication with Jamf Pro failed (401)"),
                 qPrintable(resultText(editor)));
        QCOMPARE(editor.resultSymbol(), QString("xmark.octagon"));

        retype(editor, "secretField", environment.server().clientSecret());
        testConnection(editor);
        QCOMPARE(resultText(editor), kConnected);
        QCOMPARE(editor.resultSymbol(), QString("checkmark.circle"));
        QVERIFY(model.instanceService().instances->empty());  // a test stores nothing

        // An empty name saves the URL as typed; Return is the Add button.
        QTest::keyClick(field(editor, "secretField"), Qt::Key_Return);
        QCOMPARE(editor.result(), int(QDialog::Accepted));
        QVERIFY(!editor.isVisible());
        QCOMPARE(model.instanceService().instances->size(), std::size_t(1));
        const InstanceConfig saved = model.instanceService().instances->front();
        // The name falls back to the URL exactly as typed, trailing slash included.
        QCOMPARE(saved.name, environment.server().baseUrl() + "/");
        QCOMPARE(saved.clientID, environment.server().clientId());
        QCOMPARE(saved.fileShareMountPath, std::optional<std::string>());
        // Saving a new instance also selects it.
        QCOMPARE(*model.instanceService().selection, std::optional(saved.id));
        QCOMPARE(keyringSecret(model, saved), std::optional(environment.server().clientSecret()));
        // The file on disk holds the same list as memory, so a fresh store loads exactly the saved
        // instance.
        QCOMPARE(InstanceStore(environment.supportFolder()).load(), std::vector{saved});
        environment.settle();
    }

    void returnWithAnInvalidFormDoesNothingAndEscapeCancels() {
        UiEnvironment environment;
        AppModel& model = environment.model();
        InstanceEditor editor(model, std::nullopt, std::nullopt);
        editor.open();
        type(editor, "urlField", "https://");
        type(editor, "clientIDField", "client");
        type(editor, "secretField", "secret");
        QTest::keyClick(field(editor, "secretField"), Qt::Key_Return);
        QVERIFY(editor.isVisible());
        QTest::keyClick(&editor, Qt::Key_Escape);
        QVERIFY(!editor.isVisible());
        QCOMPARE(editor.result(), int(QDialog::Rejected));
        QVERIFY(model.instanceService().instances->empty());
        QVERIFY(!std::filesystem::exists(environment.supportFolder() / "instances.json"));
    }

    // Plain http is accepted only for the environment's own server on this computer; any other
    // host, including a private address with a port, is refused. The refusal shows the reason
    // under the URL and disables Save, while https to the same host passes.
    void plainHttpToAnotherHostIsRefusedUnderTheURLWithTheReason() {
        UiEnvironment environment;
        InstanceEditor editor(environment.model(), std::nullopt, std::nullopt);
        editor.open();
        auto* problem = editor.findChild<QLabel*>("urlProblemLabel");
        QVERIFY(problem);
        QVERIFY(!problem->isVisible());
        type(editor, "clientIDField", "client");
        type(editor, "secretField", "secret");

        // refused is the expected outcome: it must match both the problem label's visibility and
        // the Save button being disabled.
        struct Case {
            std::string url;
            bool refused;
        };
        const Case cases[] = {
            {"http://192.168.1.20:8443", true},
            {"http://jamf.example.com/", true},
            {"https://jamf.example.com", false},
            {environment.server().baseUrl(), false},  // this computer
        };
        // retype clears the field first, so one case's URL never carries into the next.
        for (const Case& c : cases) {
            retype(editor, "urlField", c.url);
            QVERIFY2(problem->isVisible() == c.refused, c.url.c_str());
            QCOMPARE(button(editor, "saveButton")->isEnabled(), !c.refused);
            if (c.refused) QCOMPARE(problem->text(), QString(InstanceEditorForm::kCleartextURLMessage));
        }
    }

    // The stored name contains markup, so the title label must show it as plain text instead of
    // rendering it.
    void editsAUserInstanceKeepingItsStoredSecret() {
        UiEnvironment environment;
        AppModel& model = environment.model();
        InstanceConfig mine;
        mine.id = orlim::Uuid::random();
        mine.name = "Fake <b>Jamf</b>";
        mine.url = environment.server().baseUrl();
        mine.clientID = environment.server().clientId();
        mine.fileShareMountPath = "/mnt/share";
        model.instanceService().save(mine, environment.server().clientSecret());

        InstanceEditor editor(model, mine, std::nullopt);
        editor.open();
        QCOMPARE(editor.findChild<QLabel*>("titleLabel")->text(), QString("Edit Fake <b>Jamf</b>"));
        QCOMPARE(editor.findChild<QLabel*>("titleLabel")->textFormat(), Qt::PlainText);
        QCOMPARE(field(editor, "nameField")->text(), QString("Fake <b>Jamf</b>"));
        QCOMPARE(field(editor, "mountPathField")->text(), QString("/mnt/share"));
        // The stored secret is never loaded into the field; the placeholder says it stays as it
        // is, and Save is enabled with the field empty.
        QCOMPARE(field(editor, "secretField")->text(), QString());
        QCOMPARE(field(editor, "secretField")->placeholderText(), QString("unchanged"));
        QCOMPARE(button(editor, "saveButton")->text(), QString("Save"));
        QVERIFY(button(editor, "saveButton")->isEnabled());

        testConnection(editor);  // with the stored secret
        QCOMPARE(resultText(editor), kConnected);

        // The title keeps the name the instance was opened with, not the text being edited.
        retype(editor, "nameField", "Lab");
        // A cleared mount path is saved as nullopt, not as an empty string.
        field(editor, "mountPathField")->clear();
        QCOMPARE(editor.findChild<QLabel*>("titleLabel")->text(), QString("Edit Fake <b>Jamf</b>"));
        QTest::mouseClick(button(editor, "saveButton"), Qt::LeftButton);
        QVERIFY(!editor.isVisible());
        QCOMPARE(model.instanceService().instances->size(), std::size_t(1));
        QCOMPARE(model.instanceService().instances->front().id, mine.id);
        QCOMPARE(model.instanceService().instances->front().name, std::string("Lab"));
        QCOMPARE(model.instanceService().instances->front().fileShareMountPath, std::optional<std::string>());
        // The empty secret field left the keyring entry as it was.
        QCOMPARE(keyringSecret(model, mine), std::optional(environment.server().clientSecret()));
        environment.settle();
    }

    // A descriptor found in the backup folder prefills an Add form, and saving it registers the
    // instance under the id read from that folder.
    void setsUpAnInstanceFromTheBackupFolderUnderItsId() {
        UiEnvironment environment;
        const InstanceConfig found = folderOnlyInstance(environment);
        AppModel& model = environment.model();
        // Discovery happens while the environment settles, so the descriptor must exist before
        // this point.
        environment.settle();
        const std::optional<InstanceConfig> prefill = model.instanceService().discoveredInstance(found.id);
        QVERIFY(prefill);

        InstanceEditor editor(model, std::nullopt, prefill);
        editor.open();
        QCOMPARE(editor.windowTitle(), QString("Add Jamf Pro Instance"));
        QCOMPARE(field(editor, "nameField")->text(), QString("Old Lab"));
        QCOMPARE(field(editor, "urlField")->text(), QString::fromStdString(found.url));
        QCOMPARE(field(editor, "clientIDField")->text(), QString());  // recorded without one
        QCOMPARE(field(editor, "mountPathField")->text(), QString());
        QCOMPARE(button(editor, "saveButton")->text(), QString("Add"));
        // Test stays disabled because the descriptor carried no client ID.
        QVERIFY(!button(editor, "testButton")->isEnabled());
        type(editor, "clientIDField", environment.server().clientId());
        type(editor, "secretField", environment.server().clientSecret());
        QTest::keyClick(field(editor, "secretField"), Qt::Key_Return);
        QVERIFY(!editor.isVisible());

        QCOMPARE(model.instanceService().instances->size(), std::size_t(1));
        // The instance keeps the discovered id instead of getting a new one.
        QCOMPARE(model.instanceService().instances->front().id, found.id);
        QCOMPARE(*model.instanceService().selection, std::optional(found.id));
        QCOMPARE(keyringSecret(model, found), std::optional(environment.server().clientSecret()));
        environment.settle();
        // Once the instance is configured, it no longer appears among the discovered ones.
        QVERIFY(model.instanceService().discovered->empty());
    }

    // A save that fails on disk keeps the dialog open with the typed values and stores no secret.
    // Retrying after the cause is cleared reuses the same draft id.
    void aFailedSaveStaysOpenAndTheRetryKeepsTheId() {
        UiEnvironment environment;
        AppModel& model = environment.model();
        InstanceEditor editor(model, std::nullopt, std::nullopt);
        editor.open();
        // A URL without a scheme still counts as valid here, so the click reaches the store and
        // fails on disk.
        type(editor, "urlField", "acme.jamfcloud.com");
        type(editor, "clientIDField", "client");
        type(editor, "secretField", "typed secret");
        QVERIFY(!editor.findChild<QLabel*>("errorLabel")->isVisible());
        blockInstanceList(environment);
        QTest::mouseClick(button(editor, "saveButton"), Qt::LeftButton);
        QVERIFY(editor.isVisible());
        QLabel* error = editor.findChild<QLabel*>("errorLabel");
        QVERIFY(error->isVisible());
        // The label shows the state's error verbatim and as plain text, so markup in the error
        // cannot render.
        QCOMPARE(error->text(), QString::fromStdString(*editor.state().error()));
        QCOMPARE(error->textFormat(), Qt::PlainText);
        QCOMPARE(field(editor, "secretField")->text(), QString("typed secret"));
        // draft() is the config the form would save, including the id it generated; reading it
        // after the failure lets the retry be checked against that id.
        const InstanceConfig draft = editor.state().form.draft();
        // No secret is written for the draft when the list could not be saved.
        QCOMPARE(keyringSecret(model, draft), std::optional<std::string>());

        std::filesystem::remove_all(environment.supportFolder() / "instances.json");
        QTest::mouseClick(button(editor, "saveButton"), Qt::LeftButton);
        QVERIFY(!editor.isVisible());
        QCOMPARE(InstanceStore(environment.supportFolder()).load().size(), std::size_t(1));
        QCOMPARE(model.instanceService().instances->front().id, draft.id);
        QCOMPARE(keyringSecret(model, draft), std::optional<std::string>("typed secret"));
        environment.settle();
    }

    // Editing a stored instance, failing the save with a new secret and then cancelling must leave
    // the stored instance and its keyring entry in place. Only the entry's existence is checked,
    // not which secret it holds.
    void cancellingAfterAFailedSaveRemovesNothingSavedBefore() {
        UiEnvironment environment;
        AppModel& model = environment.model();
        InstanceConfig mine;
        mine.id = orlim::Uuid::random();
        mine.name = "Mine";
        mine.url = "acme.jamfcloud.com";
        mine.clientID = "client";
        model.instanceService().save(mine, "stored secret");
        // Snapshot of the list on disk before the editor touches anything, used to restore the
        // file afterwards.
        const std::string listBefore = *orlim::fileio::readFile(environment.supportFolder() / "instances.json");

        InstanceEditor editor(model, mine, std::nullopt);
        editor.open();
        type(editor, "secretField", "new secret");
        blockInstanceList(environment);
        QTest::mouseClick(button(editor, "saveButton"), Qt::LeftButton);
        QVERIFY(editor.findChild<QLabel*>("errorLabel")->isVisible());
        QTest::mouseClick(button(editor, "cancelButton"), Qt::LeftButton);
        QVERIFY(!editor.isVisible());

        std::filesystem::remove_all(environment.supportFolder() / "instances.json");
        // Writing the snapshot back and calling reload makes the in-memory list come from disk, so
        // the check below sees what the failed save left behind.
        std::ofstream(environment.supportFolder() / "instances.json") << listBefore;
        model.instanceService().reload();
        QCOMPARE(model.instanceService().instances->size(), std::size_t(1));
        QCOMPARE(model.instanceService().instances->front(), mine);
        QVERIFY(keyringSecret(model, mine).has_value());
        environment.settle();
    }

    // Two editors each start a test and close at once. The one with WA_DeleteOnClose is deleted
    // before its test ends, and the kept one must not show a result that arrives after closing.
    void aTestEndingAfterTheSheetClosedIsShownNowhere() {
        UiEnvironment environment;
        AppModel& model = environment.model();
        InstanceEditor kept(model, std::nullopt, std::nullopt);
        auto* deleted = new InstanceEditor(model, std::nullopt, std::nullopt);
        deleted->setAttribute(Qt::WA_DeleteOnClose);
        // QPointer turns null when the editor is deleted, which is how the test knows the late
        // result had no widget to reach.
        QPointer<InstanceEditor> watched = deleted;
        for (InstanceEditor* editor : {&kept, deleted}) {
            editor->open();
            type(*editor, "urlField", environment.server().baseUrl());
            type(*editor, "clientIDField", environment.server().clientId());
            type(*editor, "secretField", environment.server().clientSecret());
            QTest::mouseClick(button(*editor, "testButton"), Qt::LeftButton);
            // Escape comes right after the click, while the connection test is still running.
            QTest::keyClick(editor, Qt::Key_Escape);
        }
        environment.settle();
        QVERIFY(UiEnvironment::waitUntil([&] { return watched.isNull(); }));
        QVERIFY(!kept.state().testResult());
        QVERIFY(!kept.findChild<QLabel*>("testResultLabel")->isVisible());
        QVERIFY(model.instanceService().instances->empty());
    }

    // The main window's add action opens the editor as its child. After Save the window drops the
    // editor and shows the page of the new instance under its typed name.
    void addInstanceOfTheMainWindowShowsTheSavedInstance() {
        UiEnvironment environment;
        AppModel& model = environment.model();
        MainWindow window(model, {});
        window.show();
        namedChild<QAction>(window, "addInstance")->trigger();
        InstanceEditor* editor = window.editor();
        QVERIFY(editor);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->parentWidget(), &window);
        type(*editor, "nameField", "Acme Production");
        type(*editor, "urlField", environment.server().baseUrl());
        type(*editor, "clientIDField", environment.server().clientId());
        type(*editor, "secretField", environment.server().clientSecret());
        QTest::mouseClick(button(*editor, "saveButton"), Qt::LeftButton);
        // QTRY_VERIFY keeps processing events until the condition holds or times out, which lets
        // the window drop its editor after the click has returned.
        QTRY_VERIFY(window.editor() == nullptr);

        QCOMPARE(model.instanceService().instances->size(), std::size_t(1));
        QCOMPARE(*model.instanceService().selection, std::optional(model.instanceService().instances->front().id));
        QVERIFY(window.page() != nullptr);
        QVERIFY(window.page()->isVisible());
        QCOMPARE(window.page()->findChild<QLabel*>("instanceTitle")->text(), QString("Acme Production"));
        environment.settle();
    }
};

VELTO_QTEST_MAIN(InstanceEditorTest)
#include "instance_editor_test.moc"

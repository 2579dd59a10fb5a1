// The instance editor sheet: adding (empty, testing, connected, connection failed),
// plain http to another host, editing, setting up an instance found in the backup folder, a failed save.
#include <chrono>
#include <filesystem>

#include <QLineEdit>
#include <QPushButton>

#include <veltocore/archive/backup_repository.hpp>

#include "instance_editor.hpp"
#include "main_window.hpp"
#include "screenshot_registry.hpp"

namespace velto::screenshots {

using ui::InstanceEditor;
using ui::MainWindow;

namespace {

// A main window over the environment's model at its minimum size, with an empty second argument.
// It is heap-allocated and deleted by the driver through the top-level window.
MainWindow* editorMainWindow(testing::UiEnvironment& environment) {
    auto* window = new MainWindow(environment.model(), {});
    window->resize(MainWindow::kMinimumSize);
    window->show();
    return window;
}

// If no QLineEdit has the given object name, findChild returns null and this dereferences it, so
// field names must match the editor's object names.
void type(InstanceEditor* editor, const char* field, const std::string& text) {
    editor->findChild<QLineEdit*>(field)->setText(QString::fromStdString(text));
}

// An add sheet over the main window, typed out for the fake server.
InstanceEditor* filledAddSheet(testing::UiEnvironment& environment, const std::string& secret) {
    // The sheet belongs to the main window and is reached through editor() after addInstance().
    MainWindow* window = editorMainWindow(environment);
    window->addInstance();
    InstanceEditor* editor = window->editor();
    type(editor, "nameField", "Acme Production");
    type(editor, "urlField", environment.server().baseUrl());
    type(editor, "clientIDField", environment.server().clientId());
    type(editor, "secretField", secret);
    return editor;
}

// Clicks Test and returns only when the state has stopped testing, so the sheet shows the result,
// whether connected or failed.
InstanceEditor* tested(InstanceEditor* editor) {
    editor->findChild<QPushButton*>("testButton")->click();
    testing::UiEnvironment::waitUntil([&] { return !editor->state().testing(); });
    return editor;
}

}  // namespace

VELTO_SCREEN("instance-editor-add-empty", [](testing::UiEnvironment& environment) -> QWidget* {
    MainWindow* window = editorMainWindow(environment);
    window->addInstance();
    return window->editor();
});

VELTO_SCREEN("instance-editor-add-connected", [](testing::UiEnvironment& environment) -> QWidget* {
    return tested(filledAddSheet(environment, environment.server().clientSecret()));
});

VELTO_SCREEN("instance-editor-add-testing", [](testing::UiEnvironment& environment) -> QWidget* {
    // The server holds its answer back while the sheet is drawn.
    environment.server().addFault("GET", "/api/v1/jamf-pro-version",
                                  testing::Fault::delayed(std::chrono::milliseconds(1500)));
    InstanceEditor* editor = filledAddSheet(environment, environment.server().clientSecret());
    // No wait after the click: the capture happens while the delayed answer is still pending, so
    // the sheet shows testing.
    editor->findChild<QPushButton*>("testButton")->click();
    return editor;
});

VELTO_SCREEN("instance-editor-add-connection-failed", [](testing::UiEnvironment& environment) -> QWidget* {
    // Every field matches the fake server except the secret, so the test ends in a failed
    // connection.
    return tested(filledAddSheet(environment, "not the secret"));
});

VELTO_SCREEN("instance-editor-add-url-problem", [](testing::UiEnvironment& environment) -> QWidget* {
    InstanceEditor* editor = filledAddSheet(environment, "typed secret");
    // Replaces the URL with plain http to an address that is not the fake server's host.
    type(editor, "urlField", "http://192.168.1.20:8443");
    return editor;
});

VELTO_SCREEN("instance-editor-edit", [](testing::UiEnvironment& environment) -> QWidget* {
    InstanceConfig mine;
    mine.id = orlim::Uuid::random();
    mine.name = "Acme Production";
    mine.url = "https://acme.jamfcloud.com";
    mine.clientID = "3f1c9a52-backup-readonly";
    mine.fileShareMountPath = "/mnt/CasperShare";
    // Saved with its secret before the window exists, so the edit sheet opens on a stored
    // instance.
    environment.model().instanceService().save(mine, "stored secret");
    MainWindow* window = editorMainWindow(environment);
    window->editInstance(mine);
    return window->editor();
});

VELTO_SCREEN("instance-editor-set-up-from-backup-folder", [](testing::UiEnvironment& environment) -> QWidget* {
    InstanceConfig other;
    other.id = orlim::Uuid::random();
    other.name = "Old Lab Server";
    other.url = "https://lab.example.com:8443";
    other.clientID = "lab-backup";
    // Only a descriptor is written under the backup root; settle lets the model find it, and
    // discoveredInstance is dereferenced on the assumption that it did.
    BackupRepository(environment.backupRoot() / other.descriptor().slug).writeDescriptor(other.descriptor());
    AppModel& model = environment.model();
    environment.settle();
    MainWindow* window = editorMainWindow(environment);
    window->setUpInstance(*model.instanceService().discoveredInstance(other.id));
    return window->editor();
});

VELTO_SCREEN("instance-editor-save-failed", [](testing::UiEnvironment& environment) -> QWidget* {
    // A folder where the instance list goes: its write fails.
    std::filesystem::create_directories(environment.supportFolder() / "instances.json" / "x");
    InstanceEditor* editor = filledAddSheet(environment, "typed secret");
    // Returns without waiting, so the capture shows whatever the sheet reports once the driver's
    // settleWidgets has run.
    editor->findChild<QPushButton*>("saveButton")->click();
    return editor;
});

}  // namespace velto::screenshots

// The views' folder and save dialogs, window-modal over the window of their
// parent and answered later. Tests answer them through the one seam,
// answerForTesting, instead of a dialog. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <QString>

class QWidget;

namespace velto::ui {

class FileDialog final {
public:
    FileDialog() = delete;

    struct Request {
        enum class Kind { folder, save };
        Kind kind = Kind::folder;
        QString title;
        QString acceptLabel;    // the dialog's own when empty
        QString directory;      // where it opens; the dialog's choice when empty
        QString suggestedName;  // a save dialog's file name
        QString objectName;
        // Qt's own dialog even where the desktop has one.
        bool qtDialog = false;
    };
    // Called with the chosen folder or file; never when the user cancels.
    using Chosen = std::function<void(const std::filesystem::path&)>;

    static void chooseFolder(QWidget* parent, const Request& request, Chosen chosen);
    // `request.kind` is taken as save; `directory` defaults to the Downloads folder.
    static void chooseSaveFile(QWidget* parent, Request request, Chosen chosen);

    // From now on every request is answered at once by `answer` (none is a
    // cancel) and no dialog is shown; an empty function shows dialogs again.
    using Answer = std::function<std::optional<std::filesystem::path>(const Request&)>;
    static void answerForTesting(Answer answer);
};

}  // namespace velto::ui

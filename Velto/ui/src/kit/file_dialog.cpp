/*
 * Opens a folder or save-file dialog without blocking and passes a chosen path to a callback; once
 * a test answer is set it replaces the dialog entirely.
 */
#include "kit/file_dialog.hpp"

#include <QFileDialog>
#include <QStandardPaths>
#include <QWidget>

namespace velto::ui {

namespace {

FileDialog::Answer& testAnswer() {
    // One answer shared by every call, empty until answerForTesting sets it.
    static FileDialog::Answer answer;
    return answer;
}

void show(QWidget* parent, const FileDialog::Request& request, FileDialog::Chosen chosen) {
    if (const FileDialog::Answer& answer = testAnswer()) {
        // A set answer is called at once; a nullopt result stands for cancelling and chosen is not
        // called.
        if (std::optional<std::filesystem::path> path = answer(request)) chosen(*path);
        return;
    }
    // Parenting to the whole window lets window modality cover it; a null parent gives an
    // unparented dialog.
    auto* dialog = new QFileDialog(parent ? parent->window() : nullptr, request.title, request.directory);
    dialog->setObjectName(request.objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (request.kind == FileDialog::Request::Kind::folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->selectFile(request.suggestedName);
    }
    if (request.qtDialog) dialog->setOption(QFileDialog::DontUseNativeDialog);
    if (!request.acceptLabel.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
    dialog->setWindowModality(Qt::WindowModal);
    // chosen is called only for a non-empty selected path, never on cancel.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen = std::move(chosen)](const QString& path) {
        if (!path.isEmpty()) chosen(std::filesystem::path(path.toStdString()));
    });
    dialog->open();
}

}  // namespace

void FileDialog::chooseFolder(QWidget* parent, const Request& request, Chosen chosen) {
    // The request is copied because it arrives as a const reference.
    Request folder = request;
    folder.kind = Request::Kind::folder;
    show(parent, folder, std::move(chosen));
}

void FileDialog::chooseSaveFile(QWidget* parent, Request request, Chosen chosen) {
    request.kind = Request::Kind::save;
    // Save dialogs default to the downloads folder when no directory is given.
    if (request.directory.isEmpty()) {
        request.directory = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    }
    show(parent, request, std::move(chosen));
}

void FileDialog::answerForTesting(Answer answer) { testAnswer() = std::move(answer); }

}  // namespace velto::ui

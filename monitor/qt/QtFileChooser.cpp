/*
 * Asks the user for one path with Qt's own dialog and answers it as a string, or nothing when the
 * dialog is cancelled. Each public method builds its dialog on the stack over _parent, gives it
 * the shared look with prepare, sets its modes and hands it to run, which blocks in a nested event
 * loop until the dialog closes. Opening and saving also pass through describe, which applies the
 * filter, suffix and start path of the choice; choosing a folder skips it.
 */
#include "monitor/qt/QtFileChooser.h"
#include "monitor/qt/QtText.h"
#include "platform/qt/SaveFileDialog.h"

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <system_error>

namespace monitor {

namespace {

// Qt's dialog in the program's look; the tests find it as the active modal widget.
void prepare(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowModality(Qt::ApplicationModal);
}

// A start path naming a folder opens in it; one naming a file opens in its folder with the
// file's name typed in.
void startAt(QFileDialog& dialog, const std::string& startPath) {
    if (startPath.empty()) {
        return;
    }
    const std::filesystem::path path(startPath);
    std::error_code error;
    // The error_code overload does not throw: a path that is missing or cannot be read counts as
    // no folder and is treated as a file below.
    if (std::filesystem::is_directory(path, error)) {
        dialog.setDirectory(qtText(startPath));
        return;
    }
    // "/tmp/a.bmp" opens in /tmp with a.bmp typed in; a bare "a.bmp" has no parent path, so the
    // dialog keeps its own folder and only the name is set.
    if (path.has_parent_path()) {
        dialog.setDirectory(qtText(path.parent_path().string()));
    }
    dialog.selectFile(qtText(path.filename().string()));
}

std::optional<std::string> run(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen.front().toStdString();
}

void describe(QFileDialog& dialog, const FileChoice& choice) {
    if (!choice.filter.empty()) {
        // The filter is one string with its entries joined by ";;": "A (*.a);;B (*.b)" becomes two
        // name filters. Empty parts are dropped, so a trailing ";;" adds no blank entry.
        dialog.setNameFilters(qtText(choice.filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts));
    }
    if (!choice.defaultExtension.empty()) {
        dialog.setDefaultSuffix(qtText(choice.defaultExtension));
    }
    startAt(dialog, choice.startPath);
}

}  // namespace

std::optional<std::string> QtFileChooser::openFile(const FileChoice& choice) {
    QFileDialog dialog(_parent, qtText(choice.title));
    prepare(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile also accepts a name that does not exist yet.
    dialog.setFileMode(choice.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    describe(dialog, choice);
    return run(dialog);
}

std::optional<std::string> QtFileChooser::saveFile(const FileChoice& choice) {
    platform::SaveFileDialog dialog(_parent, qtText(choice.title), qtText(choice.defaultExtension));
    prepare(dialog);
    dialog.setFileMode(choice.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Qt's option is the negative of the choice's flag, hence the inversion.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !choice.overwritePrompt);
    describe(dialog, choice);
    return run(dialog);
}

std::optional<std::string> QtFileChooser::chooseFolder(const std::string& title) {
    QFileDialog dialog(_parent, qtText(title));
    prepare(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    return run(dialog);
}

}  // namespace monitor

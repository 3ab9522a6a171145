/*
 * Shows the window's questions and warnings as modal Qt boxes and starts other programs as
 * processes that run on independently of this one.
 */
#include "notifier/qt/NotifierServices.h"

#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>

namespace notifier {

bool QtNotifierPrompts::askYesNo(QWidget* parent, const QString& caption, const QString& text) {
    // No is the default button, so pressing Enter at once declines, and any result other than Yes
    // counts as a no.
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void QtNotifierPrompts::warn(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::warning(parent, caption, text);
}

void QtNotifierPrompts::critical(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::critical(parent, caption, text);
}

std::optional<QString> DetachedLauncher::start(const QString& program, const QStringList& arguments,
                                               const QString& workingFolder) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Added to a copy of our own environment: the new program inherits everything else, and our
    // own variables stay unchanged.
    environment.insert(QStringLiteral("TORVO_APP_DIR"), workingFolder);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        // The reason must be read here, while the local process object still exists.
        return process.errorString();
    }
    return std::nullopt;
}

}  // namespace notifier

/*
 * Gives a typed bare name the extension of the filter in force when the dialog is accepted.
 */
#include "platform/qt/SaveFileDialog.h"

#include <QRegularExpression>
#include <utility>

namespace platform {

QString filterExtension(const QString& filter) {
    // Only letters, digits and underscores count as an extension, so "*.*" finds no match and
    // yields an empty string.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9_]+)"));
    const QRegularExpressionMatch match = pattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

SaveFileDialog::SaveFileDialog(QWidget* parent, const QString& caption, QString fallbackExtension)
    : QFileDialog(parent, caption), _fallback(std::move(fallbackExtension)) {
    setAcceptMode(QFileDialog::AcceptSave);
    setDefaultSuffix(_fallback);
}

void SaveFileDialog::accept() {
    const QString chosen = filterExtension(selectedNameFilter());
    // Set anew on each accept, so an extension from an earlier filter cannot linger.
    setDefaultSuffix(chosen.isEmpty() ? _fallback : chosen);
    QFileDialog::accept();
}

}  // namespace platform

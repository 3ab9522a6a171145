#pragma once

#include <QFileDialog>
#include <QString>

namespace platform {

// The extension a save filter writes: the first pattern's of the form "*.ext" ("csv" for
// "CSV files (*.csv)"), empty for a filter that names none ("All files (*.*)", "(*)").
QString filterExtension(const QString& filter);

// Qt's save dialog, where the filter the operator chose decides the extension a bare name gets:
// the chosen filter's extension, else the fallback. A typed name that has an extension keeps it.
// The extension is settled as the dialog accepts, so the overwrite question and the answered
// path name the file that will be written. UI thread only.
class SaveFileDialog : public QFileDialog {
public:
    SaveFileDialog(QWidget* parent, const QString& caption, QString fallbackExtension);

    void accept() override;

private:
    QString _fallback;
};

}  // namespace platform

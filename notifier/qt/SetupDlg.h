#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <string>
#include <string_view>

#include "app/ui/DialogBases.h"

namespace app {
class StringTable;
}

namespace notifier {

// The setup dialog's message box, behind a seam so that tests answer it without a nested loop.
class SetupDlgMessages {
public:
    virtual ~SetupDlgMessages() = default;
    virtual void warning(QWidget* parent, const QString& caption, const QString& text) = 0;
};

// The real one: a modal message box.
class QtSetupDlgMessages : public SetupDlgMessages {
public:
    void warning(QWidget* parent, const QString& caption, const QString& text) override;
};

// The notification program's setup dialog (resource 135): the receiver's port and whether the
// program starts at log-in. The caller sets both before running it modally and reads them back
// after OK; OK with a port outside 1500-32000 shows the range message and keeps the dialog open.
// Cancel changes nothing. The main window's Setup button then hands OK's values to
// applySetupChoice (notifier/CallbackSettings.h):
//
//     SetupDlg dialog(texts, programName, messages, this);
//     dialog.setPort(port);
//     dialog.setAutoRunnable(autoRunnable);
//     if (dialog.exec() == QDialog::Accepted) {
//         applySetupChoice(setup, texts, autoRun, host, {dialog.port(), dialog.autoRunnable()},
//         autoRunnable);
//     }
class SetupDlg : public app::AbstractSetupDialog {
public:
    static constexpr int kDialogId = 135;
    static constexpr int kPortLabelId = 1033;
    static constexpr int kPortEditId = 1022;
    static constexpr int kAutoRunId = 1001;
    // 320 by 150 dialog units at the usual 6 by 13 dialog base units.
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 244;

    // texts must outlive the dialog; programName is the message box's caption.
    SetupDlg(const app::StringTable& texts, std::string programName, SetupDlgMessages& messages,
             QWidget* parent = nullptr);

    // Before the dialog runs: the edit shows port as a signed decimal, the box the flag.
    void setPort(int port);
    void setAutoRunnable(bool autoRunnable);
    // After OK.
    int port() const { return _port; }
    bool autoRunnable() const { return _autoRunnable; }

    // OK: takes the edit's number (text that is not a number reads 0) and the box's state, then
    // accepts only a port in range.
    void onOK();

    QLineEdit* portEdit() const { return _portEdit; }
    QCheckBox* autoRunBox() const { return _autoRun; }
    QPushButton* okButton() const { return _ok; }
    QPushButton* cancelButton() const { return _cancel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString text(std::string_view key) const;

    const app::StringTable& _texts;
    const std::string _programName;
    SetupDlgMessages& _messages;
    int _port = 0;
    bool _autoRunnable = false;
    QLabel* _portLabel;
    QLineEdit* _portEdit;
    QLabel* _rangeLabel;
    QCheckBox* _autoRun;
    QPushButton* _ok;  // the base's anchor
    QPushButton* _cancel;
};

}  // namespace notifier

/*
 * Lets the user edit the callback port and the start-at-log-in flag on one fixed page. The setters
 * fill both the fields and the widgets; onOK reads the widgets back and closes the dialog only
 * when the port is in range. The warning goes through the injected messages object, so no box is
 * opened here directly.
 */
#include "notifier/qt/SetupDlg.h"

#include <QMessageBox>
#include <memory>

#include "app/StringTable.h"
#include "notifier/CallbackSettings.h"

namespace notifier {

void QtSetupDlgMessages::warning(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::warning(parent, caption, text);
}

// The OK button is made for the base class as its anchor and fetched back with anchor(); the cast
// relies on that being the QPushButton passed here.
SetupDlg::SetupDlg(const app::StringTable& texts, std::string programName, SetupDlgMessages& messages,
                   QWidget* parent)
    : AbstractSetupDialog(std::make_unique<QPushButton>(), parent),
      _texts(texts),
      _programName(std::move(programName)),
      _messages(messages),
      _portLabel(new QLabel(this)),
      _portEdit(new QLineEdit(this)),
      _rangeLabel(new QLabel(this)),
      _autoRun(new QCheckBox(this)),
      _ok(static_cast<QPushButton*>(anchor())),
      _cancel(new QPushButton(this)) {
    // A single page: the base's tab widget stays hidden.
    tabs()->hide();
    setFixedSize(kWidth, kHeight);

    setWindowTitle(text("IDS_SETUP"));
    _portLabel->setText(text("IDS_CALLBACK_PORT"));
    _rangeLabel->setText(QStringLiteral("(1500 ~ 32000)"));
    _autoRun->setText(text("IDS_CALLBACK_AUTO_RUNNABLE"));
    _ok->setText(text("IDS_OK"));
    _cancel->setText(text("IDS_CANCEL"));
    _ok->setDefault(true);

    _portLabel->setGeometry(30, 44, 150, 24);
    _portEdit->setGeometry(180, 42, 120, 26);
    _rangeLabel->setGeometry(310, 44, 150, 24);
    _autoRun->setGeometry(30, 96, 420, 26);
    // Each button is 110 wide with a 15 pixel margin to its right: at 480 by 244, OK starts at x
    // 230, Cancel at 355, both at y 197.
    _ok->setGeometry(kWidth - 2 * (110 + 15), kHeight - 15 - 32, 110, 32);
    _cancel->setGeometry(kWidth - (110 + 15), kHeight - 15 - 32, 110, 32);

    connect(_ok, &QPushButton::clicked, this, &SetupDlg::onOK);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void SetupDlg::setPort(int port) {
    _port = port;
    _portEdit->setText(QString::number(port));
}

void SetupDlg::setAutoRunnable(bool autoRunnable) {
    _autoRunnable = autoRunnable;
    _autoRun->setChecked(autoRunnable);
}

void SetupDlg::onOK() {
    // Both fields are overwritten before the range check, so the getters count only after the
    // dialog was accepted. Text such as "abc" reads 0 and is refused.
    _port = parsePortText(_portEdit->text().toStdString());
    _autoRunnable = _autoRun->isChecked();
    if (!isPortInRange(_port)) {
        _messages.warning(this, QString::fromStdString(_programName),
                          QString::fromStdString(portRangeMessage()));
        _portEdit->setFocus();
        // Selecting the text lets the next key typed replace the refused port.
        _portEdit->selectAll();
        return;
    }
    accept();
}

void SetupDlg::showEvent(QShowEvent* event) {
    AbstractSetupDialog::showEvent(event);
    _portEdit->setFocus();
}

QString SetupDlg::text(std::string_view key) const {
    return QString::fromStdString(_texts.getString(key));
}

}  // namespace notifier

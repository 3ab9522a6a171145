/*
 * Builds a fixed-size password form that closes through OK only once its entries pass
 * checkPasswordChange. The constructor lays out the rows and buttons; a click on OK leads to
 * accept, which either warns and keeps the dialog open or keeps the typed password for the caller.
 * The form chosen at construction decides whether the current password is shown, and is passed on
 * to the check.
 */
#include "dialogs/qt/PasswordSetupDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <memory>

#include "app/StringTable.h"
#include "app/User.h"
#include "app/ui/DialogUnits.h"
#include "dialogs/AuthorityRules.h"
#include "dialogs/qt/DialogText.h"
#include "seams/MessageBoxes.h"

namespace dialogs {

PasswordSetupDialog::PasswordSetupDialog(const app::User& user, const app::StringTable& texts,
                                         monitor::MessageBoxes& boxes, Form form, QWidget* parent)
    : app::AbstractSetupDialog(std::make_unique<QPushButton>(), parent),
      _user(user),
      _texts(texts),
      _boxes(boxes),
      _form(form) {
    tabs()->hide();
    // The button went to the base as its anchor and is fetched back here; the cast holds because
    // the initialiser list passes a QPushButton.
    _ok = static_cast<QPushButton*>(anchor());
    setWindowTitle(languageText(_texts, "IDS_PASSWORD"));
    const QFont templateFont(QStringLiteral("Tahoma"), 9);
    setFont(templateFont);
    const app::DialogUnits units(templateFont);
    setFixedSize(units.toPixels(QSize(kWidthUnits, kHeightUnits)));

    // Labels sit two dialog units below the top of their edit: for top 23 the label starts at 25.
    // The label is handed out only where it may have to be hidden.
    const auto row = [&](std::string_view key, int top, QLabel** label) {
        auto* text = new QLabel(languageText(_texts, key), this);
        text->setGeometry(units.toPixels(QRect(7, top + 2, 80, 8)));
        auto* edit = new QLineEdit(this);
        edit->setGeometry(units.toPixels(QRect(90, top, 89, 12)));
        edit->setEchoMode(QLineEdit::Password);
        edit->setMaxLength(kPasswordLimit);
        if (label != nullptr)
            *label = text;
        return edit;
    };
    _current = row("IDS_CURRENT_PASSWORD", 7, &_currentLabel);
    _new = row("IDS_NEW_PASSWORD", 23, nullptr);
    _confirm = row("IDS_CONFIRM_PASSWORD", 39, nullptr);
    // The current password row exists in both forms, so accept can read it without a null check.
    if (_form == Form::firstRun) {
        _currentLabel->hide();
        _current->hide();
    }

    _ok->setText(languageText(_texts, "IDS_OK"));
    _ok->setGeometry(units.toPixels(QRect(75, 71, 50, 14)));
    _ok->setDefault(true);
    _cancel = new QPushButton(languageText(_texts, "IDS_CANCEL"), this);
    _cancel->setGeometry(units.toPixels(QRect(129, 71, 50, 14)));
    connect(_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    (_form == Form::firstRun ? _new : _current)->setFocus();
}

PasswordSetupDialog::~PasswordSetupDialog() {
    std::fill(_newPassword.begin(), _newPassword.end(), '\0');
}

void PasswordSetupDialog::accept() {
    // toStdString gives UTF-8, so 16 typed characters can take more than 16 bytes.
    const std::string current = _current->text().toStdString();
    const std::string typed = _new->text().toStdString();
    const std::string confirm = _confirm->text().toStdString();
    const PasswordRefusal refusal =
        checkPasswordChange(_user, current, typed, confirm, _form == Form::firstRun);
    if (refusal != PasswordRefusal::none) {
        // The refusal picks the message, and the focus goes to the field to retype: the current
        // password if that was wrong, else the new one.
        _boxes.show(monitor::MessageIcon::warning, _texts.getString(refusalKey(refusal)),
                    windowTitle().toStdString(), monitor::MessageButtons::ok);
        (refusal == PasswordRefusal::currentIncorrect ? _current : _new)->setFocus();
        return;
    }
    // Stored before the base closes the dialog, so the password is ready when the caller regains
    // control.
    _newPassword = typed;
    app::AbstractSetupDialog::accept();
}

}  // namespace dialogs

#pragma once

#include <string>

#include "app/ui/DialogBases.h"

namespace app {
class StringTable;
class User;
}  // namespace app

class QLabel;
class QLineEdit;
class QPushButton;

namespace monitor {
class MessageBoxes;
}  // namespace monitor

namespace dialogs {

// The modal dialog that asks a user's new password twice, 16 characters each, echo off. OK
// refuses with a warning, and stays open, a current password that is not the user's (checked
// against the stored hash) and a confirmation that differs. In the first-run form the current
// password is not asked and an empty new password is refused. The dialog stores nothing: after
// OK the caller takes newPassword().
class PasswordSetupDialog final : public app::AbstractSetupDialog {
public:
    static constexpr int kPasswordLimit = 16;
    static constexpr int kWidthUnits = 186;
    static constexpr int kHeightUnits = 92;

    enum class Form { change, firstRun };

    // user, texts and boxes must outlive the dialog.
    PasswordSetupDialog(const app::User& user, const app::StringTable& texts, monitor::MessageBoxes& boxes,
                        Form form = Form::change, QWidget* parent = nullptr);
    ~PasswordSetupDialog() override;

    // The new password as typed, once OK accepted it.
    const std::string& newPassword() const { return _newPassword; }

    QLineEdit* currentEdit() const { return _current; }
    QLineEdit* newEdit() const { return _new; }
    QLineEdit* confirmEdit() const { return _confirm; }
    QPushButton* okButton() const { return _ok; }
    QPushButton* cancelButton() const { return _cancel; }

protected:
    void accept() override;

private:
    const app::User& _user;
    const app::StringTable& _texts;
    monitor::MessageBoxes& _boxes;
    const Form _form;
    std::string _newPassword;
    QLabel* _currentLabel = nullptr;
    QLineEdit* _current = nullptr;
    QLineEdit* _new = nullptr;
    QLineEdit* _confirm = nullptr;
    QPushButton* _ok = nullptr;  // the base's anchor
    QPushButton* _cancel = nullptr;
};

}  // namespace dialogs

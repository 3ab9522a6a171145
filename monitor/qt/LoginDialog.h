#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "monitor/LoginPrompt.h"

class QComboBox;
class QLineEdit;

namespace app {
class StringTable;
}

namespace monitor {

// The names as the login dialog lists them: with sorted, ascending without regard to case,
// names that compare equal keeping their order; else as given.
std::vector<std::string> loginDialogNames(std::vector<std::string> names, bool sorted);

// The login dialog: its title "IDS_LOGIN" and " : " and the request's title, an editable list of
// the user names (at most 32 characters) with the request's name selected, and a password field
// (at most 16 characters). After OK it holds the name and password typed.
class LoginDialog final : public QDialog {
public:
    static constexpr int kMaxNameLength = 32;
    static constexpr int kMaxPasswordLength = 16;

    // texts: the current language's, read while the dialog is made.
    LoginDialog(const LoginRequest& request, const app::StringTable& texts, QWidget* parent = nullptr);

    QComboBox* nameBox() const { return _name; }
    QLineEdit* passwordBox() const { return _password; }
    LoginAnswer answer() const;

private:
    QComboBox* _name;      // owned by the dialog
    QLineEdit* _password;  // owned by the dialog
};

// The login prompt on Qt Widgets: runs LoginDialog modally over the parent (which may be null).
class QtLoginPrompt final : public LoginPrompt {
public:
    // texts must outlive the prompt; they are read at every question, so a language change shows.
    explicit QtLoginPrompt(const app::StringTable& texts, QWidget* parent = nullptr)
        : _texts(texts), _parent(parent) {}

    std::optional<LoginAnswer> ask(const LoginRequest& request) override;

private:
    const app::StringTable& _texts;
    QWidget* _parent;
};

}  // namespace monitor

#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/User.h"
#include "app/ui/DialogBases.h"
#include "dialogs/AuthorityRules.h"

namespace app {
class Oem;
class StringTable;
class UserContainer;
}  // namespace app

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace monitor {
class MessageBoxes;
}  // namespace monitor

namespace dialogs {

// What the user dialog and the user page read besides their records; each must outlive them.
struct UserDialogServices {
    // Read under its cache mutex to keep names unique; its cost hashes a new password. The
    // dialog never writes it; the page does.
    app::UserContainer& users;
    const app::StringTable& texts;
    const app::Oem& oem;
    monitor::MessageBoxes& boxes;
};

// The modal dialog that adds or edits one user: name (32 characters; OK enabled only when it is
// not empty), description (128 characters, also against pastes), the password through the
// password dialog, "All" and the nine rights with their dependencies (RightsChoice). It edits
// the caller's User in place, and only when OK passes: a name another user holds, letter case
// ignored, is refused with a warning and the User stays as it was. A password set here is hashed
// at the table's cost and reaches the User only with OK. The administrator's dialog has only
// the password to change; his OK stores the nine right bits.
class UserSetupDialog final : public app::AbstractSetupDialog {
public:
    static constexpr int kNameLimit = 32;
    static constexpr int kDescriptionLimit = 128;
    static constexpr int kWidthUnits = 230;
    static constexpr int kHeightUnits = 206;

    UserSetupDialog(app::User& user, bool isNew, UserDialogServices services, QWidget* parent = nullptr);

    bool isAdministrator() const { return _administrator; }
    // The nine bits of the checked boxes.
    std::uint32_t getAuthority() const { return _rights.authority(); }
    // Checks the boxes of authority's bits and applies the dependencies.
    void setAuthority(std::uint32_t authority);

    QLineEdit* nameEdit() const { return _name; }
    QPlainTextEdit* descriptionEdit() const { return _description; }
    QPushButton* passwordButton() const { return _password; }
    QCheckBox* allBox() const { return _all; }
    // Box index of RightsChoice::kBits.
    QCheckBox* rightBox(int index) const { return _boxes.at(static_cast<std::size_t>(index)); }
    QPushButton* okButton() const { return _ok; }
    QPushButton* cancelButton() const { return _cancel; }

protected:
    void accept() override;

private:
    void buildControls();
    void showRights();
    void onPassword();
    void limitDescription();
    bool nameIsTaken(std::string_view name) const;
    void warn(const std::string& text);

    app::User& _user;
    // The edited copy, which holds a new password's hash until OK.
    app::User _working;
    UserDialogServices _services;
    RightsChoice _rights;
    bool _administrator = false;
    QLineEdit* _name = nullptr;
    QLabel* _nameLabel = nullptr;
    QPlainTextEdit* _description = nullptr;
    QLabel* _descriptionLabel = nullptr;
    QPushButton* _password = nullptr;
    QCheckBox* _all = nullptr;
    std::array<QCheckBox*, RightsChoice::kCount> _boxes{};
    QPushButton* _ok = nullptr;  // the base's anchor
    QPushButton* _cancel = nullptr;
};

}  // namespace dialogs

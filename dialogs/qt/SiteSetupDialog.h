#pragma once

#include <string>
#include <string_view>

#include "app/ui/DialogBases.h"

namespace app {
class Oem;
class Site;
class SiteContainer;
class StringTable;
}  // namespace app

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace monitor {
class MessageBoxes;
}  // namespace monitor

namespace dialogs {

// What the site dialog reads besides its record; each must outlive the dialog.
struct SiteDialogServices {
    app::SiteContainer& sites;  // read under its cache mutex to keep names unique, never written
    const app::StringTable& texts;
    const app::Oem& oem;
    monitor::MessageBoxes& boxes;
};

// The modal dialog that adds or edits one site: name, address, live port, description, the
// login the program uses on its own, and the layout to switch to. It edits the caller's Site in
// place, and only when OK passes every check; the caller stores it. OK is enabled exactly when
// name, address and port are filled. OK refuses, in this order and with a message, a name
// another site holds (letter case ignored), a port outside 1 to 65533 (the playback and setup
// ports follow it), and an address with a blank or control character inside it; a refusal
// leaves the dialog open and the Site as it was. Without "Auto Login" the site keeps no user
// and no password.
class SiteSetupDialog final : public app::AbstractSetupDialog {
public:
    static constexpr int kNameLimit = 64;
    static constexpr int kAddressLimit = 255;
    static constexpr int kDescriptionLimit = 255;
    static constexpr int kUserLimit = 32;
    static constexpr int kPasswordLimit = 16;
    static constexpr int kWidthUnits = 220;
    static constexpr int kHeightUnits = 196;

    SiteSetupDialog(app::Site& site, bool isNew, SiteDialogServices services, QWidget* parent = nullptr);

    QLineEdit* nameEdit() const { return _name; }
    QLineEdit* addressEdit() const { return _address; }
    QLineEdit* portEdit() const { return _port; }
    QPlainTextEdit* descriptionEdit() const { return _description; }
    QCheckBox* autoLoginBox() const { return _autoLogin; }
    QComboBox* userBox() const { return _user; }
    QLineEdit* passwordEdit() const { return _password; }
    QComboBox* layoutList() const { return _layout; }
    QPushButton* okButton() const { return _ok; }
    QPushButton* cancelButton() const { return _cancel; }

protected:
    void accept() override;

private:
    void buildControls();
    void loadSite();
    void onRequiredChange();
    void onAutoLogin();
    void limitDescription();
    bool nameIsTaken(std::string_view name) const;
    void warn(const std::string& text);

    app::Site& _site;
    SiteDialogServices _services;
    QLineEdit* _name = nullptr;
    QLineEdit* _address = nullptr;
    QLineEdit* _port = nullptr;
    QPlainTextEdit* _description = nullptr;
    QCheckBox* _autoLogin = nullptr;
    QLabel* _userLabel = nullptr;
    QComboBox* _user = nullptr;
    QLabel* _passwordLabel = nullptr;
    QLineEdit* _password = nullptr;
    QComboBox* _layout = nullptr;
    QPushButton* _ok = nullptr;  // the base's anchor
    QPushButton* _cancel = nullptr;
};

// The layout list's entries: "IDS_NO_CHANGE", then "1x1" to "8x8"; the index is the layout.
void fillLayoutList(QComboBox& list, const app::StringTable& texts);

}  // namespace dialogs

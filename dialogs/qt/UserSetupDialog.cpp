/*
 * Runs the add and edit dialog for one user on a private copy, so that cancelling leaves the
 * caller's record untouched. The constructor builds the controls, then fills them from the user,
 * which already sends text through the connected limits. Clicks on rights go to the rules object
 * first, and showRights then copies its answer back to the boxes. Only accept writes to the
 * caller's user, after the name check, in a single assignment.
 */
#include "dialogs/qt/UserSetupDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "app/StringTable.h"
#include "app/UserContainer.h"
#include "app/oem/Oem.h"
#include "app/ui/DialogUnits.h"
#include "dialogs/qt/DialogText.h"
#include "dialogs/qt/NameOrder.h"
#include "dialogs/qt/PasswordSetupDialog.h"
#include "foundation/Exception.h"
#include "foundation/thread/Mutex.h"
#include "seams/MessageBoxes.h"

namespace dialogs {

// The OK button is handed to the base as its anchor and fetched back, so _ok must be set before
// buildControls uses it. A new user is never treated as the administrator, whatever name the
// record carries.
UserSetupDialog::UserSetupDialog(app::User& user, bool isNew, UserDialogServices services, QWidget* parent)
    : app::AbstractSetupDialog(std::make_unique<QPushButton>(), parent),
      _user(user),
      _working(user),
      _services(services),
      _rights(user.getAuthority()),
      _administrator(!isNew && namesClash(user.getName(), services.oem.getAdministratorName())) {
    tabs()->hide();
    _ok = static_cast<QPushButton*>(anchor());
    setWindowTitle(languageText(_services.texts, isNew ? "IDS_ADD_USER" : "IDS_EDIT_USER"));
    buildControls();
    // The signals are already connected, so an over-long stored description is cut to the limit as
    // the dialog opens. The name field likewise cuts to its maximum length.
    _name->setText(utf8Text(_user.getName()));
    _description->setPlainText(utf8Text(_user.getDescription()));
    setAuthority(_user.getAuthority());
    // Needed for an empty name: setting an empty text on an empty field emits no textChanged, so
    // the connected handler would not disable OK.
    _ok->setEnabled(!_name->text().isEmpty());
    // The right boxes are missing here because showRights disables them for the administrator.
    for (QWidget* fixed :
         std::initializer_list<QWidget*>{_nameLabel, _name, _descriptionLabel, _description, _all})
        fixed->setEnabled(!_administrator);
}

void UserSetupDialog::buildControls() {
    const QFont templateFont(QStringLiteral("Tahoma"), 9);
    setFont(templateFont);
    // The units are derived from the same font the dialog uses, so the layout scales with the
    // text.
    const app::DialogUnits units(templateFont);
    setFixedSize(units.toPixels(QSize(kWidthUnits, kHeightUnits)));

    _nameLabel = new QLabel(languageText(_services.texts, "IDS_NAME"), this);
    _nameLabel->setGeometry(units.toPixels(QRect(7, 9, 50, 8)));
    _name = new QLineEdit(this);
    _name->setGeometry(units.toPixels(QRect(60, 7, 163, 12)));
    _name->setMaxLength(kNameLimit);
    _descriptionLabel = new QLabel(languageText(_services.texts, "IDS_DESCRIPTION"), this);
    _descriptionLabel->setGeometry(units.toPixels(QRect(7, 25, 50, 8)));
    _description = new QPlainTextEdit(this);
    _description->setGeometry(units.toPixels(QRect(60, 23, 163, 36)));
    _password = new QPushButton(languageText(_services.texts, "IDS_PASSWORD") + QStringLiteral("..."), this);
    _password->setGeometry(units.toPixels(QRect(60, 64, 70, 14)));

    _all = new QCheckBox(languageText(_services.texts, "IDS_ALL"), this);
    _all->setGeometry(units.toPixels(QRect(7, 85, 100, 10)));
    for (int index = 0; index < RightsChoice::kCount; ++index) {
        const std::string_view key =
            app::User::rightsKeys(RightsChoice::kBits[static_cast<std::size_t>(index)])[0];
        auto* box = new QCheckBox(languageText(_services.texts, key), this);
        // The boxes that go only with another stand indented under it.
        const bool dependent = index == 2 || index == 3 || index == 4 || index == 6 || index == 8;
        // Rows are 10 units apart from 98: index 2 lands at y 118, indented to x 27.
        box->setGeometry(units.toPixels(QRect(dependent ? 27 : 17, 98 + index * 10, 180, 10)));
        _boxes[static_cast<std::size_t>(index)] = box;
        // Listens to clicked rather than toggled, because showRights calls setChecked, which emits
        // toggled but not clicked. The handler therefore cannot trigger itself.
        connect(box, &QCheckBox::clicked, this, [this, index](bool checked) {
            _rights.setRight(index, checked);
            showRights();
        });
    }

    _ok->setText(languageText(_services.texts, "IDS_OK"));
    _ok->setGeometry(units.toPixels(QRect(119, 186, 50, 14)));
    _ok->setDefault(true);
    _cancel = new QPushButton(languageText(_services.texts, "IDS_CANCEL"), this);
    _cancel->setGeometry(units.toPixels(QRect(173, 186, 50, 14)));

    connect(_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_name, &QLineEdit::textChanged, this, [this] { _ok->setEnabled(!_name->text().isEmpty()); });
    connect(_description, &QPlainTextEdit::textChanged, this, [this] { limitDescription(); });
    connect(_password, &QPushButton::clicked, this, [this] { onPassword(); });
    connect(_all, &QCheckBox::clicked, this, [this](bool checked) {
        _rights.setAll(checked);
        showRights();
    });
}

void UserSetupDialog::setAuthority(std::uint32_t authority) {
    _rights = RightsChoice(authority);
    showRights();
}

// Refreshes every box, since one change can check, clear or disable others through the
// dependencies.
void UserSetupDialog::showRights() {
    for (int index = 0; index < RightsChoice::kCount; ++index) {
        QCheckBox* box = _boxes[static_cast<std::size_t>(index)];
        box->setChecked(_rights.checked(index));
        box->setEnabled(_rights.enabled(index) && !_administrator);
    }
    _all->setChecked(_rights.all());
}

void UserSetupDialog::limitDescription() {
    const QString text = _description->toPlainText();
    if (text.size() <= kDescriptionLimit)
        return;
    // Setting the text emits textChanged and enters this method again; the text then fits, so the
    // inner call returns at once. A paste giving 130 characters keeps the first 128.
    _description->setPlainText(text.left(kDescriptionLimit));
    // Replacing the text puts the cursor at the start, so it is moved to the end for typing to
    // continue.
    _description->moveCursor(QTextCursor::End);
}

// The new password goes into the working copy only, so cancelling this dialog afterwards discards
// it.
void UserSetupDialog::onPassword() {
    PasswordSetupDialog dialog(_working, _services.texts, _services.boxes, PasswordSetupDialog::Form::change,
                               this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    try {
        _working.setPassword(dialog.newPassword(), _services.users.getCost());
    } catch (const foundation::Exception& failure) {
        // A failure is reported and the dialog stays open, so the other edits are not lost.
        warn(app::substituteToken(_services.texts.getString("IDS_SAVE_FAILED"), failure.getMessage()));
    }
}

bool UserSetupDialog::nameIsTaken(std::string_view name) const {
    app::UserContainer& users = _services.users;
    // Held for the whole walk over the cache and released on return, so accept shows its warning
    // without the lock.
    foundation::MutexLock lock(users._cacheMutex);
    for (const auto& [id, cached] : users._cache) {
        // The user's own entry is skipped by id, so saving without changing the name is not a
        // clash.
        if (!id.equals(_user.getId()) && namesClash(cached->getName(), name))
            return true;
    }
    return false;
}

void UserSetupDialog::warn(const std::string& text) {
    _services.boxes.show(monitor::MessageIcon::warning, text, windowTitle().toStdString(),
                         monitor::MessageButtons::ok);
}

void UserSetupDialog::accept() {
    // Accept can be called without a click on the button, so the rule against empty names is
    // checked again here.
    if (!_ok->isEnabled())
        return;
    const std::string name = _name->text().toStdString();
    if (nameIsTaken(name)) {
        warn(_services.texts.getString("IDS_ENTER_DIFFERENT_USER_NAME"));
        _name->setFocus();
        return;
    }
    _working.setName(name);
    _working.setDescription(_description->toPlainText().toStdString());
    _working.setAuthority(getAuthority());
    // The caller's record changes only here, after the name check has passed and all fields are
    // set.
    _user = _working;
    app::AbstractSetupDialog::accept();
}

}  // namespace dialogs

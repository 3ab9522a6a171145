/*
 * Shows one site's settings in a fixed-size form and writes them back to the caller's record when
 * OK passes its checks. The constructor builds the controls and their signal connections first and
 * then loads the site, so loading already runs the same handlers as typing does. Those handlers
 * keep OK, the account fields and the description length in step with the input. accept() does the
 * checking, reading the other sites' names under the cache mutex, and touches the record only
 * after the last check.
 */
#include "dialogs/qt/SiteSetupDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <memory>
#include <optional>
#include <vector>

#include "app/SiteContainer.h"
#include "app/StringTable.h"
#include "app/oem/Oem.h"
#include "app/ui/DialogUnits.h"
#include "dialogs/ConnectRules.h"
#include "dialogs/qt/DialogText.h"
#include "dialogs/qt/NameOrder.h"
#include "dialogs/qt/TypedNameBox.h"
#include "foundation/thread/Mutex.h"
#include "seams/MessageBoxes.h"

namespace dialogs {

namespace {

// Both the number of "NxN" entries in the list and the highest stored layout that loadSite()
// accepts, so the list and the range check cannot drift apart.
constexpr int kLayoutCount = 8;

std::string utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace

// The one argument replaces both %1 marks, so n = 3 gives "3x3". It lands at index 3 because the
// no-change entry already holds index 0; anything inserted before or between the entries would
// shift the stored layouts.
void fillLayoutList(QComboBox& list, const app::StringTable& texts) {
    list.clear();
    list.addItem(languageText(texts, "IDS_NO_CHANGE"));
    for (int n = 1; n <= kLayoutCount; ++n)
        list.addItem(QStringLiteral("%1x%1").arg(n));
}

SiteSetupDialog::SiteSetupDialog(app::Site& site, bool isNew, SiteDialogServices services, QWidget* parent)
    : app::AbstractSetupDialog(std::make_unique<QPushButton>(), parent), _site(site), _services(services) {
    // The base's tabs stay unused: this dialog is one page.
    tabs()->hide();
    // The cast holds because the constructor handed the base a QPushButton as its anchor. It must
    // come before buildControls(), which sets that button's text, place and signal.
    _ok = static_cast<QPushButton*>(anchor());
    setWindowTitle(languageText(_services.texts, isNew ? "IDS_ADD_SITE_TITLE" : "IDS_EDIT_SITE_TITLE"));
    buildControls();
    loadSite();
}

void SiteSetupDialog::buildControls() {
    const QFont templateFont(QStringLiteral("Tahoma"), 9);
    setFont(templateFont);
    const app::DialogUnits units(templateFont);
    setFixedSize(units.toPixels(QSize(kWidthUnits, kHeightUnits)));
    const auto label = [&](std::string_view key, QRect place) {
        auto* text = new QLabel(languageText(_services.texts, key), this);
        text->setGeometry(units.toPixels(place));
        return text;
    };

    label("IDS_NAME", QRect(7, 7, 50, 8));
    _name = new QLineEdit(this);
    _name->setGeometry(units.toPixels(QRect(60, 5, 153, 12)));
    _name->setMaxLength(kNameLimit);
    label("IDS_ADDRESS", QRect(7, 23, 50, 8));
    _address = new QLineEdit(this);
    _address->setGeometry(units.toPixels(QRect(60, 21, 153, 12)));
    _address->setMaxLength(kAddressLimit);
    label("IDS_PORT", QRect(7, 39, 50, 8));
    _port = new QLineEdit(this);
    _port->setGeometry(units.toPixels(QRect(60, 37, 50, 12)));
    // Lets through digits only, or nothing, but sets no range: 70000 can be typed and is refused
    // later in accept().
    _port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), _port));
    label("IDS_DESCRIPTION", QRect(7, 55, 50, 8));
    _description = new QPlainTextEdit(this);
    _description->setGeometry(units.toPixels(QRect(60, 53, 153, 40)));

    _autoLogin = new QCheckBox(languageText(_services.texts, "IDS_AUTO_LOGIN"), this);
    _autoLogin->setGeometry(units.toPixels(QRect(7, 99, 100, 10)));
    _userLabel = label("IDS_USER", QRect(17, 115, 40, 8));
    _user = new QComboBox(this);
    _user->setEditable(true);
    // Pressing Enter in the box must not add the typed name to the drop-down list.
    _user->setInsertPolicy(QComboBox::NoInsert);
    keepTypedName(*_user);
    _user->setGeometry(units.toPixels(QRect(60, 113, 153, 12)));
    // The combo box has a line edit only once it is editable, so this has to follow
    // setEditable(true).
    _user->lineEdit()->setMaxLength(kUserLimit);
    _passwordLabel = label("IDS_PASSWORD", QRect(17, 131, 40, 8));
    _password = new QLineEdit(this);
    _password->setEchoMode(QLineEdit::Password);
    _password->setMaxLength(kPasswordLimit);
    _password->setGeometry(units.toPixels(QRect(60, 129, 153, 12)));

    label("IDS_LAYOUT", QRect(7, 147, 50, 8));
    _layout = new QComboBox(this);
    _layout->setGeometry(units.toPixels(QRect(60, 145, 80, 12)));
    fillLayoutList(*_layout, _services.texts);

    _ok->setText(languageText(_services.texts, "IDS_OK"));
    _ok->setGeometry(units.toPixels(QRect(109, 175, 50, 14)));
    _ok->setDefault(true);
    _cancel = new QPushButton(languageText(_services.texts, "IDS_CANCEL"), this);
    _cancel->setGeometry(units.toPixels(QRect(163, 175, 50, 14)));

    connect(_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // OK depends on all three fields, so a change in any one of them checks them all again.
    for (QLineEdit* required : {_name, _address, _port})
        connect(required, &QLineEdit::textChanged, this, [this] { onRequiredChange(); });
    connect(_autoLogin, &QCheckBox::toggled, this, [this] { onAutoLogin(); });
    connect(_description, &QPlainTextEdit::textChanged, this, [this] { limitDescription(); });
}

// Fills the controls from the site. The drop-down offers the user names the Oem object lists,
// while the site's own user goes into the edit field whether or not it is among them.
void SiteSetupDialog::loadSite() {
    std::vector<std::string> users;
    _services.oem.getUserNames(users);
    for (const std::string& user : users)
        _user->addItem(utf8Text(user));

    _name->setText(utf8Text(_site.getName()));
    _address->setText(utf8Text(_site.getAddress()));
    // A live port of 0 counts as not set, and the Oem object's port is shown in its place. The
    // record itself keeps its 0 until OK is accepted.
    const int port = _site.getLivePort() == 0 ? _services.oem.getLivePort() : _site.getLivePort();
    _port->setText(QString::number(port));
    _description->setPlainText(utf8Text(_site.getDescription()));
    _autoLogin->setChecked(_site.isAutoLogin());
    // Comes after the names are added, because the first item put into an empty combo box becomes
    // current and would otherwise leave its text in the field.
    _user->setEditText(utf8Text(_site.getUser()));
    _password->setText(utf8Text(_site.getPassword()));
    // A stored layout outside 0 to 8, such as -1 or 9, shows as the no-change entry, and OK then
    // stores 0.
    _layout->setCurrentIndex(_site.getLayout() >= 0 && _site.getLayout() <= kLayoutCount ? _site.getLayout()
                                                                                         : 0);
    // Called outright because Qt signals only real changes. For a site without auto login,
    // setChecked(false) on the unticked new box emits nothing, and the account fields would stay
    // enabled.
    onRequiredChange();
    onAutoLogin();
}

void SiteSetupDialog::onRequiredChange() {
    _ok->setEnabled(!_name->text().isEmpty() && !_address->text().isEmpty() && !_port->text().isEmpty());
}

// Disabling keeps the typed user and password in the fields, so ticking the box again brings them
// back. Only accept() drops them.
void SiteSetupDialog::onAutoLogin() {
    const bool on = _autoLogin->isChecked();
    for (QWidget* account : std::initializer_list<QWidget*>{_userLabel, _user, _passwordLabel, _password})
        account->setEnabled(on);
}

// QPlainTextEdit has no length limit of its own, so the text is cut after each change: a paste
// that makes 300 units keeps the first 255.
void SiteSetupDialog::limitDescription() {
    const QString text = _description->toPlainText();
    if (text.size() <= kDescriptionLimit)
        return;
    // This emits textChanged and enters the method again; the inner call finds 255 units and
    // returns, which ends the recursion. Replacing the text also sends the cursor to the start,
    // hence the move to the end.
    _description->setPlainText(text.left(kDescriptionLimit));
    _description->moveCursor(QTextCursor::End);
}

// Holds the cache mutex for the whole walk and frees it on return, before accept() opens any
// message box. The site's own id is skipped, so an edit that keeps the name does not clash with
// itself.
bool SiteSetupDialog::nameIsTaken(std::string_view name) const {
    app::SiteContainer& sites = _services.sites;
    foundation::MutexLock lock(sites._cacheMutex);
    for (const auto& [id, cached] : sites._cache) {
        if (!id.equals(_site.getId()) && namesClash(cached->getName(), name))
            return true;
    }
    return false;
}

void SiteSetupDialog::warn(const std::string& text) {
    _services.boxes.show(monitor::MessageIcon::warning, text, utf8(windowTitle()),
                         monitor::MessageButtons::ok);
}

// Each failed check warns, puts the focus on the field at fault and returns before any setter
// runs.
void SiteSetupDialog::accept() {
    // accept() can be reached without a click on the button, so the required fields are enforced
    // here too.
    if (!_ok->isEnabled())
        return;
    const std::string name = utf8(_name->text());
    if (nameIsTaken(name)) {
        warn(_services.texts.getString("IDS_ENTER_DIFFERENT_SITE_NAME"));
        _name->setFocus();
        return;
    }
    const std::optional<int> port = parseLivePort(utf8(_port->text()));
    if (!port) {
        warn(app::substituteToken(_services.texts.getString("IDS_ENTER_INTEGER_BETWEEN"),
                                  {std::to_string(kMinLivePort), std::to_string(kMaxLivePort)}));
        _port->setFocus();
        return;
    }
    const std::optional<std::string> address = cleanAddress(utf8(_address->text()));
    if (!address) {
        warn(_services.texts.getString("IDS_ENTER_VALID_ADDRESS"));
        _address->setFocus();
        return;
    }

    // Nothing below can refuse, so the record never holds half an edit. The address stored is the
    // one cleanAddress() returned, not the typed text.
    _site.setName(name);
    _site.setAddress(*address);
    // The two ports after the live port are taken as well, so 65533 gives 65533, 65534 and 65535,
    // the last valid port number.
    _site.setPorts(*port, *port + 1, *port + 2);
    _site.setDescription(utf8(_description->toPlainText()));
    if (_autoLogin->isChecked())
        _site.setAccount(utf8(_user->lineEdit()->text()).c_str(), utf8(_password->text()).c_str(), true);
    else
        _site.setAccount("", "", false);
    _site.setLayout(_layout->currentIndex());
    // Runs last, so the record is complete before the base accepts the dialog.
    app::AbstractSetupDialog::accept();
}

}  // namespace dialogs

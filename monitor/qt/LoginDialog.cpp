/*
 * Asks for a user name and password in a modal dialog and hands back what was typed, or nothing
 * when the dialog is not accepted. The prompt builds a fresh dialog for every question; the
 * constructor orders the names, fills the list and looks up the name to preselect, and answer
 * reads the two fields after OK.
 */
#include "monitor/qt/LoginDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cctype>

#include "app/StringTable.h"
#include "dialogs/qt/TypedNameBox.h"
#include "monitor/qt/QtText.h"

namespace monitor {

namespace {

// std::tolower is undefined for negative values other than EOF, so a char above 127 must pass
// through unsigned char first.
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool lessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}

// The first name that begins with the wanted one, without regard to case; -1 for none.
int findByPrefix(const std::vector<std::string>& names, const std::string& wanted) {
    // An empty wanted name would match the first entry, so the caller tests for that beforehand.
    // For "ad" in "Bob", "Admin", "adam" the result is 1.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // The length test has to come first: std::equal reads as many characters from name as
        // wanted has.
        if (name.size() >= wanted.size() && std::equal(wanted.begin(), wanted.end(), name.begin(),
                                                       [](char x, char y) { return lower(x) == lower(y); })) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

std::vector<std::string> loginDialogNames(std::vector<std::string> names, bool sorted) {
    if (sorted) {
        std::stable_sort(names.begin(), names.end(), lessIgnoringCase);
    }
    return names;
}

LoginDialog::LoginDialog(const LoginRequest& request, const app::StringTable& texts, QWidget* parent)
    : QDialog(parent), _name(new QComboBox(this)), _password(new QLineEdit(this)) {
    const auto text = [&texts](const char* key) { return qtText(texts.getString(key)); };
    setWindowTitle(text("IDS_LOGIN") + QStringLiteral(" : ") + qtText(request.title));
    setObjectName(QStringLiteral("LoginDialog"));

    // The lookup below searches this ordered copy, not request.names, because its result is used
    // as an index into the list box, filled in the same order.
    const std::vector<std::string> names = loginDialogNames(request.names, request.sorted);
    _name->setEditable(true);
    // Pressing Enter on a typed name leaves the list as it is.
    _name->setInsertPolicy(QComboBox::NoInsert);
    dialogs::keepTypedName(*_name);
    _name->lineEdit()->setMaxLength(kMaxNameLength);
    for (const std::string& name : names) {
        _name->addItem(qtText(name));
    }
    if (!request.preselected.empty()) {
        if (const int found = findByPrefix(names, request.preselected); found >= 0) {
            _name->setCurrentIndex(found);
        }
    }
    _password->setEchoMode(QLineEdit::Password);
    _password->setMaxLength(kMaxPasswordLength);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(text("IDS_OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(text("IDS_CANCEL"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout(this);
    form->addRow(new QLabel(text("IDS_USER"), this), _name);
    form->addRow(new QLabel(text("IDS_PASSWORD"), this), _password);
    form->addRow(buttons);
    // The password is what is left to type once a name is chosen.
    if (_name->currentIndex() >= 0 && !request.preselected.empty()) {
        _password->setFocus();
    } else {
        _name->setFocus();
    }
}

// Takes the edit line's text, not the selected item, so a name that is not in the list is returned
// too.
LoginAnswer LoginDialog::answer() const {
    return {_name->lineEdit()->text().toStdString(), _password->text().toStdString()};
}

std::optional<LoginAnswer> QtLoginPrompt::ask(const LoginRequest& request) {
    LoginDialog dialog(request, _texts, _parent);
    // Cancel, Escape and closing the window all end here.
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.answer();
}

}  // namespace monitor

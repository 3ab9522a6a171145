/*
 * Edits one favorite in a single-page dialog. The constructor builds the controls and copies the
 * name, description and layout into them. The favorite gets these back only in accept, once the
 * name is found to be free, so cancelling leaves them as they were. The OK button follows the name
 * field and is disabled while that is empty.
 */
#include "dialogs/qt/FavoriteSetupDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "app/Favorite.h"
#include "app/FavoriteContainer.h"
#include "app/StringTable.h"
#include "app/ui/DialogUnits.h"
#include "dialogs/qt/DialogText.h"
#include "dialogs/qt/FavoriteSetupListCtrl.h"
#include "dialogs/qt/NameOrder.h"
#include "dialogs/qt/SiteSetupDialog.h"
#include "foundation/thread/Mutex.h"
#include "seams/MessageBoxes.h"

namespace dialogs {

FavoriteSetupDialog::FavoriteSetupDialog(app::Favorite& favorite, bool isNew, FavoriteDialogServices services,
                                         QWidget* parent)
    : app::AbstractSetupDialog(std::make_unique<QPushButton>(), parent),
      _favorite(favorite),
      _services(services) {
    // The base's tabs stay unused: this dialog is one page.
    tabs()->hide();
    // The anchor is the QPushButton passed to the base above, so the cast holds.
    _ok = static_cast<QPushButton*>(anchor());
    setWindowTitle(
        languageText(_services.texts, isNew ? "IDS_ADD_FAVORITE_TITLE" : "IDS_EDIT_FAVORITE_TITLE"));
    buildControls();
    _name->setText(utf8Text(_favorite.getName()));
    _description->setPlainText(utf8Text(_favorite.getDescription()));
    // A layout number outside the list shows the first entry, and accept then stores 0 in its
    // place.
    _layout->setCurrentIndex(
        _favorite.getLayout() >= 0 && _favorite.getLayout() < _layout->count() ? _favorite.getLayout() : 0);
    // Setting an empty name on an empty field sends no textChanged, so the button's state has to
    // be set here for a favorite without a name.
    _ok->setEnabled(!_name->text().isEmpty());
}

void FavoriteSetupDialog::buildControls() {
    const QFont templateFont(QStringLiteral("Tahoma"), 9);
    setFont(templateFont);
    const app::DialogUnits units(templateFont);
    setFixedSize(units.toPixels(QSize(kWidthUnits, kHeightUnits)));
    const auto label = [&](std::string_view key, QRect place) {
        (new QLabel(languageText(_services.texts, key), this))->setGeometry(units.toPixels(place));
    };
    label("IDS_NAME", QRect(7, 7, 50, 8));
    _name = new QLineEdit(this);
    _name->setGeometry(units.toPixels(QRect(60, 5, 233, 12)));
    // Also cuts a longer stored name when it is put into the field.
    _name->setMaxLength(kNameLimit);
    label("IDS_DESCRIPTION", QRect(7, 23, 50, 8));
    _description = new QPlainTextEdit(this);
    _description->setGeometry(units.toPixels(QRect(60, 21, 233, 28)));
    label("IDS_LAYOUT", QRect(7, 57, 50, 8));
    _layout = new QComboBox(this);
    _layout->setGeometry(units.toPixels(QRect(60, 55, 80, 12)));
    fillLayoutList(*_layout, _services.texts);

    _slots = new FavoriteSetupListCtrl(_favorite, _services.sites, _services.texts, this);
    _slots->setGeometry(units.toPixels(QRect(7, 73, 286, 180)));

    _ok->setText(languageText(_services.texts, "IDS_OK"));
    _ok->setGeometry(units.toPixels(QRect(189, 259, 50, 14)));
    _ok->setDefault(true);
    _cancel = new QPushButton(languageText(_services.texts, "IDS_CANCEL"), this);
    _cancel->setGeometry(units.toPixels(QRect(243, 259, 50, 14)));
    connect(_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_name, &QLineEdit::textChanged, this, [this] { _ok->setEnabled(!_name->text().isEmpty()); });
    // QPlainTextEdit has no length limit of its own. Setting the cut text sends textChanged again,
    // but that second call finds the length within the limit and stops. The cursor is moved to the
    // end because setPlainText puts it at the start.
    connect(_description, &QPlainTextEdit::textChanged, this, [this] {
        if (_description->toPlainText().size() > kDescriptionLimit) {
            _description->setPlainText(_description->toPlainText().left(kDescriptionLimit));
            _description->moveCursor(QTextCursor::End);
        }
    });
}

// The favorite's own entry is skipped, so keeping the name is no clash. The lock lasts for the
// whole walk and is released before accept shows its message.
bool FavoriteSetupDialog::nameIsTaken(const std::string& name) const {
    app::FavoriteContainer& favorites = _services.favorites;
    foundation::MutexLock lock(favorites._cacheMutex);
    for (const auto& [id, cached] : favorites._cache) {
        if (!id.equals(_favorite.getId()) && namesClash(cached->getName(), name))
            return true;
    }
    return false;
}

void FavoriteSetupDialog::accept() {
    // accept can be reached without a click on the OK button, so the rule against an empty name is
    // checked here too.
    if (!_ok->isEnabled())
        return;
    const std::string name = _name->text().toStdString();
    // Checked before the first setter, so a refused name leaves these fields of the favorite
    // unchanged and the dialog open.
    if (nameIsTaken(name)) {
        _services.boxes.show(monitor::MessageIcon::warning,
                             _services.texts.getString("IDS_ENTER_DIFFERENT_FAVORITE_NAME"),
                             windowTitle().toStdString(), monitor::MessageButtons::ok);
        _name->setFocus();
        return;
    }
    _favorite.setName(name);
    _favorite.setDescription(_description->toPlainText().toStdString());
    _favorite.setLayout(_layout->currentIndex());
    app::AbstractSetupDialog::accept();
}

}  // namespace dialogs

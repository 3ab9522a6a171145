/*
 * Gives the setup pages their common ground: controls placed in dialog units, a number check and a
 * grouped write to the store. A page's save passes its edits through checkedNumber() and then its
 * keys through storeGroup(). Both show their own message on failure, so the page only has to give
 * up.
 */
#include "dialogs/qt/SettingsPage.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "app/Setup.h"
#include "app/StringTable.h"
#include "dialogs/SetupRules.h"
#include "dialogs/qt/DialogText.h"
#include "foundation/DatabaseException.h"
#include "seams/MessageBoxes.h"

namespace dialogs {

namespace {

const QFont& settingsPageFont() {
    static const QFont font(QStringLiteral("Tahoma"), 9);
    return font;
}

std::string titleOf(const QWidget& page) {
    return page.window()->windowTitle().toStdString();
}

}  // namespace

// The units are measured from the same font the page shows; with two different fonts the texts
// would not fit their places.
SettingsPage::SettingsPage(const SetupPageServices& services, QWidget* parent)
    : app::AbstractTabPage(parent), _services(services), _units(settingsPageFont()) {
    setFont(settingsPageFont());
    resize(_units.toPixels(QSize(kWidthUnits, kHeightUnits)));
}

QLabel* SettingsPage::label(std::string_view key, QRect place, bool rightAligned) {
    auto* text = new QLabel(languageText(_services.texts, key), this);
    text->setGeometry(_units.toPixels(place));
    if (rightAligned)
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return text;
}

QLineEdit* SettingsPage::numberEdit(QRect place) {
    auto* edit = new QLineEdit(this);
    edit->setGeometry(_units.toPixels(place));
    // The validator judges pasted text as it judges typed text.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

std::optional<int> SettingsPage::checkedNumber(QLineEdit& edit, int min, int max) {
    // The validator also lets an empty edit and numbers of any length through, so the range is
    // judged here on the text itself.
    const RangeChecked checked = rangeChecked(edit.text().toStdString(), min, max);
    if (!checked.value) {
        warn(checked.message(_services.texts));
        edit.setFocus();
        edit.selectAll();
    }
    return checked.value;
}

bool SettingsPage::storeGroup(int group, const std::function<void(app::SetupTable&)>& write) {
    app::Setup& setup = _services.setup;
    try {
        // If write or commit throws, the transaction is left without a completed commit. Only
        // database failures are turned into a message; other exceptions pass on to the caller.
        app::SetupTransaction transaction = setup.begin();
        write(setup.table());
        transaction.commit();
    } catch (const foundation::DatabaseException& failure) {
        warn(app::substituteToken(_services.texts.getString("IDS_SAVE_FAILED"), failure.getMessage()));
        return false;
    }
    // Told after the commit and outside the try block, so listeners find the new values in the
    // store.
    setup.notifyListeners(group);
    return true;
}

void SettingsPage::warn(const std::string& text) {
    _services.boxes.show(monitor::MessageIcon::warning, text, titleOf(*this), monitor::MessageButtons::ok);
}

void SettingsPage::inform(const std::string& text) {
    _services.boxes.show(monitor::MessageIcon::information, text, titleOf(*this),
                         monitor::MessageButtons::ok);
}

}  // namespace dialogs

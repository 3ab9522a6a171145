/*
 * Creates the display controls, fills them from the stored settings and writes them back as one
 * group. buildControls has to run before load, which sets the widgets it made. After that, signals
 * keep the overlay box and the preview in step with the user's choices. save reads the old
 * settings before it overwrites them, since both the restart notice and the language to store
 * depend on them, and it switches the running language only after the store succeeded.
 */
#include "dialogs/qt/DisplaySetupPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "app/AppConstants.h"
#include "app/LanguageIdentifier.h"
#include "app/Setup.h"
#include "app/ui/Fonts.h"
#include "dialogs/DialogClock.h"
#include "dialogs/SetupRules.h"
#include "dialogs/qt/DialogText.h"

namespace dialogs {

namespace {

// The position in this table is what gets stored as display/DateFormat, so the order must not
// change: a stored 4 means IDS_MM_DD_YYYY_DOT.
constexpr std::string_view kDateKeys[app::AppConstants::kDateFormatCount] = {
    "IDS_YYYY_MM_DD_HYPHEN", "IDS_YYYY_MM_DD_DOT", "IDS_YYYY_MM_DD_SLASH",
    "IDS_MM_DD_YYYY_HYPHEN", "IDS_MM_DD_YYYY_DOT", "IDS_MM_DD_YYYY_SLASH",
    "IDS_DD_MM_YYYY_HYPHEN", "IDS_DD_MM_YYYY_DOT", "IDS_DD_MM_YYYY_SLASH",
};
constexpr std::string_view kTimeKeys[app::AppConstants::kTimeFormatCount] = {"IDS_12_HOURS", "IDS_24_HOURS"};

// A stored index the list has no entry for shows the first, whose pattern it stands for.
void selectFormat(QComboBox& list, int index) {
    list.setCurrentIndex(index >= 0 && index < list.count() ? index : 0);
}

}  // namespace

DisplaySetupPage::DisplaySetupPage(const SetupPageServices& services, QWidget* parent)
    : SettingsPage(services, parent) {
    buildControls();
    load();
}

void DisplaySetupPage::buildControls() {
    const auto checkBox = [this](std::string_view key, QRect place) {
        auto* box = new QCheckBox(languageText(services().texts, key), this);
        box->setGeometry(units().toPixels(place));
        return box;
    };
    const auto dropList = [this](QRect place) {
        auto* list = new QComboBox(this);
        list->setGeometry(units().toPixels(place));
        return list;
    };
    _aspectRatio = checkBox("IDS_MAINTAIN_ASPECT_RATIO", QRect(20, 12, 250, 10));
    _alphaBlending = checkBox("IDS_USE_ALPHABLENDING", QRect(20, 28, 250, 10));
    _acceleration = checkBox("IDS_VIDEO_ACCELERATION", QRect(20, 44, 250, 10));
    // Indented by 14 units and 14 narrower, so it ends at 270 like the box above it.
    _overlay = checkBox("IDS_OVERLAY", QRect(34, 58, 236, 10));

    label("IDS_LANGUAGE", QRect(7, 82, 80, 8), true);
    _language = dropList(QRect(92, 80, 150, 12));
    // Each item carries its language number as a uint, which selectLanguage searches for and
    // chosenLanguage reads back. Adding the first item also selects it, hence the clearing after
    // the loop.
    for (const auto& [lcid, name] : services().language.getLanguageNames())
        _language->addItem(utf8Text(name), QVariant::fromValue(static_cast<uint>(lcid)));
    // No entry until load finds the stored language: one without a file stays unchosen.
    _language->setCurrentIndex(-1);

    label("IDS_DATE_TIME_FORMAT", QRect(7, 100, 80, 8), true);
    _date = dropList(QRect(92, 98, 110, 12));
    for (std::string_view key : kDateKeys)
        _date->addItem(languageText(services().texts, key));
    _time = dropList(QRect(206, 98, 70, 12));
    for (std::string_view key : kTimeKeys)
        _time->addItem(languageText(services().texts, key));
    _preview = new QLineEdit(this);
    _preview->setReadOnly(true);
    _preview->setGeometry(units().toPixels(QRect(92, 116, 184, 12)));

    // Connected only now because filling a list already changes its index, and updatePreview needs
    // _preview and both lists.
    connect(_acceleration, &QCheckBox::toggled, this, [this] { onAcceleration(); });
    connect(_date, &QComboBox::currentIndexChanged, this, [this] { updatePreview(); });
    connect(_time, &QComboBox::currentIndexChanged, this, [this] { updatePreview(); });
}

void DisplaySetupPage::onAcceleration() {
    _overlay->setEnabled(_acceleration->isChecked());
}

// An unknown language leaves the selection alone: none on the first load, the previous choice on a
// reset.
void DisplaySetupPage::selectLanguage(int lcid) {
    const int index = _language->findData(QVariant::fromValue(static_cast<uint>(lcid)));
    if (index >= 0)
        _language->setCurrentIndex(index);
}

std::optional<std::uint32_t> DisplaySetupPage::chosenLanguage() const {
    // Without this test an empty selection would read as 0, which a caller couldn't tell from a
    // real number.
    if (_language->currentIndex() < 0)
        return std::nullopt;
    return _language->currentData().toUInt();
}

void DisplaySetupPage::updatePreview() {
    _preview->setText(utf8Text(dateTimePreview(dialogNow(), _date->currentIndex(), _time->currentIndex())));
}

void DisplaySetupPage::load() {
    app::Setup& setup = services().setup;
    const app::SetupDefaults& defaults = setup.defaults();
    _aspectRatio->setChecked(setup.getBool("display/AspectRatio", true));
    _alphaBlending->setChecked(setup.getBool("display/AlphaBlending", true));
    _acceleration->setChecked(setup.getBool("display/VideoAcceleration", true));
    _overlay->setChecked(setup.getBool("display/VideoOverlay", true));
    // toggled is sent only on a change. The box starts unchecked, so a stored false sends nothing
    // and the overlay box would stay enabled.
    onAcceleration();
    selectLanguage(setup.getInt("display/Language", defaults.language));
    selectFormat(*_date, setup.getInt("display/DateFormat", defaults.dateFormat));
    selectFormat(*_time, setup.getInt("display/TimeFormat", defaults.timeFormat));
    // The lists may already stand at the stored formats and send no signal, so the preview is
    // written here as well.
    updatePreview();
}

// Changes only the controls; nothing is stored until save. The checked boxes match the fallbacks
// load passes to getBool.
void DisplaySetupPage::resetDefaults() {
    const app::SetupDefaults& defaults = services().setup.defaults();
    for (QCheckBox* box : {_aspectRatio, _alphaBlending, _acceleration, _overlay})
        box->setChecked(true);
    onAcceleration();
    selectLanguage(defaults.language);
    selectFormat(*_date, defaults.dateFormat);
    selectFormat(*_time, defaults.timeFormat);
    updatePreview();
}

bool DisplaySetupPage::save() {
    app::Setup& setup = services().setup;
    const bool restart = displayNeedsRestart(setup.getBool("display/VideoAcceleration", true),
                                             setup.getBool("display/VideoOverlay", true),
                                             _acceleration->isChecked(), _overlay->isChecked());
    const std::optional<std::uint32_t> chosen = chosenLanguage();
    const int language = languageToStore(chosen, setup.getInt("display/Language", setup.defaults().language));
    const bool stored = storeGroup(app::Setup::kDisplay, [&](app::SetupTable& table) {
        table.setBool("display/AspectRatio", _aspectRatio->isChecked());
        table.setBool("display/AlphaBlending", _alphaBlending->isChecked());
        table.setBool("display/VideoAcceleration", _acceleration->isChecked());
        // Stored from the disabled box too, so its mark isn't lost while acceleration is off.
        table.setBool("display/VideoOverlay", _overlay->isChecked());
        table.setInt("display/Language", language);
        // A list with no selection has index -1, which is stored as 0, the first format.
        table.setInt("display/DateFormat", std::max(_date->currentIndex(), 0));
        table.setInt("display/TimeFormat", std::max(_time->currentIndex(), 0));
    });
    if (!stored)
        return false;
    // Told only once stored: a failed write changed nothing that a restart would show.
    if (restart)
        inform(services().texts.getString("IDS_SETUP_NEED_TO_RESTART"));
    app::LanguageIdentifier& languages = services().language;
    // Compared with the running language, not the stored one; with nothing chosen the running
    // language stays.
    if (chosen && *chosen != languages.getLcid()) {
        // The language and the fonts change first, so listeners that read them find the new ones.
        languages.setLanguage(*chosen);
        services().fonts.setLanguage(static_cast<int>(*chosen));
        setup.notifyListeners(app::Setup::kLanguage);
    }
    return true;
}

}  // namespace dialogs

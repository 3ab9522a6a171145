/*
 * Shows a few system settings next to read-only product details and stores them as one setup
 * group. load() and resetDefaults() only fill the controls; save() checks the duration and then
 * writes all three values together. Whether the secondary monitor can be chosen is worked out from
 * the monitors present, afresh in both load() and save().
 */
#include "dialogs/qt/SystemSetupPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "app/Setup.h"
#include "app/ui/DisplayServices.h"
#include "dialogs/ProductInfo.h"
#include "dialogs/SetupRules.h"
#include "dialogs/qt/DialogText.h"
#include "dialogs/qt/LabelFit.h"

namespace dialogs {

namespace {

// Every edition starts nothing on a second monitor.
constexpr int kDefaultSecondaryMonitor = 0;

}  // namespace

SystemSetupPage::SystemSetupPage(const SetupPageServices& services, QWidget* parent)
    : SettingsPage(services, parent) {
    // The controls must exist before load() writes to them. Calling the virtual load() from the
    // constructor is well defined here and runs this class's own version.
    buildControls();
    load();
}

void SystemSetupPage::buildControls() {
    // Read-only rather than disabled, so the text can still be selected and copied.
    const auto readOnly = [this](QRect place, const std::string& text) {
        auto* edit = new QLineEdit(utf8Text(text), this);
        edit->setGeometry(units().toPixels(place));
        edit->setReadOnly(true);
        return edit;
    };
    label("IDS_PRODUCT_NAME", QRect(7, 12, 80, 8), true);
    _product = readOnly(QRect(92, 10, 200, 12), services().product.productLine());
    label("IDS_SOFTWARE_VERSION", QRect(7, 30, 80, 8), true);
    _version = readOnly(QRect(92, 28, 200, 12), services().product.versionNumbers());

    _reconnect = new QCheckBox(languageText(services().texts, "IDS_RECONNECT_AUTOMATICALLY"), this);
    _reconnect->setGeometry(units().toPixels(QRect(92, 48, 250, 10)));

    _secondaryLabel = label("IDS_SECONDARY_MONITOR", QRect(7, 68, 80, 8), true);
    _secondary = new QComboBox(this);
    _secondary->setGeometry(units().toPixels(QRect(92, 66, 120, 12)));
    // save() stores the index of the chosen entry, so this order is part of the saved data:
    // "IDS_CALLBACK" is stored as 3. Moving an entry would change what existing settings mean.
    for (std::string_view key : {"IDS_NA", "IDS_REMOTE_LIVE", "IDS_REMOTE_PLAYBACK", "IDS_CALLBACK"})
        _secondary->addItem(languageText(services().texts, key));

    label("IDS_EVENT_POPUP_DURATION", QRect(7, 86, 80, 8), true);
    _duration = numberEdit(QRect(92, 84, 40, 12));
    label("IDS_SEC", QRect(136, 86, 20, 8));
    // The bounds are literal text and do not follow kMinDurationSeconds and kMaxDurationSeconds;
    // change them together.
    auto* bounds = new QLabel(QStringLiteral("(5 ~ 3600)"), this);
    bounds->setGeometry(units().toPixels(QRect(160, 86, 50, 8)));
    // Comes last, when all labels of the page are in place.
    widenLabelColumn(*this);
}

bool SystemSetupPage::secondarySelectable() const {
    return secondaryMonitorSelectable(services().monitors.monitors().size());
}

void SystemSetupPage::load() {
    app::Setup& setup = services().setup;
    _reconnect->setChecked(setup.getBool("system/LiveReconnectable", true));
    const bool selectable = secondarySelectable();
    _secondaryLabel->setEnabled(selectable);
    _secondary->setEnabled(selectable);
    // The stored choice is read only when the list can be used; otherwise the first entry shows,
    // whatever is stored.
    _secondary->setCurrentIndex(selectable ? secondaryMonitorSelection(services().monitors.monitors().size(),
                                                                       setup.getInt("system/SecondaryMonitor",
                                                                                    kDefaultSecondaryMonitor))
                                           : 0);
    _duration->setText(QString::number(setup.getInt("system/EventPopupDuration", kDefaultDurationSeconds)));
}

// Changes the controls only; the stored settings stay as they are until save().
void SystemSetupPage::resetDefaults() {
    _reconnect->setChecked(true);
    _secondary->setCurrentIndex(kDefaultSecondaryMonitor);
    _duration->setText(QString::number(kDefaultDurationSeconds));
}

bool SystemSetupPage::save() {
    // Checked before anything is stored, so a bad duration also holds back the other two values.
    const std::optional<int> duration = checkedNumber(*_duration, kMinDurationSeconds, kMaxDurationSeconds);
    if (!duration)
        return false;
    const bool reconnect = _reconnect->isChecked();
    // An empty selection has index -1, which the max turns into 0.
    const int secondary = secondarySelectable() ? std::max(_secondary->currentIndex(), 0) : 0;
    // The lambda captures locals by reference, so storeGroup() has to run it before save()
    // returns.
    return storeGroup(app::Setup::kSystem, [&](app::SetupTable& table) {
        table.setBool("system/LiveReconnectable", reconnect);
        table.setInt("system/SecondaryMonitor", secondary);
        table.setInt("system/EventPopupDuration", *duration);
    });
}

}  // namespace dialogs

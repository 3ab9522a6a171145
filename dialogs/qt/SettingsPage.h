#pragma once

#include <QRect>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/ui/DialogBases.h"
#include "app/ui/DialogUnits.h"

namespace app {
class FavoriteContainer;
class FontFactory;
class LanguageIdentifier;
class MultiMonitor;
class SequenceContainer;
class Setup;
class SetupTable;
class SiteContainer;
class StringTable;
}  // namespace app

class QLabel;
class QLineEdit;

namespace monitor {
class MessageBoxes;
}  // namespace monitor

namespace dialogs {

class ProductInfo;

// What the system, display and sequence pages of the setup dialog read and write; each must
// outlive the pages.
struct SetupPageServices {
    app::Setup& setup;
    const app::StringTable& texts;  // read when the pages are made, and for their messages
    monitor::MessageBoxes& boxes;
    app::MultiMonitor& monitors;  // the screens the system page counts
    const ProductInfo& product;
    app::LanguageIdentifier& language;
    app::FontFactory& fonts;
    app::SiteContainer& sites;
    app::FavoriteContainer& favorites;
    app::SequenceContainer& sequences;
};

// A page of the setup dialog that keeps settings of the store: 360 x 234 dialog units of the
// dialog's font, with the checks and the grouped write its pages share. UI thread only.
class SettingsPage : public app::AbstractTabPage {
public:
    static constexpr int kWidthUnits = 360;
    static constexpr int kHeightUnits = 234;

protected:
    SettingsPage(const SetupPageServices& services, QWidget* parent);

    const SetupPageServices& services() const { return _services; }
    const app::DialogUnits& units() const { return _units; }

    // A label of a language text placed in dialog units.
    QLabel* label(std::string_view key, QRect place, bool rightAligned = false);
    // An edit that takes digits only, typed or pasted.
    QLineEdit* numberEdit(QRect place);

    // The edit's number when it lies in min..max; otherwise the range message, the edit
    // focused, and none.
    std::optional<int> checkedNumber(QLineEdit& edit, int min, int max);

    // Writes the page's keys in one grouped write and then tells the listeners group. A store
    // failure (the other program holding the file past the busy time-out, a full disk) rolls
    // the write back and is shown as "IDS_SAVE_FAILED" with its reason; no listener is told and
    // the answer is false.
    bool storeGroup(int group, const std::function<void(app::SetupTable&)>& write);

    void warn(const std::string& text);
    void inform(const std::string& text);

private:
    SetupPageServices _services;
    app::DialogUnits _units;
};

}  // namespace dialogs

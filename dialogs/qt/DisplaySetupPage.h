#pragma once

#include <cstdint>
#include <optional>

#include "dialogs/qt/SettingsPage.h"

class QCheckBox;
class QComboBox;

namespace dialogs {

// The setup dialog's second page: aspect ratio, alpha-blending, video acceleration with its
// overlay (enabled exactly while acceleration is checked, its mark kept), the language among
// the language files, and the date and time formats with a preview of the dialog clock's now.
// Its keys form group Setup::kDisplay; a new language is switched to at once and told as
// Setup::kLanguage, though the pages keep the texts they were made with. It never refuses but
// for a store failure.
class DisplaySetupPage final : public SettingsPage {
public:
    explicit DisplaySetupPage(const SetupPageServices& services, QWidget* parent = nullptr);

    bool save() override;
    void resetDefaults() override;
    void load() override;

    QCheckBox* aspectRatioBox() const { return _aspectRatio; }
    QCheckBox* alphaBlendingBox() const { return _alphaBlending; }
    QCheckBox* accelerationBox() const { return _acceleration; }
    QCheckBox* overlayBox() const { return _overlay; }
    QComboBox* languageList() const { return _language; }
    QComboBox* dateList() const { return _date; }
    QComboBox* timeList() const { return _time; }
    QLineEdit* previewEdit() const { return _preview; }

    // The preview again from the clock and the two lists.
    void updatePreview();

private:
    void buildControls();
    void onAcceleration();
    void selectLanguage(int lcid);
    std::optional<std::uint32_t> chosenLanguage() const;

    QCheckBox* _aspectRatio = nullptr;
    QCheckBox* _alphaBlending = nullptr;
    QCheckBox* _acceleration = nullptr;
    QCheckBox* _overlay = nullptr;
    QComboBox* _language = nullptr;
    QComboBox* _date = nullptr;
    QComboBox* _time = nullptr;
    QLineEdit* _preview = nullptr;
};

}  // namespace dialogs

#pragma once

#include "dialogs/qt/SettingsPage.h"

class QCheckBox;
class QComboBox;

namespace dialogs {

// The setup dialog's first page: the product and its version, whether lost live sessions
// reconnect, what starts on a second monitor, and how long an event pop-up stays (5 to 3600
// seconds). With fewer than two monitors the secondary-monitor list is disabled at its first
// entry and a save stores 0. Its keys form group Setup::kSystem.
class SystemSetupPage final : public SettingsPage {
public:
    explicit SystemSetupPage(const SetupPageServices& services, QWidget* parent = nullptr);

    // Refuses a duration out of range with the range message, storing nothing.
    bool save() override;
    void resetDefaults() override;
    void load() override;

    QLineEdit* productEdit() const { return _product; }
    QLineEdit* versionEdit() const { return _version; }
    QCheckBox* reconnectBox() const { return _reconnect; }
    QLabel* secondaryLabel() const { return _secondaryLabel; }
    QComboBox* secondaryList() const { return _secondary; }
    QLineEdit* durationEdit() const { return _duration; }

private:
    void buildControls();
    bool secondarySelectable() const;

    QLineEdit* _product = nullptr;
    QLineEdit* _version = nullptr;
    QCheckBox* _reconnect = nullptr;
    QLabel* _secondaryLabel = nullptr;
    QComboBox* _secondary = nullptr;
    QLineEdit* _duration = nullptr;
};

}  // namespace dialogs

#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "app/ui/DialogBases.h"

namespace app {
class Setup;
class StringTable;
class SystemLogger;
}  // namespace app

class QPushButton;
class QTabBar;

namespace monitor {
class FileChooser;
class MessageBoxes;
}  // namespace monitor

namespace dialogs {

// The setup dialog's four pages in tab order: system, display, sequence, user. A page left
// empty is shown as an empty page that stores nothing.
struct SetupPages {
    std::unique_ptr<app::AbstractTabPage> system;
    std::unique_ptr<app::AbstractTabPage> display;
    std::unique_ptr<app::AbstractTabPage> sequence;
    std::unique_ptr<app::AbstractTabPage> user;
};

// What the setup dialog reads and writes besides its pages; each must outlive the dialog.
struct SetupDialogServices {
    app::Setup& setup;
    app::SystemLogger& systemLog;
    const app::StringTable& texts;
    monitor::FileChooser& files;
    monitor::MessageBoxes& boxes;
};

// The modal setup dialog: the four pages under their tabs, one shown at a time, and the buttons
// Load..., Save As..., Default, Log..., OK and Cancel. The dialog holds no settings: each page
// stores its own, and the dialog calls them in tab order.
//
// Opening and closing write the system log entries of types 6 and 7, whatever the result. OK
// saves the pages in order and stops at the first that refuses, keeping the dialog open; the
// pages before it stay stored. Default asks, then resets the pages' controls only.
//
// Load... reads a settings file through SettingsFileCheck: only known keys with values in range
// are written, in one grouped write, without telling the listeners (the next OK does); a file
// that cannot be read changes nothing and says why, and refused rows are named. The pages then
// show the store's values. Save As... saves the pages first, then writes the whole store into
// the chosen file through a temporary file renamed over it, so a failure leaves an existing
// file as it was and says why.
class SetupDialog final : public QDialog {
public:
    static constexpr int kPageCount = 4;
    static constexpr int kWidthUnits = 400;
    static constexpr int kHeightUnits = 300;

    enum Button { kLoad, kSaveAs, kDefault, kLog, kOk, kCancel, kButtonCount };

    SetupDialog(SetupPages pages, SetupDialogServices services, QWidget* parent = nullptr);
    ~SetupDialog() override;

    // False at the first page that refuses; the later pages are not asked.
    bool saveAll();
    void resetDefaultsAll();
    void loadAll();
    // Shows page index and hides the others; other indexes change nothing.
    void showPage(int index);

    void loadSettings();
    void saveSettings();
    void restoreDefaults();
    void showLog();

    QTabBar* tabBar() const { return _tabs; }
    app::AbstractTabPage* page(int index) const { return _pages.at(static_cast<std::size_t>(index)); }
    QPushButton* button(Button which) const { return _buttons.at(which); }

protected:
    void accept() override;

private:
    void warn(const std::string& text);

    SetupDialogServices _services;
    QTabBar* _tabs;                                          // owned by the dialog as its child
    std::array<app::AbstractTabPage*, kPageCount> _pages{};  // owned by the dialog as its children
    std::array<QPushButton*, kButtonCount> _buttons{};       // owned by the dialog as its children
};

}  // namespace dialogs

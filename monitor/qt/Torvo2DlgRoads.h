/*
 * Two nested adapters forward the setup and playback interfaces to a Torvo2Dlg held by reference
 * and keep no state of their own. Getters read the window's members at each call, so a road sees
 * the present control, rights and panels, not those from construction time. Requests for sites,
 * texts and the system log go to process-wide instances instead of the window.
 */
#pragma once

// The main window's adapters to its roads: each road reaches the window only through the small
// interface it declares, answered here from the window's members. UI thread only.
#include "app/SiteContainer.h"
#include "app/ui/PopupMenu.h"
#include "monitor/MainPlaybackRoad.h"
#include "monitor/MainSetupRoad.h"
#include "monitor/UserRights.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "monitor/qt/Torvo2DlgShared.h"

namespace monitor {

// Nested in Torvo2Dlg, so it can use the window's non-public members without a friend declaration.
class Torvo2Dlg::SetupWindow final : public ISetupRoadWindow {
public:
    explicit SetupWindow(Torvo2Dlg& window) : _window(window) {}

    velmora::IVelmora* control() override { return _window._control; }
    MainMode mode() const override {
        // A null rights object answers live, so callers need no null check of their own.
        return _window._rights != nullptr ? _window._rights->mode() : MainMode::live;
    }
    std::uint32_t userRights() const override { return _window.userRights(); }
    app::SiteContainer& sites() override { return app::SiteContainer::getInstance(); }
    IDiscoveredTree* discoveredTree() override { return _window._discoveredTree.panel; }
    void runConnectionDialog(int mode) override { _window.runConnectionDialog(mode); }
    void connectSetupSite(app::Site site) override { _window.connectSetupSite(std::move(site)); }
    void showTimedMessage(const std::string& text) override { _window.showTimedMessage(text); }
    // Without a menu or the item nothing happens, and the request is not remembered for a menu
    // made later.
    void enableRemoteSetupItem() override {
        if (_window._setupMenu == nullptr) {
            return;
        }
        if (app::PopupMenuItem* remoteSetup = _window._setupMenu->getItem(kRemoteSetupItem, true)) {
            // Clears the disabled bit alone; the item's other flags keep their values.
            remoteSetup->flags &= ~app::PopupMenuItem::disabled;
        }
    }
    std::string_view boxTitle() const override { return _window._programName; }
    const app::StringTable& texts() const override { return windowTexts(); }
    app::SystemLogger& systemLog() override { return app::SystemLogger::getInstance(); }

private:
    // Not owned: the window has to outlive this adapter, or the forwarding calls would use a dead
    // reference.
    Torvo2Dlg& _window;
};

// The playback road's window; the members that touch Qt are in Torvo2DlgPlayback.cpp.
class Torvo2Dlg::PlaybackWindow final : public IPlaybackRoadWindow {
public:
    explicit PlaybackWindow(Torvo2Dlg& window) : _window(window) {}

    velmora::IVelmora* control() override { return _window._control; }
    MainMode mode() const override {
        // The same fallback as in SetupWindow, so both roads agree on the mode.
        return _window._rights != nullptr ? _window._rights->mode() : MainMode::live;
    }
    ITextInPanel* textInPanel() override { return _window._textInPanel.panel; }
    IGpsPanel* gpsPanel() override { return _window._gpsPanel.panel; }
    // cmd is a plain cast, so a Command's numeric value is itself the button's id here and in the
    // two calls below.
    void setButtonEnabled(Command command, bool enabled) override {
        _window.enableButton(cmd(command), enabled);
    }
    void setButtonChecked(Command command, bool checked) override {
        _window.checkButton(cmd(command), checked);
    }
    void setButtonVisible(Command command, bool visible) override {
        _window.showButton(cmd(command), visible);
    }
    void allowBackupButton(bool allowed) override;
    void updateTextInPanel(bool active) override;
    void showOnlySearchPanel(int panel) override;
    void setStorageMenu(const std::vector<std::string>& items) override;
    void retextStorageMenu(const std::vector<std::string>& items) override;
    void setStorageMenuStates(const std::vector<int>& states) override;
    int trackMenu(Command button) override;
    // The caller owns the returned dialog.
    std::unique_ptr<IGotoTimeDialog> makeGotoTimeDialog(const foundation::Date& day) override;
    void repaint() override { _window.update(); }
    std::string_view boxTitle() const override { return _window._programName; }
    const app::StringTable& texts() const override { return windowTexts(); }
    app::SystemLogger& systemLog() override { return app::SystemLogger::getInstance(); }

private:
    Torvo2Dlg& _window;
};

}  // namespace monitor

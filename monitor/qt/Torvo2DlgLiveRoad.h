/*
 * Joins the main window and its live road in both directions. The road asks for what it needs
 * through ILiveRoadWindow, and the overrides answer from the window's current state or pass the
 * request to its functions; the window in turn reaches the road through road(). One object holds
 * both sides, so neither can outlive the other. Pointers are read from the window at each call,
 * and the road has to expect a null control.
 */
#pragma once

#include "monitor/LiveRoadWindow.h"
#include "monitor/MainLiveRoad.h"
#include "monitor/qt/Torvo2Dlg.h"

namespace monitor {

// The main window as its live road sees it, and the road itself: each seam answered by the
// window's own members. Made by the window's constructor and gone with the window; every call
// on the UI thread.
class Torvo2Dlg::LiveRoadSeams final : public ILiveRoadWindow {
public:
    explicit LiveRoadSeams(Torvo2Dlg& window)
        : _window(window), _road(*this, window._seams.boxes, window._seams.login, window._loop) {}

    MainLiveRoad& road() { return _road; }

    velmora::IVelmora* control() override { return _window._control; }
    std::string_view programName() const override { return _window._programName; }
    MainMode mode() const override;
    // The slot is read at each call, because the trees are put into it by createTrees, separately
    // from the making of the road.
    ISiteTree* siteTree() override { return _window._siteTree.panel; }
    IFavoriteTree* favoriteTree() override { return _window._favoriteTree.panel; }
    IDiscoveredTree* discoveredTree() override { return _window._discoveredTree.panel; }
    IDvrPanel* dvrPanel() override { return _window._dvrPanel.panel; }
    // This and setPendingJump reach into the playback road, which must exist before the live road
    // calls them.
    void setEventCameraCount(int count) override { _window._playbackRoad->setEventCameraCount(count); }
    void setConnectionState(ConnectionState state) override { _window.setConnectionState(state); }
    void setLayout(int index) override { _window.setLayout(index); }
    void updatePtzPanel(bool available) override { _window.updatePtzPanel(available); }
    void updateDvrPanel(bool connected) override;
    void enableVoiceButton(bool allowed) override;
    void releaseVoiceButton() override;
    bool disconnectAll(std::uint32_t flags, std::uint32_t timeoutMs) override {
        return _window.disconnectAll(flags, timeoutMs);
    }
    bool sequencerRunning() const override { return _window.sequencerRunning(); }
    void stopSequencer() override { _window.stopSequencer(); }
    void startSequenceDwell() override;
    void stepSequencer() override;
    void startSequencePause(int milliseconds) override;
    bool eventPopupEnabled() const override;
    void popupEvent(std::int16_t tile, std::int16_t current) override;
    void openCalendarSearch() override;
    void setPendingJump(const foundation::DateTime& moment) override {
        _window._playbackRoad->context().setPendingJump(moment);
    }
    void remoteSetupOpening() override;
    void runLater(std::function<void()> work) override;

private:
    // Declared before _road so that it is bound first: the road is given *this in its constructor,
    // and a seam called from there would already need the window.
    Torvo2Dlg& _window;
    MainLiveRoad _road;
};

}  // namespace monitor

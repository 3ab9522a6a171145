// The main window's side of its live road (MainLiveRoad): the seams the road asks through, the
// control's live-session events handed on, and the screen's own events (a camera clicked or
// changed, the layout changed), which stay with the window's layout and buttons. Every function
// runs on the UI thread.
#include <QTimer>
#include <memory>
#include <string>

#include "app/ui/Buttons.h"
#include "app/ui/ControlTimers.h"
#include "control/Velmora.h"
#include "monitor/ControlSettings.h"
#include "monitor/MainButtons.h"
#include "monitor/PanelUpdates.h"
#include "monitor/UserRights.h"
#include "monitor/qt/EventPopuper.h"
#include "monitor/qt/LiveSequencer.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "monitor/qt/Torvo2DlgLiveRoad.h"
#include "monitor/qt/Torvo2DlgShared.h"
#include "platform/qt/Timer.h"
#include "seams/MessageBoxes.h"

namespace monitor {

namespace {

// The window's timer of the pause before a running sequencer skips a missing site.
constexpr int kSequenceSiteTimer = 260;

}  // namespace

// ---- the seams of the live road

MainMode Torvo2Dlg::LiveRoadSeams::mode() const {
    // Read from the rights at each call and not kept, so the road sees the mode as it is at that
    // moment.
    return _window._rights->mode();
}

void Torvo2Dlg::LiveRoadSeams::updateDvrPanel(bool connected) {
    _window._panelUpdates->updateDvrPanel(connected);
}

void Torvo2Dlg::LiveRoadSeams::enableVoiceButton(bool allowed) {
    _window._settings->enableVoiceButton(allowed);
}

// Lets the voice button up without a click. It does nothing when the button is absent, is of
// another kind or is already up, so the road may call it for any end of a transmission.
void Torvo2Dlg::LiveRoadSeams::releaseVoiceButton() {
    // The cast gives null both for a missing button and for one that is not a check button, and
    // the test below covers both.
    const auto* voice =
        dynamic_cast<const app::ImageCheckButton*>(_window.button(cmd(Command::voiceTransmission)));
    if (voice != nullptr && voice->isChecked()) {
        _window.uncheckVoiceButton();
        // The button is looked up a second time because the pointer above is const and update() is
        // not.
        _window.button(cmd(Command::voiceTransmission))->update();
    }
}

// Starts the time the sequencer stays on one stop. The setting is read at each start, so a changed
// duration counts from the next stop on.
void Torvo2Dlg::LiveRoadSeams::startSequenceDwell() {
    static constexpr int kMsPerSecond = 1000;
    // The setting is in seconds and the timer takes milliseconds: 5 seconds become 5000.
    _window._sequencer->startTimer(_window._settings->sequenceDurationSeconds() * kMsPerSecond);
}

void Torvo2Dlg::LiveRoadSeams::stepSequencer() {
    _window._sequencer->step();
}

// Begins the wait that ends in onLiveTimer. The timer object is made on the first pause and kept
// for later ones, so until a sequence has paused once there is none, and onLiveTimer has to allow
// for that.
void Torvo2Dlg::LiveRoadSeams::startSequencePause(int milliseconds) {
    if (_window._sequenceSiteTimer == nullptr) {
        _window._sequenceSiteTimer = app::makeTimer(kSequenceSiteTimer);
    }
    // The window is the timer's receiver, so the tick comes back as a Qt timer id that onLiveTimer
    // must recognise among the window's other timers.
    _window._sequenceSiteTimer->start(&_window, milliseconds);
}

// Also the guard for popupEvent: a false answer covers both a missing popuper and one that is
// switched off.
bool Torvo2Dlg::LiveRoadSeams::eventPopupEnabled() const {
    return _window._eventPopuper != nullptr && _window._eventPopuper->enabled();
}

// Call it only after eventPopupEnabled has answered true, since the popuper is used here without a
// check. The layout's index goes along as it stands at the time of the event.
void Torvo2Dlg::LiveRoadSeams::popupEvent(std::int16_t tile, std::int16_t current) {
    _window._eventPopuper->popup(tile, current, _window._layout.index());
}

// Goes through the window's command handler, so the search opens by the same path as the command
// itself and whatever that handler does for it applies here too.
void Torvo2Dlg::LiveRoadSeams::openCalendarSearch() {
    _window.onCommand(cmd(Command::calendarSearch));
}

void Torvo2Dlg::LiveRoadSeams::remoteSetupOpening() {
    // The setup menu's entry stays offered: choosing it again is one of the ways out.
    if (_window._controlView != nullptr) {
        // Only asks for a repaint; the painting itself comes when control is back in the event
        // loop, after the setup road has been told.
        _window._controlView->update();
    }
    _window._setupRoad->opening();
}

// Runs the work on a later pass of the event loop, once the calls now on the stack have returned.
// That lets the road ask for something that must not happen inside the event it is handling.
void Torvo2Dlg::LiveRoadSeams::runLater(std::function<void()> work) {
    // With the window as the context object, Qt drops the call if the window has been destroyed by
    // then. The _tornDown test covers the time before that, when the window still exists but its
    // parts have already been taken down.
    QTimer::singleShot(0, &_window, [this, work = std::move(work)] {
        if (!_window._tornDown) {
            work();
        }
    });
}

// ---- the road's entries

void Torvo2Dlg::makeLiveRoad() {
    // One object holds both the seams and the road, so this makes the two together. It must come
    // after _seams and _loop are set, which the road's constructor is given, and before any
    // function below, as they use _live without a check.
    _live = std::make_unique<LiveRoadSeams>(*this);
}

bool Torvo2Dlg::runLiveMessage(MessageOperation operation, platform::UiMessage& message) {
    return _live->road().runMessage(operation, message);
}

// Answers whether the tick belonged to the sequencer's pause. False leaves the id to the caller,
// which can try it on other timers.
bool Torvo2Dlg::onLiveTimer(int qtTimerId) {
    // There is no timer until the first pause has been started, and idOf gives 0 for an id that is
    // not this timer's.
    if (_sequenceSiteTimer == nullptr || _sequenceSiteTimer->idOf(qtTimerId) == 0) {
        return false;
    }
    // Stopped first for two reasons. A Qt timer repeats until it is stopped, and the road may
    // start a new pause from inside sequencePauseEnded, which a later stop would cancel.
    _sequenceSiteTimer->stop();
    _live->road().sequencePauseEnded();
    return true;
}

// The site is taken by value and moved on, so the road gets its own and the caller's stays as it
// was.
void Torvo2Dlg::connectSetupSite(app::Site site) {
    _live->road().connectSetupSite(std::move(site));
}

// Serves playback sessions as well: onPlaybackConnected calls it, and onPlaybackDisconnected makes
// the matching call to forgetSystemInfo. The live sessions' events go straight to the road
// instead.
void Torvo2Dlg::takeSystemInfo(std::string_view siteID) {
    _live->road().takeSystemInfo(siteID);
}

void Torvo2Dlg::forgetSystemInfo(std::string_view siteID) {
    _live->road().forgetSystemInfo(siteID);
}

// Playback uses it in pairs: a connection passes the site's camera mask and a disconnection passes
// 0, both with dropLogin false.
void Torvo2Dlg::setSiteMask(std::string_view siteId, std::uint32_t siteData, std::uint32_t mask,
                            bool dropLogin) {
    _live->road().setSiteMask(siteId, siteData, mask, dropLogin);
}

void Torvo2Dlg::reportDisconnection(std::string_view siteName, std::string_view address, std::int32_t reason,
                                    std::int32_t error) {
    _live->road().reportDisconnection(siteName, address, reason, error);
}

// The flag tells which kind of session was refused. onPlaybackDisconnected passes false for its
// own.
void Torvo2Dlg::askLoginAgain(std::string_view siteId, bool live) {
    _live->road().askLoginAgain(siteId, live);
}

void Torvo2Dlg::showTimedMessage(const std::string& text) {
    _live->road().showTimedMessage(text);
}

// ---- the screen's events

void Torvo2Dlg::onCameraClicked(std::int16_t camera, std::int32_t /*x*/, std::int32_t /*y*/) {
    if (_control == nullptr) {
        return;
    }
    // Compared before setCamera, because afterwards the clicked camera would already be the
    // current one. With camera 3 current, a click on 5 clears the text-in panel, while another
    // click on 3 keeps its text.
    if (camera != _control->Camera() && _textInPanel) {
        _textInPanel->reset();
    }
    _control->setCamera(camera);
}

// Switches between layout 0 and the layout used before it. From layout 2 a double click stores 2
// and selects 0, and the next one brings 2 back.
void Torvo2Dlg::onCameraDblClicked(std::int16_t /*camera*/, std::int32_t /*x*/, std::int32_t /*y*/) {
    if (_control == nullptr) {
        return;
    }
    if (_layout.index() != 0) {
        // Saved before setLayout, which is about to replace the current index.
        _previousLayout = _layout.index();
        setLayout(0);
    } else {
        setLayout(_previousLayout);
    }
    if (_textInPanel) {
        _textInPanel->setSuppressed(true);
    }
}

// Brings the panels and buttons into line with the newly selected camera. Which ones depends on
// the mode: PTZ, recorder panel and voice button in live mode, the text-in panel in the others.
// Events that arrive before the window is initialised are dropped.
void Torvo2Dlg::onCameraChanged(std::int16_t /*prevCamera*/, std::int16_t newCamera) {
    if (!_initialised || _control == nullptr) {
        return;
    }
    if (_rights->mode() == MainMode::live) {
        updatePtzPanel(_control->PtzAvailable(newCamera));
        _panelUpdates->updateDvrPanel(_control->Connected(newCamera));
        _settings->enableVoiceButton(_control->VoiceAvailable(newCamera));
    } else {
        _panelUpdates->updateTextInPanel(_control->Connected(newCamera));
    }
    // Needed in each mode, since the pages that can be reached are worked out from the current
    // camera.
    updatePageButtons();
}

// Follows a layout change that the control reports. The layout's button is checked only if the
// layout accepts the index and it is a new one: with 1 selected, a report of 3 checks the button
// of 3, and a report of 1 leaves the buttons alone.
void Torvo2Dlg::onLayoutChanged(std::int32_t /*prevLayout*/, std::int32_t newLayout) {
    if (!_initialised || _control == nullptr) {
        return;
    }
    // Read before select(), which changes the index it is compared with.
    const int before = _layout.index();
    if (_layout.select(newLayout) && newLayout != before) {
        checkButton(layoutButtonCommand(newLayout), true);
    }
    // Done even when the layout stayed the same, because the result also hangs on the control's
    // camera and camera count.
    updatePageButtons();
}

// Enables each page button only when there is a page to step to: pageStepCamera gives an empty
// optional when there is none. It needs a control, which onCameraChanged and onLayoutChanged check
// before they call it.
void Torvo2Dlg::updatePageButtons() {
    const int tiles = _layout.tiles();
    const int camera = _control->Camera();
    const int cameras = _control->MaxCameraCount();
    enableButton(cmd(Command::previousPage),
                 pageStepCamera(PageStep::previous, tiles, camera, cameras).has_value());
    enableButton(cmd(Command::nextPage), pageStepCamera(PageStep::next, tiles, camera, cameras).has_value());
}

// ---- the live sessions' events, handed to the road

void Torvo2Dlg::onLiveConnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                                std::uint32_t siteData, std::uint32_t siteCameraMask) {
    // The whole handling of a live connection is the road's. For playback the window does the
    // bookkeeping itself, in onPlaybackConnected, so a change to the one does not carry over to
    // the other.
    _live->road().onLiveConnected(siteName, address, siteID, siteData, siteCameraMask);
}

void Torvo2Dlg::onLiveDisconnected(std::string_view siteName, std::string_view address,
                                   std::string_view siteID, std::uint32_t siteData, std::int32_t reason,
                                   std::int32_t error) {
    _live->road().onLiveDisconnected(siteName, address, siteID, siteData, reason, error);
}

void Torvo2Dlg::onLiveSystemInfoReceived(std::string_view siteName, std::string_view address,
                                         std::string_view siteID, velmora::ComRemoteSystemInfo* info) {
    // Playback comes through here too: onPlaybackSystemInfoReceived passes its information on
    // after dropping a null one. A null from a live session is handed to the road as it is.
    _live->road().onLiveSystemInfoReceived(siteName, address, siteID, info);
}

void Torvo2Dlg::onLiveCameraInfoReceived(std::string_view siteName, std::string_view address,
                                         std::string_view siteID, const velmora::Variant& infos) {
    _live->road().onLiveCameraInfoReceived(siteName, address, siteID, infos);
}

void Torvo2Dlg::onLiveCameraTitleReceived(std::string_view siteName, std::string_view address,
                                          std::string_view siteID, std::int16_t camera,
                                          std::string_view title) {
    _live->road().onLiveCameraTitleReceived(siteName, address, siteID, camera, title);
}

void Torvo2Dlg::onLiveCameraStatusReceived(std::string_view siteName, std::string_view address,
                                           std::string_view siteID, std::int16_t camera,
                                           std::int32_t status) {
    _live->road().onLiveCameraStatusReceived(siteName, address, siteID, camera, status);
}

void Torvo2Dlg::onLiveCameraCovertReceived(std::string_view siteName, std::string_view address,
                                           std::string_view siteID, std::int16_t camera,
                                           std::int32_t covertLevel) {
    _live->road().onLiveCameraCovertReceived(siteName, address, siteID, camera, covertLevel);
}

void Torvo2Dlg::onLiveCameraPtzAvailableReceived(std::string_view siteName, std::string_view address,
                                                 std::string_view siteID, std::int16_t camera,
                                                 bool available) {
    _live->road().onLiveCameraPtzAvailableReceived(siteName, address, siteID, camera, available);
}

void Torvo2Dlg::onLiveCameraVoiceAvailableReceived(std::string_view siteName, std::string_view address,
                                                   std::string_view siteID, std::int16_t camera,
                                                   bool available) {
    _live->road().onLiveCameraVoiceAvailableReceived(siteName, address, siteID, camera, available);
}

void Torvo2Dlg::onLiveVoiceTransmissionReady() {
    _live->road().onLiveVoiceTransmissionReady();
}

void Torvo2Dlg::onLiveVoiceTransmissionStopped(std::int32_t reason) {
    _live->road().onLiveVoiceTransmissionStopped(reason);
}

}  // namespace monitor

/*
 * Runs the control on the UI thread: its property setters, start-up and teardown, message
 * dispatch, mouse handling and host-facing methods. Those methods check the thread, then change
 * the control's own state or pass the call to the live, playback, backup, sound or setup member.
 * Init builds screen, clients and windows, and cleanupNow takes them down in an order the threads
 * depend on. A non-null _screen marks the initialised state. While pumpUntil or pumping is on the
 * stack, _waitDepth is above zero, and release and Cleanup only set a flag that runDeferred acts
 * on once the outermost of them ends. Changes to the screen that drawing threads could see are
 * made under _screenMutex.
 */
#include "control/VelmoraCtrl.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "codec/CodecAdapter.h"
#include "codec/audio/AudioGrabber.h"
#include "codec/audio/AudioPlayer.h"
#include "control/CameraFrameState.h"
#include "control/ControlMappings.h"
#include "control/MessageStrings.h"
#include "control/OndrelBackupAgent.h"
#include "control/PlaybackBackupClient.h"
#include "foundation/Trace.h"
#include "foundation/thread/Clock.h"
#include "kit/BlockingQueue.h"
#include "network/protocol/live/LiveMessages.h"
#include "network/protocol/live/LiveRecords.h"
#include "network/protocol/playback/PlaybackMessages.h"
#include "network/protocol/playback/RemotePlaybackClient.h"
#include "network/protocol/setup/SetupClient.h"
#include "network/protocol/setup/SetupMessages.h"
#include "network/session/SelectDispatcher.h"
#include "screen/BuiltinImages.h"
#include "screen/Screen.h"
#include "screen/TimePatterns.h"

namespace velmora {

namespace {

// Counted up in the constructor and down at the end of the destructor, after the cleanup. It is
// atomic because liveControls reads it without asserting the UI thread.
std::atomic<std::size_t> controlsAlive{0};

// The enumerator's value is the slot in _messageWindows, so a new kind needs a slot of its own in
// that array.
constexpr std::size_t indexOf(MessageWindowKind kind) {
    return static_cast<std::size_t>(kind);
}

// The patterns are not tied to one control: with two controls in the process, the last one to set
// a format decides how both show their times. Date and time are set together, so a caller changing
// one passes the other's current value along.
void setProcessTimePatterns(std::int32_t dateFormat, std::int32_t timeFormat) {
    screen::TimePatterns::set(std::string(mapping::dateFormatPattern(dateFormat)),
                              std::string(mapping::timeFormatPattern(timeFormat)));
}

// Scans up from bit 0, so bits 5 and 9 give 5. An empty mask gives -1, which showTiles takes as
// "no camera selected".
int lowestEventTile(foundation::BitMask32 tiles) {
    for (unsigned i = 0; i < 32; ++i) {
        if (tiles.isSet(i))
            return static_cast<int>(i);
    }
    return -1;
}

// Scans down from bit 31, so bits 5 and 9 give 9, and an empty mask gives -1. The counter is
// signed because the loop ends by passing below zero; an unsigned one would wrap round and never
// end.
int highestEventTile(foundation::BitMask32 tiles) {
    for (int i = 31; i >= 0; --i) {
        if (tiles.isSet(static_cast<unsigned>(i)))
            return i;
    }
    return -1;
}

}  // namespace

VelmoraCtrl::VelmoraCtrl(std::unique_ptr<ControlServices> services) : _services(std::move(services)) {
    controlsAlive.fetch_add(1, std::memory_order_acq_rel);
    // The tiles format their time with these from the start (the window's creation).
    setProcessTimePatterns(_dateFormat, _timeFormat);
    // Messages that need no more than dropping their record, which the message owns.
    for (const std::uint32_t offset : {10205u, 4003u, 4018u, 10103u, 10203u}) {
        // A later route() call for the same id replaces this empty handler.
        const std::uint32_t id = platform::kWmUser + offset;
        _routes[id] = [](platform::UiMessage&) {};
    }
    // Registered last, when the routes are filled in, so the first message delivered already finds
    // them.
    if (_services)
        _services->uiLoop().setHandler(this);
}

// The cleanup runs while the services and the message handler are still in place, since it needs
// the view. Only then is the handler withdrawn, so that the loop holds no pointer to a destroyed
// control.
VelmoraCtrl::~VelmoraCtrl() {
    _uiThread.assertCurrent();
    cleanupNow();
    if (_services)
        _services->uiLoop().setHandler(nullptr);
    controlsAlive.fetch_sub(1, std::memory_order_acq_rel);
}

std::size_t VelmoraCtrl::liveControls() {
    return controlsAlive.load(std::memory_order_acquire);
}

// Ends the control's life with delete, so it has to be created with new and the caller must not
// touch it afterwards. Inside a wait the delete is put off: the waiting function further up the
// stack still uses the members, and runDeferred deletes the control when the outermost wait ends.
void VelmoraCtrl::release() {
    _uiThread.assertCurrent();
    if (_waitDepth > 0) {
        _releaseDeferred = true;
        return;
    }
    delete this;
}

// ---------------------------------------------------------------- properties

void VelmoraCtrl::setLanguageID(std::uint32_t value) {
    _uiThread.assertCurrent();
    // The raw value is compared but the normalised one is stored. Init picks the font family from
    // the stored language, so a change after Init leaves the fonts alone and shows only in texts
    // looked up later.
    if (value == _languageId)
        return;
    _languageId = mapping::normalizeLanguage(value);
    _modified = true;
}

void VelmoraCtrl::setDateFormat(std::int32_t value) {
    _uiThread.assertCurrent();
    if (value == _dateFormat)
        return;
    _dateFormat = value;
    // The new pattern has to be in place before the repaint, or the tiles would be drawn with the
    // old one. Before Init the repaint does nothing, and the pattern simply waits for the first
    // picture.
    setProcessTimePatterns(_dateFormat, _timeFormat);
    repaint();
    _modified = true;
}

void VelmoraCtrl::setTimeFormat(std::int32_t value) {
    _uiThread.assertCurrent();
    if (value == _timeFormat)
        return;
    _timeFormat = value;
    setProcessTimePatterns(_dateFormat, _timeFormat);
    repaint();
    _modified = true;
}

void VelmoraCtrl::setAlphaBlending(std::int16_t value) {
    _uiThread.assertCurrent();
    // The view takes the value as one byte, so anything outside 0 to 255 is ignored instead of
    // being cut: 256 would otherwise become 0.
    if (value < 0 || value > 255)
        return;
    _alphaBlending = value;
    // Before Init the value is only stored; Init hands it to the view when the screen stands.
    if (_services && initialized())
        _services->view().setAlpha(static_cast<std::uint8_t>(value));
    _modified = true;
}

void VelmoraCtrl::setMaxCameraCount(std::int16_t value) {
    _uiThread.assertCurrent();
    // kCameraSlots is the upper bound for the control's tiles. A count set before Init is used by
    // buildScreen, a later one goes to the screen at once.
    if (value < 1 || value > kCameraSlots)
        return;
    _maxCameraCount = value;
    if (_screen)
        _screen->setCameraCount(value);
    _modified = true;
}

// Selects a camera. The audio masks go out on each change, the video and playback masks only when
// the new camera was not on view before. The host is told last, so its handler finds the selection
// finished.
void VelmoraCtrl::setCamera(std::int16_t value) {
    _uiThread.assertCurrent();
    if (value < 0 || value >= _maxCameraCount || value == _camera)
        return;
    const std::int16_t previous = _camera;
    _camera = value;
    if (_screen) {
        // Different handles mean the two tiles do not share a live connection, so talking stops
        // rather than carrying on with another site. Between two cameras under the same handle,
        // say tiles 2 and 3 of one recorder, it goes on.
        if (_live.table().getCameraHandle(previous) != _live.table().getCameraHandle(value))
            setVoiceTransmission(false);
        // Asked before selectCamera, because selecting may bring the tile into view and the answer
        // would then be yes in each case. The count is tested first, so tile() is not asked for a
        // number beyond the screen's count.
        const bool wasVisible = value < _screen->cameraCount() && _screen->tile(value).isVisible();
        {
            // The lock covers only the change of the screen and is given back before the masks are
            // sent, so a drawing thread does not wait for the sending.
            const foundation::MutexLock lock(_screenMutex);
            _screen->selectCamera(value);
        }
        _live.sendAudioMasks();
        if (!wasVisible) {
            _live.sendVideoMasks();
            _playback.sendChannelMask();
        }
        repaint();
    }
    if (events() != nullptr)
        events()->CameraChanged(previous, value);
    _modified = true;
}

void VelmoraCtrl::setLayout(std::int32_t value) {
    _uiThread.assertCurrent();
    // The mapped value, not the raw one, is compared and stored, so a value that maps to the
    // current layout changes nothing and fires no event.
    const std::int32_t layout = mapping::layoutOrCurrent(value, _layout);
    if (layout == _layout)
        return;
    const std::int32_t previous = _layout;
    _layout = layout;
    // Atomic, so that it can be read without the UI thread. showTiles sets it by the same rule,
    // and the two places must be changed together.
    _liveLeadMs.store(layout == 0 ? -10 : -50, std::memory_order_release);
    if (_screen) {
        {
            const foundation::MutexLock lock(_screenMutex);
            _screen->setLayout(mapping::layoutToScreen(layout));
        }
        _screen->redrawAll();
        // The layout decides which tiles are on view, so both roads are told anew which pictures
        // are wanted.
        _live.sendVideoMasks();
        _playback.sendChannelMask();
    }
    if (events() != nullptr)
        events()->LayoutChanged(mapping::reportedLayout(previous), layout);
    _modified = true;
}

// The index must lie inside _colours. Nothing is redrawn here: Init copies the first seven colours
// into the screen's resources, and FullScreen reads the first one when it opens, so a later change
// does not reach a screen already built.
void VelmoraCtrl::setColour(int index, std::uint32_t value) {
    _uiThread.assertCurrent();
    _colours[static_cast<std::size_t>(index)] = value;
    _modified = true;
}

void VelmoraCtrl::setAudioVolume(std::int16_t value) {
    _uiThread.assertCurrent();
    if (value == _audioVolume)
        return;
    codec::AudioPlayer* player = _sound.player();
    // With a player, the volume it reports back is kept, so the property shows what took effect
    // and not what was asked for. Without one the value is stored as given, and Init passes it to
    // the new player.
    _audioVolume = player != nullptr ? static_cast<std::int16_t>(player->setVolume(value)) : value;
    _modified = true;
}

void VelmoraCtrl::setAudioMuted(bool value) {
    _uiThread.assertCurrent();
    if (value == _audioMuted)
        return;
    _audioMuted = value;
    // Muting stops the player's source under its mutex.
    if (codec::AudioPlayer* player = _sound.player())
        player->setMuted(value);
    _modified = true;
}

// Read from the sound side rather than from a stored flag, so it also shows a transmission that
// ended without this property being set, as setCamera can do.
bool VelmoraCtrl::VoiceTransmission() const {
    _uiThread.assertCurrent();
    return _sound.transmitting();
}

void VelmoraCtrl::setVoiceTransmission(bool value) {
    _uiThread.assertCurrent();
    _sound.setTransmission(value);
    _modified = true;
}

void VelmoraCtrl::setAspectRatio(bool value) {
    _uiThread.assertCurrent();
    // Read by FullScreen when the window opens; a window already open keeps the ratio it was
    // given.
    _aspectRatio = value;
    _modified = true;
}

void VelmoraCtrl::setMessageVisible(bool value) {
    _uiThread.assertCurrent();
    _messageVisible = value;
    // Turning messages off also takes down what is showing. Turning them on brings nothing back,
    // because the Show methods drop a text that comes while the flag is off.
    if (!value) {
        HideMessage();
        HideSignBoard();
        HideLoading();
    }
    _modified = true;
}

void VelmoraCtrl::setReconnectable(bool value) {
    _uiThread.assertCurrent();
    _reconnectable = value;
    _modified = true;
}

void VelmoraCtrl::setDragDroppable(bool value) {
    _uiThread.assertCurrent();
    // Looked at when the button goes down, so a drag already armed runs to its end even if this is
    // switched off meanwhile.
    _dragDroppable = value;
    _modified = true;
}

// ---------------------------------------------------------------- Init and Cleanup

screen::PaintableResources VelmoraCtrl::makeScreenResources() const {
    // Colours, fonts and images share one row of slot numbers, 0 to 11, by which the screen finds
    // them, so a number cannot be moved here alone. _smallFont must be made before this is called,
    // since it is copied in here.
    screen::PaintableResources resources;
    for (std::uint32_t i = 0; i < 7; ++i)
        resources.setColour(i, _colours[i]);
    resources.setColour(7, screen::imageKey);
    resources.setFont(8, _smallFont);
    resources.setImage(9, screen::makePtzIcon());
    // A tile no session serves shows the disconnected icon, a lost camera's tiles included:
    // without the image they would only go blank.
    resources.setImage(10, screen::makeDisconnectedIcon());
    resources.setImageList(11, std::make_shared<screen::ImageList>(screen::makeConnectingStrip(),
                                                                   QSize(16, 16), screen::imageKey));
    return resources;
}

// These windows have slot numbers of their own, unrelated to the screen's: three opaque greys from
// black to light grey, then the font. The font is all that differs between the message bar and the
// signs.
screen::PaintableResources VelmoraCtrl::makeWindowResources(const QFont& font) const {
    screen::PaintableResources resources;
    resources.setColour(0, 0xFF000000);
    resources.setColour(1, 0xFF808080);
    resources.setColour(2, 0xFFD3D3D3);
    resources.setFont(3, font);
    return resources;
}

// Tries the display modes from the given one downwards until a screen is made. Starting at 0 with
// no acceleration, 0 fails and 1 is tried silently; if that fails too the operator is warned and 2
// is tried. Null means the display failed for another reason, which has already been shown.
Owned<screen::Screen> VelmoraCtrl::buildScreen(const screen::PaintableResources& resources, int mode) {
    auto& view = _services->view();
    for (;;) {
        try {
            return _services->makeScreen(view.presenter(), view.clientSize(), resources, _maxCameraCount,
                                         _camera, mapping::layoutToScreen(_layout), mode);
        } catch (const screen::DirectDrawException&) {
            // This handler stands before the broader ones so that a DirectDraw failure leads to
            // the next mode and not to displayFailed. The throw below leaves the function at once,
            // as the handlers of the same try do not catch it; Init does.
            if (mode == 0) {
                mode = 1;
            } else if (mode == 1) {
                _services->showMessageBox(controlString(_languageId, ControlString::NoAcceleration),
                                          kMessageBoxTitle, MessageBoxIcon::Warning);
                mode = 2;
            } else {
                throw;  // the screen only fails the accelerated modes this way
            }
        } catch (const foundation::Exception& failure) {
            return displayFailed(failure.getMessage());
        } catch (const std::exception& failure) {
            return displayFailed(failure.what());
        }
    }
}

// Returns null so that buildScreen can hand the result straight on to Init, which reads it as a
// failed start. The trace gets the technical reason, the operator a text in the control's
// language, and then the application is asked to quit.
Owned<screen::Screen> VelmoraCtrl::displayFailed(const char* reason) {
    foundation::tracePrintf("VelmoraCtrl::Init: the display cannot be used (%s)\n", reason);
    _services->showMessageBox(controlString(_languageId, ControlString::DisplayFailed), kMessageBoxTitle,
                              MessageBoxIcon::Error);
    _services->requestQuit(0);
    return nullptr;
}

// Builds the whole control or nothing: true means it is ready, false that it is as empty as before
// and Init may be called again. Each step relies on earlier ones, so their order matters.
bool VelmoraCtrl::Init(std::int16_t mode) {
    _uiThread.assertCurrent();
    // A second Init would start a second set of threads and leak the first.
    if (!_services || _screen)
        return false;
    try {
        auto& view = _services->view();
        auto& window = _services->uiLoop();
        const QString family =
            _languageId == 1042 ? QStringLiteral("Malgun Gothic") : QStringLiteral("Segoe UI");
        // The fonts come first because the resources for the screen and the message windows hold
        // copies of them.
        _smallFont = _services->makeFont(family, 12, false);
        _messageFont = _services->makeFont(family, 13, false);
        _signFont = _services->makeFont(family, 18, true);

        _screen = buildScreen(makeScreenResources(), mode);
        // Only the fonts exist at this point, so putting them back is the whole cleanup.
        if (!_screen) {
            _smallFont = _messageFont = _signFont = QFont();
            return false;
        }
        view.attachScreen(_screen.get());

        _sound.make(_audioVolume, _audioMuted);
        // Tiles are made before the clients, and cleanupNow drops the clients before the tiles, so
        // a client at work finds its tiles in place.
        _live.makeTiles();
        _playback.makeTiles();
        _live.makeClient(window);
        _playback.makeClients(window);

        _backup.makeAgents();

        // Each window is stored under its kind, where messageWindow looks it up.
        _messageWindows[indexOf(MessageWindowKind::MessageBar)] =
            _services->makeMessageWindow(MessageWindowKind::MessageBar, makeWindowResources(_messageFont));
        for (const auto kind : {MessageWindowKind::LoadingSign, MessageWindowKind::PlaybackSign,
                                MessageWindowKind::SignBoard}) {
            _messageWindows[indexOf(kind)] =
                _services->makeMessageWindow(kind, makeWindowResources(_signFont));
        }

        _setup.make(window);

        view.setAlpha(static_cast<std::uint8_t>(_alphaBlending));
        // Run after all windows exist, so that it centres them over the view and paints the first
        // picture.
        WindowPosChanged();
        return true;
    } catch (const foundation::Exception& failure) {
        // No half-built control stays behind: a failed service (no socket, no thread) takes
        // down what came before it.
        foundation::tracePrintf("VelmoraCtrl::Init failed: %s\n", failure.getMessage());
        // Works on a half-built control: window slots still empty are reset without effect, and
        // the view is detached only if a screen was made.
        cleanupNow();
        return false;
    } catch (const std::exception& failure) {
        foundation::tracePrintf("VelmoraCtrl::Init failed: %s\n", failure.what());
        cleanupNow();
        return false;
    }
}

// Inside a wait only a flag is set. The waiting code further up the stack may still use the
// clients and tiles, so they go when the outermost wait ends.
void VelmoraCtrl::Cleanup() {
    _uiThread.assertCurrent();
    if (_waitDepth > 0) {
        _cleanupDeferred = true;
        return;
    }
    cleanupNow();
}

// Shared by Cleanup, the destructor, a failed Init and runDeferred, so it has to work on a control
// in any state of construction, and again on one already cleaned up. Those that work on their own
// threads stop before the things they use are dropped.
void VelmoraCtrl::cleanupNow() {
    // The capture thread sends through the live client and encodes with a tile's adapter: it
    // ends before either goes.
    _sound.stopVoice();
    // A running backup ends while its client is still there to be given back, and leaves no
    // file behind.
    _backup.endNow(vlmBackupCanceled);
    // The clients go before the agents and the tiles, so nothing received from a site can arrive
    // at a tile that is gone.
    _live.dropClient();
    _playback.dropClients();
    _backup.dropAgents();
    _live.dropTiles();
    _playback.dropTiles();

    for (auto& window : _messageWindows)
        window.reset();

    // The full-screen window draws the screen: it goes first.
    if (_services)
        _services->view().closeFullScreen();
    _fullScreen = false;
    // The view gets null before the screen is destroyed; a paint in between would otherwise use a
    // dead screen.
    if (_screen && _services)
        _services->view().attachScreen(nullptr);
    _screen.reset();
    _sound.drop();

    _smallFont = _messageFont = _signFont = QFont();

    _setup.drop();

    // The control may be initialised again, so a pending play start and a half-finished drag must
    // not carry over into the next session.
    _playback.dropPlayStart();
    _dragArmed = _dragging = false;
    _dragSource = -1;
    _sound.forgetVoice();
}

// Gives null before Init and after a cleanup, so callers test the pointer; that is how the Show
// and Hide methods do nothing on an uninitialised control.
IMessageWindow* VelmoraCtrl::messageWindow(MessageWindowKind kind) {
    _uiThread.assertCurrent();
    return _messageWindows[indexOf(kind)].get();
}

// ---------------------------------------------------------------- the UI thread's messages and waits

void VelmoraCtrl::handleMessage(platform::UiMessage& message) {
    _uiThread.assertCurrent();
    const auto found = _routes.find(message.id);
    // The handler is tested as well as the entry, because route() accepts an empty one and calling
    // that would throw.
    if (found != _routes.end() && found->second)
        found->second(message);
    // A message without a handler drops its record with the message, which owns it.
}

void VelmoraCtrl::route(std::uint32_t id, MessageRoute handler) {
    _uiThread.assertCurrent();
    _routes[id] = std::move(handler);
}

// Waits on the UI thread without freezing it, handling messages until the condition holds, the
// time is up or the host gives the control up. Returns whether the condition was met. When alive
// comes back false the control has been deleted, and the caller must return without touching a
// member.
bool VelmoraCtrl::pumpUntil(const std::function<bool()>& condition, std::uint32_t timeoutMs, bool* alive) {
    _uiThread.assertCurrent();
    auto& clock = foundation::processClock();
    const std::uint32_t start = clock.tick();
    bool met = false;
    // From here on release and Cleanup only set their flags, so the members used in this loop stay
    // valid whatever a handler does.
    ++_waitDepth;
    for (;;) {
        // Tested before the flags and the time, so a condition that already holds succeeds without
        // handling a message, and one met in the last slice still counts.
        if (condition()) {
            met = true;
            break;
        }
        // The host gave the control up or cleaned it up from a handler: nothing to wait for.
        if (_cleanupDeferred || _releaseDeferred)
            break;
        // A timeout of 0 waits without limit. The time is looked at only between messages, so a
        // wait can overrun by one slice or by one slow handler.
        if (timeoutMs != 0 && foundation::tickDifference(start, clock.tick()) >= timeoutMs)
            break;
        if (_services)
            _services->uiLoop().pumpOne(kPumpSlice);
    }
    --_waitDepth;
    // Only the outermost wait acts on the flags. Suppose a handler in one wait starts a second and
    // the host calls release there: the inner wait leaves with the depth at 1 and alive true, the
    // outer one reaches 0, deletes the control and reports alive false.
    const bool stillHere = _waitDepth > 0 || runDeferred();
    if (alive != nullptr)
        *alive = stillHere;
    // A local is returned on purpose, since the control may no longer exist here.
    return met;
}

// Must be called with no wait left on the stack. False means the control is gone. A release
// outweighs a cleanup asked for as well, because the destructor cleans up itself.
bool VelmoraCtrl::runDeferred() {
    if (_releaseDeferred) {
        delete this;
        return false;
    }
    if (_cleanupDeferred) {
        // Cleared before the cleanup, so that the request is used up and the next wait does not
        // break off because of it.
        _cleanupDeferred = false;
        cleanupNow();
    }
    return true;
}

// ---------------------------------------------------------------- window handlers

bool VelmoraCtrl::isTile(int n) const {
    // Tiles in use run from 0 to the count less one: with a count of 16, tile 15 passes and 16
    // does not. Without a screen there are none.
    return _screen && n >= 0 && n < _screen->cameraCount();
}

void VelmoraCtrl::repaint() {
    _uiThread.assertCurrent();
    if (_services && _screen)
        _services->view().repaint();
}

void VelmoraCtrl::fireCameraClicked(int tile, QPoint point) {
    if (events() != nullptr)
        events()->CameraClicked(static_cast<std::int16_t>(tile), point.x(), point.y());
}

void VelmoraCtrl::onSize(int width, int height) {
    _uiThread.assertCurrent();
    // An empty size, as from a minimised window, gives no usable screen and is passed over. In
    // full screen the screen keeps its size too, and onFullScreenClosed fits it to the view
    // afterwards.
    if (width > 0 && height > 0 && _screen && !_fullScreen) {
        // Called from the view's resize event: nothing may leave it.
        try {
            _screen->resize(QSize(width, height), nullptr);
        } catch (const foundation::Exception& failure) {
            foundation::tracePrintf("VelmoraCtrl: no screen of %d x %d, it keeps its size\n", width, height);
            foundation::traceObject("VelmoraCtrl::onSize", &failure);
        } catch (const std::exception& failure) {
            foundation::tracePrintf("VelmoraCtrl: no screen of %d x %d, it keeps its size: %s\n", width,
                                    height, failure.what());
        }
    }
    WindowPosChanged();
}

void VelmoraCtrl::onMove() {
    _uiThread.assertCurrent();
    WindowPosChanged();
}

// Reports the click and arms a drag without starting it; onMouseMove does that once the pointer
// has gone far enough. In the single layout there is no second tile to drop on, so nothing is
// armed.
void VelmoraCtrl::onLButtonDown(QPoint point) {
    _uiThread.assertCurrent();
    if (!_screen)
        return;
    const int tile = _screen->cameraAt(point);
    if (tile >= 0)
        fireCameraClicked(tile, point);
    if (_dragDroppable && _layout != vlmLayout1) {
        _press = point;
        _dragArmed = true;
        // A press beside the tiles still arms, but with -1 as source, which onLButtonUp refuses to
        // swap.
        _dragSource = tile >= 0 ? tile : -1;
    }
}

void VelmoraCtrl::onMouseMove(QPoint point) {
    _uiThread.assertCurrent();
    const QPoint moved = point - _press;
    // Going beyond the zone along either axis is enough. This keeps a slightly shaky click from
    // turning into a drag.
    const bool outsideDeadZone = std::abs(moved.x()) > kDragDeadZone || std::abs(moved.y()) > kDragDeadZone;
    if (outsideDeadZone && _dragArmed && _screen) {
        auto& view = _services->view();
        // The first move beyond the zone only starts the drag and captures the mouse, so that
        // moves and the release also arrive from outside the view. Marking begins with the next
        // move.
        if (!_dragging) {
            _dragging = true;
            view.captureMouse();
        } else {
            const int tile = _screen->cameraAt(point);
            if (tile < 0) {
                view.setCursor(ControlCursor::No);
                _screen->unmarkAll();
            } else if (tile == _camera) {
                _screen->unmarkAll();
            } else {
                _screen->markCamera(tile);
                view.setCursor(ControlCursor::Drag);
            }
            view.repaint();
        }
    }
    if (IRemoteSetupDialog* dialog = _setup.dialog())
        dialog->mouseLeft();
}

void VelmoraCtrl::onLButtonUp(QPoint point) {
    _uiThread.assertCurrent();
    _dragArmed = false;
    if (!_dragging || !_screen)
        return;
    const int tile = _screen->cameraAt(point);
    // Both ends must be tiles in use, and different ones. A drop elsewhere or back on the source
    // swaps nothing but still goes through the reset of cursor and capture below.
    if (isTile(tile) && isTile(_dragSource) && tile != _dragSource) {
        for (const int moved : {tile, _dragSource}) {
            // The frame state is kept by tile number, and both tiles are about to show another
            // camera, so what was gathered for the old one is cleared on the live and the playback
            // side. After a drag from 2 to 5 that concerns tiles 5 and 2.
            if (auto* state = frameState(moved))
                state->reset();
            if (auto* state = playbackFrameState(moved))
                state->reset();
        }
        {
            // Both tables and the screen change together for a thread that draws under it.
            const foundation::MutexLock lock(_screenMutex);
            _live.table().swapCameras(_dragSource, tile);
            _playback.table().swapCameras(_dragSource, tile);
            _screen->swapCameras(_dragSource, tile);
            _screen->unmarkAll();
        }
        fireCameraClicked(tile, point);
    }
    _dragging = false;
    _dragSource = -1;
    auto& view = _services->view();
    view.setCursor(ControlCursor::Arrow);
    view.releaseMouse();
}

void VelmoraCtrl::onLButtonDblClk(QPoint point) {
    _uiThread.assertCurrent();
    if (!_screen)
        return;
    const int tile = _screen->cameraAt(point);
    if (tile >= 0 && tile < _maxCameraCount && events() != nullptr)
        events()->CameraDblClicked(static_cast<std::int16_t>(tile), point.x(), point.y());
}

void VelmoraCtrl::onFullScreenClosed() {
    _uiThread.assertCurrent();
    _fullScreen = false;
    // Size changes were passed over while the full-screen window was up, so the screen now takes
    // the view's present size, along with the view's presenter.
    if (_screen)
        _screen->resize(_services->view().clientSize(), _services->view().presenter());
    repaint();
}

// ---------------------------------------------------------------- screen, message windows, screenshots

std::string VelmoraCtrl::Version() {
    _uiThread.assertCurrent();
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", 1, 0, 0, 52);
    return text;
}

void VelmoraCtrl::WindowMovingSizing(bool doing) {
    _uiThread.assertCurrent();
    // Atomic, so that threads other than this one can read whether the window is being moved.
    _windowMovingSizing.store(doing, std::memory_order_release);
}

void VelmoraCtrl::WindowPosChanged() {
    _uiThread.assertCurrent();
    if (!_services || !_screen)
        return;
    auto& view = _services->view();
    const QRect rect = view.placementRect();
    for (auto& window : _messageWindows) {
        if (window)
            window->centerInRect(rect);
    }
    if (IRemoteSetupDialog* dialog = _setup.dialog()) {
        const QSize size = dialog->size();
        // Half of the spare space goes on each side, rounded to whole pixels: in a view 800 wide
        // starting at 100, a dialog 301 wide is placed at 100 + 249 = 349. A dialog larger than
        // the view sticks out on both sides.
        dialog->moveTo(QPoint(rect.left() + (rect.width() - size.width()) / 2,
                              rect.top() + (rect.height() - size.height()) / 2));
    }
    view.repaint();
}

void VelmoraCtrl::ShowMessage(std::string_view text, std::uint32_t autoHideDelay) {
    _uiThread.assertCurrent();
    auto* window = messageWindow(MessageWindowKind::MessageBar);
    // While messages are turned off the text is dropped, not kept for later.
    if (window != nullptr && _messageVisible)
        window->show(text, autoHideDelay);
}

void VelmoraCtrl::HideMessage() {
    _uiThread.assertCurrent();
    auto* window = messageWindow(MessageWindowKind::MessageBar);
    if (window != nullptr && window->isVisible())
        window->hide();
}

void VelmoraCtrl::ShowLoading(std::string_view text) {
    _uiThread.assertCurrent();
    auto* window = messageWindow(MessageWindowKind::LoadingSign);
    if (window != nullptr && _messageVisible)
        window->show(text, 0);
}

void VelmoraCtrl::HideLoading() {
    _uiThread.assertCurrent();
    if (auto* window = messageWindow(MessageWindowKind::LoadingSign))
        window->hide();
}

void VelmoraCtrl::ShowSignBoard(std::string_view text, std::uint32_t autoHideDelay) {
    _uiThread.assertCurrent();
    auto* window = messageWindow(MessageWindowKind::SignBoard);
    if (window != nullptr && _messageVisible)
        window->show(text, autoHideDelay);
}

void VelmoraCtrl::HideSignBoard() {
    _uiThread.assertCurrent();
    if (auto* window = messageWindow(MessageWindowKind::SignBoard))
        window->hide();
}

void VelmoraCtrl::ShowPlaybackSignBoard(std::int16_t speed, std::uint32_t autoHideDelay) {
    _uiThread.assertCurrent();
    auto* window = messageWindow(MessageWindowKind::PlaybackSign);
    if (window != nullptr && _messageVisible)
        window->showSpeed(speed, autoHideDelay);
}

void VelmoraCtrl::HidePlaybackSignBoard() {
    _uiThread.assertCurrent();
    if (auto* window = messageWindow(MessageWindowKind::PlaybackSign))
        window->hide();
}

void VelmoraCtrl::FullScreen() {
    _uiThread.assertCurrent();
    if (!_screen)
        return;
    if (_fullScreen)
        return;
    // The window stays up until the operator closes it; the host's loop goes on meanwhile.
    _fullScreen = true;
    // The flag above is set first, so a resize during this call already leaves the screen alone.
    // The callback holds this, which stays valid because cleanupNow closes the window before the
    // control goes.
    _services->view().showFullScreen(*_screen, _colours[0], _aspectRatio, [this] { onFullScreenClosed(); });
}

bool VelmoraCtrl::editTitles(network::TitleInfo& titles) {
    _uiThread.assertCurrent();
    return _screen != nullptr && _services->editTitles(titles, _languageId);
}

void VelmoraCtrl::SiteDragging(std::int32_t /*x*/, std::int32_t /*y*/) {
    _uiThread.assertCurrent();
    if (!_screen)
        return;
    // The hover state lasts until DragStopped clears it, so the host has to end a drag with that
    // call.
    _screen->setDragHover(true);
    repaint();
}

std::int16_t VelmoraCtrl::CameraDragging(std::int32_t x, std::int32_t y) {
    _uiThread.assertCurrent();
    if (!_screen)
        return -1;
    const int tile = _screen->cameraAt(QPoint(x, y));
    // Only tiles in use are marked; the screen's spare tiles are not the host's.
    if (isTile(tile))
        _screen->markCamera(tile);
    else
        _screen->unmarkAll();
    repaint();
    // The host gets -1 both beside the tiles and over a spare one, in line with what is marked.
    return static_cast<std::int16_t>(isTile(tile) ? tile : -1);
}

std::int16_t VelmoraCtrl::DragStopped(bool /*dropped*/, std::int32_t x, std::int32_t y) {
    _uiThread.assertCurrent();
    if (!_screen)
        return -1;
    // Gives the tile under the pointer whether or not something was dropped; the host decides what
    // to do with it.
    const int tile = _screen->cameraAt(QPoint(x, y));
    _screen->setDragHover(false);
    _screen->unmarkAll();
    repaint();
    return static_cast<std::int16_t>(isTile(tile) ? tile : -1);
}

void VelmoraCtrl::GetScreenshot(Ref<ImageStream>* stream) {
    _uiThread.assertCurrent();
    GetScreenshotEx(stream, nullptr);
}

// Makes a PNG of the screen at the view's size. Without a screen neither output is touched. After
// a failed attempt the stream is set to null and the reason written, so a caller does not mistake
// an earlier picture for a new one; on success the error text is left as it was.
bool VelmoraCtrl::GetScreenshotEx(Ref<ImageStream>* stream, std::string* error) {
    _uiThread.assertCurrent();
    if (!_screen)
        return false;
    const QSize size = _services->view().clientSize();
    std::string failure;
    Ref<ImageStream> made;
    {
        // Held while the picture is made, so that no drawing under the same mutex changes it
        // halfway.
        const foundation::MutexLock lock(_screenMutex);
        made = _screenshotBuffer.makePngScreenshot(failure, _screen->context(), size.width(), size.height());
    }
    const bool ok = made != nullptr;
    if (stream != nullptr)
        *stream = std::move(made);
    if (!ok && error != nullptr)
        *error = failure;
    return ok;
}

// ---------------------------------------------------------------- the roads' methods

void VelmoraCtrl::StartBackup(std::int32_t type, std::string_view filename, OleDate from, OleDate to,
                              std::uint32_t channelMask, bool preview) {
    _uiThread.assertCurrent();
    _backup.start(type, filename, from, to, channelMask, preview);
}

void VelmoraCtrl::CancelBackup() {
    _uiThread.assertCurrent();
    _backup.cancel();
}

// Runs work that may handle messages inside it, with the same protection as pumpUntil: a release
// or Cleanup called meanwhile waits until the work is done. False means the control has been
// deleted and the caller must return at once.
bool VelmoraCtrl::pumping(const std::function<void()>& work) {
    _uiThread.assertCurrent();
    struct Depth {
        int& depth;
        // The pre-increment yields the counter itself, so the reference is bound to _waitDepth and
        // the destructor lowers that same counter, also when the work throws.
        explicit Depth(int& d) : depth(++d) {}
        ~Depth() { --depth; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
    };
    {
        Depth depth(_waitDepth);
        work();
    }
    // Evaluated after the inner block has lowered the depth again; inside it the depth would be
    // above zero each time and nothing deferred would run.
    return _waitDepth > 0 || runDeferred();
}

void VelmoraCtrl::ConnectSetup(std::string_view name, std::string_view addr, std::int16_t port,
                               std::string_view user, std::string_view passwd, std::string_view siteID) {
    _uiThread.assertCurrent();
    _setup.connect(name, addr, port, user, passwd, siteID);
}

bool VelmoraCtrl::DisconnectSetup(bool waitable, std::uint32_t timeout) {
    _uiThread.assertCurrent();
    return _setup.disconnect(waitable, timeout);
}

void VelmoraCtrl::Upgrade(std::string_view filename, std::string_view packageCode,
                          std::int32_t packageInfoLength, bool /*littleEndian*/) {
    _uiThread.assertCurrent();
    _setup.upgrade(filename, packageCode, packageInfoLength);
}

void VelmoraCtrl::SetupExport(std::int16_t handle, bool state, std::string_view filePath) {
    _uiThread.assertCurrent();
    _setup.exportTo(handle, state, filePath);
}

void VelmoraCtrl::SetupImport(std::int16_t handle, bool state, std::string_view filePath) {
    _uiThread.assertCurrent();
    _setup.importFrom(handle, state, filePath);
}

// Puts the given tiles on view by setting camera and layout in one step. Unlike the two setters it
// sends no masks, and it fires both events even if the values stay the same.
void VelmoraCtrl::showTiles(foundation::BitMask32 tiles) {
    _uiThread.assertCurrent();
    const std::int16_t previousCamera = _camera;
    const std::int32_t previousLayout = _layout;
    // No tile shows the cameras: the selection becomes -1, which the screen never sees.
    const auto camera = static_cast<std::int16_t>(lowestEventTile(tiles));
    // Worked out from the old layout, so this has to come before _layout is overwritten.
    const std::int32_t layout = layoutForCameras(tiles, _layout);
    _camera = camera;
    _layout = layout;
    _liveLeadMs.store(layout == 0 ? -10 : -50, std::memory_order_release);
    if (_screen) {
        {
            const foundation::MutexLock lock(_screenMutex);
            if (camera >= 0)
                _screen->selectCamera(camera);
            _screen->setLayout(mapping::layoutToScreen(layout));
        }
        _screen->redrawAll();
        repaint();
    }
    // Fired after both values are set, so a handler for the camera change already reads the new
    // layout.
    if (events() != nullptr) {
        events()->CameraChanged(previousCamera, camera);
        events()->LayoutChanged(mapping::reportedLayout(previousLayout), layout);
    }
}

bool VelmoraCtrl::holdsSession(network::ClientFacade& client, std::int32_t handle) {
    // -1 stands for no handle and is sorted out first. A handle can also outlive its session, so
    // the client is asked whether it still has a channel for it.
    return handle != -1 && client.channelOf(handle) >= 0;
}

void VelmoraCtrl::setTilesConnection(foundation::BitMask<8> tiles, int state) {
    _uiThread.assertCurrent();
    if (!_screen)
        return;
    // Bounded by the slots as well as by the screen's count, so the tile number stays within what
    // the control keeps for each tile.
    for (int n = 0; n < _screen->cameraCount() && n < kCameraSlots; ++n) {
        if (tiles.isSet(static_cast<std::size_t>(n)))
            _screen->setConnectionState(state, n);
    }
}

void VelmoraCtrl::GetLiveSiteInfo(std::int16_t camera, std::string* siteName, std::string* address,
                                  std::int16_t* port, std::int16_t* siteCamera, std::string* cameraTitle,
                                  std::string* siteID) {
    _uiThread.assertCurrent();
    siteInfoOf(_live.table(), camera, siteName, address, port, siteCamera, cameraTitle, siteID);
}

void VelmoraCtrl::siteInfoOf(const ConnectionTable& table, std::int16_t camera, std::string* siteName,
                             std::string* address, std::int16_t* port, std::int16_t* siteCamera,
                             std::string* cameraTitle, std::string* siteID) {
    // Before Init the outputs stay as the caller left them. Afterwards those given are filled, and
    // a null pointer just skips its value.
    if (!initialized())
        return;
    const auto target = table.getCameraTarget(camera);
    const std::string name = table.getCameraSiteName(camera);
    // The table names a tile of no site with an identifier that matches none; the host sees none.
    const bool hasSite = !name.empty() || target.host()[0] != '\0';
    if (siteName != nullptr)
        *siteName = name;
    if (address != nullptr)
        *address = target.host();
    // The interface has a signed 16-bit port, so one above 32767 arrives negative: 40000 reads as
    // -25536, and casting to unsigned 16 bits gives 40000 back.
    if (port != nullptr)
        *port = static_cast<std::int16_t>(target.port());
    if (siteCamera != nullptr)
        *siteCamera = static_cast<std::int16_t>(table.getSiteCamera(camera));
    // The title comes from the screen, which holds what the pictures brought along, and not from
    // the table. A camera beyond the tiles in use gets an empty one.
    if (cameraTitle != nullptr)
        *cameraTitle = isTile(camera) ? _screen->cameraTitle(camera).toStdString() : std::string();
    if (siteID != nullptr)
        *siteID = hasSite ? table.getCameraSiteId(camera) : std::string();
}

double VelmoraCtrl::UploadBps() {
    _uiThread.assertCurrent();
    // Live and playback traffic are added up; a client that does not exist counts as zero, so the
    // call works before Init too.
    double sum = 0.0;
    if (_live.client())
        sum += _live.client()->uploadBps();
    if (_playback.remoteClient())
        sum += _playback.remoteClient()->uploadBps();
    return sum;
}

double VelmoraCtrl::DownloadBps() {
    _uiThread.assertCurrent();
    double sum = 0.0;
    if (_live.client())
        sum += _live.client()->downloadBps();
    if (_playback.remoteClient())
        sum += _playback.remoteClient()->downloadBps();
    return sum;
}

// Picks the smallest layout with a page that holds both the lowest and the highest tile; gaps
// between them do not matter. A single tile needs one picture, and an empty mask ends there too,
// as both ends are -1.
std::int32_t VelmoraCtrl::layoutForCameras(foundation::BitMask32 tiles, std::int32_t current) {
    const int first = lowestEventTile(tiles);
    const int last = highestEventTile(tiles);
    std::int32_t layout = vlmLayout16;
    // Pages start at multiples of their size, so a small distance is not enough. Tiles 5 and 6
    // share the second page of four (5/4 = 6/4 = 1). Tiles 3 and 4 are neighbours on different
    // pages of four, but share the first page of nine. Tiles 8 and 10 fit a page of four, while 7
    // and 9 need sixteen.
    if (first == last)
        layout = vlmLayout1;
    else if (last - first + 1 <= 4 && first / 4 == last / 4)
        layout = vlmLayout4;
    else if (last - first + 1 <= 9 && first / 9 == last / 9)
        layout = vlmLayout9;
    // The layout is never made smaller than the current one. The comparison relies on the layout
    // constants rising with the number of pictures.
    return std::max(layout, current);
}

void VelmoraCtrl::GetPlaybackSiteInfo(std::int16_t camera, std::string* siteName, std::string* address,
                                      std::int16_t* port, std::int16_t* siteCamera, std::string* cameraTitle,
                                      std::string* siteID) {
    _uiThread.assertCurrent();
    siteInfoOf(_playback.table(), camera, siteName, address, port, siteCamera, cameraTitle, siteID);
}

bool VelmoraCtrl::Connecting(std::int16_t camera) {
    _uiThread.assertCurrent();
    // isTile also covers the missing screen, so tile() is reached only with a valid number.
    return isTile(camera) &&
           _screen->tile(camera).state().connectionState == screen::CameraLayer::kConnecting;
}

bool VelmoraCtrl::Connected(std::int16_t camera) {
    _uiThread.assertCurrent();
    return isTile(camera) && _screen->tile(camera).state().connectionState == screen::CameraLayer::kConnected;
}

bool VelmoraCtrl::ConnectingAny() {
    _uiThread.assertCurrent();
    // The screen is part of the loop condition, so without one the loop does not start and the
    // answer is false.
    for (int n = 0; _screen && n < _screen->cameraCount(); ++n) {
        if (_screen->tile(n).state().connectionState == screen::CameraLayer::kConnecting)
            return true;
    }
    return false;
}

bool VelmoraCtrl::ConnectedAny() {
    _uiThread.assertCurrent();
    for (int n = 0; _screen && n < _screen->cameraCount(); ++n) {
        if (_screen->tile(n).state().connectionState == screen::CameraLayer::kConnected)
            return true;
    }
    return false;
}

bool VelmoraCtrl::DisconnectPlayback(std::int16_t /*camera*/, bool waitable, std::uint32_t timeout) {
    _uiThread.assertCurrent();
    // One playback site at a time: any camera closes it.
    return DisconnectPlaybackAll(waitable, timeout);
}

void VelmoraCtrl::InitLiveCamera() {
    _uiThread.assertCurrent();
    _live.InitLiveCamera();
}

void VelmoraCtrl::SetLiveCamera(std::int16_t camera, std::string_view name, std::string_view addr,
                                std::int16_t port, std::string_view user, std::string_view passwd,
                                std::int16_t siteCamera, std::string_view siteID, std::uint32_t siteData) {
    _uiThread.assertCurrent();
    _live.SetLiveCamera(camera, name, addr, port, user, passwd, siteCamera, siteID, siteData);
}

void VelmoraCtrl::ConnectLive() {
    _uiThread.assertCurrent();
    _live.ConnectLive();
}

void VelmoraCtrl::LiveCameraDragDropped(ComConnectionInfo* connectionInfo, ComCameraInfo* cameraInfo) {
    _uiThread.assertCurrent();
    _live.LiveCameraDragDropped(connectionInfo, cameraInfo);
}

bool VelmoraCtrl::DisconnectLive(std::int16_t camera, bool waitable, std::uint32_t timeout) {
    _uiThread.assertCurrent();
    return _live.DisconnectLive(camera, waitable, timeout);
}

bool VelmoraCtrl::DisconnectLiveAll(bool waitable, std::uint32_t timeout) {
    _uiThread.assertCurrent();
    return _live.DisconnectLiveAll(waitable, timeout);
}

bool VelmoraCtrl::PtzAvailable(std::int16_t camera) {
    _uiThread.assertCurrent();
    return _live.PtzAvailable(camera);
}

bool VelmoraCtrl::VoiceAvailable(std::int16_t camera) {
    _uiThread.assertCurrent();
    return _live.VoiceAvailable(camera);
}

void VelmoraCtrl::SendPtzCommand(std::int16_t camera, std::int32_t command, std::int32_t arg) {
    _uiThread.assertCurrent();
    _live.SendPtzCommand(camera, command, arg);
}

void VelmoraCtrl::SendPtzPresetCommand(std::int16_t camera, std::int32_t command, std::int16_t id,
                                       std::string_view label) {
    _uiThread.assertCurrent();
    _live.SendPtzPresetCommand(camera, command, id, label);
}

void VelmoraCtrl::SendAlarmCommand(std::int16_t camera, std::int16_t ch, bool on) {
    _uiThread.assertCurrent();
    _live.SendAlarmCommand(camera, ch, on);
}

void VelmoraCtrl::SendAlarmResetCommand(std::int16_t camera) {
    _uiThread.assertCurrent();
    _live.SendAlarmResetCommand(camera);
}

void VelmoraCtrl::GetLivePtzPresetLabels(std::int16_t camera, Variant* labels) {
    _uiThread.assertCurrent();
    _live.GetLivePtzPresetLabels(camera, labels);
}

void VelmoraCtrl::GetLiveDvrStatus(std::int16_t camera, ComDvrStatus* status) {
    _uiThread.assertCurrent();
    _live.GetLiveDvrStatus(camera, status);
}

void VelmoraCtrl::InitPlaybackCamera() {
    _uiThread.assertCurrent();
    _playback.InitPlaybackCamera();
}

void VelmoraCtrl::SetPlaybackCamera(std::int16_t screenCamera, std::string_view name, std::string_view addr,
                                    std::int16_t port, std::string_view user, std::string_view passwd,
                                    std::int16_t siteCamera, std::string_view siteID,
                                    std::uint32_t siteData) {
    _uiThread.assertCurrent();
    _playback.SetPlaybackCamera(screenCamera, name, addr, port, user, passwd, siteCamera, siteID, siteData);
}

void VelmoraCtrl::ConnectPlayback() {
    _uiThread.assertCurrent();
    _playback.ConnectPlayback();
}

bool VelmoraCtrl::DisconnectPlaybackAll(bool waitable, std::uint32_t timeout) {
    _uiThread.assertCurrent();
    return _playback.DisconnectPlaybackAll(waitable, timeout);
}

void VelmoraCtrl::RequestRecordingCalendar(std::int16_t /*camera*/) {
    _uiThread.assertCurrent();
    // The camera number is dropped here and in the playback requests below, because one playback
    // site is open at a time and the request can only mean that one.
    _playback.RequestRecordingCalendar();
}

void VelmoraCtrl::RequestRecordingTimeSlice(std::int16_t /*camera*/, OleDate from, OleDate to) {
    _uiThread.assertCurrent();
    _playback.RequestRecordingTimeSlice(from, to);
}

void VelmoraCtrl::Play(std::int16_t /*camera*/, std::int32_t type, OleDate from, OleDate to,
                       std::int32_t direction, std::int32_t argument) {
    _uiThread.assertCurrent();
    _playback.Play(type, from, to, direction, argument);
}

void VelmoraCtrl::Pause(std::int16_t /*camera*/) {
    _uiThread.assertCurrent();
    _playback.Pause();
}

void VelmoraCtrl::RequestRecordingSectionList(std::int16_t /*camera*/, OleDate from, OleDate to) {
    _uiThread.assertCurrent();
    _playback.RequestRecordingSectionList(from, to);
}

void VelmoraCtrl::RequestEventCalendar(std::int16_t /*camera*/) {
    _uiThread.assertCurrent();
    _playback.RequestEventCalendar();
}

void VelmoraCtrl::RequestEventList(std::int16_t /*camera*/, OleDate from, OleDate to,
                                   std::uint32_t channelMask, std::uint32_t eventMask,
                                   std::uint32_t maxItemCount) {
    _uiThread.assertCurrent();
    _playback.RequestEventList(from, to, channelMask, eventMask, maxItemCount);
}

void VelmoraCtrl::RequestEventListContinue(std::int16_t /*camera*/, std::uint32_t maxItemCount,
                                           bool forward) {
    _uiThread.assertCurrent();
    _playback.RequestEventListContinue(maxItemCount, forward);
}

void VelmoraCtrl::JumpToEvent(std::int16_t /*camera*/, ComEventInfo* event) {
    _uiThread.assertCurrent();
    _playback.JumpToEvent(event);
}

void VelmoraCtrl::RequestTextInCalendar(std::int16_t /*camera*/) {
    _uiThread.assertCurrent();
    _playback.RequestTextInCalendar();
}

void VelmoraCtrl::RequestTextInList(std::int16_t /*camera*/, OleDate from, OleDate to, bool caseSensitive,
                                    const Variant& strings, std::uint32_t maxItemCount) {
    _uiThread.assertCurrent();
    _playback.RequestTextInList(from, to, caseSensitive, strings, maxItemCount);
}

void VelmoraCtrl::RequestTextInListContinue(std::int16_t /*camera*/, std::uint32_t maxItemCount,
                                            bool forward) {
    _uiThread.assertCurrent();
    _playback.RequestTextInListContinue(maxItemCount, forward);
}

void VelmoraCtrl::JumpToTextIn(std::int16_t /*camera*/, ComTextInInfo* textIn) {
    _uiThread.assertCurrent();
    _playback.JumpToTextIn(textIn);
}

Variant VelmoraCtrl::GetLocalStorageInfo(std::string_view path) {
    _uiThread.assertCurrent();
    // A static call that uses nothing of this control's playback side, so it also works before
    // Init and without a connection.
    return PlaybackRoad::GetLocalStorageInfo(path);
}

void VelmoraCtrl::RequestStorageList() {
    _uiThread.assertCurrent();
    _playback.RequestStorageList();
}

void VelmoraCtrl::RequestStorageChange(std::string_view id) {
    _uiThread.assertCurrent();
    _playback.RequestStorageChange(id);
}

}  // namespace velmora

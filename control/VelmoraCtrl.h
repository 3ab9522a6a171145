#pragma once

#include <QFont>
#include <QPoint>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "control/BackupRoad.h"
#include "control/ConnectionTable.h"
#include "control/ControlServices.h"
#include "control/EventSink.h"
#include "control/LiveRoad.h"
#include "control/PlaybackRoad.h"
#include "control/ProcessServices.h"
#include "control/SetupRoad.h"
#include "control/SoundRoad.h"
#include "control/Velmora.h"
#include "control/image/ImageStreamBuffer.h"
#include "foundation/thread/Mutex.h"
#include "foundation/thread/ThreadAffinity.h"
#include "platform/UiLoop.h"
#include "screen/Osd.h"

namespace velmora {

// The screen control's face: the object a host creates, initialises, sizes, clicks on and tears
// down. It owns the properties, the screen, the message windows and the tile drag, and one
// object per road (sound and voice, live, playback, backup, setup), each owning its fields and
// listening to its own clients; the automation calls of a road go on to it. Init builds the
// screen, the sound, the tiles' decoders, the live and playback services, the backup agents, the
// windows over the screen and the setup service in that order through its ControlServices;
// Cleanup takes them down in another, clients before the dispatchers that serve them. Every call
// before Init or after Cleanup does nothing and answers a neutral value. The setup, backup and
// sound roads reach the control each through a narrow context of its own, which the control implements
// privately: the road sees only what it asks of the control.
//
// Threads: the UI thread is the one that constructs the control (the host's, which pumps the
// control's UI loop; the control is that loop's handler). Each group of members below says
// where it may be called; the doors the UI thread comes in by (the automation methods, the
// window's handlers, the loop's messages and waits) assert it in a debug build. The accessors a
// road's media or capture thread reads are set only while no such thread runs, or are atomic.
// The waits that pump (pumpUntil) let the host's handlers run inside the control's calls: a
// Cleanup or release asked for from there is put off until the outermost wait returns.
class VelmoraCtrl final : public IVelmora,
                          public platform::IUiMessageHandler,
                          private ISetupRoadContext,
                          private IBackupRoadContext,
                          private ISoundRoadContext {
public:
    static constexpr int kCameraSlots = velmora::kCameraSlots;
    // Moves within this many pixels of the press in both axes do not start a drag.
    static constexpr int kDragDeadZone = 5;
    // A pumping wait looks at its condition at least this often.
    static constexpr std::chrono::milliseconds kPumpSlice{10};

    // The UI thread: the constructing thread becomes it; the destructor runs there too.
    explicit VelmoraCtrl(std::unique_ptr<ControlServices> services);
    ~VelmoraCtrl() override;
    VelmoraCtrl(const VelmoraCtrl&) = delete;
    VelmoraCtrl& operator=(const VelmoraCtrl&) = delete;

    // Controls alive in the process, for the library's unload check; any thread.
    static std::size_t liveControls();

    // --- IVelmora: the host's automation calls, on the UI thread. Every method defined out of
    // line asserts it (the colour setters through setColour); the inline getters read a field.
    // Camera() alone may be read from any thread: the media and capture threads pick the
    // selected tile's camera by it.
    // Returns once no media thread is still firing into the sink it replaces.
    void advise(IVelmoraEvents* sink) override { _events.set(sink); }
    void release() override;
    // Any thread.
    LiveTileStatistics liveStatistics(std::int16_t camera) const override {
        return _live.liveStatistics(camera);
    }

    std::uint32_t LanguageID() const override { return _languageId; }
    void setLanguageID(std::uint32_t value) override;
    std::int32_t DateFormat() const override { return _dateFormat; }
    void setDateFormat(std::int32_t value) override;
    std::int32_t TimeFormat() const override { return _timeFormat; }
    void setTimeFormat(std::int32_t value) override;
    std::int16_t AlphaBlending() const override { return _alphaBlending; }
    void setAlphaBlending(std::int16_t value) override;
    std::int16_t MaxCameraCount() const override { return _maxCameraCount; }
    void setMaxCameraCount(std::int16_t value) override;
    std::int16_t Camera() const override { return _camera; }
    void setCamera(std::int16_t value) override;
    std::int32_t Layout() const override { return _layout; }
    void setLayout(std::int32_t value) override;
    std::uint32_t BackgroundColor() const override { return _colours[0]; }
    void setBackgroundColor(std::uint32_t value) override { setColour(0, value); }
    std::uint32_t CovertedBackgroundColor() const override { return _colours[1]; }
    void setCovertedBackgroundColor(std::uint32_t value) override { setColour(1, value); }
    std::uint32_t VideoLossBackgroundColor() const override { return _colours[2]; }
    void setVideoLossBackgroundColor(std::uint32_t value) override { setColour(2, value); }
    std::uint32_t TextColor() const override { return _colours[3]; }
    void setTextColor(std::uint32_t value) override { setColour(3, value); }
    std::uint32_t BorderColor() const override { return _colours[4]; }
    void setBorderColor(std::uint32_t value) override { setColour(4, value); }
    std::uint32_t MarkedBorderColor() const override { return _colours[5]; }
    void setMarkedBorderColor(std::uint32_t value) override { setColour(5, value); }
    std::uint32_t DraggingBorderColor() const override { return _colours[6]; }
    void setDraggingBorderColor(std::uint32_t value) override { setColour(6, value); }
    std::int16_t AudioVolume() const override { return _audioVolume; }
    void setAudioVolume(std::int16_t value) override;
    bool AudioMuted() const override { return _audioMuted; }
    void setAudioMuted(bool value) override;
    bool VoiceTransmission() const override;
    void setVoiceTransmission(bool value) override;
    bool AspectRatio() const override { return _aspectRatio; }
    void setAspectRatio(bool value) override;
    bool MessageVisible() const override { return _messageVisible; }
    void setMessageVisible(bool value) override;
    bool Reconnectable() const override { return _reconnectable; }
    void setReconnectable(bool value) override;
    bool DragDroppable() const override { return _dragDroppable; }
    void setDragDroppable(bool value) override;

    bool Init(std::int16_t mode) override;
    void Cleanup() override;
    std::string Version() override;
    bool Visible() override { return true; }
    bool Connecting(std::int16_t camera) override;
    bool Connected(std::int16_t camera) override;
    bool ConnectingAny() override;
    bool ConnectedAny() override;
    void WindowMovingSizing(bool doing) override;
    void WindowPosChanged() override;
    void ShowMessage(std::string_view text, std::uint32_t autoHideDelay) override;
    void HideMessage() override;
    void ShowLoading(std::string_view text) override;
    void HideLoading() override;
    void ShowSignBoard(std::string_view text, std::uint32_t autoHideDelay) override;
    void HideSignBoard() override;
    void FullScreen() override;
    void SiteDragging(std::int32_t x, std::int32_t y) override;
    std::int16_t CameraDragging(std::int32_t x, std::int32_t y) override;
    std::int16_t DragStopped(bool dropped, std::int32_t x, std::int32_t y) override;
    void GetScreenshot(Ref<ImageStream>* stream) override;
    double UploadBps() override;
    double DownloadBps() override;
    void ShowPlaybackSignBoard(std::int16_t speed, std::uint32_t autoHideDelay) override;
    void HidePlaybackSignBoard() override;
    void InitLiveCamera() override;
    void SetLiveCamera(std::int16_t camera, std::string_view name, std::string_view addr, std::int16_t port,
                       std::string_view user, std::string_view passwd, std::int16_t siteCamera,
                       std::string_view siteID, std::uint32_t siteData) override;
    void ConnectLive() override;
    void LiveCameraDragDropped(ComConnectionInfo* connectionInfo, ComCameraInfo* cameraInfo) override;
    bool DisconnectLive(std::int16_t camera, bool waitable, std::uint32_t timeout) override;
    bool DisconnectLiveAll(bool waitable, std::uint32_t timeout) override;
    bool PtzAvailable(std::int16_t camera) override;
    bool VoiceAvailable(std::int16_t camera) override;
    void SendPtzCommand(std::int16_t camera, std::int32_t command, std::int32_t arg) override;
    void SendPtzPresetCommand(std::int16_t camera, std::int32_t command, std::int16_t id,
                              std::string_view label) override;
    void SendAlarmCommand(std::int16_t camera, std::int16_t ch, bool on) override;
    void SendAlarmResetCommand(std::int16_t camera) override;
    void GetLiveSiteInfo(std::int16_t camera, std::string* siteName, std::string* address, std::int16_t* port,
                         std::int16_t* siteCamera, std::string* cameraTitle, std::string* siteID) override;
    void GetLivePtzPresetLabels(std::int16_t camera, Variant* labels) override;
    void GetLiveDvrStatus(std::int16_t camera, ComDvrStatus* status) override;
    bool GetScreenshotEx(Ref<ImageStream>* stream, std::string* error) override;
    void InitPlaybackCamera() override;
    void SetPlaybackCamera(std::int16_t screenCamera, std::string_view name, std::string_view addr,
                           std::int16_t port, std::string_view user, std::string_view passwd,
                           std::int16_t siteCamera, std::string_view siteID, std::uint32_t siteData) override;
    void ConnectPlayback() override;
    bool DisconnectPlayback(std::int16_t camera, bool waitable, std::uint32_t timeout) override;
    bool DisconnectPlaybackAll(bool waitable, std::uint32_t timeout) override;
    void RequestRecordingCalendar(std::int16_t camera) override;
    void RequestRecordingTimeSlice(std::int16_t camera, OleDate from, OleDate to) override;
    void Play(std::int16_t camera, std::int32_t type, OleDate from, OleDate to, std::int32_t direction,
              std::int32_t argument) override;
    void Pause(std::int16_t camera) override;
    void RequestRecordingSectionList(std::int16_t camera, OleDate from, OleDate to) override;
    void RequestEventCalendar(std::int16_t camera) override;
    void RequestEventList(std::int16_t camera, OleDate from, OleDate to, std::uint32_t channelMask,
                          std::uint32_t eventMask, std::uint32_t maxItemCount) override;
    void RequestEventListContinue(std::int16_t camera, std::uint32_t maxItemCount, bool forward) override;
    void JumpToEvent(std::int16_t camera, ComEventInfo* event) override;
    void RequestTextInCalendar(std::int16_t camera) override;
    void RequestTextInList(std::int16_t camera, OleDate from, OleDate to, bool caseSensitive,
                           const Variant& strings, std::uint32_t maxItemCount) override;
    void RequestTextInListContinue(std::int16_t camera, std::uint32_t maxItemCount, bool forward) override;
    void JumpToTextIn(std::int16_t camera, ComTextInInfo* textIn) override;
    void StartBackup(std::int32_t type, std::string_view filename, OleDate from, OleDate to,
                     std::uint32_t channelMask, bool preview) override;
    void CancelBackup() override;
    Variant GetLocalStorageInfo(std::string_view path) override;
    void GetPlaybackSiteInfo(std::int16_t camera, std::string* siteName, std::string* address,
                             std::int16_t* port, std::int16_t* siteCamera, std::string* cameraTitle,
                             std::string* siteID) override;
    void ConnectSetup(std::string_view name, std::string_view addr, std::int16_t port, std::string_view user,
                      std::string_view passwd, std::string_view siteID) override;
    bool DisconnectSetup(bool waitable, std::uint32_t timeout) override;
    void Upgrade(std::string_view filename, std::string_view packageCode, std::int32_t packageInfoLength,
                 bool littleEndian) override;
    void RequestStorageList() override;
    void RequestStorageChange(std::string_view id) override;
    void SetupExport(std::int16_t handle, bool state, std::string_view filePath) override;
    void SetupImport(std::int16_t handle, bool state, std::string_view filePath) override;

    // --- the window's handlers, in client coordinates; the UI thread (asserted)
    // A frame the size cannot have is refused with a trace: the screen keeps its last size.
    void onSize(int width, int height);
    void onMove();
    void onLButtonDown(QPoint point);
    void onMouseMove(QPoint point);
    void onLButtonUp(QPoint point);
    void onLButtonDblClk(QPoint point);
    void onFullScreenClosed();

    // --- the UI thread's messages and waits (asserted); route also from the roads' constructors
    void handleMessage(platform::UiMessage& message) override;
    // A handler for a message id; the road's notices add theirs. Replaces one already routed.
    using MessageRoute = velmora::MessageRoute;
    void route(std::uint32_t id, MessageRoute handler) override;

    // Pumps the UI loop one message at a time (waiting at most kPumpSlice for each) until the
    // condition holds: true; false once timeoutMs passed on the process clock (0: no limit). A
    // Cleanup or release asked for meanwhile runs when the outermost wait returns; after a
    // deferred release the control is gone when pumpUntil returns, and the caller must not
    // touch it (alive, when given, says which).
    bool pumpUntil(const std::function<bool()>& condition, std::uint32_t timeoutMs,
                   bool* alive = nullptr) override;
    int waitDepth() const { return _waitDepth; }
    // Runs work that pumps the UI loop as a wait does: a Cleanup or release asked for meanwhile
    // is put off until it returns. False when the control is gone then.
    bool pumping(const std::function<void()>& work) override;

    // --- the roads, and state the tests and the roads read
    // Any thread: the roads live as long as the control.
    LiveRoad& live() { return _live; }
    PlaybackRoad& playback() { return _playback; }
    SoundRoad& sound() { return _sound; }
    BackupRoad& backup() { return _backup; }
    // The thread that made the control, for the roads' own checks; any thread.
    const foundation::ThreadAffinity& uiThread() const override { return _uiThread; }
    // The UI thread.
    bool modified() const { return _modified; }
    void setModified(bool modified) { _modified = modified; }
    bool initialized() const { return _screen != nullptr; }
    // Any thread: atomic, or set on the UI thread (by the constructor, Init and Cleanup) while
    // no media, capture or network thread of the control runs. The tables and the player
    // lock themselves; screenMutex guards what spans several of the screen's calls.
    bool windowMovingSizing() const { return _windowMovingSizing.load(std::memory_order_acquire); }
    // The live pacing lead for the layout shown, read by the media threads.
    std::int32_t liveLeadMs() const { return _liveLeadMs.load(std::memory_order_acquire); }
    screen::Screen* screen() override { return _screen.get(); }
    ConnectionTable& liveTable() { return _live.table(); }
    ConnectionTable& playbackTable() { return _playback.table(); }
    CameraFrameState* frameState(int camera) { return _live.frameState(camera); }
    CameraFrameState* playbackFrameState(int camera) { return _playback.frameState(camera); }
    codec::AudioPlayer* audioPlayer() { return _sound.player(); }
    network::LiveClient* liveClient() override { return _live.client(); }
    network::PlaybackClient* playbackClient() override { return _playback.client(); }
    network::SetupClient* setupClient() { return _setup.client(); }
    BackupAgent* backupAgent() { return _backup.agent(); }
    // The UI thread fires into events(); a media thread fires through fireEvent, which advise
    // waits for.
    IVelmoraEvents* events() const override { return _events.get(); }
    template <class Fire>
    void fireEvent(Fire&& fire) {
        _events.fire(std::forward<Fire>(fire));
    }
    // Null when the control was made without services (it then does nothing).
    ControlServices* services() override { return _services.get(); }
    // Held around a change of selection, layout or tile order and what a media thread draws
    // across several of the screen's calls, so that both tables and the screen change together
    // for it. Taken before any lock of the screen; never held while the host's events fire.
    foundation::Mutex& screenMutex() override RETURN_CAPABILITY(_screenMutex) { return _screenMutex; }
    // Any thread: under the voice mutex, or atomic.
    std::int32_t voiceHandle() const { return _sound.voiceHandle(); }
    std::uint64_t livePictures(int tile) const { return _live.livePictures(tile); }
    bool liveDecodeIdle() const { return _live.liveDecodeIdle(); }
    // The UI thread.
    const SetupConnectionTable& setupTable() const { return _setup.table(); }
    std::int32_t lastExportCode() const { return _setup.lastExportCode(); }
    IMessageWindow* messageWindow(MessageWindowKind kind) override;
    IRemoteSetupDialog* remoteSetupDialog() { return _setup.dialog(); }
    bool dragging() const { return _dragging; }
    const QFont& smallFont() const { return _smallFont; }
    foundation::BitMask32 playbackChannelMask() const { return _playback.channelMask(); }
    bool eventListPending() const { return _playback.eventListPending(); }
    bool textInListPending() const { return _playback.textInListPending(); }

    // The titles dialog over the recorder's titles (the setup road sends them when it answers
    // true); false before Init. The UI thread (asserted).
    bool editTitles(network::TitleInfo& titles) override;

    // --- for the roads: the UI thread (asserted where a call changes the screen or the host
    // hears); the two static ones read no state of the control.
    // A tile index from outside, checked against the screen's camera count.
    bool isTile(int n) const;
    void repaint();
    // Every tile of the mask below the camera count to the connection state, repainted.
    void setTilesConnection(foundation::BitMask<8> tiles, int state);
    // A site's session the client still holds, connecting or connected: connecting the site
    // again would open a second one and leave the first with no tile to close it through.
    static bool holdsSession(network::ClientFacade& client, std::int32_t handle);
    // Selects the first of the tiles and the smallest layout that shows them all (never below
    // the current one), then tells the host.
    void showTiles(foundation::BitMask32 tiles);
    // The layout whose page holds the tiles of the mask, never below the current one.
    static std::int32_t layoutForCameras(foundation::BitMask32 tiles, std::int32_t current);

private:
    void setColour(int index, std::uint32_t value);
    // What GetLiveSiteInfo and GetPlaybackSiteInfo answer, from their own table.
    void siteInfoOf(const ConnectionTable& table, std::int16_t camera, std::string* siteName,
                    std::string* address, std::int16_t* port, std::int16_t* siteCamera,
                    std::string* cameraTitle, std::string* siteID);
    screen::PaintableResources makeScreenResources() const;
    screen::PaintableResources makeWindowResources(const QFont& font) const;
    // The screen in the mode asked for, stepping down as the display allows; null after a
    // display failure, which it has reported.
    Owned<screen::Screen> buildScreen(const screen::PaintableResources& resources, int mode);
    Owned<screen::Screen> displayFailed(const char* reason);
    void cleanupNow();
    void fireCameraClicked(int tile, QPoint point);
    // Runs what a wait put off, once the outermost wait returned; false when the control is gone.
    bool runDeferred();
    // The backup road's preview, on the playback media thread.
    void fireFromMediaThread(const std::function<void(IVelmoraEvents&)>& fire) override {
        _events.fire(fire);
    }
    // The sound road's: a live tile's codec adapter, on any thread; the selected camera's live
    // session, on the UI thread.
    codec::CodecAdapter* liveCodecAdapter(int tile) override { return _live.codecAdapter(tile); }
    std::int32_t selectedLiveHandle() override { return _live.table().getCameraHandle(Camera()); }
    bool decodePlaybackVideo(const codec::MediaFrame& frame, int tile, codec::VideoPlanes& planes) override {
        return _playback.decodeVideo(frame, tile, planes);
    }

    // The constructing thread; first, since the roads' constructors route through it.
    const foundation::ThreadAffinity _uiThread;
    // Next in, last out: the codecs and OpenAL outlive everything of the control.
    ProcessServicesUse _processServices;
    std::unique_ptr<ControlServices> _services;
    EventSink _events;
    bool _modified = false;

    // Property values.
    std::uint32_t _languageId = 1033;
    std::int32_t _dateFormat = 0;
    std::int32_t _timeFormat = 1;
    std::int16_t _alphaBlending = 0;
    std::int16_t _maxCameraCount = 64;
    // Read by the media and capture threads as well.
    std::atomic<std::int16_t> _camera{0};
    std::int32_t _layout = 3;
    std::array<std::uint32_t, 7> _colours{0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,
                                          0xFF000000, 0xFF000000, 0xFF000000};
    std::int16_t _audioVolume = 0;
    bool _audioMuted = false;
    bool _aspectRatio = false;
    bool _messageVisible = true;
    bool _reconnectable = false;
    bool _dragDroppable = false;
    // The full-screen window shows the screen: the view's sizes wait for its close.
    bool _fullScreen = false;

    std::atomic<bool> _windowMovingSizing{false};
    std::atomic<std::int32_t> _liveLeadMs{-50};

    QFont _smallFont, _messageFont, _signFont;
    mutable foundation::Mutex _screenMutex ACQUIRED_BEFORE(screen::OsdAnimator::instance().mutex());
    Owned<screen::Screen> _screen;
    std::array<Owned<IMessageWindow>, 4> _messageWindows;
    ImageStreamBuffer _screenshotBuffer;

    // Tile drag.
    QPoint _press;
    bool _dragArmed = false;
    bool _dragging = false;
    int _dragSource = -1;

    std::map<std::uint32_t, MessageRoute> _routes;
    int _waitDepth = 0;
    bool _cleanupDeferred = false;
    bool _releaseDeferred = false;

    // The roads, made after the routes they add theirs to.
    SoundRoad _sound{*this};
    LiveRoad _live{*this};
    PlaybackRoad _playback{*this};
    BackupRoad _backup{*this};
    SetupRoad _setup{*this};
};

}  // namespace velmora

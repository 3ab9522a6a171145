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
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "codec/IVideoDecoder.h"
#include "codec/audio/IAudioGrabListener.h"
#include "control/BackupRoad.h"
#include "control/ConnectionTable.h"
#include "control/ControlServices.h"
#include "control/ExportFile.h"
#include "control/ProcessServices.h"
#include "control/SetupRoad.h"
#include "control/Velmora.h"
#include "control/image/ImageStreamBuffer.h"
#include "foundation/thread/Mutex.h"
#include "network/protocol/live/LiveClient.h"
#include "network/protocol/playback/PlaybackClient.h"
#include "platform/UiLoop.h"
#include "screen/Osd.h"

namespace velmora {

class CameraFrameState;
class PlaybackBackupClient;

// The screen control: the object a host creates, initialises, sizes, clicks on and tears down.
// Init builds the screen, audio, the three network services, the backup agents and the
// windows over the screen in a fixed order through its ControlServices; Cleanup takes them down
// in another, clients before the dispatchers that serve them. Every call before Init or after
// Cleanup does nothing and answers a neutral value.
//
// Everything but the listener callbacks runs on the host's UI thread, which pumps the control's
// UI loop; the control is that loop's handler. The waits that pump (pumpUntil) let the host's
// handlers run inside the control's calls: a Cleanup or release asked for from there is put off
// until the outermost wait returns.
class VelmoraCtrl final : public IVelmora,
                          public codec::IAudioGrabListener,
                          public network::ILiveListener,
                          public network::IPlaybackListener,
                          public platform::IUiMessageHandler {
public:
    static constexpr int kCameraSlots = 64;
    // Moves within this many pixels of the press in both axes do not start a drag.
    static constexpr int kDragDeadZone = 5;
    // A pumping wait looks at its condition at least this often.
    static constexpr std::chrono::milliseconds kPumpSlice{10};

    explicit VelmoraCtrl(std::unique_ptr<ControlServices> services);
    ~VelmoraCtrl() override;
    VelmoraCtrl(const VelmoraCtrl&) = delete;
    VelmoraCtrl& operator=(const VelmoraCtrl&) = delete;

    // Controls alive in the process, for the library's unload check.
    static std::size_t liveControls();

    // --- IVelmora
    void advise(IVelmoraEvents* sink) override { _events = sink; }
    void release() override;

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

    // --- the window's handlers, in client coordinates
    void onSize(int width, int height);
    void onMove();
    void onLButtonDown(QPoint point);
    void onMouseMove(QPoint point);
    void onLButtonUp(QPoint point);
    void onLButtonDblClk(QPoint point);
    void onFullScreenClosed();

    // --- the UI thread's messages
    void handleMessage(platform::UiMessage& message) override;
    // A handler for a message id; the road's notices add theirs. Replaces one already routed.
    using MessageRoute = std::function<void(platform::UiMessage&)>;
    void route(std::uint32_t id, MessageRoute handler);

    // Pumps the UI loop one message at a time (waiting at most kPumpSlice for each) until the
    // condition holds: true; false once timeoutMs passed on the process clock (0: no limit). A
    // Cleanup or release asked for meanwhile runs when the outermost wait returns; after a
    // deferred release the control is gone when pumpUntil returns, and the caller must not
    // touch it (alive, when given, says which).
    bool pumpUntil(const std::function<bool()>& condition, std::uint32_t timeoutMs, bool* alive = nullptr);
    int waitDepth() const { return _waitDepth; }
    // Runs work that pumps the UI loop as a wait does: a Cleanup or release asked for meanwhile
    // is put off until it returns. False when the control is gone then.
    bool pumping(const std::function<void()>& work);
    // The roads whose pictures a tile may show. A tile may be in both tables at once, and each
    // road decodes on its own media thread.
    enum class VideoRoad { kLive, kPlayback };
    // Decodes the frame with the tile's own adapter of the road; false when nothing is to be
    // drawn.
    bool decodeVideo(VideoRoad road, const codec::MediaFrame& frame, int tile, codec::VideoPlanes& planes);

    // --- state the tests and the road's handlers read
    bool modified() const { return _modified; }
    void setModified(bool modified) { _modified = modified; }
    bool initialized() const { return _screen != nullptr; }
    bool windowMovingSizing() const { return _windowMovingSizing.load(std::memory_order_acquire); }
    screen::Screen* screen() { return _screen.get(); }
    ConnectionTable& liveTable() { return _liveTable; }
    ConnectionTable& playbackTable() { return _playbackTable; }
    const SetupConnectionTable& setupTable() const { return _setup.table(); }
    std::int32_t lastExportCode() const { return _setup.lastExportCode(); }
    // A tile's key-frame gate and pacing on the live road, and on the playback road: a tile may
    // be in both tables at once, and each road's decoder starts on its own stream's key frame.
    CameraFrameState* frameState(int camera);
    CameraFrameState* playbackFrameState(int camera);
    codec::AudioPlayer* audioPlayer() { return _audioPlayer.get(); }
    network::LiveClient* liveClient() { return _liveClient.get(); }
    network::PlaybackClient* playbackClient() { return _playbackClient; }
    network::SetupClient* setupClient() { return _setup.client(); }
    BackupAgent* backupAgent() { return _backup.agent(); }
    BackupRoad& backup() { return _backup; }
    IVelmoraEvents* events() const { return _events; }
    // Null when the control was made without services (it then does nothing).
    ControlServices* services() { return _services.get(); }
    foundation::Mutex& screenMutex() RETURN_CAPABILITY(_screenMutex) { return _screenMutex; }
    IMessageWindow* messageWindow(MessageWindowKind kind);
    IRemoteSetupDialog* remoteSetupDialog() { return _setup.dialog(); }
    bool dragging() const { return _dragging; }
    const QFont& smallFont() const { return _smallFont; }
    std::int32_t voiceHandle() const;
    // Pictures the live path has drawn in the tile since Init.
    std::uint64_t livePictures(int tile) const;

    // The titles dialog over the recorder's titles (the setup road sends them when it answers
    // true); false before Init.
    bool editTitles(network::TitleInfo& titles);

    // Ask every connected recorder for exactly what the page shows: video for the cameras of its
    // visible tiles, audio for the selected tile's camera only (the others an empty mask).
    void sendLiveAudioMasks();
    void sendLiveVideoMasks();
    // Tells the playback session which cameras the page shows now; a page of none stops the
    // play. Nothing before the first positioned picture.
    void sendPlaybackChannelMask();
    // Bit (site camera mod 32) of every visible tile below the camera count and 32; bit 31 for
    // a visible tile without a site camera.
    foundation::BitMask32 playbackChannelMask() const;
    // The layout whose page holds the tiles of the mask, never below the current one.
    static std::int32_t layoutForCameras(foundation::BitMask32 tiles, std::int32_t current);
    bool eventListPending() const { return _eventListPending; }
    bool textInListPending() const { return _textInListPending; }

    // --- listener bases, filled by the media and backup roads
    void onAudioGrabbed(std::span<const std::uint8_t> samples, int sampleCount, int frameSize,
                        const codec::CodecInfo& codecInfo) override;
    void onAudioFrame(int handle, const codec::MediaFrame& frame) override;
    void onVideoFrame(int handle, const codec::MediaFrame& frame) override;
    void onAudioStopped(int handle, foundation::BitMask32 mask) override;
    void sectionListReceived(int handle, foundation::BitMask32 mask, const foundation::Interval& interval,
                             const std::vector<std::uint32_t>& sections) override;
    void audioReceived(int handle, const codec::MediaFrame& frame) override;
    void videoReceived(int handle, bool positionFrame, int speed, const codec::MediaFrame& frame) override;
    void textInReceived(int handle, const codec::TextInFrame& frame) override;
    void playbackStopped(int handle, int reason) override;
    void playStarted(int handle, int playType) override;
    void channelMaskChanged(int handle, foundation::BitMask32 mask) override;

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
    // Opens a session for the site's target and binds the slot's channel record; -1 answers
    // throw, an unresolvable address throws the resolver's exception.
    std::int32_t openLiveSession(const network::SessionTarget& target);
    // A site's session the client still holds, connecting or connected: connecting the site
    // again would open a second one and leave the first with no tile to close it through.
    static bool holdsSession(network::ClientFacade& client, std::int32_t handle);
    // Every tile of the mask below the camera count to the connection state, repainted.
    void setTilesConnection(foundation::BitMask<8> tiles, int state);
    // Every tile of the mask below the camera count back to the look of a tile no session
    // serves, as the loss of its session leaves it; the selected tile's sound stops.
    void resetLiveTiles(foundation::BitMask<8> tiles);
    void fireLiveDisconnected(std::string_view name, std::string_view address, std::string_view siteId,
                              std::uint32_t siteData, int reason);
    // A session is gone for the waits: unknown to the facade, or neither connected nor logged in.
    bool liveSessionClosed(std::int32_t handle);
    bool liveSessionsClosed();
    // Takes the tile out of its site; the site's last tile closes the session, waiting for it
    // without limit. False when the host gave the control up during the wait: it is gone.
    bool releaseLiveCamera(int tile);
    // Gives the site a session its target had before the host described its sites again, so
    // that a site keeps one session; false when there is none.
    bool adoptForgottenLiveSession(int site);
    // Closes the sessions of forgotten sites that no site took.
    void closeForgottenLiveSessions();

    // --- the live client's notices (UI thread)
    // The control's own message to connect a lost site again; wParam the lost handle.
    static constexpr std::uint32_t kReconnectLive = platform::kWmUser + 201;
    struct LiveSite {
        std::string name, address, id;
        std::uint32_t data = 0;
    };
    // The site texts of a handle; empty and 0 for a handle the table does not know.
    LiveSite liveSite(std::int32_t handle) const;
    // Shows the tiles connecting and opens a session for the site's target, which bind gives the
    // site. When it cannot be opened (the address does not resolve, every channel taken) the
    // tiles show disconnected and the host hears why: false then.
    bool connectLiveSite(foundation::BitMask<8> tiles, const network::SessionTarget& target,
                         const LiveSite& site, const std::function<void(std::int32_t)>& bind);
    void routeLiveNotices();
    void onLiveConnected(std::int32_t handle);
    void onLiveDisconnected(std::int32_t handle, int code);
    void onReconnectLive(std::int32_t oldHandle);
    void onLiveSystemInfo(std::int32_t handle, const network::RemoteSystemInfo& info);
    void onLiveCameraInfo(std::int32_t handle, const network::ICameraInfo& info);
    void onCameraInfoList(std::int32_t handle, const network::CameraInfo& list);
    void onCameraTitle(std::int32_t handle, int camera, const std::string& title);
    void onCameraStatus(std::int32_t handle, int camera, int status);
    void onCameraCovert(std::int32_t handle, int camera, int level);
    void onCameraPtzAvailable(std::int32_t handle, int camera, bool available);
    void onCameraVoiceAvailable(std::int32_t handle, int camera, bool available);
    void onLiveEvent(std::int32_t handle, const network::INetEventInfo& event);
    void onLivePtzPresetList(std::int32_t handle, const network::CameraPtzPresetListCommand& list);
    void onLiveAlarm(std::int32_t handle, const network::IAlarmCommand& alarm);
    void onLiveVoiceReady(std::int32_t handle, const network::VoiceReadyCommand& ready);
    void onLiveVoiceStopped(const network::VoiceStoppedCommand& stopped);
    // Decodes the frame's sound with the camera's adapter into the caller's buffer (each media
    // path keeps its own); length counts the bytes written. False when nothing is to be played.
    bool decodeAudio(int camera, const codec::MediaFrame& frame, std::span<std::uint8_t> buffer,
                     std::size_t& length);
    // A PTZ flag counts only when the session's login granted PTZ control.
    bool ptzAllowed(std::int32_t handle);
    // Runs change(n) for every tile that shows the site camera of the session, under the
    // screen's mutex.
    template <class Change>
    void forTilesOf(std::int32_t handle, int siteCamera, Change&& change);
    void stopVoice();
    // A tile index from outside, checked against the screen's camera count.
    bool isTile(int n) const;
    void repaint();
    void fireCameraClicked(int tile, QPoint point);
    // Runs what a wait put off, once the outermost wait returned; false when the control is gone.
    bool runDeferred();

    // --- the playback road (VelmoraPlayback*.cpp)
    struct PlaybackSite {
        std::string name, address, id;
        std::uint32_t data = 0;
        bool operator==(const PlaybackSite&) const = default;
    };
    // The site texts of a playback handle; empty and 0 for a handle the table does not know.
    PlaybackSite playbackSite(std::int32_t handle) const;
    void routePlaybackNotices();
    void firePlaybackDisconnected(std::string_view name, std::string_view address, std::string_view siteId,
                                  std::uint32_t siteData, int reason);
    // The local client keeps one storage open, under the one handle all its notices carry, and
    // each open closes the storage before: the other local sites holding that handle lose it,
    // their tiles are reset and the host hears that they closed. Else every one of them would
    // keep the handle of the site opened last, their tiles connected to its storage and its
    // notices named after the first of them.
    void dropOtherLocalSites(int opened, std::int32_t handle);
    // Each local open posts its connection and system-information notices under the same handle;
    // an open that replaced that storage before they were handled leaves them speaking of a
    // storage no longer open. A marker posted before every open, its number in wParam, tells
    // the handlers which open the notices that follow it came from.
    static constexpr std::uint32_t kLocalOpenStarts = platform::kWmUser + 202;
    void postLocalOpenMarker();
    bool isLocalHandle(std::int32_t handle) const;
    bool fromReplacedLocalOpen(std::int32_t handle) const;
    // A close posts its end of the storage after the marker of the open it closes; handled once
    // a later open was kept, that end is the earlier open's, not the one now open's.
    bool endsEarlierLocalOpen(std::int32_t handle) const;
    void onEarlierLocalOpenEnded(int code);
    void onPlaybackConnected(std::int32_t handle);
    void onPlaybackDisconnected(std::int32_t handle, int code);
    void onPlaybackSystemInfo(std::int32_t handle, const network::RemoteSystemInfo& info);
    void onTextInReceived(std::int32_t handle, const codec::TextInFrame& frame);
    // Selects the first tile that shows a camera of the mask and the smallest layout that shows
    // them all, then tells the host.
    void showEventCameras(foundation::BitMask32 mask, std::int32_t handle);
    void completePlayStart(const codec::VideoPlanes& planes, const codec::MediaFrame& frame);
    // Sets a title the frame carries on tile n when it differs; the event goes out after the
    // screen's mutex is released.
    void applyPlaybackTitle(std::int32_t handle, int n, const codec::MediaFrame& frame);
    bool decodePlaybackAudio(int camera, const codec::MediaFrame& frame, std::size_t& length);

    // First in, last out: the codecs and OpenAL outlive everything of the control.
    ProcessServicesUse _processServices;
    std::unique_ptr<ControlServices> _services;
    IVelmoraEvents* _events = nullptr;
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
    bool _voiceTransmission GUARDED_BY(_voiceMutex) = false;
    bool _aspectRatio = false;
    bool _messageVisible = true;
    bool _reconnectable = false;
    bool _dragDroppable = false;

    mutable foundation::Mutex _voiceMutex;
    std::int32_t _voiceHandle GUARDED_BY(_voiceMutex) = -1;
    // The session the capture thread sends to while voice runs, else -1. The capture thread
    // cannot take the voice mutex: its holder waits for that thread to end.
    std::atomic<std::int32_t> _voiceTarget{-1};
    // Each media path decodes into its own buffer; the capture thread encodes into its own.
    std::array<std::uint8_t, 32000> _liveAudioBuffer{};
    // Live and playback sound of one camera number pick the same adapter's audio decoder, each
    // from its own media thread, and a decoder takes one thread at a time. Held from the pick
    // to the decode's end; nothing is taken inside it but the adapter's own slot lock.
    foundation::Mutex _soundDecodeMutex;
    std::array<std::uint8_t, 50000> _voiceBuffer{};
    std::array<std::atomic<std::uint64_t>, kCameraSlots> _livePictures{};
    std::atomic<bool> _windowMovingSizing{false};
    // The live pacing lead for the layout shown, read by the media thread.
    std::atomic<std::int32_t> _liveLeadMs{-50};

    QFont _smallFont, _messageFont, _signFont;
    // Held around a change of selection, layout or tile order and what a media thread draws
    // across several of the screen's calls, so that both tables and the screen change together
    // for it. Taken before any lock of the screen; never held while the host's events fire.
    mutable foundation::Mutex _screenMutex ACQUIRED_BEFORE(screen::OsdAnimator::instance().mutex());
    Owned<screen::Screen> _screen;
    Owned<codec::AudioGrabber> _audioGrabber;
    Owned<codec::AudioPlayer> _audioPlayer;
    std::array<Owned<IMessageWindow>, 4> _messageWindows;
    // Sized for every tile a screen may count, whatever MaxCameraCount was at Init.
    std::array<std::unique_ptr<CameraFrameState>, kCameraSlots> _frameStates;
    std::array<std::unique_ptr<CameraFrameState>, kCameraSlots> _playbackFrameStates;
    // Live pictures, sound of both roads and voice capture.
    std::array<Owned<codec::CodecAdapter>, kCameraSlots> _codecAdapters;
    // Played pictures and the backup's preview. A decoder keeps its stream and the picture it
    // answered until that is drawn, after the live pacing's sleep: the live and the playback
    // media thread must never share one, and no lock can be held across that sleep.
    std::array<Owned<codec::CodecAdapter>, kCameraSlots> _playbackCodecAdapters;
    bool _hasCameraArrays = false;

    ImageStreamBuffer _screenshotBuffer;
    ImageStreamBuffer _playStartBuffer;

    // Tile drag.
    QPoint _press;
    bool _dragArmed = false;
    bool _dragging = false;
    int _dragSource = -1;

    Owned<network::SelectDispatcher> _liveDispatcher;
    Owned<netkit::BlockingQueue> _liveQueue;
    Owned<network::LiveClient> _liveClient;
    ConnectionTable _liveTable;
    // The sessions the sites had when InitLiveCamera forgot them, with their targets, until the
    // next ConnectLive gives them to the sites of the same recorder and account or closes them.
    std::vector<std::pair<std::int32_t, network::SessionTarget>> _forgottenLiveSessions;
    Owned<network::SelectDispatcher> _playbackDispatcher;
    Owned<network::PlaybackClient> _localPlaybackClient;
    Owned<network::RemotePlaybackClient> _remotePlaybackClient;
    network::PlaybackClient* _playbackClient = nullptr;  // not owned
    ConnectionTable _playbackTable;

    // The number of the last local open begun, of the last one that opened, and of the one
    // whose notices the UI thread is handling now.
    std::uint32_t _localOpensBegun = 0;
    std::uint32_t _localOpenKept = 0;
    std::uint32_t _localOpenHeard = 0;
    // The local site whose connection the host heard and whose end it has not heard yet.
    std::optional<PlaybackSite> _localSiteHeard;
    // Set by a list request, cleared by its answer: a continue meanwhile is dropped.
    bool _eventListPending = false;
    bool _textInListPending = false;
    // The playback audio path's own decode buffer (the live path keeps another).
    std::vector<std::uint8_t> _playbackAudioBuffer = std::vector<std::uint8_t>(32000);
    // The kind of the play request in effect (1 play, 2 step, 3 jump), from its start notice.
    std::atomic<int> _playKind{1};

    std::map<std::uint32_t, MessageRoute> _routes;
    int _waitDepth = 0;
    bool _cleanupDeferred = false;
    bool _releaseDeferred = false;

    // The roads, made after the routes they add theirs to.
    BackupRoad _backup{*this};
    SetupRoad _setup{*this};
};

}  // namespace velmora

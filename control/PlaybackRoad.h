#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/IVideoDecoder.h"
#include "control/CameraFrameState.h"
#include "control/ConnectionTable.h"
#include "control/ControlServices.h"
#include "control/automation/OleDate.h"
#include "control/image/ImageStreamBuffer.h"
#include "foundation/BitMask.h"
#include "network/protocol/playback/PlaybackClient.h"
#include "platform/UiLoop.h"

namespace velmora {

class ComEventInfo;
class ComTextInInfo;
class Variant;
class VelmoraCtrl;

// The control's playback: the one playback site (a recorder through the remote client, or a
// storage of this machine through the local one), its table of tiles, searches, plays and
// jumps, storages, the played pictures each tile draws with decoders of its own, and the first
// picture of a request handed to the host.
//
// Threads: the UI thread calls every member but the accessors, decodeVideo and the playback
// listener's, and builds and ends the clients and the tiles' decoders with the control's Init
// and Cleanup; the clients' notices reach it there through the control's UI loop. The listener is
// called by the client's threads, each named at its member below (the local client's own for a
// storage): videoReceived draws under the control's screen mutex, under which the UI thread
// changes the table's tiles; the other answers are posted on to the UI thread.
//
// Stop notices and requests: the wire numbers neither, so each stop notice carries the client's
// number of it to the UI thread, and each play, step, jump or pause of the host notes, under the
// state machine's mutex where the machine gives every notice, how many the client had given. A
// notice given before the host's latest request is the end of a request that one replaced: the
// host never hears it, so a window that follows every paused notice follows the recorder.
class PlaybackRoad final : public network::IPlaybackListener {
public:
    explicit PlaybackRoad(VelmoraCtrl& control);
    ~PlaybackRoad() override;
    PlaybackRoad(const PlaybackRoad&) = delete;
    PlaybackRoad& operator=(const PlaybackRoad&) = delete;

    // The UI thread, asserted in a debug build, down to sendChannelMask.
    // Init: each tile's key-frame gate and codec adapter, then the local client and the remote
    // client over its dispatcher; the remote one is in use.
    void makeTiles();
    void makeClients(platform::IUiLoop& window);
    // Cleanup: the clients stop before their dispatcher goes; then the tiles' decoders, and the
    // first picture's notice of a request that never showed one.
    void dropClients();
    void dropTiles();
    void dropPlayStart();

    // The automation methods of the road, as the control's face names them.
    void InitPlaybackCamera();
    void SetPlaybackCamera(std::int16_t screenCamera, std::string_view name, std::string_view addr,
                           std::int16_t port, std::string_view user, std::string_view passwd,
                           std::int16_t siteCamera, std::string_view siteID, std::uint32_t siteData);
    void ConnectPlayback();
    bool DisconnectPlaybackAll(bool waitable, std::uint32_t timeout);
    void RequestRecordingCalendar();
    void RequestRecordingTimeSlice(OleDate from, OleDate to);
    void Play(std::int32_t type, OleDate from, OleDate to, std::int32_t direction, std::int32_t argument);
    void Pause();
    void RequestRecordingSectionList(OleDate from, OleDate to);
    void RequestEventCalendar();
    void RequestEventList(OleDate from, OleDate to, std::uint32_t channelMask, std::uint32_t eventMask,
                          std::uint32_t maxItemCount);
    void RequestEventListContinue(std::uint32_t maxItemCount, bool forward);
    void JumpToEvent(ComEventInfo* event);
    void RequestTextInCalendar();
    void RequestTextInList(OleDate from, OleDate to, bool caseSensitive, const Variant& strings,
                           std::uint32_t maxItemCount);
    void RequestTextInListContinue(std::uint32_t maxItemCount, bool forward);
    void JumpToTextIn(ComTextInInfo* textIn);
    void RequestStorageList();
    void RequestStorageChange(std::string_view id);
    // The storages a pattern of files names (with the groups beside them), or the disks. Any
    // thread: it reads no state of the control.
    static Variant GetLocalStorageInfo(std::string_view path);

    // Tells the playback session which cameras the page shows now; a page of none stops the
    // play. Nothing before the first positioned picture.
    void sendChannelMask();
    // Bit (site camera mod 32) of every visible tile below the camera count and 32; bit 31 for
    // a visible tile without a site camera. The UI thread.
    foundation::BitMask32 channelMask() const;

    // Any thread: the table locks itself; the rest is set at Init and reset at Cleanup while no
    // media thread runs. The pending flags: the UI thread.
    ConnectionTable& table() { return _playbackTable; }
    // The client in use (the remote one until a storage opens); null outside Init.
    network::PlaybackClient* client() { return _playbackClient; }
    network::RemotePlaybackClient* remoteClient() { return _remotePlaybackClient.get(); }
    // A tile's key-frame gate on this road: a tile may be in both tables at once, and each
    // road's decoder starts on its own stream's key frame.
    CameraFrameState* frameState(int tile);
    // Decodes the frame with the tile's own adapter of this road (the played pictures' and the
    // backup's preview); false when nothing is to be drawn. The playback media thread.
    bool decodeVideo(const codec::MediaFrame& frame, int tile, codec::VideoPlanes& planes);
    bool eventListPending() const { return _eventListPending; }
    bool textInListPending() const { return _textInListPending; }

    // --- IPlaybackListener; tests stand in for the client's threads from their own.
    // The thread that read the reply (the dispatcher's worker, or the local client's).
    void sectionListReceived(int handle, foundation::BitMask32 mask, const foundation::Interval& interval,
                             const std::vector<std::uint32_t>& sections) override;
    // The playback media thread, one block at a time.
    void audioReceived(int handle, const codec::MediaFrame& frame) override;
    void videoReceived(int handle, bool positionFrame, int speed, const codec::MediaFrame& frame) override;
    void textInReceived(int handle, const codec::TextInFrame& frame) override;
    void playbackStopped(int handle, int reason) override;
    // Under the state machine's mutex: the thread that hands it a request's first frame (the
    // dispatcher's worker, or the local client's) ...
    void playStarted(int handle, int playType) override;
    // ... and the UI thread, whose sendChannelMask changes the cameras.
    void channelMaskChanged(int handle, foundation::BitMask32 mask) override;

private:
    struct PlaybackSite {
        std::string name, address, id;
        std::uint32_t data = 0;
        bool operator==(const PlaybackSite&) const = default;
    };
    // The site texts of a playback handle; empty and 0 for a handle the table does not know.
    PlaybackSite playbackSite(std::int32_t handle) const;
    // The tile's adapter of this road; null outside the slots or outside Init.
    codec::CodecAdapter* codecAdapter(int tile);
    void routePlaybackNotices();
    // Hands a play, step, jump or pause of the host to the client's state machine and, once the
    // machine took it, notes the stop notices the client had given before it. The UI thread.
    void requestOfHost(network::PlaybackClient& client,
                       const std::function<void(network::PlaybackStateMachine&)>& request);
    // The client whose notices carry the handle: the local client's is 0, a recorder session's
    // never is. Any thread; null outside Init.
    network::PlaybackClient* noticeClient(std::int32_t handle) const;
    // Whether the stop notice of that number, of the handle's client, was given before the
    // host's latest request to that client (0: a notice without a number, never). The UI thread.
    bool answersReplacedRequest(std::int32_t handle, std::uint32_t number) const;
    // error: for a local storage that did not open (reason 30), why (network::LocalOpenFailure);
    // else 0.
    void firePlaybackDisconnected(std::string_view name, std::string_view address, std::string_view siteId,
                                  std::uint32_t siteData, int reason, std::int32_t error = 0);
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
    // Resets every tile with the screen's flags under the control's screen mutex; the client's
    // threads, when a jump starts or a played stream is not found (taken after the state
    // machine's mutex, which nothing takes under the screen mutex).
    void resetPlayedTiles(int flags);
    // Sets a title the frame carries on tile n when it differs; the event goes out after the
    // control's screen mutex is released.
    void applyPlaybackTitle(std::int32_t handle, int n, const codec::MediaFrame& frame);

    VelmoraCtrl& _control;
    Owned<network::SelectDispatcher> _playbackDispatcher;
    Owned<network::PlaybackClient> _localPlaybackClient;
    Owned<network::RemotePlaybackClient> _remotePlaybackClient;
    network::PlaybackClient* _playbackClient = nullptr;  // not owned
    ConnectionTable _playbackTable;
    std::array<std::unique_ptr<CameraFrameState>, kCameraSlots> _frameStates;
    // A decoder keeps its stream and the picture it answered until that is drawn, after the
    // pacing's sleep: the live and the playback media thread must never share one, and no lock
    // can be held across that sleep.
    std::array<Owned<codec::CodecAdapter>, kCameraSlots> _codecAdapters;
    ImageStreamBuffer _playStartBuffer;

    // The number of the last local open begun, of the last one that opened, and of the one
    // whose notices the UI thread is handling now.
    std::uint32_t _localOpensBegun = 0;
    std::uint32_t _localOpenKept = 0;
    std::uint32_t _localOpenHeard = 0;
    // The local site whose connection the host heard and whose end it has not heard yet.
    std::optional<PlaybackSite> _localSiteHeard;
    // The stop notices the local and the remote client had given when the host's latest request
    // went to each; reset with the clients. The UI thread.
    std::uint32_t _localNoticesBeforeRequest = 0;
    std::uint32_t _remoteNoticesBeforeRequest = 0;
    // Set by a list request, cleared by its answer: a continue meanwhile is dropped.
    bool _eventListPending = false;
    bool _textInListPending = false;
    // The kind of the play request in effect (1 play, 2 step, 3 jump), from its start notice.
    std::atomic<int> _playKind{1};
};

}  // namespace velmora

#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/IVideoDecoder.h"
#include "control/CameraFrameState.h"
#include "control/ConnectionTable.h"
#include "control/ControlServices.h"
#include "control/LiveDecodeWorkers.h"
#include "control/LiveReconnects.h"
#include "foundation/BitMask.h"
#include "network/protocol/live/LiveClient.h"
#include "platform/UiLoop.h"

namespace velmora {

class ComCameraInfo;
class ComConnectionInfo;
class ComDvrStatus;
class Variant;
class VelmoraCtrl;

// The control's live view: one session per recorder through the live client, the table of the
// tiles' sites, the pictures each tile draws and the decoders it draws them with, PTZ, presets,
// alarms and the recorder's status as the host reads it back.
//
// Threads: the UI thread calls every member but the accessors and the frame callbacks, and builds
// and ends the client, the decode workers and the tiles' decoders with the control's Init and
// Cleanup; the live client's notices reach it there through the control's UI loop. The live
// media thread calls onVideoFrame and onAudioFrame (the sound road plays the sound). With the
// services' decode workers, onVideoFrame hands each tile's picture to the worker that owns the
// tile (LiveDecodeWorkers), which decodes and draws it; without them the media thread does. The
// drawing thread reads the table and draws what spans several of the screen's calls under the
// control's screen mutex, under which the UI thread changes the table's tiles. onAudioStopped
// comes on the UI thread, from the audio mask's update inside sendAudioMasks.
class LiveRoad final : public network::ILiveListener {
public:
    explicit LiveRoad(VelmoraCtrl& control);
    ~LiveRoad() override;
    LiveRoad(const LiveRoad&) = delete;
    LiveRoad& operator=(const LiveRoad&) = delete;

    // The UI thread, asserted in a debug build, down to sendVideoMasks.
    // Init: each tile's key-frame gate and codec adapter, then the dispatcher, the queue and the
    // client over the control's UI loop.
    void makeTiles();
    void makeClient(platform::IUiLoop& window);
    // Cleanup: the client stops before its dispatcher and queue go; then the tiles' decoders.
    void dropClient();
    void dropTiles();

    // The automation methods of the road, as the control's face names them.
    void InitLiveCamera();
    void SetLiveCamera(std::int16_t camera, std::string_view name, std::string_view addr, std::int16_t port,
                       std::string_view user, std::string_view passwd, std::int16_t siteCamera,
                       std::string_view siteID, std::uint32_t siteData);
    void ConnectLive();
    void LiveCameraDragDropped(ComConnectionInfo* connectionInfo, ComCameraInfo* cameraInfo);
    bool DisconnectLive(std::int16_t camera, bool waitable, std::uint32_t timeout);
    bool DisconnectLiveAll(bool waitable, std::uint32_t timeout);
    bool PtzAvailable(std::int16_t camera);
    bool VoiceAvailable(std::int16_t camera);
    void SendPtzCommand(std::int16_t camera, std::int32_t command, std::int32_t arg);
    void SendPtzPresetCommand(std::int16_t camera, std::int32_t command, std::int16_t id,
                              std::string_view label);
    void SendAlarmCommand(std::int16_t camera, std::int16_t ch, bool on);
    void SendAlarmResetCommand(std::int16_t camera);
    void GetLivePtzPresetLabels(std::int16_t camera, Variant* labels);
    void GetLiveDvrStatus(std::int16_t camera, ComDvrStatus* status);

    // Ask every connected recorder for exactly what the page shows: video for the cameras of its
    // visible tiles, audio for the selected tile's camera only (the others an empty mask).
    void sendAudioMasks();
    void sendVideoMasks();

    // Any thread: the table locks itself; the rest is set at Init and reset at Cleanup while no
    // media thread runs, or is atomic.
    ConnectionTable& table() { return _liveTable; }
    network::LiveClient* client() { return _liveClient.get(); }
    // The lost sites' reconnects and back-off; null outside Init. The UI thread.
    LiveReconnects* reconnects() { return _reconnects.get(); }
    // A tile's key-frame gate and pacing; null outside the slots or outside Init.
    CameraFrameState* frameState(int tile);
    // The tile's adapter: the live pictures', and the decoders of both roads' sound and the
    // voice's encoder (tile 0); null outside Init.
    codec::CodecAdapter* codecAdapter(int tile);
    // Pictures the road has drawn in the tile since Init.
    std::uint64_t livePictures(int tile) const;
    // The tile's pictures drawn and dropped to stay live, and their delays, since Init.
    LiveTileStatistics liveStatistics(int tile) const;
    // True once the decode workers (if any) have had every picture handed to them.
    bool liveDecodeIdle() const;

    // --- ILiveListener
    // The live media thread, one frame at a time; tests stand in for it from their own thread.
    void onAudioFrame(int handle, const codec::MediaFrame& frame) override;
    void onVideoFrame(int handle, const codec::MediaFrame& frame) override;
    // The UI thread (asserted): the client calls it from the audio mask's update.
    void onAudioStopped(int handle, foundation::BitMask32 mask) override;

    // The longest a drop waits for the session of the site it takes a tile from to close: as
    // long as the host's own closes wait, so that a recorder that never answers cannot hold the
    // UI thread.
    static constexpr std::uint32_t kReleaseWaitMs = 5000;

private:
    // The control's own message to connect a lost site again; wParam the lost handle.
    static constexpr std::uint32_t kReconnectLive = platform::kWmUser + 201;
    struct LiveSite {
        std::string name, address, id;
        std::uint32_t data = 0;
    };

    // Decodes, paces and draws the picture in tile n: the tile's drawing thread. afterDrop: the
    // tile's pictures since the last one drawn were dropped to stay live.
    void showTilePicture(int handle, int n, const codec::MediaFrame& frame, bool afterDrop);
    // Opens a session for the site's target and binds the slot's channel record; -1 answers
    // throw, an unresolvable address throws the resolver's exception.
    std::int32_t openLiveSession(const network::SessionTarget& target);
    // Every tile of the mask below the camera count back to the look of a tile no session
    // serves, as the loss of its session leaves it; the selected tile's sound stops.
    void resetLiveTiles(foundation::BitMask<8> tiles);
    void fireLiveDisconnected(std::string_view name, std::string_view address, std::string_view siteId,
                              std::uint32_t siteData, int reason);
    // A session is gone for the waits: unknown to the facade, or neither connected nor logged in.
    bool liveSessionClosed(std::int32_t handle);
    bool liveSessionsClosed();
    // Takes the tile out of its site; the site's last tile closes the session, waiting for it
    // kReleaseWaitMs at most: past that the session goes on closing by itself, its late notice
    // reports the site's end, and the tile is taken from it at once. False when the host gave
    // the control up during the wait: it is gone.
    bool releaseLiveCamera(int tile);
    // Gives the site a session its target had before the host described its sites again, so
    // that a site keeps one session; false when there is none.
    bool adoptForgottenLiveSession(int site);
    // Closes the sessions of forgotten sites that no site took.
    void closeForgottenLiveSessions();
    // The site texts of a handle; empty and 0 for a handle the table does not know.
    LiveSite liveSite(std::int32_t handle) const;
    // The site of the lost handle waits for its reconnect: its tiles show the disconnected icon
    // and why, in words; the host hears of the loss when a run of failures begins or its reason
    // changes, with the wait in the error argument (not 0: the control tries again by itself).
    void awaitReconnect(std::int32_t lostHandle, const LiveSite& site, int reason);
    // The host disconnects the sites waiting for a reconnect (the tiles of camera only, or all when
    // camera is -1): no session is left to close, so their loss is reported as the user's
    // request at once and they leave the table. Answers whether any did.
    bool endReconnects(std::int16_t camera);
    // Shows the tiles connecting and opens a session for the site's target, which bind gives the
    // site. When it cannot be opened (the address does not resolve, every channel taken) the
    // tiles show disconnected and the host hears why: false then.
    bool connectLiveSite(foundation::BitMask<8> tiles, const network::SessionTarget& target,
                         const LiveSite& site, const std::function<void(std::int32_t)>& bind);

    // --- the live client's notices (UI thread)
    void routeLiveNotices();
    void onLiveConnected(std::int32_t handle);
    void onLiveDisconnected(std::int32_t handle, int code);
    void onReconnectLive(std::int32_t oldHandle, std::intptr_t ticket);
    void onLiveSystemInfo(std::int32_t handle, const network::RemoteSystemInfo& info);
    void onLiveCameraInfo(std::int32_t handle, const network::ICameraInfo& info);
    void onCameraInfoList(std::int32_t handle, const network::CameraInfo& list);
    // Tiles of the session that ask for a camera from `count` on (cameras the recorder does not
    // have) leave it and show the disconnected icon.
    void dropMissingCameras(std::int32_t handle, int count);
    void onCameraTitle(std::int32_t handle, int camera, const std::string& title);
    void onCameraStatus(std::int32_t handle, int camera, int status);
    void onCameraCovert(std::int32_t handle, int camera, int level);
    void onCameraPtzAvailable(std::int32_t handle, int camera, bool available);
    void onCameraVoiceAvailable(std::int32_t handle, int camera, bool available);
    void onLiveEvent(std::int32_t handle, const network::INetEventInfo& event);
    void onLivePtzPresetList(std::int32_t handle, const network::CameraPtzPresetListCommand& list);
    void onLiveAlarm(std::int32_t handle, const network::IAlarmCommand& alarm);
    // A PTZ flag counts only when the session's login granted PTZ control.
    bool ptzAllowed(std::int32_t handle);
    // Runs change(n) for every tile that shows the site camera of the session, under the
    // control's screen mutex.
    template <class Change>
    void forTilesOf(std::int32_t handle, int siteCamera, Change&& change);

    VelmoraCtrl& _control;
    Owned<network::SelectDispatcher> _liveDispatcher;
    Owned<netkit::BlockingQueue> _liveQueue;
    std::unique_ptr<LiveDecodeWorkers> _decodeWorkers;
    Owned<network::LiveClient> _liveClient;
    std::unique_ptr<LiveReconnects> _reconnects;
    // Per site waiting for a reconnect, the reason the host last heard of.
    std::map<std::string, int> _retryReasons;
    // Per logged-in session, how many cameras its recorder listed: a tile that joins the session
    // later is checked against it, since the list is not sent again.
    std::map<std::int32_t, int> _listedCameras;
    // The host disconnected every site, or these, since it last connected: a loss still in the
    // loop then is reported, not connected again.
    bool _allBarred = false;
    std::set<std::string> _barredSites;
    ConnectionTable _liveTable;
    // The sessions the sites had when InitLiveCamera forgot them, with their targets, until the
    // next ConnectLive gives them to the sites of the same recorder and account or closes them.
    std::vector<std::pair<std::int32_t, network::SessionTarget>> _forgottenLiveSessions;
    // Sized for every tile a screen may count, whatever MaxCameraCount was at Init.
    std::array<std::unique_ptr<CameraFrameState>, kCameraSlots> _frameStates;
    std::array<Owned<codec::CodecAdapter>, kCameraSlots> _codecAdapters;
    std::array<std::atomic<std::uint64_t>, kCameraSlots> _livePictures{};
};

}  // namespace velmora

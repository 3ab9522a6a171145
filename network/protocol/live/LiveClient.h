#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "kit/BlockingQueue.h"
#include "kit/LoopingThread.h"
#include "network/protocol/ChannelRecord.h"
#include "network/protocol/live/LiveClientFacade.h"
#include "network/protocol/live/LiveMessages.h"
#include "platform/UiLoop.h"

namespace network {

// What the control does with live media. The frame callbacks run on the client's media
// dispatcher thread; the frame and its payload are valid for the call only. onAudioStopped
// runs on the thread that updated the audio mask (the control's UI thread).
class ILiveListener {
public:
    virtual ~ILiveListener() = default;
    virtual void onAudioFrame(int handle, const codec::MediaFrame& frame) = 0;
    virtual void onVideoFrame(int handle, const codec::MediaFrame& frame) = 0;
    virtual void onAudioStopped(int handle, foundation::BitMask32 mask) = 0;
};

// The control's connection to the live port of up to 64 recorders: the live facade on the
// "Live Dispatcher", one ChannelRecord per session slot, messages to the control's window, and
// a media dispatcher thread that takes every received frame from the media queue and hands it
// to the listener.
//
// Frames travel through the queue as one block each (4 bytes handle, the 64-byte header, the
// payload padded with zeros to a multiple of 4). A frame whose block can never fit the queue is
// dropped, traced and counted; the block buffer is at least as large as the largest block the
// queue holds, so nothing is ever cut. The queue blocks the dispatcher thread while the media
// dispatcher falls behind.
//
// The window, queue and listener belong to the control and must outlive the client's run
// (start to stop).
class LiveClient final : public LiveClientFacade {
public:
    static constexpr int kSessions = 64;
    static constexpr std::size_t kBlockHeader = 4 + 64;

    explicit LiveClient(Dispatcher& dispatcher);
    ~LiveClient() override;

    void start(platform::IUiLoop& window, netkit::BlockingQueue& queue, std::size_t blockSize,
               ILiveListener& listener);
    // Closes the queue, stops the facade (open connections end), then the media dispatcher.
    void stop() override;

    // Store and send the mask when the handle's connection is logged in and the mask changed.
    // The audio update always tells the listener's onAudioStopped, on this thread.
    void updateVideoChannelMask(int handle, foundation::BitMask32 mask);
    void updateAudioChannelMask(int handle, foundation::BitMask32 mask);
    // Sent when the handle's connection is logged in. These never throw: an unknown handle or a
    // full queue loses the request.
    void sendPtzCommand(int handle, const ICameraPtzCommand& command);
    void sendAlarmCommand(int handle, const IAlarmCommand& command);
    void sendVoiceCommand(int handle, const IVoiceCommand& command);
    // Disconnects every connection as asked by the user: each is reported with reason 301.
    void disconnectAll();

    ChannelRecord& record(int slot) { return _records[static_cast<std::size_t>(slot)]; }
    // Frames dropped because their block could never fit the queue.
    std::uint64_t droppedFrames() const { return _droppedFrames.load(std::memory_order_relaxed); }
    // Frames the listener threw on, each lost (the media dispatcher goes on); 0 when stopped.
    std::uint64_t listenerFailures() const;
    // Records that could not be read.
    std::uint64_t droppedRecords() const;

    // ---- notifications (dispatcher's worker)
    void onConnected(int handle, void* attachment) override;
    void onLoginOk(int handle, const LoginResult& result) override;
    void onLoginFailed(int handle, const LoginResult& result) override;
    void onFin(int handle, const FinOption& fin) override;
    void onSystemInfo(int handle, const RemoteSystemInfo& info) override;
    void onProductInfo(int handle, const ProductInfo& info) override;
    void onDisconnected(int handle, const SessionEvent* event, void* attachment) override;
    void onMediaFrame(int handle, const codec::MediaFrame& frame) override;
    void onCameraInfo(int handle, const ICameraInfo& info) override;
    void onEvent(int handle, const INetEventInfo& event) override;
    void onPtzPresetList(int handle, const CameraPtzPresetListCommand& list) override;
    void onAlarm(int handle, const IAlarmCommand& alarm) override;
    void onVoiceReady(int handle, const VoiceReadyCommand& ready) override;
    void onVoiceStopped(int handle, const VoiceStoppedCommand& stopped) override;

protected:
    // The slot's record, started afresh for the handle's connection.
    void* attachmentForSlot(int slot, int handle) override;

private:
    // The facade's start without a queue and a listener cannot serve this client.
    using LiveClientFacade::start;
    class MediaDispatcher;

    // The record of a logged-in connection; nullptr otherwise.
    ChannelRecord* loggedInRecord(int handle);
    // The record bound to the handle's session; nullptr for an unknown handle.
    ChannelRecord* recordOf(int handle);
    template <class Record>
    void postCopy(LiveMessage message, int handle, std::unique_ptr<Record> copy);

    std::array<ChannelRecord, kSessions> _records;
    platform::IUiLoop* _window = nullptr;
    netkit::BlockingQueue* _queue = nullptr;
    ILiveListener* _listener = nullptr;
    std::unique_ptr<MediaDispatcher> _mediaDispatcher;
    std::atomic<std::uint64_t> _droppedFrames{0};
};

}  // namespace network

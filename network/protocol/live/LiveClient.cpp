/*
 * Runs the client side of live viewing, with one ChannelRecord per session slot, and passes on
 * what arrives by two paths. Notifications such as events and alarms are copied and posted to the
 * window. Media frames are packed into blocks by onMediaFrame, queued, and unpacked on the
 * MediaDispatcher's thread, which calls the listener. Both ends share the block layout, so they
 * must change together. start sets the window, queue and listener before the facade runs, and stop
 * closes the queue before it waits for the threads.
 */
#include "network/protocol/live/LiveClient.h"

#include <algorithm>
#include <vector>

#include "foundation/Buffer.h"
#include "foundation/Trace.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/ListenerFaults.h"
#include "network/protocol/ProtocolExceptions.h"

namespace network {

using foundation::BitMask32;
using platform::makePayload;

// ---- the media dispatcher

// Takes frames out of the queue into its own block buffer and hands them to the listener.
class LiveClient::MediaDispatcher final : public netkit::LoopingThread {
public:
    // The block takes the larger of the two sizes, so that any message the queue accepts fits: a
    // blockSize of 1000 with a queue maximum of 4000 gives 4000.
    MediaDispatcher(netkit::BlockingQueue& queue, ILiveListener& listener, std::size_t blockSize)
        : LoopingThread("LiveClient::MediaDispatcher"),
          _queue(queue),
          _listener(listener),
          _block(std::max<std::size_t>(blockSize, queue.maxMessage())),
          _faults("LiveClient::MediaDispatcher") {}

    std::uint64_t listenerFailures() const { return _faults.count(); }

    void stop() override {
        // The stop request comes before the close, so a worker that the close releases from take
        // finds the loop already told to end.
        LoopingThread::stop();
        _queue.close();
    }

protected:
    void runOnce() override {
        const netkit::Taken taken = _queue.take(_block);
        if (taken.status == netkit::QueueStatus::done) {
            deliver(taken.length);
        }
        foundation::Thread::yield();
    }

private:
    void deliver(std::size_t length) {
        // kBlockHeader covers the handle and the frame header. Without this check the unsigned
        // subtraction below would wrap to a huge length for a short block.
        if (length < kBlockHeader) {
            return;
        }
        std::int32_t handle = 0;
        std::memcpy(&handle, _block.data(), sizeof handle);
        // Host byte order matches what onMediaFrame wrote; the block passes only between threads
        // of this process.
        foundation::Buffer header(_block.data() + 4, codec::MediaFrame::kHeaderSize,
                                  foundation::hostByteOrder());
        codec::MediaFrame frame;
        frame.readAt(header, 0);
        // The span still includes the padding, so it can be up to 3 bytes longer than the frame's
        // payload. A frame that refuses its data is dropped.
        if (!frame.setData(
                std::span<const std::uint8_t>(_block.data() + kBlockHeader, length - kBlockHeader))) {
            return;
        }
        // Every camera of every recorder shares this thread: a listener's failure costs its frame.
        _faults.deliver(handle, [&] {
            if (frame.kind() == codec::MediaFrame::kAudio) {
                _listener.onAudioFrame(handle, frame);
            } else if (frame.kind() == codec::MediaFrame::kVideo) {
                _listener.onVideoFrame(handle, frame);
            }
        });
    }

    // The queue and the listener are borrowed and must outlive this thread, which LiveClient::stop
    // joins.
    netkit::BlockingQueue& _queue;
    ILiveListener& _listener;
    std::vector<std::uint8_t> _block;
    ListenerFaults _faults;
};

// ---- the client

LiveClient::LiveClient(Dispatcher& dispatcher) : LiveClientFacade(kSessions, dispatcher) {}

LiveClient::~LiveClient() {
    // The threads must end while the records and this class's overrides still exist, since
    // callbacks use both.
    stop();
}

void LiveClient::start(platform::IUiLoop& window, netkit::BlockingQueue& queue, std::size_t blockSize,
                       ILiveListener& listener) {
    // Everything the callbacks read is set, and the consumer of the queue is running, before the
    // facade starts and can deliver anything.
    _window = &window;
    _queue = &queue;
    _listener = &listener;
    _mediaDispatcher = std::make_unique<MediaDispatcher>(queue, listener, blockSize);
    _mediaDispatcher->start();
    ClientFacade::start();
}

void LiveClient::stop() {
    // The dispatcher's worker may wait in put for room only the media dispatcher makes, and the
    // listener may have stopped taking: closing first releases that put, so the join ends.
    if (_queue != nullptr && _mediaDispatcher != nullptr) {
        _queue->close();
    }
    ClientFacade::stop();
    if (_mediaDispatcher != nullptr) {
        _mediaDispatcher->stop();
        _mediaDispatcher->join();
        // The failure count goes with the dispatcher, so listenerFailures answers 0 after a stop.
        _mediaDispatcher.reset();
    }
}

std::uint64_t LiveClient::listenerFailures() const {
    return _mediaDispatcher != nullptr ? _mediaDispatcher->listenerFailures() : 0;
}

std::uint64_t LiveClient::droppedRecords() const {
    // The downcast is not checked at run time: this client's analyzer must be a
    // LiveClientPacketAnalyzer.
    return static_cast<const LiveClientPacketAnalyzer&>(const_cast<LiveClient*>(this)->analyzer())
        .droppedRecords();
}

// ---- requests

ChannelRecord* LiveClient::recordOf(int handle) {
    // The attachment is the record pointer that attachmentForSlot handed out, so the two types
    // must stay the same. Callers must allow for null.
    return static_cast<ChannelRecord*>(attachment(handle));
}

ChannelRecord* LiveClient::loggedInRecord(int handle) {
    ChannelRecord* found = recordOf(handle);
    return found != nullptr && found->isLoggedIn() ? found : nullptr;
}

void* LiveClient::attachmentForSlot(int slot, int handle) {
    // A slot's record serves one connection after another. Binding it to the new handle lets later
    // mask updates be checked against the connection they were meant for.
    record(slot).bind(handle);
    return &record(slot);
}

void LiveClient::updateVideoChannelMask(int handle, BitMask32 mask) {
    // Checked and stored against this connection in one step: a close in between must not
    // leave the mask for the slot's next connection, whose first update would then send nothing.
    ChannelRecord* found = recordOf(handle);
    if (found != nullptr && found->updateVideoMask(handle, mask)) {
        quietly([&] { sendVideoChannelMask(handle, mask); });
    }
}

void LiveClient::updateAudioChannelMask(int handle, BitMask32 mask) {
    ChannelRecord* found = recordOf(handle);
    if (found != nullptr && found->updateAudioMask(handle, mask)) {
        quietly([&] { sendAudioChannelMask(handle, mask); });
    }
    // The listener is told even when there is no record or no mask had to be sent.
    if (_listener != nullptr) {
        _listener->onAudioStopped(handle, mask);
    }
}

void LiveClient::sendPtzCommand(int handle, const ICameraPtzCommand& command) {
    if (loggedInRecord(handle) != nullptr) {
        // The call names the base class because an unqualified one would come back to this
        // override and recurse without end. A command for a session that is not logged in is
        // dropped silently.
        quietly([&] { LiveClientFacade::sendPtzCommand(handle, command); });
    }
}

void LiveClient::sendAlarmCommand(int handle, const IAlarmCommand& command) {
    if (loggedInRecord(handle) != nullptr) {
        quietly([&] { LiveClientFacade::sendAlarmCommand(handle, command); });
    }
}

void LiveClient::sendVoiceCommand(int handle, const IVoiceCommand& command) {
    if (loggedInRecord(handle) != nullptr) {
        quietly([&] { LiveClientFacade::sendVoiceCommand(handle, command); });
    }
}

void LiveClient::disconnectAll() {
    for (int slot = 0; slot < kSessions; ++slot) {
        const int handle = handleOf(slot);
        if (handle >= 0) {
            // The request is recorded before the disconnect, so it is already in the record when
            // the close is reported.
            record(slot).requestClose(handle);
            disconnect(handle);
        }
    }
}

// ---- notifications

template <class Record>
void LiveClient::postCopy(LiveMessage message, int handle, std::unique_ptr<Record> copy) {
    // The caller's object is only a reference, so the message carries its own copy, whose
    // ownership passes to the payload. With no window the copy is simply freed.
    if (_window != nullptr) {
        _window->post(message, handle, 0, makePayload(std::move(copy)));
    }
}

void LiveClient::onConnected(int /*handle*/, void* attachment) {
    if (attachment != nullptr) {
        static_cast<ChannelRecord*>(attachment)->setConnected(true);
    }
}

void LiveClient::onLoginOk(int handle, const LoginResult& result) {
    if (auto* found = static_cast<ChannelRecord*>(attachment(handle))) {
        found->setLogin(result.code, static_cast<int>(result.firstValue), result.secondValue);
    }
    if (_window != nullptr) {
        _window->post(kLiveLoggedIn, handle, 0);
    }
}

void LiveClient::onLoginFailed(int handle, const LoginResult& result) {
    // The result is only stored here; unlike onLoginOk, nothing is posted to the window.
    if (auto* found = static_cast<ChannelRecord*>(attachment(handle))) {
        found->setLogin(result.code, static_cast<int>(result.firstValue), result.secondValue);
    }
}

void LiveClient::onProductInfo(int /*handle*/, const ProductInfo& /*info*/) {}

void LiveClient::onFin(int handle, const FinOption& fin) {
    postCopy(kLiveFin, handle, std::make_unique<FinOption>(fin));
}

void LiveClient::onSystemInfo(int handle, const RemoteSystemInfo& info) {
    postCopy(kLiveSystemInfo, handle, std::make_unique<RemoteSystemInfo>(info));
}

void LiveClient::onDisconnected(int handle, const SessionEvent* event, void* attachment) {
    const int reason = ChannelRecord::reasonOfClose(attachment, event);
    // Media still queued for connections that are all gone is of no use.
    if (_queue != nullptr && std::none_of(_records.begin(), _records.end(), [](const ChannelRecord& r) {
            return r.connected() || r.isLoggedIn();
        })) {
        _queue->clear();
    }
    if (_window != nullptr) {
        _window->post(kLiveDisconnected, handle, reason);
    }
}

void LiveClient::onMediaFrame(int handle, const codec::MediaFrame& frame) {
    if (_queue == nullptr) {
        return;
    }
    const std::size_t payload = static_cast<std::size_t>(frame.payloadSize());
    // The outer % 4 turns a padding of 4 into 0: a payload of 10 gets 2 zeros, and one of 8 gets
    // none.
    const std::size_t padding = (4 - payload % 4) % 4;
    if (kBlockHeader + payload + padding > _queue->maxMessage()) {
        _droppedFrames.fetch_add(1, std::memory_order_relaxed);
        foundation::tracePrintf("handle[%d] frame of %zu bytes dropped: larger than the media queue\n",
                                handle, payload);
        return;
    }
    const std::int32_t handleWord = handle;
    std::uint8_t header[codec::MediaFrame::kHeaderSize];
    foundation::Buffer headerBuffer(header, sizeof header, foundation::hostByteOrder());
    frame.writeHeader(headerBuffer);
    static constexpr std::uint8_t kZeros[3] = {};
    // The parts point at locals and at the frame's own data. Their order is what deliver unpacks:
    // the handle at 0, the frame header at 4, the payload at kBlockHeader.
    const std::span<const std::uint8_t> parts[] = {
        {reinterpret_cast<const std::uint8_t*>(&handleWord), sizeof handleWord},
        {header, sizeof header},
        {frame.data(), payload},
        {kZeros, padding},
    };
    // This can wait until the media dispatcher makes room, which holds up the thread that delivers
    // the frame; stop ends such a wait by closing the queue.
    _queue->put(parts);
}

void LiveClient::onCameraInfo(int handle, const ICameraInfo& info) {
    // Only the interface is known here, so clone makes the copy in the object's concrete type.
    postCopy(kLiveCameraInfo, handle, info.clone());
}

void LiveClient::onEvent(int handle, const INetEventInfo& event) {
    postCopy(kLiveEvent, handle, event.clone());
}

void LiveClient::onPtzPresetList(int handle, const CameraPtzPresetListCommand& list) {
    postCopy(kLivePtzPresetList, handle, std::make_unique<CameraPtzPresetListCommand>(list));
}

void LiveClient::onAlarm(int handle, const IAlarmCommand& alarm) {
    postCopy(kLiveAlarm, handle, alarm.clone());
}

void LiveClient::onVoiceReady(int handle, const VoiceReadyCommand& ready) {
    postCopy(kLiveVoiceReady, handle, std::make_unique<VoiceReadyCommand>(ready));
}

void LiveClient::onVoiceStopped(int handle, const VoiceStoppedCommand& stopped) {
    postCopy(kLiveVoiceStopped, handle, std::make_unique<VoiceStoppedCommand>(stopped));
}

}  // namespace network

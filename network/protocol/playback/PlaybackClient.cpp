#include "network/protocol/playback/PlaybackClient.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/Buffer.h"
#include "foundation/Trace.h"
#include "foundation/thread/Thread.h"
#include "kit/LoopingThread.h"
#include "mediaframe/MediaFrame.h"
#include "mediaframe/TextInFrame.h"
#include "network/protocol/ListenerFaults.h"
#include "network/protocol/playback/PlaybackStopCodes.h"

namespace network {

using foundation::BitMask32;
using foundation::Buffer;
using foundation::MutexLock;
using platform::makePayload;

namespace {

enum BlockKind : std::uint32_t { kMediaBlock = 0, kTextInBlock = 1, kStopBlock = 2 };

constexpr std::size_t kBlockHead = 12;                       // handle, kind, request generation
constexpr std::size_t kMediaHead = kBlockHead + 4 + 4 + 12;  // positionFrame, speed, position
constexpr std::size_t kTextInSize = 128;

std::uint32_t word(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

}  // namespace

// ---- the media dispatcher

// Takes blocks out of the queue into its own buffer, as large as the largest block the queue
// holds, and hands them to the listener.
class PlaybackClient::MediaDispatcher final : public netkit::LoopingThread {
public:
    MediaDispatcher(PlaybackClient& client, netkit::BlockingQueue& queue)
        : LoopingThread("PlaybackClient::MediaDispatcher"),
          _client(client),
          _queue(queue),
          _block(std::max<std::size_t>(0x40000, queue.maxMessage())),
          _faults("PlaybackClient::MediaDispatcher") {}

    std::uint64_t listenerFailures() const { return _faults.count(); }

    void stop() override {
        LoopingThread::stop();
        _queue.close();
    }

protected:
    void runOnce() override {
        const netkit::Taken taken = _queue.take(_block);
        if (taken.status == netkit::QueueStatus::done && taken.length >= kBlockHead) {
            // A listener's failure costs its block, never this thread.
            _faults.deliver(static_cast<int>(word(_block.data())), [&] { handle(taken.length); });
        }
        foundation::Thread::yield();
    }

private:
    void handle(std::size_t length) {
        const int owner = static_cast<int>(word(_block.data()));
        const std::uint32_t kind = word(_block.data() + 4);
        // Held for the callback, so that setListener can wait for its end.
        MutexLock delivering(_client._deliveryMutex);
        if (kind == kMediaBlock) {
            media(owner, length);
            return;
        }
        if (kind == kStopBlock && length >= kBlockHead + 4) {
            stop(owner);
            return;
        }
        IPlaybackListener* listener = _client.listener();
        if (listener == nullptr) {
            return;
        }
        if (kind == kTextInBlock && length >= kBlockHead + kTextInSize) {
            Buffer buffer(_block.data() + kBlockHead, kTextInSize, foundation::hostByteOrder());
            codec::TextInFrame frame;
            frame.read(buffer);
            listener->textInReceived(owner, frame);
        }
    }

    void stop(int owner) {
        const std::uint32_t number = word(_block.data() + 8);
        _client._stopNoticeInDelivery.store(number, std::memory_order_release);
        // Counted done whatever the listener does, so that a wait for the notices given never
        // outlives them.
        struct Done {
            PlaybackClient& client;
            std::uint32_t number;
            ~Done() { client._stopNoticesDone.store(number, std::memory_order_release); }
        } done{_client, number};
        if (IPlaybackListener* listener = _client.listener()) {
            listener->playbackStopped(owner, static_cast<int>(word(_block.data() + kBlockHead)));
        }
    }

    void media(int owner, std::size_t length) {
        if (length < kMediaHead + codec::MediaFrame::kHeaderSize) {
            return;
        }
        const bool positionFrame = word(_block.data() + kBlockHead) != 0;
        const int speed = static_cast<int>(word(_block.data() + kBlockHead + 4));
        MediaPosition position;
        position.first = word(_block.data() + kBlockHead + 8);
        position.second = word(_block.data() + kBlockHead + 12);
        position.third = word(_block.data() + kBlockHead + 16);
        Buffer header(_block.data() + kMediaHead, codec::MediaFrame::kHeaderSize,
                      foundation::hostByteOrder());
        codec::MediaFrame frame;
        frame.readAt(header, 0);
        const std::size_t payloadAt = kMediaHead + codec::MediaFrame::kHeaderSize;
        if (!frame.setData(std::span<const std::uint8_t>(_block.data() + payloadAt, length - payloadAt))) {
            return;
        }
        _client.deliverBlock(owner, word(_block.data() + 8), positionFrame, speed, position, frame);
    }

    PlaybackClient& _client;
    netkit::BlockingQueue& _queue;
    std::vector<std::uint8_t> _block;
    ListenerFaults _faults;
};

// ---- the client

PlaybackClient::PlaybackClient() : _machine(*this) {}

PlaybackClient::~PlaybackClient() = default;

void PlaybackClient::start(IPlaybackListener* listener, platform::IUiLoop& window) {
    _listener.store(listener, std::memory_order_release);
    _window = &window;
    _queue = std::make_unique<netkit::BlockingQueue>(kQueueBytes, 0x7FFFFFFF);
    _mediaDispatcher = std::make_unique<MediaDispatcher>(*this, *_queue);
    _mediaDispatcher->start();
    startService();
}

void PlaybackClient::stop() {
    if (_mediaDispatcher == nullptr) {
        return;
    }
    // The service's worker may wait in put for room only the media dispatcher makes, and the
    // listener may have stopped taking: closing first releases that put, so the stop ends.
    _queue->close();
    stopService();
    _mediaDispatcher->stop();
    _mediaDispatcher->join();
    _mediaDispatcher.reset();
    _queue.reset();
}

std::uint64_t PlaybackClient::listenerFailures() const {
    return _mediaDispatcher != nullptr ? _mediaDispatcher->listenerFailures() : 0;
}

void PlaybackClient::setListener(IPlaybackListener* listener) {
    // The media dispatcher reads the client's pointer, so one store redirects both. It reads the
    // pointer and calls the listener under the delivery mutex: taking it waits for the callback
    // in progress.
    _listener.store(listener, std::memory_order_release);
    MutexLock delivering(_deliveryMutex);
}

void PlaybackClient::handBackListener(IPlaybackListener* listener) {
    _listener.store(listener, std::memory_order_release);
}

void PlaybackClient::changeStorage(const std::string& /*name*/) {
    _machine.storageChangeRequested();
}

// ---- the state machine's context

void PlaybackClient::issueRequest(PlaybackStateMachine& /*machine*/, const PlaybackCommand& command) {
    {
        MutexLock lock(_mutex);
        if (_queue != nullptr) {
            _queue->clear();
        }
        _generation.fetch_add(1, std::memory_order_acq_rel);
        _stopRequested.store(false, std::memory_order_release);
    }
    switch (command.kind) {
        case PlaybackCommand::kPlay:
            play(command.playRequest);
            break;
        case PlaybackCommand::kJumpToPosition:
            jumpToPosition(command.position, command.value);
            break;
        case PlaybackCommand::kJumpToEvent:
            jumpToEvent(command.position, command.channelMask);
            break;
        case PlaybackCommand::kJumpToMediaId:
            jumpToMediaId(command.source, command.value, command.channelMask);
            break;
        default:
            break;
    }
}

void PlaybackClient::requestStop(PlaybackStateMachine& /*machine*/) {
    // Outdating the queued frames first lets the media dispatcher skip them without the mutex,
    // so a stop waits for one callback at most, not for the queue to drain.
    _generation.fetch_add(1, std::memory_order_acq_rel);
    MutexLock lock(_mutex);
    if (_queue != nullptr) {
        _queue->clear();
    }
    _stopRequested.store(true, std::memory_order_release);
    try {
        pause(_lastPosition);
    } catch (const foundation::Exception& e) {
        // The stop holds locally; a recorder that did not hear it is stopped by the next request.
        foundation::traceObject(&e);
    }
}

bool PlaybackClient::resume(PlaybackStateMachine& /*machine*/, BitMask32 mask) {
    MediaPosition position;
    foundation::DateTime time;
    int channel = -1;
    {
        MutexLock lock(_mutex);
        position = _lastPosition;
        time = _lastTime;
        channel = _lastChannel;
    }
    if (channel < 0) {
        return false;
    }
    {
        MutexLock lock(_mutex);
        _generation.fetch_add(1, std::memory_order_acq_rel);
        _stopRequested.store(false, std::memory_order_release);
    }
    if (mask.isSet(static_cast<unsigned>(channel)) && position.isKnown()) {
        jumpToPosition(position, 0);
    } else {
        jumpToNearPosition(position, time, 1, mask);
    }
    return true;
}

void PlaybackClient::notifyPlayStarted(PlaybackStateMachine& /*machine*/, const PlaybackCommand& command) {
    if (IPlaybackListener* target = listener()) {
        const int type =
            command.kind == PlaybackCommand::kPlay ? static_cast<int>(command.playRequest.type) : 3;
        target->playStarted(handle(), type);
    }
}

std::optional<PlaybackClient::MediaBlock> PlaybackClient::mediaBlock(const codec::MediaFrame& frame,
                                                                     bool positionFrame,
                                                                     const MediaPosition& position,
                                                                     const PlaybackCommand& command) {
    if (_queue == nullptr) {
        return std::nullopt;
    }
    std::int32_t speed = 0;
    if (command.kind == PlaybackCommand::kPlay && command.playRequest.type == PlayRequest::kPlay) {
        speed = static_cast<std::int32_t>(command.playRequest.argument);
        if (command.playRequest.direction == PlayRequest::kBackward) {
            speed = -speed;
        }
    }
    const std::size_t payload = static_cast<std::size_t>(frame.payloadSize());
    if (kMediaHead + codec::MediaFrame::kHeaderSize + payload + 3 > _queue->maxMessage()) {
        dropFrame(payload);
        return std::nullopt;
    }
    MediaBlock block;
    block.head = {static_cast<std::uint32_t>(handle()),
                  kMediaBlock,
                  _generation.load(std::memory_order_acquire),
                  positionFrame ? 1u : 0u,
                  static_cast<std::uint32_t>(speed),
                  position.first,
                  position.second,
                  position.third};
    Buffer headerBuffer(block.header.data(), block.header.size(), foundation::hostByteOrder());
    frame.writeHeader(headerBuffer);
    block.payload = std::span<const std::uint8_t>(frame.data(), payload);
    return block;
}

std::size_t PlaybackClient::maxMediaPayload() {
    // The queue's length prefix, the block's head and frame header, and the padding to a word.
    return kQueueBytes - 4 - kMediaHead - codec::MediaFrame::kHeaderSize - 3;
}

void PlaybackClient::dropFrame(std::size_t payload) {
    _droppedFrames.fetch_add(1, std::memory_order_relaxed);
    foundation::tracePrintf("playback frame of %zu bytes dropped: larger than the media queue\n", payload);
}

void PlaybackClient::putMediaBlock(const MediaBlock& block) {
    static constexpr std::uint8_t kZeros[3] = {};
    const std::span<const std::uint8_t> parts[] = {
        {reinterpret_cast<const std::uint8_t*>(block.head.data()), sizeof block.head},
        {block.header.data(), block.header.size()},
        block.payload,
        {kZeros, (4 - block.payload.size() % 4) % 4},
    };
    _queue->put(parts);
}

void PlaybackClient::mediaEvent(const codec::MediaFrame& frame, bool positionFrame,
                                const MediaPosition& position) {
    std::optional<MediaBlock> block;
    {
        // The block takes the request number under the machine's mutex, where every stop and
        // request changes it, so the number is the one of the request the machine answered for.
        MutexLock machineLock(_machine.mutex());
        if (const std::optional<PlaybackCommand> playing =
                _machine.mediaReceived(frame, positionFrame, position)) {
            block = mediaBlock(frame, positionFrame, position, *playing);
        }
    }
    // Should a stop or a new request come while this put waits for room, the media dispatcher
    // drops the block by its request number.
    if (block) {
        putMediaBlock(*block);
    }
}

void PlaybackClient::notifyStopped(PlaybackStateMachine& /*machine*/, int reason) {
    if (_queue == nullptr) {
        return;
    }
    const std::uint32_t number = _stopNoticesGiven.fetch_add(1, std::memory_order_acq_rel) + 1;
    const std::uint32_t block[] = {
        static_cast<std::uint32_t>(handle()), kStopBlock, number,
        static_cast<std::uint32_t>(reason == kStopEndOfData ? kStopEndOfRequest : reason)};
    _queue->put(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(block), sizeof block));
}

void PlaybackClient::notifyChannelMaskChanged(PlaybackStateMachine& /*machine*/, BitMask32 mask) {
    if (IPlaybackListener* target = listener()) {
        target->channelMaskChanged(handle(), mask);
    }
}

void PlaybackClient::setCurrentRequest(PlaybackStateMachine& /*machine*/, const PlayRequest& request) {
    MutexLock lock(_mutex);
    _currentRequest = request;
}

// ---- delivery on the media dispatcher thread

void PlaybackClient::deliverBlock(int handle, std::uint32_t generation, bool positionFrame, int speed,
                                  const MediaPosition& position, const codec::MediaFrame& frame) {
    if (generation != _generation.load(std::memory_order_acquire)) {
        return;
    }
    IPlaybackListener* target = nullptr;
    {
        MutexLock lock(_mutex);
        target = listener();
        // A block taken out of the queue just before a stop or a new request belongs to the old one.
        if (target == nullptr || _stopRequested.load(std::memory_order_acquire) ||
            generation != _generation.load(std::memory_order_acquire)) {
            return;
        }
        // The position is the frame's from the moment it is handed over, as a stop that comes
        // while the listener holds the picture back pauses after it.
        if (frame.kind() == codec::MediaFrame::kVideo && positionFrame) {
            _lastPosition = position;
            _lastMediaId = frame.id();
            _lastChannel = frame.channel();
            _lastTime = frame.dateTime();
        }
    }
    // The listener may hold a picture back for its time: outside the mutex, stops and requests
    // go on meanwhile.
    if (frame.kind() == codec::MediaFrame::kAudio) {
        target->audioReceived(handle, frame);
    } else if (frame.kind() == codec::MediaFrame::kVideo) {
        target->videoReceived(handle, positionFrame, speed, frame);
    }
}

// ---- what the client knows

MediaPosition PlaybackClient::lastPosition() const {
    MutexLock lock(_mutex);
    return _lastPosition;
}

std::uint64_t PlaybackClient::lastMediaId() const {
    MutexLock lock(_mutex);
    return _lastMediaId;
}

int PlaybackClient::lastChannel() const {
    MutexLock lock(_mutex);
    return _lastChannel;
}

foundation::DateTime PlaybackClient::lastTime() const {
    MutexLock lock(_mutex);
    return _lastTime;
}

PlayRequest PlaybackClient::currentRequest() const {
    MutexLock lock(_mutex);
    return _currentRequest;
}

RemoteSystemInfo PlaybackClient::systemInfo() const {
    MutexLock lock(_mutex);
    return _systemInfo;
}

// ---- messages

void PlaybackClient::post(std::uint32_t message, int handle, std::intptr_t value,
                          std::unique_ptr<platform::MessagePayload> payload) {
    if (_window != nullptr) {
        _window->post(message, handle, value, std::move(payload));
    }
}

void PlaybackClient::postConnected(int handle) {
    {
        MutexLock lock(_mutex);
        _lastPosition = MediaPosition();
    }
    _machine.connected();
    post(kPlaybackConnected, handle);
}

void PlaybackClient::postDisconnected(int handle, int reason) {
    if (_queue != nullptr && !isOpen()) {
        _queue->clear();
    }
    _machine.disconnected();
    post(kPlaybackDisconnected, handle, reason);
}

void PlaybackClient::postSystemInfo(const RemoteSystemInfo& info, int handle) {
    {
        MutexLock lock(_mutex);
        _systemInfo = info;
    }
    post(kPlaybackSystemInfo, handle, 0, makePayload(std::make_unique<RemoteSystemInfo>(info)));
}

void PlaybackClient::postRecordingCalendar(const std::set<foundation::Date>& dates, int handle) {
    post(kPlaybackRecordingCalendar, handle, 0,
         makePayload(std::make_unique<std::set<foundation::Date>>(dates)));
}

void PlaybackClient::postEventCalendar(const std::set<foundation::Date>& dates, int handle) {
    post(kPlaybackEventCalendar, handle, 0, makePayload(std::make_unique<std::set<foundation::Date>>(dates)));
}

void PlaybackClient::postTextInCalendar(const std::set<foundation::Date>& dates, int handle) {
    post(kPlaybackTextInCalendar, handle, 0,
         makePayload(std::make_unique<std::set<foundation::Date>>(dates)));
}

void PlaybackClient::postTimeTable(const std::vector<TimeSlice>& slices, int handle) {
    post(kPlaybackTimeTable, handle, 0, makePayload(std::make_unique<std::vector<TimeSlice>>(slices)));
}

void PlaybackClient::postEventList(const EventList& list, int handle) {
    post(kPlaybackEventList, handle, 0, makePayload(std::make_unique<EventList>(list)));
}

void PlaybackClient::postTextInList(const TextInList& list, int handle) {
    post(kPlaybackTextInList, handle, 0, makePayload(std::make_unique<TextInList>(list)));
}

void PlaybackClient::postStorageList(const RemoteStorageList& list, int handle) {
    post(kPlaybackStorageList, handle, 0, makePayload(std::make_unique<RemoteStorageList>(list)));
}

void PlaybackClient::queueTextIn(int handle, const codec::TextInFrame& frame) {
    if (_queue == nullptr) {
        return;
    }
    std::uint8_t block[kBlockHead + kTextInSize];
    const std::uint32_t head[] = {static_cast<std::uint32_t>(handle), kTextInBlock, 0};
    std::memcpy(block, head, sizeof head);
    Buffer buffer(block + kBlockHead, kTextInSize, foundation::hostByteOrder());
    frame.write(buffer);
    _queue->put(std::span<const std::uint8_t>(block, sizeof block));
}

}  // namespace network

#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "foundation/thread/Mutex.h"
#include "kit/BlockingQueue.h"
#include "network/protocol/CommonRecords.h"
#include "network/protocol/playback/PlaybackMessages.h"
#include "network/protocol/playback/PlaybackRecords.h"
#include "network/protocol/playback/PlaybackStateMachine.h"
#include "platform/UiLoop.h"

namespace codec {
class TextInFrame;
}

namespace network {

// What the control (or a backup agent in its place) does with played media. The handle is the
// remote client's session handle, 0 for the local client. Frames are valid for the call only.
//
// audioReceived and videoReceived run on the media dispatcher thread without the client's mutex,
// so a listener that holds a picture back for its time holds up no stop or request; they must
// never take the state machine's mutex. playStarted and channelMaskChanged run
// with the state machine's mutex held; playStarted comes before the first frame of a request
// reaches videoReceived. sectionListReceived runs on the thread that read the reply.
class IPlaybackListener {
public:
    virtual ~IPlaybackListener() = default;
    virtual void sectionListReceived(int handle, foundation::BitMask32 mask,
                                     const foundation::Interval& interval,
                                     const std::vector<std::uint32_t>& sections) = 0;
    virtual void audioReceived(int handle, const codec::MediaFrame& frame) = 0;
    // speed: the play speed, negative backward; 0 for steps and jumps.
    virtual void videoReceived(int handle, bool positionFrame, int speed, const codec::MediaFrame& frame) = 0;
    virtual void textInReceived(int handle, const codec::TextInFrame& frame) = 0;
    virtual void playbackStopped(int handle, int reason) = 0;
    virtual void playStarted(int handle, int playType) = 0;
    virtual void channelMaskChanged(int handle, foundation::BitMask32 mask) = 0;
};

// The base of the remote and the local playback client: the context of their state machine,
// the media queue and its dispatcher thread that hands frames to the listener, and the window
// messages. The control drives both through the same operations.
//
// Stop versus delivery: requestStop empties the queue and marks the stop under the client's
// mutex, and delivery tests the mark under the same mutex before it hands a frame over, then
// calls the listener without it. So once requestStop returned, no frame is handed over until
// the next request; only the one frame handed over before may still be in the listener's
// hands (a stop never waits for the listener). Media blocks also carry the number of the
// request they were queued under, so a block that was already taken out of the queue when a
// stop or a new request came is dropped too. Stop and text-in blocks pass regardless.
//
// A frame whose queue block could never fit the queue is dropped, traced and counted.
class PlaybackClient : public IPlaybackStateMachineContext {
public:
    static constexpr std::uint32_t kQueueBytes = 0x80000;

    PlaybackClient();
    ~PlaybackClient() override;
    PlaybackClient(const PlaybackClient&) = delete;
    PlaybackClient& operator=(const PlaybackClient&) = delete;

    // Creates the queue and the media dispatcher, then starts the service. The window must
    // outlive the run; the listener is not owned.
    void start(IPlaybackListener* listener, platform::IUiLoop& window);
    // Closes the queue, stops the service, then the media dispatcher; nothing when not started.
    virtual void stop();
    // Redirects the client's and the media dispatcher's listener together (backups do). Returns
    // once a callback of the media dispatcher to the old listener has ended, so that the caller
    // may destroy that listener; never call it from a thread the listener's callbacks wait for.
    void setListener(IPlaybackListener* listener);
    // The same without waiting: for a listener that gives the client back from inside its own
    // callback (the media dispatcher holds the delivery mutex there, so setListener would wait
    // for itself) or from a thread such a callback may wait for. The old listener may still be
    // inside a callback when this returns, so it must outlive the client's run.
    void handBackListener(IPlaybackListener* listener);
    IPlaybackListener* listener() const { return _listener.load(std::memory_order_acquire); }
    PlaybackStateMachine& machine() { return _machine; }

    // The stop notices carry no request number on the wire, so the client numbers them 1, 2, ...
    // in the order the machine gives them, under the machine's mutex, where every request is
    // issued too. A listener that takes the client over (a backup) tells by these numbers the
    // notices of requests sent before its own. Any thread.
    // The notices given so far; the last one's number.
    std::uint32_t stopNoticesGiven() const { return _stopNoticesGiven.load(std::memory_order_acquire); }
    // The notices the media dispatcher is done with (delivered, or dropped without a listener).
    std::uint32_t stopNoticesDone() const { return _stopNoticesDone.load(std::memory_order_acquire); }
    // The number of the notice whose playbackStopped runs; meaningful inside that callback.
    std::uint32_t stopNoticeInDelivery() const {
        return _stopNoticeInDelivery.load(std::memory_order_acquire);
    }

    // ---- the service behind the client
    virtual void startService() = 0;
    virtual void stopService() = 0;
    virtual void pause(const MediaPosition& position) = 0;
    virtual void play(const PlayRequest& request) = 0;
    virtual void jumpToPosition(const MediaPosition& position, std::uint64_t time) = 0;
    virtual void jumpToEvent(const MediaPosition& position, foundation::BitMask32 mask) = 0;
    virtual void jumpToMediaId(std::uint32_t source, std::uint64_t mediaId, foundation::BitMask32 mask) = 0;
    virtual void jumpToNearPosition(const MediaPosition& position, const foundation::DateTime& time,
                                    int value, foundation::BitMask32 mask) = 0;
    virtual int handle() const = 0;
    virtual int open(const std::string& host, std::uint16_t port, const std::string& user,
                     const std::string& password) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void requestRecordingCalendar() = 0;
    virtual void requestTimeTable(const foundation::Interval& interval, foundation::BitMask32 mask) = 0;
    virtual void requestSectionList(const foundation::Interval& interval, foundation::BitMask32 mask) = 0;
    virtual void requestEventCalendar() = 0;
    virtual void requestEventList(const EventListRequest& request) = 0;
    virtual void requestEventListContinue(std::uint32_t count, bool forward) = 0;
    virtual void requestTextInCalendar() = 0;
    virtual void requestTextInList(const foundation::Interval& interval,
                                   const std::vector<std::string>& texts, bool caseSensitive,
                                   std::uint32_t count) = 0;
    virtual void requestTextInListContinue(std::uint32_t count, bool forward) = 0;
    virtual void setPlaybackInterval(const foundation::Interval& interval) = 0;
    virtual void requestStorageList() = 0;
    // Tells the state machine that a storage change was asked for.
    virtual void changeStorage(const std::string& name);

    // ---- IPlaybackStateMachineContext
    void issueRequest(PlaybackStateMachine& machine, const PlaybackCommand& command) override;
    void requestStop(PlaybackStateMachine& machine) override;
    bool resume(PlaybackStateMachine& machine, foundation::BitMask32 mask) override;
    void notifyPlayStarted(PlaybackStateMachine& machine, const PlaybackCommand& command) override;
    void notifyStopped(PlaybackStateMachine& machine, int reason) override;
    void notifyChannelMaskChanged(PlaybackStateMachine& machine, foundation::BitMask32 mask) override;
    void setCurrentRequest(PlaybackStateMachine& machine, const PlayRequest& request) override;

    // What the client knows of the last position frame and the request in effect (read under
    // the client's mutex).
    MediaPosition lastPosition() const;
    std::uint64_t lastMediaId() const;
    int lastChannel() const;
    foundation::DateTime lastTime() const;
    PlayRequest currentRequest() const;
    RemoteSystemInfo systemInfo() const;
    // Frames dropped because their block could never fit the queue.
    std::uint64_t droppedFrames() const { return _droppedFrames.load(std::memory_order_relaxed); }
    // The largest payload a frame's block can carry through the media queue.
    static std::size_t maxMediaPayload();
    // Blocks the listener threw on, each lost (the media dispatcher goes on); 0 when stopped.
    std::uint64_t listenerFailures() const;

protected:
    foundation::Mutex& clientMutex() const RETURN_CAPABILITY(_mutex) { return _mutex; }
    netkit::BlockingQueue* queue() { return _queue.get(); }

    void postConnected(int handle);
    void postDisconnected(int handle, int reason);
    void postSystemInfo(const RemoteSystemInfo& info, int handle);
    void postRecordingCalendar(const std::set<foundation::Date>& dates, int handle);
    void postEventCalendar(const std::set<foundation::Date>& dates, int handle);
    void postTextInCalendar(const std::set<foundation::Date>& dates, int handle);
    void postTimeTable(const std::vector<TimeSlice>& slices, int handle);
    void postEventList(const EventList& list, int handle);
    void postTextInList(const TextInList& list, int handle);
    void postStorageList(const RemoteStorageList& list, int handle);
    // Delivers a played frame to the state machine on the service thread. A frame the machine
    // answers for is put into the media queue after the machine's mutex is released, so that a
    // service thread waiting for room in a full queue never holds up the control's stops and
    // requests; the frame must stay valid for the call.
    void mediaEvent(const codec::MediaFrame& frame, bool positionFrame, const MediaPosition& position);
    void post(std::uint32_t message, int handle, std::intptr_t value = 0,
              std::unique_ptr<platform::MessagePayload> payload = nullptr);
    void queueTextIn(int handle, const codec::TextInFrame& frame);
    // A frame the service drops because it could never pass the queue: traced and counted.
    void dropFrame(std::size_t payload);

private:
    class MediaDispatcher;
    friend class MediaDispatcher;

    // A media block as mediaBlock builds it; the payload points into the frame.
    struct MediaBlock {
        std::array<std::uint32_t, 8> head{};  // handle, kind, generation, positionFrame, speed, position
        std::array<std::uint8_t, 64> header{};
        std::span<const std::uint8_t> payload;
    };
    // The block of a frame played under command, with the request number in effect (the caller
    // holds the machine's mutex); nothing when there is no queue or the frame can never fit.
    std::optional<MediaBlock> mediaBlock(const codec::MediaFrame& frame, bool positionFrame,
                                         const MediaPosition& position, const PlaybackCommand& command);
    void putMediaBlock(const MediaBlock& block);

    // Delivery of one media block on the media dispatcher thread.
    void deliverBlock(int handle, std::uint32_t generation, bool positionFrame, int speed,
                      const MediaPosition& position, const codec::MediaFrame& frame);

    platform::IUiLoop* _window = nullptr;
    std::atomic<IPlaybackListener*> _listener{nullptr};
    std::unique_ptr<netkit::BlockingQueue> _queue;
    PlaybackStateMachine _machine;
    mutable foundation::Mutex _mutex;  // the client mutex
    // lock rule: guards no member (the listener is an atomic): the media dispatcher holds it from
    // reading the listener to the callback's end, and setListener takes it to wait for that end.
    // Nothing else takes it, so it orders before every other lock.
    foundation::Mutex _deliveryMutex;
    MediaPosition _lastPosition GUARDED_BY(_mutex);
    std::uint64_t _lastMediaId GUARDED_BY(_mutex) = 0;
    RemoteSystemInfo _systemInfo GUARDED_BY(_mutex);
    foundation::DateTime _lastTime GUARDED_BY(_mutex);
    int _lastChannel GUARDED_BY(_mutex) = -1;
    PlayRequest _currentRequest GUARDED_BY(_mutex);
    std::atomic<bool> _stopRequested{false};
    // Counts stops and requests: a media block is delivered only under the one it was queued in.
    std::atomic<std::uint32_t> _generation{0};
    std::atomic<std::uint32_t> _stopNoticesGiven{0};
    std::atomic<std::uint32_t> _stopNoticesDone{0};
    std::atomic<std::uint32_t> _stopNoticeInDelivery{0};
    std::unique_ptr<MediaDispatcher> _mediaDispatcher;
    std::atomic<std::uint64_t> _droppedFrames{0};
};

}  // namespace network

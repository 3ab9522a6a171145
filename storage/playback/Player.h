#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/BitMask.h"
#include "foundation/thread/Mutex.h"
#include "foundation/thread/Thread.h"
#include "kit/Condition.h"
#include "storage/PagePosition.h"
#include "storage/playback/IPlayerListener.h"
#include "storage/playback/PlaybackMessage.h"
#include "storage/playback/ResultSet.h"

namespace storage {

class Storage;

// A ring of PlaybackMessage copies: put waits while it is full, take while it is empty.
class PlaybackMessageQueue {
public:
    explicit PlaybackMessageQueue(std::size_t capacity);
    void put(const PlaybackMessage& message);
    PlaybackMessage take();

private:
    foundation::Mutex _mutex;
    netkit::Condition _notEmpty{_mutex};
    netkit::Condition _notFull{_mutex};
    std::unique_ptr<PlaybackMessage[]> _ring;
    const std::size_t _capacity;
    std::size_t _count GUARDED_BY(_mutex) = 0;
    std::size_t _head GUARDED_BY(_mutex) = 0;
    std::size_t _tail GUARDED_BY(_mutex) = 0;
};

// Plays a storage back on a thread of its own. The owner gives it a storage and posts
// requests; the thread carries each out with the storage's result set and hands the frames to
// the listener in batches, as fast as the listener takes them (pacing is the listener's).
// Every request taken ends with exactly one paused call, whatever ends it: one bad request
// never ends or hangs the thread. A media page that cannot be read costs its frames only:
// they are left out of the batches (with the rest of their group when the key frame is among
// them, since those pictures cannot be shown), each such page is logged once, and the request
// goes on with the next readable frame.
//
// Threads: start, stop, setStorage, releaseResultSet, post and the jumps run on the owner's
// threads; run, the handlers and every listener call on the player thread. A new request
// first interrupts the running one and waits until the thread has ended it, so never post
// from inside messageStarted or framesReady (see IPlayerListener). The result set is touched
// by the owner only while the player is idle. Stop the player before destroying what it
// reads; the destructor stops it too.
class Player final : public foundation::IRunnable {
public:
    // Which way a request walks the result set.
    enum class Walk { Forward, Backward };

    // Nothing runs yet.
    explicit Player(std::string_view threadName);
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The listener must outlive the thread. The owner of local playback passes false twice.
    void start(IPlayerListener& listener, bool lookahead, bool frameByFrame);
    // Idempotent; safe when the thread never started.
    void stop();
    // Makes the storage's result set and opens it at the end of its timeline. Call
    // releaseResultSet before giving another storage.
    void setStorage(Storage& storage);
    void releaseResultSet();
    // Queues a request, interrupting the running one first; a pause only interrupts. Before
    // start and once stop has begun the request is dropped: it never runs and gets no paused.
    void post(const PlaybackMessage& message);
    void jumpToPosition(const PagePosition& position, std::uint32_t sectionID);
    void jumpToEventWithTime(const PagePosition& position, std::uint32_t sectionID,
                             foundation::BitMask32 mask);
    void jumpToMediaID(std::uint32_t sectionID, foundation::BitMask32 mask, std::uint64_t id);
    void jumpToNearPosition(std::uint32_t sectionID, const PagePosition& position,
                            const foundation::DateTime& time, std::int32_t direction,
                            foundation::BitMask32 mask);

    void run() override;

    const foundation::Thread& thread() const { return _thread; }
    // True while a request waits to be interrupted; for diagnostics and tests.
    bool isInterruptRequested();

private:
    static constexpr std::uint32_t kIdle = 0;
    static constexpr std::uint32_t kBusy = 1;
    static constexpr std::uint32_t kInterruptRequested = 2;

    // Brings a busy player to idle; waits outside any other lock of ours.
    void interrupt(bool pause);
    void waitIdle() REQUIRES(_mutex);
    bool isInterrupted();
    void notifyPaused(const PlaybackMessage& message, std::uint32_t reason);
    // Hands the readable frames to the listener (none: nothing is handed, and the walk goes on).
    bool sendFrames(const PlaybackMessage& message, const FrameList& frames, const PagePosition& position);
    // Leaves out the frames whose media lie on an unreadable page; false when none is left.
    bool keepReadable(FrameList& frames);
    bool sendFrame(const PlaybackMessage& message, const TimelineElement& element,
                   const PagePosition& position);
    // Runs one request and answers its reason.
    std::uint32_t perform(PlaybackMessage& message);
    std::uint32_t dispatch(const PlaybackMessage& message);
    std::uint32_t endOfLoop(bool interrupted, std::uint32_t stopReason) const;
    std::uint32_t deliverOnce(const PlaybackMessage& message, const FrameList& frames,
                              const PagePosition& position);
    bool currentInRange(const PlaybackMessage& message, FrameList& frames, PagePosition& position);
    bool searchNear(const PlaybackMessage& message, bool forward);
    void gatherLookahead(FrameList& frames);

    bool advance(Walk walk, FrameList& frames, PagePosition& position, std::uint32_t& stopReason);
    bool advance(Walk walk, TimelineElement& element, PagePosition& position, std::uint32_t& stopReason);
    // Play at normal or frame-by-frame speed: every frame group, thinned by the speed.
    std::uint32_t playFrames(const PlaybackMessage& message, Walk walk);
    // Fast play: key frames only, thinned per channel.
    std::uint32_t playKeyFrames(const PlaybackMessage& message, Walk walk);
    // One picture on in the walk's direction.
    std::uint32_t stepPicture(const PlaybackMessage& message, Walk walk);
    std::uint32_t implJumpToBegin(const PlaybackMessage& message);
    std::uint32_t implJumpToEnd(const PlaybackMessage& message);
    std::uint32_t implJumpToTime(const PlaybackMessage& message);
    std::uint32_t implJumpToEvent(const PlaybackMessage& message);
    std::uint32_t implJumpToEventWithTime(const PlaybackMessage& message);
    std::uint32_t implJumpToPosition(const PlaybackMessage& message);
    std::uint32_t implJumpToNearPosition(const PlaybackMessage& message);
    std::uint32_t implJumpToMediaID(const PlaybackMessage& message);

    foundation::Thread _thread;
    Storage* _storage = nullptr;
    std::unique_ptr<ResultSet> _resultSet;
    IPlayerListener* _listener = nullptr;
    PlaybackMessageQueue _queue{1};
    foundation::Mutex _mutex;
    std::uint32_t _state GUARDED_BY(_mutex) = kIdle;
    netkit::Condition _idle{_mutex};
    foundation::BitMask32 _channelMask;
    PagePosition _lastDelivered;
    // The one-frame batch of the fast modes, kept for its room.
    FrameList _single;
    // The batch as handed out, unreadable frames left out; kept for its room.
    FrameList _readable;
    // The groups whose key frame keepReadable left out, per channel mask, for this batch.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> _lostGroups;
    // How many of the result set's unreadable pages are logged.
    std::size_t _loggedUnreadable = 0;
    bool _lookahead = false;
    bool _frameByFrame = false;
    bool _pauseFlag GUARDED_BY(_mutex) = false;
    // Between start and stop; posts outside it are dropped.
    bool _accepting GUARDED_BY(_mutex) = false;
    bool _started = false;
};

}  // namespace storage

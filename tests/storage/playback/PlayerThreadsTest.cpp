// The player thread over a recorded 16-camera container: what each request delivers and the
// one reason it ends with, interrupts by pause and by a new request, refused batches, thinning
// of the fast modes per channel, every jump, and requests that must not end the thread.
// Waits are on the listener's events; the time limits only guard against a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "storage/MediaElement.h"
#include "storage/StorageGroup.h"
#include "storage/TextInElement.h"
#include "storage/playback/Player.h"
#include "storage/playback/PlayerFrameBatch.h"
#include "tests/storage/PlaybackSupport.h"
#include "tests/storage/RecordingSupport.h"

namespace storage::testing {
namespace {

constexpr std::uint32_t kAllCameras = 0xFFFF;
constexpr auto kHangGuard = std::chrono::seconds(120);

struct Delivered {
    std::int32_t code = -1;
    std::vector<TimelineElement> frames;
    bool readBack = true;
    bool identified = true;  // every media payload names its stream frame
};

// Keeps every batch and reason; a test may hook into the calls.
class ListenerLog final : public IPlayerListener {
public:
    void messageStarted(PlaybackMessage& message) override {
        if (onStarted) {
            onStarted(message);
        }
    }
    bool framesReady(const PlaybackMessage& message, PlayerFrameBatch& batch) override {
        Delivered delivered;
        delivered.code = message.code;
        delivered.frames = batch.frames();
        for (const TimelineElement& element : batch.frames()) {
            if (element.kind() == 3) {
                TextInElement line;
                delivered.readBack = delivered.readBack && batch.readTextIn(element, line);
            } else {
                MediaElement media;
                const std::uint8_t* pieces[2];
                std::uint32_t lengths[2];
                const bool read = batch.readMedia(element, media, pieces, lengths);
                delivered.readBack = delivered.readBack && read;
                delivered.identified = delivered.identified && read &&
                                       strgworkload::checkPayload(joinPieces(pieces, lengths)).has_value();
            }
        }
        bool accept = true;
        std::size_t index = 0;
        {
            std::lock_guard lock(_mutex);
            index = _batches.size();
        }
        if (onFrames) {
            accept = onFrames(message, index);
        }
        std::lock_guard lock(_mutex);
        if (accept) {
            _batches.push_back(std::move(delivered));
        } else {
            _refused.push_back(std::move(delivered));
        }
        return accept;
    }
    void paused(const PlaybackMessage& message, std::uint32_t reason) override {
        {
            std::lock_guard lock(_mutex);
            _ends.emplace_back(message.code, reason);
            _changed.notify_all();
        }
        if (onPaused) {
            onPaused(message);
        }
    }

    // Waits until count requests have ended; false on the hang guard.
    bool waitForEnds(std::size_t count) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, kHangGuard, [&] { return _ends.size() >= count; });
    }
    std::vector<std::pair<std::int32_t, std::uint32_t>> ends() {
        std::lock_guard lock(_mutex);
        return _ends;
    }
    std::uint32_t lastReason() {
        std::lock_guard lock(_mutex);
        return _ends.empty() ? 99 : _ends.back().second;
    }
    std::vector<Delivered> batches() {
        std::lock_guard lock(_mutex);
        return _batches;
    }
    std::vector<Delivered> refused() {
        std::lock_guard lock(_mutex);
        return _refused;
    }
    void clear() {
        std::lock_guard lock(_mutex);
        _batches.clear();
        _refused.clear();
        _ends.clear();
    }

    std::function<void(PlaybackMessage&)> onStarted;
    std::function<bool(const PlaybackMessage&, std::size_t)> onFrames;
    std::function<void(const PlaybackMessage&)> onPaused;

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<Delivered> _batches;
    std::vector<Delivered> _refused;
    std::vector<std::pair<std::int32_t, std::uint32_t>> _ends;
};

std::map<std::uint64_t, IndexedFrame> byId(const std::vector<IndexedFrame>& frames) {
    std::map<std::uint64_t, IndexedFrame> map;
    for (const IndexedFrame& frame : frames) {
        map[frame.id] = frame;
    }
    return map;
}

PlaybackMessage request(std::int32_t code, std::uint32_t mask,
                        std::int32_t direction = PlaybackMessage::kForward, std::int32_t speed = 1) {
    PlaybackMessage message;
    message.code = code;
    message.channelMask = foundation::BitMask32(mask);
    message.direction = direction;
    message.speed = speed;
    return message;
}

class PlayerThreadsTest : public ::testing::Test {
protected:
    static const StreamRecording& recording() {
        static const StreamRecording recorded = recordStream(sixteenCameras(16), 8192);
        return recorded;
    }

    void SetUp() override {
        ASSERT_TRUE(_opened.opened());
        _player.start(_listener, false, false);
        _player.setStorage(_opened.storage());
    }
    void TearDown() override { _player.stop(); }

    // Posts and waits until the request has ended; answers its reason.
    std::uint32_t run(const PlaybackMessage& message) {
        const std::size_t before = _listener.ends().size();
        _player.post(message);
        EXPECT_TRUE(_listener.waitForEnds(before + 1));
        return _listener.lastReason();
    }
    std::vector<std::uint64_t> deliveredIds() {
        std::vector<std::uint64_t> ids;
        for (const Delivered& batch : _listener.batches()) {
            EXPECT_TRUE(batch.identified);
            for (const TimelineElement& element : batch.frames) {
                ids.push_back(element.id());
            }
        }
        return ids;
    }
    // Called on the player thread: holds a play's batch until another request interrupts it.
    void holdUntilInterrupted(const PlaybackMessage& message) {
        if (message.code == PlaybackMessage::kPlay) {
            while (!_player.isInterruptRequested()) {
                std::this_thread::yield();
            }
        }
    }
    const IndexedFrame& indexedAt(std::size_t i) { return recording().indexed.at(i); }
    std::size_t findIndexed(const std::function<bool(const IndexedFrame&)>& wanted, std::size_t from = 0) {
        for (std::size_t i = from; i < recording().indexed.size(); ++i) {
            if (wanted(recording().indexed[i])) {
                return i;
            }
        }
        ADD_FAILURE() << "no such frame";
        return 0;
    }

    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
    OpenedImage _opened{recording().image};
    ListenerLog _listener;
    Player _player{"LocalPlaybackPlayer"};
};

TEST_F(PlayerThreadsTest, KeepsItsWholeThreadName) {
    EXPECT_STREQ(_player.thread().name(), "LocalPlaybackPlayer");
}

TEST_F(PlayerThreadsTest, JumpToBeginThenPlayDeliversEveryFrameOfTheChannelsOnce) {
    for (std::uint32_t mask : {kAllCameras, 0x4u}) {
        _listener.clear();
        ASSERT_EQ(run(request(PlaybackMessage::kJumpToBegin, mask)), kReasonFinished);
        ASSERT_EQ(run(request(PlaybackMessage::kPlay, mask)), kReasonFinished);
        // A key frame the jump handed out comes again when the play owes it to its group:
        // the jump's read at the cursor does not count as a key that went out.
        std::vector<std::uint64_t> ids;
        std::set<std::uint64_t> seen;
        const auto oracle = byId(recording().indexed);
        for (std::uint64_t id : deliveredIds()) {
            if (!seen.insert(id).second) {
                EXPECT_EQ(oracle.at(id).frameIndex, 0) << "only a key frame comes twice";
                continue;
            }
            // Audio and text-in of a camera whose video is absent from a timeline page go
            // with that page when only that camera is asked for: compare video there.
            if (mask == kAllCameras || oracle.at(id).kind == 0) {
                ids.push_back(id);
            }
        }
        ASSERT_FALSE(ids.empty());
        // From the first key frame of the channels on, every frame they own, once, in order.
        std::vector<std::uint64_t> expected;
        bool started = false;
        for (const IndexedFrame& frame : recording().indexed) {
            started = started || (frame.kind == 0 && frame.frameIndex == 0 && masksMatch(mask, frame.mask));
            const std::uint32_t owner = frame.kind == 1 ? frame.secondMask : frame.mask;
            if (started && masksMatch(mask, owner) && (mask == kAllCameras || frame.kind == 0)) {
                expected.push_back(frame.id);
            }
        }
        EXPECT_EQ(ids, expected) << "mask " << mask;
    }
}

TEST_F(PlayerThreadsTest, RequestsThatCannotRunEndWithNothingDoneAndTheThreadGoesOn) {
    EXPECT_EQ(run(request(PlaybackMessage::kPlay, 0)), kReasonNothingDone);
    EXPECT_EQ(run(request(99, kAllCameras)), kReasonNothingDone);
    _listener.onStarted = [](PlaybackMessage&) { throw std::runtime_error("listener fault"); };
    EXPECT_EQ(run(request(PlaybackMessage::kStep, kAllCameras)), kReasonStorageException);
    _listener.onStarted = nullptr;
    // Speed 0 plays as speed 1.
    EXPECT_EQ(run(request(PlaybackMessage::kJumpToBegin, 1)), kReasonFinished);
    EXPECT_EQ(run(request(PlaybackMessage::kStep, 1, PlaybackMessage::kForward, 0)), kReasonFinished);
    EXPECT_EQ(_listener.batches().size(), 2u);
    // A request taken while the player holds no result set.
    _player.releaseResultSet();
    EXPECT_EQ(run(request(PlaybackMessage::kJumpToBegin, 1)), kReasonNothingDone);
    _player.setStorage(_opened.storage());
    EXPECT_EQ(run(request(PlaybackMessage::kJumpToEnd, 1)), kReasonFinished);
}

TEST_F(PlayerThreadsTest, PauseWhileIdleChangesNothing) {
    _player.post(request(PlaybackMessage::kPause, kAllCameras));
    EXPECT_EQ(run(request(PlaybackMessage::kStep, kAllCameras)), kReasonFinished);
    EXPECT_EQ(_listener.ends().size(), 1u);
}

TEST_F(PlayerThreadsTest, InterruptsEndThePlayWithPauseOrInterruptedAndTheNewRequestRuns) {
    ASSERT_EQ(run(request(PlaybackMessage::kJumpToBegin, kAllCameras)), kReasonFinished);
    // The listener holds each batch of a play until an interrupt is requested.
    _listener.onFrames = [this](const PlaybackMessage& message, std::size_t) {
        holdUntilInterrupted(message);
        return true;
    };
    _player.post(request(PlaybackMessage::kPlay, kAllCameras));
    _player.post(request(PlaybackMessage::kPause, kAllCameras));
    ASSERT_TRUE(_listener.waitForEnds(2));
    EXPECT_EQ(_listener.lastReason(), kReasonPaused);

    _listener.clear();
    // The new request interrupts the play, which ends first, with reason 6.
    _player.post(request(PlaybackMessage::kPlay, kAllCameras));
    _player.post(request(PlaybackMessage::kStep, kAllCameras));
    ASSERT_TRUE(_listener.waitForEnds(2));
    const auto ends = _listener.ends();
    EXPECT_EQ(ends[0], std::make_pair(PlaybackMessage::kPlay, std::uint32_t{kReasonInterrupted}));
    EXPECT_EQ(ends[1], std::make_pair(PlaybackMessage::kStep, std::uint32_t{kReasonFinished}));
}

TEST_F(PlayerThreadsTest, RefusedBatchEndsThePlayAndTheNextPlayResumesAtTheLastAcceptedFrame) {
    ASSERT_EQ(run(request(PlaybackMessage::kJumpToBegin, kAllCameras)), kReasonFinished);
    // Accept two batches of the play, refuse the third.
    _listener.onFrames = [](const PlaybackMessage&, std::size_t index) { return index != 3; };
    EXPECT_EQ(run(request(PlaybackMessage::kPlay, kAllCameras)), kReasonInterrupted);
    ASSERT_EQ(_listener.refused().size(), 1u);
    const std::uint64_t refused = _listener.refused()[0].frames.back().id();

    // A refused first batch leaves the set where the request started.
    _listener.onFrames = [](const PlaybackMessage&, std::size_t) { return false; };
    EXPECT_EQ(run(request(PlaybackMessage::kPlay, kAllCameras)), kReasonInterrupted);
    ASSERT_EQ(_listener.refused().size(), 2u);
    EXPECT_EQ(_listener.refused()[1].frames.back().id(), refused);
}

TEST_F(PlayerThreadsTest, PauseFlagStaysUntilANonPauseInterrupt) {
    ASSERT_EQ(run(request(PlaybackMessage::kJumpToBegin, kAllCameras)), kReasonFinished);
    _listener.onFrames = [this](const PlaybackMessage& message, std::size_t) {
        holdUntilInterrupted(message);
        return true;
    };
    _player.post(request(PlaybackMessage::kPlay, kAllCameras));
    _player.post(request(PlaybackMessage::kPause, kAllCameras));
    ASSERT_TRUE(_listener.waitForEnds(2));
    ASSERT_EQ(_listener.lastReason(), kReasonPaused);
    // A refusal now is reported as a pause (1), not as an interruption (6).
    _listener.onFrames = [](const PlaybackMessage&, std::size_t) { return false; };
    EXPECT_EQ(run(request(PlaybackMessage::kPlay, kAllCameras)), kReasonPaused);
}

TEST_F(PlayerThreadsTest, ListenerMayPostTheNextRequestFromPaused) {
    // From paused the player is idle: a post there queues at once and the thread takes it.
    _listener.onPaused = [this](const PlaybackMessage& message) {
        if (message.code == PlaybackMessage::kJumpToBegin) {
            _player.post(request(PlaybackMessage::kStep, kAllCameras));
        }
    };
    _player.post(request(PlaybackMessage::kJumpToBegin, kAllCameras));
    ASSERT_TRUE(_listener.waitForEnds(2));
    const auto ends = _listener.ends();
    EXPECT_EQ(ends[0], std::make_pair(PlaybackMessage::kJumpToBegin, std::uint32_t{kReasonFinished}));
    EXPECT_EQ(ends[1], std::make_pair(PlaybackMessage::kStep, std::uint32_t{kReasonFinished}));
}

TEST_F(PlayerThreadsTest, FastForwardThinsKeyFramesPerChannel) {
    const std::size_t start = findIndexed([](const IndexedFrame& f) { return f.kind == 0; });
    for (std::int32_t speed : {4, 16}) {
        _listener.clear();
        _player.jumpToPosition(indexedAt(start).position, 0);
        ASSERT_TRUE(_listener.waitForEnds(1));
        ASSERT_EQ(run(request(PlaybackMessage::kPlay, kAllCameras, PlaybackMessage::kForward, speed)),
                  kReasonFinished);
        const std::uint32_t step = speed >= 8 ? static_cast<std::uint32_t>(speed / 4) : 1;
        std::map<std::uint32_t, std::uint32_t> seen;
        std::vector<std::uint64_t> expected;
        for (std::size_t i = start + 1; i < recording().indexed.size(); ++i) {
            const IndexedFrame& f = indexedAt(i);
            if (f.kind == 0 && f.frameIndex == 0 && ++seen[f.mask] % step == 0) {
                expected.push_back(f.id);
            }
        }
        std::vector<std::uint64_t> ids = deliveredIds();
        ids.erase(ids.begin());  // the jump's frame
        EXPECT_EQ(ids, expected) << "speed " << speed;
    }
}

TEST_F(PlayerThreadsTest, BackwardPlayGivesKeyFramesAndTextNewestFirst) {
    ASSERT_EQ(run(request(PlaybackMessage::kJumpToEnd, kAllCameras)), kReasonFinished);
    _listener.clear();
    ASSERT_EQ(run(request(PlaybackMessage::kPlay, 0x1, PlaybackMessage::kBackward, 1)), kReasonFinished);
    std::vector<std::uint64_t> ids = deliveredIds();
    ASSERT_FALSE(ids.empty());
    for (std::size_t i = 1; i < ids.size(); ++i) {
        EXPECT_LT(ids[i], ids[i - 1]);
    }
    for (const Delivered& batch : _listener.batches()) {
        ASSERT_EQ(batch.frames.size(), 1u);
        const TimelineElement& e = batch.frames[0];
        EXPECT_TRUE((e.kind() == 0 && e.frameIndex() == 0 && e.channelMask() == 1) ||
                    (e.kind() == 3 && masksMatch(1, e.channelMask())));
    }
}

TEST_F(PlayerThreadsTest, EveryJumpDeliversItsTarget) {
    const std::vector<IndexedFrame>& indexed = recording().indexed;
    const std::size_t middle = indexed.size() / 2;
    // A predicted frame of camera 1 (bit 2) with index 2, inside the recording.
    const std::size_t predicted = findIndexed(
        [](const IndexedFrame& f) { return f.kind == 0 && f.mask == 2 && f.frameIndex == 2; }, middle);
    const IndexedFrame& target = indexedAt(predicted);
    const auto expectGroupOf = [&](const IndexedFrame& frame, const char* what) {
        ASSERT_EQ(_listener.batches().size(), 1u) << what;
        const std::vector<TimelineElement> frames = _listener.batches()[0].frames;
        ASSERT_EQ(frames.size(), frame.frameIndex + 1u) << what;
        EXPECT_EQ(frames.back().id(), frame.id) << what;
        EXPECT_EQ(frames.front().frameIndex(), 0) << what;
    };

    _listener.clear();
    _player.jumpToPosition(target.position, 0);
    ASSERT_TRUE(_listener.waitForEnds(1));
    EXPECT_EQ(_listener.lastReason(), kReasonFinished);
    expectGroupOf(target, "position");

    // The last video frame of the channel before an item ID.
    _listener.clear();
    _player.jumpToMediaID(0, foundation::BitMask32(2), indexedAt(predicted + 1).id);
    ASSERT_TRUE(_listener.waitForEnds(1));
    EXPECT_EQ(_listener.lastReason(), kReasonFinished);
    expectGroupOf(target, "media ID");

    // An event: its position, with an interval holding its group from the key frame (the
    // range test reads the first frame handed out); then one that does not.
    const IndexedFrame& key = indexedAt(findIndexed([&](const IndexedFrame& f) {
        return f.kind == 0 && f.mask == target.mask && f.group == target.group && f.frameIndex == 0;
    }));
    PlaybackMessage event = request(PlaybackMessage::kJumpToEvent, 2);
    event.position = target.position;
    event.interval = foundation::Interval(key.time, target.time);
    _listener.clear();
    EXPECT_EQ(run(event), kReasonFinished);
    expectGroupOf(target, "event");
    event.interval = foundation::Interval(indexed.front().time, indexed.front().time);
    _listener.clear();
    EXPECT_EQ(run(event), kReasonNothingDone);

    // An event whose position holds no picture falls back to the first video of its second.
    const std::size_t audio = findIndexed(
        [&](const IndexedFrame& f) { return f.kind == 1 && f.time.greaterThan(target.time); }, middle);
    const foundation::DateTime second = indexedAt(audio).time;
    const IndexedFrame& firstOfSecond = indexedAt(findIndexed(
        [&](const IndexedFrame& f) { return f.kind == 0 && masksMatch(2, f.mask) && f.time.equals(second); },
        0));
    _listener.clear();
    _player.jumpToEventWithTime(indexedAt(audio).position, 1, foundation::BitMask32(2));
    ASSERT_TRUE(_listener.waitForEnds(1));
    EXPECT_EQ(_listener.lastReason(), kReasonFinished);
    expectGroupOf(firstOfSecond, "event with time");

    // A time, forwards: the first video frame of the channel in the interval, with its group.
    PlaybackMessage time = request(PlaybackMessage::kJumpToTime, 2);
    time.sectionID = 1;
    time.interval = foundation::Interval(second, second.plusSeconds(5));
    _listener.clear();
    EXPECT_EQ(run(time), kReasonFinished);
    expectGroupOf(firstOfSecond, "time forwards");
    // Backwards: the last video frame of the channel before the interval's end.
    time.direction = PlaybackMessage::kBackward;
    _listener.clear();
    EXPECT_EQ(run(time), kReasonFinished);
    ASSERT_EQ(_listener.batches().size(), 1u);
    const TimelineElement last = _listener.batches()[0].frames.back();
    EXPECT_TRUE(last.dateTime().lessThan(time.interval.to()));
    for (const IndexedFrame& f : indexed) {
        if (f.kind == 0 && f.mask == 2 && f.time.lessThan(time.interval.to())) {
            EXPECT_LE(f.id, last.id());
        }
    }

    // Near a position: a video frame of the channel within the second. A step's first frame
    // decides, and a group goes out from its key: take a frame whose key shares its second.
    const std::size_t near = findIndexed(
        [&](const IndexedFrame& f) {
            if (f.kind != 0 || f.mask != 2 || f.frameIndex != 1) {
                return false;
            }
            for (const IndexedFrame& k : indexed) {
                if (k.kind == 0 && k.mask == 2 && k.group == f.group && k.frameIndex == 0) {
                    return k.time.equals(f.time);
                }
            }
            return false;
        },
        middle);
    for (std::int32_t direction : {PlaybackMessage::kForward, PlaybackMessage::kBackward}) {
        _listener.clear();
        _player.jumpToNearPosition(0, indexedAt(near).position, indexedAt(near).time, direction,
                                   foundation::BitMask32(2));
        ASSERT_TRUE(_listener.waitForEnds(1));
        EXPECT_EQ(_listener.lastReason(), kReasonFinished) << direction;
        ASSERT_EQ(_listener.batches().size(), 1u);
        const TimelineElement found = _listener.batches()[0].frames.back();
        EXPECT_TRUE(found.dateTime().equals(indexedAt(near).time));
        EXPECT_EQ(found.channelMask(), 2u);
    }

    // The two ends.
    _listener.clear();
    EXPECT_EQ(run(request(PlaybackMessage::kJumpToBegin, 2)), kReasonFinished);
    EXPECT_EQ(_listener.batches()[0].frames.back().id(),
              indexedAt(findIndexed([](const IndexedFrame& f) { return f.kind == 0 && f.mask == 2; })).id);
    _listener.clear();
    EXPECT_EQ(run(request(PlaybackMessage::kJumpToEnd, 2)), kReasonFinished);
    std::uint64_t lastOfChannel = 0;
    for (const IndexedFrame& f : indexed) {
        if (f.kind == 0 && f.mask == 2) {
            lastOfChannel = f.id;
        }
    }
    EXPECT_EQ(_listener.batches()[0].frames.back().id(), lastOfChannel);
}

TEST_F(PlayerThreadsTest, StepsMoveOnePictureEachWay) {
    const std::size_t at = findIndexed([](const IndexedFrame& f) { return f.kind == 0 && f.mask == 1; }, 400);
    _player.jumpToPosition(indexedAt(at).position, 0);
    ASSERT_TRUE(_listener.waitForEnds(1));
    _listener.clear();
    EXPECT_EQ(run(request(PlaybackMessage::kStep, 1, PlaybackMessage::kForward)), kReasonFinished);
    EXPECT_EQ(run(request(PlaybackMessage::kStep, 1, PlaybackMessage::kBackward)), kReasonFinished);
    const auto batches = _listener.batches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_GT(batches[0].frames.back().id(), indexedAt(at).id);
    EXPECT_LT(batches[1].frames.back().id(), batches[0].frames.back().id());
}

// A frame-by-frame player (as a host that steps through pictures starts it) plays at speeds
// up to 8 frame group by frame group in both directions, thinned by the speed: forwards with
// sound, backwards with pictures of the one channel only, newest first.
class FrameByFramePlayerTest : public PlayerThreadsTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(_opened.opened());
        _player.start(_listener, false, true);
        _player.setStorage(_opened.storage());
    }
};

TEST_F(FrameByFramePlayerTest, PlaysEachWayThinnedByTheSpeed) {
    struct Case {
        const char* name;
        std::int32_t direction;
        std::int32_t code;  // where the play starts
        bool sound;         // sound goes out too
    } cases[] = {
        {"forwards", PlaybackMessage::kForward, PlaybackMessage::kJumpToBegin, true},
        {"backwards", PlaybackMessage::kBackward, PlaybackMessage::kJumpToEnd, false},
    };
    constexpr std::int32_t kSpeed = 2;
    const auto oracle = byId(recording().indexed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(request(c.code, 0x1)), kReasonFinished);
        _listener.clear();
        ASSERT_EQ(run(request(PlaybackMessage::kPlay, 0x1, c.direction, kSpeed)), kReasonFinished);
        const std::vector<Delivered> batches = _listener.batches();
        ASSERT_GT(batches.size(), 10u);
        std::uint64_t previous = c.direction == PlaybackMessage::kForward ? 0 : UINT64_MAX;
        bool sawSound = false;
        for (const Delivered& batch : batches) {
            EXPECT_TRUE(batch.identified);
            const TimelineElement& first = batch.frames.front();
            const IndexedFrame& known = oracle.at(first.id());
            sawSound = sawSound || known.kind == 1;
            const std::uint32_t mask = known.kind == 1 ? known.secondMask : known.mask;
            EXPECT_TRUE(masksMatch(1, mask)) << first.id();
            EXPECT_TRUE(c.sound || known.kind == 0 || known.kind == 3) << first.id();
            if (batch.frames.size() == 1) {
                EXPECT_EQ(first.frameIndex() % kSpeed, 0) << first.id();
            }
            const std::uint64_t last = batch.frames.back().id();
            if (c.direction == PlaybackMessage::kForward) {
                EXPECT_GT(last, previous);
            } else {
                EXPECT_LT(last, previous);
            }
            previous = last;
        }
        EXPECT_EQ(sawSound, c.sound);
    }
}

// The listener records on, on the player thread between two batches, until the pages ahead of
// the play are overwritten: the play ends with reason 4.
TEST(PlayerOverwriteTest, PagesOverwrittenAheadOfThePlayEndItWithOverwritten) {
    strgio::PinnedEnvironment environment;
    ScopedStorageEnvironment scope(environment);
    constexpr std::uint64_t kPages = 48;
    RecordedImage recorded(4096, kPages * FileStorage::kContainerPageSize + 4096);
    const std::vector<std::uint8_t> payload(300, 7);
    std::uint32_t group = 0;
    int second = 0;
    const auto writeFrames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ++group;
            ++second;
            recorded.writer().video(1, group, 0, secondOf(7, second), payload);
        }
    };
    writeFrames(300);
    ListenerLog listener;
    bool overwritten = false;
    listener.onFrames = [&](const PlaybackMessage& message, std::size_t) {
        if (message.code == PlaybackMessage::kPlay && !overwritten) {
            overwritten = true;
            writeFrames(2000);
        }
        return true;
    };
    Player player("LocalPlaybackPlayer");
    player.start(listener, false, false);
    player.setStorage(recorded.storage());
    player.post(request(PlaybackMessage::kJumpToBegin, 1));
    ASSERT_TRUE(listener.waitForEnds(1));
    ASSERT_EQ(listener.lastReason(), kReasonFinished);
    player.post(request(PlaybackMessage::kPlay, 1));
    ASSERT_TRUE(listener.waitForEnds(2));
    EXPECT_TRUE(overwritten);
    EXPECT_EQ(listener.lastReason(), kReasonOverwritten);
    player.stop();
    recorded.finish();
}

// The player over a storage group: sections 1 and 3 on one member, 2 on the other, play
// through as one recording, and back.
TEST(PlayerGroupTest, GroupPlaysItsSectionsInOrderAcrossMembers) {
    strgio::PinnedEnvironment environment;
    ScopedStorageEnvironment scope(environment);
    SectionMember a(1);
    SectionMember b(1);
    a.recordSection(1);
    b.storage().raiseTimelineId(a.indexed().back().id + 1);
    b.recordSection(2);
    a.storage().raiseTimelineId(b.indexed().back().id + 1);
    a.recordSection(3);
    std::vector<std::uint64_t> expected;
    for (SectionMember* member : {&a, &b}) {
        for (const IndexedFrame& frame : member->indexed()) {
            expected.push_back(frame.id);
        }
    }
    std::sort(expected.begin(), expected.end());
    auto group = std::make_unique<StorageGroup>();
    group->addStorage(&a.storage(), false);
    group->addStorage(&b.storage(), false);

    ListenerLog listener;
    Player player("LocalPlaybackPlayer");
    player.start(listener, false, false);
    player.setStorage(*group);
    player.post(request(PlaybackMessage::kJumpToBegin, 1));
    ASSERT_TRUE(listener.waitForEnds(1));
    player.post(request(PlaybackMessage::kPlay, 1));
    ASSERT_TRUE(listener.waitForEnds(2));
    EXPECT_EQ(listener.lastReason(), kReasonFinished);
    std::vector<std::uint64_t> played;
    for (const Delivered& batch : listener.batches()) {
        EXPECT_TRUE(batch.readBack);
        for (const TimelineElement& element : batch.frames) {
            played.push_back(element.id());
        }
    }
    EXPECT_EQ(played, expected);

    listener.clear();
    player.post(request(PlaybackMessage::kJumpToEnd, 1));
    ASSERT_TRUE(listener.waitForEnds(1));
    player.post(request(PlaybackMessage::kPlay, 1, PlaybackMessage::kBackward));
    ASSERT_TRUE(listener.waitForEnds(2));
    EXPECT_EQ(listener.lastReason(), kReasonFinished);
    played.clear();
    for (const Delivered& batch : listener.batches()) {
        played.push_back(batch.frames.back().id());
    }
    std::reverse(played.begin(), played.end());
    EXPECT_EQ(played, expected);
    player.stop();
    group.reset();
}

TEST(PlayerLifeTest, StopIsSafeWithoutAThreadAndTwice) {
    Player player("LocalPlaybackPlayer");
    player.stop();
    player.stop();
    ListenerLog listener;
    player.start(listener, false, false);
    player.stop();
    player.stop();
    EXPECT_TRUE(listener.ends().empty());
}

}  // namespace
}  // namespace storage::testing

// The player beside other threads: playing a container's tail while the recorder writes it,
// and posts racing stops. Waits are on the listener's events; a watchdog turns a hang into a
// failure with a message instead of a stuck test run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "foundation/Trace.h"
#include "storage/FileStorage.h"
#include "storage/playback/Player.h"
#include "storage/playback/PlayerFrameBatch.h"
#include "tests/storage/PlaybackSupport.h"
#include "tests/storage/RecordingSupport.h"
#include "tools/strgio/MemoryIo.h"
#include "tools/strgworkload/driver/WorkloadDriver.h"

namespace storage::testing {
namespace {

constexpr auto kLiveHangGuard = std::chrono::seconds(300);
constexpr std::uint32_t kLiveCameras = 0xF;

// Aborts the test binary when not disarmed in time: a hung stop or post would otherwise hold
// the whole run until ctest's own time-out, with no word of where it hung.
class HangWatchdog {
public:
    explicit HangWatchdog(const char* what) : _what(what), _thread([this] { watch(); }) {}
    ~HangWatchdog() {
        {
            std::lock_guard lock(_mutex);
            _disarmed = true;
        }
        _changed.notify_all();
        _thread.join();
    }
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

private:
    void watch() {
        std::unique_lock lock(_mutex);
        if (!_changed.wait_for(lock, kLiveHangGuard, [this] { return _disarmed; })) {
            std::fprintf(stderr, "hang: %s did not end within the guard\n", _what);
            std::fflush(stderr);
            std::abort();
        }
    }

    const char* _what;
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _disarmed = false;
    std::thread _thread;
};

class LiveTraceSink final : public foundation::ITraceSink {
public:
    LiveTraceSink() { _previous = foundation::setTraceSink(this); }
    ~LiveTraceSink() override { foundation::setTraceSink(_previous); }
    void write(std::string_view line) override {
        // The reader's side only: the recorder traces a great deal.
        if (line.find("Track::") == std::string_view::npos &&
            line.find("ResultSet") == std::string_view::npos &&
            line.find("stopReason") == std::string_view::npos) {
            return;
        }
        std::lock_guard lock(_mutex);
        _lines.emplace_back(line);
        if (_lines.size() > 40) {
            _lines.erase(_lines.begin());
        }
    }
    std::string tail() {
        std::lock_guard lock(_mutex);
        std::string text;
        for (const std::string& line : _lines) {
            text += line + "\n";
        }
        return text;
    }

private:
    foundation::ITraceSink* _previous = nullptr;
    std::mutex _mutex;
    std::vector<std::string> _lines;
};

struct LiveFrame {
    std::uint64_t id = 0;
    std::uint32_t kind = 0;
    std::uint16_t frameIndex = 0;
};

// Notes every delivered frame, every started request and every end.
class LiveListener final : public IPlayerListener {
public:
    void messageStarted(PlaybackMessage& /*message*/) override {
        std::lock_guard lock(_mutex);
        ++_started;
        _changed.notify_all();
    }
    bool framesReady(const PlaybackMessage& /*message*/, PlayerFrameBatch& batch) override {
        std::lock_guard lock(_mutex);
        for (const TimelineElement& element : batch.frames()) {
            _frames.push_back({element.id(), element.kind(), element.frameIndex()});
        }
        _changed.notify_all();
        return true;
    }
    void paused(const PlaybackMessage& /*message*/, std::uint32_t reason) override {
        std::lock_guard lock(_mutex);
        _reasons.push_back(reason);
        _changed.notify_all();
    }

    bool waitForEnds(std::size_t count) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, kLiveHangGuard, [&] { return _reasons.size() >= count; });
    }
    bool waitForStarts(std::size_t count) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, kLiveHangGuard, [&] { return _started >= count; });
    }
    bool waitForFrames(std::size_t count) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, kLiveHangGuard, [&] { return _frames.size() >= count; });
    }
    std::size_t started() {
        std::lock_guard lock(_mutex);
        return _started;
    }
    std::vector<std::uint32_t> reasons() {
        std::lock_guard lock(_mutex);
        return _reasons;
    }
    std::vector<LiveFrame> frames() {
        std::lock_guard lock(_mutex);
        return _frames;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::size_t _started = 0;
    std::vector<std::uint32_t> _reasons;
    std::vector<LiveFrame> _frames;
};

PlaybackMessage liveRequest(std::int32_t code) {
    PlaybackMessage message;
    message.code = code;
    message.channelMask = foundation::BitMask32(kLiveCameras);
    message.direction = PlaybackMessage::kForward;
    message.speed = 1;
    return message;
}

// Posts and waits until the request has ended; answers its reason.
std::uint32_t runLive(Player& player, LiveListener& listener, const PlaybackMessage& message) {
    const std::size_t before = listener.reasons().size();
    player.post(message);
    EXPECT_TRUE(listener.waitForEnds(before + 1));
    const auto reasons = listener.reasons();
    return reasons.empty() ? 99 : reasons.back();
}

strgworkload::WorkloadOptions liveWorkload() {
    strgworkload::WorkloadOptions options;
    options.stream.seed = 11;
    options.stream.cameras = 4;
    options.stream.seconds = 1000000;
    options.stream.eventEvery = 5;
    options.stream.minPayload = 100;
    options.stream.maxPayload = 1500;
    options.frames = 1500;
    options.flushEvery = 40;
    // Nothing is overwritten under the play: the container has room for every frame.
    options.overwrite = false;
    return options;
}

TEST(PlayerLiveTailTest, PlaysTheTailWhileTheRecorderWritesInIdOrderUpToTheLastFlushedFrame) {
    strgio::PinnedEnvironment environment;
    ScopedStorageEnvironment scope{environment};
    HangWatchdog watchdog("the live-tail play");
    LiveTraceSink liveTrace;
    strgio::MemoryIo memory;
    FormatParameters parameters(foundation::UniqueID::zero());
    parameters.pageSize = 16384;
    parameters.recorderType = RecorderType::Recorder;
    parameters.description = "live";
    auto medium = strgworkload::WorkloadMedium::container(
        "live.strg", 2048 * FileStorage::kContainerPageSize + 4096, parameters, &memory);
    strgworkload::WorkloadDriver driver(medium->storage(), liveWorkload());
    // A flushed timeline to stand on before the player opens its result set.
    while (driver.flushes().empty()) {
        ASSERT_TRUE(driver.step());
    }

    LiveListener listener;
    Player player("LiveTailPlayer");
    player.start(listener, false, false);
    player.setStorage(medium->storage());
    ASSERT_EQ(runLive(player, listener, liveRequest(PlaybackMessage::kJumpToBegin)), kReasonFinished);

    // The recorder holds on halfway until the player has delivered past the jump, so that the
    // second half is written while plays read.
    const std::size_t afterJump = listener.frames().size();
    std::atomic<bool> recorded{false};
    std::thread recorder([&] {
        bool more = true;
        while (more && driver.framesWritten() < liveWorkload().frames / 2) {
            more = driver.step();
        }
        listener.waitForFrames(afterJump + 1);
        while (more) {
            more = driver.step();
        }
        recorded = true;
    });
    // Each play runs to the end the container shows at the time; the next one takes up there.
    std::uint32_t liveReason = kReasonFinished;
    while (!recorded.load() && liveReason == kReasonFinished) {
        liveReason = runLive(player, listener, liveRequest(PlaybackMessage::kPlay));
    }
    recorder.join();
    ASSERT_EQ(liveReason, kReasonFinished) << liveTrace.tail();
    ASSERT_FALSE(driver.refused());
    ASSERT_FALSE(driver.flushes().empty());
    const std::uint64_t flushedFrames = driver.flushes().back().frames;
    ASSERT_GT(flushedFrames, 0u);
    ASSERT_LE(flushedFrames, driver.frames().size());
    const std::uint64_t lastFlushed = driver.frames()[flushedFrames - 1].id;

    // The writer is done: plays go on while each one brings something new.
    std::size_t seenBefore = listener.frames().size();
    while (true) {
        ASSERT_EQ(runLive(player, listener, liveRequest(PlaybackMessage::kPlay)), kReasonFinished);
        const std::size_t seen = listener.frames().size();
        if (seen == seenBefore) {
            break;
        }
        seenBefore = seen;
    }
    player.stop();

    // In order: apart from a key frame the jump handed out and the play owed again, each ID
    // comes once and higher than every one before it.
    std::map<std::uint64_t, const strgworkload::FrameNote*> noted;
    for (const strgworkload::FrameNote& note : driver.frames()) {
        noted[note.id] = &note;
    }
    std::set<std::uint64_t> seen;
    std::uint64_t highest = 0;
    for (const LiveFrame& frame : listener.frames()) {
        ASSERT_TRUE(noted.contains(frame.id)) << frame.id;
        if (!seen.insert(frame.id).second) {
            EXPECT_TRUE(frame.kind == 0 && frame.frameIndex == 0)
                << "only a key frame comes twice: " << frame.id;
            continue;
        }
        ASSERT_GT(frame.id, highest) << "out of order";
        highest = frame.id;
    }
    // Up to the last flushed frame, every one from the first delivered on.
    ASSERT_FALSE(seen.empty());
    EXPECT_GE(highest, lastFlushed);
    for (const auto& [id, note] : noted) {
        if (id >= *seen.begin() && id <= lastFlushed) {
            EXPECT_TRUE(seen.contains(id)) << "missing " << id;
        }
    }
    EXPECT_TRUE(medium->close());
}

// ---- post racing stop ----

constexpr int kStopRounds = 100;
constexpr int kPostsPerRound = 24;

const StreamRecording& hammerRecording() {
    static const StreamRecording recorded = recordStream(sixteenCameras(8), 8192);
    return recorded;
}

TEST(PlayerStopRaceTest, PostAndStopFromTwoThreadsEveryStopReturnsAndEveryTakenRequestEndsOnce) {
    strgio::PinnedEnvironment environment;
    ScopedStorageEnvironment scope{environment};
    OpenedImage opened(hammerRecording().image);
    ASSERT_TRUE(opened.opened());
    HangWatchdog watchdog("post racing stop");
    const std::int32_t codes[] = {PlaybackMessage::kPlay, PlaybackMessage::kJumpToBegin,
                                  PlaybackMessage::kPause, PlaybackMessage::kPlay,
                                  PlaybackMessage::kJumpToEnd};
    for (int round = 0; round < kStopRounds; ++round) {
        LiveListener listener;
        Player player("StopRacePlayer");
        player.start(listener, false, false);
        player.setStorage(opened.storage());
        std::thread poster([&] {
            for (int i = 0; i < kPostsPerRound; ++i) {
                player.post(liveRequest(codes[i % std::size(codes)]));
            }
        });
        std::thread stopper([&] {
            // Half the rounds stop once a request runs, half at once: the stop lands before,
            // between and after posts.
            if (round % 2 == 0) {
                listener.waitForStarts(1);
            }
            player.stop();
            player.stop();
        });
        poster.join();
        stopper.join();
        // Every request the player took ended with exactly one paused; the rest were dropped.
        EXPECT_EQ(listener.reasons().size(), listener.started()) << "round " << round;
        EXPECT_FALSE(player.isInterruptRequested());
        // Posts after the stop return at once and start nothing.
        const std::size_t started = listener.started();
        player.post(liveRequest(PlaybackMessage::kPlay));
        player.post(liveRequest(PlaybackMessage::kPlay));
        EXPECT_EQ(listener.started(), started);
    }
}

}  // namespace
}  // namespace storage::testing

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "control/LiveDecodeWorkers.h"
#include "foundation/thread/Clock.h"
#include "mediaframe/MediaFrame.h"
#include "tests/support/HangGuard.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using network::testing::hangGuard;

// A video frame of payload bytes whose id says its place in its tile's stream.
struct Picture {
    std::vector<std::uint8_t> payload;
    codec::MediaFrame frame;

    Picture(std::uint64_t id, bool key, std::size_t bytes = 64)
        : payload(bytes, static_cast<std::uint8_t>(id)) {
        frame.setKind(codec::MediaFrame::kVideo);
        frame.setFrameType(key ? 0 : 1);
        frame.setId(id);
        frame.setDataSize(static_cast<std::uint32_t>(bytes));
        frame.setData(payload);
    }
};

// What the workers showed: per tile, the frame ids in order and the threads that showed them.
// show may be held: the next picture shown waits in show until the test releases it.
class Shown {
public:
    LiveDecodeWorkers::Show callback() {
        return [this](int, int tile, const codec::MediaFrame& frame) {
            std::unique_lock lock(_mutex);
            EXPECT_EQ(frame.codedData().size(), frame.dataSize());
            EXPECT_EQ(frame.codedData()[0], static_cast<std::uint8_t>(frame.id()));
            ids[tile].push_back(frame.id());
            threads[tile].insert(std::this_thread::get_id());
            ++_count;
            _changed.notify_all();
            _changed.wait(lock, [&] { return !_holding; });
        };
    }
    void hold() {
        std::lock_guard lock(_mutex);
        _holding = true;
    }
    void release() {
        std::lock_guard lock(_mutex);
        _holding = false;
        _changed.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, hangGuard(20s), [&] { return _count >= count; });
    }
    std::map<int, std::vector<std::uint64_t>> idsNow() {
        std::lock_guard lock(_mutex);
        return ids;
    }

    std::map<int, std::vector<std::uint64_t>> ids;
    std::map<int, std::set<std::thread::id>> threads;

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _holding = false;
    std::size_t _count = 0;
};

bool waitIdle(const LiveDecodeWorkers& workers) {
    const auto until = std::chrono::steady_clock::now() + hangGuard(20s);
    while (!workers.idle()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(LiveDecodeWorkers, EachTileIsShownInOrderByTheOneWorkerThatOwnsIt) {
    foundation::FakeClock clock(1000);
    foundation::ScopedClock installed(clock);
    Shown shown;
    constexpr int kTiles = 64, kPictures = 40;
    {
        LiveDecodeWorkers workers(4, 4096, 500, shown.callback());
        ASSERT_EQ(workers.count(), 4);
        for (int i = 0; i < kPictures; ++i) {
            for (int tile = 0; tile < kTiles; ++tile) {
                const Picture picture(static_cast<std::uint64_t>(i), i % 10 == 0);
                workers.hand(7, tile, picture.frame, clock.tick());
            }
        }
        ASSERT_TRUE(waitIdle(workers));
        for (int tile = 0; tile < kTiles; ++tile) {
            const auto statistics = workers.statistics(tile);
            EXPECT_EQ(statistics.dropped, 0u) << tile;
            EXPECT_EQ(statistics.delayP99Ms, 0u) << tile;
        }
    }
    std::vector<std::uint64_t> expected(kPictures);
    for (int i = 0; i < kPictures; ++i)
        expected[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(i);
    std::set<std::thread::id> all;
    for (int tile = 0; tile < kTiles; ++tile) {
        EXPECT_EQ(shown.ids[tile], expected) << tile;
        ASSERT_EQ(shown.threads[tile].size(), 1u) << tile;
        // Tiles of one worker's set share its thread; the four sets have four.
        EXPECT_EQ(*shown.threads[tile].begin(), *shown.threads[tile % 4].begin()) << tile;
        all.insert(*shown.threads[tile].begin());
    }
    EXPECT_EQ(all.size(), 4u);
}

TEST(LiveDecodeWorkers, PicturesLateAtTheirTurnAreDroppedToTheNextKeyFrameAndCounted) {
    foundation::FakeClock clock(1000);
    foundation::ScopedClock installed(clock);
    Shown shown;
    LiveDecodeWorkers workers(2, 4096, 500, shown.callback());
    shown.hold();
    const Picture first(0, true);
    workers.hand(7, 3, first.frame, clock.tick());
    ASSERT_TRUE(shown.waitFor(1));
    // While the worker is busy with the key frame, four pictures arrive; it comes to them 600 ms
    // later.
    for (std::uint64_t id = 1; id <= 4; ++id) {
        const Picture picture(id, id == 4);
        workers.hand(7, 3, picture.frame, clock.tick());
    }
    clock.advance(600);
    const Picture onTime(5, false);
    workers.hand(7, 3, onTime.frame, clock.tick());
    shown.release();
    ASSERT_TRUE(waitIdle(workers));
    EXPECT_EQ(shown.idsNow()[3], (std::vector<std::uint64_t>{0, 4, 5}));
    const auto statistics = workers.statistics(3);
    EXPECT_EQ(statistics.dropped, 3u);
    // Three pictures shown: at once, the late key frame 600 ms after it came, and at once.
    EXPECT_EQ(statistics.delayP50Ms, 0u);
    EXPECT_GE(statistics.delayP99Ms, 600u);
    EXPECT_LE(statistics.delayP99Ms, 600u + 600u / 16);
    // Another tile of the same worker lost nothing.
    EXPECT_EQ(workers.statistics(5).dropped, 0u);
}

TEST(LiveDecodeWorkers, HandingWaitsForRoomAtMostTheBoundAndTheTileStartsAgainAtAKeyFrame) {
    // The worker's clock stands still: no picture is late at its turn. The wait for room is
    // the bound's, in real time.
    foundation::FakeClock clock(1000);
    foundation::ScopedClock installed(clock);
    Shown shown;
    constexpr std::size_t kLarge = 256 * 1024;
    LiveDecodeWorkers workers(1, kLarge, 200, shown.callback());
    shown.hold();
    const Picture first(0, true, kLarge);
    workers.hand(1, 0, first.frame, clock.tick());
    ASSERT_TRUE(shown.waitFor(1));
    // The queue holds 128 pictures or a few megabytes, far fewer than these; the one that finds
    // no room within the bound is dropped.
    std::uint64_t id = 1;
    for (; id <= 200 && workers.statistics(0).dropped == 0; ++id) {
        const Picture picture(id, false, kLarge);
        workers.hand(1, 0, picture.frame, clock.tick());
    }
    ASSERT_EQ(workers.statistics(0).dropped, 1u);
    const std::uint64_t lastQueued = id - 2;
    const Picture skipped(id++, false, 64);
    workers.hand(1, 0, skipped.frame, clock.tick());
    EXPECT_EQ(workers.statistics(0).dropped, 2u);
    shown.release();
    ASSERT_TRUE(waitIdle(workers));
    const Picture key(id, true, 64);
    workers.hand(1, 0, key.frame, clock.tick());
    ASSERT_TRUE(waitIdle(workers));
    const auto ids = shown.idsNow()[0];
    ASSERT_EQ(ids.size(), lastQueued + 2);
    for (std::uint64_t i = 0; i <= lastQueued; ++i)
        EXPECT_EQ(ids[i], i);
    EXPECT_EQ(ids.back(), id);
}

TEST(LiveDecodeWorkers, StopReturnsWithPicturesQueuedAndShowsNoMore) {
    Shown shown;
    std::map<int, std::vector<std::uint64_t>> atStop;
    {
        LiveDecodeWorkers workers(3, 4096, 500, shown.callback());
        for (std::uint64_t id = 0; id < 2000; ++id) {
            const Picture picture(id, id % 25 == 0);
            workers.hand(1, static_cast<int>(id % 64), picture.frame, foundation::getTickCount());
        }
        workers.stop();
        atStop = shown.idsNow();
        workers.stop();
    }
    EXPECT_EQ(shown.idsNow(), atStop);
}

}  // namespace
}  // namespace velmora

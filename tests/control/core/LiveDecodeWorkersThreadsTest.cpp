#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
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

// A video frame of payload bytes whose id says its place in its tile's stream; with a media time
// in milliseconds when timestampMs is not 0.
struct Picture {
    std::vector<std::uint8_t> payload;
    codec::MediaFrame frame;

    Picture(std::uint64_t id, bool key, std::size_t bytes = 64, std::uint64_t timestampMs = 0)
        : payload(bytes, static_cast<std::uint8_t>(id)) {
        if (timestampMs != 0) {
            frame.setTimescale(1000);
            frame.setTimestamp(timestampMs);
        }
        frame.setKind(codec::MediaFrame::kVideo);
        frame.setFrameType(key ? 0 : 1);
        frame.setId(id);
        frame.setDataSize(static_cast<std::uint32_t>(bytes));
        frame.setData(payload);
    }
};

// What the workers showed: per tile, the frame ids in order and the threads that showed them,
// and the ids shown after a drop of their tile. show may be held: the next picture shown waits in
// show until the test releases it.
class Shown {
public:
    LiveDecodeWorkers::Show callback() {
        return [this](int, int tile, const codec::MediaFrame& frame, bool afterDrop) {
            std::unique_lock lock(_mutex);
            if (afterDrop)
                _afterDrop.insert(frame.id());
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
    std::set<std::uint64_t> afterDropNow() {
        std::lock_guard lock(_mutex);
        return _afterDrop;
    }

    std::map<int, std::vector<std::uint64_t>> ids;
    std::map<int, std::set<std::thread::id>> threads;

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _holding = false;
    std::size_t _count = 0;
    std::set<std::uint64_t> _afterDrop;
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
        // A round of one picture a tile at a time, as cameras at one rate send them: the queues
        // hold two a tile, so a worker that keeps up never finds its queue full.
        for (int i = 0; i < kPictures; ++i) {
            for (int tile = 0; tile < kTiles; ++tile) {
                const Picture picture(static_cast<std::uint64_t>(i), i % 10 == 0);
                workers.hand(7, tile, picture.frame, clock.tick());
            }
            ASSERT_TRUE(waitIdle(workers));
        }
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
    EXPECT_EQ(shown.afterDropNow(), (std::set<std::uint64_t>{4}));
    const auto statistics = workers.statistics(3);
    EXPECT_EQ(statistics.dropped, 3u);
    // Three pictures shown: at once, the late key frame 600 ms after it came, and at once.
    EXPECT_EQ(statistics.delayP50Ms, 0u);
    EXPECT_GE(statistics.delayP99Ms, 600u);
    EXPECT_LE(statistics.delayP99Ms, 600u + 600u / 16);
    // Another tile of the same worker lost nothing.
    EXPECT_EQ(workers.statistics(5).dropped, 0u);
}

// Runs hands on a thread of their own, as the media thread does, and answers whether they
// returned within the hang guard; then releases the held worker either way, so that they can.
bool handsReturnWhileHeld(Shown& shown, const std::function<void()>& hands) {
    std::promise<void> done;
    std::future<void> returned = done.get_future();
    std::thread media([&] {
        hands();
        done.set_value();
    });
    const bool inTime = returned.wait_for(hangGuard(20s)) == std::future_status::ready;
    shown.release();
    media.join();
    return inTime;
}

TEST(LiveDecodeWorkers, APictureThatFindsItsWorkersQueueFullIsDroppedToTheNextKeyFrameWithoutWaiting) {
    // Tiles 0 and 4 share worker 0 of four, which the test holds in its first picture's show
    // while the media thread fills its queue: with pictures of one tile until one finds no room,
    // then the row's pictures. Then the worker goes on and, once idle, takes the row's last
    // pictures. The bound is an hour and the clock stands still: no picture is late at its turn,
    // and a hand that waits for room waits past the hang guard. Steps: K and P a key and another
    // picture of tile 0, k and p of tile 4; shown, * marks a picture shown after its tile dropped.
    constexpr std::uint32_t kHour = 3'600'000;
    constexpr std::size_t kLarge = 1 << 20;
    const struct {
        const char* name;
        int fillTile;
        std::size_t fillBytes;
        const char* whileFull;
        const char* afterwards;
        const char* shown0;
        const char* shown4;
        std::uint64_t dropped0, dropped4;
    } cases[] = {
        {"the picture that finds no room is dropped and counted, and so are the tile's pictures up "
         "to its next key frame though room came back; the key frame is shown, then the rest",
         0, 64, "P", "PPKP", "*KP", "", 1 + 1 + 2, 0},
        {"a key frame that finds no room is dropped too: the tile waits for the next one", 0, 64, "K", "PKP",
         "*KP", "", 1 + 1 + 1, 0},
        {"every tile whose picture finds no room drops to its next key frame", 0, 64, "Pp", "pkPKp", "*K",
         "*kp", 1 + 1 + 1, 1 + 1},
        {"another tile of the worker that found room loses nothing", 4, 64, "", "PPkp", "PP", "*kp", 0, 1},
        {"a queue full by its bytes drops the same way", 0, kLarge, "P", "PKP", "*KP", "", 1 + 1 + 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        foundation::FakeClock clock(1000);
        foundation::ScopedClock installed(clock);
        Shown shown;
        LiveDecodeWorkers workers(4, kLarge, kHour, shown.callback());
        ASSERT_EQ(workers.workerOf(0), workers.workerOf(4));
        std::uint64_t nextId = 0;
        std::map<std::uint64_t, char> letters;
        const auto hand = [&](char step, std::size_t bytes = 64) {
            const int tile = (step == 'K' || step == 'P') ? 0 : 4;
            const Picture picture(nextId, step == 'K' || step == 'k', bytes);
            letters[nextId++] = step;
            workers.hand(1, tile, picture.frame, clock.tick());
        };
        shown.hold();
        hand('K');
        ASSERT_TRUE(shown.waitFor(1));
        const char fillStep = c.fillTile == 0 ? 'P' : 'p';
        const std::uint64_t firstFill = nextId;
        std::uint64_t fillDropped = 0;
        const bool returned = handsReturnWhileHeld(shown, [&] {
            for (int i = 0; i < 1000 && workers.statistics(c.fillTile).dropped == 0; ++i)
                hand(fillStep, c.fillBytes);
            fillDropped = nextId - 1;
            for (const char* step = c.whileFull; *step != '\0'; ++step)
                hand(*step);
        });
        ASSERT_TRUE(returned) << "the media thread waited for room";
        ASSERT_TRUE(waitIdle(workers));
        for (const char* step = c.afterwards; *step != '\0'; ++step)
            hand(*step);
        ASSERT_TRUE(waitIdle(workers));

        // What was queued before the drop is shown in order, once; of the row's pictures, what
        // each tile shows.
        const auto ids = shown.idsNow();
        const auto afterDrop = shown.afterDropNow();
        std::vector<std::uint64_t> queued, expectedQueued;
        std::string shown0, shown4;
        for (const auto tile : {0, 4}) {
            const auto found = ids.find(tile);
            if (found == ids.end())
                continue;
            for (const std::uint64_t id : found->second) {
                if (id == 0)
                    continue;
                if (id >= firstFill && id <= fillDropped) {
                    queued.push_back(id);
                    EXPECT_FALSE(afterDrop.contains(id)) << id;
                } else if (id > fillDropped) {
                    std::string& seen = tile == 0 ? shown0 : shown4;
                    if (afterDrop.contains(id))
                        seen += '*';
                    seen += letters.at(id);
                }
            }
        }
        for (std::uint64_t id = firstFill; id < fillDropped; ++id)
            expectedQueued.push_back(id);
        EXPECT_FALSE(expectedQueued.empty());
        EXPECT_EQ(queued, expectedQueued);
        EXPECT_EQ(ids.at(0).front(), 0u);
        EXPECT_EQ(shown0, c.shown0);
        EXPECT_EQ(shown4, c.shown4);
        EXPECT_EQ(workers.statistics(0).dropped, c.dropped0);
        EXPECT_EQ(workers.statistics(4).dropped, c.dropped4);
    }
}

TEST(LiveDecodeWorkers, ATileAheadOfItsMediaTimeByMoreThanTheBoundWaitsForRoomAndLosesNothing) {
    // A sender 20 minutes ahead of its media time, the bound 10: the clock stands still while the
    // pictures' media time runs on. The hand that finds the held worker's queue full waits
    // until the worker goes on.
    constexpr std::uint32_t kTenMinutes = 600'000;
    constexpr std::uint64_t kTwentyMinutes = 1'200'000;
    foundation::FakeClock clock(1000);
    foundation::ScopedClock installed(clock);
    Shown shown;
    LiveDecodeWorkers workers(4, 4096, kTenMinutes, shown.callback());
    shown.hold();
    const Picture first(0, true, 64, 1);
    workers.hand(1, 0, first.frame, clock.tick());
    ASSERT_TRUE(shown.waitFor(1));
    constexpr std::uint64_t kPictures = 60;  // the queue holds 32
    std::thread media([&] {
        for (std::uint64_t id = 1; id <= kPictures; ++id) {
            const Picture picture(id, false, 64, kTwentyMinutes + 40 * id);
            workers.hand(1, 0, picture.frame, clock.tick());
        }
    });
    const auto until = std::chrono::steady_clock::now() + hangGuard(20s);
    while (!workers.handWaiting(0) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    const bool waited = workers.handWaiting(0);
    shown.release();
    media.join();
    ASSERT_TRUE(waited);
    ASSERT_TRUE(waitIdle(workers));
    std::vector<std::uint64_t> expected(kPictures + 1);
    for (std::uint64_t id = 0; id <= kPictures; ++id)
        expected[id] = id;
    EXPECT_EQ(shown.idsNow()[0], expected);
    EXPECT_EQ(workers.statistics(0).dropped, 0u);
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

// The default count follows the processors the caller may run on, as a shared machine's
// affinity narrows them, and the workers run below the caller's priority, so that the threads
// feeding them and the UI thread are not kept waiting behind a worker on every processor.
TEST(LiveDecodeWorkers, OneWorkerAProcessorTheCallerMayRunOnEachBelowTheCallersPriority) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(LiveDecodeWorkers::defaultCount(), CPU_COUNT(&allowed));
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            processors.push_back(cpu);
    }
    for (const std::size_t narrowed : {std::size_t{1}, std::size_t{2}}) {
        if (narrowed > processors.size())
            continue;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (std::size_t i = 0; i < narrowed; ++i)
            CPU_SET(processors[i], &some);
        ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(LiveDecodeWorkers::defaultCount(), static_cast<int>(narrowed));
        ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
    }

    errno = 0;
    const int callerNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    ASSERT_EQ(errno, 0);
    std::mutex mutex;
    std::vector<int> workerNice;
    {
        LiveDecodeWorkers workers(2, 4096, 500, [&](int, int, const codec::MediaFrame&, bool) {
            errno = 0;
            const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
            const std::lock_guard lock(mutex);
            workerNice.push_back(errno == 0 ? nice : -100);
        });
        for (int tile = 0; tile < 2; ++tile) {
            const Picture picture(1, true);
            workers.hand(7, tile, picture.frame, foundation::processClock().tick());
        }
        ASSERT_TRUE(waitIdle(workers));
    }
    ASSERT_EQ(workerNice.size(), 2u);
    for (const int nice : workerNice) {
        EXPECT_GT(nice, callerNice);
        EXPECT_EQ(nice, std::min(19, callerNice + 5));
    }
}

}  // namespace
}  // namespace velmora

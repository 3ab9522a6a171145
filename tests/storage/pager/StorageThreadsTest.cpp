// The engine's shared objects under several threads: a page writer against readers taking
// copies, the pool, the track area, and the cache mutex after a failed read.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "foundation/thread/Mutex.h"
#include "storage/aio/IOException.h"
#include "storage/pager/MemoryPool.h"
#include "tests/storage/StorageFixture.h"
#include "tools/strgio/FaultIo.h"

namespace storage {
namespace {

// Each test sets threads on one shared object and turns a race into a count or flag, which the
// main thread reads after joining the workers or fetching their futures. Torn copies and shared
// pool blocks are found by filling memory with one byte value and looking for another. The
// take-over test instead forces one exact order with promises, because its buffer counts are
// settled only at certain points.
constexpr std::uint32_t kPageSize = 8192;

TEST(StorageThreadsTest, ReadersTakeWholeCopiesOfAPageAWriterRewrites) {
    storage::testing::EngineImage image(kPageSize, 4, 512);
    Page writer(image.superBlock(), image.cache());
    writer.create(PageType::Timeline, 2, 64, 0, 0);
    writer.saveAll();
    constexpr int kRewrites = 300;
    constexpr int kReaders = 4;
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::atomic<int> copies{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            Page reader(image.superBlock(), image.cache());
            int taken = 0;
            // Each reader takes copies until the writer is done, and at least a few.
            while (!done.load(std::memory_order_acquire) || taken < 5) {
                reader.load(2, true);
                const std::uint8_t* bytes = reader.buffer().data();
                // One rewrite sets bytes 128 to 8191 alike, so a byte that differs from the first
                // means the copy was taken in the middle of a fill. The break counts such a copy
                // once.
                const std::uint8_t first = bytes[128];
                for (std::uint32_t i = 128; i < kPageSize; ++i) {
                    if (bytes[i] != first) {
                        mixed.fetch_add(1);
                        break;
                    }
                }
                reader.release();
                ++taken;
            }
            // A reader that starts after the writer is done still takes five copies, so four
            // readers give at least the 20 checked below.
            copies.fetch_add(taken);
        });
    }
    // The pattern is the low byte of the sequence: 255 is followed by 256, which gives 0, then
    // 257, which gives 1. Neighbouring patterns always differ, so a copy torn between them shows.
    for (int sequence = 1; sequence <= kRewrites; ++sequence) {
        foundation::MutexLock lock(writer.mutex());
        writer.buffer().fillAt(128, static_cast<std::uint8_t>(sequence), kPageSize - 128);
    }
    done.store(true, std::memory_order_release);
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(mixed.load(), 0) << "a copy held parts of two patterns";
    EXPECT_GE(copies.load(), kReaders * 5);
}

TEST(StorageThreadsTest, PoolUnderConcurrentUse) {
    MemoryPool& pool = MemoryPool::instance();
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                std::uint8_t* block = pool.allocate(0x80000);
                // The threads mark with 1 to 4, so if two held the same block at once, one could
                // find the other's value. Writing the last 64 bytes also shows that the full
                // 0x80000 are usable.
                const auto mark = static_cast<std::uint8_t>(t + 1);
                std::memset(block, mark, 64);
                std::memset(block + 0x80000 - 64, mark, 64);
                if (block[0] != mark || block[0x80000 - 1] != mark) {
                    overlaps.fetch_add(1);
                }
                pool.release(block);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_LE(pool.pooledCount(), pool.blockCount());
}

TEST(StorageThreadsTest, RemovingAnAbsentTrackRacesAddingOne) {
    storage::testing::EngineImage image(4096, 4, 512);
    SuperBlock& block = image.superBlock();
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        // Journal is never added, so whichever thread runs first, the Event track alone must
        // remain; a removal working on a count read before the add could lose it.
        std::thread remover([&] { block.removeTrack(PageType::Journal); });
        std::thread adder([&] { block.addTrack(PageType::Event, 0xFFFFFFFFu, 3, 0x33); });
        remover.join();
        adder.join();
        ASSERT_EQ(block.trackCount(), 1u) << "round " << round;
        ASSERT_TRUE(block.hasTrack(PageType::Event));
        block.removeTrack(PageType::Event);
    }
    EXPECT_EQ(block.trackCount(), 0u);
}

TEST(StorageThreadsTest, FailedReadLeavesTheCacheMutexFree) {
    storage::testing::EngineImage image(4096, 8, 512);
    {
        Page page(image.superBlock(), image.cache());
        page.create(PageType::Timeline, 3, 64, 0, 0);
        page.saveAll();
    }
    image.cache().clear();
    strgio::FaultIo faults(image.memory());
    // Reading the superblock again through the fault layer puts that layer under the page loads
    // that follow: page 6 fails, page 3 still reads.
    image.superBlock().read(&faults, &faults, 0, 512);
    faults.failReads(image.superBlock().pageOffset(6), 1);
    Page page(image.superBlock(), image.cache());
    EXPECT_THROW(page.load(6, true), IOException);
    EXPECT_THROW(page.load(6, false), IOException);
    bool loaded = false;
    // Another thread is needed because a mutex that lets its owner in again would hide a lock left
    // behind. Such a lock shows as a hang in the join. The join also makes the plain bool readable
    // here.
    std::thread other([&] {
        Page elsewhere(image.superBlock(), image.cache());
        elsewhere.load(3, true);
        loaded = elsewhere.type() == PageType::Timeline;
    });
    other.join();
    EXPECT_TRUE(loaded);
}

// Two generations of page 5 held by readers on their own threads while the page number is taken
// over twice: each reader keeps its generation intact until it lets go, and both buffers go
// back to the pool (under ASan a lost or early-freed buffer shows).
TEST(StorageThreadsTest, SecondTakeOverKeepsBothOldBuffersForTheirReaders) {
    storage::testing::EngineImage image(4096, 8, 512);
    {
        Page first(image.superBlock(), image.cache());
        first.create(PageType::Timeline, 5, 64, 0, 0);
        first.buffer().fillAt(128, 0x11, 4096 - 128);
        first.saveAll();
    }
    image.cache().clear();

    auto reader = [&](std::promise<void>& loaded, std::shared_future<void> release, std::uint8_t expected) {
        Page page(image.superBlock(), image.cache());
        page.load(5, true);
        loaded.set_value();
        // The bytes are compared only after the release, which comes after both take-overs, so the
        // scan sees whatever those did to this buffer.
        release.wait();
        bool intact = true;
        for (std::uint32_t i = 128; i < 4096; ++i) {
            intact = intact && page.buffer().data()[i] == expected;
        }
        // Let go before returning, so that once get() delivers the result, the count of
        // overwritten buffers has already dropped.
        page.release();
        return intact;
    };
    std::promise<void> firstLoaded, secondLoaded, releaseFirst, releaseSecond;
    // A deferred task would not start before get(), and the wait for firstLoaded below would never
    // end; hence launch::async.
    auto first = std::async(std::launch::async, reader, std::ref(firstLoaded),
                            releaseFirst.get_future().share(), std::uint8_t{0x11});
    // Creating page 5 before this point could hand the reader the 0x22 generation instead of 0x11.
    firstLoaded.get_future().wait();

    Page writer(image.superBlock(), image.cache());
    writer.create(PageType::Event, 5, 64, 0, 0);
    writer.buffer().fillAt(128, 0x22, 4096 - 128);
    writer.saveAll();
    writer.release();
    auto second = std::async(std::launch::async, reader, std::ref(secondLoaded),
                             releaseSecond.get_future().share(), std::uint8_t{0x22});
    secondLoaded.get_future().wait();

    writer.create(PageType::Media, 5, 0, 0, 0);
    writer.buffer().fillAt(128, 0x33, 4096 - 128);
    // Both old buffers are still held here, and the count falls by one per reader. This must not
    // become an ASSERT: returning early would destroy the async futures, which wait for readers
    // that were never released.
    EXPECT_EQ(image.cache().overwrittenCount(), 2u);
    releaseFirst.set_value();
    EXPECT_TRUE(first.get()) << "the first generation changed under its reader";
    EXPECT_EQ(image.cache().overwrittenCount(), 1u);
    releaseSecond.set_value();
    EXPECT_TRUE(second.get()) << "the second generation changed under its reader";
    EXPECT_EQ(image.cache().overwrittenCount(), 0u);
    writer.release();
}

}  // namespace
}  // namespace storage

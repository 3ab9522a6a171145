// The raw disk's overwrite preparer over a builder media track.
#include <gtest/gtest.h>

#include <deque>
#include <utility>

#include "storage/DiskStorage.h"
#include "storage/transaction/OverwritePreparer.h"
#include "tests/storage/CoreSupport.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

// Checks which of the oldest media pages the overwrite preparer gives up for a given item ID, and
// that its read-ahead ring stays bounded. Each fixture test starts from a writable in-memory disk
// with one known five-page media track and a preparer already begun on it; it then prefetches or
// completes and compares the returned page and the freed page list with the known IDs. The ring
// test at the end uses no storage: it drives the page ring and a simple queue side by side and
// expects them to agree.
class OverwritePreparerTest : public ::testing::Test {
protected:
    void SetUp() override {
        strgimage::ImageBuilder builder = freshDiskBuilder(8192, 64);
        // The two intervals leave out pages 10 to 19, so the chain on pages 10 to 14 does not
        // collide with the free ring.
        const strgimage::FreeInterval free[] = {{2, 9}, {20, 64}};
        builder.writeFreeRing(1, free);
        // Five media pages of 10 items each: IDs 1-10, 11-20, ... 41-50.
        strgimage::ChainSpec chain;
        chain.type = "MDEA";
        chain.itemSize = 64;
        for (std::uint32_t i = 0; i < 5; ++i) {
            chain.pages.push_back({10 + i, 10, 0});
        }
        builder.addChain(chain);
        _memory.setImage(builder.diskBytes());
        _storage = std::make_unique<DiskStorage>("disk", openerFor(_memory));
        ASSERT_TRUE(_storage->open("disk", StorageAccess::Writable, 2));
        _preparer = _storage->createOverwritePreparer();
        // The 3 is the ring's capacity: the first test prefetches five times and still finds three
        // pages.
        _preparer->begin(*_storage, 3);
    }
    void TearDown() override {
        // The preparer was begun on the storage, so it is destroyed while the storage is still
        // open.
        _preparer.reset();
        _storage->close(false);
    }
    // Casting to a reference throws std::bad_cast if the factory returns another implementation,
    // so a test cannot go on with a null pointer.
    OverwritePreparer& preparer() { return dynamic_cast<OverwritePreparer&>(*_preparer); }
    static std::vector<std::uint32_t> pages(const FreePageList& list) {
        std::vector<std::uint32_t> result;
        for (const FreePageListItem& item : list.items()) {
            // Both ends are inclusive, and expanding the runs makes the comparison independent of
            // how the list groups pages.
            for (std::uint32_t p = item.first; p <= item.last; ++p) {
                result.push_back(p);
            }
        }
        return result;
    }

    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
    strgio::MemoryIo _memory;
    std::unique_ptr<DiskStorage> _storage;
    std::unique_ptr<IOverwritePreparer> _preparer;
};

TEST_F(OverwritePreparerTest, TheRingStopsGrowingAtItsCapacity) {
    for (int i = 0; i < 5; ++i) {
        _preparer->prefetch();
    }
    EXPECT_EQ(preparer().preparedCount(), 3u);
    EXPECT_EQ(_preparer->reserved(1, 2, 3, 4), 0u);
}

TEST_F(OverwritePreparerTest, AnIdBeforeTheFirstPagesLastFreesNothing) {
    FreePageList free;
    // ID 5 lies inside page 10, which holds 1 to 10, so that page must stay and is the one
    // returned.
    EXPECT_EQ(_preparer->complete(5, free), 10u);
    EXPECT_TRUE(pages(free).empty());
}

TEST_F(OverwritePreparerTest, PagesWhoseItemsAllPrecedeTheIdGo) {
    _preparer->prefetch();
    FreePageList free;
    // ID 25 lies in page 12 (21 to 30). Pages 10 and 11 end at 10 and 20, so both go and 12 is the
    // first page kept.
    EXPECT_EQ(_preparer->complete(25, free), 12u);
    EXPECT_EQ(pages(free), (std::vector<std::uint32_t>{10, 11}));
}

TEST_F(OverwritePreparerTest, AnIdBeyondTheTrackFreesEverythingAndSaysSo) {
    TraceLines trace;
    FreePageList free;
    // The track ends at ID 50, so no page is left to return and the result is 0.
    EXPECT_EQ(_preparer->complete(1000, free), 0u);
    EXPECT_EQ(pages(free), (std::vector<std::uint32_t>{10, 11, 12, 13, 14}));
    EXPECT_TRUE(
        trace.hasLogStarting("OverwritePreparer: need to free all pages. page=14 last_id=50before=1000"));
}

// The ring takes its slots as pages arrive; pops that come before it first fills, and pushes
// after it wrapped, must keep the oldest page in front and the capacity as it was.
TEST(PreparedPageRingTest, KeepsOrderAndCapacityWhateverTheInterleaving) {
    PreparedPageRing ring(4);
    std::deque<std::uint32_t> expected;
    std::uint32_t next = 1;
    const auto push = [&](int count) {
        for (int i = 0; i < count; ++i, ++next) {
            // A push into a full ring must be dropped, so the model ignores it too. The number
            // still advances, so a page wrongly taken in shows up as an unexpected value at the
            // front.
            if (expected.size() < 4) {
                expected.push_back(next);
            }
            ring.push(PreparedPage{next, next, 0, next});
        }
    };
    const auto pop = [&](int count) {
        for (int i = 0; i < count && !expected.empty(); ++i) {
            ASSERT_EQ(ring.front().page, expected.front());
            ring.pop();
            expected.pop_front();
        }
    };
    // The model holds 1, 2, 2, 0, 0, 1 and 0 pages after the successive steps. The third and
    // fourth steps push past the capacity of 4, and the last asks for one pop more than there are
    // pages.
    for (const auto& [pushes, pops] : {std::pair{2, 1}, {1, 0}, {3, 2}, {5, 4}, {1, 1}, {4, 3}, {2, 3}}) {
        push(pushes);
        ASSERT_EQ(ring.count(), expected.size());
        EXPECT_EQ(ring.isFull(), expected.size() == 4);
        pop(pops);
        ASSERT_EQ(ring.count(), expected.size());
        EXPECT_EQ(ring.isEmpty(), expected.empty());
    }
}

}  // namespace
}  // namespace storage::testing

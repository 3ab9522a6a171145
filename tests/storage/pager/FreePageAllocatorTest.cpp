// The raw disk's free list in memory and on its ring page, and its allocator against a plain
// set of pages.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "storage/DiskStorage.h"
#include "storage/pager/IntervalSet.h"
#include "tests/storage/CoreSupport.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

using Intervals = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Keeps the list's own order instead of sorting, so a comparison also checks the order and shows
// neighbours that have not been joined.
Intervals intervalsOf(const FreePageList& list) {
    Intervals result;
    for (const FreePageListItem& item : list.items()) {
        result.emplace_back(item.first, item.last);
    }
    return result;
}

// The same view of the ring page, so the two records of the free pages can be compared directly.
Intervals intervalsOf(const FreePageListPage& page) {
    Intervals result;
    for (const FreePageListItem& item : page.items()) {
        result.emplace_back(item.first, item.last);
    }
    return result;
}

// Opens a real disk storage over a fresh in-memory image of 64 pages. Each test gets its own image
// and can change the allocator freely.
class FreePageAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The image has to be in place before the storage opens, because opening reads the free
        // list from it.
        _memory.setImage(freshDiskBuilder(8192, 64).diskBytes());
        _storage = std::make_unique<DiskStorage>("disk", openerFor(_memory));
        withoutLogPage(*_storage);
        ASSERT_TRUE(_storage->open("disk", StorageAccess::Writable, 2));
    }
    // The reopening test leaves the storage open again, so this close serves it as well.
    void TearDown() override { _storage->close(false); }
    FixedSizeFreePageAllocator& allocator() { return _storage->allocator(); }

    // Declaration order matters here: _scope refers to _environment and must be built after it.
    // Destruction runs in reverse, so _storage goes first, while the memory and the environment it
    // works with still exist.
    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
    strgio::MemoryIo _memory;
    std::unique_ptr<DiskStorage> _storage;
};

TEST(FreePageListTest, ListRulesTable) {
    FreePageList list;
    // The limit is the highest page number the list accepts; it is what makes the interval 90 to
    // 101 below invalid.
    list.setPageLimit(100);
    // Appending next to an interval joins it, at either end.
    list.add(8, 20);
    // Page 7 touches the low end of 8 to 20, so the interval grows downwards and no second one
    // appears.
    list.add(7, 7);
    EXPECT_EQ(intervalsOf(list), (Intervals{{7, 20}}));
    list.add(21, 21);
    EXPECT_EQ(intervalsOf(list), (Intervals{{7, 21}}));
    // Already free, zero, reversed, beyond the limit: rejected.
    EXPECT_FALSE(list.add(10, 10));
    EXPECT_FALSE(list.add(0, 3));
    EXPECT_FALSE(list.add(40, 30));
    EXPECT_FALSE(list.add(90, 101));
    // 7 to 21 is 15 pages. The unchanged sum shows that the rejected calls left nothing behind,
    // not even the valid part of 90 to 101.
    EXPECT_EQ(list.pageCount(), 15u);

    FreePageList split;
    split.setPageLimit(100);
    split.add(5, 20);
    // Removing a page from the middle splits the interval in two, while removing an end page, as
    // the next removal does with 5, just shortens it.
    split.remove(10);
    EXPECT_EQ(intervalsOf(split), (Intervals{{5, 9}, {11, 20}}));
    split.remove(5);
    EXPECT_EQ(intervalsOf(split), (Intervals{{6, 9}, {11, 20}}));

    FreePageList bySize;
    bySize.add(1, 1);
    bySize.add(3, 10);
    bySize.add(20, 20);
    // Sorting puts short intervals first and, between equal lengths, the lower page first: lengths
    // 1, 1 and 8 here. take() then hands out lone pages before breaking up a long run.
    bySize.sort();
    EXPECT_EQ(intervalsOf(bySize), (Intervals{{1, 1}, {20, 20}, {3, 10}}));
    EXPECT_EQ(bySize.take(), 1u);
}

// The container's set of committed pages, changed in place: random inserts of single pages and
// runs, and erases, agree with a plain set and keep the intervals disjoint and non-adjacent.
TEST(IntervalSetTest, RandomChangesAgreeWithAPlainSet) {
    // A fixed seed keeps the sequence the same from run to run, so a failing step number can be
    // reproduced.
    std::mt19937 random(21);
    IntervalSet set;
    std::set<std::uint32_t> plain;
    for (int step = 0; step < 20000; ++step) {
        const std::uint32_t first = random() % 300;
        if (random() % 3 == 0) {
            set.erase(first);
            plain.erase(first);
        } else {
            // One insert in four covers a run of up to six pages, the others a single page. With
            // starts up to 299 the highest page is 304, and repeated and overlapping inserts are
            // common.
            const std::uint32_t last = first + (random() % 4 == 0 ? random() % 6 : 0);
            set.insert(first, last);
            for (std::uint32_t page = first; page <= last; ++page) {
                plain.insert(page);
            }
        }
        ASSERT_EQ(set.pageCount(), plain.size()) << "step " << step;
        // Starts at -2 so that an interval beginning at page 0 passes: 0 > -2 + 1. The signed
        // 64-bit type allows this and holds every page number.
        std::int64_t previousLast = -2;
        for (const auto& [low, high] : set.intervals()) {
            ASSERT_LE(low, high);
            // At least one missing page must lie between two intervals. After 1 to 3, an interval
            // starting at 4 fails because 4 > 3 + 1 is false; it should have been joined.
            ASSERT_GT(std::int64_t{low}, previousLast + 1) << "touching or overlapping at step " << step;
            previousLast = high;
        }
        // Probes reach 309, past the highest page that can be inserted, so lookups beyond the last
        // interval are covered too.
        const std::uint32_t probe = random() % 310;
        ASSERT_EQ(set.contains(probe), plain.contains(probe)) << "page " << probe << " at step " << step;
    }
}

// Pages 1 and 2 of a fresh disk are in use, so 3 to 64 are free, 62 pages. The list in memory and
// the ring must start out equal.
TEST_F(FreePageAllocatorTest, FreshDiskHasOneIntervalAfterTheJournal) {
    EXPECT_EQ(intervalsOf(allocator().list()), (Intervals{{3, 64}}));
    EXPECT_EQ(allocator().freePageCount(), 62u);
    EXPECT_EQ(intervalsOf(*allocator().listPage()), (Intervals{{3, 64}}));
}

TEST_F(FreePageAllocatorTest, AppendAndExtractKeepMemoryAndRingTogether) {
    allocator().extract(10);
    EXPECT_EQ(intervalsOf(allocator().list()), (Intervals{{3, 9}, {11, 64}}));
    EXPECT_EQ(intervalsOf(*allocator().listPage()), (Intervals{{3, 9}, {11, 64}}));
    // The returned page joins the interval on its left but does not close the gap to the right
    // one. 3 to 10 and 11 to 64 stay two touching items until a compaction joins them.
    allocator().append(10);
    EXPECT_EQ(intervalsOf(allocator().list()), (Intervals{{3, 10}, {11, 64}}));
    allocator().append(10);  // already free: nothing
    EXPECT_EQ(allocator().freePageCount(), 62u);
    // A rejected interval never reaches the ring.
    allocator().appendInterval(60, 70);
    EXPECT_EQ(intervalsOf(*allocator().listPage()), (Intervals{{3, 10}, {11, 64}}));
    // The question spans both ring items, so the answer must come from their union; neither item
    // covers 3 to 64 alone.
    EXPECT_TRUE(allocator().isRecordedFree(3, 64));
    allocator().extract(40);
    EXPECT_FALSE(allocator().isRecordedFree(3, 64));
    EXPECT_TRUE(allocator().isRecordedFree(41, 64));
}

TEST_F(FreePageAllocatorTest, ThresholdDoublesWhenNothingMergesAndHalvesAfterMerging) {
    // Takes out every page first, so the pages appended afterwards stand alone instead of falling
    // into the large interval.
    for (std::uint32_t page = 3; page <= 64; ++page) {
        allocator().extract(page);
    }
    for (std::uint32_t page = 3; page <= 23; page += 2) {
        allocator().append(page);  // 11 lone pages
    }
    ASSERT_EQ(allocator().list().intervalCount(), 11u);
    // 11 intervals exceed the threshold of 10, and no two of them touch, so compacting gains
    // nothing. The threshold doubles to 20, which puts off the next fruitless attempt.
    allocator().setThreshold(10);
    allocator().compact();
    EXPECT_EQ(allocator().threshold(), 20u);

    for (std::uint32_t page = 25; page <= 45; page += 2) {
        allocator().append(page);  // 22 lone pages in all
    }
    // Each of these joins its left neighbour only, leaving the right one adjacent.
    for (std::uint32_t page = 4; page <= 32; page += 4) {
        allocator().append(page);
    }
    // The eight pages 4, 8, ... 32 extended existing intervals, so the count is still 22, now
    // above the threshold of 20.
    ASSERT_EQ(allocator().list().intervalCount(), 22u);
    allocator().compact();
    // Each of the eight joins removes one interval, 22 - 8 = 14. Since merging paid off, the
    // threshold is halved from 20 to 10.
    EXPECT_EQ(allocator().list().intervalCount(), 14u);
    EXPECT_EQ(allocator().threshold(), 10u);
}

// Appends, extracts and allocates at random next to a plain set. Repeated appends of free pages
// and extracts of used ones are part of the mix and must change nothing.
TEST_F(FreePageAllocatorTest, RandomRunsAgreeWithASetAndSurviveReopen) {
    std::mt19937 generator(20);
    std::set<std::uint32_t> model;
    for (std::uint32_t page = 3; page <= 64; ++page) {
        model.insert(page);
    }
    for (int step = 0; step < 2000; ++step) {
        const std::uint32_t page = std::uniform_int_distribution<std::uint32_t>(3, 64)(generator);
        switch (generator() % 3) {
            case 0:
                allocator().append(page);
                model.insert(page);
                break;
            case 1:
                allocator().extract(page);
                model.erase(page);
                break;
            default: {
                // allocate() reports an exhausted list with 0, which is never a valid page, so 0
                // is acceptable only while the model is empty too.
                const std::uint32_t taken = allocator().allocate();
                if (taken != 0) {
                    ASSERT_TRUE(model.contains(taken));
                    model.erase(taken);
                    allocator().extract(taken);  // committed, as a page flush does
                } else {
                    ASSERT_TRUE(model.empty());
                }
                break;
            }
        }
        ASSERT_EQ(allocator().freePageCount(), model.size()) << step;
        ASSERT_EQ(allocator().isFree(page), model.contains(page)) << step;
        // Compaction may reorder and join intervals but must not change which pages are free;
        // running it in between lets the later steps check that.
        if (step % 100 == 0) {
            allocator().compact();
        }
    }
    // The changes have to be on the medium before the close, since the reopened allocator builds
    // its list from there.
    allocator().flush();
    _storage->close(false);
    ASSERT_TRUE(_storage->open("disk", StorageAccess::Writable, 2));
    // Single pages are compared, not intervals, because order and joining may differ after the
    // reopen.
    std::set<std::uint32_t> memory;
    for (const FreePageListItem& item : allocator().list().items()) {
        for (std::uint32_t p = item.first; p <= item.last; ++p) {
            memory.insert(p);
        }
    }
    EXPECT_EQ(memory, model);
    // The inspector decodes the raw image apart from the allocator, so an error shared by the
    // allocator's own writing and reading would still show.
    const strgimage::Report report = strgimage::inspectBytes(_memory.image(), "disk");
    std::set<std::uint32_t> inspected;
    for (const strgimage::FreeItemReport& item : report.freeRing->items) {
        EXPECT_TRUE(item.flags.empty());
        for (std::uint32_t p = item.interval.first; p <= item.interval.last; ++p) {
            inspected.insert(p);
        }
    }
    EXPECT_EQ(inspected, model);
}

TEST_F(FreePageAllocatorTest, AFullRingIsCompactedAndOtherwiseRefusesWithoutDamage) {
    // The ring is filled directly, past the allocator, because the disk's 62 free pages cannot be
    // relied on to fill it.
    FreePageListPage& ring = *allocator().listPage();
    const std::uint32_t capacity = ring.capacity();
    // With the list in memory emptied, append(20) is a real change and not a page that is already
    // free.
    for (std::uint32_t page = 3; page <= 64; ++page) {
        allocator().extract(page);
    }
    // A ring full of one repeated item: compaction makes room.
    ring.replaceItems(std::vector<FreePageListItem>(capacity, FreePageListItem(5, 5)));
    ASSERT_TRUE(ring.isFull());
    // The full ring is compacted first: the repeats of page 5 shrink to one item, and page 20 then
    // finds room.
    allocator().append(20);
    EXPECT_TRUE(allocator().isRecordedFree(20));
    EXPECT_EQ(intervalsOf(ring), (Intervals{{5, 5}, {20, 20}}));

    // A ring full of items nothing can join: the append is refused and the ring kept.
    std::vector<FreePageListItem> apart;
    // The items 4, 8, 12, ... have three pages between them, so compaction cannot join any two.
    // Page 34 lies between 32 and 36 and touches neither.
    for (std::uint32_t i = 1; i <= capacity; ++i) {
        apart.emplace_back(4 * i, 4 * i);
    }
    ring.replaceItems(apart);
    TraceLines trace;
    allocator().append(34);
    // The refused page must be missing from memory as well as from the ring. If memory alone took
    // it, the page could be handed out with no record on the medium.
    EXPECT_FALSE(allocator().isFree(34));
    EXPECT_FALSE(allocator().isRecordedFree(34));
    EXPECT_EQ(ring.items(), apart);
    EXPECT_TRUE(trace.hasLogStarting("[FREE LIST] full"));
}

}  // namespace
}  // namespace storage::testing

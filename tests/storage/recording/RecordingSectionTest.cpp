// RecordingSection on its own: appends and prepends, cuts at either end, and the queries of
// the empty scratch section.
#include <gtest/gtest.h>

#include "storage/RecordingSection.h"
#include "storage/RecordingTableElement.h"
#include "tests/storage/RecordingSupport.h"

namespace storage::testing {
namespace {

// Builds sections in memory from hand-made elements and compares their page, date and interval
// lists with expected values; the storage passed in is not opened. Elements go in with a position
// and a page checksum, forward through append or backward through prepend, and cuts and lookups
// then work on what was collected. Seconds count from 36000 of day 1, and a mask of 0 makes an
// element a stop. The cut and lookup tests share the section made by fourElements.
RecordingTableElement sectionElement(std::uint64_t id, int second, std::uint32_t mask = 1) {
    RecordingTableElement e;
    e.setId(id);
    e.setDateTime(secondOf(1, 36000 + second));
    e.setMask(mask);
    e.setRecordingSectionID(4);
    return e;
}

// A section of elements 5, 6, 7 (seconds 0, 1, 2) on page 10 and 8 (second 3) on page 11.
RecordingSection fourElements(Storage& unused) {
    // The constructor takes the first element, so a section built this way starts with one page,
    // one date and one interval. Both 0xA and 0xB stand for page checksums, which findPageAt hands
    // back later.
    RecordingSection s(unused, sectionElement(5, 0), PagePosition{10, 128}, 0xA);
    s.append(sectionElement(6, 1), PagePosition{10, 192}, 0xA);
    s.append(sectionElement(7, 2), PagePosition{10, 256}, 0xA);
    s.append(sectionElement(8, 3), PagePosition{11, 128}, 0xB);
    return s;
}

TEST(RecordingSectionTest, AppendsExtendTheLastPageDateAndInterval) {
    FileStorage storage;
    RecordingSection s(storage, sectionElement(5, 0), PagePosition{10, 128}, 0xA);
    s.append(sectionElement(6, 1), PagePosition{10, 192}, 0xA);
    s.append(sectionElement(7, 2), PagePosition{10, 256}, 0xA);
    ASSERT_EQ(s.dates().size(), 1u);
    EXPECT_EQ(s.dates()[0].firstID, 5u);
    EXPECT_EQ(s.dates()[0].lastID, 7u);
    ASSERT_EQ(s.intervals().size(), 1u);
    // The interval ends at the newest element's second, 36000 + 2 = 36002, although no stop was
    // appended.
    EXPECT_TRUE(s.intervals()[0].equals(foundation::Interval(secondOf(1, 36000), secondOf(1, 36002))));
    ASSERT_EQ(s.pages().size(), 1u);
    EXPECT_EQ(s.pages()[0].lastOffset, 256u);
    EXPECT_EQ(s.pages()[0].lastID, 7u);
    EXPECT_EQ(s.sectionID(), 4u);

    // A new page number opens a second page entry, so the first and last positions now lie on
    // different pages.
    s.append(sectionElement(8, 3), PagePosition{11, 128}, 0xB);
    ASSERT_EQ(s.pages().size(), 2u);
    EXPECT_EQ(s.lastPosition(), (PagePosition{11, 128}));
    EXPECT_EQ(s.firstPosition(), (PagePosition{10, 128}));
}

TEST(RecordingSectionTest, AStopClosesTheIntervalAndTheNextElementOpensOne) {
    FileStorage storage;
    RecordingSection s(storage, sectionElement(5, 0), PagePosition{10, 128}, 0xA);
    // Mask 0 makes this a stop: it still extends the interval to its own second, 36002, before
    // closing it.
    s.append(sectionElement(6, 2, 0), PagePosition{10, 192}, 0xA);
    EXPECT_TRUE(s.isStopped());
    s.append(sectionElement(7, 9), PagePosition{10, 256}, 0xA);
    EXPECT_FALSE(s.isStopped());
    ASSERT_EQ(s.intervals().size(), 2u);
    EXPECT_TRUE(s.intervals()[0].equals(foundation::Interval(secondOf(1, 36000), secondOf(1, 36002))));
    // The new interval holds a single second, with both bounds at 36009; the gap after the stop
    // belongs to neither interval.
    EXPECT_TRUE(s.intervals()[1].equals(foundation::Interval(secondOf(1, 36009), secondOf(1, 36009))));
}

TEST(RecordingSectionTest, PrependingGrowsTheFrontAsTheTableIsReadBackwards) {
    FileStorage storage;
    // Read backwards: a stop at second 3 on page 11, the element of second 2 ending page 10.
    RecordingSection s(storage, sectionElement(8, 3, 0), PagePosition{11, 192}, 0xB);
    // The stop and the element before it share ID 8, because a stop carries the ID of an item of
    // its run; they differ in offset and mask.
    s.prepend(sectionElement(8, 3), PagePosition{11, 128}, 0xB);
    // Page 10 is met at its end first, so this call opens its entry and fixes lastOffset 256 and
    // lastID 7. The later prepend moves the front to offset 128 and must leave that end alone.
    s.prependPageEnd(sectionElement(7, 2), PagePosition{10, 256}, 0xA);
    s.prepend(sectionElement(5, 0), PagePosition{10, 128}, 0xA);
    ASSERT_EQ(s.pages().size(), 2u);
    EXPECT_EQ(s.pages()[0].firstOffset, 128u);
    EXPECT_EQ(s.pages()[0].lastOffset, 256u);
    EXPECT_EQ(s.pages()[0].lastID, 7u);
    EXPECT_EQ(s.firstItemID(), 5u);
    EXPECT_EQ(s.lastItemID(), 8u);
    // The stop read first sets the end at 36003, and the elements prepended afterwards pull the
    // start back to 36000 without opening another interval.
    ASSERT_EQ(s.intervals().size(), 1u);
    EXPECT_TRUE(s.recordedInterval().equals(foundation::Interval(secondOf(1, 36000), secondOf(1, 36003))));
    ASSERT_EQ(s.dates().size(), 1u);
    EXPECT_EQ(s.dates()[0].firstID, 5u);
}

TEST(RecordingSectionTest, CutsAtEitherEnd) {
    FileStorage storage;
    struct Cut {
        const char* name;
        bool before;
        // For truncateBefore this is the first ID kept, for truncateAfter the last one kept. IDs 9
        // and 4 lie outside 5..8, so nothing remains.
        std::uint64_t id;
        std::size_t pages;
        std::uint64_t firstID;
        std::uint64_t lastID;
    };
    const Cut cuts[] = {
        {"before the first ID changes nothing", true, 5, 2, 5, 8},
        {"before an ID inside the first page", true, 7, 2, 7, 8},
        {"before the second page's ID drops the first page", true, 8, 1, 8, 8},
        {"before past the last ID empties the section", true, 9, 0, 0, 0},
        {"after the last ID changes nothing", false, 8, 2, 5, 8},
        {"after an ID of the first page drops the second", false, 6, 1, 5, 6},
        {"after below the first ID empties the section", false, 4, 0, 0, 0},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        // Cuts change the section, so each case starts from a fresh one.
        RecordingSection s = fourElements(storage);
        if (cut.before) {
            // An element's second is its ID minus 5, as in fourElements: cutting before 7 passes
            // second 2. The position names page 11 for ID 8 alone.
            s.truncateBefore(cut.id, sectionElement(cut.id, static_cast<int>(cut.id) - 5),
                             PagePosition{cut.id == 8 ? 11u : 10u, 128});
        } else {
            s.truncateAfter(cut.id, sectionElement(cut.id, static_cast<int>(cut.id) - 5),
                            PagePosition{10, 192});
        }
        EXPECT_EQ(s.pages().size(), cut.pages);
        EXPECT_EQ(s.firstItemID(), cut.firstID);
        EXPECT_EQ(s.lastItemID(), cut.lastID);
        if (cut.pages == 0) {
            EXPECT_TRUE(s.dates().empty());
            EXPECT_TRUE(s.intervals().empty());
        } else {
            // Calling front() or back() on an empty vector is undefined, so the test must end here
            // if the list is empty.
            ASSERT_FALSE(s.dates().empty());
            EXPECT_EQ(s.dates().front().firstID, cut.firstID);
            EXPECT_EQ(s.dates().back().lastID, cut.lastID);
        }
    }
}

TEST(RecordingSectionTest, CuttingAfterTheLastIDSetsOnlyTheStoppedFlag) {
    FileStorage storage;
    RecordingSection s = fourElements(storage);
    EXPECT_FALSE(s.isStopped());
    // ID 8 is already the last one, so nothing is dropped; the element's mask of 0 is what turns
    // the section into a stopped one.
    s.truncateAfter(8, sectionElement(8, 3, 0), PagePosition{11, 128});
    EXPECT_TRUE(s.isStopped());
    EXPECT_EQ(s.pages().size(), 2u);
    EXPECT_EQ(s.intervals().size(), 1u);
}

TEST(RecordingSectionTest, FindPageAtAndTheEmptySection) {
    FileStorage storage;
    const RecordingSection s = fourElements(storage);
    PagePosition position;
    std::uint32_t checksum = 0;
    // One second before the first element there is no page to answer with.
    EXPECT_FALSE(s.findPageAt(secondOf(1, 35999), position, checksum));
    ASSERT_TRUE(s.findPageAt(secondOf(1, 36002), position, checksum));
    EXPECT_EQ(position, (PagePosition{10, 256}));
    EXPECT_EQ(checksum, 0xAu);
    // A time past the end falls back to the last page, so playback positions after 36003 still
    // resolve to 11/128.
    ASSERT_TRUE(s.findPageAt(secondOf(1, 36100), position, checksum));
    EXPECT_EQ(position, (PagePosition{11, 128}));
    // Both bounds are inclusive: an interval starting at 36003, the section's last second, still
    // overlaps it, and one starting at 36004 does not.
    EXPECT_TRUE(s.overlaps(foundation::Interval(secondOf(1, 36003), secondOf(1, 40000))));
    EXPECT_FALSE(s.overlaps(foundation::Interval(secondOf(1, 36004), secondOf(1, 40000))));

    // A default-constructed section reports ID 0, unset times and the stopped state, so callers
    // can use it as scratch space without a storage.
    const RecordingSection empty;
    EXPECT_EQ(empty.sectionID(), 0u);
    EXPECT_TRUE(empty.isStopped());
    EXPECT_EQ(empty.firstPosition(), PagePosition{});
    EXPECT_EQ(empty.lastPosition(), PagePosition{});
    EXPECT_EQ(empty.firstItemID(), 0u);
    EXPECT_EQ(empty.lastItemID(), 0u);
    EXPECT_TRUE(empty.firstTime().isUnset());
    EXPECT_TRUE(empty.lastTime().isUnset());
}

}  // namespace
}  // namespace storage::testing

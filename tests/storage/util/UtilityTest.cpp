// The storage utility and the track walkers over engine-written images, intact and damaged:
// empty and missing tracks, link checks field by field, walks both ways, media items that run
// into the next page, cycles and items that never advance; the in-page search and the page
// index.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "storage/MediaElement.h"
#include "storage/OndrelException.h"
#include "storage/TimelineElement.h"
#include "storage/util/PageItemSearch.h"
#include "storage/util/StorageUtility.h"
#include "storage/util/TrackIterator.h"
#include "storage/util/TrackPageIndex.h"
#include "tests/storage/StorageFixture.h"
#include "tests/storage/TestStorage.h"

namespace storage {
namespace {

using storage::testing::EngineImage;
using storage::testing::TestStorage;

// Edits one page's header on the medium and drops cached images, as damage on disk would.
void damage(EngineImage& image, std::uint32_t page, const std::function<void(Page&)>& edit) {
    // Without this first clear, the load below could be served from a cached image instead of the
    // medium.
    image.cache().clear();
    Page writer(image.superBlock(), image.cache());
    writer.load(page, false);
    edit(writer);
    writer.saveAll();
    writer.release();
    // Clearing again after the save makes the next reader take the edited header from the medium.
    image.cache().clear();
}

template <class F>
int codeOf(F&& action) {
    // Only OndrelException is turned into a code. Any other exception passes through and fails the
    // test, and -1 means that nothing was thrown.
    try {
        action();
    } catch (const OndrelException& failure) {
        return failure.getCode();
    }
    return -1;
}

std::vector<std::uint64_t> walkForward(TrackIterator& walker) {
    std::vector<std::uint64_t> ids;
    // The loop ends when next() steps past the last item and the walker stops being valid. Damage
    // ends it by an exception instead, which the tests catch with codeOf.
    for (walker.toFirst(); walker.isValid(); walker.next()) {
        TimelineElement element;
        walker.read(element);
        ids.push_back(element.id());
    }
    return ids;
}

TEST(StorageUtilityTest, MissingAndEmptyTracks) {
    EngineImage image;
    TestStorage storage(image);
    StorageUtility utility(storage);
    TimelineElement element;
    Page page(image.superBlock(), image.cache());
    // The superblock has no Event track yet. Every query must answer with empty, false or a null
    // position rather than throw.
    EXPECT_TRUE(utility.isEmpty(PageType::Event));
    EXPECT_FALSE(utility.readFirstElement(PageType::Event, element));
    EXPECT_FALSE(utility.readLastElement(PageType::Event, element));
    EXPECT_FALSE(utility.isFirstPageValid(page, PageType::Event));
    EXPECT_FALSE(utility.isLastPageValid(page, PageType::Event));
    EXPECT_TRUE(utility.lastPosition(PageType::Event).isNull());

    // One page with no items makes a track that exists but is empty. Its page checks as valid and
    // holds only a header, which is what tells it apart from the missing track above.
    image.writeChain(PageType::Timeline, {2}, 0);
    EXPECT_TRUE(utility.isEmpty(PageType::Timeline));
    EXPECT_TRUE(utility.isFirstPageValid(page, PageType::Timeline));
    EXPECT_TRUE(page.isHeaderOnly());
    EXPECT_TRUE(utility.lastPosition(PageType::Timeline).isNull());
    // Neither a missing nor an empty track counts as damage, so nothing may be logged.
    EXPECT_TRUE(storage.lines.empty());
}

TEST(StorageUtilityTest, EmptyLastPageAnswersFromItsPrevious) {
    EngineImage image;
    TestStorage storage(image);
    StorageUtility utility(storage);
    // Both pages start without items. Only page 3 is filled below, so the last page of the track,
    // 5, stays empty.
    image.writeChain(PageType::Timeline, {3, 5}, 0);
    damage(image, 3, [](Page& p) {
        TimelineElement element;
        element.setId(41);
        p.writeItem(0, element);
        element.setId(42);
        p.writeItem(1, element);
        p.setItemCount(2);
        // The header takes 128 bytes and each item 64, so the two items start at 128 and 192. The
        // offset has to agree with the count, because the last element is found through it.
        p.setLastItemOffset(192);
    });
    image.cache().clear();
    EXPECT_FALSE(utility.isEmpty(PageType::Timeline));
    TimelineElement last;
    ASSERT_TRUE(utility.readLastElement(PageType::Timeline, last));
    EXPECT_EQ(last.id(), 42u);
    // The track ends on page 5, but its last item is on page 3, so the position must name the page
    // that really holds the item.
    EXPECT_EQ(utility.lastPosition(PageType::Timeline), (PagePosition{3, 192}));
    TimelineElement first;
    ASSERT_TRUE(utility.readFirstElement(PageType::Timeline, first));
    EXPECT_EQ(first.id(), 41u);
    EXPECT_EQ(utility.firstPosition(PageType::Timeline), (PagePosition{3, 128}));
}

TEST(StorageUtilityTest, SinglePageWhoseChecksumNoLongerMatches) {
    EngineImage image;
    TestStorage storage(image);
    StorageUtility utility(storage);
    image.writeChain(PageType::Event, {4}, 1);
    damage(image, 4, [](Page& p) {
        // Flipping the lowest bit guarantees a value different from the one recorded for the
        // track. The type is changed as well, so that the log line shows two different types.
        p.setChecksum(p.checksum() ^ 1);
        p.setType(PageType::Timeline);
    });
    EXPECT_EQ(codeOf([&] { utility.isEmpty(PageType::Event); }), 4);
    ASSERT_EQ(storage.lines.size(), 1u);
    EXPECT_EQ(storage.lines[0], "StorageUtility::isEmpty /images/test.strg:4 PageType : TIML Type : EVNT");
    EXPECT_EQ(storage.levels[0], 0);
    EXPECT_TRUE(storage.flushed);
    Page page(image.superBlock(), image.cache());
    // The validity check meets the same damage but answers false. It must neither throw nor log,
    // so the line count stays at 1.
    EXPECT_FALSE(utility.isLastPageValid(page, PageType::Event));
    EXPECT_EQ(storage.lines.size(), 1u) << "the validity check logged";
}

TEST(StorageUtilityTest, LoadPageChecksTypeChecksumAndSuperChecksum) {
    EngineImage image;
    TestStorage storage(image);
    StorageUtility utility(storage);
    const auto checksums = image.writeChain(PageType::Timeline, {2}, 1);
    Page page(image.superBlock(), image.cache());
    // The intact page loads first, so the failing loads below start with a page object that
    // already holds something.
    utility.loadPage(page, PageType::Timeline, 2, checksums[0]);
    EXPECT_EQ(page.pageNumber(), 2u);
    struct Case {
        const char* name;
        PageType type;
        std::uint32_t page;
        std::uint32_t checksum;
    } cases[] = {
        {"wrong type", PageType::Event, 2, checksums[0]},
        {"wrong checksum", PageType::Timeline, 2, checksums[0] + 1},
        {"page 0", PageType::Timeline, 0, checksums[0]},
        {"past the count", PageType::Timeline, 9, checksums[0]},
    };
    // Each case changes one argument of the good call. Pages 0 and 9 are refused by number, yet
    // the log line still names the page that was asked for.
    for (const Case& c : cases) {
        storage.lines.clear();
        EXPECT_EQ(codeOf([&] { utility.loadPage(page, c.type, c.page, c.checksum); }), 4) << c.name;
        // A refused load must leave the page object unloaded, so a caller that catches the
        // exception cannot go on using unverified contents.
        EXPECT_FALSE(page.isLoaded()) << c.name;
        ASSERT_EQ(storage.lines.size(), 1u) << c.name;
        EXPECT_EQ(storage.lines[0], "StorageUtility::loadPage /images/test.strg:" + std::to_string(c.page))
            << c.name;
    }
    // A page of an earlier format: type and checksum match, the super checksum does not.
    damage(image, 2, [](Page& p) { p.setSuperChecksum(p.superChecksum() + 1); });
    EXPECT_EQ(codeOf([&] { utility.loadPage(page, PageType::Timeline, 2, checksums[0]); }), 4);
}

TEST(StorageUtilityTest, EachBrokenLinkFieldIsReported) {
    struct Case {
        const char* name;
        // The page whose header is edited. It may be the page the step starts from or the one it
        // leads to.
        std::uint32_t damaged;
        std::function<void(Page&)> edit;
        // True steps from page 2 with loadNextPage, false steps from page 3 with loadPreviousPage.
        bool forward;
        // The line names the page the link leads to, not the damaged one: a wrong next checksum
        // stored in page 2 is reported as x:3.
        std::string line;
    };
    // Chain 2 -> 3; page 6 is an unrelated timeline page.
    const std::vector<Case> cases = {
        {"next link to another page", 2, [](Page& p) { p.setNext(6); }, true,
         "StorageUtility::loadNextPage x:6"},
        {"next link past the count", 2, [](Page& p) { p.setNext(99); }, true,
         "StorageUtility::loadNextPage x:99"},
        {"next checksum", 2, [](Page& p) { p.setNextChecksum(p.nextChecksum() + 1); }, true,
         "StorageUtility::loadNextPage x:3"},
        {"back link of the next page", 3, [](Page& p) { p.setPrevious(6); }, true,
         "StorageUtility::loadNextPage x:3"},
        {"back checksum of the next page", 3, [](Page& p) { p.setPreviousChecksum(7); }, true,
         "StorageUtility::loadNextPage x:3"},
        {"type of the next page", 3, [](Page& p) { p.setType(PageType::Event); }, true,
         "StorageUtility::loadNextPage x:3"},
        {"own checksum of the next page", 3, [](Page& p) { p.setChecksum(p.checksum() + 1); }, true,
         "StorageUtility::loadNextPage x:3"},
        {"previous link to another page", 3, [](Page& p) { p.setPrevious(6); }, false,
         "StorageUtility::loadPreviousPage x:6"},
        {"previous link to page 0", 3, [](Page& p) { p.setPrevious(0); }, false,
         "StorageUtility::loadPreviousPage x:0"},
        {"previous checksum", 3, [](Page& p) { p.setPreviousChecksum(1); }, false,
         "StorageUtility::loadPreviousPage x:2"},
        {"forward link of the previous page", 2, [](Page& p) { p.setNext(6); }, false,
         "StorageUtility::loadPreviousPage x:2"},
        {"forward checksum of the previous page", 2, [](Page& p) { p.setNextChecksum(1); }, false,
         "StorageUtility::loadPreviousPage x:2"},
        {"own checksum of the previous page", 2, [](Page& p) { p.setChecksum(p.checksum() + 1); }, false,
         "StorageUtility::loadPreviousPage x:2"},
    };
    // Every case builds its own image, so damage from one case cannot hide or cause the failure of
    // another.
    for (const Case& c : cases) {
        EngineImage image;
        TestStorage storage(image, "x");
        StorageUtility utility(storage);
        image.writeChain(PageType::Timeline, {2, 3}, 2);
        image.writeChain(PageType::Info, {6}, 1);
        // Page 6 is written as Info and then retyped, which keeps it out of the timeline track
        // while giving it the right type. A link to it therefore passes the type check, and only
        // the checksums or the link back can expose it.
        damage(image, 6, [](Page& p) { p.setType(PageType::Timeline); });
        damage(image, c.damaged, c.edit);
        Page page(image.superBlock(), image.cache());
        // The start page is loaded directly and not through the utility, so damage on it is not
        // refused before the step under test begins.
        page.load(c.forward ? 2 : 3, true);
        EXPECT_EQ(codeOf([&] {
                      if (c.forward) {
                          utility.loadNextPage(page);
                      } else {
                          utility.loadPreviousPage(page);
                      }
                  }),
                  4)
            << c.name;
        ASSERT_EQ(storage.lines.size(), 1u) << c.name;
        EXPECT_EQ(storage.lines[0], c.line) << c.name;
    }
}

TEST(StorageUtilityTest, NextPositionStepsAndCrossesPages) {
    EngineImage image;
    TestStorage storage(image);
    StorageUtility utility(storage);
    // Three items of 64 bytes after the 128-byte header put them at 128, 192 and 256 on each page.
    image.writeChain(PageType::Timeline, {2, 3}, 3);
    EXPECT_EQ(utility.nextPosition({2, 128}), (PagePosition{2, 192}));
    TimelineElement element;
    // The optional element receives the item at the given position, not the one stepped to: offset
    // 192 holds the second item, ID 2, while the result is 256.
    EXPECT_EQ(utility.nextPosition({2, 192}, &element), (PagePosition{2, 256}));
    EXPECT_EQ(element.id(), 2u);
    // Offset 256 is the last item of page 2, so the step follows the link to the first item of
    // page 3.
    EXPECT_EQ(utility.nextPosition({2, 256}), (PagePosition{3, 128}));
    EXPECT_EQ(codeOf([&] { utility.nextPosition({3, 256}); }), 4) << "no next link to follow";
}

TEST(StorageUtilityTest, BlankPagesAndLinkClearing) {
    EngineImage image;
    TestStorage storage(image);
    StorageUtility utility(storage);
    utility.writeEmptyPage(PageType::Log, 5, 64, 0x12345678);
    utility.writeNullPage(6);
    Page page(image.superBlock(), image.cache());
    // Loading through the utility with the same checksum shows that the blank page passes every
    // check a real track page has to pass.
    utility.loadPage(page, PageType::Log, 5, 0x12345678);
    EXPECT_TRUE(page.isEmpty());
    EXPECT_EQ(page.previous(), 0u);
    EXPECT_EQ(page.itemSize(), 64u);
    page.loadHeader(6, true);
    EXPECT_EQ(page.type(), PageType::Null);
    EXPECT_EQ(page.checksum(), 0u);
    EXPECT_EQ(page.itemSize(), 0u);

    page.load(5, false);
    // Four different nonzero values are set so that each clearing call has both a page number and
    // a checksum to reset. A forgotten field would leave 3, 4, 7 or 8 in the sum below.
    page.setPrevious(3);
    page.setPreviousChecksum(4);
    page.setNext(7);
    page.setNextChecksum(8);
    StorageUtility::clearPreviousLink(page);
    StorageUtility::clearNextLink(page);
    EXPECT_EQ(page.previous() + page.previousChecksum() + page.next() + page.nextChecksum(), 0u);
}

TEST(TrackIteratorTest, WalksAThreePageChainBothWays) {
    EngineImage image(4096, 10, 512);
    TestStorage storage(image);
    // The page numbers are out of order on purpose: a walk that went by page number instead of by
    // link would return the IDs in the wrong order.
    image.writeChain(PageType::Timeline, {7, 2, 9}, 4, 100);
    TrackIterator walker(storage, PageType::Timeline);
    const std::vector<std::uint64_t> forward = walkForward(walker);
    std::vector<std::uint64_t> expected;
    // Three pages of four items give the twelve IDs 100 to 111.
    for (std::uint64_t id = 100; id < 112; ++id) {
        expected.push_back(id);
    }
    EXPECT_EQ(forward, expected);
    EXPECT_TRUE(walker.position().isNull()) << "next past the last item clears the position";
    EXPECT_FALSE(walker.isValid());

    std::vector<std::uint64_t> backward;
    // The same walker is used again after it ran off the end, so toLast() must set up a position
    // from nothing.
    for (walker.toLast(); walker.isValid(); walker.previous()) {
        TimelineElement element;
        walker.read(element);
        backward.push_back(element.id());
    }
    EXPECT_EQ(backward, std::vector<std::uint64_t>(expected.rbegin(), expected.rend()));
    EXPECT_TRUE(storage.lines.empty());
}

TEST(TrackIteratorTest, SeekingAPageOfAnotherTypeClearsThePosition) {
    EngineImage image;
    TestStorage storage(image);
    image.writeChain(PageType::Timeline, {2}, 2);
    image.writeChain(PageType::Event, {3}, 2);
    TrackIterator walker(storage, PageType::Timeline);
    // Page 3 is intact but belongs to the Event track, so a Timeline walker must give up its
    // position rather than walk another track.
    walker.seek({3, 128});
    EXPECT_TRUE(walker.position().isNull());
    EXPECT_FALSE(walker.isValid());
    walker.seek({2, 192});
    EXPECT_TRUE(walker.isValid());
    // Offset 4096 is the end of the page, where no item can start.
    walker.seek({2, 4096});
    EXPECT_FALSE(walker.isValid());
    // No Log track exists, so toFirst() has no page to go to and must leave the position null
    // without throwing.
    TrackIterator missing(storage, PageType::Log);
    missing.toFirst();
    EXPECT_TRUE(missing.position().isNull());
}

TEST(TrackIteratorTest, CyclicChainEndsWithCode4) {
    EngineImage image;
    TestStorage storage(image);
    // The checksums are kept so that the links added below carry the right values. Wrong ones
    // would end the walk at a link check before the cycle could matter.
    const auto checksums = image.writeChain(PageType::Timeline, {2, 3}, 2);
    // 3 links on to 2, and 2 back to 3: every link checks out both ways.
    damage(image, 3, [&](Page& p) {
        p.setNext(2);
        p.setNextChecksum(checksums[0]);
    });
    damage(image, 2, [&](Page& p) {
        p.setPrevious(3);
        p.setPreviousChecksum(checksums[1]);
    });
    TrackIterator walker(storage, PageType::Timeline);
    // Since every link verifies, the walker has to notice by itself that it is going round.
    // Without that, this loop would never end.
    EXPECT_EQ(codeOf([&] { walkForward(walker); }), 4);
    EXPECT_EQ(codeOf([&] {
                  // The body is empty because moving alone must detect the cycle, without any item
                  // being read.
                  for (walker.toLast(); walker.isValid(); walker.previous()) {
                  }
              }),
              4);
}

TEST(TrackIteratorTest, ItemSizeZeroEndsWithCode4) {
    EngineImage image;
    TestStorage storage(image);
    image.writeChain(PageType::Timeline, {2}, 3);
    // With an item size of 0 the next offset equals the current one, so a walk would stay on the
    // first item forever unless the size is refused.
    damage(image, 2, [](Page& p) { p.setItemSize(0); });
    TrackIterator walker(storage, PageType::Timeline);
    EXPECT_EQ(codeOf([&] { walkForward(walker); }), 4);
    StorageUtility utility(storage);
    // The utility computes the next offset from the same header field and needs the same refusal.
    EXPECT_EQ(codeOf([&] { utility.nextPosition({2, 128}); }), 4);
}

TEST(TrackIteratorTest, OffsetsFromDiskAreCheckedBeforeReading) {
    EngineImage image;
    TestStorage storage(image);
    image.writeChain(PageType::Timeline, {2}, 3);
    // From 4090 only 6 bytes remain in the 4096-byte page, too few for a 64-byte item.
    damage(image, 2, [](Page& p) { p.setLastItemOffset(4090); });
    TrackIterator walker(storage, PageType::Timeline);
    walker.seek({2, 4090});
    // The walker accepts the position, since it matches the last item offset in the header. The
    // bounds check therefore has to come in read().
    ASSERT_TRUE(walker.isValid());
    TimelineElement element;
    EXPECT_EQ(codeOf([&] { walker.read(element); }), 4);
    StorageUtility utility(storage);
    // This call takes the offset straight from the header, with no walker in between, and must
    // check it as well.
    EXPECT_EQ(codeOf([&] { utility.readLastElement(PageType::Timeline, element); }), 4);
}

// Writes a media chain on pages 2 and 3: items of the given payload sizes on page 2, the last
// of which runs into page 3, then one item on page 3 after the overflowing bytes.
struct MediaChain {
    // The IDs in walking order, with the item on page 3 last.
    std::vector<std::uint64_t> ids;
};

MediaChain writeMediaChain(EngineImage& image, const std::vector<std::uint32_t>& payloads,
                           std::uint32_t overflow, std::uint32_t lastPayload) {
    MediaChain chain;
    Page first(image.superBlock(), image.cache());
    Page second(image.superBlock(), image.cache());
    first.create(PageType::Media, 2, 0, 0, 0);
    // The second page needs the checksum of the first for its back link, so it is created after
    // it. The forward link can be filled in only once both exist.
    second.create(PageType::Media, 3, 0, 2, first.checksum());
    first.setNext(3);
    first.setNextChecksum(second.checksum());
    std::uint32_t offset = 128;
    std::uint64_t id = 500;
    // One filler buffer serves as payload for all items, so its size must exceed the largest
    // payload length passed in.
    std::vector<std::uint8_t> bytes(0x10000, 0x66);
    for (std::uint32_t payload : payloads) {
        MediaElement element;
        element.setId(id);
        element.setDataLength(payload);
        element.setPayload(bytes.data());
        first.buffer().setPosition(offset);
        element.writeHeader(first.buffer());
        // Only the part that fits is written. The third item of {1000, 2000, 900} starts at 3256,
        // leaving 4096 - 3256 - 64 = 776 bytes, so 124 of its 900 run over. Those 124 are not
        // written to page 3; the offsets below only leave room for them.
        const std::uint32_t inPage = std::min<std::uint32_t>(payload, 4096 - offset - 64);
        element.writePayload(first.buffer(), 0, inPage);
        first.setLastItemOffset(offset);
        first.setItemCount(first.itemCount() + 1);
        chain.ids.push_back(id++);
        offset += 64 + payload;
    }
    // The caller states the overflow separately, so this catches a value that does not fit the
    // payload sizes.
    EXPECT_EQ(offset, 4096 + overflow);
    MediaElement element;
    element.setId(id);
    element.setDataLength(lastPayload);
    element.setPayload(bytes.data());
    second.buffer().setPosition(128 + overflow);
    element.writeHeader(second.buffer());
    element.writePayload(second.buffer(), 0, lastPayload);
    // The first item offset tells a walker where the first whole item of the page begins. With an
    // overflow of 124 that is 252, because 128 to 251 belong to the item from page 2.
    second.setFirstItemOffset(128 + overflow);
    second.setLastItemOffset(128 + overflow);
    second.setItemCount(1);
    chain.ids.push_back(id);
    // The pages are saved only now, when links, counts and offsets are complete.
    first.saveAll();
    second.saveAll();
    image.superBlock().addTrack(PageType::Media, 0xFFFFFFFFu, 2, first.checksum());
    // The track is added with its first page alone, so the last page has to be set separately for
    // walks from the end.
    image.superBlock().setTrackLast(PageType::Media, 3, second.checksum());
    return chain;
}

TEST(MediaTrackIteratorTest, ItemsWhosePayloadRunsIntoTheNextPage) {
    EngineImage image;
    TestStorage storage(image);
    // 128 + (64+1000) + (64+2000) + (64+900) = 4220: the third runs 124 bytes into page 3.
    const MediaChain chain = writeMediaChain(image, {1000, 2000, 900}, 124, 300);
    MediaTrackIterator walker(storage);
    std::vector<std::uint64_t> ids;
    std::vector<std::uint32_t> sizes;
    for (walker.toFirst(); walker.isValid(); walker.next()) {
        MediaElement element;
        // The returned size counts the 64-byte header and the whole payload, including the part on
        // the next page: 64 + 900 gives 964 for the third item.
        sizes.push_back(walker.read(element));
        ids.push_back(element.id());
    }
    EXPECT_EQ(ids, chain.ids);
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{1064, 2064, 964, 364}));
}

TEST(MediaTrackIteratorTest, PayloadBeyondTheFollowingPageIsRefused) {
    EngineImage image;
    TestStorage storage(image);
    writeMediaChain(image, {1000, 2000, 900}, 124, 300);
    damage(image, 2, [](Page& p) {
        // The second item now claims a payload longer than two pages.
        p.buffer().writeInt32At(128 + 1064 + 12, 9000);
    });
    MediaTrackIterator walker(storage);
    walker.toFirst();
    // Moving on uses the length of the first item, which is intact. The bad length matters only
    // when the second item is read.
    walker.next();
    MediaElement element;
    EXPECT_EQ(codeOf([&] { walker.read(element); }), 4);
}

TEST(PageItemSearchTest, FindsByIdInOnePage) {
    EngineImage image;
    Page page(image.superBlock(), image.cache());
    // The page is created in memory and never saved; the search works on the page object alone.
    page.create(PageType::Event, 2, 64, 0, 0);
    for (std::uint32_t i = 0; i < 3; ++i) {
        TimelineElement element;
        // Index i holds ID 10 * (i + 1), so the indexes 0, 1 and 2 hold 10, 20 and 30.
        element.setId(10 * (i + 1));
        page.writeItem(i, element);
    }
    page.setItemCount(3);
    PageItemSearch search(page);
    TimelineElement record;
    struct Case {
        std::uint64_t x;
        // In both columns -1 means that no item qualifies. An ID of 25 lies between items, giving
        // 1 (ID 20) before it and 2 (ID 30) after it.
        std::int64_t atOrBefore;
        std::int64_t atOrAfter;
    } cases[] = {{20, 1, 1}, {25, 1, 2}, {5, -1, 0}, {35, 2, -1}, {10, 0, 0}, {30, 2, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(search.findAtOrBefore(c.x, record), c.atOrBefore) << c.x;
        // The record is compared only after a hit, since a miss has no item to fill it with.
        if (c.atOrBefore >= 0) {
            EXPECT_EQ(record.id(), 10u * (c.atOrBefore + 1)) << c.x;
        }
        EXPECT_EQ(search.findAtOrAfter(c.x, record), c.atOrAfter) << c.x;
        if (c.atOrAfter >= 0) {
            EXPECT_EQ(record.id(), 10u * (c.atOrAfter + 1)) << c.x;
        }
    }
    std::uint32_t offset = 0;
    // The result for no match is refused as an index, so a caller can pass a search result
    // straight on.
    EXPECT_FALSE(search.offsetOf(-1, offset));
    ASSERT_TRUE(search.offsetOf(2, offset));
    // Index 2 lies at 128 + 2 * 64 = 256.
    EXPECT_EQ(offset, 256u);
    // The item bytes are still in the page, but the count decides what is searched.
    page.setItemCount(0);
    EXPECT_EQ(search.findAtOrBefore(20, record), -1);
    // A thousand items of 64 bytes would need 64000 bytes, so the search must refuse the count
    // before computing an offset from it.
    page.setItemCount(1000);
    EXPECT_EQ(codeOf([&] { search.findAtOrAfter(20, record); }), 4) << "a count above the capacity";
}

TEST(TrackPageIndexTest, NoteTrimRefreshAndFind) {
    EngineImage image;
    // Builds a page with just a number and an ID range, which is all the index tests vary.
    auto pageWith = [&](std::uint32_t number, std::uint64_t first, std::uint64_t last) {
        auto page = image.newPage();
        page->create(PageType::Event, number, 64, 0, 0);
        page->setFirstItemID(first);
        page->setLastItemID(last);
        return page;
    };
    TrackPageIndex index(PageType::Event);
    auto a = pageWith(2, 1, 10);
    // The first note adds an entry; noting the same page again updates it. The last ID may rise
    // from 10 to 15 but must not fall back to 12.
    index.notePage(*a);
    a->setLastItemID(15);
    index.notePage(*a);
    a->setLastItemID(12);
    index.notePage(*a);
    ASSERT_EQ(index.entries().size(), 1u);
    EXPECT_EQ(index.entries()[0].lastItemID, 15u) << "a smaller last ID lowered the entry";
    auto b = pageWith(3, 16, 30);
    auto c = pageWith(4, 31, 40);
    index.notePage(*b);
    index.notePage(*c);

    TrackPageIndexEntry entry;
    struct Find {
        // A pointer to member lets the four searches share one table.
        bool (TrackPageIndex::*find)(std::uint64_t, TrackPageIndexEntry&) const;
        std::uint64_t x;
        // Page 0 stands for no match.
        std::uint32_t page;
    } finds[] = {
        {&TrackPageIndex::findLastStartingAtOrBefore, 16, 3},
        {&TrackPageIndex::findLastStartingBefore, 16, 2},
        {&TrackPageIndex::findFirstEndingAtOrAfter, 30, 3},
        {&TrackPageIndex::findFirstEndingAfter, 30, 4},
        {&TrackPageIndex::findLastStartingAtOrBefore, 0, 0},
        {&TrackPageIndex::findFirstEndingAfter, 40, 0},
    };
    // The entries are now page 2 with 1 to 15, page 3 with 16 to 30 and page 4 with 31 to 40. The
    // IDs 16 and 30 sit on the edges of page 3, where the inclusive and exclusive searches must
    // differ. Nothing starts at or before 0, and nothing ends after 40.
    for (const Find& f : finds) {
        const bool found = (index.*f.find)(f.x, entry);
        EXPECT_EQ(found, f.page != 0) << f.x;
        if (found) {
            EXPECT_EQ(entry.page, f.page) << f.x;
        }
    }

    // Page 8 is not in the index; its ID 20 is what counts. Page 2 ends at 15 and is dropped, page
    // 3 spans 20 and has its first ID raised from 16, and page 4 is untouched.
    auto trim = pageWith(8, 20, 20);
    index.trimBefore(*trim);
    ASSERT_EQ(index.entries().size(), 2u);
    EXPECT_EQ(index.entries()[0].page, 3u);
    EXPECT_EQ(index.entries()[0].firstItemID, 20u);

    b->setFirstItemID(21);
    b->setLastItemID(25);
    // Unlike notePage, a refresh takes the page's range as it is, so the last ID falls from 30 to
    // 25. It also drops the entries after the page, which removes page 4.
    index.refreshPage(*b);
    ASSERT_EQ(index.entries().size(), 1u);
    EXPECT_EQ(index.entries()[0], (TrackPageIndexEntry{3, b->checksum(), 21, 25}));
    index.refreshPage(*trim);
    EXPECT_TRUE(index.entries().empty()) << "a page without an entry empties the index";
    // The index was just emptied, so an entry is added to show that changing the type discards it.
    index.notePage(*a);
    index.setType(PageType::TextIn);
    EXPECT_TRUE(index.entries().empty());
    EXPECT_EQ(index.type(), PageType::TextIn);
}

}  // namespace
}  // namespace storage

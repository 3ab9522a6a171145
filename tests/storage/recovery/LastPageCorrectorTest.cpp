// The last-page corrector over builder images whose recorded last pages are stale, damaged or
// unreadable, checked with the engine's own validator and with strginspect.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "storage/DiskStorage.h"
#include "storage/OndrelException.h"
#include "storage/util/CorrectionCheck.h"
#include "storage/util/LastPageCorrector.h"
#include "storage/util/StorageValidator.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/RecoverySupport.h"
#include "tools/strgimage/ImageBuilder.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgio/CrashHarness.h"
#include "tools/strgio/FaultIo.h"
#include "tools/strgio/MemoryIo.h"

namespace storage::testing {
namespace {

using strgimage::ImageBuilder;

constexpr std::uint32_t kLastPageSize = 8192;

ImageBuilder lastPageImage() {
    strgimage::ImageOptions options;
    options.pageSize = kLastPageSize;
    options.pageCount = 64;
    options.seed = 7;
    ImageBuilder builder(options);
    builder.writeFreeRing(1, std::vector<strgimage::FreeInterval>{{30, 64}});
    // With its journal in place the open takes no free page for one.
    builder.writeJournal(7, {});
    return builder;
}

std::vector<strgimage::PageHeader> addEventChain(ImageBuilder& builder, std::vector<std::uint32_t> pages) {
    strgimage::ChainSpec chain;
    chain.type = "EVNT";
    chain.itemSize = 64;
    for (std::uint32_t page : pages) {
        chain.pages.push_back({page, 2, 0});
    }
    return builder.addChain(chain);
}

// A mode-1 open of the image with the corrector run under the correction's flag.
class LastPageRun {
public:
    explicit LastPageRun(const ImageBuilder& builder)
        : _memory(builder.diskBytes()),
          _faults(_memory),
          _regionOffset(builder.diskLayout().regionOffset()),
          _pageOffset1(builder.pageOffset(1)) {}

    void failReadsOf(std::uint32_t page, std::uint64_t times) {
        _faults.failReads(_regionOffset + _pageOffset1 + std::uint64_t{page - 1} * kLastPageSize,
                          kLastPageSize, times);
    }

    void open() {
        _storage = std::make_unique<DiskStorage>("disk", openerFor(_faults));
        withoutLogPage(*_storage);
        // The tracks would walk their chains at open, before the repair could run.
        for (TrackSlot slot :
             {TrackSlot::Event, TrackSlot::Timeline, TrackSlot::RecordingTable, TrackSlot::Media}) {
            _storage->setTrack(slot, std::make_unique<EmptyTrack>());
        }
        ASSERT_TRUE(_storage->open("disk", StorageAccess::Writable, 1));
        _trace.clear();
    }

    void correct() {
        AssertionsEnabledScope flag;
        LastPageCorrector(*_storage).correct();
    }

    DiskStorage& storage() { return *_storage; }
    std::vector<std::string> log() const { return _trace.storageLog(); }
    bool logged(const std::string& line) const {
        const std::vector<std::string> lines = log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::vector<std::uint8_t> image() const { return _memory.image(); }

    TrackListItem entry(PageType type) {
        TrackListItem item;
        EXPECT_TRUE(_storage->superBlock().findTrack(type, item));
        return item;
    }

    void close() {
        _storage->close(false);
        _storage.reset();
    }

    ~LastPageRun() {
        if (_storage) {
            _storage->close(false);
        }
    }

private:
    strgio::MemoryIo _memory;
    strgio::FaultIo _faults;
    std::uint64_t _regionOffset;
    std::uint64_t _pageOffset1;
    TraceLines _trace;
    std::unique_ptr<DiskStorage> _storage;
};

// The image after an open and a close with nothing corrected in between.
std::vector<std::uint8_t> untouchedImage(const ImageBuilder& builder) {
    LastPageRun run(builder);
    run.open();
    run.close();
    return run.image();
}

// The superblock is written after each visited entry, the open's boot time with it; the
// pages are what the corrector must leave alone.
void expectPagesEqual(const ImageBuilder& builder, const std::vector<std::uint8_t>& after,
                      const std::vector<std::uint8_t>& before) {
    const auto from =
        static_cast<std::ptrdiff_t>(builder.diskLayout().regionOffset() + builder.pageOffset(1));
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(after.begin() + from, after.end(), before.begin() + from));
}

// strginspect finds the repaired image consistent, and every page the builder's image had in a
// chain or free still is in one or free.
void expectInspectorConsistent(const LastPageRun& run, const ImageBuilder& builder) {
    expectRecoveredConsistent(run.image(), builder.diskBytes(), run.log());
}

// A new last page keeps its next link until the track repair that follows this corrector cuts
// the items after it (strginspect calls that link broken); what this corrector owes is that
// every page it cut off is free.
void expectNoPageCutOffLost(const LastPageRun& run, const ImageBuilder& builder) {
    expectNoPageLost(run.image(), builder.diskBytes(), run.log());
}

TEST(LastPageCorrectorTest, AStaleSelfConsistentLastPageGivesWayToTheRealOneAndStaysChained) {
    ImageBuilder builder = lastPageImage();
    const auto headers = addEventChain(builder, {2, 3, 4, 5});
    // The track grew to page 5 but the superblock still names page 3, which is whole.
    builder.recordLastPage("EVNT", 3);
    LastPageRun run(builder);
    run.open();
    run.correct();
    const std::vector<std::string> expected = {"[EVNT] 5 page is real last", "EVNT Type recover",
                                               "3 -> 5 recover"};
    EXPECT_EQ(run.log(), expected);
    const TrackListItem entry = run.entry(PageType::Event);
    EXPECT_EQ(entry.lastPage(), 5u);
    EXPECT_EQ(entry.lastPageChecksum(), headers[3].checksum);
    for (std::uint32_t page : {3u, 4u}) {
        EXPECT_FALSE(run.storage().allocator().isFree(page)) << page;
    }
    EXPECT_TRUE(StorageValidator(run.storage()).isValid());
    run.close();
    expectInspectorConsistent(run, builder);
}

TEST(LastPageCorrectorTest, AOnePageTrackWithABadLastPageIsDeletedAndTheNextEntryStillVisited) {
    ImageBuilder builder = lastPageImage();
    addEventChain(builder, {2});
    builder.breakChecksum(2);
    // A stale text-in track after it: the deletion must not make the visit skip it.
    strgimage::ChainSpec text;
    text.type = "TEXT";
    text.itemSize = 64;
    text.pages = {{3, 2, 0}, {4, 2, 0}};
    builder.addChain(text);
    builder.recordLastPage("TEXT", 3);
    LastPageRun run(builder);
    run.open();
    run.correct();
    for (const char* line : {"EVNT <2> ECC Error", "EVNT ECC Recover OK", "2 page add to Free page list",
                             "EVNT Track delete", "[TEXT] 4 page is real last"}) {
        EXPECT_TRUE(run.logged(line)) << line;
    }
    EXPECT_FALSE(run.storage().superBlock().hasTrack(PageType::Event));
    EXPECT_TRUE(run.storage().allocator().isFree(2));
    EXPECT_EQ(run.entry(PageType::TextIn).lastPage(), 4u);
    run.close();
    const std::vector<std::uint8_t> image = run.image();
    // The deleted track's page is rewritten as an empty "NULL" page with checksum 0.
    const ImageBuilder& b = builder;
    const std::size_t at = b.diskLayout().regionOffset() + b.pageOffset(2);
    EXPECT_EQ(std::string(image.begin() + at, image.begin() + at + 4), "NULL");
    expectInspectorConsistent(run, builder);
}

TEST(LastPageCorrectorTest, AnUnreadableLastPageIsRewrittenOnlyWhenEveryTryFails) {
    struct Case {
        std::uint64_t failures;  // 0: every read fails
        bool rewritten;
    };
    for (const Case& c : {Case{0, true}, Case{1, false}, Case{LastPageCorrector::kReadTries - 1, false},
                          Case{LastPageCorrector::kReadTries, true}}) {
        SCOPED_TRACE(c.failures);
        ImageBuilder builder = lastPageImage();
        addEventChain(builder, {2, 3, 4});
        const std::vector<std::uint8_t> before = untouchedImage(builder);
        LastPageRun run(builder);
        run.open();
        run.failReadsOf(4, c.failures);
        run.correct();
        EXPECT_EQ(run.logged("EVNT <4> ECC Error"), c.rewritten);
        EXPECT_EQ(run.logged("EVNT ECC Recover OK"), c.rewritten);
        if (c.rewritten) {
            // A track that is not indexed then ends at the page before it.
            EXPECT_TRUE(run.logged("[EVNT] 3 page is real last"));
            EXPECT_EQ(run.entry(PageType::Event).lastPage(), 3u);
            EXPECT_TRUE(run.storage().allocator().isFree(4));
            run.close();
            expectNoPageCutOffLost(run, builder);
        } else {
            EXPECT_TRUE(run.log().empty());
            EXPECT_EQ(run.entry(PageType::Event).lastPage(), 4u);
            run.close();
            expectPagesEqual(builder, run.image(), before);
        }
    }
}

TEST(LastPageCorrectorTest, IntactTracksAndTheBookkeepingTracksAreLeftAlone) {
    ImageBuilder builder = lastPageImage();
    addEventChain(builder, {2, 3, 4});
    const std::vector<std::uint8_t> before = untouchedImage(builder);
    LastPageRun run(builder);
    run.open();
    run.correct();
    EXPECT_TRUE(run.log().empty());
    run.close();
    expectPagesEqual(builder, run.image(), before);
}

// Items of a timeline (media position at 32) or recording-table (timeline position at 16)
// chain: each item names the page given for its ID.
strgimage::ItemWriter pointingAt(std::size_t positionAt, std::vector<std::uint32_t> pageOfId,
                                 std::size_t idAt) {
    return [=](std::span<std::uint8_t> item, std::uint64_t id, strgimage::Order order) {
        strgimage::put64(item, idAt, id, order);
        strgimage::put32(item, positionAt, pageOfId.at(id - 1), order);
        strgimage::put32(item, positionAt + 4, strgimage::page::kHeaderSize, order);
    };
}

// Media frames 1-3 on pages 20, 21 and 22, one a page.
void addMediaFrames(ImageBuilder& builder) {
    std::vector<strgimage::MediaItem> frames;
    for (std::uint64_t id = 1; id <= 3; ++id) {
        frames.push_back({.id = id, .dataLength = 6000});
    }
    const std::vector<std::uint32_t> pages = {20, 21, 22};
    builder.addMediaChain(pages, frames);
}

TEST(LastPageCorrectorTest, ALostMediaLastPageIsFoundThroughTheTimeline) {
    ImageBuilder builder = lastPageImage();
    addMediaFrames(builder);
    strgimage::ChainSpec timeline;
    timeline.type = "TIML";
    timeline.pages = {{10, 3, 1}};
    timeline.writeItem = pointingAt(32, {20, 21, 22}, 24);
    builder.addChain(timeline);
    // The recorded last media page was lost whole.
    builder.zeroPage(22);
    LastPageRun run(builder);
    run.open();
    run.correct();
    for (const char* line : {"[MDEA] 21 page is real last", "MDEA Type recover", "22 -> 21 recover",
                             "22 page add to Free page list"}) {
        EXPECT_TRUE(run.logged(line)) << line;
    }
    EXPECT_EQ(run.entry(PageType::Media).lastPage(), 21u);
    EXPECT_EQ(run.entry(PageType::Timeline).lastPage(), 10u);
    EXPECT_TRUE(run.storage().allocator().isFree(22));
    run.close();
    expectNoPageCutOffLost(run, builder);
}

TEST(LastPageCorrectorTest, ATimelineEndNamedByTheRecordingTableMustBeATimelinePage) {
    ImageBuilder builder = lastPageImage();
    addMediaFrames(builder);
    strgimage::ChainSpec timeline;
    timeline.type = "TIML";
    timeline.pages = {{10, 1, 1}, {11, 1, 0}, {12, 1, 0}};
    timeline.writeItem = pointingAt(32, {20, 21, 22}, 24);
    builder.addChain(timeline);
    // The newest recording-table entry names page 22, since reused by the media track.
    strgimage::ChainSpec table;
    table.type = "RTBL";
    table.pages = {{13, 3, 1}};
    table.writeItem = pointingAt(16, {10, 11, 22}, 24);
    builder.addChain(table);
    LastPageRun run(builder);
    run.open();
    // The open reads the timeline's last entry itself: the entry is damaged after it, as a
    // recorder's unfinished superblock write leaves it.
    run.storage().superBlock().setTrackLast(PageType::Timeline, 12, builder.header(12).checksum ^ 0x5A5A5A5A);
    run.correct();
    for (const char* line : {"[TIML] 11 page is real last", "TIML Type recover", "12 -> 11 recover",
                             "12 page add to Free page list"}) {
        EXPECT_TRUE(run.logged(line)) << line;
    }
    EXPECT_EQ(run.entry(PageType::Timeline).lastPage(), 11u);
    EXPECT_EQ(run.entry(PageType::Media).lastPage(), 22u);
    EXPECT_EQ(run.entry(PageType::RecordingTable).lastPage(), 13u);
    EXPECT_FALSE(run.storage().allocator().isFree(22));
    run.close();
    expectNoPageCutOffLost(run, builder);
}

TEST(LastPageCorrectorTest, AnUnreadablePreviousPageNeverCostsTheRecordedLastPage) {
    for (const std::uint64_t failures : {std::uint64_t{1}, std::uint64_t{0}}) {
        SCOPED_TRACE(failures);
        ImageBuilder builder = lastPageImage();
        // Frame 1 fills page 20; frame 2 starts on page 21 and ends on page 22, which then holds
        // no frame of its own: the recorded last page is judged by page 21.
        const std::vector<strgimage::MediaItem> frames = {{.id = 1, .dataLength = kLastPageSize - 192},
                                                          {.id = 2, .dataLength = 10000}};
        const std::vector<std::uint32_t> pages = {20, 21, 22};
        builder.addMediaChain(pages, frames);
        ASSERT_EQ(builder.track("MDEA")->lastPage, 22u);
        LastPageRun run(builder);
        run.open();
        run.failReadsOf(21, failures);
        run.correct();
        EXPECT_FALSE(run.logged("MDEA <22> ECC Error"));
        if (failures != 0) {
            // A transient error: the check passes on the next try and nothing changes.
            EXPECT_TRUE(run.log().empty());
            EXPECT_EQ(run.entry(PageType::Media).lastPage(), 22u);
        }
        run.close();
        const std::vector<std::uint8_t> image = run.image();
        const ImageBuilder& b = builder;
        const std::size_t at = b.diskLayout().regionOffset() + b.pageOffset(22);
        EXPECT_EQ(std::string(image.begin() + at, image.begin() + at + 4), "MDEA");
    }
}

// Chain 10-11-12-13 whose recorded last page 13 is torn (its header names an item it does not
// hold) and whose page 12 cannot be read: the new last page is 11, and the pages behind it go
// to the free pages, the unreadable one too (named by 11's next link and 13's previous one),
// with a line naming it.
TEST(LastPageCorrectorTest, AnUnreadablePageBehindTheNewLastPageIsFreedAndNamed) {
    for (const char* type : {"TIML", "RTBL", "EVNT"}) {
        SCOPED_TRACE(type);
        ImageBuilder builder = lastPageImage();
        strgimage::ChainSpec chain;
        chain.type = type;
        chain.pages = {{10, 2, 1}, {11, 2, 3}, {12, 2, 5}, {13, 2, 7}};
        builder.addChain(chain);
        builder.editHeader(13, [](strgimage::PageHeader& h) { h.lastItemId = 99; });
        LastPageRun run(builder);
        run.failReadsOf(12, 0);
        run.open();
        run.correct();
        EXPECT_EQ(run.entry(PageType(type)).lastPage(), 11u);
        EXPECT_TRUE(run.storage().allocator().isFree(12));
        EXPECT_TRUE(run.storage().allocator().isFree(13));
        EXPECT_TRUE(run.logged("[CORRECTION] " + std::string(type) + " page 12 unreadable, cut off"))
            << ::testing::PrintToString(run.log());
        run.close();
        expectNoPageCutOffLost(run, builder);
    }
}

// The same correction stopped after any of its writes and run again: the second run ends
// where an uninterrupted one does, and no page is left in no chain.
TEST(LastPageCorrectorTest, ACutOffPastAnUnreadablePageStoppedAfterAnyWriteLeavesNoPageInNoChain) {
    std::size_t checks = 0;
    for (const char* type : {"TIML", "RTBL", "EVNT"}) {
        SCOPED_TRACE(type);
        ImageBuilder builder = lastPageImage();
        strgimage::ChainSpec chain;
        chain.type = type;
        chain.pages = {{10, 2, 1}, {11, 2, 3}, {12, 2, 5}, {13, 2, 7}};
        builder.addChain(chain);
        builder.editHeader(13, [](strgimage::PageHeader& h) { h.lastItemId = 99; });
        const std::uint64_t lostAt = builder.diskLayout().regionOffset() + builder.pageOffset(12);
        // The corrector over a backend whose reads of page 12 fail; answers the log.
        const auto correct = [&](IoBackend& io) {
            strgio::FaultIo faults(io);
            faults.failReads(lostAt, kLastPageSize);
            TraceLines trace;
            DiskStorage storage("disk", openerFor(faults));
            withoutLogPage(storage);
            for (TrackSlot slot :
                 {TrackSlot::Event, TrackSlot::Timeline, TrackSlot::RecordingTable, TrackSlot::Media}) {
                storage.setTrack(slot, std::make_unique<EmptyTrack>());
            }
            EXPECT_TRUE(storage.open("disk", StorageAccess::Writable, 1));
            {
                AssertionsEnabledScope flag;
                LastPageCorrector(storage).correct();
            }
            TrackListItem entry;
            EXPECT_TRUE(storage.superBlock().findTrack(PageType(type), entry));
            EXPECT_EQ(entry.lastPage(), 11u);
            storage.close(false);
            return trace.storageLog();
        };
        strgio::CrashHarness harness(type, builder.diskBytes(), [&](IoBackend& io) { correct(io); });
        checks += harness.run([&](std::size_t k, std::size_t writes, std::vector<std::uint8_t>& stopped) {
            SCOPED_TRACE(::testing::Message() << "stopped after write " << k << " of " << writes);
            strgio::MemoryIo memory(stopped);
            const std::vector<std::string> log = correct(memory);
            // 11 ends the track: 12 and 13 are free or lost.
            expectNoPageLost(memory.image(), builder.diskBytes(), log);
        });
    }
    RecordProperty("checks", static_cast<int>(checks));
}

TEST(LastPageCorrectorTest, PageZeroIsNeverHandedToTheFreePages) {
    ImageBuilder builder = lastPageImage();
    addEventChain(builder, {2, 3});
    LastPageRun run(builder);
    run.open();
    {
        AssertionsEnabledScope flag;
        LastPageCorrector(run.storage()).addToFreePage(0);
    }
    EXPECT_EQ(run.log(), std::vector<std::string>{"NULL PAGE NOT ADD TO FREE PAGE"});
}

}  // namespace
}  // namespace storage::testing

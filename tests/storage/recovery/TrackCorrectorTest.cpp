// The track corrector's cuts on builder images, called directly under the repair's flag on a
// storage opened without the repair; the version-3 migrator on opens that repair; and the
// null transaction handler of a container at a repairing open.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/DiskStorage.h"
#include "storage/EventElement.h"
#include "storage/FileStorage.h"
#include "storage/MediaElement.h"
#include "storage/TimelineElement.h"
#include "storage/pager/FormatParameters.h"
#include "storage/pager/Page.h"
#include "storage/pager/TrackListItem.h"
#include "storage/util/CorrectionCheck.h"
#include "storage/util/StorageMigrator.h"
#include "storage/util/TrackCorrector.h"
#include "tests/storage/CoreSupport.h"
#include "tools/strgimage/ImageBuilder.h"
#include "tools/strgio/MemoryIo.h"

namespace storage::testing {
namespace {

using strgimage::ImageBuilder;

constexpr std::uint32_t kCutPageSize = 8192;
constexpr std::uint32_t kCutFrameLength = 1000;

ImageBuilder cutImage(std::uint32_t version = strgimage::superblock::kNewestVersion, bool freeEntry = true) {
    strgimage::ImageOptions options;
    options.pageSize = kCutPageSize;
    options.pageCount = 32;
    options.version = version;
    options.seed = 31;
    ImageBuilder builder(options);
    const strgimage::FreeInterval rest{20, 32};
    builder.writeFreeRing(1, std::span<const strgimage::FreeInterval>(&rest, 1), 0, freeEntry);
    if (version >= 3) {
        builder.writeJournal(19, {});
    }
    return builder;
}

void addEvents(ImageBuilder& builder, const std::vector<std::uint32_t>& pages, std::uint64_t firstId,
               std::uint32_t perPage = 2) {
    strgimage::ChainSpec chain;
    chain.type = "EVNT";
    chain.itemSize = 64;
    for (std::uint32_t page : pages) {
        chain.pages.push_back({page, perPage, chain.pages.empty() ? firstId : 0});
    }
    builder.addChain(chain);
}

// Frames 1-12 of 1000 bytes on pages 2 and 3: frame 8 begins on page 2 and ends on page 3.
void addFrames(ImageBuilder& builder) {
    std::vector<strgimage::MediaItem> frames;
    for (std::uint64_t id = 1; id <= 12; ++id) {
        frames.push_back({.id = id, .dataLength = kCutFrameLength});
    }
    const std::vector<std::uint32_t> pages = {2, 3};
    builder.addMediaChain(pages, frames);
}

// The image opened writable with its tracks left unloaded and nothing repaired, ready for the
// corrector's operations.
class CutRun {
public:
    explicit CutRun(const ImageBuilder& builder)
        : _memory(builder.diskBytes()),
          _storage(std::make_unique<DiskStorage>("disk", openerFor(_memory))),
          _corrector(*_storage),
          _page(_storage->superBlock(), _storage->pageCache()) {
        _storage->setRepairOnOpen(false);
        _storage->setTrack(TrackSlot::Log, std::make_unique<EmptyTrack>());
        for (TrackSlot slot :
             {TrackSlot::Event, TrackSlot::Timeline, TrackSlot::RecordingTable, TrackSlot::Media}) {
            _storage->setTrack(slot, std::make_unique<EmptyTrack>());
        }
        EXPECT_TRUE(_storage->open("disk", StorageAccess::Writable, 1));
        _trace.clear();
    }
    ~CutRun() { _storage->close(false); }

    DiskStorage& storage() { return *_storage; }
    TrackCorrector& corrector() { return _corrector; }
    Page& page() { return _page; }
    std::vector<std::string> log() const { return _trace.storageLog(); }
    bool loggedStarting(const std::string& prefix) const { return _trace.hasLogStarting(prefix); }
    TrackListItem entry(PageType type) {
        TrackListItem item;
        EXPECT_TRUE(_storage->superBlock().findTrack(type, item)) << type.text();
        return item;
    }
    void loadHeader(Page& into, std::uint32_t number) {
        into.setSuperBlock(_storage->superBlock());
        into.setPageCache(_storage->pageCache());
        into.loadHeader(number, true);
    }

private:
    strgio::MemoryIo _memory;
    std::unique_ptr<DiskStorage> _storage;
    TrackCorrector _corrector;
    Page _page;
    TraceLines _trace;
};

TEST(TrackCorrectorTest, AnEmptyTrackIsLeftAloneByBothCuts) {
    ImageBuilder builder = cutImage();
    addEvents(builder, {2}, 1, 0);
    CutRun run(builder);
    AssertionsEnabledScope flag;
    EventElement scratch;
    run.corrector().truncateBefore(run.page(), PageType::Event, 5, scratch, 0);
    run.corrector().truncateAfter(run.page(), PageType::Event, 5, scratch, 0);
    EXPECT_TRUE(run.log().empty());
    EXPECT_EQ(run.entry(PageType::Event).firstPage(), 2u);
    EXPECT_EQ(run.entry(PageType::Event).lastPage(), 2u);
}

TEST(TrackCorrectorTest, AMediaTrackWhollyBeforeTheCutKeepsItsLastPageAsItsOnlyOne) {
    ImageBuilder builder = cutImage();
    addFrames(builder);
    CutRun run(builder);
    AssertionsEnabledScope flag;
    MediaElement scratch;
    run.corrector().truncateBefore(run.page(), PageType::Media, 100, scratch, 0);
    ASSERT_TRUE(run.page().isLoaded());
    EXPECT_EQ(run.page().pageNumber(), 3u);
    EXPECT_EQ(run.page().itemCount(), builder.header(3).itemCount);
    EXPECT_TRUE(run.loggedStarting("[CORRECTION] intent to delete media page 3("));
    const std::vector<std::string> lines = run.log();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.ends_with("last_id=12 before=100"); }));
    EXPECT_EQ(run.entry(PageType::Media).firstPage(), 3u);
    EXPECT_EQ(run.entry(PageType::Media).lastPage(), 3u);
    EXPECT_TRUE(run.storage().allocator().isFree(2));
    run.page().release();
    // The kept page names no freed predecessor.
    Page header;
    run.loadHeader(header, 3);
    EXPECT_EQ(header.previous(), 0u);
    EXPECT_EQ(header.previousChecksum(), 0u);
}

TEST(TrackCorrectorTest, AnEventTrackWhollyBeforeTheCutIsDeleted) {
    ImageBuilder builder = cutImage();
    addEvents(builder, {2, 3, 4}, 1);
    CutRun run(builder);
    AssertionsEnabledScope flag;
    EventElement scratch;
    run.corrector().truncateBefore(run.page(), PageType::Event, 100, scratch, 0);
    EXPECT_FALSE(run.page().isLoaded());
    EXPECT_TRUE(run.loggedStarting("[CORRECTION] truncateBefore :EVNT [4] page's next is null"));
    EXPECT_TRUE(run.loggedStarting("[CORRECTION] delete track: EVNT"));
    EXPECT_FALSE(run.storage().superBlock().hasTrack(PageType::Event));
    for (std::uint32_t page : {2u, 3u, 4u}) {
        EXPECT_TRUE(run.storage().allocator().isFree(page)) << page;
    }
}

TEST(TrackCorrectorTest, CutAfterATrackThatBeginsPastTheCutDeletesIt) {
    ImageBuilder builder = cutImage();
    addEvents(builder, {2, 3}, 10);
    CutRun run(builder);
    AssertionsEnabledScope flag;
    EventElement scratch;
    run.corrector().truncateAfter(run.page(), PageType::Event, 5, scratch, 0);
    EXPECT_TRUE(run.loggedStarting("[CORRECTION] truncateAfter :EVNT [2] page's prev is null"));
    EXPECT_TRUE(run.loggedStarting("[CORRECTION] 2 is TrackFirst"));
    EXPECT_FALSE(run.storage().superBlock().hasTrack(PageType::Event));
    EXPECT_TRUE(run.storage().allocator().isFree(2));
    EXPECT_TRUE(run.storage().allocator().isFree(3));
}

TEST(TrackCorrectorTest, ThePageAFrameSpillsIntoStaysLastAndKeepsNoItem) {
    ImageBuilder builder = cutImage();
    addFrames(builder);
    const strgimage::PageHeader third = builder.header(3);
    ASSERT_GT(third.firstItemOffset, 128u);
    CutRun run(builder);
    AssertionsEnabledScope flag;
    MediaElement scratch;
    // Frame 8 begins on page 2 and ends on page 3: page 3 stays even though all its own items
    // lie after the cut.
    run.corrector().truncateAfter(run.page(), PageType::Media, 8, scratch, 0);
    EXPECT_TRUE(run.loggedStarting("[CORRECTION] MDEA 2 page is Overflowed"));
    EXPECT_EQ(run.entry(PageType::Media).lastPage(), 3u);
    Page header;
    run.loadHeader(header, 3);
    EXPECT_EQ(header.itemCount(), 0u);
    EXPECT_EQ(header.lastItemID(), 0u);
    EXPECT_EQ(header.lastItemOffset(), 128u);
    EXPECT_EQ(header.firstItemID(), third.firstItemId);
    EXPECT_EQ(header.firstItemOffset(), third.firstItemOffset);
}

TEST(TrackCorrectorTest, OnAnArchiveTheCutAfterStopsAtAnotherSectionAndTrimsNothingThere) {
    ImageBuilder builder = cutImage();
    builder.superBlock().recorderType = strgimage::code("ARCH");
    strgimage::ChainSpec timeline;
    timeline.type = "TIML";
    timeline.itemSize = 64;
    timeline.pages = {{2, 2, 1}, {3, 2, 0}, {4, 2, 0}};
    builder.addChain(timeline);
    for (const auto& [page, section] : {std::pair{2u, 1u}, std::pair{3u, 1u}, std::pair{4u, 2u}}) {
        builder.editHeader(page, [section](strgimage::PageHeader& h) { h.sectionId = section; });
    }
    CutRun run(builder);
    AssertionsEnabledScope flag;
    TimelineElement scratch;
    run.corrector().truncateAfter(run.page(), PageType::Timeline, 0, scratch, 2);
    EXPECT_TRUE(run.loggedStarting("[CORRECTION] hasTruncateDataAfter(3,2,1,0)"));
    EXPECT_TRUE(run.loggedStarting("[CORRECTION] .removeItemsAfter :[3] page no need to remove items"));
    EXPECT_EQ(run.entry(PageType::Timeline).lastPage(), 3u);
    EXPECT_TRUE(run.storage().allocator().isFree(4));
    Page header;
    run.loadHeader(header, 3);
    EXPECT_EQ(header.itemCount(), 2u);
    EXPECT_EQ(header.next(), 0u);
}

// The recovery after the cuts appends through the storage's own track list, so each cut must
// leave that list naming the ends it wrote: a recording table cut back a page grew on from the
// page just freed, and the page the cut kept stayed without a next link.
TEST(TrackCorrectorTest, EveryCutLeavesTheStoragesTrackListAtTheEndsItWrote) {
    struct Cut {
        const char* name;
        bool after;
        std::uint64_t at;
        std::uint32_t first;
        std::uint32_t last;
    };
    for (const Cut& c : {Cut{"after, back to the middle page", true, 4, 2, 3},
                         Cut{"after, back to the first page", true, 2, 2, 2},
                         Cut{"before, from the middle page", false, 3, 3, 4},
                         Cut{"before, from the last page", false, 5, 4, 4}}) {
        SCOPED_TRACE(c.name);
        ImageBuilder builder = cutImage();
        addEvents(builder, {2, 3, 4}, 1);
        CutRun run(builder);
        AssertionsEnabledScope flag;
        EventElement scratch;
        if (c.after) {
            run.corrector().truncateAfter(run.page(), PageType::Event, c.at, scratch, 0);
        } else {
            run.corrector().truncateBefore(run.page(), PageType::Event, c.at, scratch, 0);
        }
        run.page().release();
        const TrackListItem written = run.entry(PageType::Event);
        EXPECT_EQ(written.firstPage(), c.first);
        EXPECT_EQ(written.lastPage(), c.last);
        TrackListItem own;
        ASSERT_TRUE(run.storage().findTrack(PageType::Event, own));
        EXPECT_EQ(own.firstPage(), written.firstPage());
        EXPECT_EQ(own.firstPageChecksum(), written.firstPageChecksum());
        EXPECT_EQ(own.lastPage(), written.lastPage());
        EXPECT_EQ(own.lastPageChecksum(), written.lastPageChecksum());
    }
    // A media track wholly before the cut keeps its last page as its only one.
    ImageBuilder builder = cutImage();
    addFrames(builder);
    CutRun run(builder);
    AssertionsEnabledScope flag;
    MediaElement scratch;
    run.corrector().truncateBefore(run.page(), PageType::Media, 100, scratch, 0);
    run.page().release();
    TrackListItem own;
    ASSERT_TRUE(run.storage().findTrack(PageType::Media, own));
    EXPECT_EQ(own.firstPage(), 3u);
    EXPECT_EQ(own.lastPage(), 3u);
}

// ---- the version 3 migrator ----

struct MigrationCase {
    const char* name;
    std::uint32_t version;
    bool freeEntry;
    std::uint32_t freePageNumber;
    std::uint32_t versionAfter;
    bool freeEntryAfter;
    bool migrated;
};

TEST(StorageMigratorTest, RepairingOpensRaiseVersionTwoOnly) {
    for (const MigrationCase& c : {
             MigrationCase{"version 2 naming its list at byte 68", 2, false, 1, 3, true, true},
             MigrationCase{"version 2 naming no list", 2, false, 0, 3, false, true},
             MigrationCase{"version 2 with a FREE entry", 2, true, 1, 3, true, true},
             MigrationCase{"version 3", 3, true, 0, 3, true, false},
             MigrationCase{"version 4", 4, true, 0, 4, true, false},
             MigrationCase{"version 1", 1, true, 0, 1, true, false},
         }) {
        SCOPED_TRACE(c.name);
        ImageBuilder builder = cutImage(c.version, c.freeEntry);
        builder.superBlock().freePageNumber = c.freePageNumber;
        const std::optional<strgimage::TrackEntry> before = builder.track("FREE");
        strgio::MemoryIo memory(builder.diskBytes());
        TraceLines trace;
        DiskStorage storage("disk", openerFor(memory));
        ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
        EXPECT_EQ(storage.superBlock().version(), c.versionAfter);
        TrackListItem entry;
        EXPECT_EQ(storage.superBlock().findTrack(PageType::FreePageList, entry), c.freeEntryAfter);
        if (c.freeEntryAfter) {
            EXPECT_EQ(entry.firstPage(), 1u);
            if (before) {
                EXPECT_EQ(entry.firstPageChecksum(), before->firstChecksum);
            }
        }
        EXPECT_EQ(trace.hasLogStarting("[MIGRATE] to ver.3"), c.migrated);
        if (c.version == 1) {
            EXPECT_FALSE(StorageMigratorV3().migrate(storage));
            EXPECT_FALSE(storageMigrator().migrateChain(storage));
        }
        storage.close(true);
        // Reopened, the version reads as the closing flush left it.
        DiskStorage again("disk", openerFor(memory));
        ASSERT_TRUE(again.open("disk", StorageAccess::ReadOnly, 0));
        EXPECT_EQ(again.superBlock().version(), c.versionAfter);
        again.close(false);
    }
}

TEST(StorageMigratorTest, TheChainRunsEveryStepAboveTheStoredVersionOldestFirst) {
    struct Step final : StorageMigrator {
        Step(std::uint32_t target, StorageMigrator* next, std::vector<std::uint32_t>& ran, bool answer)
            : StorageMigrator(next), _target(target), _ran(ran), _answer(answer) {}
        bool migrate(Storage&) override {
            _ran.push_back(_target);
            return _answer;
        }
        std::uint32_t targetVersion() const override { return _target; }
        std::uint32_t _target;
        std::vector<std::uint32_t>& _ran;
        bool _answer;
    };
    ImageBuilder builder = cutImage(3);
    strgio::MemoryIo memory(builder.diskBytes());
    DiskStorage storage("disk", openerFor(memory));
    withoutLogPage(storage);
    ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 1));
    std::vector<std::uint32_t> ran;
    Step five(5, nullptr, ran, true);
    Step four(4, &five, ran, false);
    Step six(6, &four, ran, true);
    TraceLines trace;
    // Gathered along the links and run oldest first: five, then four, which refuses; six never
    // runs.
    EXPECT_FALSE(six.migrateChain(storage));
    EXPECT_EQ(ran, (std::vector<std::uint32_t>{5, 4}));
    EXPECT_TRUE(trace.hasLogStarting("[MIGRATE] to ver.5"));
    EXPECT_FALSE(trace.hasLogStarting("[MIGRATE] to ver.4"));
    storage.close(false);
}

// Reads of one range fail with an exception that is no foundation::Exception.
class ForeignFailureIo final : public IoBackend {
public:
    ForeignFailureIo(IoBackend& target, std::uint64_t from, std::uint64_t length)
        : _target(target), _from(from), _length(length) {}
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        if (offset < _from + _length && offset + into.size() > _from) {
            throw std::runtime_error("foreign failure");
        }
        return _target.read(offset, into);
    }
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override {
        return _target.write(offset, from);
    }
    void sync() override { _target.sync(); }
    std::uint64_t size() override { return _target.size(); }
    std::size_t alignment() const override { return _target.alignment(); }
    const std::string& path() const override { return _target.path(); }

private:
    IoBackend& _target;
    std::uint64_t _from;
    std::uint64_t _length;
};

TEST(StorageCorrectorTest, AFailureThatIsNoExceptionFailsTheRepairWithItsOwnLine) {
    ImageBuilder builder = cutImage();
    addFrames(builder);
    strgio::MemoryIo memory(builder.diskBytes());
    ForeignFailureIo failing(memory, builder.diskLayout().regionOffset() + builder.pageOffset(3),
                             kCutPageSize);
    TraceLines trace;
    DiskStorage storage("disk", openerFor(failing));
    EXPECT_FALSE(storage.open("disk", StorageAccess::Writable, 1));
    const std::vector<std::string> lines = trace.storageLog();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[CORRECTION] Correction unknownException"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[OPEN FAIL] corrupted"), lines.end());
    EXPECT_FALSE(assertionsEnabled);
}

TEST(StorageCorrectorTest, AContainerHasNoJournalToRollBack) {
    TempDir dir;
    const std::string path = dir.file("c.strg");
    const std::uint64_t size = 4 * 1024 * 1024;
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, size);
    {
        FileStorage storage;
        storage.setStorageSize(size);
        EXPECT_FALSE(storage.openForWriting(path));
        FormatParameters parameters;
        parameters.pageSize = 65536;
        storage.format(parameters);
        storage.close(true);
    }
    TraceLines trace;
    FileStorage storage;
    storage.setStorageSize(size);
    ASSERT_TRUE(storage.open(path, StorageAccess::Writable, 2));
    EXPECT_FALSE(trace.hasLogStarting("[JOURNAL]"));
    EXPECT_FALSE(trace.hasLogStarting("[CORRECTION] Correction"));
    storage.close(false);
}

}  // namespace
}  // namespace storage::testing

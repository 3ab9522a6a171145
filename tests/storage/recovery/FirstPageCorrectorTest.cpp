// The first-page corrector over builder images whose recorded first pages are out of step
// with their chains, checked with the engine's own validator and with strginspect.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "storage/DiskStorage.h"
#include "storage/OndrelException.h"
#include "storage/util/CorrectionCheck.h"
#include "storage/util/FirstPageCorrector.h"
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

constexpr std::uint32_t kFirstPageSize = 8192;

ImageBuilder chainImage(std::vector<strgimage::FreeInterval> free = {{8, 64}}) {
    strgimage::ImageOptions options;
    options.pageSize = kFirstPageSize;
    options.pageCount = 64;
    options.seed = 5;
    ImageBuilder builder(options);
    builder.writeFreeRing(1, free);
    // With its journal in place the open takes no free page for one.
    builder.writeJournal(7, {});
    return builder;
}

std::vector<strgimage::PageHeader> addEvents(ImageBuilder& builder, std::vector<std::uint32_t> pages) {
    strgimage::ChainSpec chain;
    chain.type = "EVNT";
    chain.itemSize = 64;
    for (std::uint32_t page : pages) {
        chain.pages.push_back({page, 2, 0});
    }
    return builder.addChain(chain);
}

// A mode-1 open of the image with the corrector run under the correction's flag.
class FirstPageRun {
public:
    explicit FirstPageRun(const ImageBuilder& builder) : _memory(builder.diskBytes()), _faults(_memory) {}

    strgio::FaultIo& faults() { return _faults; }

    void correct() {
        _storage = std::make_unique<DiskStorage>("disk", openerFor(_faults));
        withoutLogPage(*_storage);
        // The event track would walk its chain at open, before the repair could run.
        _storage->setTrack(TrackSlot::Event, std::make_unique<EmptyTrack>());
        ASSERT_TRUE(_storage->open("disk", StorageAccess::Writable, 1));
        _trace.clear();
        AssertionsEnabledScope flag;
        FirstPageCorrector(*_storage).correct();
    }

    // The two end correctors in the repair's order.
    void correctBothEnds() {
        correct();
        AssertionsEnabledScope flag;
        LastPageCorrector(*_storage).correct();
    }

    DiskStorage& storage() { return *_storage; }
    std::vector<std::string> log() const { return _trace.storageLog(); }
    std::vector<std::uint8_t> image() const { return _memory.image(); }

    TrackListItem entry(PageType type) {
        TrackListItem item;
        EXPECT_TRUE(_storage->superBlock().findTrack(type, item));
        return item;
    }

    ~FirstPageRun() {
        if (_storage) {
            _storage->close(false);
        }
    }

private:
    strgio::MemoryIo _memory;
    strgio::FaultIo _faults;
    TraceLines _trace;
    std::unique_ptr<DiskStorage> _storage;
};

// strginspect finds the repaired image consistent, and every page the builder's image had in a
// chain or free still is in one or free.
void expectConsistent(const FirstPageRun& run, const ImageBuilder& builder) {
    expectRecoveredConsistent(run.image(), builder.diskBytes(), run.log());
}

TEST(FirstPageCorrectorTest, APredecessorStillLinkingToTheFirstPageIsFreed) {
    for (const bool alreadyFree : {false, true}) {
        SCOPED_TRACE(alreadyFree ? "predecessor recorded free" : "predecessor in no list");
        ImageBuilder builder = alreadyFree ? chainImage({{2, 2}, {8, 64}}) : chainImage();
        const auto headers = addEvents(builder, {2, 3, 4});
        // The cut moved the entry to page 3 but was stopped before page 2 was let go.
        strgimage::TrackEntry entry = *builder.track("EVNT");
        entry.firstPage = 3;
        entry.firstChecksum = headers[1].checksum;
        builder.putTrack(entry);
        FirstPageRun run(builder);
        run.correct();
        const std::vector<std::string> expected = {
            alreadyFree ? "2 already add to Free page list" : "2 add to Free page list",
            "[EVNT] 3 Prev. Set [Null]"};
        EXPECT_EQ(run.log(), expected);
        EXPECT_EQ(run.entry(PageType::Event).firstPage(), 3u);
        EXPECT_TRUE(run.storage().allocator().isFree(2));
        EXPECT_TRUE(StorageValidator(run.storage()).isValid());
        run.storage().close(false);
        expectConsistent(run, builder);
    }
}

TEST(FirstPageCorrectorTest, ASuccessorAlreadyCutLooseBecomesTheFirstPage) {
    ImageBuilder builder = chainImage();
    const auto headers = addEvents(builder, {2, 3, 4});
    builder.editHeader(3, [](strgimage::PageHeader& h) {
        h.previous = 0;
        h.previousChecksum = 0;
    });
    FirstPageRun run(builder);
    run.correct();
    const std::vector<std::string> expected = {"EVNT Type First Recovery", "2 -> 3 recover",
                                               "2 add to Free page list"};
    std::vector<std::string> lines = run.log();
    // The failed follow of the old first page's link is logged first, as its exception text.
    ASSERT_GE(lines.size(), expected.size());
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(lines, expected);
    const TrackListItem entry = run.entry(PageType::Event);
    EXPECT_EQ(entry.firstPage(), 3u);
    EXPECT_EQ(entry.firstPageChecksum(), headers[1].checksum);
    EXPECT_TRUE(run.storage().allocator().isFree(2));
    EXPECT_TRUE(StorageValidator(run.storage()).isValid());
    run.storage().close(false);
    expectConsistent(run, builder);
}

// A crash just after a one-page track took its second page: the superblock and the first
// page's link reached the medium, the new last page did not (or only its items did, under the
// header of the page's earlier life). The track keeps its first page and every record on it;
// the last-page correction cuts the unfinished page (the repair's later cuts clear the link).
TEST(FirstPageCorrectorTest, ATrackCaughtGrowingToTwoPagesKeepsItsFirstPage) {
    enum class Damage { NeverWritten, HeaderOfAnotherTrack, EarlierHeaderOfThisTrack, Unreadable };
    for (const Damage damage : {Damage::NeverWritten, Damage::HeaderOfAnotherTrack,
                                Damage::EarlierHeaderOfThisTrack, Damage::Unreadable}) {
        SCOPED_TRACE(static_cast<int>(damage));
        ImageBuilder builder = chainImage();
        const auto headers = addEvents(builder, {2, 3});
        if (damage == Damage::NeverWritten) {
            builder.zeroPage(3);
        } else if (damage == Damage::HeaderOfAnotherTrack) {
            builder.editHeader(3, [](strgimage::PageHeader& h) { h.type = strgimage::code("TIML"); });
        } else if (damage == Damage::EarlierHeaderOfThisTrack) {
            builder.editHeader(3, [](strgimage::PageHeader& h) {
                h.checksum ^= 1;
                h.previous = 40;
            });
        }
        FirstPageRun run(builder);
        if (damage == Damage::Unreadable) {
            const ImageBuilder& b = builder;
            run.faults().failReads(b.diskLayout().regionOffset() + b.pageOffset(3), kFirstPageSize);
        }
        ASSERT_NO_THROW(run.correctBothEnds());
        const std::vector<std::string> lines = run.log();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "[EVNT] 2 first kept: its successor 3 is the unfinished last page"),
                  lines.end());
        const TrackListItem entry = run.entry(PageType::Event);
        EXPECT_EQ(entry.firstPage(), 2u);
        EXPECT_EQ(entry.firstPageChecksum(), headers[0].checksum);
        EXPECT_EQ(entry.lastPage(), 2u);
        EXPECT_TRUE(run.storage().allocator().isFree(3));
    }
}

TEST(FirstPageCorrectorTest, AnUnreadableSuccessorDeletesTheLogButFailsOtherTracks) {
    for (const char* type : {"LOG ", "TIML"}) {
        SCOPED_TRACE(type);
        ImageBuilder builder = chainImage();
        strgimage::ChainSpec chain;
        chain.type = type;
        // Page 3, the unreadable one, is not the last page, which the open loads itself.
        chain.pages = {{2, 1, 0}, {3, 1, 0}, {6, 1, 0}};
        builder.addChain(chain);
        // An event track after it: a deleted entry must not make the visit skip it.
        addEvents(builder, {4, 5});
        builder.editHeader(5, [](strgimage::PageHeader& h) {
            h.previous = 0;
            h.previousChecksum = 0;
        });
        FirstPageRun run(builder);
        const ImageBuilder& b = builder;
        run.faults().failReads(b.diskLayout().regionOffset() + b.pageOffset(3), kFirstPageSize);
        const bool isLog = std::string(type) == "LOG ";
        if (!isLog) {
            try {
                run.correct();
                ADD_FAILURE() << "no exception";
            } catch (const OndrelException& error) {
                EXPECT_EQ(error.getCode(), OndrelException::kStorageCorrupted);
            }
            continue;
        }
        run.correct();
        const std::vector<std::string> lines = run.log();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "LOG  Track delete"), lines.end());
        EXPECT_FALSE(run.storage().superBlock().hasTrack(PageType::Log));
        // Every page of the deleted track goes: the first, the unreadable one its link and the
        // last page's link both name, and the last.
        for (const std::uint32_t page : {2u, 3u, 6u}) {
            EXPECT_TRUE(run.storage().allocator().isFree(page)) << page;
        }
        EXPECT_NE(std::find(lines.begin(), lines.end(), "EVNT Type First Recovery"), lines.end());
        EXPECT_EQ(run.entry(PageType::Event).firstPage(), 5u);
        run.storage().close(false);
        expectNoPageLost(run.image(), builder.diskBytes(), run.log());
    }
}

// The deletion of that log stopped after any of its writes and run again leaves no page of
// it in no chain.
TEST(FirstPageCorrectorTest, ALogDeletionStoppedAfterAnyWriteLeavesNoPageInNoChain) {
    ImageBuilder builder = chainImage();
    strgimage::ChainSpec chain;
    chain.type = "LOG ";
    chain.pages = {{2, 1, 0}, {3, 1, 0}, {6, 1, 0}};
    builder.addChain(chain);
    const std::uint64_t lostAt = builder.diskLayout().regionOffset() + builder.pageOffset(3);
    // The corrector over a backend whose reads of page 3 fail; answers the log.
    const auto correct = [&](IoBackend& io) {
        strgio::FaultIo faults(io);
        faults.failReads(lostAt, kFirstPageSize);
        TraceLines trace;
        DiskStorage storage("disk", openerFor(faults));
        withoutLogPage(storage);
        storage.setTrack(TrackSlot::Event, std::make_unique<EmptyTrack>());
        EXPECT_TRUE(storage.open("disk", StorageAccess::Writable, 1));
        {
            AssertionsEnabledScope flag;
            FirstPageCorrector(storage).correct();
        }
        storage.close(false);
        return trace.storageLog();
    };
    strgio::CrashHarness harness("log", builder.diskBytes(), [&](IoBackend& io) { correct(io); });
    const std::size_t checks =
        harness.run([&](std::size_t k, std::size_t writes, std::vector<std::uint8_t>& stopped) {
            SCOPED_TRACE(::testing::Message() << "stopped after write " << k << " of " << writes);
            strgio::MemoryIo memory(stopped);
            const std::vector<std::string> log = correct(memory);
            expectNoPageLost(memory.image(), builder.diskBytes(), log);
        });
    RecordProperty("checks", static_cast<int>(checks));
}

TEST(FirstPageCorrectorTest, OnePageTracksAndIntactChainsAreLeftAlone) {
    ImageBuilder builder = chainImage();
    addEvents(builder, {2, 3, 4});
    strgimage::ChainSpec single;
    single.type = "TEXT";
    single.itemSize = 64;
    single.pages = {{6, 1, 0}};
    builder.addChain(single);
    // A one-page track is judged by the other repairs, never by this one.
    builder.editHeader(6, [](strgimage::PageHeader& h) { h.previous = 40; });
    FirstPageRun run(builder);
    run.correct();
    EXPECT_TRUE(run.log().empty());
    run.storage().close(false);
    EXPECT_EQ(run.image(), FirstPageRun(builder).image());
}

TEST(FirstPageCorrectorTest, TheFlagIsClearOutsideItsScopeAndChecksAreSilentThen) {
    EXPECT_FALSE(assertionsEnabled);
    EXPECT_NO_THROW(correctionCheck(false, "never tested"));
    try {
        AssertionsEnabledScope flag;
        correctionCheck(false, "realFirstPageNumber != 0");
        ADD_FAILURE() << "no exception";
    } catch (const foundation::AssertionFailException& error) {
        EXPECT_STREQ(error.getMessage(), "realFirstPageNumber != 0");
    }
    EXPECT_FALSE(assertionsEnabled);
}

}  // namespace
}  // namespace storage::testing

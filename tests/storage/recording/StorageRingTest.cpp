// A full storage written round five times, as a container and as a raw disk: after every
// overwrite the inspector finds each page in one chain or free, the tracks no older than the
// timeline, every text-in entry naming a page of the text-in chain, only the oldest frames gone
// and every remaining payload whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "storage/DiskStorage.h"
#include "storage/EventElement.h"
#include "storage/TextInElement.h"
#include "storage/pager/MemoryPool.h"
#include "storage/pager/Page.h"
#include "storage/pager/SuperBlock.h"
#include "storage/pager/TrackListItem.h"
#include "storage/util/StorageUtility.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/RecordingSupport.h"
#include "tests/storage/RecoverySupport.h"
#include "tests/support/FileBytes.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgio/CrashHarness.h"
#include "tools/strgio/MemoryIo.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

constexpr std::uint32_t kRingPage = 16384;
constexpr std::uint64_t kRingBytes = 4ull << 20;
constexpr std::uint32_t kPayload = 1500;

std::uint8_t patternByte(std::uint64_t id, std::size_t i) {
    return static_cast<std::uint8_t>(id * 131 + i * 7);
}

std::uint32_t littleU32(const std::vector<std::uint8_t>& bytes, std::uint64_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

struct RingRun {
    std::unique_ptr<Storage> storage;
    std::string path;
    std::uint64_t regionOffset = 0;
};

RingRun containerRing(const TempDir& dir) {
    RingRun run;
    run.path = dir.file("ring.strg");
    std::ofstream(run.path, std::ios::binary).close();
    auto storage = std::make_unique<FileStorage>();
    // A container's page limit counts pages of the container page size: this size allows as
    // many pages as 4 MiB holds of 16 KiB pages, and the file grows only as far as they reach.
    storage->setStorageSize(kRingBytes / kRingPage * FileStorage::kContainerPageSize + 4096);
    static_cast<void>(storage->openForWriting(run.path));
    FormatParameters parameters;
    parameters.pageSize = kRingPage;
    storage->format(parameters);
    run.storage = std::move(storage);
    return run;
}

RingRun diskRing(const TempDir& dir) {
    RingRun run;
    run.path = dir.file("ring.img");
    strgimage::ImageBuilder builder =
        freshDiskBuilder(kRingPage, static_cast<std::uint32_t>(kRingBytes / kRingPage) - 1);
    builder.writeSparseDisk(run.path);
    run.regionOffset = builder.diskLayout().regionOffset();
    auto storage = std::make_unique<DiskStorage>(run.path);
    EXPECT_TRUE(storage->open(run.path, StorageAccess::Writable, 2));
    run.storage = std::move(storage);
    return run;
}

std::uint64_t firstTimelineID(Storage& storage) {
    std::uint64_t id = 0;
    storage.firstTimelineEntryId(id);
    return id;
}

class StorageRingTest : public ::testing::TestWithParam<bool> {
protected:
    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
    TempDir _dir;
};

// Every timeline entry of a text-in line names a page of the text-in chain: a page the
// overwrite or a repair freed would, handed out again, serve another track's bytes as the line.
void expectTextInEntriesInChain(Storage& storage, const strgimage::Report& report) {
    std::set<std::uint32_t> textIn;
    for (const strgimage::ChainReport& chain : report.chains) {
        if (chain.entry.type == strgimage::code("TEXT")) {
            for (const strgimage::PageReport& page : chain.pages) {
                textIn.insert(page.number);
            }
        }
    }
    if (!storage.superBlock().hasTrack(PageType::Timeline)) {
        return;
    }
    TrackIterator iterator(storage, PageType::Timeline);
    TimelineElement entry;
    for (iterator.toFirst(); iterator.isValid(); iterator.next()) {
        iterator.read(entry);
        if (entry.kind() == 3 && !entry.mediaPosition().isNull()) {
            EXPECT_TRUE(textIn.contains(entry.mediaPosition().page))
                << "entry " << entry.id() << " names page " << entry.mediaPosition().page;
        }
    }
}

// What the inspector and a walk of the media find after an overwrite.
void checkAfterOverwrite(Storage& storage, const RingRun& run, const std::vector<std::uint64_t>& written,
                         std::uint64_t& oldestSeen) {
    storage.flush();
    const strgimage::Report report = strgimage::inspectFile(run.path);
    EXPECT_EQ(report.verdict, strgimage::Verdict::Consistent);
    for (const std::string& problem : report.problems()) {
        ADD_FAILURE() << problem;
    }
    EXPECT_TRUE(report.accounting.inTwoPlaces.empty());
    // A container keeps its free pages in memory only: the inspector cannot account for them.
    if (run.regionOffset != 0) {
        EXPECT_EQ(report.accounting.unaccounted, 0u);
    }
    std::uint64_t timelineFirst = 0;
    for (const strgimage::ChainReport& chain : report.chains) {
        if (chain.entry.type == strgimage::code("TIML") && !chain.pages.empty()) {
            timelineFirst = chain.pages.front().header.firstItemId;
        }
    }
    ASSERT_NE(timelineFirst, 0u);
    expectTextInEntriesInChain(storage, report);
    // The media track frees whole pages: its first page may still hold frames the timeline
    // no longer indexes, never a whole page of them.
    for (const strgimage::ChainReport& chain : report.chains) {
        if (chain.entry.type == strgimage::code("MDEA") && !chain.pages.empty()) {
            EXPECT_GE(chain.pages.front().header.lastItemId, timelineFirst);
        }
    }
    for (const strgimage::ChainReport& chain : report.chains) {
        for (const char* type : {"RTBL", "EVNT", "TEXT"}) {
            if (chain.entry.type == strgimage::code(type) && !chain.pages.empty() &&
                chain.pages.front().header.itemCount != 0) {
                EXPECT_GE(chain.pages.front().header.firstItemId, timelineFirst)
                    << type << " page " << chain.pages.front().number;
            }
        }
    }

    // The frames left are the newest ones written, every one of them whole.
    const std::vector<std::uint8_t> image = ::support::testing::readFileBytes(run.path);
    const std::uint64_t base = run.regionOffset + storage.superBlock().dataOffset();
    const auto pageAt = [&](std::uint32_t n) { return base + std::uint64_t{n - 1} * kRingPage; };
    MediaTrackIterator media(storage);
    media.toFirst();
    std::vector<std::uint64_t> left;
    while (media.isValid()) {
        MediaElement frame;
        media.read(frame);
        const PagePosition at = media.position();
        left.push_back(frame.id());
        std::uint64_t from = pageAt(at.page) + at.offset + 64;
        std::uint64_t room = kRingPage - at.offset - 64;
        bool whole = frame.dataLength() == kPayload;
        for (std::size_t i = 0; i < kPayload && whole; ++i) {
            if (i == room) {
                from = pageAt(littleU32(image, pageAt(at.page) + 12)) + 128 - i;
            }
            whole = image[from + i] == patternByte(frame.id(), i);
        }
        EXPECT_TRUE(whole) << "frame " << frame.id();
        media.next();
    }
    ASSERT_FALSE(left.empty()) << "timeline first " << timelineFirst << " written " << written.size();
    const auto firstLeft = std::find(written.begin(), written.end(), left.front());
    ASSERT_NE(firstLeft, written.end());
    EXPECT_TRUE(std::equal(left.begin(), left.end(), firstLeft, written.end()));
    EXPECT_GE(left.front(), oldestSeen);
    oldestSeen = left.front();
}

class StorageRingEdgeTest : public ::testing::Test {
protected:
    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
    TempDir _dir;
};

// A storage group starts a member's new section on a new, empty timeline page. When the member
// then has no free page, its overwrite drops the timeline's one page of entries and finds none
// left: every older record goes, as when the timeline is one page, while the frame whose
// payload asked for the page stays whole. (The media track called the storage corrupted, and
// the group's recording stopped; freeing the page being written would have broken the frame.)
TEST_F(StorageRingEdgeTest, AnOverwriteThatLeavesTheTimelineNoEntryKeepsOnlyTheFrameBeingWritten) {
    const std::string path = _dir.file("edge.strg");
    std::ofstream(path, std::ios::binary).close();
    FileStorage storage;
    // A ring of 64 pages: frames of about a page each fill it while the timeline stays on one.
    storage.setStorageSize(64 * FileStorage::kContainerPageSize + 4096);
    static_cast<void>(storage.openForWriting(path));
    FormatParameters parameters;
    parameters.pageSize = kRingPage;
    storage.format(parameters);
    std::vector<std::uint8_t> payload(16000);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = patternByte(7, i);
    }
    const foundation::DateTime start(2026, 3, 1, 22, 0, 0);
    int second = 0;
    const auto writeFrame = [&](std::size_t size) {
        MediaElement frame;
        frame.setChannelMask(1);
        frame.setDateTime(start.plusSeconds(second++));
        frame.setDataLength(static_cast<std::uint32_t>(size));
        frame.setPayload(payload.data());
        const PagePosition at = storage.writeMedia(frame);
        TimelineElement entry;
        storage.writeTimelineEntry(frame, at, entry);
        return frame.id();
    };
    // A frame of 16,000 bytes takes at most two new pages, one of 8,000 at most one: the ring
    // ends with exactly one free page, which the new timeline page takes.
    while (storage.freePageCount() > 2) {
        writeFrame(16000);
    }
    while (storage.freePageCount() > 1) {
        writeFrame(8000);
    }
    ASSERT_FALSE(storage.timelineSpansPages());
    storage.startNewTimelinePage();
    ASSERT_EQ(storage.freePageCount(), 0u);
    ASSERT_TRUE(storage.timelineSpansPages());
    std::uint64_t id = 0;
    ASSERT_NO_THROW(id = writeFrame(16000));
    ASSERT_TRUE(storage.close(true));

    FileStorage reopened;
    ASSERT_TRUE(reopened.open(path, StorageAccess::ReadOnly, 0));
    std::uint64_t first = 0;
    reopened.firstTimelineEntryId(first);
    EXPECT_EQ(first, id);
    // The frame's header and payload read back whole, over its two pages.
    const std::vector<std::uint8_t> image = ::support::testing::readFileBytes(path);
    MediaTrackIterator media(reopened);
    media.toFirst();
    bool found = false;
    while (media.isValid() && !found) {
        MediaElement frame;
        media.read(frame);
        found = frame.id() == id;
        if (found) {
            EXPECT_EQ(frame.dataLength(), 16000u);
            const PagePosition at = media.position();
            const std::uint64_t base = reopened.superBlock().dataOffset();
            const auto pageAt = [&](std::uint32_t n) { return base + std::uint64_t{n - 1} * kRingPage; };
            std::uint64_t from = pageAt(at.page) + at.offset + 64;
            const std::uint64_t room = kRingPage - at.offset - 64;
            for (std::size_t i = 0; i < payload.size(); ++i) {
                if (i == room) {
                    from = pageAt(littleU32(image, pageAt(at.page) + 12)) + 128 - i;
                }
                ASSERT_EQ(image[from + i], payload[i]) << "payload byte " << i;
            }
        }
        media.next();
    }
    EXPECT_TRUE(found) << "the frame written last is not in the media track";
    reopened.close(false);
}

std::uint32_t firstMediaPage(Storage& storage) {
    TrackListItem media;
    return storage.superBlock().findTrack(PageType::Media, media) ? media.firstPage() : 0;
}

// A player reading the oldest recordings leaves their pages' images in the page cache; the
// overwrite then cuts the front by writing the new first page's header alone. A whole read of
// that page afterwards shows it first, not linked to the page just freed.
TEST_F(StorageRingEdgeTest, TheNewFirstPageReadWholeAfterAnOverwriteHasNoPreviousPage) {
    const RingRun run = containerRing(_dir);
    Storage& storage = *run.storage;
    std::vector<std::uint8_t> payload(kPayload, 0x5A);
    const foundation::DateTime start(2026, 3, 1, 22, 0, 0);
    int overwrites = 0;
    for (int second = 0; overwrites < 10 && second < 100000; ++second) {
        if (storage.freePageCount() == 0 && storage.timelineSpansPages()) {
            // The next overwrite drops the timeline's first page and the media before the
            // second one's first frame: a player reads up to that frame, through the page that
            // becomes first.
            StorageUtility utility(storage);
            Page page(storage.superBlock(), storage.pageCache());
            utility.loadFirstPage(page, PageType::Timeline, true);
            utility.loadNextPage(page);
            const std::uint64_t kept = page.firstItemID();
            utility.loadFirstPage(page, PageType::Media, true);
            while (page.lastItemID() < kept && page.next() != 0) {
                utility.loadNextPage(page);
            }
        }
        const std::uint32_t before = firstMediaPage(storage);
        MediaElement frame;
        frame.setChannelMask(1);
        frame.setDateTime(start.plusSeconds(second));
        frame.setDataLength(static_cast<std::uint32_t>(payload.size()));
        frame.setPayload(payload.data());
        const PagePosition at = storage.writeMedia(frame);
        TimelineElement entry;
        storage.writeTimelineEntry(frame, at, entry);
        const std::uint32_t after = firstMediaPage(storage);
        if (after == before || before == 0) {
            continue;
        }
        ++overwrites;
        Page first(storage.superBlock(), storage.pageCache());
        first.load(after, true);
        EXPECT_EQ(first.previous(), 0u) << "first page " << after << ", cut at frame " << frame.id();
        EXPECT_EQ(first.previousChecksum(), 0u) << "first page " << after;
    }
    EXPECT_EQ(overwrites, 10);
    EXPECT_TRUE(storage.close(true));
}

std::uint32_t firstTextInPage(Storage& storage) {
    TrackListItem text;
    return storage.superBlock().findTrack(PageType::TextIn, text) ? text.firstPage() : 0;
}

// Step n of a small recorder: a frame, and every linesEvery steps a text-in line of the same
// second, each indexed.
// A text-in line of camera 1 and its timeline entry.
void writeLineWithEntry(Storage& storage, const foundation::DateTime& t, const std::string& text) {
    TextInElement line;
    line.setDateTime(t);
    line.setSource(1);
    line.setChannelMask(1);
    line.setText(text);
    const PagePosition lineAt = storage.writeTextIn(line);
    TimelineElement entry;
    storage.writeTimelineEntry(line, lineAt, entry);
}

void writeFrameAndLine(Storage& storage, int step, int linesEvery) {
    const foundation::DateTime t = foundation::DateTime(2026, 3, 1, 22, 0, 0).plusSeconds(step);
    std::vector<std::uint8_t> payload(kPayload, static_cast<std::uint8_t>(step));
    MediaElement frame;
    frame.setChannelMask(1);
    frame.setDateTime(t);
    frame.setDataLength(kPayload);
    frame.setPayload(payload.data());
    const PagePosition frameAt = storage.writeMedia(frame);
    TimelineElement entry;
    storage.writeTimelineEntry(frame, frameAt, entry);
    if (step % linesEvery != 0) {
        return;
    }
    writeLineWithEntry(storage, t, "step " + std::to_string(step));
}

// The overwrite drops the timeline's first page before it cuts the text-in track before the
// timeline's new first entry, so the text-in pages it frees hold only lines no entry indexes any
// more. A stop after any write of that overwrite, repaired at the next open, leaves the same:
// the journal rolls a stopped cut back whole, and where the new first page is the one being
// written (its link back goes out only with the page) that page is the track's only one, which
// the front repair leaves to the track repair's cut before the first entry.
TEST_F(StorageRingEdgeTest, ATextInFrontCutStoppedAtAnyWriteLeavesNoEntryNamingAFreedPage) {
    constexpr std::uint32_t kPages = 48;
    constexpr int kMaxSteps = 2000;
    struct Case {
        const char* name;
        int linesEvery;
    };
    for (const Case c : {Case{"a line a step: the cut keeps a whole page", 1},
                         Case{"a line in 4 steps: the page being written becomes first", 4}}) {
        SCOPED_TRACE(c.name);
        const int linesEvery = c.linesEvery;
        // The step whose writes first move the text-in track's first page.
        int cutStep = -1;
        {
            strgio::MemoryIo memory(freshDiskBuilder(8192, kPages).diskBytes());
            DiskStorage storage("disk", openerFor(memory));
            withoutLogPage(storage);
            ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
            for (int step = 0; step < kMaxSteps && cutStep < 0; ++step) {
                const std::uint32_t before = firstTextInPage(storage);
                writeFrameAndLine(storage, step, linesEvery);
                if (before != 0 && firstTextInPage(storage) != before) {
                    cutStep = step;
                }
            }
            storage.close(false);
        }
        ASSERT_GT(cutStep, 0);
        strgio::MemoryIo baseIo(freshDiskBuilder(8192, kPages).diskBytes());
        std::uint32_t baseFirst = 0;
        {
            DiskStorage storage("disk", openerFor(baseIo));
            withoutLogPage(storage);
            ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
            for (int step = 0; step < cutStep; ++step) {
                writeFrameAndLine(storage, step, linesEvery);
            }
            baseFirst = firstTextInPage(storage);
            ASSERT_TRUE(storage.close(true));
        }
        std::uint32_t cutFirst = 0;
        strgio::CrashHarness harness("text-in front cut", baseIo.image(), [&](IoBackend& io) {
            DiskStorage storage("disk", openerFor(io));
            withoutLogPage(storage);
            ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
            for (int step = cutStep; step < kMaxSteps && firstTextInPage(storage) == baseFirst; ++step) {
                writeFrameAndLine(storage, step, linesEvery);
            }
            cutFirst = firstTextInPage(storage);
            storage.close(true);
        });
        harness.record();
        ASSERT_NE(cutFirst, baseFirst);
        harness.run([&](std::size_t k, std::size_t writes, std::vector<std::uint8_t>& image) {
            SCOPED_TRACE(::testing::Message() << "write point " << k << " of " << writes);
            strgio::MemoryIo memory(image);
            {
                DiskStorage storage("disk", openerFor(memory));
                // The repair runs; only the log's own page is left out.
                storage.setTrack(TrackSlot::Log, std::make_unique<EmptyTrack>());
                ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
                storage.close(false);
            }
            const std::vector<std::uint8_t> repaired = memory.release();
            expectRecoveredConsistent(repaired, image);
            const strgimage::Report report = strgimage::inspectBytes(repaired, "disk");
            RecoveredView view(repaired);
            ASSERT_TRUE(view.opened());
            expectTextInEntriesInChain(view.storage(), report);
        });
    }
}

TEST_P(StorageRingTest, FiveWrapsDropOnlyTheOldestAndKeepEveryChainSound) {
    const RingRun run = GetParam() ? diskRing(_dir) : containerRing(_dir);
    Storage& storage = *run.storage;
    ASSERT_TRUE(storage.isValid());
    const std::uint64_t capacity = kRingBytes;
    std::vector<std::uint64_t> written;
    std::uint64_t bytes = 0;
    std::uint64_t oldestSeen = 0;
    int overwrites = 0;
    std::vector<std::size_t> inUseAtOverwrite;
    std::vector<std::uint8_t> payload(kPayload);
    const foundation::DateTime start(2026, 3, 1, 22, 0, 0);
    for (int second = 0; bytes < 5 * capacity; ++second) {
        const foundation::DateTime t = start.plusSeconds(second);
        for (std::uint32_t camera = 0; camera < 3; ++camera) {
            const std::uint64_t before = firstTimelineID(storage);
            MediaElement frame;
            frame.setChannelMask(1u << camera);
            frame.setDateTime(t);
            frame.setDataLength(kPayload);
            // The ID the storage is about to stamp.
            const std::uint64_t id = storage.currentTimelineId();
            for (std::size_t i = 0; i < kPayload; ++i) {
                payload[i] = patternByte(id, i);
            }
            frame.setPayload(payload.data());
            const PagePosition at = storage.writeMedia(frame);
            ASSERT_EQ(frame.id(), id);
            TimelineElement entry;
            storage.writeTimelineEntry(frame, at, entry);
            written.push_back(id);
            bytes += kPayload + 64;
            if (firstTimelineID(storage) != before && before != 0) {
                ++overwrites;
                const MemoryPool& pool = MemoryPool::instance();
                const std::size_t inUse = pool.blockCount() - pool.pooledCount();
                inUseAtOverwrite.push_back(inUse);
                checkAfterOverwrite(storage, run, written, oldestSeen);
                if (::testing::Test::HasFatalFailure()) {
                    return;
                }
            }
        }
        if (second % 3 == 0) {
            writeLineWithEntry(storage, t, "ring " + std::to_string(second));
        }
        if (second % 5 == 0) {
            EventElement event;
            event.setMediaID(written.back());
            event.setDateTime(t);
            event.setType(1);
            event.setChannel(1);
            storage.writeEvent(event, false);
        }
    }
    EXPECT_GT(overwrites, 10);
    // Each track holds at most three page images, whatever it has written: the pool's blocks
    // in use do not grow from one wrap to the next.
    ASSERT_FALSE(inUseAtOverwrite.empty());
    const std::size_t firstWrap = inUseAtOverwrite.size() / 5;
    const std::size_t settled =
        *std::max_element(inUseAtOverwrite.begin(), inUseAtOverwrite.begin() + firstWrap + 1);
    EXPECT_LE(*std::max_element(inUseAtOverwrite.begin(), inUseAtOverwrite.end()), settled);
    EXPECT_LE(settled, 3u * kTrackSlotCount);
    std::printf("pool blocks in use at overwrites: first %zu, most %zu\n", inUseAtOverwrite.front(),
                *std::max_element(inUseAtOverwrite.begin(), inUseAtOverwrite.end()));
    EXPECT_TRUE(storage.close(true));
}

INSTANTIATE_TEST_SUITE_P(Media, StorageRingTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("MbrDisk") : std::string("Container");
                         });

}  // namespace
}  // namespace storage::testing

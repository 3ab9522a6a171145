// Pages: the writes of each save checked against RecordingIo's log, page-number refusal before
// any I/O, new pages showing no earlier page's bytes, rings, and the memory pool's per-size
// order (the newest block first).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "storage/OndrelException.h"
#include "storage/TimelineElement.h"
#include "storage/aio/AIOContext.h"
#include "storage/pager/CircularPage.h"
#include "storage/pager/DirtyMaskingBuffer.h"
#include "storage/pager/IPageCacheMonitor.h"
#include "storage/pager/MemoryPool.h"
#include "storage/pager/Page.h"
#include "tests/storage/StorageFixture.h"

namespace storage {
namespace {

using Ranges = std::vector<std::pair<std::uint64_t, std::size_t>>;

// The writes since the last clear, as offsets inside page n.
Ranges pageWrites(storage::testing::EngineImage& image, std::uint32_t page) {
    // Nothing filters by page here. A write below the page's base wraps to a huge unsigned offset
    // and one beyond its end gives an offset past the page size, so a stray write fails the
    // comparison in the test instead of being dropped.
    Ranges ranges;
    const std::uint64_t base = image.superBlock().pageOffset(page);
    for (const auto& [offset, length] : image.recording().writeRanges()) {
        ranges.emplace_back(offset - base, length);
    }
    return ranges;
}

// Keeps the callbacks in arrival order, with the header flag folded into the text, so one vector
// comparison checks order, count and flag together.
class SaveMonitor final : public IPageCacheMonitor {
public:
    void pageSaving(Page&, bool headerOnly) override {
        events.push_back(headerOnly ? "saving header" : "saving");
    }
    void pageSaved(Page&, bool headerOnly) override {
        events.push_back(headerOnly ? "saved header" : "saved");
    }
    std::vector<std::string> events;
};

TEST(PageSaveTest, DirtyRunsOf512ByteBlocks) {
    // `dirty` holds I/O block indexes and `writes` the expected offset and length pairs in the
    // order they must reach the log. Blocks 0, 1 and 5 with 512-byte blocks give 1 * 512 = 512 and
    // 5 * 512 = 2560, each 512 long, and then the header block at 0. Block 1 touches block 0 but
    // is still written apart from it, since the header has to come last.
    struct Case {
        const char* name;
        std::uint32_t pageSize;
        std::set<std::uint32_t> dirty;
        Ranges writes;
    } cases[] = {
        {"header block only", 4096, {0}, {{0, 512}}},
        {"blocks 0 1 and 5", 4096, {0, 1, 5}, {{512, 512}, {2560, 512}, {0, 512}}},
        {"every block", 4096, {0, 1, 2, 3, 4, 5, 6, 7}, {{512, 3584}, {0, 512}}},
        {"one item block", 4096, {3}, {{1536, 512}}},
        {"run from the header", 4096, {0, 1, 2}, {{512, 1024}, {0, 512}}},
        {"run to the end", 4096, {6, 7}, {{3072, 1024}}},
        // A header written ahead of a later run would name items a crash can leave unwritten.
        {"header after every run, not only its own",
         8192,
         {0, 1, 4, 9, 15},
         {{512, 512}, {2048, 512}, {4608, 512}, {7680, 512}, {0, 512}}},
        {"header alone before an item run", 8192, {0, 14, 15}, {{7168, 1024}, {0, 512}}},
        {"every block of two mask bytes",
         8192,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         {{512, 7680}, {0, 512}}},
        {"nothing dirty", 4096, {}, {}},
    };
    for (const Case& c : cases) {
        // A fresh image per case keeps marks, cached pages and log entries of one case out of the
        // next.
        storage::testing::EngineImage image(c.pageSize, 4, 512);
        auto page = image.newPage();
        page->create(PageType::Timeline, 2, 64, 0, 0);
        // Creating a page changes its header, so this save takes those marks away. Without it the
        // cases that leave block 0 out would still write the header.
        page->saveAll();
        image.recording().clear();
        for (std::uint32_t block : c.dirty) {
            // One byte is enough to mark its whole block. Adding 100 keeps the byte clear of the
            // block's edges; for block 0 it falls inside the 128-byte header.
            page->buffer().writeInt8At(block * 512 + 100, 1);
        }
        page->syncSaveDirty();
        // The vectors are compared in order, so a header written before an item run fails even
        // when the same ranges were written.
        EXPECT_EQ(pageWrites(image, 2), c.writes) << c.name;
        EXPECT_FALSE(page->isDirty()) << c.name;
    }
}

// Items and header are two writes but one save to the monitor: a single "saving" and "saved" pair
// with the header flag false. Only saveHeader reports the flag as true.
TEST(PageSaveTest, SaveAllWritesItemsThenHeaderAndTellsTheMonitor) {
    storage::testing::EngineImage image(4096, 4, 512);
    SaveMonitor monitor;
    image.cache().setMonitor(&monitor);
    auto page = image.newPage();
    page->create(PageType::Media, 3, 0, 0, 0);
    page->saveAll();
    // The item area of a 4096-byte page starts after the 512-byte header block, which leaves 4096
    // - 512 = 3584 bytes for the first write.
    EXPECT_EQ(pageWrites(image, 3), (Ranges{{512, 3584}, {0, 512}}));
    page->saveHeader();
    EXPECT_EQ(monitor.events, (std::vector<std::string>{"saving", "saved", "saving header", "saved header"}));
    // The monitor is declared after the image and so is destroyed before it. Detaching it here
    // keeps the cache from holding a pointer to a dead object while the image is torn down.
    image.cache().setMonitor(nullptr);
}

// Staging takes the item runs out of the page's own save and hands them over as control blocks
// that must reach the medium before the header. Each case runs twice: once with another write in
// the scope to carry the blocks, and once with the header save alone, which then has to send them
// first itself.
TEST(PageSaveTest, StagedItemsGoAheadOfTheirHeaderNeverWithIt) {
    // `whole` asks for the entire item area whatever is marked: with only block 0 dirty it still
    // stages 3584 bytes from offset 512. `staged` is empty when the header is clean, because there
    // is then no header write for the items to go ahead of.
    struct Case {
        const char* name;
        std::set<std::uint32_t> dirty;
        bool whole;
        Ranges staged;
    } cases[] = {
        {"header and two runs", {0, 1, 2, 5}, false, {{512, 1024}, {2560, 512}}},
        {"every block", {0, 1, 2, 3, 4, 5, 6, 7}, false, {{512, 3584}}},
        {"the whole item area asked for", {0}, true, {{512, 3584}}},
        {"header clean: nothing staged", {1, 2}, false, {}},
    };
    for (const Case& c : cases) {
        for (bool carried : {true, false}) {
            storage::testing::EngineImage image(4096, 4, 512);
            auto page = image.newPage();
            page->create(PageType::Timeline, 2, 64, 0, 0);
            page->saveAll();
            for (std::uint32_t block : c.dirty) {
                page->buffer().writeInt8At(block * 512 + 100, 1);
            }
            // Clearing the log before stageItems means that a write made by staging itself would
            // show up in the checks below.
            image.recording().clear();
            std::vector<AIOControlBlock> ahead;
            page->stageItems(ahead, c.whole);
            EXPECT_EQ(page->hasStagedItems(), !c.staged.empty()) << c.name;
            {
                // The inner block limits how long the staged runs stay on offer as companions.
                // They are issued and the scope has ended before the log is read.
                AIOContext::Companions companions(ahead);
                if (carried) {
                    // Another write of the transaction carries them.
                    AIOContext::getInstance().write(image.superBlock().writeHandle(), page->buffer().data(),
                                                    image.superBlock().pageOffset(4), 512);
                }
                page->syncSaveDirty();
                companions.issue();
            }
            const auto log = image.recording().log();
            Ranges staged;
            // The log size stands for "no header seen yet". Item runs met before the header then
            // pass the check below, and after the header is found at, say, index 2, a run at index
            // 3 fails because 3 is not below 2.
            std::size_t headerAt = log.size();
            const std::uint64_t base = image.superBlock().pageOffset(2);
            for (std::size_t i = 0; i < log.size(); ++i) {
                if (log[i].offset == base) {
                    // A header write is recognised by starting at the page's base. Writes at page
                    // 4's offset belong to the carrier and are left out of the staged list.
                    headerAt = i;
                } else if (log[i].offset != image.superBlock().pageOffset(4)) {
                    staged.emplace_back(log[i].offset - base, log[i].bytes.size());
                    EXPECT_LT(i, headerAt) << c.name << ": an item run after its header";
                }
            }
            // With a clean header the page writes blocks 1 and 2 as one run of 1024 bytes and no
            // header at all, so the header checks further down do not apply.
            if (c.staged.empty() && !c.dirty.contains(0)) {
                EXPECT_EQ(staged, (Ranges{{512, 1024}})) << c.name << ": the page's own runs";
                continue;
            }
            EXPECT_EQ(staged, c.staged) << c.name;
            ASSERT_LT(headerAt, log.size()) << c.name;
            for (std::size_t i = 0; i < headerAt; ++i) {
                // Carried: one batch with the other write; else sent alone before the header.
                EXPECT_EQ(log[i].batch != 0, carried || c.staged.size() > 1) << c.name << " write " << i;
            }
            EXPECT_EQ(log.back().offset, base) << c.name << ": the header is the last write";
            EXPECT_EQ(log.back().batch, 0u) << c.name << ": the header went in a batch";
            EXPECT_FALSE(page->isDirty()) << c.name;
            EXPECT_FALSE(page->hasStagedItems()) << c.name;
        }
    }
}

// Staging moves the item marks out of the page's dirty state, so a transaction that gives up on
// the staged blocks has to call unstageItems, or the next save would not know about those items.
TEST(PageSaveTest, UnstagedItemsAreDirtyAgain) {
    storage::testing::EngineImage image(4096, 4, 512);
    auto page = image.newPage();
    page->create(PageType::Timeline, 2, 64, 0, 0);
    page->saveAll();
    page->buffer().writeInt8At(100, 1);
    // Byte 1600 lies in block 3, which covers 1536 to 2047. Byte 100 marks the header block,
    // without which stageItems would stage nothing.
    page->buffer().writeInt8At(1600, 1);
    std::vector<AIOControlBlock> ahead;
    page->stageItems(ahead, false);
    ASSERT_EQ(ahead.size(), 1u);
    { AIOContext::Companions dropped(ahead); }
    page->unstageItems();
    EXPECT_FALSE(page->hasStagedItems());
    image.recording().clear();
    page->syncSaveDirty();
    // The item run is back in the page's own save and again goes ahead of the header.
    EXPECT_EQ(pageWrites(image, 2), (Ranges{{1536, 512}, {0, 512}}));
}

// A header saved alone (a track's new first page, while its items are still being written)
// leaves the item blocks changed before it to the next save: dropping their marks lost those
// items on the medium, since later items go to later blocks.
TEST(PageSaveTest, SaveHeaderKeepsDirtyItemBlocksForTheNextSave) {
    storage::testing::EngineImage image(4096, 4, 512);
    auto page = image.newPage();
    page->create(PageType::Timeline, 1, 64, 0, 0);
    page->saveAll();
    image.recording().clear();
    // Bytes 2000 to 2003 belong to block 3, outside the header block, so saveHeader must neither
    // write them nor clear their mark.
    page->buffer().writeInt32At(2000, 7);
    page->setItemCount(1);
    page->saveHeader();
    EXPECT_EQ(pageWrites(image, 1), (Ranges{{0, 512}}));
    EXPECT_TRUE(page->isDirty()) << "the item block lost its mark";
    image.recording().clear();
    page->syncSaveDirty();
    // The header was saved already and is clean, so only the item block is left. A second header
    // write here would mean that saveHeader had kept its own mark.
    EXPECT_EQ(pageWrites(image, 1), (Ranges{{1536, 512}}));
    EXPECT_FALSE(page->isDirty());
}

// On a read-only page each of the three saves has to return quietly without any I/O. The changes
// stay in memory and only their marks go.
TEST(PageSaveTest, ReadOnlyPageWritesNothingAndClearsTheMask) {
    storage::testing::EngineImage image(4096, 4, 512);
    auto writer = image.newPage();
    writer->create(PageType::Timeline, 2, 64, 0, 0);
    writer->saveAll();
    writer->release();
    image.recording().clear();
    auto reader = image.newPage();
    reader->load(2, true);
    reader->buffer().writeInt32At(1000, 5);
    reader->setItemCount(3);
    // Shows that writes to a read-only buffer do set marks. Without this the final isDirty check
    // could pass on a mask that was never set.
    ASSERT_TRUE(reader->isDirty());
    EXPECT_NO_THROW(reader->saveAll());
    // Offset 1000 marks block 1 again, since saveAll came before it. The later saveHeader concerns
    // block 0 only, so the clean mask at the end depends on syncSaveDirty having cleared block 1.
    reader->buffer().writeInt32At(1000, 6);
    EXPECT_NO_THROW(reader->syncSaveDirty());
    reader->setItemCount(4);
    EXPECT_NO_THROW(reader->saveHeader());
    EXPECT_TRUE(image.recording().writeRanges().empty());
    EXPECT_FALSE(reader->isDirty());
}

TEST(PageSaveTest, HeaderOnlyPagesWriteTheHeaderBlockAlone) {
    storage::testing::EngineImage image(8192, 4, 512);
    auto writer = image.newPage();
    writer->create(PageType::Event, 2, 64, 0, 0);
    // Fills bytes 600 to 7599, all of them past the 512-byte header block, as a pattern that a
    // save from the header-only page must not disturb.
    writer->buffer().fillAt(600, 0x77, 7000);
    writer->saveAll();
    writer->release();
    image.recording().clear();

    auto header = image.newPage();
    header->loadHeader(2, false);
    EXPECT_TRUE(header->isHeaderOnly());
    EXPECT_EQ(header->type(), PageType::Event);
    header->setNext(3);
    header->setLastItemID(99);
    header->syncSaveDirty();
    EXPECT_EQ(pageWrites(image, 2), (Ranges{{0, 512}}));
    image.recording().clear();
    header->setNext(4);
    // On a header-only page even saveAll stops at the header block, because the page's items were
    // never loaded and there is nothing valid to write over the stored ones.
    header->saveAll();
    EXPECT_EQ(pageWrites(image, 2), (Ranges{{0, 512}}));
    header->release();

    // The items under the header block stayed as they were on disk.
    const auto bytes = image.memory().image();
    const std::uint8_t* stored = bytes.data() + image.superBlock().pageOffset(2);
    std::uint32_t next;
    // Offset 12 holds the next-page field. It is copied raw, so the comparison relies on the
    // image's default byte order being that of the host.
    std::memcpy(&next, stored + 12, 4);
    EXPECT_EQ(next, 4u);
    EXPECT_EQ(stored[600], 0x77);
    EXPECT_EQ(stored[7599], 0x77);
}

// With an I/O block as large as the page, header and items share one block and cannot be written
// apart. Every kind of save, saveHeader included, therefore writes all 4096 bytes.
TEST(PageSaveTest, PageOfOneIoBlockSavesWhole) {
    storage::testing::EngineImage image(4096, 4, 4096);
    auto page = image.newPage();
    page->create(PageType::Timeline, 1, 64, 0, 0);
    page->saveAll();
    EXPECT_EQ(pageWrites(image, 1), (Ranges{{0, 4096}}));
    image.recording().clear();
    page->buffer().writeInt8At(3000, 1);
    EXPECT_TRUE(page->isDirty());
    page->syncSaveDirty();
    EXPECT_EQ(pageWrites(image, 1), (Ranges{{0, 4096}}));
    image.recording().clear();
    page->saveHeader();
    EXPECT_EQ(pageWrites(image, 1), (Ranges{{0, 4096}}));
}

TEST(PageSaveTest, PageNumbersOutsideTheStorageAreRefusedWithoutIo) {
    storage::testing::EngineImage image(4096, 4, 512);
    // Only the change matters: building the image may read already, so the count is compared with
    // this starting value instead of zero.
    const std::uint64_t readsBefore = image.recording().readCount();
    // The image has 4 pages, numbered 1 to 4. The values tried are the one just below, the one
    // just above, and the largest 32-bit number, which catches range checks that overflow.
    for (std::uint32_t number : {0u, 5u, 0xFFFFFFFFu}) {
        auto page = image.newPage();
        // The same page object takes all four operations, so a refusal must also leave it fit for
        // the next call.
        for (int operation = 0; operation < 4; ++operation) {
            try {
                switch (operation) {
                    case 0:
                        page->create(PageType::Timeline, number, 64, 0, 0);
                        break;
                    case 1:
                        page->load(number, true);
                        break;
                    case 2:
                        page->load(number, false);
                        break;
                    default:
                        page->loadHeader(number, true);
                        break;
                }
                ADD_FAILURE() << "page " << number << " accepted by operation " << operation;
            } catch (const OndrelException& failure) {
                EXPECT_EQ(failure.getCode(), 4);
                EXPECT_STREQ(failure.getMessage(), "Storage corrupted");
            }
        }
    }
    EXPECT_EQ(image.recording().readCount(), readsBefore);
    EXPECT_TRUE(image.recording().writeRanges().empty());

    // A held page whose count shrank under it is not written either.
    auto page = image.newPage();
    page->create(PageType::Timeline, 4, 64, 0, 0);
    // Page 4 was valid when created. Lowering the count to 3 makes it out of range, which shows
    // that saving checks the number again and does not rely on the check made at creation.
    image.superBlock().setPageCount(3);
    EXPECT_THROW(page->saveAll(), OndrelException);
    EXPECT_TRUE(image.recording().writeRanges().empty());
}

// Every block the pool holds, and the next one it makes, filled with bytes an earlier page
// could have left: the next page buffer is one of them.
void dirtyThePool(std::size_t size) {
    MemoryPool& pool = MemoryPool::instance();
    std::vector<std::uint8_t*> blocks;
    // pooledCount takes no size, so it bounds the blocks pooled for this size, and the extra one
    // covers a newly made block. All of them are held until the loop ends; releasing each at once
    // would let the newest-first pool hand back the same block every time.
    for (std::size_t i = pool.pooledCount() + 1; i > 0; --i) {
        blocks.push_back(pool.allocate(size));
        std::memset(blocks.back(), 0xCD, size);
    }
    for (std::uint8_t* block : blocks) {
        pool.release(block);
    }
}

std::size_t countEarlierBytes(const std::uint8_t* bytes, std::size_t size) {
    return static_cast<std::size_t>(std::count(bytes, bytes + size, std::uint8_t{0xCD}));
}

TEST(PageSaveTest, NewPagesAreAllZeroBeyondTheirHeader) {
    storage::testing::EngineImage image(0x80000, 3, 512);
    // Has to run before the page takes its buffer, so that the buffer comes from the blocks just
    // filled with 0xCD and any byte left unzeroed is visible.
    dirtyThePool(0x80000);
    auto page = image.newPage();
    page->create(PageType::Media, 1, 0, 0, 0);
    // A media page zeroes its bytes as writes reach them; settle does the rest at once.
    page->settle();
    const std::uint8_t* bytes = page->buffer().data();
    std::size_t nonZero = 0;
    // The first 128 bytes are the header, which holds non-zero fields such as the checksum, so the
    // count starts after it.
    for (std::size_t i = 128; i < 0x80000; ++i) {
        nonZero += bytes[i] != 0;
    }
    EXPECT_EQ(nonZero, 0u);
    EXPECT_EQ(page->firstItemOffset(), 128u);
    EXPECT_EQ(page->lastItemOffset(), 128u);
    EXPECT_NE(page->checksum(), 0u);
    EXPECT_EQ(page->superChecksum(), image.superBlock().checksum());
    EXPECT_EQ(page->recordingSectionID(), 0u);
    EXPECT_EQ(page->buffer().readInt32At(4), 0);
}

// No byte of an earlier page leaves a new one: not through its saves, however they run, not
// through a reader's copy while it is written, and not through the cache after its release.
TEST(PageSaveTest, NewPagesHandOnNoEarlierBytes) {
    constexpr std::uint32_t kSize = 0x80000;
    struct Case {
        const char* name;
        PageType type;
        // Each way of saving is a lambda without captures, stored as a plain function pointer. The
        // control blocks belong to the caller, so they outlive the call that issues them.
        void (*save)(Page&, std::vector<AIOControlBlock>&);
    } cases[] = {
        {"media, dirty runs", PageType::Media,
         [](Page& page, std::vector<AIOControlBlock>&) { page.syncSaveDirty(); }},
        {"media, whole", PageType::Media, [](Page& page, std::vector<AIOControlBlock>&) { page.saveAll(); }},
        {"media, staged items", PageType::Media,
         [](Page& page, std::vector<AIOControlBlock>& staged) {
             page.stageItems(staged, false);
             // Issues the item runs before saveHeader, keeping the order in which items reach the
             // medium ahead of the header that names them.
             AIOContext::getInstance().requestTogether(staged);
             page.saveHeader();
         }},
        {"media, staged whole", PageType::Media,
         [](Page& page, std::vector<AIOControlBlock>& staged) {
             page.stageItems(staged, true);
             AIOContext::getInstance().requestTogether(staged);
             page.saveHeader();
         }},
        {"timeline, dirty runs", PageType::Timeline,
         [](Page& page, std::vector<AIOControlBlock>&) { page.syncSaveDirty(); }},
    };
    for (const Case& c : cases) {
        storage::testing::EngineImage image(kSize, 3, 512);
        dirtyThePool(kSize);
        auto page = image.newPage();
        page->create(c.type, 1, 64, 0, 0);
        // A record, a gap, a record that ends inside an I/O block, and a header field.
        const std::vector<std::uint8_t> record(700, 0x11);
        page->lock();
        // The records cover bytes 128 to 827 and 5000 to 5099. Both end inside a 512-byte block,
        // so the rest of those blocks (828 to 1023 and 5100 to 5119) goes to the medium with them
        // and has to be zero by then.
        page->buffer().writeAt(128, record.data(), record.size());
        page->buffer().writeAt(5000, record.data(), 100);
        page->setItemCount(2);
        page->unlock();

        auto reader = image.newPage();
        // The writer still holds page 1 with unsaved changes, so the reader gets its own copy.
        // That copy spans the whole page, including parts no write has reached yet.
        reader->loadReadOnly(1);
        EXPECT_TRUE(reader->isCopied()) << c.name;
        EXPECT_EQ(countEarlierBytes(reader->buffer().data(), kSize), 0u) << c.name << ": reader's copy";
        EXPECT_EQ(reader->buffer().data()[5099], 0x11) << c.name;
        reader->release();

        std::vector<AIOControlBlock> staged;
        c.save(*page, staged);
        const std::vector<std::uint8_t> disk = image.memory().image();
        const std::uint64_t at = image.superBlock().pageOffset(1);
        EXPECT_EQ(countEarlierBytes(disk.data() + at, kSize), 0u) << c.name << ": medium";
        EXPECT_EQ(disk[at + 128 + 699], 0x11) << c.name;
        // Byte 828 is the first one after the record and shares block 1 with its end, so it is
        // written in every case and must have been zeroed rather than left at 0xCD.
        EXPECT_EQ(disk[at + 828], 0) << c.name << ": the gap";

        page->release();
        // The writer has let go of the page by now, so this load gets the page as it was left
        // after the release, and the item count of 2 shows that it is the same page.
        reader->loadReadOnly(1);
        EXPECT_EQ(countEarlierBytes(reader->buffer().data(), kSize), 0u) << c.name << ": after the release";
        EXPECT_EQ(reader->itemCount(), 2u) << c.name;
    }
}

// A write marks exactly the pieces it touches, checked against a set of pieces over seeded
// writes, for pieces that fill whole mask bytes, a last mask byte in part, and one byte.
TEST(DirtyMaskingBufferTest, WritesMarkExactlyThePiecesTheyTouch) {
    struct Case {
        // The sizes give 16 pieces, 8 pieces, 6 pieces with the last only 100 bytes long, and 40
        // pieces of one byte each.
        std::size_t size;
        std::size_t piece;
    } cases[] = {{8192, 512}, {128, 16}, {5 * 512 + 100, 512}, {40, 1}};
    // A fixed seed repeats the same writes on every run, so the round number in a failure message
    // is enough to reproduce it.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        std::vector<std::uint8_t> memory(c.size);
        DirtyMaskingBuffer buffer;
        buffer.bind(memory.data(), memory.size(), foundation::kLittleEndian, c.piece);
        for (int round = 0; round < 200; ++round) {
            buffer.mask().clear();
            std::set<std::size_t> expected;
            for (int write = 0; write < 1 + round % 3; ++write) {
                const std::size_t offset = random() % c.size;
                // The length runs from 0 up to the end of the buffer. A write of length 0 must
                // mark nothing, and one that ends on the last byte must mark the last piece, even
                // a short one.
                const std::size_t length = random() % (c.size - offset + 1);
                std::vector<std::uint8_t> bytes(length, 1);
                if (write % 2 == 0) {
                    buffer.writeAt(offset, bytes.data(), length);
                } else {
                    buffer.fillAt(offset, 2, length);
                }
                // Works out the pieces byte by byte, not from a first and last piece, so the
                // expectation does not share the arithmetic it is checking.
                for (std::size_t at = offset; at < offset + length; ++at) {
                    expected.insert(at / c.piece);
                }
            }
            for (std::size_t piece = 0; piece < buffer.mask().pieceCount(); ++piece) {
                ASSERT_EQ(buffer.mask().test(piece), expected.contains(piece))
                    << "size " << c.size << ", piece " << piece << ", round " << round;
            }
        }
    }
}

// A page's save finds its dirty runs with next, which passes whole mask bytes over at once, and
// clears them with resetRange: both checked against a plain set of pieces, runs starting and
// ending on either side of byte boundaries, for masks of one, two and many bytes.
TEST(DirtyMaskTest, NextAndResetRangeAgreeWithASetOfPieces) {
    std::mt19937 random(11);
    for (std::size_t bytes : {std::size_t{1}, std::size_t{2}, std::size_t{128}}) {
        const std::size_t pieces = bytes * 8;
        for (int round = 0; round < 300; ++round) {
            DirtyMask mask(bytes);
            std::set<std::size_t> expected;
            for (int run = 0; run < 1 + round % 4; ++run) {
                const std::size_t first = random() % pieces;
                // `last` is inclusive. The modulus limits a run to 1 + round % 20 pieces and to
                // what is left of the mask, so first = pieces - 1 always gives a run of one piece.
                const std::size_t last =
                    first + random() % std::min<std::size_t>(pieces - first, 1 + round % 20);
                if (round % 3 == 2) {
                    mask.resetRange(first, last);
                    for (std::size_t piece = first; piece <= last; ++piece) {
                        expected.erase(piece);
                    }
                } else {
                    mask.setRange(first, last);
                    for (std::size_t piece = first; piece <= last; ++piece) {
                        expected.insert(piece);
                    }
                }
            }
            for (std::size_t piece = 0; piece < pieces; ++piece) {
                ASSERT_EQ(mask.test(piece), expected.contains(piece))
                    << "round " << round << ", piece " << piece;
            }
            // Both bounds may equal the piece count, so empty ranges are tried as well. For those,
            // and when no piece matches, next has to return `end`.
            const std::size_t from = random() % (pieces + 1);
            const std::size_t end = from + random() % (pieces + 1 - from);
            // The search runs for marked and for unmarked pieces, because finding a run takes
            // both: the first set piece starts it and the next clear one ends it.
            for (bool set : {true, false}) {
                std::size_t scanned = from;
                while (scanned < end && expected.contains(scanned) != set) {
                    ++scanned;
                }
                ASSERT_EQ(mask.next(from, end, set), scanned)
                    << "round " << round << ", [" << from << ", " << end << "), set " << set;
            }
        }
    }
}

// A page's mask is rebound at every load, and the same mask serves pages of any size: small
// masks are kept in the object, larger ones on the heap. Moving between the two in either
// direction must leave every bit clear and each piece settable.
TEST(DirtyMaskTest, ResizeAcrossEverySizeStartsClean) {
    DirtyMask mask;
    // The order moves up and down between small and large sizes and includes the neighbours 16 and
    // 17.
    for (std::size_t bytes : {2, 128, 1, 17, 16, 300, 3}) {
        mask.resize(bytes);
        ASSERT_EQ(mask.byteCount(), bytes);
        ASSERT_TRUE(mask.isClean()) << bytes << " bytes";
        mask.setRange(0, mask.pieceCount() - 1);
        ASSERT_TRUE(mask.isAllSet()) << bytes << " bytes";
        // With only the last piece clear, next has to pass over every full byte before it. For 2
        // bytes that means 16 pieces, with piece 15 cleared and returned.
        mask.reset(mask.pieceCount() - 1);
        EXPECT_FALSE(mask.isAllSet()) << bytes << " bytes";
        EXPECT_EQ(mask.next(0, mask.pieceCount(), false), mask.pieceCount() - 1) << bytes << " bytes";
        mask.clear();
        ASSERT_TRUE(mask.isClean()) << bytes << " bytes";
        // Leaves every bit set on purpose, so that the next resize meets old marks and has to
        // clear them itself.
        mask.setRange(0, mask.pieceCount() - 1);
    }
}

TEST(PageSaveTest, HeaderFieldsReadBackInBothByteOrders) {
    for (int order : {foundation::kLittleEndian, foundation::kBigEndian}) {
        storage::testing::EngineImage image(4096, 4, 512, order);
        auto page = image.newPage();
        // After the page number come the item size, the previous page and that page's checksum, as
        // the checks on the reread page show.
        page->create(PageType::TextIn, 2, 128, 1, 0x11111111);
        page->setNext(3);
        page->setNextChecksum(0x33333333);
        page->setItemCount(5);
        page->setFirstItemOffset(128);
        page->setLastItemOffset(640);
        page->setFirstItemID(0x0102030405060708ull);
        page->setLastItemID(0x1112131415161718ull);
        page->setChannelMask(0x80000001u);
        page->setTimeStampBasis(0xA0B0C0D0u);
        page->setRecordingSectionID(42);
        page->saveAll();
        const auto bytes = image.memory().image();
        const std::uint8_t* header = bytes.data() + image.superBlock().pageOffset(2);
        // Field 72 is the time stamp basis and 80 the recording section.
        const std::uint8_t basisLe[] = {0xD0, 0xC0, 0xB0, 0xA0};
        const std::uint8_t basisBe[] = {0xA0, 0xB0, 0xC0, 0xD0};
        EXPECT_EQ(std::memcmp(header + 72, order == foundation::kLittleEndian ? basisLe : basisBe, 4), 0);
        // A value of 42 sits in the lowest of the field's four bytes: offset 80 in little-endian
        // order and 83 in big-endian order. The type tag at the start of the page is the same text
        // in both.
        EXPECT_EQ(header[order == foundation::kLittleEndian ? 80 : 83], 42);
        EXPECT_EQ(std::memcmp(header, "TEXT", 4), 0);
        page->release();
        auto reread = image.newPage();
        reread->loadHeader(2, true);
        EXPECT_EQ(reread->previous(), 1u);
        EXPECT_EQ(reread->previousChecksum(), 0x11111111u);
        EXPECT_EQ(reread->next(), 3u);
        EXPECT_EQ(reread->nextChecksum(), 0x33333333u);
        EXPECT_EQ(reread->itemSize(), 128u);
        EXPECT_EQ(reread->itemCount(), 5u);
        EXPECT_EQ(reread->lastItemOffset(), 640u);
        EXPECT_EQ(reread->firstItemID(), 0x0102030405060708ull);
        EXPECT_EQ(reread->lastItemID(), 0x1112131415161718ull);
        EXPECT_EQ(reread->channelMask(), 0x80000001u);
        EXPECT_EQ(reread->timeStampBasis(), 0xA0B0C0D0u);
        EXPECT_EQ(reread->recordingSectionID(), 42u);
    }
}

// Counting an item changes the header's bytes and marks exactly as the field setters did, in
// both byte orders: the first item sets the first ID, the mask only gains channels.
TEST(PageSaveTest, AddItemChangesTheHeaderAsTheFieldSettersDo) {
    struct Item {
        std::uint32_t offset;
        std::uint64_t id;
        std::uint32_t channels;
    };
    // The second item has no channels and the last repeats one already present, so the mask must
    // neither lose bits nor toggle them: 0x80000001 | 0 | 6 | 0x80000000 = 0x80000007.
    const std::vector<Item> items = {{128, 0x0102030405060708ull, 0x80000001u},
                                     {192, 0x0102030405060709ull, 0},
                                     {256, 0x1112131415161718ull, 6},
                                     {320, 0xFFFFFFFF00000001ull, 0x80000000u}};
    for (int order : {foundation::kLittleEndian, foundation::kBigEndian}) {
        SCOPED_TRACE(order);
        storage::testing::EngineImage image(4096, 4, 512, order);
        auto bySetters = image.newPage();
        auto counted = image.newPage();
        bySetters->create(PageType::Timeline, 2, 64, 1, 0x11111111);
        counted->create(PageType::Timeline, 3, 64, 1, 0x11111111);
        // New pages draw their checksums; the rest of the header starts alike.
        counted->setChecksum(bySetters->checksum());
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            // Clearing both masks for each item limits the comparison to the marks that item
            // makes; marks left over from creation would hide a missing one.
            bySetters->buffer().mask().clear();
            counted->buffer().mask().clear();
            if (bySetters->itemCount() == 0) {
                bySetters->setFirstItemID(item.id);
            }
            bySetters->setItemCount(bySetters->itemCount() + 1);
            bySetters->setLastItemOffset(item.offset);
            bySetters->setLastItemID(item.id);
            bySetters->setChannelMask(bySetters->channelMask() | item.channels);
            counted->addItem(item.offset, item.id, item.channels);
            EXPECT_EQ(
                std::memcmp(bySetters->buffer().data(), counted->buffer().data(), page_layout::kHeaderSize),
                0)
                << "item " << i;
            for (std::size_t piece = 0; piece < bySetters->buffer().mask().pieceCount(); ++piece) {
                EXPECT_EQ(counted->buffer().mask().test(piece), bySetters->buffer().mask().test(piece))
                    << "item " << i << " piece " << piece;
            }
        }
        EXPECT_EQ(counted->itemCount(), 4u);
        EXPECT_EQ(counted->firstItemID(), 0x0102030405060708ull);
        EXPECT_EQ(counted->lastItemID(), 0xFFFFFFFF00000001ull);
        EXPECT_EQ(counted->lastItemOffset(), 320u);
        EXPECT_EQ(counted->channelMask(), 0x80000007u);
    }
}

TEST(PageSaveTest, ItemGeometryAndBounds) {
    storage::testing::EngineImage image(4096, 4, 512);
    auto page = image.newPage();
    page->create(PageType::Timeline, 1, 64, 0, 0);
    // (4096 - 128) / 64 = 62, so the valid indexes are 0 to 61. Item 61 starts at 128 + 61 * 64 =
    // 4032 and ends exactly at 4096, while item 62 would start at the page end.
    EXPECT_EQ(page->capacity(), (4096u - 128u) / 64u);
    TimelineElement element;
    element.setId(77);
    page->writeItem(61, element);
    TimelineElement read;
    page->readItem(61, read);
    EXPECT_EQ(read.id(), 77u);
    EXPECT_THROW(page->readItem(62, read), OndrelException) << "an item past the page end";
    page->setFirstItemOffset(100);
    EXPECT_THROW(page->readItem(0, read), OndrelException) << "an item inside the header";
    page->setItemCount(62);
    EXPECT_EQ(page->checkedItemCount(), 62u);
    page->setItemCount(63);
    EXPECT_THROW(page->checkedItemCount(), OndrelException) << "more items than the page holds";
    // Capacity divides by the item size, so a size of zero has to be refused before the division.
    // The count check depends on capacity and fails the same way, except for a count of 0, which
    // is accepted below without it.
    page->setItemSize(0);
    EXPECT_THROW(page->capacity(), OndrelException);
    EXPECT_THROW(page->checkedItemCount(), OndrelException) << "items of no size";
    page->setItemCount(0);
    EXPECT_EQ(page->checkedItemCount(), 0u) << "an empty page, whatever its item size";
}

TEST(CircularPageTest, RingGeometry) {
    storage::testing::EngineImage image(4096, 4, 512);
    CircularPage ring(image.superBlock(), image.cache());
    // 4096 - 128 = 3968 = 31 * 128: no slack with 128-byte items; 60-byte items leave 8 bytes.
    ring.create(PageType::PreEvent, 1, 60, 0, 0);
    const std::uint32_t slots = ring.capacity();
    ASSERT_EQ(slots, 66u);
    // 66 slots of 60 bytes take 3960 of the 3968 bytes. The last slot starts at 128 + 65 * 60 =
    // 4028 and ends at 4088. The 8 bytes after it hold no item, so the ring has to wrap by slot
    // count and not when it meets the page end.
    const std::uint32_t lastSlot = 128 + (slots - 1) * 60;
    ring.setFirstItemOffset(lastSlot);
    ring.setItemCount(2);
    EXPECT_EQ(ring.itemOffset(0), lastSlot);
    EXPECT_EQ(ring.itemOffset(1), 128u) << "index 1 wraps to the first slot";
    EXPECT_EQ(ring.nextSlot(lastSlot), 128u);
    EXPECT_EQ(ring.nextSlot(128), 188u);

    ring.setItemCount(1);
    ring.setFirstItemOffset(188);
    ring.setLastItemOffset(248);
    // Taking away the only item does not step the last offset back from 248 to 188. Both offsets
    // return to the first slot, so an empty ring has one fixed state.
    ring.popBackItem();
    EXPECT_EQ(ring.itemCount(), 0u);
    EXPECT_EQ(ring.firstItemOffset(), 128u);
    EXPECT_EQ(ring.lastItemOffset(), 128u);
    ring.setItemCount(1);
    ring.setFirstItemOffset(188);
    // Removing from the front would normally advance the first offset from 188 to 248; with the
    // ring now empty it goes to 128 instead.
    ring.popFrontItem();
    EXPECT_EQ(ring.firstItemOffset(), 128u);
    EXPECT_EQ(ring.itemCount(), 0u);
}

TEST(MemoryPoolTest, NewestBlockFirstPerSizeNeverServesASmallerBlock) {
    MemoryPool& pool = MemoryPool::instance();
    // Sizes no other test uses, so each list starts empty.
    constexpr std::size_t small = 0x80000 + 3 * 4096;
    constexpr std::size_t large = 0x100000 + 5 * 4096;
    std::uint8_t* a = pool.allocate(small);
    std::uint8_t* b = pool.allocate(small);
    std::uint8_t* c = pool.allocate(large);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 4096, 0u);
    // Released in the order a, c, b, so the list for the small size has b on top of a, and c lies
    // in a list of its own. The allocations below must follow that order.
    pool.release(a);
    pool.release(c);
    pool.release(b);
    EXPECT_EQ(pool.allocate(small), b);
    EXPECT_EQ(pool.allocate(small), a);
    EXPECT_EQ(pool.allocate(large), c);
    // A 1 MiB request never gets a pooled 512 KiB block, nor the reverse.
    pool.release(a);
    // c is in use at this point and only a is pooled, so the pool has to make a new block instead
    // of handing out the smaller one.
    std::uint8_t* d = pool.allocate(large);
    EXPECT_NE(d, a);
    pool.release(d);
    EXPECT_EQ(pool.allocate(small), a);
    // The small list is empty again while the larger d is pooled. The request must get a new
    // block, not d.
    EXPECT_NE(pool.allocate(small), d);
    const std::uint32_t created = pool.blockCount();
    // Neither null nor a pointer the pool did not make may enter its lists: the block count stays
    // the same, and a later allocation does not return the foreign address.
    pool.release(nullptr);
    int foreign = 0;
    pool.release(reinterpret_cast<std::uint8_t*>(&foreign));
    EXPECT_EQ(pool.blockCount(), created);
    EXPECT_NE(pool.allocate(0x80000), reinterpret_cast<std::uint8_t*>(&foreign));
}

TEST(MemoryPoolTest, StorageOfOneMebibytePagesGetsWholeBlocks) {
    storage::testing::EngineImage image(0x100000, 2, 512);
    auto page = image.newPage();
    page->create(PageType::Media, 2, 0, 0, 0);
    // Touches the last 16 bytes of the 1 MiB page, which exist only if the buffer really has the
    // full page size. The last byte is then read back through a fresh load.
    page->buffer().fillAt(0x100000 - 16, 0x5A, 16);
    page->saveAll();
    page->release();
    auto reread = image.newPage();
    reread->load(2, true);
    EXPECT_EQ(reread->buffer().data()[0x100000 - 1], 0x5A);
}

}  // namespace
}  // namespace storage

// The page cache: sharing, the released buffers, private copies for readers of a written page,
// take-overs of a page number, and failing reads; transfers counted by the backend and traces
// captured through the trace sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "storage/aio/IOException.h"
#include "storage/pager/PageCache.h"
#include "tests/storage/StorageFixture.h"
#include "tests/support/TraceCapture.h"
#include "tools/strgio/FaultIo.h"

namespace storage {
namespace {

using foundation::testing::TraceCapture;

// Compares whole lines, so the expected text must match exactly. The lines are kept in one local
// so that begin and end belong to the same container.
bool traced(const TraceCapture& capture, const std::string& line) {
    const auto lines = capture.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Fills a small container through the page classes themselves, so the checks on byte values can
// tell by content which page a buffer holds.
class PageCacheTest : public ::testing::Test {
protected:
    // Pages 1..8 written with their number in every item byte.
    PageCacheTest() : image(4096, 12, 512) {
        for (std::uint32_t n = 1; n <= 8; ++n) {
            auto page = image.newPage();
            page->create(PageType::Timeline, n, 64, 0, 0);
            // Item bytes start at 128, behind the header. Any byte from there on identifies the
            // page: byte 200 of page 5 is 5.
            page->buffer().fillAt(128, static_cast<std::uint8_t>(n), 4096 - 128);
            page->saveAll();
        }
        // Drops the images left by the setup, so that the first load of a page in a test is a real
        // read. The recording is emptied as well, so that reads() starts at 0.
        image.cache().clear();
        image.recording().clear();
    }
    std::uint64_t reads() { return image.recording().readCount(); }

    storage::testing::EngineImage image;
};

// A page held by several readers has one buffer. It joins the released images when the last holder
// lets go, which is why two releases leave a count of 1, and a later load takes it back without a
// read.
TEST_F(PageCacheTest, ReadersShareOneBufferAndReleasedBuffersAreReused) {
    auto a = image.newPage();
    auto b = image.newPage();
    a->load(7, true);
    b->load(7, true);
    EXPECT_EQ(a->buffer().data(), b->buffer().data());
    EXPECT_EQ(reads(), 1u);
    std::uint8_t* shared = a->buffer().data();
    a->release();
    b->release();
    EXPECT_EQ(image.cache().releasedCount(), 1u);
    auto c = image.newPage();
    c->load(7, true);
    EXPECT_EQ(c->buffer().data(), shared);
    EXPECT_EQ(reads(), 1u) << "a released page was read again";
    EXPECT_EQ(image.cache().releasedCount(), 0u);
}

TEST_F(PageCacheTest, SixthReleaseDropsTheEarliest) {
    // The page object ends with each round and gives its buffer back, so the releases happen in
    // the order 1 to 6.
    for (std::uint32_t n = 1; n <= 6; ++n) {
        auto page = image.newPage();
        page->load(n, true);
    }
    // The cache keeps five released images. The sixth release pushes out page 1, the oldest, and
    // pages 2 to 6 remain.
    EXPECT_EQ(image.cache().releasedCount(), 5u);
    EXPECT_EQ(reads(), 6u);
    auto again = image.newPage();
    again->load(2, true);
    EXPECT_EQ(reads(), 6u) << "page 2 should still be cached";
    again->load(1, true);
    EXPECT_EQ(reads(), 7u) << "page 1, released first, should have been dropped";
    EXPECT_EQ(again->buffer().data()[200], 1);
}

// The choice of buffer for a new page differs from the choice of image to drop: a full cache gives
// up the buffer released last, page 5 here, not the earliest.
TEST_F(PageCacheTest, ANewPageOfAFullCacheTakesTheBufferReleasedLastAndItsPageIsReadAgain) {
    std::uint8_t* last = nullptr;
    for (std::uint32_t n = 1; n <= 5; ++n) {
        auto page = image.newPage();
        page->load(n, true);
        last = page->buffer().data();
    }
    auto fresh = image.newPage();
    fresh->create(PageType::Event, 9, 64, 0, 0);
    EXPECT_EQ(fresh->buffer().data(), last);
    EXPECT_EQ(image.cache().releasedCount(), 4u);
    // Overwrites the reused buffer. Had the cache kept page 5 listed with it, the next load would
    // return these bytes.
    fresh->buffer().fillAt(128, 0xEE, 512);
    auto again = image.newPage();
    again->load(5, true);
    EXPECT_EQ(reads(), 6u) << "page 5's image went with its buffer";
    EXPECT_EQ(again->buffer().data()[200], 5);
    EXPECT_NE(again->buffer().data(), fresh->buffer().data());
    // Page 4 was released just before page 5, so it would be the next to suffer if more than one
    // image had been given up.
    again->load(4, true);
    EXPECT_EQ(reads(), 6u) << "the other released images stay cached";
}

// The second argument of load() is true for a reader and false for a writer. A reader arriving
// while a writer holds the page gets its own copy of the writer's current bytes, saved or not.
TEST_F(PageCacheTest, ReaderOfAWrittenPageGetsAPrivateCopy) {
    auto writer = image.newPage();
    writer->load(3, false);
    writer->buffer().fillAt(128, 0xEE, 64);  // unsaved change
    auto reader = image.newPage();
    reader->load(3, true);
    EXPECT_TRUE(reader->isCopied());
    EXPECT_NE(reader->buffer().data(), writer->buffer().data());
    EXPECT_EQ(reader->buffer().data()[130], 0xEE) << "the copy is of the writer's bytes";
    // The copy reflects unsaved changes. Kept in the cache, it could be handed out later as the
    // page's stored content.
    reader->release();
    EXPECT_EQ(image.cache().releasedCount(), 0u) << "the copy entered the cache";
    // Changes the page after the first copy was made. The second reader must see the new byte, so
    // a copy is made for each load and not reused.
    writer->buffer().writeInt8At(129, 1);
    auto second = image.newPage();
    second->load(3, true);
    EXPECT_TRUE(second->isCopied());
    EXPECT_EQ(second->buffer().data()[129], 1);
}

// create() takes over the number of a page that is still being read. The cache sets the reader's
// buffer aside as overwritten, and the reader keeps the old type and bytes until it releases them;
// the last release removes the entry.
TEST_F(PageCacheTest, CreatingAPageReadersHoldKeepsTheirBuffer) {
    TraceCapture capture;
    auto reader = image.newPage();
    reader->load(8, true);
    std::uint8_t* old = reader->buffer().data();
    auto writer = image.newPage();
    writer->create(PageType::Event, 8, 64, 0, 0);
    EXPECT_TRUE(traced(capture, "PageCache::allocate() OVERWRITE #8"));
    EXPECT_TRUE(image.cache().isOverwritten(8));
    EXPECT_EQ(reader->buffer().data(), old);
    EXPECT_EQ(reader->type(), PageType::Timeline);
    EXPECT_EQ(reader->buffer().data()[300], 8);
    reader->release();
    EXPECT_TRUE(traced(capture, "PageCache::release() OVERWRITE CACHED page #8 released"));
    EXPECT_FALSE(image.cache().isOverwritten(8));
}

TEST_F(PageCacheTest, SecondTakeOverKeepsBothOldBuffers) {
    TraceCapture capture;
    auto first = image.newPage();
    first->load(5, true);
    auto writer = image.newPage();
    writer->create(PageType::Event, 5, 64, 0, 0);
    // Covers bytes 128 to 227, so byte 200 tells this generation, 0x55, from the first one, which
    // holds 5.
    writer->buffer().fillAt(128, 0x55, 100);
    writer->saveAll();
    // After this release the second generation is an ordinary cached image that a reader can
    // share. The next create() then sets that one aside too, beside the first.
    writer->release();
    auto second = image.newPage();
    second->load(5, true);
    EXPECT_EQ(second->type(), PageType::Event);
    auto rewriter = image.newPage();
    rewriter->create(PageType::Media, 5, 0, 0, 0);
    EXPECT_EQ(image.cache().overwrittenCount(), 2u);
    // Each reader still sees its own generation of page 5.
    EXPECT_EQ(first->type(), PageType::Timeline);
    EXPECT_EQ(first->buffer().data()[200], 5);
    EXPECT_EQ(second->type(), PageType::Event);
    EXPECT_EQ(second->buffer().data()[200], 0x55);
    // Two set-aside buffers now have the same page number. The release must find the one this
    // reader holds, since dropping the other would take the bytes away from second.
    first->release();
    EXPECT_EQ(image.cache().overwrittenCount(), 1u);
    EXPECT_EQ(second->buffer().data()[200], 0x55);
    second->release();
    EXPECT_EQ(image.cache().overwrittenCount(), 0u);
    const auto lines = capture.lines();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "PageCache::release() OVERWRITE CACHED page #5 released"), 2);
}

TEST_F(PageCacheTest, WriterOfASharedPageGetsAFreshImageThroughTheWriteHandle) {
    strgio::MemoryIo otherWrite(image.memory().image());
    auto reader = image.newPage();
    reader->load(4, true);
    reader->buffer().writeInt8At(500, 0x44);  // a reader's scribble never reaches a writer
    // Reading the count here makes the check below independent of how many reads the reader
    // caused.
    const std::uint64_t before = reads();
    auto writer = image.newPage();
    writer->load(4, false);
    // The writer costs one extra read because it gets the stored image and not a copy of the
    // shared buffer. Byte 500 is therefore 4 again, not the reader's 0x44.
    EXPECT_EQ(reads(), before + 1);
    EXPECT_NE(writer->buffer().data(), reader->buffer().data());
    EXPECT_EQ(writer->buffer().data()[500], 4);
    EXPECT_TRUE(image.cache().isOverwritten(4));
}

// Runs three ways of saving a header, with the whole image either held or already released, six
// cases in all. In each one a later whole load has to show the new header.
TEST_F(PageCacheTest, HeaderWrittenAloneReachesLaterWholeReads) {
    // A header-only page saves through its own buffer, past the cache: a whole image of the
    // page cached or held at that moment must not be handed to a later whole read.
    const struct {
        const char* save;
        // The lambdas capture nothing, so they convert to plain function pointers and fit in the
        // table.
        void (*run)(Page&);
    } saves[] = {
        {"saveHeader", [](Page& page) { page.saveHeader(); }},
        {"saveAll", [](Page& page) { page.saveAll(); }},
        {"syncSaveDirty", [](Page& page) { page.syncSaveDirty(); }},
    };
    // Raised before each case, giving 101 to 106. A header left over from an earlier case can then
    // not pass for the current one.
    std::uint32_t next = 100;
    for (const auto& save : saves) {
        for (const bool heldMeanwhile : {false, true}) {
            SCOPED_TRACE(std::string(save.save) + (heldMeanwhile ? ", image held" : ", image released"));
            ++next;
            auto reader = image.newPage();
            reader->load(5, true);
            const std::uint32_t before = reader->next();
            if (!heldMeanwhile) {
                reader->release();
            }
            auto header = image.newPage();
            header->loadHeaderForWrite(5);
            header->setNext(next);
            save.run(*header);
            header->release();
            if (heldMeanwhile) {
                EXPECT_EQ(reader->next(), before) << "a holder's image changed under it";
                // The old image is given up after the header was saved. This release must not
                // bring it back as the cached page, or the load below would find the old link.
                reader->release();
            }
            auto later = image.newPage();
            later->load(5, true);
            EXPECT_EQ(later->next(), next);
            EXPECT_EQ(later->buffer().data()[200], 5) << "the items under the header are the page's";
        }
    }
}

// The writer's whole image and the header-only page overlap in the header. Saving the header must
// update the writer's image too, or its later save would put the old header back.
TEST_F(PageCacheTest, HeaderWrittenAloneReachesTheImageAWriterHolds) {
    // A writer holding the page whole while its header is written from a header-only page:
    // readers it serves, its own view and the image it leaves to the cache all carry the new
    // header, and the items under it stay the page's.
    for (const bool writerSaves : {false, true}) {
        SCOPED_TRACE(writerSaves ? "the writer saves its items" : "the writer releases unchanged");
        // Different links for the two rounds, so the second cannot pass on the header written by
        // the first.
        const std::uint32_t next = writerSaves ? 201 : 200;
        auto writer = image.newPage();
        writer->loadForWrite(5);
        auto header = image.newPage();
        header->loadHeaderForWrite(5);
        header->setNext(next);
        header->saveHeader();
        header->release();
        EXPECT_EQ(writer->next(), next);
        auto reader = image.newPage();
        reader->load(5, true);
        EXPECT_EQ(reader->next(), next) << "a reader served from the writer";
        reader->release();
        if (writerSaves) {
            // Changes items well behind the header, so the save has to combine the writer's items
            // with a header that came from another page object.
            writer->buffer().fillAt(1024, 0x77, 64);
            writer->syncSaveDirty();
        }
        writer->release();
        auto later = image.newPage();
        later->load(5, true);
        EXPECT_EQ(later->next(), next);
        EXPECT_EQ(later->buffer().data()[200], 5);
        EXPECT_EQ(later->buffer().data()[1024], writerSaves ? 0x77 : 5);
        later->release();
        // The last holder has released the page and the cache is emptied, so the next load must
        // come from the medium and checks what was really stored.
        image.cache().clear();
        auto fromDisk = image.newPage();
        fromDisk->load(5, true);
        EXPECT_EQ(fromDisk->next(), next) << "the medium's header";
        EXPECT_EQ(fromDisk->buffer().data()[1024], writerSaves ? 0x77 : 5);
    }
}

TEST_F(PageCacheTest, FailingReadLeavesNoEntry) {
    strgio::FaultIo faults(image.memory());
    // Reading the superblock again through the fault handles makes the page loads that follow go
    // through them as well.
    image.superBlock().read(&faults, &faults, 0, 512);
    faults.failReads(image.superBlock().pageOffset(6), 1);
    auto page = image.newPage();
    EXPECT_THROW(page->load(6, true), IOException);
    // A failed load leaves the page object empty, with number 0. It can be used again, as the load
    // of page 5 at the end does with the same object.
    EXPECT_FALSE(page->isLoaded());
    EXPECT_EQ(page->pageNumber(), 0u);
    // The writer's path and the header-only path fail in the same way. A buffer left behind by the
    // first failure would let one of them succeed.
    EXPECT_THROW(page->load(6, false), IOException);
    EXPECT_THROW(page->loadHeader(6, true), IOException);
    EXPECT_EQ(image.cache().releasedCount(), 0u);
    page->load(5, true);
    EXPECT_EQ(page->buffer().data()[200], 5);
}

// Half a page that the container holds is no page: the load fails as a failed read does,
// rather than showing zeros for the half the medium did not give.
TEST_F(PageCacheTest, APageReadShortOfTheEndOfTheContainerFailsAndLeavesNoEntry) {
    strgio::FaultIo faults(image.memory());
    image.superBlock().read(&faults, &faults, 0, 512);
    // The container holds page 6 whole, but its read returns fewer bytes than asked. This is the
    // opposite of the next test, where the bytes are missing because the container ends.
    faults.shortReads(image.superBlock().pageOffset(6), 1);
    auto page = image.newPage();
    EXPECT_THROW(page->load(6, true), IOException);
    EXPECT_FALSE(page->isLoaded());
    EXPECT_THROW(page->loadHeader(6, true), IOException);
    EXPECT_EQ(image.cache().releasedCount(), 0u);
    page->load(5, true);
    EXPECT_EQ(page->buffer().data()[200], 5);
}

TEST_F(PageCacheTest, ReadBeyondTheEndOfAGrowingContainerShowsZeros) {
    // A container holding only the superblock and page 1: page 2 lies past the end.
    strgio::MemoryIo shortImage(image.memory().image());
    auto bytes = shortImage.image();
    // Cuts the container 300 bytes into page 2: bytes 0 to 299 of that page exist and the rest
    // lies past the end.
    bytes.resize(image.superBlock().pageOffset(2) + 300);
    shortImage.setImage(bytes);
    // Leave a plausible page image in the pool for the read to land on.
    auto junk = image.newPage();
    junk->load(7, true);
    junk->release();
    image.cache().clear();
    // Switches to the short container after the page with number 7 was read from the full one.
    image.superBlock().read(&shortImage, &shortImage, 0, 512);
    auto page = image.newPage();
    page->load(2, true);
    // Byte 299 is the last one the container gives and still holds the page's number. From 300 on
    // the cache must clear the buffer itself, or bytes from its earlier use could show through.
    EXPECT_EQ(page->buffer().data()[299], 2);
    std::size_t nonZero = 0;
    for (std::size_t i = 300; i < 4096; ++i) {
        nonZero += page->buffer().data()[i] != 0;
    }
    EXPECT_EQ(nonZero, 0u);
    // Loaded into the same object, which already holds page 2. Nothing of page 3 exists, so header
    // and items must all be zero.
    page->load(3, true);
    EXPECT_EQ(page->type(), PageType("\0\0\0\0")) << "a page wholly past the end reads as zeros";
    EXPECT_EQ(page->checksum(), 0u);
}

}  // namespace
}  // namespace storage

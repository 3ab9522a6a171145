// Journal entries: their bytes and texts against python3's struct, their checks, applies and
// roll-backs; transaction lists; and the journal's recovery table at open.
#include <gtest/gtest.h>

#include <cstring>

#include "storage/DiskStorage.h"
#include "storage/FileStorage.h"
#include "storage/OndrelException.h"
#include "storage/transaction/Transaction.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/PythonOracle.h"
#include "tests/support/Hex.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgio/PinnedEnvironment.h"
#include "tools/strgio/RecordingIo.h"

namespace storage::testing {
namespace {

// Fixture that gives a test its own writable storage over an in-memory disk image. Member order
// matters: members are destroyed in reverse, so the storage goes first, while the memory, the
// scope and the environment it was opened under still exist.
class JournalEntryTest : public ::testing::Test {
protected:
    // The image must be in memory before the storage opens on it. A failed open is fatal here, so
    // gtest skips the test body but still runs TearDown.
    void SetUp() override {
        _builder.emplace(freshDiskBuilder(8192, 64));
        _memory.setImage(_builder->diskBytes());
        _storage = std::make_unique<DiskStorage>("disk", openerFor(_memory));
        withoutLogPage(*_storage);
        ASSERT_TRUE(_storage->open("disk", StorageAccess::Writable, 2));
    }
    void TearDown() override {
        // The pointer is still null if SetUp failed before making the storage.
        if (_storage) {
            _storage->close(false);
        }
    }
    // Serialises an entry from position 3 of a larger buffer, so a write that ignored the buffer's
    // position would show. For a six-byte entry the buffer has 12 bytes, the result is bytes 3 to
    // 8, and the position must end at 9. The 0xEE fill makes a byte the entry left unwritten stand
    // out.
    std::vector<std::uint8_t> bytesOf(const TransactionLog& entry) {
        std::vector<std::uint8_t> bytes(entry.size() + 6, 0xEE);
        foundation::Buffer buffer(bytes.data(), bytes.size(), foundation::kLittleEndian);
        buffer.setPosition(3);
        entry.write(buffer);
        EXPECT_EQ(buffer.position(), 3 + entry.size());
        return std::vector<std::uint8_t>(bytes.begin() + 3, bytes.begin() + 3 + entry.size());
    }

    // The scope is built from the environment, so the environment has to be declared before it.
    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
    std::optional<strgimage::ImageBuilder> _builder;
    strgio::MemoryIo _memory;
    std::unique_ptr<DiskStorage> _storage;
};

using testsupport::toHex;

// Builds one or more entries of the kinds 1 to 8, then compares size, text and bytes with values
// worked out apart from the C++ code, and finally sends the bytes through the factory and back.
TEST_F(JournalEntryTest, EntryBytesTextsAndSizesMatchTheLayout) {
    Storage& s = *_storage;
    Page page(s.superBlock(), s.pageCache());
    page.create(PageType::Media, 9, 0, 4, 0x11223344);
    // The 128 header bytes are copied before any entry is made. Both the FlushPage and the
    // ChangePageLink expectations end with this same copy.
    std::vector<std::uint8_t> header(page.buffer().data(), page.buffer().data() + 128);
    const std::string headerHex = toHex(header);
    Page previous(s.superBlock(), s.pageCache());
    previous.create(PageType::Media, 4, 0, 0, 0);
    Page next(s.superBlock(), s.pageCache());
    next.create(PageType::Media, 12, 0, 0, 0);

    // One entry with its expected forms. The python member is an expression that yields the bytes,
    // or "None" to skip that comparison; bodySize leaves out the two bytes of the kind.
    struct Case {
        std::unique_ptr<TransactionLog> entry;
        std::string python;
        std::string text;
        std::uint32_t bodySize;
    };
    std::vector<Case> cases;
    // The body is 4 bytes of page number plus the 128-byte header, 132 in all. The flag adds
    // "[header only]" to the text and leaves the size as it is, as the next case shows.
    cases.push_back({std::make_unique<FlushPageTransactionLog>(s, &page, true),
                     "struct.pack('<HI', 1, 9) + binascii.unhexlify('" + headerHex + "')",
                     "FlushPage 9[header only]", 132});
    cases.push_back({std::make_unique<FlushPageTransactionLog>(s, &page), "None", "FlushPage 9", 132});
    cases.push_back({std::make_unique<ExtractFreePageTransactionLog>(s, 70000),
                     "struct.pack('<HI', 2, 70000)", "ExtractFreePage 70000", 4});
    cases.push_back({std::make_unique<AppendFreePageTransactionLog>(s, 5), "struct.pack('<HI', 3, 5)",
                     "AppendFreePage 5", 4});
    // "FREE" exists on page 1; its previous values are captured from the superblock.
    TrackListItem free;
    ASSERT_TRUE(s.superBlock().findTrack(PageType::FreePageList, free));
    const std::string freeChecksum = std::to_string(free.lastPageChecksum());
    // The body is the four-letter type and four 32-bit numbers: 4 + 4 * 4 = 20. The new checksum
    // 4000000000 is above the signed 32-bit limit of 2147483647, so a signed conversion would show
    // in the text as a negative number.
    cases.push_back(
        {std::make_unique<UpdateTrackLastTransactionLog>(s, PageType::FreePageList, 30, 4000000000u),
         "struct.pack('<H4sIIII', 4, b'FREE', 1, " + freeChecksum + ", 30, 4000000000)",
         "UpdateTrackLast FREE 30:4000000000, prev 1:" + freeChecksum, 20});
    // The fresh image has no EVNT track, so the captured previous page and checksum are both 0.
    cases.push_back({std::make_unique<UpdateTrackFirstTransactionLog>(s, PageType::Event, 31, 7),
                     "struct.pack('<H4sIIII', 5, b'EVNT', 0, 0, 31, 7)",
                     "UpdateTrackFirst EVNT 31:7, prev 0:0", 20});
    // The type code has four characters, so the trailing space belongs to both the bytes and the
    // text.
    cases.push_back({std::make_unique<DeleteTrackTransactionLog>(s, PageType::Log),
                     "struct.pack('<H4s', 6, b'LOG ')", "RemoveTrack LOG ", 4});
    cases.push_back({std::make_unique<AppendFreePageIntervalTransactionLog>(s, 10, 12),
                     "struct.pack('<HII', 7, 10, 12)", "AppendFreePageInterval 10~12", 8});
    // The body is the type (4), a page number and checksum for each of three pages (24) and the
    // header of the current page (128): 156 bytes. The header stored is that of page 9, not of its
    // neighbours.
    cases.push_back({std::make_unique<ChangePageLinkTransactionLog>(s, &previous, &page, &next),
                     "struct.pack('<H4sIIIIII', 8, b'MDEA', 4, " + std::to_string(previous.checksum()) +
                         ", 9, " + std::to_string(page.checksum()) + ", 12, " +
                         std::to_string(next.checksum()) + ") + binascii.unhexlify('" + headerHex + "')",
                     "ChangePageLinkTransactionLog pre(4), cur(9), next(12)", 156});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.entry->bodySize(), c.bodySize);
        // The total adds the 16-bit kind that precedes the body.
        EXPECT_EQ(c.entry->size(), 2u + c.bodySize);
        EXPECT_EQ(c.entry->text(), c.text);
        const std::vector<std::uint8_t> bytes = bytesOf(*c.entry);
        if (c.python != "None") {
            EXPECT_EQ(toHex(bytes), toHex(pythonBytes("print(binascii.hexlify(" + c.python + ").decode())")));
        }
        // writeAt keeps the position; read back through the factory gives the same bytes.
        std::vector<std::uint8_t> again(bytes.size() + 4, 0);
        foundation::Buffer buffer(again.data(), again.size(), foundation::kLittleEndian);
        // The position (1) and the offset (2) differ on purpose: a call that used the position in
        // place of the offset, or moved it, would fail the checks below.
        buffer.setPosition(1);
        c.entry->writeAt(buffer, 2);
        EXPECT_EQ(buffer.position(), 1u);
        std::unique_ptr<TransactionLog> read = createTransactionLog(s, buffer, 2);
        // Fatal, because the lines below dereference the result.
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(buffer.position(), 1u);
        EXPECT_EQ(read->kind(), c.entry->kind());
        EXPECT_EQ(toHex(bytesOf(*read)), toHex(bytes));
    }
}

// The factory answers input it cannot read with a null pointer rather than an exception, so a
// caller has to test the result.
TEST_F(JournalEntryTest, FactoryRefusesUnknownKindsAndEntriesPastTheBuffer) {
    std::vector<std::uint8_t> bytes(8, 0);
    foundation::Buffer buffer(bytes.data(), bytes.size(), foundation::kLittleEndian);
    // Kinds 1 to 8 are in use, so 0 and 9 are the nearest values outside the range; 0xFFFF is
    // written as -1 and must be refused as well.
    for (std::uint16_t kind : {0, 9, 99, 0xFFFF}) {
        buffer.writeInt16At(0, static_cast<std::int16_t>(kind));
        EXPECT_EQ(createTransactionLog(*_storage, buffer, 0), nullptr) << kind;
    }
    buffer.writeInt16At(0, 1);  // FlushPage needs 134 bytes
    EXPECT_EQ(createTransactionLog(*_storage, buffer, 0), nullptr);
    // Two bytes of kind and four of page number starting at offset 2 end exactly at byte 8, the
    // end of the buffer. The page number read is 0, which the factory does not refuse.
    buffer.writeInt16At(2, 2);  // ExtractFreePage fits from offset 2
    EXPECT_NE(createTransactionLog(*_storage, buffer, 2), nullptr);
    // From offset 7 a single byte is left, too little even for the kind.
    EXPECT_EQ(createTransactionLog(*_storage, buffer, 7), nullptr);
}

// Building the entry captures the previous values but changes nothing; apply creates the track. A
// previous page of 0 stands for "no track before", so rollback removes the track instead of
// restoring an old last page.
TEST_F(JournalEntryTest, UpdateTrackLastOfANewTrackRollsBackByRemovingIt) {
    Storage& s = *_storage;
    UpdateTrackLastTransactionLog entry(s, PageType::Event, 20, 99);
    EXPECT_EQ(entry.previousPage(), 0u);
    EXPECT_EQ(entry.previousChecksum(), 0u);
    EXPECT_FALSE(entry.isApplied());
    entry.apply();
    EXPECT_TRUE(entry.isApplied());
    EXPECT_TRUE(s.superBlock().hasTrack(PageType::Event));
    entry.rollback();
    EXPECT_FALSE(s.superBlock().hasTrack(PageType::Event));
}

// An interval of one page takes the short AppendFreePage form, a longer one the interval form with
// both ends included: 5 to 5 gives "5", 7 to 9 gives "7~9".
TEST_F(JournalEntryTest, AddFreePagesMakesOneEntryPerInterval) {
    FreePageList pages;
    pages.add(5, 5);
    pages.add(7, 9);
    TransactionLogList list(*_storage);
    list.addFreePages(pages);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.entries()[0]->text(), "AppendFreePage 5");
    EXPECT_EQ(list.entries()[1]->text(), "AppendFreePageInterval 7~9");
    // Tracing begins just before the empty list is rolled back, which must log no line.
    TraceLines trace;
    TransactionLogList empty(*_storage);
    empty.rollbackAll();
    EXPECT_TRUE(trace.storageLog().empty());
}

// The order of entries is part of the contract: they are applied in this order and rolled back in
// reverse, so the tests compare positions and not just contents.
TEST_F(JournalEntryTest, TrackTransactionsListTheirEntriesInJournalOrder) {
    Storage& s = *_storage;
    FreePageList pages;
    pages.add(3, 3);
    pages.add(10, 12);
    TrackDeletionTransaction deletion(s, pages, PageType::Event);
    std::vector<std::string> texts;
    for (const auto& e : deletion.entries().entries()) {
        texts.push_back(e->text());
    }
    // The freed pages come first, in the order of the page list, and the track is removed last.
    EXPECT_EQ(texts, (std::vector<std::string>{"AppendFreePage 3", "AppendFreePageInterval 10~12",
                                               "RemoveTrack EVNT"}));

    Page page(s.superBlock(), s.pageCache());
    page.create(PageType::Media, 20, 0, 0, 0);
    FreePageList none;
    OverwriteTransaction clean(s, none, page, true, false);
    // Once the page is saved and there are no pages to free, the next transaction built with the
    // same flags has nothing to record.
    page.saveAll();
    OverwriteTransaction nothing(s, none, page, true, false);
    EXPECT_TRUE(nothing.entries().empty());
    // With two intervals to free and the first flag now false, the list has three entries and the
    // change of the track's first page leads.
    OverwriteTransaction moving(s, pages, page, false, false);
    ASSERT_EQ(moving.entries().size(), 3u);
    EXPECT_EQ(moving.entries().entries()[0]->kind(), TransactionLog::kUpdateTrackFirst);

    // Page 20 is still on the FREE ring: the truncation extracts it first.
    TruncateAfterTransaction onRing(s, none, page);
    EXPECT_EQ(onRing.entries().entries()[0]->kind(), TransactionLog::kExtractFreePage);
    Page used(s.superBlock(), s.pageCache());
    used.create(PageType::Media, 2, 0, 0, 0);  // the journal's page: not free
    // With no page to extract, the list starts directly with the change of the track's last page.
    TruncateAfterTransaction offRing(s, none, used);
    EXPECT_EQ(offRing.entries().entries()[0]->kind(), TransactionLog::kUpdateTrackLast);
    used.release();
}

// ---- recovery at open ----

struct RecoveryCase {
    const char* name;
    int applied;  // how many of the three entries reached the disk
    // The journal and rollback lines the open must log, in order.
    std::vector<std::string> expected;
};

// Builds a disk whose full journal lists three entries, of which the first few already show in the
// free ring and the track table. Opening checks the entries in order: a failure at the first means
// nothing to undo, a failure later undoes the earlier ones in reverse, and no failure means the
// transaction stands.
TEST(JournalRecoveryTest, OpenRollsBackWhatTheCheckFindsApplied) {
    strgio::PinnedEnvironment environment;
    ScopedStorageEnvironment scope(environment);
    const RecoveryCase cases[] = {
        {"none applied",
         0,
         {"[JOURNAL] Fail: AppendFreePage 40", "[JOURNAL] All transaction failed. Just cleanup journal."}},
        {"two of three",
         2,
         {"[JOURNAL] Fail: UpdateTrackLast EVNT 41:1234, prev 0:0", "ROLLBACK: AppendFreePageInterval 30~33",
          "ROLLBACK: AppendFreePage 40"}},
        {"all", 3, {"[JOURNAL] All transaction succeeds except clear log. (commited)"}},
    };
    for (const RecoveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        strgimage::ImageBuilder builder = freshDiskBuilder(8192, 64);
        // Pages 30..33 and 40 are in use; the journal adds them back and moves EVNT.
        const strgimage::FreeInterval free[] = {{2, 29}, {34, 39}, {42, 62}};
        builder.writeFreeRing(1, free);
        std::vector<strgimage::JournalEntry> entries(3);
        // Type 3 appends one free page, type 7 an interval, and type 4 sets a track's last page.
        // For type 4 the first page and checksum are the previous ones, here 0 and 0, and the
        // second are the new ones, 41 and 1234.
        entries[0].type = 3;
        entries[0].pages[0] = 40;
        entries[1].type = 7;
        entries[1].pages = {30, 33, 0};
        entries[2].type = 4;
        entries[2].pageType = strgimage::code("EVNT");
        entries[2].pages = {0, 41, 0};
        entries[2].checksums = {0, 1234, 0};
        if (c.applied >= 2) {
            // The ring as the first two entries leave it: page 40 has extended 34 to 39, and 30 to
            // 33 stands at the end.
            const strgimage::FreeInterval after[] = {{2, 29}, {34, 40}, {42, 62}, {30, 33}};
            builder.writeFreeRing(1, after);
        } else if (c.applied == 1) {
            const strgimage::FreeInterval after[] = {{2, 29}, {34, 40}, {42, 62}};
            builder.writeFreeRing(1, after);
        }
        if (c.applied == 3) {
            strgimage::TrackEntry event;
            event.type = strgimage::code("EVNT");
            event.channelMask = 0xFFFFFFFF;
            // Page and checksum equal the new values in the third entry, which is how the check
            // recognises it as applied.
            event.firstPage = event.lastPage = 41;
            event.firstChecksum = event.lastChecksum = 1234;
            builder.putTrack(event);
        }
        builder.writeJournal(63, entries);
        strgio::MemoryIo memory(builder.diskBytes());
        // Kept to prove that the read-only attempt, its close included, leaves the image as it
        // was. The writable open below must find the same full journal.
        const std::vector<std::uint8_t> before = memory.image();
        {
            // An open that only looks fails on a full journal and writes nothing.
            DiskStorage looking("disk", openerFor(memory));
            withoutLogPage(looking);
            EXPECT_FALSE(looking.open("disk", StorageAccess::ReadOnly, 2));
            looking.close(false);
            EXPECT_EQ(memory.image(), before);
        }
        DiskStorage storage("disk", openerFor(memory));
        withoutLogPage(storage);
        // The journal names page 41 as the event track's page without the page being written:
        // the event track itself stays out of this test.
        storage.setTrack(TrackSlot::Event, std::make_unique<EmptyTrack>());
        // Started after the read-only attempt, so its lines stay out of the comparison.
        TraceLines trace;
        ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
        std::vector<std::string> journalLines;
        for (const std::string& line : trace.storageLog()) {
            // Other parts of the storage may log during the open; these two prefixes select the
            // lines of the recovery.
            if (line.starts_with("[JOURNAL]") || line.starts_with("ROLLBACK: ")) {
                journalLines.push_back(line);
            }
        }
        EXPECT_EQ(journalLines, c.expected);
        // The journal ends up empty on every path: cleaned up, rolled back or committed.
        EXPECT_FALSE(storage.handler().hasEntries());
        const bool committed = c.applied == 3;
        // In the "two of three" case pages 40 and 31 are free in the image and must be in use
        // again after the open. When all three entries were applied they stay free.
        EXPECT_EQ(storage.allocator().isFree(40), committed);
        EXPECT_EQ(storage.allocator().isFree(31), committed);
        EXPECT_EQ(storage.superBlock().hasTrack(PageType::Event), committed);
        storage.close(false);
    }
}

}  // namespace
}  // namespace storage::testing

namespace storage::testing {
namespace {

// The entry is built before the track exists and so captures no previous page. The track then gets
// its last page by hand, and rollback removes it whole, not just its first page.
TEST_F(JournalEntryTest, UpdateTrackFirstOfANewTrackRollsBackByRemovingIt) {
    UpdateTrackFirstTransactionLog entry(*_storage, PageType::Event, 20, 99);
    _storage->superBlock().setTrackLast(PageType::Event, 20, 99);
    entry.apply();
    EXPECT_TRUE(entry.isApplied());
    entry.rollback();
    EXPECT_FALSE(_storage->superBlock().hasTrack(PageType::Event));
}

// Links a new page 30 behind page 20, applies the change and rolls it back. With no next page
// there is nothing to join page 20 to, so its link must return to 0, while page 30 stays as an
// empty page of the same type.
TEST_F(JournalEntryTest, ChangePageLinkRollbackWithOnlyAPreviousPageUnlinksAndEmptiesTheCurrent) {
    Storage& s = *_storage;
    writeChain(*_storage, PageType::TextIn, {20});
    Page previous(s.superBlock(), s.pageCache());
    previous.loadForWrite(20);
    Page current(s.superBlock(), s.pageCache());
    current.create(PageType::TextIn, 30, 64, 20, previous.checksum());
    current.setItemCount(3);
    // The link has to agree from both sides: page 30 names page 20 and its checksum as previous,
    // and page 20 names page 30 and its checksum as next.
    previous.setNext(30);
    previous.setNextChecksum(current.checksum());
    ChangePageLinkTransactionLog entry(s, &previous, &current, nullptr);
    entry.apply();
    EXPECT_TRUE(entry.isApplied());
    // Noted while the page is still held, for comparison after the rollback.
    const std::uint32_t oldChecksum = current.checksum();
    previous.release();
    current.release();
    entry.rollback();
    // A new page object reads both headers back, so the checks see what the rollback stored and
    // not the objects edited above.
    Page check(s.superBlock(), s.pageCache());
    check.loadHeader(20, true);
    EXPECT_EQ(check.next(), 0u);
    EXPECT_EQ(check.nextChecksum(), 0u);
    check.loadHeader(30, true);
    EXPECT_EQ(check.type(), PageType::TextIn);
    EXPECT_EQ(check.itemCount(), 0u);
    EXPECT_EQ(check.itemSize(), 64u);
    EXPECT_EQ(check.previous(), 0u);
    // The emptied page gets a new checksum, so a link that still carries the old one no longer
    // matches it.
    EXPECT_NE(check.checksum(), oldChecksum);
}

// With an empty free ring the open takes the journal page from the media track, but only if the
// track keeps at least one page. With pages 3, 4 and 5 it takes 5 and the track ends at 4; with
// page 3 alone there is no journal.
TEST(JournalPageTest, WithoutFreePagesTheMediaTracksLastPageBecomesTheJournal) {
    strgio::PinnedEnvironment environment;
    ScopedStorageEnvironment scope(environment);
    for (const bool severalPages : {true, false}) {
        SCOPED_TRACE(severalPages);
        strgimage::ImageOptions options;
        options.pageSize = 8192;
        options.pageCount = 8;
        strgimage::ImageBuilder builder(options);
        builder.writeFreeRing(1, std::span<const strgimage::FreeInterval>());
        strgimage::ChainSpec chain;
        chain.type = "MDEA";
        chain.pages = severalPages ? std::vector<strgimage::ChainPage>{{3, 2, 0}, {4, 2, 0}, {5, 2, 0}}
                                   : std::vector<strgimage::ChainPage>{{3, 2, 0}};
        const std::vector<strgimage::PageHeader> headers = builder.addChain(chain);
        strgio::MemoryIo memory(builder.diskBytes());
        DiskStorage storage("disk", openerFor(memory));
        withoutLogPage(storage);
        ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
        TrackListItem media;
        ASSERT_TRUE(storage.superBlock().findTrack(PageType::Media, media));
        if (severalPages) {
            EXPECT_EQ(storage.handler().journalPage(), 5u);
            EXPECT_EQ(media.lastPage(), 4u);
            // The headers follow the chain order, so index 1 is page 4, the new end of the track.
            EXPECT_EQ(media.lastPageChecksum(), headers[1].checksum);
        } else {
            // Page number 0 means that there is no journal page.
            EXPECT_EQ(storage.handler().journalPage(), 0u);
            EXPECT_EQ(media.lastPage(), 3u);
            // A commit then refuses before it writes anything.
            const std::vector<std::uint8_t> before = memory.image();
            Transaction transaction(storage);
            transaction.entries().pushBack(
                std::make_unique<DeleteTrackTransactionLog>(storage, PageType::Event));
            try {
                transaction.commit();
                // Reached only if commit returns without throwing.
                ADD_FAILURE() << "commit without a journal page";
            } catch (const OndrelException& e) {
                EXPECT_EQ(e.getCode(), OndrelException::kStorageCorrupted);
            }
            EXPECT_TRUE(memory.image() == before);
        }
        storage.close(false);
    }
}

}  // namespace
}  // namespace storage::testing

namespace storage::testing {
namespace {

// On a version 1 disk the storage opens without a journal page or track, and saving a page still
// carries out its changes to the track table and the free ring.
TEST(JournalVersionTest, BelowVersionThreeCommitsApplyWithoutAJournal) {
    strgio::PinnedEnvironment environment;
    ScopedStorageEnvironment scope(environment);
    strgimage::ImageOptions options;
    options.pageSize = 8192;
    options.pageCount = 32;
    // Version 2 is raised to 3 by the repairing open; version 1 stays as it is.
    options.version = 1;
    strgimage::ImageBuilder builder(options);
    const strgimage::FreeInterval all{2, 32};
    builder.writeFreeRing(1, std::span<const strgimage::FreeInterval>(&all, 1));
    strgio::MemoryIo memory(builder.diskBytes());
    // The recorder sits between the storage and the memory, so the storage's writes can be
    // inspected one by one.
    strgio::RecordingIo recording(memory);
    DiskStorage storage("disk", openerFor(recording));
    withoutLogPage(storage);
    TraceLines trace;
    ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
    EXPECT_EQ(storage.handler().journalPage(), 0u);
    EXPECT_FALSE(storage.superBlock().hasTrack(PageType::Journal));
    EXPECT_FALSE(trace.hasLogStarting("[JOURNAL]"));
    const std::uint32_t number = storage.allocatePage();
    ASSERT_EQ(number, 2u);
    Page page(storage.superBlock(), storage.pageCache());
    page.create(PageType::Event, number, 64, 0, 0);
    // Drops the writes of the open and the allocation; the loop below then looks at those of
    // savePage alone.
    recording.clear();
    storage.savePage(page);
    for (const strgio::LoggedWrite& w : recording.log()) {
        EXPECT_FALSE(w.isSync);
    }
    // The save has created the event track for its first page, and page 2 has left the recorded
    // free pages.
    EXPECT_TRUE(storage.superBlock().hasTrack(PageType::Event));
    EXPECT_FALSE(storage.allocator().isRecordedFree(number));
    page.release();
    storage.close(false);
}

}  // namespace
}  // namespace storage::testing

namespace storage::testing {
namespace {

// Tests both sides of the limit. An entry that deletes a track takes 2 bytes of kind and 4 of
// type, so 1344 of them fill 8064 bytes exactly and one more needs 8070.
TEST_F(JournalEntryTest, ATransactionTheJournalPageCannotHoldIsRefusedBeforeAnyWrite) {
    // 8 KiB pages leave 8064 bytes for entries: 1344 six-byte entries fit, 1345 do not.
    for (const std::size_t count : {std::size_t{1344}, std::size_t{1345}}) {
        SCOPED_TRACE(count);
        // Copied anew in each pass, because the commit that succeeds in the first pass may change
        // the image.
        const std::vector<std::uint8_t> before = _memory.image();
        Transaction transaction(*_storage);
        for (std::size_t i = 0; i < count; ++i) {
            transaction.entries().pushBack(
                std::make_unique<DeleteTrackTransactionLog>(*_storage, PageType("ZZZZ")));
        }
        if (count == 1344) {
            EXPECT_NO_THROW(transaction.commit());
        } else {
            EXPECT_THROW(transaction.commit(), OndrelException);
            // The size is checked before the journal page is touched, so a refused commit leaves
            // the disk byte for byte as it was.
            EXPECT_TRUE(_memory.image() == before);
        }
    }
}

}  // namespace
}  // namespace storage::testing

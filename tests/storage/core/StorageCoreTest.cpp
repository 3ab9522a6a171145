// Storage open, format and close on container files and builder disks; page saves through
// the journal; the time stamp clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "foundation/File.h"
#include "foundation/thread/Clock.h"
#include "storage/DiskStorage.h"
#include "storage/FileStorage.h"
#include "storage/IStorageListener.h"
#include "storage/MediaElement.h"
#include "storage/OndrelException.h"
#include "storage/TimelineElement.h"
#include "storage/aio/PosixIo.h"
#include "storage/pager/Page.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/RecoverySupport.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgio/BorrowedIo.h"
#include "tools/strgio/PinnedEnvironment.h"
#include "tools/strgio/RecordingIo.h"

namespace storage::testing {
namespace {

// Truncates or creates the file, then extends it without writing data. The extension reads back as
// zero bytes, so a storage opened on the result finds no superblock and has to be formatted first.
void makeFile(const std::string& path, std::uint64_t size) {
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, size);
}

FormatParameters parameters(std::uint32_t pageSize) {
    FormatParameters p;
    p.pageSize = pageSize;
    p.description = "core test";
    return p;
}

// Members are built top to bottom and destroyed in reverse: _scope takes _environment and so has
// to follow it, and the environment then outlives the scope that refers to it.
class ContainerTest : public ::testing::Test {
protected:
    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
    TempDir _dir;
};

// A fresh storage counts as corrupted until an open or a format succeeds, yet closing it is no
// failure. Callers can therefore close unconditionally, but must not read isCorrupted() as proof
// of damage on the medium.
TEST_F(ContainerTest, ClosingAStorageNeverOpenedAnswersTrue) {
    FileStorage storage;
    EXPECT_TRUE(storage.close(true));
    EXPECT_TRUE(storage.isCorrupted());
}

TEST_F(ContainerTest, AllZeroContainerFailsToOpenThenFormatsThroughTheKeptHandles) {
    const std::string path = _dir.file("a.strg");
    const std::uint64_t size = 8 * kMiB + 100;
    makeFile(path, size);
    FileStorage storage;
    storage.setStorageSize(size);
    // The false answer is expected here and does not end the use of the object. format() below is
    // given no path, so it can only reach the file through what this call left open.
    EXPECT_FALSE(storage.openForWriting(path));
    EXPECT_TRUE(storage.isCorrupted());
    storage.format(parameters(65536));
    EXPECT_FALSE(storage.isCorrupted());
    // The page region is what remains after 8192 bytes, rounded down to whole pages. Here 8388708
    // - 8192 = 8380516, which divided by 65536 gives 127 pages; the odd 100 bytes at the end
    // belong to no page.
    EXPECT_EQ(storage.pageCount(), (size - 8192) / 65536);
    EXPECT_TRUE(storage.close(true));

    // A second object shares no memory with the first, so the page size and description checked
    // below can only have come from the file.
    FileStorage again;
    again.setStorageSize(size);
    ASSERT_TRUE(again.openForWriting(path));
    EXPECT_EQ(again.pageSize(), 65536u);
    EXPECT_EQ(again.superBlock().description(), "core test");
    EXPECT_TRUE(again.close(false));
}

// 12288 - 8192 leaves 4096 bytes, less than one 65536-byte page, so format() has to throw. The
// storage stays corrupted afterwards, since nothing usable was laid out.
TEST_F(ContainerTest, FormatThrowsWhenTheRegionCannotHoldOnePage) {
    const std::string path = _dir.file("tiny.strg");
    makeFile(path, 8192 + 4096);
    FileStorage storage;
    storage.setStorageSize(8192 + 4096);
    EXPECT_FALSE(storage.openForWriting(path));
    EXPECT_THROW(storage.format(parameters(65536)), foundation::Exception);
    EXPECT_TRUE(storage.isCorrupted());
    // Below the 8192 bytes no region holds a page: the count must not wrap.
    FileStorage small;
    // The declared size drives the page count, not the 12288 bytes the file really has. In
    // unsigned arithmetic 5000 - 8192 would become a huge number and pass for plenty of pages, so
    // the size has to be compared before subtracting.
    small.setStorageSize(5000);
    EXPECT_FALSE(small.openForWriting(path));
    EXPECT_THROW(small.format(parameters(4096)), foundation::Exception);
}

TEST_F(ContainerTest, ReadOnlyModeBitsGiveNoWriteHandleAndReadOnlyOpenWorks) {
    const std::string path = _dir.file("ro.strg");
    makeFile(path, 4 * kMiB);
    {
        FileStorage storage;
        storage.setStorageSize(4 * kMiB);
        // The answer is ignored because an all-zero file opens as false; only the handles it keeps
        // matter to the format that follows.
        storage.openForWriting(path);
        storage.format(parameters(65536));
        storage.close(true);
    }
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    FileStorage storage;
    EXPECT_EQ(storage.openHandle(path, false), nullptr);
    EXPECT_NE(storage.openHandle(path, true), nullptr);
    // The two ways to open differ on a file without write permission: an explicit Writable open
    // fails, while openForWriting falls back to reading and answers true. Callers of
    // openForWriting therefore have to ask isReadOnly() before they write.
    EXPECT_FALSE(storage.open(path, StorageAccess::Writable, 2));
    ASSERT_TRUE(storage.openForWriting(path));
    EXPECT_TRUE(storage.isReadOnly());
    storage.close(true);
}

// One row for the limit test: the declared storage size, the allocator limit set beforehand, and
// the limit expected once setStorageSize has run.
struct LimitCase {
    std::uint64_t size;
    std::uint32_t limitBefore;
    std::uint32_t limitAfter;
};

TEST_F(ContainerTest, SetStorageSizeSetsTheGrowthLimitFromContainerPages) {
    // The limit becomes (size - 4096) / 524288, but only for sizes above 4096. The first row gives
    // 1572964 / 524288 = 3. At 4096 and at 4000 the old limit of 7 stays. In the last row 524287 /
    // 524288 rounds down to 0, and that 0 does replace the 7.
    const LimitCase cases[] = {
        {4096 + 3 * 524288 + 100, 7, 3},
        {4096, 7, 7},
        {4000, 7, 7},
        {4096 + 524288 - 1, 7, 0},
    };
    // The starting limit of 7 differs from each computed result, so an untouched limit can be told
    // from one that was set.
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.size);
        FileStorage storage;
        storage.allocator().setLimit(c.limitBefore);
        storage.setStorageSize(c.size);
        EXPECT_EQ(storage.allocator().limit(), c.limitAfter);
    }
}

TEST_F(ContainerTest, ClampedLimitHandsOutOnlyPagesReadersAccept) {
    // The limit (size - 4096) / 512 KiB is 3, but the region holds 2 pages.
    const std::uint64_t size = 4096 + 3 * 524288 + 100;
    const std::string path = _dir.file("c.strg");
    makeFile(path, size);
    FileStorage storage;
    storage.setStorageSize(size);
    storage.openForWriting(path);
    storage.format(parameters(524288));
    // The region starts after 8192 bytes, not 4096: 1577060 - 8192 = 1568868, just short of three
    // pages of 524288. Trusting the limit of 3 would hand out a page 3 that lies partly beyond the
    // region, so allocation has to stop at the smaller count and answer 0.
    ASSERT_EQ(storage.pageCount(), 2u);
    EXPECT_EQ(storage.allocatePage(), 1u);
    EXPECT_EQ(storage.allocatePage(), 2u);
    EXPECT_EQ(storage.allocatePage(), 0u);
    storage.close(false);
}

TEST_F(ContainerTest, AllocatorAfterOpenSkipsThePageAboveTheFile) {
    // A container of 4096 bytes plus 10 pages whose superblock lists a track.
    const std::uint32_t pageSize = 65536;
    const std::uint64_t size = 8192 + 20ull * pageSize;
    const std::string path = _dir.file("n2.strg");
    makeFile(path, size);
    {
        FileStorage storage;
        storage.setStorageSize(size);
        storage.openForWriting(path);
        storage.format(parameters(pageSize));
        // A LOG entry: containers never load that track, so its page need not exist.
        storage.superBlock().addTrack(PageType::Log, 0xFFFFFFFF, 1, 77);
        storage.superBlock().flush();
        storage.close(false);
    }
    // The file is cut to 4096 bytes plus ten pages while the declared size below still allows
    // twenty. That separates pages the file already covers, 1 to 10, from those the allocator
    // reaches by growing.
    std::filesystem::resize_file(path, 4096 + 10ull * pageSize);
    FileStorage storage;
    storage.setStorageSize(size);
    // A repairing open: an open that only looks tests the made-up LOG entry and refuses it.
    ASSERT_TRUE(storage.open(path, StorageAccess::Writable, 1));
    AutoIncreasingFreePageAllocator& allocator = storage.allocator();
    // Page 11, the first one above the file, is recorded as free but not offered as free. The
    // allocator therefore starts at 12, and the two queries are not interchangeable for this page.
    EXPECT_FALSE(allocator.isFree(11));
    EXPECT_TRUE(allocator.isRecordedFree(11));
    EXPECT_FALSE(allocator.isRecordedFree(10));
    EXPECT_EQ(allocator.allocate(), 12u);
    EXPECT_EQ(allocator.allocate(), 13u);
    // Pages given back are handed out before the file grows any further: 5 comes next, although 14
    // is the next new page.
    allocator.append(5);
    EXPECT_EQ(allocator.allocate(), 5u);
    // Page 4 is free already: only 3 and 5 are appended.
    allocator.append(4);
    // Freed pages come out lowest first, not in the order they were returned: 4 went in before 3,
    // yet the answers are 3, 4, 5. Page 4 appears once although it was returned twice; a duplicate
    // would give the same page to two owners. With the freed pages used up, growth resumes at 14.
    allocator.appendInterval(3, 5);
    EXPECT_EQ(allocator.allocate(), 3u);
    EXPECT_EQ(allocator.allocate(), 4u);
    EXPECT_EQ(allocator.allocate(), 5u);
    EXPECT_EQ(allocator.allocate(), 14u);
    // extract of a freed page leaves it freed.
    allocator.append(6);
    allocator.extract(6);
    EXPECT_EQ(allocator.allocate(), 6u);
    storage.close(false);
}

// The size is exactly 8192 bytes plus 100 pages, so the whole range can be checked: numbers start
// at 1, rise without gaps and end at 100. Page number 0 means no page is left, so a caller has to
// test for it before using the result.
TEST_F(ContainerTest, NewContainerHandsOutEveryPageThenZero) {
    const std::uint32_t pageSize = 524288;
    const std::uint64_t size = 8192 + 100ull * pageSize;
    const std::string path = _dir.file("h.strg");
    makeFile(path, size);
    FileStorage storage;
    storage.setStorageSize(size);
    storage.openForWriting(path);
    storage.format(parameters(pageSize));
    ASSERT_EQ(storage.pageCount(), 100u);
    EXPECT_EQ(storage.freePageCount(), 100u);
    for (std::uint32_t page = 1; page <= 100; ++page) {
        ASSERT_EQ(storage.allocatePage(), page);
    }
    EXPECT_EQ(storage.allocatePage(), 0u);
    EXPECT_EQ(storage.freePageCount(), 0u);
    storage.close(false);
}

// The recording path writes through the tracks the slots hold when it writes: a slot given a
// track that keeps no records refuses the record instead of reaching the track it held before.
TEST_F(ContainerTest, ASlotPluggedAfterConstructionIsTheOneWritten) {
    // This storage is never opened. The replaced tracks are asked first and refuse, so no file or
    // superblock is needed for the exception to appear.
    FileStorage storage;
    storage.setTrack(TrackSlot::Media, std::make_unique<EmptyTrack>());
    storage.setTrack(TrackSlot::Timeline, std::make_unique<EmptyTrack>());
    MediaElement element;
    TimelineElement entry;
    // Runs a write and turns its outcome into a number: the exception's code, or -1 if the write
    // returned normally. Any other exception type escapes and fails the test.
    const auto refusal = [](const auto& write) {
        try {
            write();
        } catch (const OndrelException& error) {
            return error.getCode();
        }
        return -1;
    };
    EXPECT_EQ(refusal([&] { storage.writeMedia(element); }), OndrelException::kInvalidStorage);
    EXPECT_EQ(refusal([&] { storage.writeTimelineEntry(element, PagePosition(), entry); }),
              OndrelException::kInvalidStorage);
}

// Keeps the free-page count of each event in order of arrival and drops the last argument, so a
// test can compare the whole sequence at once.
class SpaceListener final : public StorageListenerAdapter {
public:
    void spaceChanged(Storage&, std::uint32_t free, std::uint32_t) override { counts.push_back(free); }
    std::vector<std::uint32_t> counts;
};

TEST_F(ContainerTest, EveryAllocationSendsSpaceChangedAndSavedPagesSurviveReopen) {
    const std::uint32_t pageSize = 524288;
    const std::uint64_t size = 8192 + 4ull * pageSize;
    const std::string path = _dir.file("s.strg");
    makeFile(path, 4096);
    FileStorage storage;
    SpaceListener listener;
    storage.addListener(listener);
    storage.setStorageSize(size);
    storage.openForWriting(path);
    storage.format(parameters(pageSize));
    std::uint32_t previous = 0;
    std::uint32_t previousChecksum = 0;
    // Runs one round more than there are pages. Rounds one to four save pages 1 to 4; the fifth
    // allocation answers 0 and leaves the loop before a page is built on that number.
    for (int i = 0; i < 5; ++i) {
        const std::uint32_t number = storage.allocatePage();
        if (number == 0) {
            break;
        }
        Page page(storage.superBlock(), storage.pageCache());
        // Each page names its predecessor and that page's checksum, which makes the pages a
        // backward chain. The first one has 0 for both.
        page.create(PageType::Info, number, 0, previous, previousChecksum);
        // Fills 8192 bytes from offset 4096 with the page's own number, so the read after the
        // reopen can tell which page it got: page 3 must hold the value 3 there.
        page.buffer().fillAt(4096, static_cast<std::uint8_t>(number), 8192);
        storage.savePage(page);
        previous = number;
        // The checksum is taken after savePage, and the last one has to equal what the superblock
        // lists for the track. Reading it before the save could miss changes the save makes to it.
        previousChecksum = page.checksum();
    }
    // Four successful allocations leave 3, 2, 1 and 0 free. The failed fifth one reports as well,
    // hence the second 0, so a listener cannot take an event as proof that a page was handed out.
    EXPECT_EQ(listener.counts, (std::vector<std::uint32_t>{3, 2, 1, 0, 0}));
    storage.close(true);
    storage.removeListener(listener);

    FileStorage again;
    again.setStorageSize(size);
    ASSERT_TRUE(again.openForWriting(path));
    TrackListItem info;
    ASSERT_TRUE(again.superBlock().findTrack(PageType::Info, info));
    EXPECT_EQ(info.lastPage(), 4u);
    EXPECT_EQ(info.lastPageChecksum(), previousChecksum);
    Page page(again.superBlock(), again.pageCache());
    page.loadReadOnly(3);
    EXPECT_EQ(page.buffer().data()[4096], 3);
    page.release();
    again.close(false);
}

TEST_F(ContainerTest, ANewPageItemsTravelWithTheSuperblockAndItsHeaderFollowsAlone) {
    const std::uint32_t pageSize = 524288;
    const std::string path = _dir.file("s.strg");
    makeFile(path, 4096);
    std::unique_ptr<PosixIo> file = PosixIo::open(path, PosixIo::Mode::ReadWrite, 4096);
    strgio::RecordingIo recording(*file);
    FileStorage storage;
    storage.setStorageSize(8192 + 4ull * pageSize);
    // The opener has to return an object the storage owns and destroys. The BorrowedIo wrapper can
    // go away with the storage while the recorder and its log live on in the test.
    storage.setHandleOpener([&recording](const std::string&, bool) -> std::unique_ptr<IoBackend> {
        return std::make_unique<strgio::BorrowedIo>(recording);
    });
    storage.openForWriting(path);  // an empty file: no storage yet, the handles are kept
    storage.format(parameters(pageSize));
    const std::uint32_t number = storage.allocatePage();
    ASSERT_NE(number, 0u);
    Page page(storage.superBlock(), storage.pageCache());
    page.create(PageType::Info, number, 0, 0, 0);
    page.buffer().fillAt(128, 0x6B, pageSize - 128);
    // Drops the writes made by the open and the format, so the log holds what savePage alone
    // produced.
    recording.clear();
    storage.savePage(page);
    const std::uint64_t pageAt = storage.superBlock().pageOffset(number);
    const std::vector<strgio::LoggedWrite> log = recording.log();
    ASSERT_EQ(log.size(), 3u);
    // The header write is last, and its length tells how the page was split: the header covers the
    // first block bytes and the items the remaining pageSize - block.
    const std::uint64_t block = log[2].bytes.size();
    // The superblock with the track's new last page and the items, in one batch; the header
    // after both.
    const std::size_t items = log[0].offset == 0 ? 1 : 0;
    EXPECT_EQ(log[1 - items].offset, 0u);
    EXPECT_EQ(log[items].offset, pageAt + block);
    EXPECT_EQ(log[items].bytes.size(), pageSize - block);
    EXPECT_NE(log[0].batch, 0u);
    EXPECT_EQ(log[1].batch, log[0].batch);
    EXPECT_EQ(log[2].offset, pageAt);
    EXPECT_EQ(log[2].bytes.size(), block);
    // Batch 0 marks a write issued on its own, outside any batch. The header must not join the
    // other two, or nothing would keep it behind them.
    EXPECT_EQ(log[2].batch, 0u);
    EXPECT_FALSE(page.isDirty());
    page.release();
    storage.close(false);

    FileStorage again;
    ASSERT_TRUE(again.openForWriting(path));
    Page reread(again.superBlock(), again.pageCache());
    reread.loadReadOnly(number);
    EXPECT_EQ(reread.buffer().data()[pageSize - 1], 0x6B);
    reread.release();
    again.close(false);
}

// Syncs fail with EIO, as a drive pulled out does; everything else passes.
class FailingSyncIo final : public IoBackend {
public:
    explicit FailingSyncIo(IoBackend& target) : _target(target) {}
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        return _target.read(offset, into);
    }
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override {
        return _target.write(offset, from);
    }
    // Reads and writes still reach the target, so a storage on this backend works normally until
    // it asks for its data to be made durable.
    void sync() override { throw foundation::SystemException(EIO); }
    std::uint64_t size() override { return _target.size(); }
    std::size_t alignment() const override { return _target.alignment(); }
    const std::string& path() const override { return _target.path(); }

private:
    // Held by reference and not owned: the target has to outlive this object.
    IoBackend& _target;
};

// No write reached the backend after its last sync, and there was a sync.
void expectEndsWithSync(const std::vector<strgio::LoggedWrite>& log) {
    // This check has to come first, since back() on an empty vector is undefined. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().isSync) << "a write after the last sync, or no sync";
}

// A container written and closed with flush answers only once its writes are on the medium;
// a close whose sync fails is no success; a look-only open and close never syncs (nor writes).
TEST_F(ContainerTest, AFlushingCloseSyncsWhatItWroteBeforeItAnswers) {
    const std::string path = _dir.file("c.strg");
    makeFile(path, 4096);
    std::unique_ptr<PosixIo> file = PosixIo::open(path, PosixIo::Mode::ReadWrite, 4096);
    strgio::RecordingIo recording(*file);
    FailingSyncIo failing(recording);
    bool syncFails = false;
    // The flag is read each time a handle is opened, not on each sync. It therefore has to be set
    // before the storage opens; changing it later has no effect on handles already given out.
    const auto opener = [&](const std::string&, bool) -> std::unique_ptr<IoBackend> {
        if (syncFails) {
            return std::make_unique<strgio::BorrowedIo>(failing);
        }
        return std::make_unique<strgio::BorrowedIo>(recording);
    };
    {
        FileStorage storage;
        storage.setStorageSize(8192 + 16ull * 65536);
        storage.setHandleOpener(opener);
        storage.openForWriting(path);
        storage.format(parameters(65536));
        ASSERT_TRUE(storage.writeInfo("key", "value", true));
        EXPECT_TRUE(storage.close(true));
        expectEndsWithSync(recording.log());
    }
    {
        recording.clear();
        FileStorage storage;
        storage.setHandleOpener(opener);
        ASSERT_TRUE(storage.open(path, StorageAccess::ReadOnly, 0));
        EXPECT_TRUE(storage.close(true));
        // The flush argument alone causes no sync: close(true) after a read-only open leaves the
        // log empty, because nothing was written that needed one.
        EXPECT_TRUE(recording.log().empty());
    }
    {
        syncFails = true;
        FileStorage storage;
        storage.setHandleOpener(opener);
        ASSERT_TRUE(storage.openForWriting(path));
        ASSERT_TRUE(storage.writeInfo("other", "value", true));
        // Opening and writing the entry both succeed on the failing backend; the error shows at
        // the close. It arrives as a false answer rather than an exception, so the result of
        // close(true) has to be checked.
        EXPECT_FALSE(storage.close(true));
    }
}

// ---- disks ----

class DiskTest : public ::testing::Test {
protected:
    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
};

TEST_F(DiskTest, FirstWritableOpenTakesPageTwoForTheJournal) {
    strgimage::ImageBuilder builder = freshDiskBuilder(8192, 64);
    strgio::MemoryIo memory(builder.diskBytes());
    {
        DiskStorage storage("disk", openerFor(memory));
        withoutLogPage(storage);
        ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
        EXPECT_EQ(storage.handler().journalPage(), 2u);
        // Of 64 pages, page 2 has gone to the journal and page 1 was not free either, which leaves
        // 3 to 64, or 62 pages. The image check below finds the same interval on the disk.
        EXPECT_EQ(storage.freePageCount(), 62u);
        EXPECT_TRUE(storage.close(false));
    }
    // The journal's page is taken off the free pages, no other.
    expectRecoveredConsistent(memory.image(), builder.diskBytes());
    const strgimage::Report report = strgimage::inspectBytes(memory.image(), "disk");
    ASSERT_TRUE(report.freeRing.has_value());
    ASSERT_EQ(report.freeRing->items.size(), 1u);
    EXPECT_EQ(report.freeRing->items[0].interval, (strgimage::FreeInterval{3, 64}));
    ASSERT_TRUE(report.journal.has_value());
    EXPECT_EQ(report.journal->page, 2u);
    EXPECT_TRUE(report.journal->entries.empty());
}

// Two independent ways to forbid writes: read-only access even with mode 2, and writable access
// with mode 0. In both the journal page stays 0, meaning none was taken, and the image is compared
// byte for byte.
TEST_F(DiskTest, CheckOnlyOpensWriteNothing) {
    strgimage::ImageBuilder builder = freshDiskBuilder(8192, 64);
    const std::vector<std::uint8_t> before = builder.diskBytes();
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        strgio::MemoryIo memory(before);
        strgio::RecordingIo recording(memory);
        DiskStorage storage("disk", openerFor(recording));
        withoutLogPage(storage);
        TraceLines trace;
        const bool opened = variant == 0 ? storage.open("disk", StorageAccess::ReadOnly, 2)
                                         : storage.open("disk", StorageAccess::Writable, 0);
        EXPECT_TRUE(opened);
        EXPECT_EQ(storage.handler().journalPage(), 0u);
        EXPECT_TRUE(storage.close(false));
        EXPECT_TRUE(recording.writeRanges().empty());
        EXPECT_EQ(memory.image(), before);
    }
}

// A repairing open's writes (the journal page it takes, the free list) are on the medium
// before it answers.
TEST_F(DiskTest, ARepairingOpenSyncsItsWritesBeforeItAnswers) {
    strgimage::ImageBuilder builder = freshDiskBuilder(8192, 64);
    strgio::MemoryIo memory(builder.diskBytes());
    strgio::RecordingIo recording(memory);
    DiskStorage storage("disk", openerFor(recording));
    withoutLogPage(storage);
    ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
    // Makes sure there was something to sync. The log is examined before close(), so a sync made
    // by the close cannot hide one missing from the open.
    ASSERT_NE(recording.writeCount(), 0u);
    expectEndsWithSync(recording.log());
    EXPECT_TRUE(storage.close(false));
}

// A track that cannot take up its last page throws the storage's own exception from init.
class RefusingTrack final : public EmptyTrack {
public:
    explicit RefusingTrack(int code) : _code(code) {}
    void init(std::uint32_t lastPage) override {
        static_cast<void>(lastPage);
        throw OndrelException(_code);
    }

private:
    int _code;
};

// A track's refusal at open (a corrupt page, a full bad-page register) answers false like any
// other corrupt storage, logged, and the storage opens again once its tracks can load.
TEST_F(DiskTest, ATrackRefusingItsLastPageFailsTheOpenWithoutThrowing) {
    for (const int code : {OndrelException::kStorageCorrupted, OndrelException::kBadPageFull}) {
        for (const int mode : {0, 2}) {
            SCOPED_TRACE("code " + std::to_string(code) + ", mode " + std::to_string(mode));
            strgimage::ImageBuilder builder = freshDiskBuilder(8192, 64);
            strgio::MemoryIo memory(builder.diskBytes());
            DiskStorage storage("disk", openerFor(memory));
            withoutLogPage(storage);
            storage.setTrack(TrackSlot::Media, std::make_unique<RefusingTrack>(code));
            TraceLines trace;
            // Starts as true so that an open which throws, and so never assigns the variable, also
            // fails the next check instead of passing by accident.
            bool opened = true;
            EXPECT_NO_THROW(opened = storage.open("disk", StorageAccess::Writable, mode));
            EXPECT_FALSE(opened);
            EXPECT_TRUE(storage.isCorrupted());
            const std::vector<std::string> log = trace.storageLog();
            const std::string refusal = code == OndrelException::kBadPageFull
                                            ? "[OPEN FAIL] bad page list full"
                                            : "[OPEN FAIL] corrupted";
            EXPECT_NE(std::find(log.begin(), log.end(), refusal), log.end());
            // The same storage object is used again with a track that loads. The failed open must
            // therefore leave no handle or half-loaded state that would block a second attempt.
            storage.setTrack(TrackSlot::Media, std::make_unique<EmptyTrack>());
            EXPECT_TRUE(storage.open("disk", StorageAccess::Writable, mode));
            EXPECT_TRUE(storage.close(false));
        }
    }
}

TEST_F(DiskTest, AfterACheckOnlyOpenTheFirstCommitCreatesTheJournalAndPersists) {
    strgimage::ImageBuilder builder = freshDiskBuilder(8192, 64);
    strgio::MemoryIo memory(builder.diskBytes());
    {
        DiskStorage storage("disk", openerFor(memory));
        withoutLogPage(storage);
        // Mode 0 takes no journal page, so the storage is writable but has none yet. The first
        // commit, made by savePage, has to create it before it can be journaled.
        ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 0));
        const std::uint32_t number = storage.allocatePage();
        Page page(storage.superBlock(), storage.pageCache());
        page.create(PageType::Event, number, 64, 0, 0);
        storage.savePage(page);
        EXPECT_NE(storage.handler().journalPage(), 0u);
        page.release();
        storage.close(false);
    }
    const strgimage::Report report = strgimage::inspectBytes(memory.image(), "disk");
    EXPECT_EQ(report.verdict, strgimage::Verdict::Consistent) << strgimage::renderText(report);
    ASSERT_TRUE(report.journal.has_value());
    ASSERT_EQ(report.freeRing->items.size(), 1u);
    // Two pages left the free list, the journal's and the saved one, so the free interval now
    // starts at 4. Which of them got which number is not fixed here.
    EXPECT_EQ(report.freeRing->items[0].interval, (strgimage::FreeInterval{4, 64}));
}

TEST_F(DiskTest, SavingANewPageJournalsThenSyncsAppliesSyncsAndClears) {
    strgimage::ImageBuilder builder = freshDiskBuilder(8192, 64);
    strgio::MemoryIo memory(builder.diskBytes());
    strgio::RecordingIo recording(memory);
    DiskStorage storage("disk", openerFor(recording));
    withoutLogPage(storage);
    ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
    const std::uint32_t number = storage.allocatePage();
    ASSERT_EQ(number, 3u);
    Page page(storage.superBlock(), storage.pageCache());
    page.create(PageType::Event, number, 64, 0, 0);
    page.buffer().fillAt(1000, 0x5A, 3000);  // item bytes beyond the count, to be written too
    // Clears the log after the open, which has already taken the journal page, so the first entry
    // below belongs to the save itself.
    recording.clear();
    storage.savePage(page);
    const std::vector<strgio::LoggedWrite> log = recording.log();
    const std::uint64_t region = builder.diskLayout().regionOffset();
    // Page 1 starts 4096 bytes into the region and each page is 8192 bytes long, so page 2 lies at
    // region + 4096 + 8192.
    const std::uint64_t journalAt = region + 4096 + 8192;  // page 2
    std::vector<std::string> kinds;
    for (const strgio::LoggedWrite& w : log) {
        if (w.isSync) {
            kinds.push_back("sync");
        } else if (w.offset == journalAt) {
            kinds.push_back("journal");
        } else {
            kinds.push_back("apply");
        }
    }
    // The shortest valid sequence is journal, sync, one apply, sync, journal. The first sync makes
    // the journal entry durable before pages are overwritten in place, and the second makes those
    // writes durable before the entry is cleared. Without either one, a power loss could leave a
    // half-applied change with no entry to repeat it from.
    ASSERT_GE(kinds.size(), 5u);
    EXPECT_EQ(kinds.front(), "journal");
    EXPECT_EQ(kinds[1], "sync");
    EXPECT_EQ(kinds[kinds.size() - 2], "sync");
    EXPECT_EQ(kinds.back(), "journal");
    // Written as i + 2 < size rather than i < size - 2, which would wrap for a size below 2. It
    // visits the entries between the opening journal and sync and the closing sync and journal.
    for (std::size_t i = 2; i + 2 < kinds.size(); ++i) {
        EXPECT_EQ(kinds[i], "apply") << i;
    }
    // The page's items go in one batch with the first apply; its header follows, alone.
    const std::uint64_t pageAt = storage.superBlock().pageOffset(number);
    // log.size() serves as the not-found value, and the ASSERTs after the loop reject it before it
    // is used as an index.
    std::size_t items = log.size();
    std::size_t header = log.size();
    for (std::size_t i = 0; i < log.size(); ++i) {
        // The comparison with pageAt is strict because a write at exactly that offset is the
        // header, which the next branch picks up.
        if (!log[i].isSync && log[i].offset > pageAt && log[i].offset < pageAt + 8192) {
            items = i;
        } else if (!log[i].isSync && log[i].offset == pageAt) {
            header = i;
        }
    }
    ASSERT_LT(items, log.size());
    ASSERT_LT(header, log.size());
    EXPECT_LT(items, header);
    EXPECT_NE(log[items].batch, 0u);
    // Entries 0 and 1 are the journal write and its sync, so entry 2 is the first write in place.
    EXPECT_EQ(log[2].batch, log[items].batch);
    EXPECT_EQ(log[header].batch, 0u);
    page.release();
    EXPECT_TRUE(storage.close(false));
    const strgimage::Report report = strgimage::inspectBytes(memory.image(), "disk");
    EXPECT_EQ(report.verdict, strgimage::Verdict::Consistent) << strgimage::renderText(report);
    EXPECT_EQ(report.freeRing->items[0].interval, (strgimage::FreeInterval{4, 64}));
}

// ---- clock ----

class ClockTest : public ::testing::Test {
protected:
    // Runs after all members are constructed, so the container is already formatted under the
    // pinned environment and the fake clock.
    void SetUp() override {
        const std::string path = _dir.file("clock.strg");
        _path = path;
        makeFile(path, 4 * kMiB);
        FileStorage storage;
        storage.setStorageSize(4 * kMiB);
        storage.openForWriting(path);
        storage.format(parameters(65536));
        storage.close(true);
    }
    // Stores boot time and basis as a recorder left them.
    void setBoot(const foundation::DateTime& boot, std::uint32_t basis) {
        FileStorage storage;
        storage.setStorageSize(4 * kMiB);
        ASSERT_TRUE(storage.openForWriting(_path));
        // Set after the open, because opening works out a basis of its own; the flush then puts
        // exactly these two values on the file for the next storage to read.
        storage.superBlock().setBootTime(boot, basis);
        storage.superBlock().flush();
        storage.close(false);
    }

    TempDir _dir;
    std::string _path;
    // Has to be declared before _environment, whose initializer uses it. The other time given
    // there is one hour later, so a calculation that took the wrong one would be off by 3600
    // seconds.
    foundation::DateTime _now{2024, 3, 5, 13, 30, 15};
    strgio::PinnedEnvironment _environment{1, foundation::DateTime(2024, 3, 5, 14, 30, 15), _now};
    ScopedStorageEnvironment _scope{_environment};
    foundation::FakeClock _clock{1000};
    foundation::ScopedClock _clockScope{_clock};
};

// The basis counts seconds: 100 seconds since the stored boot time turn 5000 into 5100. Measured
// against the environment's other time, the difference would be 3700, so this also fixes which of
// the two is used.
TEST_F(ClockTest, BootTimeInThePastAddsTheDifferenceToTheBasis) {
    setBoot(_now.plusSeconds(-100), 5000);
    FileStorage storage;
    storage.setStorageSize(4 * kMiB);
    TraceLines trace;
    ASSERT_TRUE(storage.openForWriting(_path));
    EXPECT_EQ(storage.currentTimeStampBasis(), 5100u);
    EXPECT_TRUE(trace.hasLogStarting("[OPEN] diff_time_stamp = 100"));
    storage.close(false);
}

// A boot time one hour ahead gives a negative difference. Adding that to an unsigned basis would
// move it back or wrap it, so 5000 is kept and a log line records the case.
TEST_F(ClockTest, BootTimeAheadKeepsTheBasisAndSaysSo) {
    setBoot(_now.plusSeconds(3600), 5000);
    FileStorage storage;
    storage.setStorageSize(4 * kMiB);
    TraceLines trace;
    ASSERT_TRUE(storage.openForWriting(_path));
    EXPECT_EQ(storage.currentTimeStampBasis(), 5000u);
    EXPECT_TRUE(trace.hasLogStarting("[OPEN] boot_time ("));
    storage.close(false);
}

// An environment whose time moves only when a test assigns utc. Both time queries answer the same
// value, so there is no zone offset, and the random numbers count up from 101 to stay repeatable.
class SteppingEnvironment final : public StorageEnvironment {
public:
    foundation::DateTime now() override { return utc; }
    foundation::DateTime utcNow() override { return utc; }
    std::uint32_t random() override { return ++_next; }
    foundation::DateTime utc{2024, 3, 5, 13, 30, 15};

private:
    std::uint32_t _next = 100;
};

TEST_F(ClockTest, WallClockSetBackIsReportedAndTheBasisKeepsCounting) {
    setBoot(_now, 5000);
    SteppingEnvironment stepping;
    stepping.utc = _now;
    // Declared before the storage, so it is destroyed after it: the storage sees the stepping
    // environment through its whole life.
    ScopedStorageEnvironment scope(stepping);
    FileStorage storage;
    storage.setStorageSize(4 * kMiB);
    ASSERT_TRUE(storage.openForWriting(_path));
    const std::uint32_t start = storage.currentTimeStampBasis();
    // The clock ticks in milliseconds: 3000 ticks and three seconds of wall time agree, so this
    // first check sees no jump and the basis moves on by 3.
    _clock.advance(3000);
    stepping.utc = _now.plusSeconds(3);
    storage.checkTimeChange();
    EXPECT_EQ(storage.currentTimeStampBasis(), start + 3);
    // Starts collecting only now, so the line found below must come from the second check and not
    // from the ordinary one before it.
    TraceLines trace;
    _clock.advance(2000);
    // The wall clock falls from 3 seconds after the start to 600 before it, while the ticks go on
    // by 2000. The basis follows the ticks, 3 + 2 = 5, so time stamps never run backwards when
    // someone resets the clock.
    stepping.utc = _now.plusSeconds(-600);
    storage.checkTimeChange();
    EXPECT_EQ(storage.currentTimeStampBasis(), start + 5);
    EXPECT_TRUE(trace.hasLogStarting("[TIME CHANGE] "));
    storage.close(false);
}

TEST_F(ClockTest, TickWrapsAt32Bits) {
    setBoot(_now, 5000);
    SteppingEnvironment stepping;
    stepping.utc = _now;
    ScopedStorageEnvironment scope(stepping);
    // Puts the tick 500 short of 2^32, and it has to happen before the open, which takes its
    // starting tick from here.
    _clock.set(0xFFFFFFFFu - 499);
    FileStorage storage;
    storage.setStorageSize(4 * kMiB);
    ASSERT_TRUE(storage.openForWriting(_path));
    const std::uint32_t start = storage.currentTimeStampBasis();
    // 500 ticks reach the wrap and 2000 follow it. Unsigned 32-bit subtraction still gives 2000 -
    // (2^32 - 500) = 2500, or 2 whole seconds; a wider or signed difference would come out as a
    // huge or negative step.
    _clock.advance(2500);  // wraps past 2^32
    stepping.utc = _now.plusSeconds(2);
    storage.checkTimeChange();
    EXPECT_EQ(storage.currentTimeStampBasis(), start + 2);
    storage.close(false);
}

}  // namespace
}  // namespace storage::testing

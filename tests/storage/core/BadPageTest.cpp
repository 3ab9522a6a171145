// Raw-disk pages that fail to write are replaced by copies on other pages.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <optional>

#include "foundation/Exception.h"
#include "storage/BadTrack.h"
#include "storage/DiskStorage.h"
#include "storage/aio/IOException.h"
#include "tests/storage/CoreSupport.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgio/FaultIo.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

// Fails every write while switched on.
class RefusingIo final : public IoBackend {
public:
    // The target is held by reference and must outlive this object.
    explicit RefusingIo(IoBackend& target) : _target(target) {}
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        return _target.read(offset, into);
    }
    // A refused write is counted and throws before the target sees it, so the image below keeps
    // its old bytes.
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override {
        if (refusing) {
            ++refused;
            throw foundation::SystemException(EIO);
        }
        return _target.write(offset, from);
    }
    void sync() override { _target.sync(); }
    std::uint64_t size() override { return _target.size(); }
    std::size_t alignment() const override { return _target.alignment(); }
    const std::string& path() const override { return _target.path(); }

    // Off at first, so that a storage can open through this backend before a test turns the
    // failures on.
    bool refusing = false;
    int refused = 0;

private:
    IoBackend& _target;
};

// Each test starts from a disk image in memory on which the event chain is page 10, then page 11.
// The tests open it again through a failing backend and write page 11 or a new page. _memory
// outlives every storage a test opens on it, so the image can still be examined after close.
class BadPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        _memory.setImage(freshDiskBuilder(8192, 64).diskBytes());
        DiskStorage storage("disk", openerFor(_memory));
        withoutLogPage(storage);
        ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
        writeChain(storage, PageType::Event, {10, 11});
        storage.close(false);
    }

    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
    strgio::MemoryIo _memory;
};

TEST_F(BadPageTest, FailedFirstWriteGivesARelinkedCopy) {
    strgio::FaultIo fault(_memory);
    DiskStorage storage("disk", openerFor(fault));
    withoutLogPage(storage);
    ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
    Page page(storage.superBlock(), storage.pageCache());
    page.loadForWrite(11);
    page.buffer().fillAt(3000, 0x77, 100);
    const std::uint32_t checksum = page.checksum();
    std::vector<std::uint8_t> content(page.buffer().data(), page.buffer().data() + 8192);
    // Opening has already written an unknown number of times, so the failure is set relative to
    // the count: if 7 writes were made, the 8th fails, which is the first one savePage issues.
    fault.failWrite(fault.writeCount() + 1);
    storage.savePage(page);
    // savePage reports the replacement through the page itself: its number changes, while its
    // buffer keeps the content that was to be written.
    const std::uint32_t copy = page.pageNumber();
    EXPECT_NE(copy, 11u);
    EXPECT_EQ(std::memcmp(page.buffer().data(), content.data(), content.size()), 0);
    page.release();
    auto& bad = dynamic_cast<BadTrack&>(storage.track(TrackSlot::Bad));
    EXPECT_EQ(bad.pages(), std::vector<std::uint32_t>{11});
    TrackListItem event;
    ASSERT_TRUE(storage.findTrack(PageType::Event, event));
    // The chain's last page was replaced, so the track list must name the copy; otherwise the next
    // append would link to page 11.
    EXPECT_EQ(event.lastPage(), copy);
    storage.close(false);

    const strgimage::Report report = strgimage::inspectBytes(_memory.image(), "disk");
    // Without this flag, a report with no event chain would skip the checks in the loop and pass.
    bool found = false;
    for (const strgimage::ChainReport& chain : report.chains) {
        if (chain.entry.type == strgimage::code("EVNT")) {
            found = true;
            EXPECT_TRUE(chain.ok) << chain.reason;
            ASSERT_EQ(chain.pages.size(), 2u);
            EXPECT_EQ(chain.pages[0].number, 10u);
            // Page 10 was not the page being saved, yet its link on disk must have moved from 11
            // to the copy.
            EXPECT_EQ(chain.pages[0].header.next, copy);
            EXPECT_EQ(chain.pages[1].number, copy);
            EXPECT_EQ(chain.pages[1].header.checksum, checksum);
        }
    }
    EXPECT_TRUE(found);
    // Page 1 begins 4096 bytes into the region, so page 12 would begin at 4096 + 11 * 8192 = 94208
    // from the region's start.
    const std::uint64_t at = report.regionOffset + 4096 + std::uint64_t{copy - 1} * 8192;
    EXPECT_EQ(std::memcmp(_memory.image().data() + at, content.data(), content.size()), 0);
}

TEST_F(BadPageTest, WhenEveryWriteFailsEightPagesAreTriedThenTheErrorPassesOn) {
    RefusingIo refusing(_memory);
    DiskStorage storage("disk", openerFor(refusing));
    withoutLogPage(storage);
    ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
    Page page(storage.superBlock(), storage.pageCache());
    page.loadForWrite(11);
    page.buffer().fillAt(3000, 0x77, 100);
    // Switched on only after the page is loaded, so that each replacement tried by savePage fails
    // as well. It is switched off again before close, whose writes may then pass.
    refusing.refusing = true;
    EXPECT_THROW(storage.savePage(page), IOException);
    auto& bad = dynamic_cast<BadTrack&>(storage.track(TrackSlot::Bad));
    // The register is read from the open storage, since with all writes refused none of it can
    // have reached the image.
    EXPECT_EQ(bad.pages().size(), static_cast<std::size_t>(DiskStorage::kMaxReplacementPages));
    page.release();
    refusing.refusing = false;
    storage.close(false);
}

TEST_F(BadPageTest, RecordingTablePagesAndRemovedDrivesAreNotReplaced) {
    strgio::FaultIo fault(_memory);
    DiskStorage storage("disk", openerFor(fault));
    withoutLogPage(storage);
    ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
    Page page(storage.superBlock(), storage.pageCache());
    page.create(PageType::RecordingTable, 40, 64, 0, 0);
    // The page is only built in its buffer, not saved; registerBadPage is asked directly and must
    // decline because of the page's type.
    EXPECT_FALSE(storage.registerBadPage(page, false));
    page.release();
    storage.close(false);

    TempDir dir;
    const std::string image = dir.file("disk.img");
    // This half needs a real file, because the path itself has to disappear while the storage is
    // open.
    freshDiskBuilder(8192, 64).writeSparseDisk(image);
    DiskStorage onFile(image);
    withoutLogPage(onFile);
    ASSERT_TRUE(onFile.open(image, StorageAccess::Writable, 2));
    Page event(onFile.superBlock(), onFile.pageCache());
    event.create(PageType::Event, 40, 64, 0, 0);
    // Removing the file takes away its name, while the open handle keeps working. Event pages are
    // replaced in the first test, so the refusal here comes from the missing path and not from the
    // page type.
    std::filesystem::remove(image);
    EXPECT_FALSE(onFile.registerBadPage(event, false));
    event.release();
    onFile.close(false);
}

}  // namespace
}  // namespace storage::testing

namespace storage::testing {
namespace {

// Fails the first write that reaches one page, as a sector that cannot be written; what it
// passes on goes to the FaultIo below, which may cut the run after a chosen write.
class FailingPageIo final : public IoBackend {
public:
    explicit FailingPageIo(IoBackend& target) : _target(target) {}
    // offset: the page's first byte; the page is 8 KiB.
    void failPageAt(std::uint64_t offset) { _offset = offset; }
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        return _target.read(offset, into);
    }
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override {
        // Only the write's first byte is compared with the page's range. The offset is cleared
        // before the throw, so a second write to the page passes. A failed write does not reach
        // the target, so a FaultIo below does not count it.
        if (_offset && offset >= *_offset && offset < *_offset + 8192) {
            _offset.reset();
            throw foundation::SystemException(EIO);
        }
        return _target.write(offset, from);
    }
    void sync() override { _target.sync(); }
    std::uint64_t size() override { return _target.size(); }
    std::size_t alignment() const override { return _target.alignment(); }
    const std::string& path() const override { return _target.path(); }

private:
    IoBackend& _target;
    // Empty while no page is set to fail, and again once the failure has happened.
    std::optional<std::uint64_t> _offset;
};

// The places each page of the image is in: chains, the free list and the register's entries.
std::map<std::uint32_t, int> pageOwners(const std::vector<std::uint8_t>& image) {
    const strgimage::Report report = strgimage::inspectBytes(image, "disk");
    std::map<std::uint32_t, int> owners;
    for (const strgimage::ChainReport& chain : report.chains) {
        for (const strgimage::PageReport& page : chain.pages) {
            ++owners[page.number];
            if (chain.entry.type == strgimage::code("BAD")) {
                const std::uint64_t at = report.regionOffset + 4096 + std::uint64_t{page.number - 1} * 8192;
                for (std::uint32_t i = 0; i < page.header.itemCount; ++i) {
                    // Entries of the register are 32-bit page numbers in the storage's byte order,
                    // starting 128 bytes into the page: entry 2 is at byte 136.
                    ++owners[strgimage::get32(image, at + 128 + 4 * i, report.superBlock->storageOrder())];
                }
            }
        }
    }
    if (report.freeRing) {
        for (const strgimage::FreeItemReport& item : report.freeRing->items) {
            // Both ends of the interval belong to it. The test for 0 ends the loop if p wraps
            // around after the largest 32-bit number.
            for (std::uint32_t p = item.interval.first; p <= item.interval.last && p != 0; ++p) {
                ++owners[p];
            }
        }
    }
    return owners;
}

// A page fails its write: a fresh one taken off the free list, or the last page of a chain
// written again. Cut after any write of its replacement, the next open leaves the failed page
// in its chain, free or registered, and every other page in one place; written apart, a crash
// between the free list's write and the register's lost the page.
TEST_F(BadPageTest, ACrashAtAnyWriteOfAReplacementLeavesEveryPageInOnePlace) {
    {
        // A first transaction makes the journal page, which is not this test's concern.
        DiskStorage storage("disk", openerFor(_memory));
        withoutLogPage(storage);
        ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
        Page info(storage.superBlock(), storage.pageCache());
        info.create(PageType::Info, storage.allocatePage(), 64, 0, 0);
        storage.savePage(info);
        info.release();
        storage.close(false);
    }
    const std::vector<std::uint8_t> base = _memory.image();
    std::uint32_t failed = 0;
    bool freshPage = true;
    // Runs one replacement from the same base image and answers the image it leaves. With cutAfter
    // set, only that many writes from savePage on reach the memory. It also sets failed, which the
    // checks below use, and counts the writes savePage made.
    const auto cutRun = [&](std::optional<std::uint64_t> cutAfter, std::uint64_t& writes) {
        strgio::MemoryIo memory(base);
        strgio::FaultIo fault(memory);
        FailingPageIo failing(fault);
        DiskStorage storage("disk", openerFor(failing));
        withoutLogPage(storage);
        EXPECT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
        Page last(storage.superBlock(), storage.pageCache());
        // The header of page 11 is read for its checksum, which the fresh page needs, beside the
        // number 11, to be created as the next page of the chain.
        last.loadHeader(11, true);
        const std::uint32_t lastChecksum = last.checksum();
        last.release();
        failed = freshPage ? storage.allocatePage() : 11;
        failing.failPageAt(storage.superBlock().pageOffset(failed));
        // Counted after the open and the allocation, so a cut at 0 drops the replacement's first
        // write and all that follow, those of close included.
        const std::uint64_t before = fault.writeCount();
        if (cutAfter) {
            fault.dropWritesAfter(before + *cutAfter);
        }
        Page page(storage.superBlock(), storage.pageCache());
        if (freshPage) {
            page.create(PageType::Event, failed, 64, 11, lastChecksum);
        } else {
            page.loadForWrite(failed);
            page.buffer().fillAt(3000, 0x77, 100);
        }
        storage.savePage(page);
        // This holds in cut runs too: a dropped write raises no error, so the storage carries on
        // as if it had been made.
        EXPECT_NE(page.pageNumber(), failed);
        page.release();
        writes = fault.writeCount() - before;
        storage.close(false);
        return memory.image();
    };
    for (const bool fresh : {true, false}) {
        freshPage = fresh;
        std::uint64_t writes = 0;
        const std::vector<std::uint8_t> whole = cutRun(std::nullopt, writes);
        // Guards the loop below: a replacement spans several writes, and with too few there would
        // be hardly any point to cut between.
        ASSERT_GT(writes, 4u);
        EXPECT_EQ(pageOwners(whole)[failed], 1);
        // Both ends count: with 6 writes there are 7 runs, from none of them kept to all of them
        // kept.
        for (std::uint64_t k = 0; k <= writes; ++k) {
            SCOPED_TRACE(std::string(fresh ? "fresh page" : "chain page") + ", cut after write " +
                         std::to_string(k) + " of " + std::to_string(writes));
            std::uint64_t ignored = 0;
            strgio::MemoryIo memory(cutRun(k, ignored));
            {
                // The repairing open: it rolls the journal back and mends the track ends (the event
                // track, holding no recording, goes whole).
                DiskStorage storage("disk", openerFor(memory));
                storage.setTrack(TrackSlot::Log, std::make_unique<EmptyTrack>());
                ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
                storage.close(false);
            }
            const strgimage::Report report = strgimage::inspectBytes(memory.image(), "disk");
            EXPECT_EQ(report.verdict, strgimage::Verdict::Consistent)
                << ::testing::PrintToString(report.problems());
            ASSERT_TRUE(report.journal);
            // An empty journal shows that the open finished the rollback and left nothing pending.
            EXPECT_EQ(report.journal->header.itemCount, 0u);
            std::map<std::uint32_t, int> owners = pageOwners(memory.image());
            EXPECT_EQ(owners[failed], 1) << "the failed page " << failed;
            for (std::uint32_t p = 1; p <= 64; ++p) {
                // Looking up a page with no owner gives 0, so a lost page fails here just as one
                // found in two places does with 2.
                EXPECT_EQ(owners[p], 1) << "page " << p;
            }
        }
    }
}

TEST_F(BadPageTest, CloseWhoseFlushFailsFinishesTheTeardownAndAnswersFalse) {
    RefusingIo refusing(_memory);
    DiskStorage storage("disk", openerFor(refusing));
    withoutLogPage(storage);
    ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
    refusing.refusing = true;
    EXPECT_FALSE(storage.close(true));
    // The handle is gone even though the flush failed, so a failed close still leaves the storage
    // closed.
    EXPECT_EQ(storage.readHandle(), nullptr);
    EXPECT_TRUE(storage.isCorrupted());
    // Shows that the false answer came with a refused write, and not from a close that had nothing
    // to write.
    EXPECT_GT(refusing.refused, 0);
    refusing.refusing = false;
    // Closing again has nothing left to flush and answers true; the earlier failure is not
    // reported twice.
    EXPECT_TRUE(storage.close(true));
}

}  // namespace
}  // namespace storage::testing

// What a storage reads from outside and must not trust: journal entries, the FREE ring, the
// MBR and the superblock's geometry.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "foundation/Exception.h"
#include "storage/DiskStorage.h"
#include "storage/pager/DriveLayout.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/PythonOracle.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

// Feeds damaged bytes to the disk storage and its parsers and checks what is refused, what is
// repaired and what stays untouched. Most tests build a healthy disk image in memory, damage one
// part of it and open it through a DiskStorage whose handle opener is redirected to that memory;
// others parse a bare sector or a partitioned image file. Where a refusal or a read-only open must
// not write, the image is copied beforehand and compared afterwards. The helpers here lay integers
// out low byte first, so 99 as two bytes becomes 0x63 0x00.
void putU16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}
void putU32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Entry bytes and announced count are separate, so a case can claim more entries than its bytes
// hold.
struct BadJournal {
    const char* name;
    std::vector<std::uint8_t> entries;
    std::uint32_t count;
};

std::vector<BadJournal> badJournals() {
    std::vector<BadJournal> cases;
    {
        std::vector<std::uint8_t> bytes;
        // A complete six-byte entry, so nothing but its kind is out of order.
        putU16(bytes, 99);
        putU32(bytes, 5);
        cases.push_back({"kind 99", bytes, 1});
    }
    {
        std::vector<std::uint8_t> bytes;
        putU16(bytes, 3);
        putU32(bytes, 5);
        // One real entry behind a count of 4294967295: a reader that trusted the count would run
        // far past the page.
        cases.push_back({"count 0xFFFFFFFF", bytes, 0xFFFFFFFFu});
    }
    {
        // 1340 entries that are applied (the track is absent), then a FlushPage whose body
        // would end past the page.
        std::vector<std::uint8_t> bytes;
        // 1340 entries of 6 bytes fill 8040 of the 8064 bytes available, which leaves 24 for the
        // last entry.
        for (int i = 0; i < 1340; ++i) {
            putU16(bytes, 6);
            bytes.insert(bytes.end(), {'Z', 'Z', 'Z', 'Z'});
        }
        putU16(bytes, 1);
        putU32(bytes, 5);
        // The last entry's kind and page number take 6 of the remaining 24 bytes, so only 18 are
        // left for a page body. The size is the page size less the 128 given to writeJournalBytes
        // below.
        bytes.resize(8192 - 128, 0);
        cases.push_back({"entry past the end", bytes, 1341});
    }
    {
        std::vector<std::uint8_t> bytes;
        putU16(bytes, 2);
        putU32(bytes, 0);
        cases.push_back({"page 0", bytes, 1});
    }
    {
        std::vector<std::uint8_t> bytes;
        putU16(bytes, 7);
        putU32(bytes, 10);
        // The image is built with 64 pages, so 65 is the first number out of range, while the 10
        // before it is valid.
        putU32(bytes, 65);
        cases.push_back({"page above the count", bytes, 1});
    }
    return cases;
}

TEST(StorageParsersTest, UntrustedJournalEntriesStopTheReadAndTheJournalIsCleared) {
    strgio::PinnedEnvironment environment;
    ScopedStorageEnvironment scope(environment);
    for (const BadJournal& c : badJournals()) {
        SCOPED_TRACE(c.name);
        strgimage::ImageBuilder builder = freshDiskBuilder(8192, 64);
        // Pages 2 to 62 are free, 1 holds the ring and 63 the journal, so the layout is consistent
        // apart from the journal's entries.
        const strgimage::FreeInterval free{2, 62};
        builder.writeFreeRing(1, std::span<const strgimage::FreeInterval>(&free, 1));
        builder.writeJournalBytes(63, c.entries, c.count, 128);
        strgio::MemoryIo memory(builder.diskBytes());
        const std::vector<std::uint8_t> before = memory.image();
        {
            DiskStorage looking("disk", openerFor(memory));
            withoutLogPage(looking);
            // With 0 as the last argument the damaged journal makes even a writable open fail, and
            // the comparison below shows that the attempt wrote nothing.
            EXPECT_FALSE(looking.open("disk", StorageAccess::Writable, 0));
            looking.close(false);
            EXPECT_EQ(memory.image(), before);
        }
        TraceLines trace;
        DiskStorage storage("disk", openerFor(memory));
        withoutLogPage(storage);
        // With 2 the same image opens: the failure is logged and the entries are dropped instead
        // of being applied.
        ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
        EXPECT_TRUE(trace.hasLogStarting("[JOURNAL] Fail: "));
        EXPECT_FALSE(storage.handler().hasEntries());
        // 62 - 2 + 1 = 61, the whole interval from the ring. None of the bad entries took a page
        // out of it or added one.
        EXPECT_EQ(storage.freePageCount(), 61u);
        storage.close(false);
        DiskStorage again("disk", openerFor(memory));
        withoutLogPage(again);
        // The strict form of open that failed at first now succeeds, which proves the cleared
        // journal reached the image and not just the memory of the previous storage.
        EXPECT_TRUE(again.open("disk", StorageAccess::ReadOnly, 0));
        again.close(false);
    }
}

TEST(StorageParsersTest, FreeRingWithOverlappingAndOutOfRangeItemsIsRewrittenCleanOnlyWhenWritable) {
    strgio::PinnedEnvironment environment;
    ScopedStorageEnvironment scope(environment);
    strgimage::ImageBuilder builder = freshDiskBuilder(8192, 64);
    // [5,12] overlaps [2,10], [60,70] runs past page 64, [0,3] contains page 0 and [9,8] is
    // reversed. Those four are dropped; the other three are sound.
    const strgimage::FreeInterval items[] = {{2, 10}, {5, 12}, {60, 70}, {0, 3}, {20, 20}, {9, 8}, {21, 30}};
    builder.writeFreeRing(1, items);
    strgio::MemoryIo memory(builder.diskBytes());
    const std::vector<std::uint8_t> before = memory.image();
    {
        DiskStorage storage("disk", openerFor(memory));
        withoutLogPage(storage);
        // Bad items do not fail the open; they are left out of the count, and read-only access
        // leaves the ring on disk as it was.
        ASSERT_TRUE(storage.open("disk", StorageAccess::ReadOnly, 2));
        // Accepted in ring order: [2,10], then [20,20] and [21,30] join.
        EXPECT_EQ(storage.freePageCount(), 9u + 11u);
        storage.close(false);
        EXPECT_EQ(memory.image(), before);
    }
    {
        DiskStorage storage("disk", openerFor(memory));
        withoutLogPage(storage);
        ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
        // Opening for writing and closing again is enough to get the ring rewritten; no page is
        // allocated by the test itself.
        storage.close(false);
    }
    const strgimage::Report report = strgimage::inspectBytes(memory.image(), "disk");
    ASSERT_TRUE(report.freeRing.has_value());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> intervals;
    for (const strgimage::FreeItemReport& item : report.freeRing->items) {
        // An item without flags is one the inspector finds nothing wrong with. The inspector reads
        // the raw bytes, so the check does not depend on the storage's own reader.
        EXPECT_TRUE(item.flags.empty()) << item.interval.first;
        intervals.emplace_back(item.interval.first, item.interval.last);
    }
    // The journal took page 2.
    EXPECT_EQ(intervals, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 10}, {20, 30}}));
}

// ---- MBR ----

struct MbrCase {
    const char* name;
    // Edits a private copy of the healthy disk and may also shorten it.
    std::function<void(std::vector<std::uint8_t>&)> damage;
    bool recorder;
};

void setType(std::vector<std::uint8_t>& disk, int entry, std::uint8_t type) {
    // The partition table starts at byte 446 with 16 bytes per entry, and the type is byte 4 of an
    // entry: entry 3 has its type at 446 + 48 + 4 = 498.
    disk[446 + entry * 16 + 4] = type;
}

// A disk counts as a recorder's only if its table has the expected shape. For a disk that fails
// the test, both openHandle and open must refuse as well, so no caller can get past the check by
// another way in.
TEST(StorageParsersTest, RecorderDiskTestTable) {
    strgimage::ImageBuilder builder = freshDiskBuilder(8192, 16);
    const MbrCase cases[] = {
        {"builder disk", [](std::vector<std::uint8_t>&) {}, true},
        {"four used entries",
         [](std::vector<std::uint8_t>& d) {
             setType(d, 3, 0x83);
             // First sector 1 and length 1, so the added entry is a plausible partition and is not
             // rejected for being empty.
             d[446 + 3 * 16 + 8] = 1;
             d[446 + 3 * 16 + 12] = 1;
         },
         false},
        {"0x20 first",
         [](std::vector<std::uint8_t>& d) {
             // Both types are present, but in other places: their position in the table matters as
             // well as their presence.
             setType(d, 0, 0x20);
             setType(d, 2, 0x83);
         },
         false},
        {"no signature", [](std::vector<std::uint8_t>& d) { d[510] = 0; }, false},
        {"300-byte file", [](std::vector<std::uint8_t>& d) { d.erase(d.begin() + 300, d.end()); }, false},
        {"partition 3 past the end", [](std::vector<std::uint8_t>& d) { d.erase(d.end() - 512, d.end()); },
         false},
        {"empty middle entry", [](std::vector<std::uint8_t>& d) { setType(d, 1, 0); }, false},
    };
    for (const MbrCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, since the damage is done in place.
        std::vector<std::uint8_t> disk = builder.diskBytes();
        c.damage(disk);
        strgio::MemoryIo memory(disk);
        DiskStorage storage("disk", openerFor(memory));
        withoutLogPage(storage);
        EXPECT_EQ(storage.isRecorderDisk(), c.recorder);
        if (c.recorder) {
            EXPECT_EQ(storage.storageOffset(), builder.diskLayout().regionOffset());
        } else {
            EXPECT_EQ(storage.openHandle("disk", true), nullptr);
            EXPECT_FALSE(storage.open("disk", StorageAccess::ReadOnly, 0));
        }
    }
}

TEST(StorageParsersTest, DriveLayoutKeepsEntryPlacesAndCountsUsedOnes) {
    std::vector<std::uint8_t> sector(512, 0);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    sector[446 + 4] = 0x83;
    // Entry 2 is filled while entry 1 stays zero, so a parser that packed the used entries
    // together would put it at index 1 and fail below.
    sector[446 + 32 + 4] = 0x20;
    sector[446 + 32 + 8] = 0x00;
    // The sector number is stored low byte first: 0x00, 0x10 gives 0x1000.
    sector[446 + 32 + 9] = 0x10;  // LBA 4096
    sector[446 + 32 + 12] = 0x01;
    sector[446 + 0] = 0x80;
    DriveLayout layout;
    ASSERT_TRUE(layout.parse(sector));
    EXPECT_EQ(layout.count(), 2u);
    EXPECT_EQ(layout.entries()[0].status, 0x80);
    EXPECT_EQ(layout.entries()[2].partitionType, 0x20);
    EXPECT_EQ(layout.entries()[2].firstSector, 4096u);
    EXPECT_EQ(layout.entries()[2].sectorCount, 1u);
    sector[511] = 0;
    // A failed parse makes the layout invalid but leaves the entries of the last good one in
    // place, so isValid has to be asked before entries are used.
    EXPECT_FALSE(layout.parse(sector));
    EXPECT_FALSE(layout.isValid());
    EXPECT_EQ(layout.entries()[2].firstSector, 4096u);
}

TEST(StorageParsersTest, SfdiskImagesGiveThePartitionsOffsetAndSize) {
    TempDir dir;
    const std::string image = dir.file("d.img");
    {
        std::ofstream(image, std::ios::binary).close();
        // Extends the empty file to 64 MiB, enough for two partitions of 2048 sectors and a third
        // that takes the rest.
        std::filesystem::resize_file(image, 64ull * 1024 * 1024);
    }
    const std::string command =
        "printf 'label: dos\\n,2048,83\\n,2048,83\\n,,20\\n' | sfdisk -q " + image + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // sfdisk reports in sectors, so start and size are multiplied by 512 to match the byte values
    // of the storage. Index 2 is the third partition, the one of type 20.
    const std::string answer = runPython(
        "import json, subprocess\n"
        "t = json.loads(subprocess.check_output(['sfdisk', '-J', '" +
        image +
        "']))['partitiontable']['partitions'][2]\n"
        "print(t['start'] * 512, t['size'] * 512)\n");
    DiskStorage storage(image);
    withoutLogPage(storage);
    EXPECT_TRUE(storage.isRecorderDisk());
    EXPECT_TRUE(DiskStorage::isStorageDrive(image));
    EXPECT_EQ(std::to_string(storage.storageOffset()) + " " + std::to_string(storage.storageSize()), answer);
    // The static query must agree with the instance that parsed the same image.
    EXPECT_EQ(DiskStorage::storageSize(image), storage.storageSize());
}

// ---- superblock geometry ----

struct GeometryCase {
    const char* name;
    // Byte offset in the superblock at which the four-byte value is patched in.
    std::size_t at;
    std::uint32_t value;
};

TEST(StorageParsersTest, SuperblockGeometryTheRegionCannotHoldIsNotValid) {
    strgio::PinnedEnvironment environment;
    ScopedStorageEnvironment scope(environment);
    // At 64 the cases patch the data offset, at 56 the page count. 4196 is no multiple of 512,
    // 100000 pages of 8192 bytes need about 819 MB, and the last offset moves the data 200 pages
    // on in a region built for 64.
    const GeometryCase cases[] = {
        {"data offset below 4096", 64, 2048},
        {"data offset off the I/O block", 64, 4096 + 100},
        {"pages past the region", 56, 100000},
        {"data offset pushing pages out", 64, 4096 + 8192 * 200},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        strgimage::ImageBuilder builder = freshDiskBuilder(8192, 64);
        // Low byte first: 4196 is 0x1064 and becomes 0x64 0x10 0x00 0x00.
        const std::uint8_t bytes[4] = {
            static_cast<std::uint8_t>(c.value), static_cast<std::uint8_t>(c.value >> 8),
            static_cast<std::uint8_t>(c.value >> 16), static_cast<std::uint8_t>(c.value >> 24)};
        builder.patchSuperBlock(c.at, bytes);
        strgio::MemoryIo memory(builder.diskBytes());
        DiskStorage storage("disk", openerFor(memory));
        withoutLogPage(storage);
        EXPECT_FALSE(storage.open("disk", StorageAccess::ReadOnly, 0));
        // Even the open that gets past a bad journal is refused here: bad geometry is not
        // repaired.
        EXPECT_FALSE(storage.open("disk", StorageAccess::Writable, 2));
        storage.close(false);
    }
}

}  // namespace
}  // namespace storage::testing

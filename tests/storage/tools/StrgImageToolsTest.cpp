// The image builder against outside oracles: python3's struct and uuid for byte layouts,
// sfdisk for the disk image's MBR, and strginspect's text for a small image against a
// golden text.

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "foundation/UniqueID.h"
#include "tests/storage/tools/StrgImageSupport.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgimage/Records.h"

namespace strgimage::testing {
namespace {

// Layout tests fill a builder or record with telling values, have python3 pack the same fields,
// and compare both sides as hex, so a shifted field, wrong width or swapped byte order shows up as
// differing text. Several then decode the bytes and expect the original back. Tests on
// StrgImageByteOrder run once per byte order. The later tests write whole images into a TempFolder
// and hand them to sfdisk, the inspector library or the strginspect program. Each test makes its
// own builders, so no order among tests matters.
std::string byteOrderMark(Order order) {
    // With either prefix, struct uses fixed sizes and inserts no alignment, so gaps in the formats
    // below are written out as x, which packs as zero bytes.
    return order == Order::Little ? "<" : ">";
}

// The script lays out all 4096 bytes: fields up to 144, zeros up to 512, then two track areas of
// 1792 bytes (512 + 2 * 1792 = 4096). Fields the test leaves alone, such as the two dates, must
// match the builder's defaults, so changing a default means changing the script.
TEST(StrgImageSuperBlock, BytesEqualPythonStructOfTheSameFields) {
    ImageBuilder builder(ImageOptions{.pageSize = 0x80000, .pageCount = 37, .version = 2, .seed = 99});
    SuperBlockFields& sb = builder.superBlock();
    sb.repositoryId = foundation::UniqueID("00112233-4455-6677-8899-aabbccddeeff").bytes();
    sb.freePageNumber = 3;
    // Cut to 31 characters and a closing zero, which together fill the 32-byte field; the script
    // therefore ends the text at "thirt".
    sb.setDescription("a description longer than thirty-one characters");
    sb.firstTimelineId = 0x0102030405060708ULL;
    sb.timeStampBasis = 4242;
    sb.flags = 0x80000001;
    sb.recorderType = code("REC.");
    builder.putTrack(TrackEntry{code("TIML"), 0xFFFFFFFF, 2, 9, 0x11111111, 0x22222222});
    // A three-letter code is filled up with a zero byte, not a space: the script expects b'BAD\0'.
    builder.putTrack(TrackEntry{code("BAD"), 0x0000000F, 4, 4, 0x33333333, 0x33333333});
    sb.areaA.stamp = 7;
    sb.areaB.stamp = 8;
    // The two putTrack entries are expected in area A, so area B is filled by hand. Its count is a
    // field of its own and must be set along with the entries, because the script packs
    // len(entries) there.
    sb.areaB.entries = {TrackEntry{code("MDEA"), 1, 5, 6, 0x44444444, 0x55555555}};
    sb.areaB.count = 1;

    // Taken before the script is put together, since sb refers to the builder's own fields and the
    // script copies storageId and superChecksum from it. For those two the comparison fixes the
    // position in the block; their values come from the builder.
    const std::vector<std::uint8_t> bytes = builder.superBlockBytes();
    const std::string script =
        "import struct, sys, uuid\n"
        "def area(stamp, entries):\n"
        "    b = struct.pack('<QI4x', stamp, len(entries))\n"
        "    for e in entries: b += struct.pack('<4sIIIII', *e)\n"
        "    return b + b'\\0' * (1792 - len(b))\n"
        "b = b'Ondrel Storage 1' + struct.pack('<I', 2)\n"
        "b += uuid.UUID('00112233-4455-6677-8899-aabbccddeeff').bytes_le\n"
        "b += bytes.fromhex('" +
        toHex(sb.storageId) +
        "')\n"
        "b += struct.pack('<IIIII', 0x80000, 37, 0xFFFFFFFF, 4096, 3)\n"
        "b += struct.pack('<hBBbBBB', 2026, 1, 2, 4, 3, 4, 5)\n"
        "b += b'a description longer than thirt' + b'\\0'\n"
        "b += struct.pack('<Q', 0x0102030405060708)\n"
        "b += struct.pack('<hBBbBBB', 2026, 1, 2, 0, 2, 4, 6)\n"
        "b += struct.pack('<III4s', 4242, " +
        std::to_string(sb.superChecksum) +
        ", 0x80000001, b'REC.')\n"
        "b += b'\\0' * 368\n"
        "b += area(7, [(b'TIML', 0xFFFFFFFF, 2, 9, 0x11111111, 0x22222222), (b'BAD\\0', 15, 4, 4, "
        "0x33333333, "
        "0x33333333)])\n"
        "b += area(8, [(b'MDEA', 1, 5, 6, 0x44444444, 0x55555555)])\n"
        "assert len(b) == 4096, len(b)\n"
        "sys.stdout.write(b.hex())\n";
    EXPECT_EQ(toHex(bytes), python(script));
}

// The identifiers sit at bytes 20..35 and 36..51, after the 16-byte magic text and the 4-byte
// version. bytes_le means that the first three groups are stored little-endian: 00112233-4455-6677
// becomes 33 22 11 00 55 44 77 66, and the last eight bytes keep their order.
TEST(StrgImageSuperBlock, IdentifierBytesReadAsUuidBytesLeGiveUniqueIdText) {
    ImageBuilder builder(ImageOptions{.seed = 12345});
    builder.superBlock().repositoryId = foundation::UniqueID::generate().bytes();
    const std::vector<std::uint8_t> bytes = builder.superBlockBytes();
    const std::string output = python("import uuid, sys\nb = bytes.fromhex('" + toHex(bytes) +
                                      "')\nsys.stdout.write(str(uuid.UUID(bytes_le=b[20:36])) + ' ' + "
                                      "str(uuid.UUID(bytes_le=b[36:52])))\n");
    const auto text = [](const std::array<std::uint8_t, 16>& id) {
        return foundation::UniqueID::fromBytes(std::span<const std::uint8_t, 16>(id)).text();
    };
    EXPECT_EQ(output, text(builder.superBlock().repositoryId) + " " + text(builder.superBlock().storageId));
    // uuidText and foundation::UniqueID format the same bytes separately, so this keeps the two
    // texts from drifting apart.
    EXPECT_EQ(uuidText(builder.superBlock().storageId), text(builder.superBlock().storageId));
}

class StrgImageByteOrder : public ::testing::TestWithParam<Order> {};

// The format adds up to the 128 bytes of a page header: 4 + 28 + 16 + 4 + 8 + 24 + 44. The wide
// fields hold bytes that all differ, such as 0x21222324, so exchanged neighbours or a reversed
// field can't pass.
TEST_P(StrgImageByteOrder, PageHeaderBytesEqualPythonStruct) {
    const Order order = GetParam();
    ImageBuilder builder(ImageOptions{.pageSize = 4096, .pageCount = 4, .order = order});
    const PageHeader header{code("TIML"),
                            1,
                            2,
                            3,
                            64,
                            5,
                            128,
                            384,
                            0x0102030405060708ULL,
                            0x1112131415161718ULL,
                            0x21222324,
                            0x31323334,
                            0x41424344,
                            0x51525354,
                            0x61626364,
                            0x71727374,
                            0x81828384};
    builder.writeHeader(2, header);
    const auto bytes = builder.pageBytes(2).first(page::kHeaderSize);
    const std::string expected = python(
        "import struct, sys\nsys.stdout.write(struct.pack('" + byteOrderMark(order) +
        "4s7I2QI8x6I44x', b'TIML', 1, 2, 3, 64, 5, 128, 384, 0x0102030405060708, 0x1112131415161718, "
        "0x21222324, 0x31323334, 0x41424344, 0x51525354, 0x61626364, 0x71727374, 0x81828384).hex())\n");
    EXPECT_EQ(toHex(bytes), expected);
    // PageHeader::decode must be told the order; a header packed in the other one would give
    // different numbers.
    EXPECT_EQ(PageHeader::decode(bytes, order), header);
}

TEST_P(StrgImageByteOrder, JournalEntryBytesEqualPythonStructAndDecodeBack) {
    const Order order = GetParam();
    std::vector<std::uint8_t> header(page::kHeaderSize);
    for (std::size_t i = 0; i < header.size(); ++i) {
        // Wraps at 256, so index 37 holds 259 - 256 = 3. The script computes the same pattern with
        // i * 7 % 256, and the two formulas must stay equal.
        header[i] = static_cast<std::uint8_t>(i * 7);
    }
    // One entry for each type number 1 to 8, in the order of the script's list, since the loop
    // below pairs entries and output lines by position. The two arrays of changePageLink are
    // stored interleaved: 1, 0x10, 2, 0x20, 3, 0x30.
    const std::vector<JournalEntry> entries = {
        JournalEntry::flushPage(5, header),
        JournalEntry::extractFreePage(6),
        JournalEntry::appendFreePage(7),
        JournalEntry::updateTrackLast("TIML", 2, 0xAABBCCDD, 3, 0x11223344),
        JournalEntry::updateTrackFirst("MDEA", 0, 0, 9, 0x55667788),
        JournalEntry::deleteTrack("LOG "),
        JournalEntry::appendFreePageInterval(10, 20),
        JournalEntry::changePageLink("EVNT", {1, 2, 3}, {0x10, 0x20, 0x30}, header),
    };
    const std::string e = byteOrderMark(order);
    const std::string h = "bytes(i * 7 % 256 for i in range(128))";
    const std::string script =
        "import struct, sys\nh = " + h + "\nfor b in [struct.pack('" + e + "HI', 1, 5) + h, " +
        "struct.pack('" + e + "HI', 2, 6), struct.pack('" + e + "HI', 3, 7), " + "struct.pack('" + e +
        "H4sIIII', 4, b'TIML', 2, 0xAABBCCDD, 3, 0x11223344), " + "struct.pack('" + e +
        "H4sIIII', 5, b'MDEA', 0, 0, 9, 0x55667788), " + "struct.pack('" + e +
        "H4s', 6, b'LOG '), struct.pack('" + e + "HII', 7, 10, 20), " + "struct.pack('" + e +
        "H4s6I', 8, b'EVNT', 1, 0x10, 2, 0x20, 3, 0x30) + h]:\n" + "    sys.stdout.write(b.hex() + '\\n')\n";
    std::istringstream lines(python(script));
    for (const JournalEntry& entry : entries) {
        std::string line;
        // Fatal on a missing line, so that an entry is never compared with the text left from an
        // earlier one.
        ASSERT_TRUE(std::getline(lines, line));
        const auto bytes = entry.encode(order);
        EXPECT_EQ(toHex(bytes), line) << entry.text();
        EXPECT_EQ(bytes.size(), entry.size());
        const JournalEntry back = JournalEntry::decode(bytes, 0, order);
        // The decoded entry is compared through its text and its re-encoded bytes, which together
        // cover what it shows and what it would write.
        EXPECT_EQ(back.text(), entry.text());
        EXPECT_EQ(back.encode(order), bytes);
    }
}

TEST_P(StrgImageByteOrder, FreeRingItemsWrapFromTheLastSlotToTheFirst) {
    const Order order = GetParam();
    ImageBuilder builder(ImageOptions{.pageSize = 4096, .pageCount = 64, .order = order});
    const FreeInterval intervals[] = {{3, 9}, {20, 20}, {30, 64}};
    // The slots after the 128-byte header number (4096 - 128) / 8 = 496, so the last index is 495,
    // at offset 128 + 495 * 8 = 4088. Starting there leaves room for one interval before the ring
    // wraps to offset 128.
    const std::uint32_t lastSlot = (4096 - 128) / 8 - 1;
    const PageHeader header = builder.writeFreeRing(1, intervals, lastSlot);
    EXPECT_EQ(header.firstItemOffset, 4088u);
    EXPECT_EQ(header.lastItemOffset, 128u + 2 * 8);  // where the fourth item would go
    const auto page = builder.pageBytes(1);
    const std::string expected =
        python("import struct, sys\nsys.stdout.write((struct.pack('" + byteOrderMark(order) +
               "II', 3, 9) + struct.pack('" + byteOrderMark(order) + "IIII', 20, 20, 30, 64)).hex())\n");
    // Joined in ring order: the first interval from the page's end, then the two that wrapped to
    // the start of the item area.
    EXPECT_EQ(toHex(page.subspan(4088, 8)) + toHex(page.subspan(128, 16)), expected);
    const Report report = inspectBytes(builder.bytes(), "ring");
    ASSERT_TRUE(report.freeRing);
    ASSERT_EQ(report.freeRing->items.size(), 3u);
    EXPECT_EQ(report.freeRing->items[1].interval, (FreeInterval{20, 20}));
    // Intervals include both ends: 3..9 is 7 pages, 20..20 is 1 and 30..64 is 35.
    EXPECT_EQ(report.freeRing->totalPages, 7u + 1 + 35);
}

// The stored order isn't the order of MediaItem's members: the length comes before the identifier,
// and extensionLength stands near the end, at byte 52 of the 64. The item begins at offset 128,
// right behind the page header.
TEST_P(StrgImageByteOrder, MediaHeaderBytesEqualPythonStruct) {
    const Order order = GetParam();
    ImageBuilder builder(ImageOptions{.pageSize = 4096, .pageCount = 4, .order = order});
    const std::uint32_t pages[] = {2};
    const MediaItem item{.id = 0x0102030405060708ULL,
                         .dataLength = 100,
                         .extensionLength = 12,
                         .kind = 1,
                         .frameIndex = 3,
                         .group = 0x11223344,
                         .channelMask = 0x80000001};
    builder.addMediaChain(pages, std::span(&item, 1));
    const std::string expected = python(
        "import struct, sys\nsys.stdout.write((struct.pack('" + byteOrderMark(order) +
        "HHIIIQ', 1, 3, 0x11223344, 0x80000001, 100, 0x0102030405060708) + b'\\xff' * 8 + struct.pack('" +
        byteOrderMark(order) + "16xII8x', 0, 12)).hex())\n");
    EXPECT_EQ(toHex(builder.pageBytes(2).subspan(128, 64)), expected);
}

// Each record encoded over bytes that held other data (0xFF), against python3's struct.
TEST_P(StrgImageByteOrder, RecordBytesEqualPythonStructAndDecodeBack) {
    const Order order = GetParam();
    const std::string e = byteOrderMark(order);
    // The negative fourth value needs a signed byte, b in the format; -8 is stored as 0xF8.
    const StoredDateTime when{2025, 12, 31, -8, 23, 59, 58};
    const std::string dt = "struct.pack('" + e + "hBBbBBB', 2025, 12, 31, -8, 23, 59, 58)";
    const std::uint64_t id = 0x0102030405060708ULL;
    const std::string idText = "0x0102030405060708";
    const auto encoded = [&](const auto& record) {
        // Since struct's x packs zeros, an encoder that skipped its padding would leave 0xFF here
        // and fail the comparison.
        std::vector<std::uint8_t> bytes(record.kSize, 0xFF);
        record.encode(bytes, order);
        return bytes;
    };

    TimelineRecord timeline{1, 2, 0x01020304, 0x11, 0x22, when, id, {5, 128}, {4, 192}, 1088};
    TextInRecord textIn;
    textIn.sequence = 7;
    textIn.source = 9;
    textIn.channelMask = 4;
    textIn.id = id;
    textIn.dateTime = when;
    textIn.linkPosition = {6, 256};
    textIn.secondMask = 8;
    textIn.sectionNumber = 12;
    textIn.flags = 3;
    // Longer than the 63 characters that fit, to show that encoding cuts the text and still ends
    // it with a zero.
    textIn.text = std::string(70, 'a');
    const EventRecord event{2, 9, 0x10, id, when, {3, 320}, 77};
    const RecordingTableRecord table{when, 0xF0, 5, {8, 448}, id, {2, 128}, 0x0F};

    // Four lines in the order timeline, text-in, event, recording table; the reads below must
    // follow it. The text-in record takes 128 bytes, the others 64.
    std::istringstream lines(
        python("import struct, sys\n"
               "for b in [struct.pack('" +
               e + "HHIII', 1, 2, 0x01020304, 0x11, 0x22) + " + dt + " + struct.pack('" + e + "QIIIII12x', " +
               idText +
               ", 5, 128, 4, 192, 1088),\n"
               "          struct.pack('" +
               e + "HHII4xQ', 3, 7, 9, 4, " + idText + ") + " + dt + " + struct.pack('" + e +
               "II8xIII', 6, 256, 8, 12, 3) + b'a' * 63 + b'\\0' * 5,\n"
               "          struct.pack('" +
               e + "BB2xIQ', 2, 9, 0x10, " + idText + ") + " + dt + " + struct.pack('" + e +
               "III28x', 3, 320, 77),\n"
               "          " +
               dt + " + struct.pack('" + e + "IIIIQIII20x', 0xF0, 5, 8, 448, " + idText +
               ", 2, 128, 15)]:\n"
               "    sys.stdout.write(b.hex() + '\\n')\n"));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(toHex(encoded(timeline)), line);
    EXPECT_EQ(TimelineRecord::decode(encoded(timeline), order), timeline);
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(toHex(encoded(textIn)), line);
    // Decoding can only return what was stored, so the expected record carries the shortened text.
    TextInRecord stored = textIn;
    stored.text.resize(63);
    EXPECT_EQ(TextInRecord::decode(encoded(textIn), order), stored);
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(toHex(encoded(event)), line);
    EXPECT_EQ(EventRecord::decode(encoded(event), order), event);
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(toHex(encoded(table)), line);
    EXPECT_EQ(RecordingTableRecord::decode(encoded(table), order), table);

    // A stored text without any zero reads as its first 63 characters.
    std::vector<std::uint8_t> crafted = encoded(textIn);
    // Overwrites the whole 64-byte text field, bytes 60 to 123, including its closing zero. A
    // reader that relied on that zero would run on into the bytes behind it.
    std::fill(crafted.begin() + 60, crafted.begin() + 124, std::uint8_t{'x'});
    EXPECT_EQ(TextInRecord::decode(crafted, order).text, std::string(63, 'x'));
}

// The page spec {2, 3, 40} puts three items on page 2 with IDs from 40. The prototype's own ID is
// 0, so reading 40, 41 and 42 shows that timelineItems sets the ID per item, while mediaSize 200
// is carried over unchanged.
TEST(StrgImageRecords, ChainItemsCarryTheRecordsOfTheirIds) {
    ImageBuilder builder(ImageOptions{.pageSize = 4096, .pageCount = 8, .order = Order::Big});
    const TimelineRecord prototype{0, 0, 0, 1, 0, {}, 0, {3, 128}, {}, 200};
    builder.addChain(ChainSpec{.type = "TIML", .pages = {{2, 3, 40}}, .writeItem = timelineItems(prototype)});
    for (std::uint32_t i = 0; i < 3; ++i) {
        const TimelineRecord read =
            TimelineRecord::decode(builder.pageBytes(2).subspan(128 + 64 * i), Order::Big);
        EXPECT_EQ(read.id, 40u + i);
        EXPECT_EQ(read.mediaSize, 200u);
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, StrgImageByteOrder, ::testing::Values(Order::Little, Order::Big), orderName);

TEST(StrgImageOutput, SparseFileHoldsOnlyWrittenPagesAndTheWholeRegionsSize) {
    TempFolder folder;
    ImageBuilder builder(ImageOptions{.pageSize = 0x80000, .pageCount = 64});
    builder.addChain(ChainSpec{.type = "TIML", .pages = {{60, 4}}});
    const std::string path = folder / "sparse.strg";
    builder.writeSparseFile(path);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(status.st_size), builder.regionSize());
    EXPECT_EQ(builder.regionSize(), 8192u + 64u * 0x80000);
    // Two written blocks (superblock and one page) on a file system that keeps holes.
    EXPECT_LT(static_cast<std::uint64_t>(status.st_blocks) * 512, 4u * 0x80000);
    // Holes read back as zeros, so the sparse file must equal the full image in memory.
    EXPECT_EQ(readFile(path), builder.bytes());
}

// Sizes and starts are in sectors of 512 bytes and types are hexadecimal. A failing sfdisk raises
// in the script through check=True, which makes python() throw and the test fail.
TEST(StrgImageDisk, SfdiskReadsTheBuildersPartitions) {
    TempFolder folder;
    ImageBuilder builder = smallImage();
    const std::string path = folder / "disk.img";
    builder.writeSparseDisk(path);
    const DiskLayout layout = builder.diskLayout();
    const std::string output = python(
        "import json, subprocess, sys\n"
        "out = subprocess.run(['" SFDISK_PROGRAM "', '-J', '" +
        path +
        "'], capture_output=True, check=True).stdout\n"
        "p = json.loads(out)['partitiontable']['partitions']\n"
        "sys.stdout.write(' '.join('%s:%d:%d' % (x['type'], x['start'], x['size']) for x in p))\n");
    const auto entry = [](const char* type, std::uint32_t start, std::uint32_t size) {
        return std::string(type) + ":" + std::to_string(start) + ":" + std::to_string(size);
    };
    EXPECT_EQ(output, entry("83", layout.p1Start, layout.p1Sectors) + " " +
                          entry("83", layout.p2Start, layout.p2Sectors) + " " +
                          entry("20", layout.p3Start, layout.p3Sectors));
    // 2048 sectors of 512 bytes are 1 MiB, the alignment kept for the third partition.
    EXPECT_EQ(layout.p3Start % 2048, 0u);
    const Report report = inspectFile(path);
    EXPECT_EQ(report.regionOffset, layout.regionOffset());
    EXPECT_EQ(report.verdict, Verdict::Consistent) << renderText(report);
}

TEST(StrgImageDisk, StrginspectFindsTheRegionBehindAnMbrThatSfdiskWrote) {
    TempFolder folder;
    const ImageBuilder builder = smallImage();
    const auto region = builder.bytes();
    const std::string path = folder / "sfdisk.img";
    // Rounded up, so a region that doesn't end on a sector boundary still fits.
    const std::uint64_t regionSectors = (region.size() + 511) / 512;
    // The 6144 extra sectors are 3 MiB: 1 MiB before the first partition and two partitions of 1
    // MiB. The third takes the rest. Its start is read back from sfdisk, not assumed, because
    // sfdisk chooses it.
    const std::string start = python(
        "import json, subprocess, sys, os\n"
        "p = '" +
        path +
        "'\n"
        "open(p, 'wb').truncate((6144 + " +
        std::to_string(regionSectors) +
        ") * 512)\n"
        "subprocess.run(['" SFDISK_PROGRAM
        "', '--no-reread', '--no-tell-kernel', p], input=b'label: dos\\n,1MiB,83\\n,1MiB,83\\n,,20\\n', "
        "capture_output=True, check=True)\n"
        "t = json.loads(subprocess.run(['" SFDISK_PROGRAM
        "', '-J', p], capture_output=True, check=True).stdout)\n"
        "sys.stdout.write(str(t['partitiontable']['partitions'][2]['start']))\n");
    const std::uint64_t offset = std::stoull(start) * 512;
    {
        // Opening for both reading and writing keeps the existing contents; out alone would
        // truncate the file and lose the MBR. The block closes the stream, so the region is
        // flushed before strginspect opens the file.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(offset));
        file.write(reinterpret_cast<const char*>(region.data()), static_cast<std::streamsize>(region.size()));
    }
    const Finished finished = run({STRGINSPECT_PROGRAM, path});
    ASSERT_TRUE(finished.status);
    EXPECT_EQ(*finished.status, 0) << finished.output;
    EXPECT_NE(finished.output.find("region: offset " + std::to_string(offset) + " (MBR partition 3)\n"),
              std::string::npos)
        << finished.output;
}

TEST(StrgInspectProgram, TextOfASmallImageEqualsTheGoldenText) {
    TempFolder folder;
    const std::string path = folder / "small.strg";
    smallImage().writeSparseFile(path);
    const Finished finished = run({STRGINSPECT_PROGRAM, path});
    ASSERT_TRUE(finished.status);
    EXPECT_EQ(*finished.status, 0);
    std::string text = finished.output;
    const std::string named = "image: " + path + "\n";
    // The temporary path differs on each run, so it is swapped for a fixed name. The check comes
    // first and is fatal, as the replacement assumes that the text starts with exactly this line.
    ASSERT_EQ(text.compare(0, named.size(), named), 0) << text;
    text.replace(0, named.size(), "image: small.strg\n");
    // After a deliberate change of the text: STRG_UPDATE_GOLDEN=1 rewrites the golden file.
    if (const char* update = std::getenv("STRG_UPDATE_GOLDEN"); update != nullptr && *update == '1') {
        // The unnamed stream closes at the end of this statement, so the read below already sees
        // the new text and an updating run compares equal.
        std::ofstream(GOLDEN_TEXT) << text;
    }
    std::ifstream golden(GOLDEN_TEXT);
    std::stringstream expected;
    // A missing or empty golden file leaves the expected text empty, and the comparison then
    // fails.
    expected << golden.rdbuf();
    EXPECT_EQ(text, expected.str());
}

TEST(StrgInspectProgram, SeveralImagesExitWithTheWorstVerdictAndJsonParses) {
    TempFolder folder;
    const std::string good = folder / "good.strg";
    const std::string broken = folder / "broken.strg";
    smallImage().writeSparseFile(good);
    ImageBuilder damaged = smallImage();
    // Page 3 is the middle of the TIML chain 2, 3, 4, so the report has to name a page other than
    // the chain's first.
    damaged.breakChecksum(3);
    damaged.writeSparseFile(broken);

    Finished finished = run({STRGINSPECT_PROGRAM, good, good});
    ASSERT_TRUE(finished.status);
    EXPECT_EQ(*finished.status, 0);
    // The good image comes first, so exit code 1 shows that a later, worse verdict counts.
    finished = run({STRGINSPECT_PROGRAM, good, broken, "--json"});
    ASSERT_TRUE(finished.status);
    EXPECT_EQ(*finished.status, 1);
    const std::string json = folder / "report.json";
    // Passing the JSON through a file keeps its quotes out of the script's own string literals.
    // The output holds both streams, so it parses only if strginspect printed nothing besides the
    // JSON.
    std::ofstream(json) << finished.output;
    // Tracks in the small image: FREE, TIML, EVNT, JNAL; the broken checksum is TIML's page 3.
    const std::string summary = python(
        "import json, sys\nd = json.load(open('" + json +
        "'))\n"
        "sys.stdout.write(' '.join('%s/%d/%s/%s/%d' % (r['verdict'], r['exitCode'], r['tracks'][1]['type'], "
        "r['tracks'][1]['ok'], r['tracks'][1]['brokenAt']) for r in d))\n");
    // One group per image, in argument order; brokenAt is 0 for a track without damage.
    EXPECT_EQ(summary, "consistent/0/TIML/True/0 inconsistent/1/TIML/False/3");
}

}  // namespace
}  // namespace strgimage::testing

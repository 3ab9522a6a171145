// The superblock: validity, abilities, the track area and its area choice, field writes and
// the dirty mask, and the formatted bytes against python3's struct and uuid.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/OndrelException.h"
#include "storage/pager/FourCharacterCode.h"
#include "storage/pager/StorageFormat.h"
#include "storage/pager/SuperBlock.h"
#include "tests/storage/PythonOracle.h"
#include "tests/storage/StorageFixture.h"
#include "tools/strgio/MemoryIo.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage {
namespace {

namespace layout = superblock_layout;

// A superblock read from hand-made bytes: magic, version and page size as given.
std::vector<std::uint8_t> rawSuperBlock(std::uint32_t version, std::uint32_t pageSize) {
    // The untouched bytes stay zero, so both track areas start with stamp 0 and count 0, and the
    // byte order word at offset 60 is 0. The numbers are copied in host order, which matches the
    // stored little-endian form on a little-endian host.
    std::vector<std::uint8_t> bytes(4096, 0);
    std::memcpy(bytes.data(), layout::kMagic, 16);
    std::memcpy(bytes.data() + 16, &version, 4);
    std::memcpy(bytes.data() + 52, &pageSize, 4);
    // An arbitrary page count. The tests that use these bytes assert nothing about it.
    const std::uint32_t pageCount = 10;
    std::memcpy(bytes.data() + 56, &pageCount, 4);
    return bytes;
}

// Writes a track area holding a single entry. The stamp sits at area + 0 and the count at area +
// 8, and the first entry starts at area + 16 with its type code. The same page number goes to area
// + 24 and area + 28, so the entry describes a track of one page.
void putEntry(std::vector<std::uint8_t>& bytes, std::size_t area, std::uint64_t stamp, const char* type,
              std::uint32_t page) {
    std::memcpy(bytes.data() + area, &stamp, 8);
    const std::uint32_t count = 1;
    std::memcpy(bytes.data() + area + 8, &count, 4);
    std::memcpy(bytes.data() + area + 16, type, 4);
    std::memcpy(bytes.data() + area + 24, &page, 4);
    std::memcpy(bytes.data() + area + 28, &page, 4);
}

// Versions 0 to 4 are accepted and 5 is refused. Among page sizes, 4096, 8192 and 4096 * 128 =
// 0x80000 pass, while 0 and 6000 fail, 6000 being neither a power of two nor a multiple of 4096.
// Each case changes the header alone, so a failure points at one rule.
TEST(SuperBlockFormatTest, ValidityTable) {
    struct Case {
        std::uint32_t version;
        std::uint32_t pageSize;
        bool valid;
    } cases[] = {
        {4, 4096, true}, {5, 4096, false}, {0, 4096, true}, {3, 4096 * 128, true},
        {4, 0, false},   {4, 6000, false}, {2, 8192, true},
    };
    for (const Case& c : cases) {
        strgio::MemoryIo io(rawSuperBlock(c.version, c.pageSize));
        SuperBlock block;
        block.read(&io, &io, 0, 512);
        EXPECT_EQ(block.isValid(), c.valid) << "version " << c.version << " page size " << c.pageSize;
    }
    // Reading from an empty medium must not throw. It has to leave a block without magic, because
    // a new container is formatted by reading the empty medium first, as the format tests below
    // do.
    strgio::MemoryIo empty;
    SuperBlock block;
    block.read(&empty, &empty, 0, 512);
    EXPECT_FALSE(block.hasMagic());
    EXPECT_FALSE(block.isValid());
}

// Abilities arrive in steps: the time stamp basis needs version 2, and abilities 2 to 6 need
// version 3. Numbers outside the known range, 0 and 7 here, are refused even for version 4, so an
// unknown ability never counts as present.
TEST(SuperBlockFormatTest, AbilitiesByVersion) {
    EXPECT_FALSE(isVersionAbleTo(OndrelAbility::TimeStampBasis, 1));
    EXPECT_TRUE(isVersionAbleTo(OndrelAbility::TimeStampBasis, 2));
    for (std::uint32_t ability = 2; ability <= 6; ++ability) {
        EXPECT_FALSE(isVersionAbleTo(ability, 2));
        EXPECT_TRUE(isVersionAbleTo(ability, 3));
    }
    EXPECT_FALSE(isVersionAbleTo(7u, 4));
    EXPECT_FALSE(isVersionAbleTo(0u, 4));
}

// Below version 3 the area with the larger stamp is read, and a tie goes to area A: stamps 5 and 9
// give B, 9 and 9 give A. From version 3 on, area A is used whatever the stamps say. The case of 0
// against ~0 checks that stamps compare unsigned, since as a signed number ~0 would be -1 and A
// would win.
TEST(SuperBlockFormatTest, TrackAreaChoiceByVersionAndStamps) {
    struct Case {
        std::uint32_t version;
        std::uint64_t stampA;
        std::uint64_t stampB;
        const char* expected;
    } cases[] = {
        {2, 5, 9, "BBBB"}, {2, 9, 9, "AAAA"}, {2, 9, 5, "AAAA"},
        {3, 5, 9, "AAAA"}, {4, 5, 9, "AAAA"}, {1, 0, ~0ull, "BBBB"},
    };
    for (const Case& c : cases) {
        auto bytes = rawSuperBlock(c.version, 4096);
        // The two areas carry different type codes, so the type of entry 0 tells which area was
        // read.
        putEntry(bytes, layout::kTrackAreaA, c.stampA, "AAAA", 1);
        putEntry(bytes, layout::kTrackAreaB, c.stampB, "BBBB", 2);
        strgio::MemoryIo io(bytes);
        SuperBlock block;
        block.read(&io, &io, 0, 512);
        TrackListItem item;
        // An assertion rather than an expectation, because item holds nothing worth comparing when
        // the read fails.
        ASSERT_TRUE(block.readTrack(0, item));
        EXPECT_EQ(item.type().text(), c.expected) << "version " << c.version;
        EXPECT_TRUE(block.mask().isClean()) << "the area choice marked the block dirty";
    }
}

TEST(SuperBlockFormatTest, FieldEdgeCases) {
    storage::testing::EngineImage image;
    SuperBlock& block = image.superBlock();

    // The description field is 32 bytes at offset 80, and the setter keeps its last byte for the
    // terminating zero. Of 40 characters 31 survive, and byte 80 + 31 = 111 must be 0.
    block.setDescription(std::string(40, 'x'));
    EXPECT_EQ(block.description(), std::string(31, 'x'));
    EXPECT_EQ(block.data()[80 + 31], 0);

    // A crafted description without a zero reads as its 32 bytes and no further.
    std::memset(block.data() + 80, 'y', 32);
    EXPECT_EQ(block.description(), std::string(32, 'y'));

    // The count takes 8192 bytes off the container size and rounds the rest down to whole pages.
    // One byte short of three 4096-byte pages therefore gives 2.
    EXPECT_EQ(SuperBlock::pageCountFor(8192 + 3 * 4096 - 1, 4096), 2u);
    // The deduction stays 8192 bytes for the large page size too; it does not grow with the page.
    EXPECT_EQ(SuperBlock::pageCountFor(8192 + 3 * 0x80000, 0x80000), 3u);
    // A container smaller than the deduction has to give 0. A plain unsigned subtraction, 100 -
    // 8192, would wrap to a huge page count.
    EXPECT_EQ(SuperBlock::pageCountFor(100, 4096), 0u);

    // A code shorter than four characters is padded with zero bytes, and it must equal the
    // constant of the same name in that padded form.
    const PageType bad("BAD");
    EXPECT_EQ(bad, PageType::Bad);
    EXPECT_EQ(bad.bytes(), (std::array<std::uint8_t, 4>{'B', 'A', 'D', 0}));
    foundation::FormatableBuffer<16> text;
    EXPECT_EQ(std::string(bad.formatTo(text), 3), "BAD");
    // The string needs its explicit length of 4, since text() keeps the padding zero and a plain
    // literal comparison would stop before it.
    EXPECT_EQ(bad.text(), std::string("BAD\0", 4));
    EXPECT_EQ(PageType(), PageType::Null);
    EXPECT_EQ(RecorderType().bytes(), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_LT(PageType("AAAA"), PageType("AAAB"));
    // 0x7F and 0x80 sit on either side of the sign bit. As signed characters 0x80 would be -128
    // and sort first.
    EXPECT_LT(PageType("A\x7f"), PageType("A\x80")) << "codes compare as unsigned bytes";
}

// Walks one block through add, change, remove and replace. The steps build on each other, so the
// counts and indexes asserted later depend on every call before them.
TEST(SuperBlockFormatTest, TrackEntryOperations) {
    storage::testing::EngineImage image;
    SuperBlock& block = image.superBlock();
    ASSERT_TRUE(block.mask().isClean());

    block.removeTrack(PageType::Media);
    EXPECT_TRUE(block.mask().isClean()) << "removing an absent type changed the block";
    EXPECT_EQ(block.trackCount(), 0u);

    // The arguments are type, channel mask, page and checksum. A new entry uses the page as both
    // its first and its last, which the setTrackLast call with page 4 relies on to count as no
    // change.
    block.addTrack(PageType::Timeline, 0xFFFFFFFFu, 3, 0x33);
    block.addTrack(PageType::Media, 0xFFFFFFFFu, 4, 0x44);
    block.addTrack(PageType::Event, 0x5, 5, 0x55);
    // The flush empties the dirty mask, so the checks that follow see the effect of the next call
    // alone.
    block.flush();
    ASSERT_TRUE(block.mask().isClean());

    block.setTrackLast(PageType::Media, 4, 0x44);
    EXPECT_TRUE(block.mask().isClean()) << "an unchanged last page marked the block";

    // Moves the end of the track and its checksum; the first page must stay 4. This is how a track
    // grows from one page to several.
    block.setTrackLast(PageType::Media, 7, 0x77);
    EXPECT_FALSE(block.mask().isClean());
    TrackListItem media;
    ASSERT_TRUE(block.findTrack(PageType::Media, media));
    EXPECT_EQ(media.firstPage(), 4u);
    EXPECT_EQ(media.lastPage(), 7u);
    EXPECT_EQ(media.lastPageChecksum(), 0x77u);
    EXPECT_EQ(block.lastPageOf(PageType::Media), 7u);

    // The mirror case: the start moves to page 6 with its own checksum.
    block.setTrackFirst(PageType::Media, 6, 0x66);
    ASSERT_TRUE(block.findTrack(PageType::Media, media));
    EXPECT_EQ(media.firstPage(), 6u);
    EXPECT_EQ(media.firstPageChecksum(), 0x66u);

    // Timeline was entry 0 of three. Its removal closes the gap, so Media moves to index 0 and
    // Event to index 1, and reading index 2 reports false.
    block.removeTrack(PageType::Timeline);
    EXPECT_EQ(block.trackCount(), 2u);
    TrackListItem first;
    ASSERT_TRUE(block.readTrack(0, first));
    EXPECT_EQ(first.type(), PageType::Media) << "later entries move down";
    TrackListItem second;
    ASSERT_TRUE(block.readTrack(1, second));
    EXPECT_EQ(second.type(), PageType::Event);
    EXPECT_EQ(second.channelMask(), 0x5u);
    EXPECT_FALSE(block.readTrack(2, second));

    // Log has no entry yet, so this call creates one. It gets a full channel mask, and the given
    // page serves as both first and last.
    block.setTrackLast(PageType::Log, 9, 0x99);
    TrackListItem log;
    ASSERT_TRUE(block.findTrack(PageType::Log, log));
    EXPECT_EQ(log.channelMask(), 0xFFFFFFFFu);
    EXPECT_TRUE(log.isSinglePage());

    // putTrack looks the entry up by type and replaces it whole. The count stays at 3 for Media,
    // Event and Log, where a second Event entry would make it 4.
    TrackListItem replaced(PageType::Event, 1, 2, 3);
    block.putTrack(replaced);
    TrackListItem event;
    ASSERT_TRUE(block.findTrack(PageType::Event, event));
    EXPECT_EQ(event, replaced);
    EXPECT_EQ(block.trackCount(), 3u);
    EXPECT_FALSE(block.hasTrack(PageType::Timeline));

    // The entries reach the medium with the next flush and read back the same.
    block.flush();
    // A second block over the same memory has no state of its own, so what it finds must have come
    // from the flushed bytes.
    SuperBlock reread;
    reread.read(&image.memory(), &image.memory(), 0, 512);
    ASSERT_TRUE(reread.findTrack(PageType::Event, event));
    EXPECT_EQ(event, replaced);
    EXPECT_EQ(reread.trackCount(), 3u);
}

// The count is read from the medium and can hold any value. It is limited to kMaxTracks, so the
// search for a type ends within the area, and adding to an area that counts as full throws.
TEST(SuperBlockFormatTest, StoredCountBeyondTheAreaIsBounded) {
    auto bytes = rawSuperBlock(4, 4096);
    const std::uint32_t count = 0xFFFFFFFFu;
    // Offset 520 is the count of area A, which starts at 512 and keeps its count 8 bytes in.
    // Version 4 reads area A whatever the stamps are.
    std::memcpy(bytes.data() + 520, &count, 4);
    strgio::MemoryIo io(bytes);
    SuperBlock block;
    block.read(&io, &io, 0, 512);
    EXPECT_EQ(block.trackCount(), layout::kMaxTracks);
    EXPECT_FALSE(block.hasTrack(PageType::Media));
    EXPECT_THROW(block.addTrack(PageType::Media, 0, 1, 1), OndrelException);
}

// Any value but zero in the word at offset 60 means little-endian, and zero means big-endian.
// format() itself writes 0xFFFFFFFF there, as the byte comparison below shows.
TEST(SuperBlockFormatTest, ByteOrderWordSetsTheStorageOrder) {
    for (std::uint32_t word : {0xFFFFFFFFu, 1u, 0u}) {
        auto bytes = rawSuperBlock(4, 4096);
        std::memcpy(bytes.data() + 60, &word, 4);
        strgio::MemoryIo io(bytes);
        SuperBlock block;
        block.read(&io, &io, 0, 512);
        EXPECT_EQ(block.byteOrder(), word != 0 ? foundation::kLittleEndian : foundation::kBigEndian);
    }
}

TEST(SuperBlockFormatTest, FormattedBytesEqualPythonStruct) {
    strgio::PinnedEnvironment environment(77);
    ScopedStorageEnvironment scope(environment);
    strgio::MemoryIo io;
    SuperBlock block;
    block.read(&io, &io, 0, 512);
    // The repository ID is fixed here, while the storage ID is left to format() and read back from
    // the block for the expected bytes.
    FormatParameters parameters(foundation::UniqueID::parse("00112233-4455-6677-8899-aabbccddeeff"));
    parameters.pageSize = 0x80000;
    parameters.description = "Backup of camera 3";
    parameters.recorderType = RecorderType::Backup;
    parameters.flags = 0;
    // The 12 is the page count stored at offset 56, and 4321 is the 64-bit value stored at offset
    // 112, right after the description.
    block.format(parameters, 12, 4321);
    block.flush();

    // The program builds the same 4096 bytes from explicit layouts. The first pack covers offsets
    // 0 to 71: magic, version, two IDs, page size at 52, page count at 56, byte order word at 60
    // and data offset at 64. The local time follows at 72 and the UTC time at 120. The checksum is
    // taken from the block, so its place is compared here and not its calculation.
    const std::string program =
        "sb = bytearray(4096)\n"
        "repo = uuid.UUID('" +
        block.repositoryId().text() +
        "').bytes_le\n"
        "store = uuid.UUID('" +
        block.storageId().text() +
        "').bytes_le\n"
        "def dt(y, mo, d, off, h, mi, s): return struct.pack('<HBBbBBB', y, mo, d, off, h, mi, s)\n"
        "struct.pack_into('<16sI16s16sIIIII', sb, 0, b'Ondrel Storage 1', 4, repo, store, 0x80000, 12,"
        " 0xFFFFFFFF, 4096, 0)\n"
        "sb[72:80] = dt(2024, 3, 5, 0, 14, 30, 15)\n"
        "struct.pack_into('<32sQ', sb, 80, b'Backup of camera 3', 4321)\n"
        "sb[120:128] = dt(2024, 3, 5, 0, 13, 30, 15)\n"
        "struct.pack_into('<III4s', sb, 128, 0, " +
        std::to_string(block.checksum()) +
        ", 0, b'BKUP')\n"
        "print(binascii.hexlify(sb).decode())\n";
    const auto expected = storage::testing::pythonBytes(program);
    const auto written = io.image();
    ASSERT_EQ(expected.size(), 4096u);
    // std::equal with a single iterator for the second range trusts that range to be long enough,
    // so the size is asserted before the comparison.
    ASSERT_GE(written.size(), 4096u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), written.begin()));

    // The IDs read with uuid's little-endian field order give UniqueID's text.
    const std::string text = storage::testing::runPython("b = bytes.fromhex('" + [&] {
        // Bytes 20 to 51 are the two 16-byte IDs, which follow the 16-byte magic and the 4-byte
        // version. They go to Python as hex digits, two for each byte.
        std::string hex;
        char two[3];
        for (int i = 20; i < 52; ++i) {
            std::snprintf(two, sizeof two, "%02x", written[i]);
            hex += two;
        }
        return hex;
    }() + "')\nprint(str(uuid.UUID(bytes_le=b[:16])) + ' ' + str(uuid.UUID(bytes_le=b[16:])))\n");
    EXPECT_EQ(text, block.repositoryId().text() + " " + block.storageId().text());
    // The first three fields are stored with their bytes reversed, so 00112233 lies on the medium
    // as 33 22 11 00, and the text must still come out in the original order.
    EXPECT_EQ(block.repositoryId().text(), "00112233-4455-6677-8899-aabbccddeeff");
}

// Both rounds leave the IDs and times to format(). Any value taken from the real clock or an
// unpinned random source would make the two images differ.
TEST(SuperBlockFormatTest, PinnedEnvironmentMakesFormatReproducible) {
    std::vector<std::uint8_t> images[2];
    for (auto& image : images) {
        // Built anew in each round, so both rounds start from the same seed and state instead of
        // the second going on where the first stopped.
        strgio::PinnedEnvironment environment(5);
        ScopedStorageEnvironment scope(environment);
        strgio::MemoryIo io;
        SuperBlock block;
        block.read(&io, &io, 0, 512);
        block.format(FormatParameters(), 3, 1);
        block.flush();
        image = io.image();
    }
    EXPECT_EQ(images[0], images[1]);
}

// The local and UTC times lie an hour apart, so mixing up the two sources would show. The
// formatted time is local and the boot time is UTC.
TEST(SuperBlockFormatTest, FormattedTimesComeFromTheEnvironment) {
    const foundation::DateTime local(2023, 12, 31, 23, 59, 58);
    const foundation::DateTime utc(2023, 12, 31, 22, 59, 58);
    strgio::PinnedEnvironment environment(9, local, utc);
    ScopedStorageEnvironment scope(environment);
    strgio::MemoryIo io;
    SuperBlock block;
    block.read(&io, &io, 0, 512);
    block.format(FormatParameters(), 3, 1);
    EXPECT_EQ(block.formattedTime(), local);
    EXPECT_EQ(block.bootTime(), utc);
    EXPECT_EQ(block.timeStampBasis(), 0u);
    EXPECT_EQ(block.version(), 4u);
    EXPECT_EQ(block.dataOffset(), 4096u);
    EXPECT_EQ(block.pageOffset(1), 4096u);
    // Page numbers start at 1, so page n lies at data offset + (n - 1) * page size. Page 3 with
    // the default size of 0x80000 is at 4096 + 2 * 524288 = 1052672.
    EXPECT_EQ(block.pageOffset(3), 4096u + 2u * 0x80000);
    EXPECT_TRUE(block.isAbleTo(OndrelAbility::Journaling));
}

}  // namespace
}  // namespace storage

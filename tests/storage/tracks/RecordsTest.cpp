// The records, written in both byte orders, against python3 struct bytes of the same fields,
// and read back; the exception's codes and texts.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/Buffer.h"
#include "storage/EventElement.h"
#include "storage/MediaElement.h"
#include "storage/OndrelException.h"
#include "storage/RecordingTableElement.h"
#include "storage/TextInElement.h"
#include "storage/TimelineElement.h"
#include "tests/storage/PythonOracle.h"

namespace storage {
namespace {

// Compares the bytes the storage records write with bytes that python's struct module packs from
// the same field values, once little-endian and once big-endian. A test fills a record through its
// setters, written() puts it into memory full of old bytes, python() supplies the expected bytes,
// and readBack() parses those expected bytes instead of the record's own output, so a mistake
// shared by write and read cannot cancel out. Further tests cover sizes, payload writing, text cut
// to its field, access that does not fit the buffer, and the codes and texts of OndrelException.
const foundation::DateTime kWhen(2024, 7, 14, 9, 8, 7, 3600);

// The python expression of kWhen's 8 bytes in the given struct order character.
std::string pyWhen(char order) {
    // The prefix '<' or '>' makes struct pack without alignment padding, so the fields take 2 + 1
    // + 1 + 1 + 1 + 1 + 1 = 8 bytes. The 3600 given to kWhen comes out as the signed byte 4, which
    // is 3600 / 900, between the day and the hour.
    return std::string("struct.pack('") + order + "HBBbBBB', 2024, 7, 14, 4, 9, 8, 7)";
}

// Returns the bytes from the offset onward, so a caller gets headerSize() bytes whatever the
// offset is. A record that ignored the buffer's position would leave 0xA5 at the end and fail the
// comparison.
std::vector<std::uint8_t> written(const IRecordable& record, int byteOrder, std::size_t at = 0) {
    std::vector<std::uint8_t> memory(record.headerSize() + at, 0xA5);  // old bytes under the record
    foundation::Buffer buffer(memory.data(), memory.size(), byteOrder);
    buffer.setPosition(at);
    record.write(buffer);
    // Padding counts too: the position has to end behind the whole header, not behind the last
    // field that carries a value.
    EXPECT_EQ(buffer.position(), at + record.headerSize());
    return {memory.begin() + static_cast<std::ptrdiff_t>(at), memory.end()};
}

// Works on a copy because the buffer gets writable memory while the expected bytes are const. The
// record starts default constructed, so a value that differs from the default must have come from
// the bytes.
template <class Record>
Record readBack(const std::vector<std::uint8_t>& bytes, int byteOrder) {
    std::vector<std::uint8_t> memory(bytes);
    foundation::Buffer buffer(memory.data(), memory.size(), byteOrder);
    Record record;
    record.read(buffer);
    EXPECT_EQ(buffer.position(), record.headerSize());
    return record;
}

// Builds a two-line script: the first sets o to the order character, the second prints the packed
// bytes as hex. The expression may therefore use o in its formats, while struct and binascii have
// to be provided by pythonBytes, since no import is written here.
std::vector<std::uint8_t> python(char order, const std::string& expression) {
    return storage::testing::pythonBytes("o = '" + std::string(1, order) + "'\nprint(binascii.hexlify(" +
                                         expression + ").decode())\n");
}

struct Order {
    int code;
    char py;
};
// Each pair has to name the same byte order for the engine and for struct; a swapped pair would
// compare mirrored bytes.
const Order kOrders[] = {{foundation::kLittleEndian, '<'}, {foundation::kBigEndian, '>'}};

// The wider values are made of differing bytes, so a wrong byte order or two exchanged fields show
// up. The formats add up to 16 + 8 + 40 = 64 bytes, the last 12 of them zero padding.
TEST(RecordsTest, TimelineElementBytes) {
    TimelineElement element;
    element.setKind(1);
    element.setFrameIndex(0x0203);
    element.setGroup(0x04050607);
    element.setChannelMask(0x80000001u);
    element.setSecondMask(0x0000F00Fu);
    element.setDateTime(kWhen);
    element.setId(0x1122334455667788ull);
    element.setMediaPosition({9, 0x1C0});
    element.setPreviousPosition({8, 0x80});
    element.setMediaSize(1088);
    for (const Order& order : kOrders) {
        const auto expected =
            python(order.py, std::string("struct.pack(o+'HHIII', 1, 0x0203, 0x04050607, 0x80000001, "
                                         "0xF00F) + ") +
                                 pyWhen(order.py) +
                                 " + struct.pack(o+'QIIIII12x', 0x1122334455667788, 9, 0x1C0, 8, "
                                 "0x80, 1088)");
        EXPECT_EQ(written(element, order.code), expected);
        // Offset 7 is no multiple of a field size, so the layout has to count from the start of
        // the record and not from the start of the buffer.
        EXPECT_EQ(written(element, order.code, 7), expected) << "written behind other bytes";
        const auto back = readBack<TimelineElement>(expected, order.code);
        EXPECT_EQ(back.kind(), 1u);
        EXPECT_EQ(back.frameIndex(), 0x0203);
        EXPECT_EQ(back.group(), 0x04050607u);
        EXPECT_EQ(back.channelMask(), 0x80000001u);
        EXPECT_EQ(back.secondMask(), 0xF00Fu);
        EXPECT_EQ(back.dateTime(), kWhen);
        EXPECT_EQ(back.id(), 0x1122334455667788ull);
        EXPECT_EQ(back.mediaPosition(), (PagePosition{9, 0x1C0}));
        EXPECT_EQ(back.previousPosition(), (PagePosition{8, 0x80}));
        EXPECT_EQ(back.mediaSize(), 1088u);
    }
    // The answer follows the kind: the 1 set above does not mark the page, the 0 set next does.
    EXPECT_FALSE(element.marksPageChannels());
    element.setKind(0);
    EXPECT_TRUE(element.marksPageChannels());
}

TEST(RecordsTest, MediaElementBytesAndSizes) {
    MediaElement element;
    element.setKind(0);
    element.setFrameIndex(0);
    element.setGroup(77);
    element.setChannelMask(0x4);
    element.setDataLength(1000);
    element.setExtensionLength(24);
    element.setId(0xAABBCCDD00112233ull);
    element.setDateTime(kWhen);
    element.setWidth(1920);
    element.setHeight(1080);
    element.setTimescale(90000);
    element.setTimestamp(0x0102030405060708ull);
    element.setSecondMask(0x10);
    // size() counts header, data and extension, 64 + 1000 + 24 = 1088, while headerSize() stays at
    // the 64 bytes that write() puts down.
    EXPECT_EQ(element.size(), 1088u);
    EXPECT_EQ(element.headerSize(), 64u);
    EXPECT_TRUE(element.isKeyFrame());
    EXPECT_TRUE(element.marksPageChannels());
    for (const Order& order : kOrders) {
        // The two lengths are stored apart: the data length 1000 comes before the ID, the
        // extension length 24 only ahead of the last 8 padding bytes. The parts give 24 + 8 + 32 =
        // 64 bytes.
        const auto expected = python(order.py, std::string("struct.pack(o+'HHIIIQ', 0, 0, 77, 4, 1000, "
                                                           "0xAABBCCDD00112233) + ") +
                                                   pyWhen(order.py) +
                                                   " + struct.pack(o+'HHIQII8x', 1920, 1080, 90000, "
                                                   "0x0102030405060708, 0x10, 24)");
        EXPECT_EQ(written(element, order.code), expected);
        EXPECT_EQ(written(element, order.code, 7), expected) << "written behind other bytes";
        const auto back = readBack<MediaElement>(expected, order.code);
        // The size is not stored as such; it comes out right only if both lengths were read back.
        EXPECT_EQ(back.size(), 1088u);
        EXPECT_EQ(back.group(), 77u);
        EXPECT_EQ(back.id(), 0xAABBCCDD00112233ull);
        EXPECT_EQ(back.width(), 1920);
        EXPECT_EQ(back.height(), 1080);
        EXPECT_EQ(back.timescale(), 90000u);
        EXPECT_EQ(back.timestamp(), 0x0102030405060708ull);
        EXPECT_EQ(back.secondMask(), 0x10u);
        EXPECT_EQ(back.dateTime(), kWhen);
    }
    // Rewriting in place does nothing for media headers.
    std::vector<std::uint8_t> memory(64, 0xA5);
    foundation::Buffer buffer(memory.data(), memory.size());
    element.writeAt(buffer, 0);
    EXPECT_EQ(memory, std::vector<std::uint8_t>(64, 0xA5));
    // Crafted lengths add up past 32 bits without wrapping.
    element.setDataLength(0xFFFFFFFFu);
    element.setExtensionLength(0xFFFFFFFFu);
    // The sum is 64 + 2 * 4294967295 = 8589934654. Added in 32 bits it would wrap to 62, less than
    // the header itself.
    EXPECT_EQ(element.size(), 64u + 2u * 0xFFFFFFFFull);
    element.setKind(1);
    EXPECT_FALSE(element.marksPageChannels()) << "audio frames do not mark the page";
}

// Data and extension are addressed as one run of 4 + 2 = 6 bytes, and writePayload takes an offset
// into that run and a count. The header fills bytes 0 to 63, so the pieces land at 64 to 67 and 68
// to 69, and the position ends at 70.
TEST(RecordsTest, MediaPayloadIsWrittenFromTheCallersBytes) {
    const std::uint8_t payload[] = {1, 2, 3, 4, 5, 6};
    MediaElement element;
    element.setDataLength(4);
    element.setExtensionLength(2);
    element.setPayload(payload);
    std::vector<std::uint8_t> memory(80, 0);
    foundation::Buffer buffer(memory.data(), memory.size());
    element.writeHeader(buffer);
    element.writePayload(buffer, 0, 4);
    element.writePayload(buffer, 4, 2);
    EXPECT_EQ(buffer.position(), 70u);
    EXPECT_EQ(memory[64], 1);
    EXPECT_EQ(memory[69], 6);
    // Offset 5 plus count 2 ends at 7, one past the 6 payload bytes. The buffer still has 10 bytes
    // free behind position 70, so it is the payload range that refuses the call.
    EXPECT_THROW(element.writePayload(buffer, 5, 2), foundation::BufferBoundsException);
}

TEST(RecordsTest, TextInElementBytesAndText) {
    TextInElement element;
    element.setSequence(0x0102);
    element.setSource(0x03040506);
    element.setChannelMask(0x8);
    element.setId(0x55);
    element.setDateTime(kWhen);
    element.setLinkPosition({3, 256});
    element.setSecondMask(0x9);
    element.setSectionNumber(12);
    element.setFlag(0, true);
    element.setFlag(1, true);
    // Clearing flag 1 must leave flag 0 alone; the packed flags expected below are therefore 1.
    element.setFlag(1, false);
    // The text field has 64 bytes and the last is kept for a zero, so 70 characters are cut to 63.
    element.setText(std::string(70, 'T'));
    EXPECT_EQ(element.text(), std::string(63, 'T'));
    EXPECT_TRUE(element.hasFlag(0));
    EXPECT_FALSE(element.hasFlag(1));
    EXPECT_FALSE(element.marksPageChannels());
    for (const Order& order : kOrders) {
        // The leading 3 is set by no setter here; the record supplies it itself. The 64s format
        // pads the 63 letters with one zero. The parts give 24 + 8 + 96 = 128 bytes, against 64
        // for the headers of the other records tested here.
        const auto expected = python(
            order.py, std::string("struct.pack(o+'HHII4xQ', 3, 0x0102, 0x03040506, 8, 0x55) + ") +
                          pyWhen(order.py) + " + struct.pack(o+'II8xIII64s4x', 3, 256, 9, 12, 1, b'T' * 63)");
        EXPECT_EQ(written(element, order.code), expected);
        const auto back = readBack<TextInElement>(expected, order.code);
        EXPECT_EQ(back.text(), std::string(63, 'T'));
        EXPECT_EQ(back.linkPosition(), (PagePosition{3, 256}));
        EXPECT_EQ(back.sectionNumber(), 12u);
        EXPECT_EQ(back.source(), 0x03040506u);
        EXPECT_EQ(back.sequence(), 0x0102);
    }
    // A short line is padded with zeros to 64 defined bytes.
    element.setText("hi");
    const auto bytes = written(element, foundation::kLittleEndian);
    // The text starts at byte 60: 32 bytes up to the link position, 8 for it, 8 of padding and 12
    // for three 32-bit fields. With the two letters at 60 and 61, zeros must run from 62 to 123,
    // although the memory held 0xA5 and the element held a longer text before.
    EXPECT_EQ(bytes[60], 'h');
    for (std::size_t i = 62; i < 124; ++i) {
        ASSERT_EQ(bytes[i], 0) << i;
    }
    // Stored text without a zero reads as 63 characters and a zero.
    auto stored = bytes;
    std::fill(stored.begin() + 60, stored.begin() + 124, 'Z');
    // All 64 text bytes are 'Z' now, so without a zero forced into the last one a search for the
    // end of the text would leave the field.
    const auto back = readBack<TextInElement>(stored, foundation::kLittleEndian);
    EXPECT_EQ(back.text(), std::string(63, 'Z'));
    EXPECT_EQ(back.textBytes()[63], 0);
}

TEST(RecordsTest, EventElementBytesLeaveReservedBytesZero) {
    EventElement element;
    element.setType(2);
    element.setEventID(7);
    element.setChannel(0x30);
    element.setMediaID(0x0102030405060708ull);
    element.setDateTime(kWhen);
    element.setTimelinePosition({5, 192});
    element.setRecordingSectionID(4);
    EXPECT_TRUE(element.marksPageChannels());
    // id() answers the value given to setMediaID.
    EXPECT_EQ(element.id(), 0x0102030405060708ull);
    for (const Order& order : kOrders) {
        // Reserved bytes sit in two places, 2 behind the event ID and 28 at the end, so write has
        // to set them itself. The parts give 16 + 8 + 40 = 64 bytes.
        const auto expected =
            python(order.py, std::string("struct.pack(o+'BB2xIQ', 2, 7, 0x30, 0x0102030405060708) + ") +
                                 pyWhen(order.py) + " + struct.pack(o+'III28x', 5, 192, 4)");
        // Written over other bytes: the reserved ones come out zero.
        EXPECT_EQ(written(element, order.code, 8), expected);
        const auto back = readBack<EventElement>(expected, order.code);
        EXPECT_EQ(back.type(), 2u);
        EXPECT_EQ(back.eventID(), 7);
        EXPECT_EQ(back.channel(), 0x30u);
        EXPECT_EQ(back.timelinePosition(), (PagePosition{5, 192}));
        EXPECT_EQ(back.recordingSectionID(), 4u);
    }
}

TEST(RecordsTest, RecordingTableElementBytes) {
    RecordingTableElement element;
    element.setDateTime(kWhen);
    element.setMask(0xFF);
    element.setRecordingSectionID(3);
    element.setPosition({2, 128});
    element.setId(99);
    element.setPrevPosition({1, 4032});
    element.setPrevMask(0x0F);
    for (const Order& order : kOrders) {
        // The date and time lead this record, where the others have them further in. Behind them
        // come 36 bytes of fields and 20 of padding, 64 in all.
        const auto expected = python(
            order.py, pyWhen(order.py) + " + struct.pack(o+'IIIIQIII20x', 0xFF, 3, 2, 128, 99, 1, 4032, 15)");
        EXPECT_EQ(written(element, order.code, 3), expected);
        const auto back = readBack<RecordingTableElement>(expected, order.code);
        EXPECT_EQ(back.mask(), 0xFFu);
        EXPECT_EQ(back.position(), (PagePosition{2, 128}));
        EXPECT_EQ(back.id(), 99u);
        EXPECT_EQ(back.prevPosition(), (PagePosition{1, 4032}));
        EXPECT_EQ(back.prevMask(), 0x0Fu);
        EXPECT_EQ(back.dateTime(), kWhen);
    }
}

TEST(RecordsTest, TruncatedBuffersAreRefusedWithoutChange) {
    std::vector<std::uint8_t> memory(100, 0);
    foundation::Buffer buffer(memory.data(), memory.size());
    TimelineElement timeline;
    // Offset 40 leaves 60 of the 100 bytes, too few for the 64-byte header. A check made field by
    // field would store the first fields before failing, so the whole size has to be checked
    // before the first byte is written.
    EXPECT_THROW(timeline.readAt(buffer, 40), foundation::BufferBoundsException);
    EXPECT_THROW(timeline.writeAt(buffer, 40), foundation::BufferBoundsException);
    EXPECT_EQ(memory, std::vector<std::uint8_t>(100, 0));
    TextInElement text;
    EXPECT_THROW(text.readAt(buffer, 0), foundation::BufferBoundsException);
    buffer.setPosition(50);
    EventElement event;
    // The record would end at 50 + 64 = 114. The position must stay at 50, so a caller that
    // catches the exception still knows where the record began.
    EXPECT_THROW(event.read(buffer), foundation::BufferBoundsException);
    EXPECT_EQ(buffer.position(), 50u);
    // A header written at the position that does not fit changes neither bytes nor position.
    MediaElement media;
    media.setDataLength(4);
    for (IRecordable* record : std::initializer_list<IRecordable*>{&timeline, &media}) {
        buffer.setPosition(40);
        EXPECT_THROW(record->writeHeader(buffer), foundation::BufferBoundsException);
        EXPECT_EQ(buffer.position(), 40u);
        EXPECT_EQ(memory, std::vector<std::uint8_t>(100, 0));
    }
}

// Codes 1 to 6 have texts of their own; 0 and 7 lie just outside that range and check that both
// ends fall back to the unknown text.
TEST(OndrelExceptionTest, CodesAndMessages) {
    const std::pair<int, const char*> cases[] = {
        {1, "Not enough space"},  {2, "Repository is mismatch"}, {3, "Invalid storage"},
        {4, "Storage corrupted"}, {5, "Page overwritten"},       {6, "Bad Page Full"},
        {0, "Unknown exception"}, {7, "Unknown exception"},
    };
    for (const auto& [code, message] : cases) {
        const OndrelException failure(code);
        EXPECT_EQ(failure.getCode(), code);
        EXPECT_STREQ(failure.getMessage(), message);
        EXPECT_STREQ(failure.getName(), "OndrelException");
    }
    // Only the code is passed, yet the exception has to report the file and line of this throw
    // statement.
    try {
        throw OndrelException(OndrelException::kStorageCorrupted);
    } catch (const foundation::Exception& failure) {
        // Relative to the repository (or to the build folder when ccache rewrites paths).
        const std::string_view source = failure.getSourceFile();
        EXPECT_TRUE(source.ends_with("tests/storage/tracks/RecordsTest.cpp")) << source;
        EXPECT_FALSE(source.starts_with("/")) << source;
        EXPECT_GT(failure.getLine(), 0);
        foundation::FormatableBuffer<512> text;
        EXPECT_NE(std::string(failure.formatTo(text)).find("OndrelException: Storage corrupted\tat "),
                  std::string::npos);
    }
}

// Starts from 3 and 4 so that clear() has something to change.
PagePosition nullPosition() {
    PagePosition position{3, 4};
    position.clear();
    return position;
}

TEST(RecordsTest, PagePositionClearAndSet) {
    EXPECT_TRUE(nullPosition().isNull());
    PagePosition position;
    position.set(5, 640);
    EXPECT_EQ(position, (PagePosition{5, 640}));
}

}  // namespace
}  // namespace storage

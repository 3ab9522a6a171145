/*
 * Checks a media frame as a 64-byte header plus a payload held outside the frame. The header tests
 * write one sample frame in both byte orders, compare it with fixed bytes and read it back, and
 * the field tests cover values derived from the header. For a payload, the data and extension
 * lengths are declared first and setData then accepts the bytes only if both lengths fit. The
 * extension tests depend on that order, because the area is found behind the declared length of
 * coded data.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "mediaframe/ChannelInterval.h"
#include "mediaframe/MediaFrame.h"
#include "tests/mediaframe/AreaBytes.h"

namespace codec {
namespace {

using test::AreaBytes;
using test::hex;
using test::unhex;

// The fields hold distinct values, most of them with unequal bytes, so swapped fields or a wrong
// byte order change the output. The timestamp needs more than 32 bits, which would expose a
// truncated write. The data size is only a number here; no payload is attached.
MediaFrame sampleFrame() {
    MediaFrame frame;
    frame.setKind(MediaFrame::kAudio);
    frame.setFrameType(2);
    frame.setAuxiliary(0x01020304);
    frame.setChannelMask(foundation::BitMask32(0x80000000));
    frame.setDataSize(0x11223344);
    frame.setId(0x0102030405060708);
    frame.setDateTime(foundation::DateTime(2024, 2, 29, 13, 45, 59));
    frame.setWidth(704);
    frame.setHeight(480);
    frame.setTimescale(90000);
    frame.setTimestamp(0x123456789);
    frame.setSecondMask(foundation::BitMask32(0xF));
    frame.setExtensionLength(0x40);
    return frame;
}

// Compares field by field with non-fatal checks, so one run lists every field that differs. It
// covers the header only and does not look at the attached payload.
void expectSameHeader(const MediaFrame& a, const MediaFrame& b) {
    EXPECT_EQ(a.kind(), b.kind());
    EXPECT_EQ(a.frameType(), b.frameType());
    EXPECT_EQ(a.auxiliary(), b.auxiliary());
    EXPECT_EQ(a.channelMask().value(), b.channelMask().value());
    EXPECT_EQ(a.dataSize(), b.dataSize());
    EXPECT_EQ(a.id(), b.id());
    EXPECT_TRUE(a.dateTime().equals(b.dateTime()));
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    EXPECT_EQ(a.timescale(), b.timescale());
    EXPECT_EQ(a.timestamp(), b.timestamp());
    EXPECT_EQ(a.secondMask().value(), b.secondMask().value());
    EXPECT_EQ(a.extensionLength(), b.extensionLength());
}

// Expected bytes from:
//   python3 -c "import struct; print(struct.pack('<HHIIIQHBBBBBBHHIQII8x', 1, 2, 0x01020304, 0x80000000,
//     0x11223344, 0x0102030405060708, 2024, 2, 29, 0, 13, 45, 59, 704, 480, 90000, 0x123456789, 0xF,
//     0x40).hex())"
//   and the same with '>' in place of '<'.
TEST(MediaFrameHeader, WritesSixtyFourBytesInTheStreamOrderAndReadsThemBack) {
    struct Case {
        int order;
        const char* bytes;
    };
    // The fields fill 56 bytes and eight reserved zero bytes complete the 64. Only fields wider
    // than a byte change with the order: the year 2024 is 0x07E8 and appears as e807 or 07e8,
    // while the single bytes of the date that follow are the same in both.
    const Case cases[] = {
        {foundation::kLittleEndian,
         "010002000403020100000080443322110807060504030201e807021d000d2d3bc002e001905f010089674523010000"
         "000f000000400000000000000000000000"},
        {foundation::kBigEndian,
         "00010002010203048000000011223344010203040506070807e8021d000d2d3b02c001e000015f900000000123456789"
         "0000000f000000400000000000000000"},
    };
    const MediaFrame frame = sampleFrame();
    for (const Case& c : cases) {
        // Junk around the header shows the exact extent and that the reserved bytes are zeroed.
        std::vector<std::uint8_t> memory(80, 0xAA);
        // The header sits at 8 to 72 in 80 bytes, so bytes 7 and 72 are its direct neighbours and
        // must keep their filler.
        foundation::Buffer stream(memory.data(), memory.size(), c.order);
        stream.setPosition(8);
        frame.writeHeader(stream);
        EXPECT_EQ(stream.position(), 8u + MediaFrame::kHeaderSize);
        EXPECT_EQ(hex(memory.data() + 8, 64), c.bytes) << "order " << c.order;
        EXPECT_EQ(memory[7], 0xAA);
        EXPECT_EQ(memory[72], 0xAA);

        MediaFrame sequential;
        stream.setPosition(8);
        sequential.read(stream);
        EXPECT_EQ(stream.position(), 72u);
        expectSameHeader(sequential, frame);

        MediaFrame absolute;
        stream.setPosition(0);
        // The At variants take an absolute offset and leave the stream's position alone, unlike
        // read and writeHeader, which advance it by 64.
        absolute.readAt(stream, 8);
        EXPECT_EQ(stream.position(), 0u);
        expectSameHeader(absolute, frame);

        // write and writeAt produce the same bytes as writeHeader.
        std::vector<std::uint8_t> other(64, 0xAA);
        foundation::Buffer otherStream(other.data(), other.size(), c.order);
        frame.writeAt(otherStream, 0);
        EXPECT_EQ(otherStream.position(), 0u);
        EXPECT_EQ(hex(other.data(), 64), c.bytes);
        otherStream.setPosition(0);
        frame.write(otherStream);
        EXPECT_EQ(hex(other.data(), 64), c.bytes);
    }
}

TEST(MediaFrameHeader, ShortStreamThrowsAndChangesNothing) {
    const MediaFrame source = sampleFrame();
    std::vector<std::uint8_t> memory(64);
    foundation::Buffer full(memory.data(), memory.size());
    source.writeHeader(full);

    // The named fields end at 56, so 55 cuts into the last field and 63 lacks only one reserved
    // byte. Both must fail: the full 64 bytes are required before anything is read or written.
    for (std::size_t size : {0u, 55u, 63u}) {
        std::vector<std::uint8_t> shortMemory(memory.begin(), memory.begin() + static_cast<long>(size));
        foundation::Buffer stream(shortMemory.data(), shortMemory.size());
        MediaFrame frame;
        EXPECT_THROW(frame.read(stream), foundation::BufferBoundsException) << size;
        EXPECT_EQ(stream.position(), 0u);
        // The frame still equals a new one, so a failed read does not leave it half filled.
        expectSameHeader(frame, MediaFrame());
        EXPECT_THROW(source.writeHeader(stream), foundation::BufferBoundsException) << size;
        EXPECT_EQ(stream.position(), 0u);
        // An empty vector may return a null pointer, which memcmp must not be given even for a
        // length of 0.
        if (size > 0) {
            EXPECT_EQ(std::memcmp(shortMemory.data(), memory.data(), size), 0) << "a failed write wrote";
        }
    }
}

TEST(MediaFrameHeader, NewFrameIsEmpty) {
    const MediaFrame frame;
    EXPECT_EQ(frame.kind(), 0);
    // Follows from the frame type being 0 in a new frame, so a true result does not mean that a
    // type was set.
    EXPECT_TRUE(frame.isKeyFrame());
    EXPECT_TRUE(frame.channelMask().isEmpty());
    EXPECT_TRUE(frame.secondMask().isEmpty());
    EXPECT_TRUE(frame.dateTime().isUnset());
    EXPECT_EQ(frame.payloadSize(), 0u);
    // The size counts the header as well: 64 + 0 bytes of payload.
    EXPECT_EQ(frame.size(), 64u);
    EXPECT_EQ(frame.data(), nullptr);

    const ChannelInterval interval;
    EXPECT_TRUE(interval.from().isUnset());
    EXPECT_TRUE(interval.to().isUnset());
    EXPECT_TRUE(interval.channelMask().isEmpty());
}

TEST(MediaFrameFields, ChannelIsTheIndexOfASingleBitOnly) {
    struct Case {
        std::uint32_t mask;
        int channel;
    };
    // A mask of one bit gives that bit's index, so 0x00010000 is channel 16. No bit and several
    // bits both give -1, which means callers cannot use the result as an index without checking
    // it.
    const Case cases[] = {{0x00000001, 0},  {0x80000000, 31}, {0, -1},
                          {0x00000003, -1}, {0x00010000, 16}, {0xFFFFFFFF, -1}};
    for (const Case& c : cases) {
        MediaFrame frame;
        frame.setChannelMask(foundation::BitMask32(c.mask));
        EXPECT_EQ(frame.channel(), c.channel) << std::hex << c.mask;
    }
}

TEST(MediaFrameFields, KeyFrameIsFrameTypeZero) {
    MediaFrame frame;
    for (std::uint16_t type : {1, 2, 0xFFFF}) {
        frame.setFrameType(type);
        EXPECT_FALSE(frame.isKeyFrame()) << type;
    }
    frame.setFrameType(0);
    EXPECT_TRUE(frame.isKeyFrame());
}

TEST(MediaFrameFields, MicrosecondsExactlyForEveryTimescale) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint32_t timescale;
        std::uint64_t timestamp;
        std::optional<std::uint64_t> microseconds;
    };
    // The expected value is timestamp * 1000000 / timescale, rounded down once at the end. Nine
    // ticks at 90000 make 100, where nine times a rounded 11 would give 99. Only the result has to
    // fit in 64 bits, not the product: the last case is exact because 2^64 - 1 = (2^32 - 1) *
    // (2^32 + 1). A zero timescale and a result that is too large both give no value.
    const Case cases[] = {
        {0, 5, std::nullopt},  // no time at all
        {90000, 9, 100},       // exact, not 11 us a tick
        {90000, 90000, 1000000},
        {90000, 1, 11},                                   // rounded down
        {90000, 0xFFFFFFFFFFFFull, 3127499741229500ull},  // the product needs more than 64 bits
        {90000, kMax, std::nullopt},                      // the result too
        {1000, 7, 7000},
        {1000, kMax / 1000, kMax / 1000 * 1000},
        {1000, kMax / 1000 + 1, std::nullopt},  // the result leaves 64 bits
        {1000000, 5, 5},
        {1000000, kMax, kMax},
        {1, kMax / 1000000, kMax / 1000000 * 1000000},
        {1, kMax / 1000000 + 1, std::nullopt},
        {2000000, 3, 1},  // ticks shorter than a microsecond
        {0xFFFFFFFF, kMax, 4294967297000000ull},
    };
    for (const Case& c : cases) {
        MediaFrame frame;
        frame.setTimescale(c.timescale);
        frame.setTimestamp(c.timestamp);
        EXPECT_EQ(frame.timestampMicroseconds(), c.microseconds) << c.timescale << " " << c.timestamp;
    }
}

// ---- The payload a receiver holds

TEST(MediaFramePayload, LengthsAreCheckedAgainstTheBytesHeld) {
    struct Case {
        std::uint32_t dataLength;
        std::uint32_t extensionLength;
        std::size_t held;
        bool fits;
    };
    // The two lengths must be added in more than 32 bits. 0xFFFFFFFF + 2 would wrap to 1 and seem
    // to fit the one byte held.
    const Case cases[] = {
        {100, 0, 100, true},
        {100, 20, 120, true},
        {100, 20, 119, false},
        {0, 0, 0, true},
        {0, 1, 0, false},
        {0xFFFFFFFF, 2, 1, false},  // sum wraps in 32 bits
        {0xFFFFFFFF, 0xFFFFFFFF, 16, false},
    };
    // Larger than any size in the table, so each case can take a view of its first bytes.
    const std::vector<std::uint8_t> held(128, 0);
    for (const Case& c : cases) {
        MediaFrame frame;
        frame.setDataSize(c.dataLength);
        frame.setExtensionLength(c.extensionLength);
        EXPECT_EQ(frame.fitsIn(c.held), c.fits)
            << c.dataLength << "+" << c.extensionLength << " in " << c.held;
        EXPECT_EQ(frame.setData(std::span(held.data(), c.held)), c.fits);
        // The frame returns the caller's own pointer, so it borrows the bytes and they must
        // outlive it. A refused payload leaves data null in a new frame.
        EXPECT_EQ(frame.data(), c.fits ? held.data() : nullptr);
    }
}

TEST(MediaFramePayload, WritePayloadCopiesOnlyInsideThePayload) {
    std::vector<std::uint8_t> payload = {1, 2, 3, 4, 5, 6};
    MediaFrame frame;
    frame.setDataSize(4);
    frame.setExtensionLength(2);
    ASSERT_TRUE(frame.setData(payload));

    std::vector<std::uint8_t> memory(16, 0xAA);
    foundation::Buffer stream(memory.data(), memory.size());
    // The range starts in the coded data and runs on into the two extension bytes; writePayload
    // treats both as one run of 4 + 2 bytes.
    frame.writePayload(stream, 1, 5);
    EXPECT_EQ(stream.position(), 5u);
    EXPECT_EQ(hex(memory.data(), 6), "0203040506aa");

    struct Case {
        std::size_t offset;
        std::size_t length;
    };
    // The first two cases pass the end by a single byte and would still fit the stream, so the
    // payload's size is the limit that refuses them. In the last one offset plus length wraps
    // around to 0, which a plain check of the sum would accept.
    const Case outside[] = {{0, 7}, {6, 1}, {7, 0xFFFF}, {1, std::numeric_limits<std::size_t>::max()}};
    for (const Case& c : outside) {
        EXPECT_THROW(frame.writePayload(stream, c.offset, c.length), foundation::BufferBoundsException)
            << c.offset << "," << c.length;
        EXPECT_EQ(stream.position(), 5u);
    }
    MediaFrame empty;
    // This frame declares four bytes but was never given any. The limit is what is held, not what
    // the header says.
    empty.setDataSize(4);
    EXPECT_THROW(empty.writePayload(stream, 0, 4), foundation::BufferBoundsException);
    EXPECT_EQ(hex(memory.data(), 8), "0203040506aaaaaa");
}

// ---- Extension lookups through the frame

// Expected areas from:
//   python3 -c "import struct; print(struct.pack('<HHHH5sHH20sHH3I', 0xFFFF, 3, 1, 5, b'CAM1', 2, 20,
//     b'T.I.816x', 7, 12, 1, 0x89ABCDEF, 0x01020304).hex())"
//   and the same with '>' and a first word of 0.
// and the codes from:
//   python3 -c "import struct; print([hex(struct.unpack('<I', c)[0]) for c in (b'T.I.', b'816x')])"
TEST(MediaFrameExtensions, AreaIsReadInItsOwnByteOrder) {
    const char* areas[] = {
        "ffff03000100050043414d310002001400542e492e3831367800000000000000000000000007000c0001000000efcdab89"
        "04030201",
        "000000030001000543414d310000020014542e492e383136780000000000000000000000000007000c0000000189abcdef"
        "01020304",
    };
    for (const char* area : areas) {
        // The coded data in front of the area, in a payload of exactly the declared size.
        std::vector<std::uint8_t> payload = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0};
        const std::vector<std::uint8_t> extension = unhex(area);
        payload.insert(payload.end(), extension.begin(), extension.end());
        MediaFrame frame;
        frame.setDataSize(6);
        frame.setExtensionLength(static_cast<std::uint32_t>(extension.size()));
        ASSERT_TRUE(frame.setData(payload));

        EXPECT_EQ(frame.titleText(), "CAM1");
        CodecInfo info;
        ASSERT_TRUE(frame.codecInfo(info));
        // The codec item holds characters, so its codes are read as little-endian whatever the
        // order of the area: T.I. is 54 2e 49 2e and gives 0x2e492e54 for both inputs. The words
        // of item 7 do follow the area's order, which is why the two inputs store them
        // differently.
        EXPECT_EQ(info.maker(), 0x2e492e54u);
        EXPECT_EQ(info.chip(), 0x78363138u);
        EXPECT_EQ(info, CodecInfo(CodecInfo::fourCC("T.I."), CodecInfo::fourCC("816x")));
        std::array<std::uint32_t, 3> words{};
        ASSERT_TRUE(frame.itemWords(words));
        EXPECT_EQ(words, (std::array<std::uint32_t, 3>{1, 0x89ABCDEF, 0x01020304}));
        EXPECT_TRUE(frame.hasExtension(kTitleItem));
        EXPECT_FALSE(frame.hasExtension(kSharedAudioItem));
        EXPECT_EQ(frame.gpsSentence(), "");
        EXPECT_EQ(frame.itemText(), "");
    }
}

TEST(MediaFrameExtensions, NoAreaMeansNoItemsWhateverFollowsTheData) {
    // Bytes after the coded data that would read as an area, but extensionLength is 0.
    const std::vector<std::uint8_t> area = AreaBytes().head(2).item(1, "CAM9").item(2, "HiSi3511").bytes();
    std::vector<std::uint8_t> payload(4, 0x77);
    payload.insert(payload.end(), area.begin(), area.end());
    MediaFrame frame;
    frame.setDataSize(4);
    ASSERT_TRUE(frame.setData(payload));

    const CodecInfo untouched(0x11111111, 0x22222222);
    CodecInfo info = untouched;
    // On a miss codecInfo leaves the caller's object as it was, so defaults set beforehand
    // survive. findExtension behaves differently and clears the item, as checked further down.
    EXPECT_FALSE(frame.codecInfo(info));
    EXPECT_EQ(info, untouched);
    EXPECT_EQ(frame.titleText(), "");
    EXPECT_EQ(frame.gpsSentence(), "");
    EXPECT_FALSE(frame.hasExtension(kTitleItem));
    ExtensionItem item(9, 3, payload.data());
    EXPECT_FALSE(frame.findExtension(kTitleItem, item));
    EXPECT_EQ(item.type(), 0);
    EXPECT_EQ(item.value(), nullptr);

    // A frame whose payload was refused has no items either.
    MediaFrame refused;
    refused.setDataSize(4);
    // The payload holds 4 + 24 bytes and the lengths now ask for 29. Because setData refuses it as
    // a whole, even the title that is present cannot be read.
    refused.setExtensionLength(static_cast<std::uint32_t>(area.size()) + 1);
    EXPECT_FALSE(refused.setData(payload));
    EXPECT_EQ(refused.titleText(), "");
}

// Item values that are too short or not terminated, read through the frame's accessors. Every
// payload has exactly its declared size, so ASan sees any read past it.
TEST(MediaFrameExtensions, ValuesAreTakenOnlyWithinTheirItem) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> area;
        const char* title;
        const char* gps;
        const char* text;
        bool codec;
        bool words;
    };
    // A text ends at its first zero byte or at the end of its item, whichever comes first. In the
    // second case ABCDEFGH is followed directly by the next item's head, so a search for a zero
    // beyond the item would add the byte 0x08. The explicit string_view lengths keep the zeros,
    // which a plain literal would lose. Codec items need 20 bytes and word items 12; shorter ones
    // are refused whole and surplus bytes are ignored.
    const Case cases[] = {
        {"terminated texts",
         AreaBytes()
             .head(3)
             .item(1, std::string_view("CAM1\0", 5))
             .item(6, std::string_view("$GPRMC,1\0", 9))
             .item(8, std::string_view("note\0", 5))
             .bytes(),
         "CAM1", "$GPRMC,1", "note", false, false},
        {"texts without a zero end at the item",
         AreaBytes().head(3).item(1, "ABCDEFGH").item(8, "xyz").item(6, "$GP").bytes(), "ABCDEFGH", "$GP",
         "xyz", false, false},
        {"a zero inside ends the text", AreaBytes().head(1).item(1, std::string_view("AB\0CD", 5)).bytes(),
         "AB", "", "", false, false},
        {"empty items", AreaBytes().head(3).item(1, "").item(6, "").item(8, "").bytes(), "", "", "", false,
         false},
        {"short codec and words items",
         AreaBytes().head(2).item(2, "HiSi3511").item(7, "12345678901").bytes(), "", "", "", false, false},
        {"long codec and words items",
         AreaBytes().head(2).item(2, "HiSi3511abcdefghijklXYZ").item(7, "123456789012ABCD").bytes(), "", "",
         "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> payload = c.area;  // no coded data
        MediaFrame frame;
        frame.setExtensionLength(static_cast<std::uint32_t>(payload.size()));
        ASSERT_TRUE(frame.setData(payload));
        EXPECT_EQ(frame.titleText(), c.title);
        EXPECT_EQ(frame.gpsSentence(), c.gps);
        EXPECT_EQ(frame.itemText(), c.text);
        // Starts with recognisable values, so a refused item can be shown to have left the object
        // untouched.
        CodecInfo info(1, 2);
        EXPECT_EQ(frame.codecInfo(info), c.codec);
        if (c.codec) {
            EXPECT_EQ(info.maker(), CodecInfo::fourCC("HiSi"));
            EXPECT_EQ(info.chip(), CodecInfo::fourCC("3511"));
            // The last of five codes covers bytes 16 to 19 of the value; the XYZ behind it is not
            // used.
            EXPECT_EQ(info.code(4), CodecInfo::fourCC("ijkl"));
        } else {
            EXPECT_EQ(info, CodecInfo(1, 2));
        }
        std::array<std::uint32_t, 3> words{7, 7, 7};
        EXPECT_EQ(frame.itemWords(words), c.words);
        if (c.words) {
            EXPECT_EQ(words[0], CodecInfo::fourCC("1234"));
            EXPECT_EQ(words[2], CodecInfo::fourCC("9012"));
        } else {
            // The array is filled completely or not at all. Eleven bytes would be enough for two
            // words, yet neither is stored.
            EXPECT_EQ(words, (std::array<std::uint32_t, 3>{7, 7, 7}));
        }
    }
}

}  // namespace
}  // namespace codec

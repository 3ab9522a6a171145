/*
 * Pins the byte layout of a 128-byte text frame and of the 20-byte codec info. One sample frame
 * and one hex string of its expected bytes serve as a pair: writing the sample must give the
 * string, and reading the string must give the sample's fields back. The remaining frame tests
 * vary one thing each, namely the text's length, a missing terminator or a stream one byte too
 * short. Buffers are mostly filled with a nonzero byte first, so that a byte the code forgot to
 * write, or wrote by mistake, shows up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mediaframe/CodecInfo.h"
#include "mediaframe/TextInFrame.h"
#include "tests/mediaframe/AreaBytes.h"

namespace codec {
namespace {

using test::hex;
using test::unhex;

// Gives nearly every field a different value, so that two fields swapped in read or write cannot
// cancel out. The kind is not set here, yet the expected bytes begin with 0300, so the frame must
// supply it itself.
TextInFrame sampleTextIn() {
    TextInFrame frame;
    frame.setSequence(0x1234);
    frame.setAuxiliary(0xA1B2C3D4);
    frame.setChannelMask(foundation::BitMask32(4));
    frame.setId(0x1122334455667788);
    frame.setDateTime(foundation::DateTime(2023, 12, 31, 23, 59, 58));
    frame.setWord32(7);
    frame.setWord36(8);
    frame.setSecondMask(foundation::BitMask32::allChannels());
    frame.setSource(0x55);
    frame.setThirdMask(foundation::BitMask32(3));
    frame.setText("RECEIPT 42");
    return frame;
}

// Expected bytes from:
//   python3 -c "import struct; print(struct.pack('<HHIIIQHBBBBBBIIQIII64s4x', 3, 0x1234, 0xA1B2C3D4, 4, 0,
//     0x1122334455667788, 2023, 12, 31, 0, 23, 59, 58, 7, 8, 0, 0xFFFFFFFF, 0x55, 3, b'RECEIPT 42').hex())"
constexpr const char* kSampleBytes =
    "03003412d4c3b2a104000000000000008877665544332211e7070c1f00173b3a07000000080000000000000000000000"
    "ffffffff5500000003000000524543454950542034320000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000";

TEST(TextInFrame, WritesExactly128BytesWithTheZeroFieldsZero) {
    // The frame starts at 4 in 136 bytes, which leaves four 0xAA guard bytes on either side. It
    // fills 4 to 131, so the position ends at 132, and bytes 3 and 132 are the nearest ones that
    // must stay untouched.
    std::vector<std::uint8_t> memory(136, 0xAA);
    foundation::Buffer stream(memory.data(), memory.size());
    stream.setPosition(4);
    sampleTextIn().write(stream);
    EXPECT_EQ(stream.position(), 132u);
    EXPECT_EQ(hex(memory.data() + 4, 128), kSampleBytes);
    EXPECT_EQ(memory[3], 0xAA);
    EXPECT_EQ(memory[132], 0xAA);
}

TEST(TextInFrame, RoundTripKeepsTheCarriedFieldsAndZeroesTheRest) {
    // The sample's bytes with junk in every zero field, as a recorder might send them.
    std::vector<std::uint8_t> received = unhex(kSampleBytes);
    // These are the zero word at 12, the zero 64-bit word at 40 and the four padding bytes at 124.
    // Byte 28, the zero between day and hour, is left as it is.
    for (std::size_t at : {12, 13, 14, 15, 40, 41, 42, 43, 44, 45, 46, 47, 124, 125, 126, 127}) {
        received[at] = 0x5A;
    }
    foundation::Buffer in(received.data(), received.size());
    TextInFrame frame;
    frame.read(in);
    EXPECT_EQ(in.position(), 128u);

    const TextInFrame expected = sampleTextIn();
    EXPECT_EQ(frame.kind(), TextInFrame::kTextInKind);
    EXPECT_EQ(frame.sequence(), expected.sequence());
    EXPECT_EQ(frame.auxiliary(), expected.auxiliary());
    EXPECT_EQ(frame.channelMask().value(), expected.channelMask().value());
    EXPECT_EQ(frame.id(), expected.id());
    EXPECT_TRUE(frame.dateTime().equals(expected.dateTime()));
    EXPECT_EQ(frame.word32(), 7u);
    EXPECT_EQ(frame.word36(), 8u);
    EXPECT_EQ(frame.secondMask().value(), 0xFFFFFFFFu);
    EXPECT_EQ(frame.source(), 0x55u);
    EXPECT_EQ(frame.thirdMask().value(), 3u);
    EXPECT_EQ(frame.text(), "RECEIPT 42");

    std::vector<std::uint8_t> copy(128, 0xAA);
    foundation::Buffer out(copy.data(), copy.size());
    frame.write(out);
    // Comparing with the clean bytes shows that the junk was dropped on reading and is not passed
    // on by the next write.
    EXPECT_EQ(hex(copy.data(), copy.size()), kSampleBytes);

    // readAt and writeAt agree with read and write and leave the position alone.
    TextInFrame again;
    // The write above left the stream's position at 128, so this works only because readAt takes
    // its own offset.
    again.readAt(out, 0);
    std::vector<std::uint8_t> third(128, 0);
    // A big-endian stream makes the order of multi-byte fields come from the stream. The position
    // must still be 0 after writeAt, or the plain read below would start in the wrong place.
    foundation::Buffer thirdStream(third.data(), third.size(), foundation::kBigEndian);
    again.writeAt(thirdStream, 0);
    EXPECT_EQ(thirdStream.position(), 0u);
    TextInFrame fromBigEndian;
    fromBigEndian.read(thirdStream);
    EXPECT_EQ(fromBigEndian.id(), expected.id());
    EXPECT_EQ(fromBigEndian.sequence(), expected.sequence());
    EXPECT_TRUE(fromBigEndian.dateTime().equals(expected.dateTime()));
}

TEST(TextInFrame, TextKeepsAtMost63CharactersAndItsTerminator) {
    struct Case {
        std::string given;
        std::string kept;
    };
    // The text field is 64 bytes, from 60 to 123, and its last byte is kept for the terminator: 63
    // characters fit exactly and 64 lose one. The last case passes its length of 5, because a
    // plain literal would already end at the embedded zero.
    const Case cases[] = {
        {std::string(100, 'x'), std::string(63, 'x')},
        {std::string(63, 'y'), std::string(63, 'y')},
        {std::string(64, 'z'), std::string(63, 'z')},
        {"", ""},
        {std::string("AB\0CD", 5), "AB"},
    };
    for (const Case& c : cases) {
        TextInFrame frame;
        frame.setText(std::string(70, 'q'));  // a longer text before must leave nothing behind
        frame.setText(c.given);
        EXPECT_EQ(frame.text(), c.kept);
        std::vector<std::uint8_t> memory(128, 0xAA);
        foundation::Buffer stream(memory.data(), memory.size());
        frame.write(stream);
        EXPECT_EQ(std::string(memory.begin() + 60, memory.begin() + 60 + static_cast<long>(c.kept.size())),
                  c.kept);
        // Checks the rest of the field and the padding, for "AB" bytes 62 to 127. ASSERT stops at
        // the first bad byte instead of reporting up to 68 of them.
        for (std::size_t at = 60 + c.kept.size(); at < 128; ++at) {
            ASSERT_EQ(memory[at], 0) << "byte " << at << " after " << c.kept.size() << " characters";
        }
    }
}

TEST(TextInFrame, ReceivedTextWithoutTerminatorIsCut) {
    std::vector<std::uint8_t> received = unhex(kSampleBytes);
    // All 64 bytes of the field are filled, so no terminator is left inside it. The padding behind
    // it is still zero, so a read that simply ran on to the next zero would return 64 characters
    // instead of 63.
    std::fill(received.begin() + 60, received.begin() + 124, 'T');
    foundation::Buffer in(received.data(), received.size());
    TextInFrame frame;
    frame.read(in);
    EXPECT_EQ(frame.text(), std::string(63, 'T'));
}

TEST(TextInFrame, ShortStreamThrowsAndChangesNothing) {
    // One byte short of a frame. Reading or writing field by field would get almost to the end
    // before failing, so the untouched id, position and memory show that a failure leaves no
    // partial result.
    std::vector<std::uint8_t> memory(127, 0x11);
    foundation::Buffer stream(memory.data(), memory.size());
    TextInFrame frame;
    EXPECT_THROW(frame.read(stream), foundation::BufferBoundsException);
    EXPECT_EQ(stream.position(), 0u);
    EXPECT_EQ(frame.id(), 0u);
    EXPECT_EQ(frame.text(), "");
    EXPECT_THROW(sampleTextIn().write(stream), foundation::BufferBoundsException);
    EXPECT_EQ(memory, std::vector<std::uint8_t>(127, 0x11));
}

// Codes from:
//   python3 -c "import struct; print([hex(struct.unpack('<I', c)[0]) for c in (b'HiSi', b'T.I.', b'816x',
//     b'3511', b'K780')])"
TEST(CodecInfo, CodesAreTheRawWordsOfTheirBytes) {
    struct Case {
        const char* text;
        std::uint32_t word;
    };
    // The first character is the lowest byte: "HiSi" is 48 69 53 69 in memory and so 0x69536948 as
    // a word.
    const Case cases[] = {{"HiSi", 0x69536948},
                          {"T.I.", 0x2e492e54},
                          {"816x", 0x78363138},
                          {"3511", 0x31313533},
                          {"K780", 0x3038374b}};
    for (const Case& c : cases) {
        EXPECT_EQ(CodecInfo::fourCC(c.text), c.word) << c.text;
    }
    // 20 bytes in, the same 20 bytes out.
    std::array<std::uint8_t, 20> raw{};
    // Maker and chip are the first two groups of four. The other twelve characters are there to
    // show that bytes without an accessor in this test also survive the round trip.
    const std::string text = "HiSi3511abcdefghijkl";
    std::copy(text.begin(), text.end(), raw.begin());
    CodecInfo info;
    info.readFrom(raw);
    EXPECT_EQ(info.maker(), CodecInfo::fourCC("HiSi"));
    EXPECT_EQ(info.chip(), CodecInfo::fourCC("3511"));
    EXPECT_TRUE(info.hasCodes());
    std::array<std::uint8_t, 20> back{};
    info.writeTo(back);
    EXPECT_EQ(back, raw);
    // A maker without a chip does not count as having codes.
    EXPECT_FALSE(CodecInfo(CodecInfo::fourCC("HiSi"), 0).hasCodes());
}

}  // namespace
}  // namespace codec

/*
 * Hand-written bit strings go through the splitter, the bit reader, the code tables, the parameter
 * set store, the slice header parser and the slice data parser, and the tests check what comes
 * out. A BitWriter produces the bits; finish() closes and pads them for an RbspReader, while
 * nalUnit() wraps them as a unit for the splitter and the store. Limits are tested in pairs, the
 * last legal value next to the first illegal one, so moving a bound by one breaks a test. Slice
 * header tests need their sequence and picture sets stored first. Slice data tests skip the header
 * parser and fill a SliceHeader in the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/h264kit/BitWriter.h"
#include "watermark/CavlcTables.h"
#include "watermark/HeaderParser.h"
#include "watermark/NalUnits.h"
#include "watermark/ParameterSetStore.h"
#include "watermark/RbspReader.h"
#include "watermark/SliceDataParser.h"

// The decoder path's syntax core on hand-made bytes: NAL splitting as libavcodec splits, the bit
// reader, and the bounds that stop a parameter set or a slice.
namespace watermark {
namespace {

// The bytes a BitWriter wrote, padded for the reader, and the bit count before the stop bit.
struct Written {
    std::vector<std::uint8_t> bytes;
    std::size_t bits;
};
// The count is taken before trailingBits(), so bits is also the position of the stop bit, which is
// where RbspReader expects the data to end. The writer is closed by this call and can't take more
// fields. The zero padding gives the reader room to load whole words near the end without leaving
// the vector.
Written finish(h264kit::BitWriter& writer) {
    const std::size_t bits = writer.bitCount();
    writer.trailingBits();
    Written written{writer.bytes(), bits};
    written.bytes.resize(written.bytes.size() + RbspReader::kPadding, 0);
    return written;
}

struct SplitUnit {
    int type;
    std::vector<std::uint8_t> rbsp;
    std::size_t rbspBits;
    std::size_t rbspLength;
};
// The bytes are copied out of the callback because the splitter, which owns the buffer behind
// unit.rbsp, is gone once this function returns.
std::vector<SplitUnit> split(const std::vector<std::uint8_t>& bytes) {
    NalUnitSplitter splitter;
    std::vector<SplitUnit> units;
    splitter.split(bytes, [&](const NalUnit& unit) {
        units.push_back(SplitUnit{unit.header.type,
                                  std::vector<std::uint8_t>(unit.rbsp.begin(), unit.rbsp.end()),
                                  unit.rbspBits, unit.rbspLength});
    });
    return units;
}

TEST(NalUnitSplitter, SplitsLikeTheDecoder) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> input;
        // The start code, the header byte and removed escape bytes don't appear here. In the
        // second case 00 00 03 01 00 00 03 05 80 becomes 00 00 01 00 00 05 80.
        std::vector<std::vector<std::uint8_t>> rbsps;  // each unit's bytes after the header byte
    };
    const Case cases[] = {
        {"four- and three-byte start codes",
         {0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 1, 0x68, 0xCC},
         {{0xAA, 0xBB}, {0xCC}}},
        {"every 03 after 00 00 goes, whatever follows",
         {0, 0, 1, 0x65, 0, 0, 3, 1, 0, 0, 3, 5, 0x80},
         {{0, 0, 1, 0, 0, 5, 0x80}}},
        {"00 00 02 ends a unit", {0, 0, 1, 0x65, 0x11, 0, 0, 2, 0x22}, {{0x11}}},
        {"00 00 00 does not end it; the next 00 00 01 does",
         {0, 0, 1, 0x65, 0x11, 0, 0, 0, 0x22, 0, 0, 1, 0x41, 0x33},
         {{0x11, 0, 0, 0, 0x22}, {0x33}}},
        {"a unit with forbidden_zero_bit set is dropped",
         {0, 0, 1, 0xE5, 0x11, 0, 0, 1, 0x41, 0x33},
         {{0x33}}},
        {"fewer than four bytes left end the search", {0, 0, 1, 0x65, 0x11, 0x22, 0, 0, 1}, {{0x11, 0x22}}},
        {"bytes before the first start code are skipped", {9, 9, 0, 0, 1, 0x65, 0x44}, {{0x44}}},
    };
    for (const Case& c : cases) {
        const auto units = split(c.input);
        // The count must match before the loop indexes c.rbsps with the positions of units. It
        // also catches a stray extra unit, such as one made of the 0x22 that follows 00 00 02.
        ASSERT_EQ(units.size(), c.rbsps.size()) << c.name;
        for (std::size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(units[i].rbsp, c.rbsps[i]) << c.name;
        }
    }
}

TEST(NalUnitSplitter, TheBitLengthEndsBeforeTheStopBitAndTrailingZeros) {
    const auto units = split({0, 0, 1, 0x65, 0x11, 0x22, 0, 0, 0, 1, 0x41, 0xFF});
    ASSERT_EQ(units.size(), 2u);
    // 0x22 = 0010 0010: its lowest 1 is the stop bit, at bit 8 + 6.
    EXPECT_EQ(units[0].rbspBits, 14u);
    // The zeros in front of the next start code count neither as bits nor as length.
    EXPECT_EQ(units[0].rbspLength, 2u);
    // The lowest 1 of 0xFF is its last bit, so the seven bits above it are data.
    EXPECT_EQ(units[1].rbspBits, 7u);
}

// The buffer follows the units, not the access unit: a validator keeps it for the stream's
// life. Units of every size, in either order, with escapes and zero runs that cross the points
// where the buffer grows; each extracted unit must match an extraction of its own.
TEST(NalUnitSplitter, TheBufferIsSizedByTheLargestUnitNotTheAccessUnit) {
    constexpr std::size_t kUnit = 10'000;
    std::vector<std::uint8_t> filler;
    for (std::size_t i = 0; i < kUnit; ++i) {
        // 00 00 01 every 97 bytes: escaped when written, unescaped when extracted.
        const std::size_t at = i % 97;
        // The other bytes lie between 0x40 and 0x7C, so the zeros at the start of each 97-byte
        // period are the only ones, and no payload below ends in a zero.
        filler.push_back(at < 2 ? 0 : at == 2 ? 1 : static_cast<std::uint8_t>(0x40 + i % 61));
    }
    std::vector<std::uint8_t> accessUnit;
    std::vector<std::vector<std::uint8_t>> expected;
    // The payloads run from 10000 bytes down to 1900 and add up to 59500 before headers and
    // escapes. That is far enough above twice the largest unit for the capacity limits below to
    // tell the two ways of sizing apart.
    for (int unit = 0; unit < 10; ++unit) {
        const std::vector<std::uint8_t> rbsp(
            filler.begin(),
            filler.begin() + static_cast<std::ptrdiff_t>(kUnit - 900 * static_cast<std::size_t>(unit)));
        h264kit::appendNalUnit(accessUnit, 0x0C, rbsp);
        expected.push_back(rbsp);
    }
    NalUnitSplitter splitter;
    std::size_t seen = 0;
    splitter.split(accessUnit, [&](const NalUnit& unit) {
        // A failed ASSERT leaves just this lambda, not the test, and the splitter may call it
        // again. The check therefore has to guard the index on every call.
        ASSERT_LT(seen, expected.size());
        const std::vector<std::uint8_t>& rbsp = expected[seen++];
        // The extracted unit may be longer than what was written, since a zero ahead of the next
        // start code can be counted into it. Just the written prefix is compared.
        ASSERT_GE(unit.rbsp.size(), rbsp.size());
        EXPECT_TRUE(std::equal(rbsp.begin(), rbsp.end(), unit.rbsp.begin())) << seen;
        // Reading behind end() is intended: the padding belongs to the same buffer. It must be
        // zero for each unit, because bytes left from another unit would reach the bit reader as
        // data.
        EXPECT_TRUE(std::all_of(unit.rbsp.end(), unit.rbsp.end() + RbspReader::kPadding,
                                [](std::uint8_t byte) { return byte == 0; }));
    });
    EXPECT_EQ(seen, expected.size());
    // Twice the largest unit, the room later key pictures need; far below the access unit.
    EXPECT_GE(splitter.capacity(), 2 * (kUnit + 1 + RbspReader::kPadding));
    // The 4096 bytes leave the allocation some slack while still ruling out growth with the number
    // of units.
    EXPECT_LE(splitter.capacity(), 2 * (kUnit + 1 + RbspReader::kPadding) + 4096);
    EXPECT_LT(splitter.capacity(), accessUnit.size() / 2);
}

// The five codes are the numbers 0 to 4, which the signed reading maps to 0, 1, -1, 2, -2: odd k
// gives (k + 1) / 2 and even k gives -k / 2. So 00100 is number 3 and reads as 2. They take 17
// bits together, and reading exactly that many must leave the reader without data but not failed.
TEST(RbspReader, ExpGolombCodes) {
    // 1 010 011 00100 00101
    h264kit::BitWriter writer;
    for (const char* code : {"1", "010", "011", "00100", "00101"}) {
        for (const char* bit = code; *bit != 0; ++bit) {
            writer.flag(*bit == '1');
        }
    }
    Written written = finish(writer);
    RbspReader reader(written.bytes.data(), written.bits);
    std::vector<std::int32_t> values;
    for (int i = 0; i < 5; ++i) {
        values.push_back(reader.readSe());
    }
    EXPECT_EQ(values, (std::vector<std::int32_t>{0, 1, -1, 2, -2}));
    EXPECT_FALSE(reader.moreRbspData());
    EXPECT_FALSE(reader.failed());
}

TEST(RbspReader, ThirtyOneLeadingZerosAreTheLongestCode) {
    h264kit::BitWriter writer;
    // The value plus one is 0xFFFFFFFF, which needs 32 bits, so the whole code is 63 bits long. It
    // is the largest number that 31 leading zeros can express.
    writer.ue(0xFFFFFFFEu);  // 31 zeros, a 1, 31 bits
    Written longest = finish(writer);
    RbspReader reader(longest.bytes.data(), longest.bits);
    EXPECT_EQ(reader.readUe(), 0xFFFFFFFEu);
    EXPECT_FALSE(reader.failed());

    std::vector<std::uint8_t> zeros(16 + RbspReader::kPadding, 0);
    zeros[4] = 0x80;  // 32 zeros, then a 1
    // The limit is set at 128 bits, far behind the 1, so the failure comes from the length of the
    // code and not from the end of the data.
    RbspReader tooLong(zeros.data(), 16 * 8);
    tooLong.readUe();
    EXPECT_TRUE(tooLong.failed());
}

// Reaching the limit is allowed and crossing it is not. After four bits the reader is at its end
// without an error; the fifth bit is the stop bit, and taking it sets the failure. moreRbspData()
// must stay false then too, or a loop that waits for it would go on after an error.
TEST(RbspReader, AReadPastTheStopBitFails) {
    std::vector<std::uint8_t> bytes(1 + RbspReader::kPadding, 0);
    bytes[0] = 0xF8;  // four data bits, the stop bit, zeros
    RbspReader reader(bytes.data(), 4);
    EXPECT_EQ(reader.readBits(4), 0xFu);
    EXPECT_FALSE(reader.failed());
    EXPECT_FALSE(reader.moreRbspData());
    reader.readBits(1);
    EXPECT_TRUE(reader.failed());
    EXPECT_FALSE(reader.moreRbspData());
}

TEST(RbspReader, ReadsNeverPassThePadding) {
    std::vector<std::uint8_t> bytes(2 + RbspReader::kPadding, 0);
    bytes[0] = 0xFF;
    bytes[1] = 0x80;
    RbspReader reader(bytes.data(), 8);
    // The reads ask for 3200 bits where 8 are data, so nearly all of them start behind the end.
    // The failure must hold through them, and the last read must answer zero.
    for (int i = 0; i < 100; ++i) {
        reader.readBits(32);  // the sanitizer build reports any read beyond the vector
    }
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.readBits(32), 0u);
}

TEST(RbspReader, PeeksFromAnyPositionPastTheEndAnswerZeros) {
    std::vector<std::uint8_t> bytes(2 + RbspReader::kPadding, 0);
    bytes[0] = 0xFF;
    bytes[1] = 0x80;  // the stop bit
    RbspReader reader(bytes.data(), 8);
    // A peek isn't cut at the data limit: the stop bit at position 8 shows up in it. Noticing the
    // end is left to consume().
    EXPECT_EQ(reader.peek64(), std::uint64_t{0xFF80} << 48);
    // Nine bits take the reader one past the limit of 8, over the stop bit. What follows is zeros,
    // so the peeks below can be compared with 0.
    reader.consume(9);
    EXPECT_TRUE(reader.failed());
    // Every position up to far beyond the padding, bit by bit near its end: the sanitizer build
    // reports any load beyond the vector.
    for (int step = 0; step < 400; ++step) {
        EXPECT_EQ(reader.peek64(), 0u) << reader.position();
        reader.consume(step < 200 ? 1 : RbspReader::kPeekedBits);
    }
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.readUe(), 0u);
}

// The first 16 bits are zero and match no code of the table. The data goes on to bit 32 with ones
// behind the zeros, so the reader has bits left and must fail because of the code itself.
TEST(RbspReader, ACodeNoTableHoldsFails) {
    std::vector<std::uint8_t> bytes(4 + RbspReader::kPadding, 0);
    bytes[2] = 0xFF;
    RbspReader reader(bytes.data(), 32);
    reader.readCode(cavlcTables().coeffToken[0], CodeKind::CoeffToken);  // 16 zeros
    EXPECT_TRUE(reader.failed());
}

// A coeff_token symbol is the number of coefficients times 4 plus the number of trailing ones, so
// 01 gives 1 * 4 + 1 = 5. In the other tables the symbol is the number itself. Length 0 is the
// answer for bits that begin no code, as the two checks after the loop show.
TEST(CavlcTables, KnownCodesDecode) {
    const CavlcTables& tables = cavlcTables();
    struct Case {
        const VlcTable* table;
        // The code sits at the top of the 16 bits, with zeros below it: 0x4000 is 01 and fourteen
        // more bits. The decoded length tells how many of them belong to the code.
        std::uint32_t next16;
        int symbol;
        int length;
    };
    const Case cases[] = {
        {&tables.coeffToken[0], 0x8000, 0, 1},            // 1: no coefficients
        {&tables.coeffToken[0], 0x4000, 1 * 4 + 1, 2},    // 01: one trailing one
        {&tables.coeffToken[0], 0x000F, 13 * 4 + 0, 16},  // 0000 0000 0000 1111
        {&tables.coeffToken[3], 0x0C00, 0, 6},            // 0000 11: nC 8 and more
        {&tables.chromaDcCoeffToken, 0x4000, 0, 2},       // 01
        {&tables.totalZeros[0], 0x0080, 15, 9},           // 0000 0000 1
        {&tables.runBefore[6], 0x0020, 14, 11},           // 0000 0000 001
    };
    for (const Case& c : cases) {
        const VlcTable::Decoded decoded = c.table->decode(c.next16);
        EXPECT_EQ(decoded.symbol, c.symbol) << std::hex << c.next16;
        EXPECT_EQ(decoded.length, c.length) << std::hex << c.next16;
    }
    EXPECT_EQ(tables.coeffToken[0].decode(0x0001).length, 0);
    EXPECT_EQ(tables.totalZeros[0].decode(0x0000).length, 0);
}

// A 2 x 1 macroblock Baseline picture, for slice data written by hand.
class HandMadeSlice : public ::testing::Test {
protected:
    // The header points at the sets inside this same object, so a test may still change sps or pps
    // before it parses.
    HandMadeSlice() {
        sps.profileIdc = 66;
        sps.widthInMbs = 2;
        sps.heightInMapUnits = 1;
        header.sps = &sps;
        header.pps = &pps;
        header.numRefIdxL0Active = 1;
    }

    // Turns the parser's callbacks into strings, so one comparison of vectors checks the content
    // and the order of the events. The last two arguments of onSkip are not recorded.
    struct Recorder {
        std::vector<std::string> events;
        void onMacroblock(const MacroblockEvent& e) {
            // The luma pattern fills the low four bits and the chroma pattern the bits above,
            // since << binds before |. Luma 15 with chroma 2 prints as 15 + 32 = 47.
            events.push_back("mb " + std::to_string(e.address) + " type " + std::to_string(e.codedMbType) +
                             " cbp " + std::to_string(e.lumaPattern | e.chromaPattern << 4));
        }
        void onSkip(std::uint32_t address, std::uint32_t, std::uint32_t) {
            events.push_back("skip " + std::to_string(address));
        }
        void onUncodedQuadrant(int quadrant) { events.push_back("uncoded " + std::to_string(quadrant)); }
        void onResidualBlock(const ResidualBlockEvent& b) {
            events.push_back("block " + std::to_string(b.n) + " tc " + std::to_string(b.totalCoeff));
        }
        // The parser is never asked to stop early, so a slice ends by its data or by an error.
        bool stopRequested() const { return false; }
    };

    SliceDataStatus parse(SliceKind kind, h264kit::BitWriter& writer) {
        header.kind = kind;
        // Adding 5 picks the slice_type values that promise the same type for the whole picture.
        header.sliceType = static_cast<std::uint32_t>(kind) + 5;
        Written written = finish(writer);
        RbspReader reader(written.bytes.data(), written.bits);
        return parser.parse(reader, header, recorder).status;
    }

    // I_NxN with coded_block_pattern 0 (code number 3 of the intra table).
    static void emptyIntra(h264kit::BitWriter& w) {
        // The macroblock takes 23 bits: 1 for the type, 16 flags, 1 for the chroma mode and 5 for
        // the pattern. With pattern 0 neither a QP delta nor coefficients follow, so another
        // macroblock can be written straight after it.
        w.ue(0);
        // A set flag keeps the predicted mode of its 4x4 block, so no explicit mode bits follow
        // it.
        for (int i = 0; i < 16; ++i) {
            w.flag(true);
        }
        w.ue(0);
        w.ue(3);
    }

    SequenceParameterSet sps;
    PictureParameterSet pps;
    SliceHeader header;
    // Tests call parse() several times on this one parser, so a slice must not depend on what the
    // previous one left behind.
    SliceDataParser<RbspReader> parser;
    // It isn't cleared between calls of parse(). Tests compare the events after their first slice,
    // before later ones add to them.
    Recorder recorder;
};

// Two empty macroblocks fill the picture with 46 bits, and the stop bit must come right there. A
// 47th bit means the picture is full while data remains, and a slice cut off inside a macroblock
// makes the reader run over the stop bit. Both must come back as errors rather than as a shorter
// slice.
TEST_F(HandMadeSlice, ASliceEndsExactlyOnItsStopBit) {
    h264kit::BitWriter writer;
    emptyIntra(writer);
    emptyIntra(writer);
    EXPECT_EQ(parse(SliceKind::I, writer), SliceDataStatus::Complete);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"mb 0 type 0 cbp 0", "mb 1 type 0 cbp 0"}));

    h264kit::BitWriter extra;
    emptyIntra(extra);
    emptyIntra(extra);
    extra.flag(false);  // one bit more than the picture holds
    EXPECT_EQ(parse(SliceKind::I, extra), SliceDataStatus::Error);

    h264kit::BitWriter shortOne;
    emptyIntra(shortOne);
    shortOne.ue(0);  // the second macroblock stops inside its prediction modes
    EXPECT_EQ(parse(SliceKind::I, shortOne), SliceDataStatus::Error);
}

TEST_F(HandMadeSlice, ASkipRunPastThePictureIsAnError) {
    h264kit::BitWriter writer;
    writer.ue(2);  // covers both macroblocks: the slice ends
    EXPECT_EQ(parse(SliceKind::P, writer), SliceDataStatus::Complete);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"skip 0", "skip 1"}));

    h264kit::BitWriter tooLong;
    // A run of 3 from address 0 would reach address 2, while the picture ends at 1.
    tooLong.ue(3);
    EXPECT_EQ(parse(SliceKind::P, tooLong), SliceDataStatus::Error);
}

TEST_F(HandMadeSlice, QpDeltaOutsideItsRangeIsAnError) {
    for (const int delta : {-26, 25, -27, 26}) {
        h264kit::BitWriter writer;
        writer.ue(1);  // I_16x16_0_0_0: no AC, no chroma; a DC block follows the delta
        // This is the chroma prediction mode. No coded_block_pattern follows, because the 16x16
        // type already carries it.
        writer.ue(0);
        writer.se(delta);
        writer.flag(true);  // coeff_token: no coefficients
        // The second macroblock fills the picture. Without it a legal delta would also end in an
        // error, and the loop would prove nothing.
        emptyIntra(writer);
        const bool inRange = delta >= -26 && delta <= 25;
        EXPECT_EQ(parse(SliceKind::I, writer), inRange ? SliceDataStatus::Complete : SliceDataStatus::Error)
            << delta;
    }
}

// Intra types end at 25. In a P slice they come after the five inter types, so 30 is the last
// legal number and 31 would be intra type 26. The first ue(0) there is the skip run before the
// macroblock.
TEST_F(HandMadeSlice, MacroblockTypesBeyondTheTableAreErrors) {
    h264kit::BitWriter intra;
    intra.ue(26);
    EXPECT_EQ(parse(SliceKind::I, intra), SliceDataStatus::Error);
    h264kit::BitWriter inter;
    inter.ue(0);
    inter.ue(31);
    EXPECT_EQ(parse(SliceKind::P, inter), SliceDataStatus::Error);
}

TEST_F(HandMadeSlice, IPcmSamplesArePassedOver) {
    h264kit::BitWriter writer;
    writer.ue(25);
    // Type 25 is written as 000011010, nine bits, so seven zeros lead to the byte boundary where
    // the samples start.
    writer.alignWithZeros();
    // 256 luma and twice 64 chroma samples, a byte each. The parser must land exactly behind them,
    // or the next macroblock won't decode.
    for (int i = 0; i < 384; ++i) {
        writer.bits(0x80, 8);
    }
    emptyIntra(writer);
    EXPECT_EQ(parse(SliceKind::I, writer), SliceDataStatus::Complete);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"mb 0 type 25 cbp 0", "mb 1 type 0 cbp 0"}));
}

TEST_F(HandMadeSlice, UncodedQuadrantsAreReportedBetweenTheBlocks) {
    h264kit::BitWriter writer;
    writer.ue(0);
    for (int i = 0; i < 16; ++i) {
        writer.flag(true);
    }
    writer.ue(0);
    // Luma pattern 2: quadrant 1 alone.
    const auto code = std::find(kIntraCodedBlockPattern.begin(), kIntraCodedBlockPattern.end(), 2);
    writer.ue(static_cast<std::uint32_t>(code - kIntraCodedBlockPattern.begin()));
    // The pattern isn't 0, so a QP delta comes before the blocks.
    writer.se(0);
    for (int i = 0; i < 4; ++i) {
        writer.flag(true);  // no coefficients
    }
    emptyIntra(writer);
    EXPECT_EQ(parse(SliceKind::I, writer), SliceDataStatus::Complete);
    // Quadrant q holds blocks 4q to 4q + 3, so quadrant 1 yields blocks 4 to 7. The second
    // macroblock has pattern 0 and reports no quadrants.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"mb 0 type 0 cbp 2", "uncoded 0", "block 4 tc 0",
                                                         "block 5 tc 0", "block 6 tc 0", "block 7 tc 0",
                                                         "uncoded 2", "uncoded 3", "mb 1 type 0 cbp 0"}));
}

// Parameter sets through the store, which keeps only sets within their bounds.
std::vector<std::uint8_t> nalUnit(std::uint8_t header, h264kit::BitWriter& writer) {
    // The stop bit is added here, so callers pass a writer that holds nothing but the fields.
    writer.trailingBits();
    std::vector<std::uint8_t> out;
    h264kit::appendNalUnit(out, header, writer.bytes());
    return out;
}

// Writes a Baseline sequence set field by field, in the order of the syntax. Sizes are coded minus
// one and the frame number length minus four, so the defaults give a 4-bit frame_num, which the
// slice header test relies on.
std::vector<std::uint8_t> sequenceSet(std::uint32_t id, std::uint32_t widthMinus1, std::uint32_t heightMinus1,
                                      std::uint32_t log2FrameNumMinus4 = 0) {
    h264kit::BitWriter w;
    w.bits(66, 8);
    w.bits(0, 8);
    w.bits(30, 8);
    w.ue(id);
    w.ue(log2FrameNumMinus4);
    // Picture order count type 2 has no fields of its own, here or in the slice header.
    w.ue(2);
    w.ue(1);
    w.flag(false);
    w.ue(widthMinus1);
    w.ue(heightMinus1);
    // Frames only: a map unit is then one macroblock row, and heightMinus1 + 1 is the height in
    // macroblocks.
    w.flag(true);
    w.flag(true);
    w.flag(false);
    w.flag(false);
    return nalUnit(0x67, w);
}

// The set refers to sequence set 0, which the tests store beforehand. It selects CAVLC and a
// single slice group.
std::vector<std::uint8_t> pictureSet(std::uint32_t id, std::uint32_t referencesMinus1) {
    h264kit::BitWriter w;
    w.ue(id);
    w.ue(0);
    w.flag(false);
    w.flag(false);
    w.ue(0);
    w.ue(referencesMinus1);
    w.ue(0);
    w.flag(false);
    w.bits(0, 2);
    w.se(0);
    w.se(0);
    w.se(0);
    // Deblocking control is present, so slice headers using this set must carry
    // disable_deblocking_filter_idc.
    w.flag(true);
    w.flag(false);
    w.flag(false);
    return nalUnit(0x68, w);
}

// Returns the store's answer for the last unit in the bytes, or false if the splitter finds none.
// Whatever isn't a sequence set is handed over as a picture set.
bool store(ParameterSetStore& sets, const std::vector<std::uint8_t>& unitBytes) {
    bool kept = false;
    NalUnitSplitter splitter;
    splitter.split(unitBytes, [&](const NalUnit& unit) {
        kept = unit.header.type == kNalSequenceParameterSet ? sets.storeSequenceSet(unit)
                                                            : sets.storePictureSet(unit);
    });
    return kept;
}

TEST(ParameterSetBounds, SetsBeyondTheirBoundsAreDropped) {
    ParameterSetStore sets;
    EXPECT_TRUE(store(sets, sequenceSet(31, 44, 35)));
    EXPECT_FALSE(store(sets, sequenceSet(32, 44, 35)));         // id
    EXPECT_TRUE(store(sets, sequenceSet(0, 543, 255)));         // 544 x 256 = 139264
    EXPECT_FALSE(store(sets, sequenceSet(1, 543, 256)));        // one row more
    EXPECT_FALSE(store(sets, sequenceSet(2, 0xFFFFFFFEu, 0)));  // overflowing width
    // 13 + 4 = 17 bits, one more than the longest frame_num.
    EXPECT_FALSE(store(sets, sequenceSet(3, 10, 10, 13)));      // log2_max_frame_num
    EXPECT_TRUE(store(sets, pictureSet(255, 31)));
    EXPECT_FALSE(store(sets, pictureSet(256, 0)));
    // 32 is coded minus one and means 33 references, one too many.
    EXPECT_FALSE(store(sets, pictureSet(7, 32)));
    ASSERT_NE(sets.sequenceSet(0), nullptr);
    EXPECT_EQ(sets.sequenceSet(0)->widthInMbs, 544u);
    EXPECT_EQ(sets.pictureSet(7), nullptr);
}

// The second set asks for 544 x 401 = 218144 macroblocks, above the 139264 accepted in the test
// before. Refusing it must leave the stored set of that id untouched, so the width is still 10 +
// 1.
TEST(ParameterSetBounds, ABrokenSetKeepsTheOldOneOfItsId) {
    ParameterSetStore sets;
    EXPECT_TRUE(store(sets, sequenceSet(4, 10, 8)));
    EXPECT_FALSE(store(sets, sequenceSet(4, 543, 400)));
    ASSERT_NE(sets.sequenceSet(4), nullptr);
    EXPECT_EQ(sets.sequenceSet(4)->widthInMbs, 11u);
}

// The header is written for a P slice with the sets above, and fields that depend on the unit type
// are added for IDR. The cases vary one or two values while the rest stays well-formed, so a
// refusal comes from the named value.
TEST(SliceHeaderBounds, HeadersOutsideThePictureOrTheirRangesFail) {
    ParameterSetStore sets;
    ASSERT_TRUE(store(sets, sequenceSet(0, 1, 0)));  // 2 x 1 macroblocks
    ASSERT_TRUE(store(sets, pictureSet(0, 0)));
    struct Case {
        const char* name;
        std::uint32_t firstMb;
        std::uint32_t sliceType;
        std::uint8_t nalType;
        std::uint32_t overrideReferences;  // 0: no override
        bool valid;
    };
    const Case cases[] = {
        {"P slice", 1, 5, 1, 0, true},
        {"first_mb_in_slice past the picture", 2, 5, 1, 0, false},
        {"slice_type above 9", 0, 10, 1, 0, false},
        {"an IDR P slice", 0, 5, 5, 0, false},
        {"32 references", 0, 5, 1, 32, true},
        {"33 references", 0, 5, 1, 33, false},
    };
    for (const Case& c : cases) {
        h264kit::BitWriter w;
        w.ue(c.firstMb);
        w.ue(c.sliceType);
        w.ue(0);
        // frame_num takes 4 bits, the length that sequenceSet() sets by default.
        w.bits(0, 4);
        if (c.nalType == 5) {
            w.ue(0);
        }
        w.flag(c.overrideReferences != 0);
        if (c.overrideReferences != 0) {
            w.ue(c.overrideReferences - 1);
        }
        w.flag(false);  // ref_pic_list_modification_flag_l0
        w.flag(false);  // adaptive_ref_pic_marking_mode_flag / no_output_of_prior_pics_flag
        // An IDR picture has two marking flags where others have one. They are present because
        // NalHeader gets a reference value of 2, not 0.
        if (c.nalType == 5) {
            w.flag(false);
        }
        w.se(0);
        // disable_deblocking_filter_idc 1 turns the filter off, and no filter offsets follow.
        w.ue(1);
        Written written = finish(w);
        RbspReader reader(written.bytes.data(), written.bits);
        SliceHeader header;
        EXPECT_EQ(parseSliceHeader(reader, NalHeader{2, c.nalType}, sets, header), c.valid) << c.name;
    }
}

}  // namespace
}  // namespace watermark

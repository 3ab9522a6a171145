/*
 * Feeds stored streams and hand-made pictures to the exported watermark detector and compares its
 * answer codes and printed texts, then tests the bit reader beneath it directly. The exported
 * functions share state across calls: Init() begins a session, WM_detect() keeps the parameter
 * sets it has met for later calls, and PostProcessing() ends the session. The fixture wraps a test
 * in such a session, while the lifetime tests make the calls themselves to check what happens
 * outside or across sessions. Nearly all detector checks go through detect(), which pairs an
 * answer with its output.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/watermark/WatermarkFixtures.h"
#include "tools/h264kit/BitWriter.h"
#include "watermark/CavlcTables.h"
#include "watermark/DetectorExports.h"
#include "watermark/ParsingData.h"

// The exported detector: answers and the texts it prints, compared byte for byte.
namespace watermark {
namespace {

using testing::loadStream;

// One call's return value with everything it wrote to stdout, since several failures share an
// answer and differ only in the text.
struct Detection {
    int answer;
    std::string printed;
};

// The bytes are passed as they are, so a test decides how much of a stream one call sees: a single
// unit, a shortened one or the whole stream.
Detection detect(std::span<const std::uint8_t> bytes, int mark) {
    ::testing::internal::CaptureStdout();
    const int answer = WM_detect(bytes.data(), static_cast<unsigned>(bytes.size()), mark);
    // Empties stdio's buffer while stdout is still captured, so the text is credited to this call
    // and not to a later one.
    std::fflush(stdout);
    return Detection{answer, ::testing::internal::GetCapturedStdout()};
}

// Printed when the data runs out before a usable slice turns up; the spaces and the line end are
// part of the comparison.
constexpr const char* kEndOfFile = "The end of file ... \n";

class DetectorTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, so no test runs without a session.
    void SetUp() override { ASSERT_NE(Init(), nullptr); }
    void TearDown() override { PostProcessing(); }
};

TEST_F(DetectorTest, NoDataAnswersThreeUnread) {
    // C++ has no arrays of size zero, so an empty span over one byte supplies a valid pointer with
    // length 0.
    const std::uint8_t nothing[1] = {0};
    const Detection result = detect(std::span(nothing, 0), 3);
    EXPECT_EQ(result.answer, kDetectNoData);
    // No data at all prints nothing, unlike data that holds no usable slice, which prints the
    // end-of-file text with the same answer.
    EXPECT_EQ(result.printed, "");
}

TEST_F(DetectorTest, AMarkedKeyPictureIsValid) {
    for (const char* name : {"wm-base1-m3", "wm-base4-m3", "wm-nodeblock-m3"}) {
        const testing::Stream stream = loadStream(name);
        // The first unit brings its own parameter sets, so it can be judged right after Init().
        const Detection result = detect(stream.units[0], 3);
        EXPECT_EQ(result.answer, kDetectValid) << name;
        EXPECT_EQ(result.printed, "") << name;
    }
}

TEST_F(DetectorTest, ATamperedKeyPictureIsAMismatchAlsoInALaterSlice) {
    for (const char* name : {"wm-base1-tamper", "wm-base4-tamper"}) {
        const testing::Stream stream = loadStream(name);
        const Detection result = detect(stream.units[0], 3);
        EXPECT_EQ(result.answer, kDetectMismatch) << name;
        EXPECT_EQ(result.printed, "") << name;
    }
}

TEST_F(DetectorTest, OnlyTheFirstDecisivePictureCounts) {
    // The whole tampered stream: picture 0 is tampered, the answer is given before picture 1.
    const testing::Stream tampered = loadStream("wm-base1-tamper");
    EXPECT_EQ(detect(tampered.bytes, 3).answer, kDetectMismatch);
    const testing::Stream marked = loadStream("wm-base1-m3");
    // The same session answers valid after a mismatch, so a verdict does not stick to the calls
    // that follow.
    EXPECT_EQ(detect(marked.bytes, 3).answer, kDetectValid);
}

TEST_F(DetectorTest, PPicturesUseTheParameterSetsOfEarlierCalls) {
    const testing::Stream stream = loadStream("wm-base4-tamper");
    // This call has to come first, because it leaves behind the parameter sets that the next two
    // units lack. The damage reaches the second picture but not the third.
    EXPECT_EQ(detect(stream.units[0], 3).answer, kDetectMismatch);
    EXPECT_EQ(detect(stream.units[1], 3).answer, kDetectMismatch);
    EXPECT_EQ(detect(stream.units[2], 3).answer, kDetectValid);
}

TEST_F(DetectorTest, APictureWhoseGridIsAllSkippedIsValid) {
    const testing::Stream stream = loadStream("wm-still-m3");
    // Needed for its parameter sets as much as for its answer; the second unit is the picture this
    // test is about.
    EXPECT_EQ(detect(stream.units[0], 3).answer, kDetectValid);
    const Detection result = detect(stream.units[1], 3);
    EXPECT_EQ(result.answer, kDetectValid);
    EXPECT_EQ(result.printed, "");
}

TEST_F(DetectorTest, MarkParameterZeroChecksNothing) {
    const testing::Stream stream = loadStream("wm-base1-tamper");
    // A tampered picture makes the point: the same unit gives a mismatch with mark 3, so a check
    // that still ran would show.
    EXPECT_EQ(detect(stream.units[0], 0).answer, kDetectNotChecked);
}

TEST_F(DetectorTest, AMainProfileSequenceSetAnswersFour) {
    const testing::Stream stream = loadStream("wm-base1-p77");
    const Detection result = detect(stream.units[0], 3);
    EXPECT_EQ(result.answer, kDetectNotBaseline);
    EXPECT_EQ(result.printed, "");
}

TEST_F(DetectorTest, ASliceBeforeAnySequenceSetAnswersFive) {
    const testing::Stream stream = loadStream("wm-base1-nosps");
    const Detection result = detect(stream.units[0], 3);
    EXPECT_EQ(result.answer, kDetectNoSequenceSet);
    EXPECT_EQ(result.printed, "");
}

TEST_F(DetectorTest, SliceTypeTwoIsPassedOver) {
    const testing::Stream stream = loadStream("wm-base1-st2");
    const Detection result = detect(stream.units[0], 3);
    EXPECT_EQ(result.answer, kDetectNoData);
    EXPECT_EQ(result.printed, kEndOfFile);
}

TEST_F(DetectorTest, ATruncatedPictureAnswersThree) {
    const testing::Stream stream = loadStream("wm-base1-m3");
    const auto unit = stream.units[0];
    // Cuts at two thirds, 40 bytes before the end and after 60 bytes. Only the answer is compared,
    // not the text.
    for (const std::size_t length : {unit.size() * 2 / 3, unit.size() - 40, std::size_t{60}}) {
        const Detection result = detect(unit.first(length), 3);
        EXPECT_EQ(result.answer, kDetectNoData) << length;
    }
}

// x264 writes 3-byte start codes before the SEI message and the slices of a key picture; only
// 4-byte codes count, so the detector finds no slice.
TEST_F(DetectorTest, ARawEncoderKeyPictureShowsNoSlice) {
    const testing::Stream stream = loadStream("wm-base1");
    const Detection result = detect(stream.units[0], 3);
    EXPECT_EQ(result.answer, kDetectNoData);
    EXPECT_EQ(result.printed, kEndOfFile);
}

TEST_F(DetectorTest, AnIPcmMacroblockEndsTheParse) {
    const testing::Stream stream = loadStream("wm-pcm-m3");
    const Detection result = detect(stream.units[0], 3);
    EXPECT_EQ(result.answer, kDetectNoData);
    // The parse stops at the macroblock with a message of its own, so this is not the end-of-file
    // case, though the answer is the same.
    EXPECT_EQ(result.printed, "What is this ? ... assert_1..ParsingData\n");
}

// A 16x16 Baseline IDR picture whose one macroblock (I_NxN, luma pattern 1) ends in `tail`.
std::vector<std::uint8_t> handMadePicture(const std::function<void(h264kit::BitWriter&)>& tail) {
    std::vector<std::uint8_t> out;
    h264kit::BitWriter sps;
    // Baseline profile, two constraint flags and level 3.0.
    sps.bits(66, 8);
    sps.bits(0xC0, 8);
    sps.bits(30, 8);
    sps.ue(0);
    // Gives frame_num its shortest form of 4 bits, which the slice header below has to match.
    sps.ue(0);
    // Picture order count type 2, so the slice header carries no order count fields.
    sps.ue(2);
    sps.ue(1);
    sps.flag(false);
    // Width and height are coded as macroblocks minus one: two zeros make a picture of one
    // macroblock.
    sps.ue(0);
    sps.ue(0);
    // Frames only, so the slice header has no field flag.
    sps.flag(true);
    sps.flag(true);
    sps.flag(false);
    sps.flag(false);
    sps.trailingBits();
    h264kit::appendNalUnit(out, 0x67, sps.bytes());
    h264kit::BitWriter pps;
    pps.ue(0);
    pps.ue(0);
    // Selects CAVLC; the code tables under test belong to it.
    pps.flag(false);
    pps.flag(false);
    pps.ue(0);
    pps.ue(0);
    pps.ue(0);
    pps.flag(false);
    pps.bits(0, 2);
    pps.se(0);
    pps.se(0);
    pps.se(0);
    // Announces deblocking control in the slice header, which is why the slice writes
    // disable_deblocking_filter_idc.
    pps.flag(true);
    pps.flag(false);
    pps.flag(false);
    pps.trailingBits();
    h264kit::appendNalUnit(out, 0x68, pps.bytes());
    h264kit::BitWriter slice;
    slice.ue(0);  // first_mb_in_slice
    slice.ue(7);  // slice_type
    slice.ue(0);
    slice.bits(0, 4);
    slice.ue(0);
    slice.flag(false);
    slice.flag(false);
    slice.se(0);  // slice_qp_delta
    // The value 1 turns the filter off, so no filter offsets follow.
    slice.ue(1);  // disable_deblocking_filter_idc
    slice.ue(0);  // mb_type I_NxN
    for (int i = 0; i < 16; ++i) {
        // A set flag takes the predicted mode, and no explicit mode follows for that block.
        slice.flag(true);  // prev_intra4x4_pred_mode_flag
    }
    slice.ue(0);  // intra_chroma_pred_mode
    // The stream codes the index in this table, not the pattern itself. Pattern 1 has coefficients
    // only in the first 8x8 luma block and none in chroma, so the residual starts with the very
    // first 4x4 block.
    const auto pattern = std::find(kIntraCodedBlockPattern.begin(), kIntraCodedBlockPattern.end(), 1);
    slice.ue(static_cast<std::uint32_t>(pattern - kIntraCodedBlockPattern.begin()));
    // Present only because the pattern is not zero; the next bit already belongs to the residual,
    // which the tail supplies.
    slice.se(0);  // mb_qp_delta
    tail(slice);
    // Ones after the tail keep real data behind the bad code, so a lookup fails on the code itself
    // and not on the end of the slice.
    slice.bits(0xFFFF, 16);
    slice.trailingBits();
    h264kit::appendNalUnit(out, 0x65, slice.bytes());
    return out;
}

TEST_F(DetectorTest, CodesNoTableHoldsPrintTheirTableAndAnswerThree) {
    struct Case {
        const char* printed;
        std::function<void(h264kit::BitWriter&)> tail;
    };
    // Each tail is valid up to the table it aims at and then gives as many zeros as that table's
    // longest code has bits: 16 for coeff_token, 9 for total_zeros and 11 for run_before.
    const Case cases[] = {
        {"Parser can not find correct _coefficient tokken_ information.\n",
         [](h264kit::BitWriter& w) { w.bits(0, 16); }},
        {"Parser can not find correct _total zero_ information.\n",
         [](h264kit::BitWriter& w) {
             w.bits(1, 2);  // coeff_token: TotalCoeff 1, TrailingOnes 1
             // The sign of the trailing one. As it is the only coefficient, no levels follow and
             // total_zeros comes next.
             w.flag(false);
             w.bits(0, 9);  // no total_zeros code of TotalCoeff 1 is nine zeros
         }},
        {"Parser can not find correct _run before_ information.\n",
         [](h264kit::BitWriter& w) {
             w.bits(1, 3);  // coeff_token: TotalCoeff 2, TrailingOnes 2
             // The signs of the two trailing ones, again with no levels after them.
             w.bits(0, 2);
             w.bits(0, 6);   // total_zeros 14
             w.bits(0, 11);  // no run_before code for more than 6 zeros is eleven zeros
         }},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> picture = handMadePicture(c.tail);
        const Detection result = detect(picture, 3);
        EXPECT_EQ(result.answer, kDetectNoData) << c.printed;
        EXPECT_EQ(result.printed, c.printed);
    }
}

TEST(DetectorLifetime, OutsideInitAndPostProcessingItAnswersThreeUnread) {
    const testing::Stream stream = loadStream("wm-base1-m3");
    // No fixture has called Init() here, and the other tests end their sessions, so the detector
    // is still closed.
    EXPECT_EQ(detect(stream.units[0], 3).answer, kDetectNoData);
    ASSERT_NE(Init(), nullptr);
    EXPECT_EQ(detect(stream.units[0], 3).answer, kDetectValid);
    PostProcessing();
    const Detection after = detect(stream.units[0], 3);
    EXPECT_EQ(after.answer, kDetectNoData);
    EXPECT_EQ(after.printed, "");
}

TEST(DetectorLifetime, ASecondInitStartsAfresh) {
    const testing::Stream stream = loadStream("wm-base4-m3");
    ASSERT_NE(Init(), nullptr);
    EXPECT_EQ(detect(stream.units[0], 3).answer, kDetectValid);
    EXPECT_EQ(detect(stream.units[1], 3).answer, kDetectValid);
    // Called without PostProcessing() in between. The new session has lost the parameter sets, so
    // the second unit, valid a moment ago, now lacks its sequence set.
    ASSERT_NE(Init(), nullptr);
    EXPECT_EQ(detect(stream.units[1], 3).answer, kDetectNoSequenceSet);
    PostProcessing();
}

TEST(DetectorLifetime, MarksOutsideZeroToSevenAnswerZero) {
    const testing::Stream stream = loadStream("wm-base1-tamper");
    ASSERT_NE(Init(), nullptr);
    // One step beyond each end of the range 0 to 7, again with a picture that mark 3 would report
    // as a mismatch.
    EXPECT_EQ(detect(stream.units[0], 8).answer, kDetectNotChecked);
    EXPECT_EQ(detect(stream.units[0], -1).answer, kDetectNotChecked);
    PostProcessing();
}

// The reader's quirks, through ParsingData directly.
TEST(DetectorReader, OnlyAnEscapeBeforeAByteBelowFourIsDropped) {
    DetectorItem items[64];
    WindowReader reader(items, 64);
    // 00 00 03 01 -> 00 00 01; 00 00 03 05 keeps its 03; a dropped 03 ends the run of zeros.
    const std::uint8_t bytes[] = {0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03,
                                  0x05, 0x00, 0x03, 0x00, 0x03, 0x01};
    reader.start(bytes, sizeof bytes);
    std::vector<std::uint32_t> read;
    // Of the 13 bytes one is dropped, which leaves 12; the ten reads stay short of the end.
    for (int i = 0; i < 10 && !reader.failed(); ++i) {
        read.push_back(reader.readBits(8));
    }
    EXPECT_EQ(read, (std::vector<std::uint32_t>{0x00, 0x00, 0x01, 0x00, 0x00, 0x03, 0x05, 0x00, 0x03, 0x00}));
    EXPECT_FALSE(reader.failed());

    // In 00 00 03 00 03 01 only the first 03 goes: the bytes count as they stand.
    const std::uint8_t run[] = {0x00, 0x00, 0x03, 0x00, 0x03, 0x01};
    // start() can be called again on the same reader and begins afresh with the new bytes.
    reader.start(run, sizeof run);
    read.clear();
    // Six bytes less the dropped one allow exactly five reads. The second 03 stays although three
    // zeros stand before it in the output, because in the input a single zero precedes it.
    for (int i = 0; i < 5; ++i) {
        read.push_back(reader.readBits(8));
    }
    EXPECT_EQ(read, (std::vector<std::uint32_t>{0x00, 0x00, 0x00, 0x03, 0x01}));
    EXPECT_FALSE(reader.failed());
}

TEST(DetectorReader, ReadsPastTheEndAnswerZeroAndFail) {
    DetectorItem items[16];
    WindowReader reader(items, 16);
    const std::uint8_t bytes[] = {0xFF};
    reader.start(bytes, sizeof bytes);
    EXPECT_EQ(reader.readBits(8), 0xFFu);
    // Using up the last bit is not a failure yet; only the read after it is.
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(reader.readBits(4), 0u);
    EXPECT_TRUE(reader.failed());
}

TEST(DetectorReader, SignedExpGolombCodes) {
    DetectorItem items[16];
    WindowReader reader(items, 16);
    // 1 010 011 00100 00101 1 -> 0, 1, -1, 2, -2
    const std::uint8_t bytes[] = {0b10100110, 0b01000010, 0b11000000};
    reader.start(bytes, sizeof bytes);
    std::vector<std::int32_t> values;
    for (int i = 0; i < 5; ++i) {
        // Codes 0 to 4 alternate in sign: an odd code k gives (k + 1) / 2 and an even one -k / 2,
        // so 3 becomes 2 and 4 becomes -2. The five codes take 17 bits, one of them from the third
        // byte.
        values.push_back(reader.readSe());
    }
    EXPECT_EQ(values, (std::vector<std::int32_t>{0, 1, -1, 2, -2}));
    EXPECT_EQ(reader.itemCount(), 6u);  // one item per element after the reserved first
}

TEST(DetectorReader, TheItemLogIsBounded) {
    DetectorItem items[4];
    WindowReader reader(items, 4);
    const std::uint8_t bytes[] = {0xFF, 0xFF};
    reader.start(bytes, sizeof bytes);
    // With the first item reserved, three of the four can take a read, so the fourth read
    // overflows the log. The 16 data bits are more than the six reads need, so only the log runs
    // out.
    for (int i = 0; i < 6; ++i) {
        reader.readBits(1);
    }
    EXPECT_TRUE(reader.itemsOverflowed());
    // Resetting the log clears the overflow mark too, without a new start().
    reader.resetItems();
    EXPECT_FALSE(reader.itemsOverflowed());
}

}  // namespace
}  // namespace watermark

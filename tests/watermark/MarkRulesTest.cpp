/*
 * Feeds hand-made parser events to a MarkRules object and checks the byte it keeps for each
 * macroblock, the outcome it returns for a block and the picture's verdict. The calls follow
 * decoding order: beginPicture sets up the map, beginSlice opens a slice, a macroblock event comes
 * before its residual blocks, and settle turns bytes still pending into the final result. A
 * non-zero byte means a mark is still owed there. The last tests cover pictures made of several
 * slices, the address from which the rules let the parser stop, and changes of size.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "watermark/MarkConstants.h"
#include "watermark/MarkRules.h"

// The mark check driven by event sequences, without bitstreams.
namespace watermark {
namespace {

// Small on purpose, so that addresses can be worked out by hand: a macroblock's address is y * 8 +
// x, and the last one is 5 * 8 + 7 = 47.
constexpr std::uint32_t kWidth = 8;
constexpr std::uint32_t kHeight = 6;

MacroblockEvent macroblock(std::uint32_t x, std::uint32_t y, MacroblockKind kind, std::uint32_t codedMbType,
                           std::uint8_t luma, std::uint8_t chroma = 0, bool transform8x8 = false) {
    return MacroblockEvent{y * kWidth + x, x,    y,      kind,        Partition::P16x16,
                           codedMbType,    luma, chroma, transform8x8};
}

// A block with TotalCoeff coefficients, TrailingOnes trailing ones, total_zeros and the first
// sign flag (ignored without trailing ones).
ResidualBlockEvent block(BlockCategory category, int n, int totalCoeff, int trailingOnes, int totalZeros,
                         int signFlag) {
    // A block holds at most 16 coefficients, an AC block 15 because its DC coefficient is sent in
    // a separate block, and chroma DC 4. The n and count arguments are narrowed to bytes
    // unchecked, so callers must pass values that fit.
    const std::uint8_t maxCoeff =
        category == BlockCategory::ChromaDc                                                ? 4
        : (category == BlockCategory::Intra16x16Ac || category == BlockCategory::ChromaAc) ? 15
                                                                                           : 16;
    return ResidualBlockEvent{category,
                              static_cast<std::uint8_t>(n),
                              maxCoeff,
                              static_cast<std::uint8_t>(totalCoeff),
                              static_cast<std::uint8_t>(trailingOnes),
                              static_cast<std::uint8_t>(totalZeros),
                              static_cast<std::int8_t>(trailingOnes > 0 ? signFlag : -1),
                              0};
}

// A block that can carry a mark, with the right or the wrong sign for column x.
ResidualBlockEvent markedBlock(BlockCategory category, int n, std::uint32_t x, SliceKind kind, bool right,
                               int markParameter = 3) {
    const int expected = kind == SliceKind::I ? expectedSignInI(x) : expectedSignInP(markParameter, x);
    const int flag = signFlagFor(right ? expected : -expected);
    // The last coefficient sits at scan position TotalCoeff + total_zeros - 1 = 4 + 3 - 1 = 6, and
    // the single trailing one carries the sign that is compared.
    return block(category, n, 4, 1, 3, flag);
}

// A block with coefficients that cannot carry a mark (no trailing one).
ResidualBlockEvent plainBlock(BlockCategory category, int n) {
    // The last coefficient is at 2 + 5 - 1 = 6, the same scan position as in markedBlock, so the
    // missing trailing one is what keeps this block from carrying a mark.
    return block(category, n, 2, 0, 5, 0);
}

// GoogleTest builds a new fixture for each test, so every test starts with rules that have seen no
// picture. Tests that begin several pictures reuse the same object and so also check that
// beginPicture starts the verdict and the map afresh.
class MarkRulesTest : public ::testing::Test {
protected:
    // Opens a picture and its first slice with the same kind and parameter. The height is passed
    // twice: once for the rows of the map and once for the rows the grid covers, which differ only
    // for field frames. Tests where picture and slice disagree call the rules directly or add
    // another beginSlice.
    void startPicture(SliceKind kind, int markParameter = 3) {
        rules.beginPicture(kind, markParameter, kWidth, kHeight, kHeight);
        rules.beginSlice(kind, markParameter);
    }
    // 16 means that nothing has been settled yet, a smaller number that some blocks were counted
    // down, and 0 that no mark is owed. The reference test reads the map directly, so x and y must
    // lie inside the picture.
    std::uint8_t pending(std::uint32_t x, std::uint32_t y) const { return rules.map()[y * kWidth + x]; }

    MarkRules rules;
};

// A grid macroblock of each kind: the P grid's origin and the I grid's second column.
constexpr std::uint32_t kPx = 0;
constexpr std::uint32_t kPy = 0;
constexpr std::uint32_t kIx = 1;
constexpr std::uint32_t kIy = 0;

// With both coded block patterns at 0 no residual block will follow, so the macroblock event
// itself has to clear the byte. Left at 16, it would make settle report missing marks.
TEST_F(MarkRulesTest, InterMacroblockWithoutResidualIsWaived) {
    startPicture(SliceKind::P);
    rules.onMacroblock(macroblock(kPx, kPy, MacroblockKind::Inter, 0, 0, 0));
    EXPECT_EQ(pending(kPx, kPy), 0);
}

TEST_F(MarkRulesTest, LumaPatternSevenCountsTwelveBlocksThenClearsAtTheUncodedQuadrant) {
    startPicture(SliceKind::P);
    // Pattern 7 is binary 0111: quadrants 0 to 2 are coded and give 12 blocks, quadrant 3 is not.
    // The byte goes from 16 to 4, and the uncoded quadrant then drops the remainder at once.
    rules.onMacroblock(macroblock(kPx, kPy, MacroblockKind::Inter, 0, 7, 0));
    for (int n = 0; n < 12; ++n) {
        EXPECT_EQ(rules.onResidualBlock(plainBlock(BlockCategory::Luma4x4, n)), BlockOutcome::CountedDown);
    }
    EXPECT_EQ(pending(kPx, kPy), 4);
    rules.onUncodedQuadrant(3);
    EXPECT_EQ(pending(kPx, kPy), 0);
}

TEST_F(MarkRulesTest, LumaPatternFourteenClearsBeforeTheFirstLumaBlock) {
    startPicture(SliceKind::P);
    // Pattern 14 is binary 1110, so quadrant 0 is the uncoded one and its event comes first. Block
    // 4, the first block of quadrant 1, then finds the byte at 0, and even its wrong sign is not
    // looked at.
    rules.onMacroblock(macroblock(kPx, kPy, MacroblockKind::Inter, 0, 14, 0));
    rules.onUncodedQuadrant(0);
    EXPECT_EQ(pending(kPx, kPy), 0);
    EXPECT_EQ(rules.onResidualBlock(markedBlock(BlockCategory::Luma4x4, 4, kPx, SliceKind::P, false)),
              BlockOutcome::NotExamined);
    EXPECT_EQ(rules.result(), kValidationUnderWay);
}

// Pairs a slice kind with the mb_type that stands for I_NxN in it; the name becomes the suffix of
// the generated test.
struct DesignatedCase {
    const char* name;
    SliceKind slice;
    std::uint32_t codedMbType;
};

class DesignatedBlockTest : public MarkRulesTest, public ::testing::WithParamInterface<DesignatedCase> {};

// I_NxN carries code 16 in I slices (coded mb_type 0) and 0xFF in P slices (coded 5); both
// examine only the designated block.
TEST_P(DesignatedBlockTest, OnlyTheDesignatedBlockIsExamined) {
    const DesignatedCase& c = GetParam();
    const std::uint32_t x = c.slice == SliceKind::I ? kIx : kPx;
    const std::uint32_t y = c.slice == SliceKind::I ? kIy : kPy;
    startPicture(c.slice);
    rules.onMacroblock(macroblock(x, y, MacroblockKind::IntraNxN, c.codedMbType, 15, 0));
    // Some block that is not the designated one, whatever the constant is set to.
    const int other = kDesignatedBlock == 0 ? 1 : 0;
    EXPECT_EQ(rules.onResidualBlock(markedBlock(BlockCategory::Luma4x4, other, x, c.slice, false)),
              BlockOutcome::NotExamined);
    // A non-designated block does not count down either, unlike in inter macroblocks, which is why
    // the byte is still 16 afterwards.
    EXPECT_EQ(rules.onResidualBlock(plainBlock(BlockCategory::Luma4x4, other)), BlockOutcome::NotExamined);
    EXPECT_EQ(pending(x, y), 16);
    EXPECT_EQ(rules.onResidualBlock(markedBlock(BlockCategory::Luma4x4, kDesignatedBlock, x, c.slice, true)),
              BlockOutcome::Matched);
    EXPECT_EQ(pending(x, y), 0);
    EXPECT_EQ(rules.result(), kValidationUnderWay);
}

TEST_P(DesignatedBlockTest, AWrongDesignatedBlockGivesTwoAndKeepsTheByte) {
    const DesignatedCase& c = GetParam();
    const std::uint32_t x = c.slice == SliceKind::I ? kIx : kPx;
    const std::uint32_t y = c.slice == SliceKind::I ? kIy : kPy;
    startPicture(c.slice);
    rules.onMacroblock(macroblock(x, y, MacroblockKind::IntraNxN, c.codedMbType, 15, 0));
    EXPECT_EQ(rules.onResidualBlock(markedBlock(BlockCategory::Luma4x4, kDesignatedBlock, x, c.slice, false)),
              BlockOutcome::Mismatched);
    // The byte stays at 16, so settle finds a mark still owed. The mismatch must outrank that: the
    // verdict stays as it is and does not become "marks missing".
    EXPECT_EQ(pending(x, y), 16);
    EXPECT_EQ(rules.result(), kValidationMismatch);
    rules.settle();
    EXPECT_EQ(rules.result(), kValidationMismatch);
}

TEST_P(DesignatedBlockTest, ADesignatedBlockThatCannotCarryAMarkWaives) {
    const DesignatedCase& c = GetParam();
    const std::uint32_t x = c.slice == SliceKind::I ? kIx : kPx;
    const std::uint32_t y = c.slice == SliceKind::I ? kIy : kPy;
    startPicture(c.slice);
    rules.onMacroblock(macroblock(x, y, MacroblockKind::IntraNxN, c.codedMbType, 15, 0));
    // One trailing one, but the last coefficient at the designated scan position itself.
    const ResidualBlockEvent shortBlock =
        block(BlockCategory::Luma4x4, kDesignatedBlock, 2, 1, kDesignatedScanPosition - 1, 0);
    // Its last coefficient is at 2 + (p - 1) - 1 = p, where p is the designated position. Having a
    // trailing one is therefore not enough: the last coefficient has to lie beyond p. For the
    // designated block, failing this clears the whole byte instead of counting it down.
    EXPECT_EQ(rules.onResidualBlock(shortBlock), BlockOutcome::Cleared);
    EXPECT_EQ(pending(x, y), 0);
}

INSTANTIATE_TEST_SUITE_P(IntraNxN, DesignatedBlockTest,
                         ::testing::Values(DesignatedCase{"InISlice", SliceKind::I, 0},
                                           DesignatedCase{"InPSlice", SliceKind::P, 5}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(MarkRulesTest, Intra16x16IsClearedByItsDcBlockAndNeverChecked) {
    startPicture(SliceKind::I);
    rules.onMacroblock(macroblock(kIx, kIy, MacroblockKind::Intra16x16, 13, 15, 0));
    EXPECT_EQ(rules.onResidualBlock(block(BlockCategory::Intra16x16Dc, 25, 5, 2, 1, 1)),
              BlockOutcome::Cleared);
    EXPECT_EQ(rules.onResidualBlock(
                  markedBlock(BlockCategory::Intra16x16Ac, kDesignatedBlock, kIx, SliceKind::I, false)),
              BlockOutcome::NotExamined);
    EXPECT_EQ(pending(kIx, kIy), 0);
    EXPECT_EQ(rules.result(), kValidationUnderWay);
}

TEST_F(MarkRulesTest, EightByEightTransformBlocksAreNeverChecked) {
    startPicture(SliceKind::P);
    // The final true selects the 8x8 transform. The block that follows has a trailing one with the
    // wrong sign, yet it clears the byte and records no mismatch.
    rules.onMacroblock(macroblock(kPx, kPy, MacroblockKind::Inter, 0, 15, 0, true));
    EXPECT_EQ(rules.onResidualBlock(markedBlock(BlockCategory::Luma8x8Part, 0, kPx, SliceKind::P, false)),
              BlockOutcome::Cleared);
    EXPECT_EQ(rules.result(), kValidationUnderWay);
}

TEST_F(MarkRulesTest, ChromaBlocksClearWhatLumaLeftPending) {
    startPicture(SliceKind::P);
    rules.onMacroblock(macroblock(kPx, kPy, MacroblockKind::Inter, 0, 15, 2));
    rules.onResidualBlock(plainBlock(BlockCategory::Luma4x4, 0));
    EXPECT_EQ(pending(kPx, kPy), 15);
    // The byte stands at 15 after one luma block. A chroma block means luma is over, so what is
    // left is waived, and the wrong sign given here must not count.
    EXPECT_EQ(rules.onResidualBlock(markedBlock(BlockCategory::ChromaDc, 26, kPx, SliceKind::P, false)),
              BlockOutcome::Cleared);
    EXPECT_EQ(pending(kPx, kPy), 0);
    EXPECT_EQ(rules.result(), kValidationUnderWay);
}

TEST_F(MarkRulesTest, ABlockWithoutCoefficientsWaivesWhateverItsKind) {
    for (const BlockCategory category : {BlockCategory::Luma4x4, BlockCategory::Intra16x16Ac,
                                         BlockCategory::ChromaAc, BlockCategory::Luma8x8Part}) {
        // Starting the picture again puts the byte back to 16; without this the second category
        // would find it at 0 and prove nothing.
        startPicture(SliceKind::P);
        rules.onMacroblock(macroblock(kPx, kPy, MacroblockKind::Inter, 0, 15, 2));
        EXPECT_EQ(rules.onResidualBlock(block(category, kDesignatedBlock, 0, 0, 0, 0)),
                  BlockOutcome::Cleared);
        EXPECT_EQ(pending(kPx, kPy), 0);
    }
}

// Without an uncoded quadrant or a chroma block to clear it, the byte reaches 0 only by 16 single
// steps, one for each luma 4x4 block.
TEST_F(MarkRulesTest, SixteenBlocksThatCannotCarryAMarkCountTheByteDown) {
    startPicture(SliceKind::P);
    rules.onMacroblock(macroblock(kPx, kPy, MacroblockKind::Inter, 1, 15, 0));
    for (int n = 0; n < 16; ++n) {
        rules.onResidualBlock(plainBlock(BlockCategory::Luma4x4, n));
    }
    EXPECT_EQ(pending(kPx, kPy), 0);
}

TEST_F(MarkRulesTest, WrongThenRightGivesTwoWithTheByteCleared) {
    startPicture(SliceKind::P);
    rules.onMacroblock(macroblock(kPx, kPy, MacroblockKind::Inter, 0, 15, 0));
    EXPECT_EQ(rules.onResidualBlock(markedBlock(BlockCategory::Luma4x4, 0, kPx, SliceKind::P, false)),
              BlockOutcome::Mismatched);
    // CountedDown shows that the byte outlived the mismatch, since a cleared byte would give
    // NotExamined. The later match clears it, but the recorded mismatch stays.
    EXPECT_EQ(rules.onResidualBlock(plainBlock(BlockCategory::Luma4x4, 1)), BlockOutcome::CountedDown);
    EXPECT_EQ(rules.onResidualBlock(markedBlock(BlockCategory::Luma4x4, 2, kPx, SliceKind::P, true)),
              BlockOutcome::Matched);
    EXPECT_EQ(pending(kPx, kPy), 0);
    EXPECT_EQ(rules.result(), kValidationMismatch);
}

TEST_F(MarkRulesTest, InterBlocksAreComparedInGridStepsOfTheColumn) {
    // Column 3 with parameter 3 lies in grid column 1, whose sign is the opposite of column 0's.
    startPicture(SliceKind::P, 3);
    // Column 3 divided by grid step 3 gives 1, column 0 gives 0. Comparing by the raw column would
    // go wrong at other steps, so the helper and the rules must both count in grid steps.
    rules.onMacroblock(macroblock(3, 0, MacroblockKind::Inter, 0, 15, 0));
    EXPECT_EQ(rules.onResidualBlock(markedBlock(BlockCategory::Luma4x4, 0, 3, SliceKind::P, true, 3)),
              BlockOutcome::Matched);
    EXPECT_NE(expectedSignInP(3, 3), expectedSignInP(3, 0));
}

TEST_F(MarkRulesTest, SkippedMacroblocksAreWaived) {
    startPicture(SliceKind::P);
    // A skipped macroblock brings no macroblock or residual event, so this call is the only chance
    // to clear its byte.
    rules.onSkip(kPy * kWidth + kPx, kPx, kPy);
    EXPECT_EQ(pending(kPx, kPy), 0);
}

TEST_F(MarkRulesTest, IPcmLeavesItsByteAndThePictureReportsThree) {
    startPicture(SliceKind::I);
    rules.onMacroblock(macroblock(kIx, kIy, MacroblockKind::IntraPcm, 25, 0, 0));
    EXPECT_EQ(pending(kIx, kIy), 16);
    rules.settle();
    EXPECT_EQ(rules.result(), kValidationMarksMissing);
}

TEST_F(MarkRulesTest, BSlicesExpectNothingAndCompareNothing) {
    startPicture(SliceKind::B);
    EXPECT_TRUE(std::all_of(rules.map().begin(), rules.map().end(), [](std::uint8_t b) { return b == 0; }));
    rules.onMacroblock(macroblock(kPx, kPy, MacroblockKind::Inter, 1, 15, 0));
    // Any outcome but Mismatched will do. With an empty map nothing is owed, so settle reports the
    // picture as valid rather than unmarked.
    EXPECT_NE(rules.onResidualBlock(markedBlock(BlockCategory::Luma4x4, 0, kPx, SliceKind::P, false)),
              BlockOutcome::Mismatched);
    rules.settle();
    EXPECT_EQ(rules.result(), kValidationValid);
}

TEST_F(MarkRulesTest, TheGridsCoverWhatTheConstantsSay) {
    for (int parameter = 1; parameter <= 7; ++parameter) {
        startPicture(SliceKind::P, parameter);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                const bool expected =
                    x % static_cast<std::uint32_t>(gridStep(parameter)) == kPGridOriginColumn &&
                    y % static_cast<std::uint32_t>(gridStep(parameter)) == kPGridOriginRow;
                EXPECT_EQ(pending(x, y) != 0, expected) << parameter << " " << x << "," << y;
            }
        }
        startPicture(SliceKind::I, parameter);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            const std::uint32_t start = y + 1 == kHeight ? kIGridStartColumnLastRow : kIGridStartColumn;
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                EXPECT_EQ(pending(x, y) != 0, x >= start) << x << "," << y;
            }
        }
    }
}

TEST_F(MarkRulesTest, ParametersOutsideOneToSevenAreUnmarked) {
    // The values just outside the range on both sides, and a negative one. Settle must keep the
    // unmarked verdict and not turn an empty map into a valid one.
    for (const int parameter : {0, 8, -1}) {
        startPicture(SliceKind::I, parameter);
        EXPECT_EQ(rules.result(), kValidationUnmarked);
        EXPECT_TRUE(
            std::all_of(rules.map().begin(), rules.map().end(), [](std::uint8_t b) { return b == 0; }));
        rules.settle();
        EXPECT_EQ(rules.result(), kValidationUnmarked);
    }
}

TEST_F(MarkRulesTest, FieldFramesMarkOnlyTheRowsOfOneField) {
    // frame_mbs_only_flag 0 without field pictures: 2H rows, the grid in rows 0..H-1.
    rules.beginPicture(SliceKind::I, 3, kWidth, 2 * kHeight, kHeight);
    rules.beginSlice(SliceKind::I, 3);
    for (std::uint32_t y = kHeight; y < 2 * kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            EXPECT_EQ(rules.map()[y * kWidth + x], 0);
        }
    }
    // The grid's last row is counted from the field height: row 5 of the 12 in the map, not row
    // 11.
    EXPECT_NE(rules.map()[(kHeight - 1) * kWidth + kIGridStartColumnLastRow], 0);
}

// Intra 16x16 macroblocks without coefficients from address `from` to the end of the picture.
void coverWithIntra16x16(MarkRules& rules, std::uint32_t from) {
    // Each pair of events leaves its byte at 0. The DC block is sent even when it has no
    // coefficients, as CAVLC does for Intra 16x16, and a block without coefficients waives the
    // macroblock.
    for (std::uint32_t address = from; address < kWidth * kHeight; ++address) {
        rules.onMacroblock(
            macroblock(address % kWidth, address / kWidth, MacroblockKind::Intra16x16, 1, 0, 0));
        rules.onResidualBlock(block(BlockCategory::Intra16x16Dc, 25, 0, 0, 0, 0));
    }
}

// A picture of several slices is judged slice by slice: a second slice neither makes the first
// slice's confirmed marks pending again nor forgets its mismatch.
TEST_F(MarkRulesTest, SeveralSlicesKeepEachOthersOutcome) {
    startPicture(SliceKind::I);
    rules.onMacroblock(macroblock(kIx, 0, MacroblockKind::IntraNxN, 0, 15, 0));
    rules.onResidualBlock(markedBlock(BlockCategory::Luma4x4, kDesignatedBlock, kIx, SliceKind::I, true));
    rules.beginSlice(SliceKind::I, 3);
    EXPECT_EQ(pending(kIx, 0), 0);
    coverWithIntra16x16(rules, kIx + 1);
    rules.settle();
    EXPECT_EQ(rules.result(), kValidationValid);

    // The same sequence with a wrong sign. Address 1 is still pending when the second slice
    // begins, and the mismatch has to survive both the new slice and settle.
    startPicture(SliceKind::I);
    rules.onMacroblock(macroblock(kIx, 0, MacroblockKind::IntraNxN, 0, 15, 0));
    rules.onResidualBlock(markedBlock(BlockCategory::Luma4x4, kDesignatedBlock, kIx, SliceKind::I, false));
    rules.beginSlice(SliceKind::I, 3);
    coverWithIntra16x16(rules, kIx + 1);
    rules.settle();
    EXPECT_EQ(rules.result(), kValidationMismatch);
}

TEST_F(MarkRulesTest, GridMacroblocksNoSliceReachedStayPending) {
    startPicture(SliceKind::I);
    // Addresses 1 to 7 keep their bytes, so settle reports missing marks although every macroblock
    // that did arrive was in order.
    coverWithIntra16x16(rules, kWidth);  // a slice that starts at row 1: row 0 was lost
    rules.settle();
    EXPECT_EQ(rules.result(), kValidationMarksMissing);
}

TEST_F(MarkRulesTest, AMarkedSliceTurnsAnUnmarkedPictureIntoACheckedOne) {
    startPicture(SliceKind::P, 0);
    EXPECT_EQ(rules.result(), kValidationUnmarked);
    // The slice's own parameter counts, not only the picture's: the verdict moves from unmarked to
    // under way, and the grid macroblock that follows owes a full 16.
    rules.beginSlice(SliceKind::P, 3);
    EXPECT_EQ(rules.result(), kValidationUnderWay);
    rules.onMacroblock(macroblock(kPx, kPy, MacroblockKind::Inter, 0, 15, 0));
    EXPECT_EQ(pending(kPx, kPy), 16);
}

// The parser may leave a slice's rest unread once the rules ask it to stop: that must never come
// before a macroblock that could still be pending or be judged. Each macroblock from address 0
// on is one without residual, which settles its byte; the first stop must come where the last
// byte that was or could become pending has been settled.
struct StopCase {
    // Picture and slice carry their own kind and parameter, since the stop has to respect both
    // grids; firstStop is the address after whose event stopRequested must first be true.
    const char* name;
    SliceKind pictureKind;
    int pictureParameter;
    SliceKind sliceKind;
    int sliceParameter;
    std::uint32_t firstStop;
};

class StopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopTest, TheFirstStopFollowsTheLastMacroblockThatCouldChangeTheVerdict) {
    const StopCase& c = GetParam();
    MarkRules rules;
    rules.beginPicture(c.pictureKind, c.pictureParameter, kWidth, kHeight, kHeight);
    rules.beginSlice(c.sliceKind, c.sliceParameter);
    // One past the last address, so a run in which the rules never ask to stop fails the
    // comparison below instead of passing by chance.
    std::uint32_t stop = kWidth * kHeight;
    for (std::uint32_t address = 0; address < kWidth * kHeight; ++address) {
        rules.onMacroblock(macroblock(
            address % kWidth, address / kWidth,
            c.sliceKind == SliceKind::I ? MacroblockKind::IntraNxN : MacroblockKind::Inter, 0, 0, 0));
        // Asked after every macroblock, because a stop that comes too early is as wrong as one
        // that comes too late.
        if (rules.stopRequested()) {
            stop = address;
            break;
        }
    }
    EXPECT_EQ(stop, c.firstStop);
    // Checks the promise itself, apart from the expected number: nothing after the stop may still
    // be pending, or leaving the rest unread would lose a mark.
    for (std::uint32_t address = stop + 1; address < kWidth * kHeight; ++address) {
        EXPECT_EQ(rules.map()[address], 0) << address;
    }
}

// 8 x 6 macroblocks. Mark 3: P grid rows 0 and 3, columns 0, 3 and 6, the last at 3 * 8 + 6.
// Mark 7: only (0, 0) and (7, 0). The I grid reaches the last macroblock.
INSTANTIATE_TEST_SUITE_P(
    MarkRules, StopTest,
    ::testing::Values(StopCase{"PInP", SliceKind::P, 3, SliceKind::P, 3, 30},
                      StopCase{"PInPStepSeven", SliceKind::P, 7, SliceKind::P, 7, 7},
                      StopCase{"IInI", SliceKind::I, 3, SliceKind::I, 3, 47},
                      StopCase{"PInAnIPictureWhoseGridStaysPendingToTheEnd", SliceKind::I, 3, SliceKind::P, 3,
                               47},
                      StopCase{"UnmarkedSliceInAMarkedPicture", SliceKind::P, 3, SliceKind::P, 0, 30},
                      StopCase{"StepSevenSliceInAStepThreePicture", SliceKind::P, 3, SliceKind::P, 7, 30},
                      StopCase{"UnmarkedPicture", SliceKind::P, 0, SliceKind::P, 0, 0}),
    [](const ::testing::TestParamInfo<StopCase>& stopCase) { return stopCase.param.name; });

TEST_F(MarkRulesTest, ASizeChangeMakesTheMapAnew) {
    startPicture(SliceKind::I);
    EXPECT_EQ(rules.map().size(), kWidth * kHeight);
    // From 8 x 6 to 3 x 2: the map must shrink from 48 bytes to 6, and the width must follow,
    // since addresses are computed from it.
    rules.beginPicture(SliceKind::I, 3, 3, 2, 2);
    EXPECT_EQ(rules.map().size(), 6u);
    EXPECT_EQ(rules.width(), 3u);
}

// A caller may ask for the result before the first picture, so the rules need a defined answer and
// an empty map from construction on.
TEST(MarkRulesStart, TheResultBeforeAnyPictureIsZero) {
    MarkRules rules;
    EXPECT_EQ(rules.result(), kValidationUnderWay);
    EXPECT_TRUE(rules.map().empty());
}

}  // namespace
}  // namespace watermark

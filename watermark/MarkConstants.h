#pragma once

#include <cstdint>

// The constants of the video mark, defined here and nowhere else: the decoder-side validator
// (MarkRules), the exported detector (ParsingData) and the test marker (tools/h264mark) all take
// them from this header.
//
// The values are ours. They only make our own streams consistent with our own checks: a
// recorder that marks its streams with other values is rejected by these checks, and real
// recorders' marks pass only once the recorders' values replace the ones below.
namespace watermark {

// A mark parameter (the 3-bit value of NAL unit type 25) of 1 to 7 marks a stream; any other
// value stands for a stream without mark.
constexpr bool isMarkedParameter(int markParameter) {
    return markParameter >= 1 && markParameter <= 7;
}

// nStep, the spacing in macroblocks of the P-slice grid, for a mark parameter of 1 to 7.
constexpr int gridStep(int markParameter) {
    return markParameter < 1 ? 1 : markParameter;
}

// The P-slice grid starts at this macroblock row and column and repeats every gridStep().
constexpr std::uint32_t kPGridOriginRow = 0;
constexpr std::uint32_t kPGridOriginColumn = 0;

// The I-slice grid covers every row; a row is marked from its start column to its end. The
// bottom row (H - 1) has a start column of its own.
constexpr std::uint32_t kIGridStartColumn = 1;
constexpr std::uint32_t kIGridStartColumnLastRow = 0;

// The designated block: the luma 4x4 block (luma4x4BlkIdx, the decoding order of H.264 6.4.3)
// that carries the mark of an intra macroblock. Index 3 lies at pixel offset (4, 4) of the
// macroblock.
constexpr int kDesignatedBlock = 3;

// A block can carry a mark when it has at least one trailing one and its last non-zero
// coefficient (scan position TotalCoeff + total_zeros - 1) lies beyond this position.
constexpr int kDesignatedScanPosition = 2;

constexpr bool canCarryMark(int totalCoeff, int trailingOnes, int totalZeros) {
    return trailingOnes > 0 && totalCoeff + totalZeros - 1 > kDesignatedScanPosition;
}

// The mark is the sign of the trailing one whose sign flag is read first (the highest-frequency
// trailing one): +1 for a flag of 0, -1 for a flag of 1.
constexpr int markSign(int firstTrailingOneSignFlag) {
    return firstTrailingOneSignFlag != 0 ? -1 : +1;
}

// The sign flag that writes a given mark sign.
constexpr int signFlagFor(int sign) {
    return sign < 0 ? 1 : 0;
}

// Parity rules: in I slices the macroblock column decides, in P slices the column counted in
// grid steps. Even gives +1, odd gives -1.
constexpr int expectedSignInI(std::uint32_t mbX) {
    return (mbX % 2 == 0) ? +1 : -1;
}
constexpr int expectedSignInP(int markParameter, std::uint32_t mbX) {
    return ((mbX / static_cast<std::uint32_t>(gridStep(markParameter))) % 2 == 0) ? +1 : -1;
}

// Grid membership. heightInMapUnits is H = PicHeightInMapUnits; rows at or below H are never
// part of a grid.
constexpr bool isOnPGrid(int markParameter, std::uint32_t mbX, std::uint32_t mbY, std::uint32_t widthInMbs,
                         std::uint32_t heightInMapUnits) {
    const auto step = static_cast<std::uint32_t>(gridStep(markParameter));
    return mbX < widthInMbs && mbY < heightInMapUnits && mbX >= kPGridOriginColumn &&
           mbY >= kPGridOriginRow && (mbX - kPGridOriginColumn) % step == 0 &&
           (mbY - kPGridOriginRow) % step == 0;
}
constexpr bool isOnIGrid(std::uint32_t mbX, std::uint32_t mbY, std::uint32_t widthInMbs,
                         std::uint32_t heightInMapUnits) {
    if (mbX >= widthInMbs || mbY >= heightInMapUnits) {
        return false;
    }
    const std::uint32_t start = (mbY + 1 == heightInMapUnits) ? kIGridStartColumnLastRow : kIGridStartColumn;
    return mbX >= start;
}

}  // namespace watermark

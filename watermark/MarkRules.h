#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "watermark/MarkConstants.h"
#include "watermark/SliceEvents.h"
#include "watermark/SyntaxTypes.h"
#include "watermark/ValidationResult.h"

namespace watermark {

// What a residual block did to its macroblock's pending byte.
enum class BlockOutcome : std::uint8_t {
    NotExamined,  // not the block the check looks at, or nothing pending
    Cleared,      // waived: no coefficients, a block that is never checked, or one that cannot carry a mark
    CountedDown,  // a P-slice block that cannot carry a mark, under the every-block check
    Matched,      // the mark has the expected sign: confirmed
    Mismatched,   // the mark has the wrong sign: the picture's result is 2, the byte stays
};

// The mark check of one picture: the pending map WM_table (one byte per macroblock, index
// y * W + x, W = PicWidthInMbs) and the picture's result WM_result, driven by the slice
// parser's events. It holds no bitstream; event sequences drive it directly in tests.
//
// A picture's first slice clears the map, sets the result to 0 (marked) or 4 (unmarked) and
// lays out the grid of its slice type over the whole picture. Every parsed slice then sets each
// macroblock it reaches to 16 (on its own grid) or 0 before the checks run, so a picture of
// several slices is judged slice by slice and keeps a mismatch of any slice. Grid macroblocks no
// slice reached stay pending. settle() turns a result of 0 into 1 or 3.
class MarkRules {
public:
    MarkRules() = default;

    // W = widthInMbs, frameHeightInMbs sizes the map, H = heightInMapUnits bounds the grids.
    // The map is made anew when the size changes.
    void beginPicture(SliceKind kind, int markParameter, std::uint32_t widthInMbs,
                      std::uint32_t frameHeightInMbs, std::uint32_t heightInMapUnits);
    // Each slice of the picture, the first included, before its macroblocks.
    void beginSlice(SliceKind kind, int markParameter);

    void onMacroblock(const MacroblockEvent& event) {
        _index = event.y * _width + event.x;
        _mbX = event.x;
        _codedMbType = event.codedMbType;
        _WM_table[_index] = expectsMark(event.x, event.y) ? kPending : 0;
        if (event.kind == MacroblockKind::IntraPcm) {
            return;  // I_PCM leaves its byte: a grid I_PCM macroblock stays pending
        }
        if (event.kind != MacroblockKind::Intra16x16 && event.lumaPattern == 0 && event.chromaPattern == 0) {
            _WM_table[_index] = 0;
        }
    }
    // Asked after onMacroblock(): a macroblock whose byte is not pending can change nothing
    // any more, so the parser need not report its blocks.
    bool needsResidualBlocks() const { return _WM_table[_index] != 0; }
    void onSkip(std::uint32_t address, std::uint32_t, std::uint32_t) { _WM_table[address] = 0; }
    void onUncodedQuadrant(int) { _WM_table[_index] = 0; }
    // Inlined into each of the parser's block readers, where the category is a constant: the
    // check's choice by category is settled there instead of branched on for every block.
    [[gnu::always_inline]] inline BlockOutcome onResidualBlock(const ResidualBlockEvent& block);
    // Past the slice grid's last macroblock nothing the slice holds can change the verdict or
    // the map, once no byte after the current one is pending: every macroblock still to come is
    // off the grid and would only set its byte to 0. The parser may then leave the slice's rest
    // unread.
    bool stopRequested() const { return _index >= _lastGridIndex && restIsSettled(); }

    // The end of a picture the decoder accepted: a result of 0 becomes 3 when a byte of rows
    // 0..H-1, columns 0..W-1 is still pending, else 1. Other results stay.
    void settle();
    // The end of a picture the decoder accepted but no slice of which could be read: 3 under a
    // marked parameter, 4 otherwise.
    void settleUnchecked(int markParameter) {
        _WM_result = isMarkedParameter(markParameter) ? kValidationMarksMissing : kValidationUnmarked;
    }

    int result() const { return _WM_result; }
    std::span<const std::uint8_t> map() const { return _WM_table; }
    std::uint32_t width() const { return _width; }
    std::uint32_t heightInMapUnits() const { return _heightInMapUnits; }
    std::size_t mapCapacity() const { return _WM_table.capacity(); }

private:
    static constexpr std::uint8_t kPending = 16;  // one count per luma 4x4 block
    static constexpr std::uint8_t kCheckNone = 0;
    static constexpr std::uint8_t kCheckDesignated = 0xFF;
    static constexpr std::uint8_t kCheckEvery = 16;

    // Grid membership and expected signs come from tables of columns and of the slice's rows, so
    // that no macroblock costs a division or a branch: the grid's pattern over the picture is too
    // long to predict. A row holds the column flag of the slice's grid that marks it (none for
    // an unmarked slice, a slice of another kind, or a row past H), so a macroblock is on the
    // grid when its column has that flag.
    bool expectsMark(std::uint32_t x, std::uint32_t y) const { return (_columns[x] & _rows[y]) != 0; }
    void layOutTables();
    void layOutRows();
    // The last macroblock of the map that the current slice's grid expects a mark in; 0 when
    // it expects none.
    void findLastGridIndex();
    bool restIsSettled() const;

    [[gnu::always_inline]] std::uint8_t checkCode(const ResidualBlockEvent& block) const {
        switch (block.category) {
            case BlockCategory::Intra16x16Ac:
                return kCheckDesignated;
            case BlockCategory::Luma4x4:
                return _codedMbType < 5 ? kCheckEvery : kCheckDesignated;
            default:
                return kCheckNone;
        }
    }

    static constexpr std::uint8_t kOnPGrid = 1;
    static constexpr std::uint8_t kNegativeInP = 2;
    static constexpr std::uint8_t kNegativeInI = 4;
    static constexpr std::uint8_t kOnIGrid = 8;          // from the I grid's start column
    static constexpr std::uint8_t kOnIGridLastRow = 16;  // from the bottom row's start column

    std::vector<std::uint8_t> _WM_table;
    int _WM_result = kValidationUnderWay;
    // per column: kOnPGrid, kNegativeInP, kNegativeInI, kOnIGrid, kOnIGridLastRow
    std::vector<std::uint8_t> _columns;
    std::vector<std::uint8_t> _pGridRows;  // per row: on the P grid
    std::vector<std::uint8_t> _rows;       // per row: the column flag of the slice's grid, or 0
    std::uint32_t _width = 0;
    std::uint32_t _heightInMapUnits = 0;
    SliceKind _sliceKind = SliceKind::P;
    int _sliceParameter = 0;
    bool _sliceMarked = false;
    std::uint32_t _index = 0;
    std::uint32_t _lastGridIndex = 0;
    std::uint32_t _mbX = 0;
    std::uint32_t _codedMbType = 0;
};

inline BlockOutcome MarkRules::onResidualBlock(const ResidualBlockEvent& block) {
    std::uint8_t& pending = _WM_table[_index];
    const std::uint8_t code = checkCode(block);
    if (code == kCheckNone) {
        pending = 0;
        return BlockOutcome::Cleared;
    }
    // Whether a block has coefficients is as good as random; the blocks that decide something
    // are few. One well-predicted test lets all others through without a branch on their content.
    const bool intraSlice = _sliceKind == SliceKind::I;
    const bool empty = block.totalCoeff == 0;
    const bool other = (intraSlice | (code == kCheckDesignated)) & (block.n != kDesignatedBlock);
    const std::uint8_t before = pending;
    if (empty | other | (before == 0)) [[likely]] {
        pending = empty ? 0 : before;
        return empty ? BlockOutcome::Cleared : BlockOutcome::NotExamined;
    }
    if (!canCarryMark(block.totalCoeff, block.trailingOnes, block.totalZeros)) {
        if (code == kCheckEvery && !intraSlice) {
            --pending;
            return BlockOutcome::CountedDown;
        }
        pending = 0;
        return BlockOutcome::Cleared;
    }
    if (!intraSlice && _sliceKind != SliceKind::P) {
        return BlockOutcome::NotExamined;  // B, SP and SI blocks are never compared
    }
    const int expected = (_columns[_mbX] & (intraSlice ? kNegativeInI : kNegativeInP)) != 0 ? -1 : +1;
    if (markSign(block.firstSignFlag) == expected) {
        pending = 0;
        return BlockOutcome::Matched;
    }
    _WM_result = kValidationMismatch;
    return BlockOutcome::Mismatched;
}

}  // namespace watermark

/*
 * Builds the tables that turn the per-macroblock grid question into one AND of a column byte and a
 * row byte, and closes a picture's result at its end. The tables depend on each other in order:
 * layOutTables() fills the column flags and P rows, layOutRows() picks from them for the slice
 * kind, and findLastGridIndex() searches the product. beginPicture() must come first, because
 * beginSlice() reuses the dimensions and table sizes it sets.
 */
#include "watermark/MarkRules.h"

#include <algorithm>

namespace watermark {

void MarkRules::beginPicture(SliceKind kind, int markParameter, std::uint32_t widthInMbs,
                             std::uint32_t frameHeightInMbs, std::uint32_t heightInMapUnits) {
    const std::size_t size = std::size_t{widthInMbs} * frameHeightInMbs;
    if (_WM_table.size() != size) {
        _WM_table = std::vector<std::uint8_t>(size, 0);
    } else {
        std::fill(_WM_table.begin(), _WM_table.end(), std::uint8_t{0});
    }
    _width = widthInMbs;
    // Clamped so that the loops over H rows stay inside _rows and the map, which are sized by the
    // frame height.
    _heightInMapUnits = std::min(heightInMapUnits, frameHeightInMbs);
    _columns.resize(_width);
    _pGridRows.resize(frameHeightInMbs);
    _rows.resize(frameHeightInMbs);
    _sliceKind = kind;
    _sliceParameter = markParameter;
    _sliceMarked = isMarkedParameter(markParameter);
    layOutTables();
    layOutRows();
    findLastGridIndex();
    _WM_result = _sliceMarked ? kValidationUnderWay : kValidationUnmarked;
    if (!_sliceMarked) {
        return;
    }
    for (std::uint32_t y = 0; y < _heightInMapUnits; ++y) {
        const std::uint8_t row = _rows[y];
        if (row == 0) {
            continue;
        }
        std::uint8_t* const bytes = _WM_table.data() + std::size_t{y} * _width;
        for (std::uint32_t x = 0; x < _width; ++x) {
            bytes[x] = (_columns[x] & row) != 0 ? kPending : 0;
        }
    }
}

void MarkRules::layOutTables() {
    for (std::uint32_t x = 0; x < _width; ++x) {
        std::uint8_t flags = 0;
        // The origin row stands in for y, so this tests the column alone. With parameter 3,
        // columns 0, 3, 6 are flagged, and column 3 also gets kNegativeInP since 3 / 3 is odd.
        if (isOnPGrid(_sliceParameter, x, kPGridOriginRow, _width, _heightInMapUnits)) {
            flags |= kOnPGrid;
        }
        if (expectedSignInP(_sliceParameter, x) < 0) {
            flags |= kNegativeInP;
        }
        if (expectedSignInI(x) < 0) {
            flags |= kNegativeInI;
        }
        if (x >= kIGridStartColumn) {
            flags |= kOnIGrid;
        }
        if (x >= kIGridStartColumnLastRow) {
            flags |= kOnIGridLastRow;
        }
        _columns[x] = flags;
    }
    for (std::uint32_t y = 0; y < _pGridRows.size(); ++y) {
        _pGridRows[y] = isOnPGrid(_sliceParameter, kPGridOriginColumn, y, _width, _heightInMapUnits) ? 1 : 0;
    }
}

void MarkRules::layOutRows() {
    for (std::uint32_t y = 0; y < _rows.size(); ++y) {
        std::uint8_t flag = 0;
        // No height test is needed here: isOnPGrid() already left rows from H on at 0.
        if (_sliceMarked && _sliceKind == SliceKind::P) {
            flag = _pGridRows[y] != 0 ? kOnPGrid : 0;
        } else if (_sliceMarked && _sliceKind == SliceKind::I && y < _heightInMapUnits) {
            flag = y + 1 == _heightInMapUnits ? kOnIGridLastRow : kOnIGrid;
        }
        _rows[y] = flag;
    }
}

void MarkRules::beginSlice(SliceKind kind, int markParameter) {
    const bool changed = markParameter != _sliceParameter;
    _sliceKind = kind;
    _sliceParameter = markParameter;
    _sliceMarked = isMarkedParameter(markParameter);
    // The column flags and P rows depend on the parameter but not on the slice kind, so a change
    // of kind alone needs just the rows laid out again.
    if (changed) {
        layOutTables();
    }
    layOutRows();
    findLastGridIndex();
    // Only the unmarked result is lifted; a mismatch found in an earlier slice stays.
    if (_sliceMarked && _WM_result == kValidationUnmarked) {
        _WM_result = kValidationUnderWay;
    }
}

void MarkRules::findLastGridIndex() {
    _lastGridIndex = 0;
    if (!_sliceMarked || (_sliceKind != SliceKind::I && _sliceKind != SliceKind::P)) {
        return;
    }
    // Searches backwards, so the first hit is the last grid macroblock. For a P slice with
    // parameter 3, W = 8 and H = 5, row 4 is skipped and row 3, column 6 gives 3 * 8 + 6 = 30.
    for (std::uint32_t y = _heightInMapUnits; y-- > 0;) {
        if (_rows[y] == 0) {
            continue;
        }
        for (std::uint32_t x = _width; x-- > 0;) {
            if (expectsMark(x, y)) {
                _lastGridIndex = y * _width + x;
                return;
            }
        }
    }
}

bool MarkRules::restIsSettled() const {
    // At the map's last macroblock the span is empty, and none_of then yields true.
    const auto rest = std::span<const std::uint8_t>(_WM_table).subspan(_index + 1);
    return std::none_of(rest.begin(), rest.end(), [](std::uint8_t pending) { return pending != 0; });
}

void MarkRules::settle() {
    if (_WM_result != kValidationUnderWay) {
        return;
    }
    _WM_result = kValidationValid;
    for (std::uint32_t y = 0; y < _heightInMapUnits; ++y) {
        const auto row = std::span<const std::uint8_t>(_WM_table).subspan(std::size_t{y} * _width, _width);
        if (std::any_of(row.begin(), row.end(), [](std::uint8_t pending) { return pending != 0; })) {
            _WM_result = kValidationMarksMissing;
            return;
        }
    }
}

}  // namespace watermark

/*
 * Works out indicator columns and the pop-up camera from plain numbers, keeping nothing between
 * calls. The caller holds the states and pop-up camera of one fetch and hands them to updateMotion
 * at the next.
 */
#include "monitor/DvrStatus.h"

#include <algorithm>

namespace monitor {

namespace {

bool bitSet(std::uint32_t mask, int row) {
    return ((mask >> row) & 1U) != 0;
}

}  // namespace

int clampRowCount(int count) {
    return std::clamp(count, 0, kDvrRows);
}

ColumnStates columnStates(int count, std::uint32_t mask) {
    ColumnStates states{};
    const int rows = clampRowCount(count);
    for (int row = 0; row < kDvrRows; ++row) {
        // With count 4 and mask 0x15, rows 0 and 2 are on, 1 and 3 off; bit 4 is ignored.
        if (row >= rows) {
            states[row] = IndicatorState::notPresent;
        } else {
            states[row] = bitSet(mask, row) ? IndicatorState::on : IndicatorState::off;
        }
    }
    return states;
}

MotionUpdate updateMotion(const ColumnStates& before, int count, std::uint32_t mask, int previousPopup,
                          bool popupChecked) {
    MotionUpdate update{columnStates(count, mask), -1};
    int started = -1;
    int lastActive = -1;
    for (int row = 0; row < clampRowCount(count); ++row) {
        if (bitSet(mask, row)) {
            // Rows ascend, so the last match wins. If row 2 was on and bits 2 and 5 are set, 5 has
            // started.
            if (before[row] != IndicatorState::on) {
                started = row;
            }
            lastActive = row;
        }
    }
    int candidate = started;
    if (candidate < 0) {
        // The range test guards the index, as previousPopup is -1 when nothing was popped up.
        const bool previousStillMoves = previousPopup >= 0 && previousPopup < kDvrRows &&
                                        update.states[previousPopup] == IndicatorState::on;
        candidate = previousStillMoves ? previousPopup : lastActive;
    }
    update.popupCamera = popupChecked ? candidate : -1;
    return update;
}

}  // namespace monitor

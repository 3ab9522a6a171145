#pragma once

#include <array>
#include <cstdint>

// The DVR status panel's columns as numbers: which image each row's indicator shows for a count
// and a bit mask from the recorder, and which camera the motion column asks to pop up.
namespace monitor {

inline constexpr int kDvrRows = 16;

// The image an indicator shows.
enum class IndicatorState : int { off = 1, notPresent = 2, on = 3 };

using ColumnStates = std::array<IndicatorState, kDvrRows>;

// A count from the recorder as a number of rows: below 0 none, above 16 all.
int clampRowCount(int count);

// Rows below count are on where their bit of mask is set, else off; the rest are not present.
ColumnStates columnStates(int count, std::uint32_t mask);

struct MotionUpdate {
    ColumnStates states{};
    // The camera to pop up, or -1 for none.
    int popupCamera = -1;
};

// The motion column after a status fetch, from its states before the fetch and the camera popped
// up before it. A camera whose motion has just begun wins, the highest-numbered first; else the
// camera already popped up keeps its place while it moves; else the highest-numbered camera in
// motion. An unchecked pop-up box chooses none.
MotionUpdate updateMotion(const ColumnStates& before, int count, std::uint32_t mask, int previousPopup,
                          bool popupChecked);

}  // namespace monitor

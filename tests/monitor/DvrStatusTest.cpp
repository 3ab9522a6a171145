// The DVR status panel's columns and its motion pop-up choice, fetch after fetch.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "monitor/DvrStatus.h"
#include "tests/monitor/CameraMask.h"

namespace monitor {
namespace {

// One letter per row: '-' off, '.' not present, '#' on.
std::string picture(const ColumnStates& states) {
    // Row 0 comes first in the text. A state that is neither on nor off becomes a dot, so a failed
    // comparison shows the column at a glance.
    std::string text;
    for (const IndicatorState state : states) {
        text += state == IndicatorState::on ? '#' : state == IndicatorState::off ? '-' : '.';
    }
    return text;
}

using testing::cameras;

TEST(DvrColumns, RowsPastTheCountAreNotPresentAndCountsAreBounded) {
    struct Case {
        int count;
        std::uint32_t mask;
        const char* expected;
    };
    // Bit n stands for row n: 0b0101 with a count of 4 lights rows 0 and 2, and 0x8001 the first
    // and last of 16. In 0xFFF0 the set bits all lie past row 3, so the four present rows stay
    // off.
    const Case cases[] = {
        {4, 0b0101, "#-#-............"},  {1, 0xFFFF, "#..............."},
        {0, 0xFFFF, "................"},  {-3, 0xFFFF, "................"},
        {16, 0x8001, "#--------------#"}, {40, 0xFFFFFFFF, "################"},
        {4, 0xFFF0, "----............"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(picture(columnStates(c.count, c.mask)), c.expected) << "count " << c.count;
    }
}

TEST(DvrMotion, NewMotionWinsThenThePoppedUpCameraKeepsItsPlaceWhileItMoves) {
    // One poll result with the box's position at that time. The expected pop-up is an index from
    // 0, or -1 for none.
    struct Fetch {
        const char* name;
        std::uint32_t mask;
        bool checked;
        int expectedPopup;
    };
    // Each fetch starts from the states and pop-up the one before left.
    const std::vector<std::vector<Fetch>> journeys = {
        {{"3 and 7 start: the higher wins", cameras({3, 7}), true, 6},
         {"7 still moves and 2 starts: 2 wins", cameras({2, 3, 7}), true, 1}},
        {{"3 and 7 start", cameras({3, 7}), true, 6}, {"7 stopped, 3 still moves: 3", cameras({3}), true, 2}},
        {{"3 and 7 start", cameras({3, 7}), true, 6},
         {"7 still moves, nothing new: 7 again", cameras({3, 7}), true, 6},
         {"and again", cameras({3, 7}), true, 6}},
        {{"2 and 5 move", cameras({2, 5}), true, 4},
         {"the popped-up camera 5 stopped, 2 moves", cameras({2}), true, 1},
         {"5 starts again", cameras({2, 5}), true, 4}},
        {{"nothing moves", 0, true, -1}},
        {{"box unchecked", cameras({3, 7}), false, -1},
         {"checked, 3 and 7 still move: the highest", cameras({3, 7}), true, 6}},
        {{"motion past the count is ignored", cameras({3, 10}), true, 2}},
    };
    for (const auto& journey : journeys) {
        // Eight rows, all off, and no pop-up, so any camera moving in the first fetch counts as
        // new. Camera 10 lies past these eight and is not chosen.
        ColumnStates states = columnStates(8, 0);
        int popup = -1;
        for (const Fetch& fetch : journey) {
            // The choice needs the states before this fetch to tell new motion from lasting
            // motion, so both results are fed back below.
            const MotionUpdate update = updateMotion(states, 8, fetch.mask, popup, fetch.checked);
            EXPECT_EQ(update.popupCamera, fetch.expectedPopup) << fetch.name;
            // The column follows the mask whether the box is checked or not. That is why cameras 3
            // and 7 are no longer new once the box gets checked, and the highest moving one is
            // taken.
            EXPECT_EQ(update.states, columnStates(8, fetch.mask)) << fetch.name;
            states = update.states;
            popup = update.popupCamera;
        }
    }
}

// Indexes 16, 40 and -5 lie outside the 16 rows. Since each row was already on, nothing is new
// either, and the choice falls to the highest moving camera: mask 0x0003 gives index 1.
TEST(DvrMotion, APreviousPopupOutOfRangeIsNeverRead) {
    const ColumnStates on = columnStates(16, 0xFFFF);
    for (const int previous : {16, 40, -5}) {
        EXPECT_EQ(updateMotion(on, 16, 0x0003, previous, true).popupCamera, 1) << previous;
    }
}

}  // namespace
}  // namespace monitor

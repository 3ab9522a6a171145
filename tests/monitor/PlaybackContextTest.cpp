// The main window's playback record: the eleven buttons' state machine and the buttons it shows,
// the day a recording calendar opens on with and without a pending jump, and the range of a
// Play request.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <vector>

#include "monitor/PlaybackContext.h"
#include "seams/MainMessages.h"

namespace monitor {
namespace {

using foundation::Date;
using foundation::DateTime;
using R = PlaybackResult;

// One cell of the transition table: the fields that change (nothing: kept) and the result.
// doubles: the speed doubles, and at 32 returns to normal speed.
struct Cell {
    // These three hold the value after the command; an empty one takes the value from the starting
    // state, which is different from an explicit 0.
    std::optional<int> state;
    std::optional<int> speed;
    std::optional<int> forward;
    R result = R::ignored;
    bool doubles = false;
};

// With its fields empty and the default result, expected() gives back the starting state unchanged
// and R::ignored.
constexpr Cell kIgnored{};
// The three fields stay empty because expected() works out the new state from the old speed before
// it would read them.
constexpr Cell kFaster{std::nullopt, std::nullopt, std::nullopt, R::play, true};

struct Row {
    std::uint32_t command;
    // Indexed by playState itself, so the order 0, 1, 2 must hold.
    std::array<Cell, 3> cells;  // from stopped, playing, fast
};

// The table as the buttons are meant to behave.
const std::vector<Row> kTable = {
    {4122, {Cell{{}, {}, 0, R::jumpToEnd}, Cell{0, 0, 0, R::jumpToEnd}, Cell{0, 0, 0, R::jumpToEnd}}},
    {4123, {kIgnored, kIgnored, kFaster}},
    {4124, {Cell{1, 1, 0, R::play}, Cell{{}, {}, 0, R::play}, Cell{1, 1, 0, R::play}}},
    {4125, {kIgnored, Cell{2, 2, {}, R::play}, kIgnored}},
    {4126, {Cell{{}, {}, 0, R::step}, Cell{0, 0, 0, R::step}, Cell{0, 0, 0, R::step}}},
    {4127, {Cell{{}, {}, {}, R::pause}, Cell{0, 0, {}, R::pause}, Cell{0, 0, {}, R::pause}}},
    {4128, {Cell{{}, {}, 1, R::step}, Cell{0, 0, 1, R::step}, Cell{0, 0, 1, R::step}}},
    {4129, {Cell{1, 1, 1, R::play}, Cell{{}, {}, 1, R::play}, Cell{1, 1, 1, R::play}}},
    {4130, {kIgnored, Cell{2, 2, {}, R::play}, kIgnored}},
    {4131, {kIgnored, kIgnored, kFaster}},
    {4132, {Cell{{}, {}, 1, R::jumpToEnd}, Cell{0, 0, 1, R::jumpToEnd}, Cell{0, 0, 1, R::jumpToEnd}}},
    // Commands that are not playback buttons.
    {4121, {kIgnored, kIgnored, kIgnored}},
    {4133, {kIgnored, kIgnored, kIgnored}},
    {0, {kIgnored, kIgnored, kIgnored}},
};

// Turns a table cell into the full transition for one starting state, so that one cell can serve
// both directions and every fast speed.
PlaybackTransition expected(const Cell& cell, const PlaybackControlState& from) {
    if (cell.doubles) {
        // Past the top speed the state goes back to playing as well: {2, 32, 1} becomes {1, 1, 1},
        // while {2, 4, 1} becomes {2, 8, 1}.
        if (from.speed >= 32) {
            return {{1, 1, from.forward}, cell.result};
        }
        return {{2, from.speed * 2, from.forward}, cell.result};
    }
    // The fast cell {2, 2, {}} applied to {1, 1, 0} gives {2, 2, 0}: still backward, now at double
    // speed.
    return {{cell.state.value_or(from.playState), cell.speed.value_or(from.speed),
             cell.forward.value_or(from.forward)},
            cell.result};
}

// Every state the machine can stand in: both directions, and every fast speed.
std::vector<PlaybackControlState> statesOf(int playState) {
    std::vector<PlaybackControlState> states;
    // Speed is tied to the play state: 0 when stopped, 1 when playing, a power of two from 2 to 32
    // when fast. That makes 2, 2 and 10 states over both directions.
    const std::vector<int> speeds = playState == 0   ? std::vector<int>{0}
                                    : playState == 1 ? std::vector<int>{1}
                                                     : std::vector<int>{2, 4, 8, 16, 32};
    for (const int forward : {0, 1}) {
        for (const int speed : speeds) {
            states.push_back({playState, speed, forward});
        }
    }
    return states;
}

TEST(PlaybackButtons, EveryCommandFromEveryStateFollowsTheTable) {
    for (const Row& row : kTable) {
        for (int playState = 0; playState < 3; ++playState) {
            for (const PlaybackControlState& from : statesOf(playState)) {
                // Compares the new state and the result together, so an ignored command that still
                // changed the state would fail. The 14 rows over 14 states make 196 checks.
                EXPECT_EQ(playbackTransition(from, row.command), expected(row.cells[playState], from))
                    << "command " << row.command << " from state " << from.playState << ", speed "
                    << from.speed << ", forward " << from.forward;
            }
        }
    }
}

TEST(PlaybackButtons, AStateOutsideTheThreeIgnoresEveryCommand) {
    // Play state 3 has no column in the table, so the expectation is written directly: the same
    // state back, and R::ignored.
    const PlaybackControlState odd{3, 4, 1};
    for (std::uint32_t command = 4122; command <= 4132; ++command) {
        EXPECT_EQ(playbackTransition(odd, command), (PlaybackTransition{odd, R::ignored})) << command;
    }
}

// Pressing whichever button stands in the play button's place.
TEST(PlaybackButtons, TheFastButtonsRunTheSpeedsUpAndBackToNormalWithTheMatchingButtonShown) {
    for (const bool forward : {true, false}) {
        const std::uint32_t plain = commandId(forward ? Command::play : Command::reversePlay);
        const std::uint32_t fast = commandId(forward ? Command::playFast : Command::reversePlayFast);
        const std::uint32_t faster = commandId(forward ? Command::playFaster : Command::reversePlayFaster);
        // Asks the context afresh on each call, so the button follows the state left by the last
        // press.
        const auto shownInPlace = [&](const PlaybackContext& context) {
            const PlayButtonsShown shown = playButtonsShown(context.controlState());
            return forward ? shown.play : shown.reversePlay;
        };
        PlaybackContext context;
        EXPECT_EQ(shownInPlace(context), plain);
        // An ASSERT, because the steps below start from a context already playing at speed 1.
        ASSERT_EQ(context.onPlaybackCommand(plain), R::play);
        // The speed and the button shown after each press, the first entry being the state right
        // after the plain button.
        const std::vector<std::pair<int, std::uint32_t>> steps = {
            {1, fast}, {2, faster}, {4, faster}, {8, faster}, {16, faster}, {32, faster}, {1, fast},
        };
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(context.speed(), steps[i].first) << "press " << i;
            EXPECT_EQ(shownInPlace(context), steps[i].second) << "press " << i;
            EXPECT_EQ(context.forward(), forward);
            // The last entry is only checked, not pressed, so the run ends back at speed 1.
            if (i + 1 < steps.size()) {
                // Presses the button the context shows rather than a fixed one, so the shown
                // button has to be the one the state accepts.
                EXPECT_EQ(context.onPlaybackCommand(shownInPlace(context)), R::play);
            }
        }
        // Speed 1 alone would not tell the two apart; the state must have left fast for playing
        // too.
        EXPECT_EQ(context.playState(), kPlaying);
    }
}

TEST(PlaybackButtons, EachGroupShowsItsPlainButtonUnlessItsDirectionPlays) {
    // Each state reads play state, speed, forward; each answer reads the forward group's button,
    // then the backward group's. Playing backward at speed 1 changes only the second, from 4124 to
    // 4125. When stopped, the kept direction makes no difference.
    const std::vector<std::pair<PlaybackControlState, PlayButtonsShown>> cases = {
        {{0, 0, 1}, {4129, 4124}}, {{0, 0, 0}, {4129, 4124}},  {{1, 1, 1}, {4130, 4124}},
        {{2, 2, 1}, {4131, 4124}}, {{2, 32, 1}, {4131, 4124}}, {{1, 1, 0}, {4129, 4125}},
        {{2, 4, 0}, {4129, 4123}},
    };
    for (const auto& [state, shown] : cases) {
        EXPECT_EQ(playButtonsShown(state), shown)
            << "state " << state.playState << ", speed " << state.speed << ", forward " << state.forward;
    }
}

TEST(PlaybackButtons, TheSignBoardShowsABackwardSpeedNegative) {
    PlaybackContext context;
    // Three presses take the speed from 1 to 2 to 4 with forward at 0, hence the -4 below.
    context.onPlaybackCommand(commandId(Command::reversePlay));
    context.onPlaybackCommand(commandId(Command::reversePlayFast));
    context.onPlaybackCommand(commandId(Command::reversePlayFaster));
    EXPECT_EQ(signBoardSpeed(context.controlState()), -4);
    // Plain play from a fast backward state turns the direction and drops the speed to 1 in one
    // press.
    context.onPlaybackCommand(commandId(Command::play));
    EXPECT_EQ(signBoardSpeed(context.controlState()), 1);
}

TEST(PlaybackContextRecord, StartsStoppedAndAPauseFromTheControlStopsItKeepingTheDirection) {
    PlaybackContext context;
    EXPECT_EQ(context.controlState(), (PlaybackControlState{0, 0, 0}));
    EXPECT_EQ(context.searchPanel(), kCalendarPanel);
    EXPECT_FALSE(context.hasPendingJump());
    EXPECT_TRUE(context.pendingTime().isUnset());

    // Playing forward first makes the kept direction visible: forward is 1 here, while a fresh
    // context has 0.
    context.onPlaybackCommand(commandId(Command::play));
    context.onPlaybackCommand(commandId(Command::playFast));
    // Clears play state and speed without a button command, as the control's own report of a
    // pause.
    context.onPaused();
    EXPECT_EQ(context.controlState(), (PlaybackControlState{0, 0, 1}));
    // Pause while stopped still asks the control to pause.
    EXPECT_EQ(context.onPlaybackCommand(commandId(Command::pause)), R::pause);
}

TEST(PendingJump, TheCalendarShowsThePendingDayOrSaysItIsMissingAndFallsBackToTheLatest) {
    const Date may1(2013, 5, 1);
    const Date may2(2013, 5, 2);
    const Date may9(2013, 5, 9);
    // Lies on the middle one of the three days, so choosing it can't be confused with falling back
    // to the latest, May 9.
    const DateTime moment(2013, 5, 2, 10, 0, 30);
    // The second part of the expected day is true only when a pending jump's day is not in the
    // calendar.
    struct Case {
        const char* name;
        bool pending;
        std::set<Date> days;
        CalendarDay expected;
        bool pendingAfter;
    };
    // A missing day uses up the jump, but an empty calendar leaves it pending, so the day can
    // still be found when a filled calendar comes. The set sorts its days, so the order they are
    // written in has no effect.
    const std::vector<Case> cases = {
        {"no jump: the latest day", false, {may2, may1, may9}, {may9, false}, false},
        {"the jump's day present", true, {may1, may2, may9}, {may2, false}, true},
        {"the jump's day absent", true, {may1, may9}, {may9, true}, false},
        {"an empty calendar keeps the jump", true, {}, {Date::unset(), false}, true},
        {"an empty calendar", false, {}, {Date::unset(), false}, false},
    };
    for (const Case& c : cases) {
        PlaybackContext context;
        if (c.pending) {
            context.setPendingJump(moment);
        }
        EXPECT_EQ(context.chooseCalendarDay(c.days), c.expected) << c.name;
        EXPECT_EQ(context.hasPendingJump(), c.pendingAfter) << c.name;
        // The stored moment must go together with the flag: once the jump is dropped, the time
        // reads unset again.
        EXPECT_EQ(context.pendingTime(), c.pendingAfter ? moment : DateTime::unset()) << c.name;
    }
}

TEST(PendingJump, TheTimeSlicesTakeThePendingMomentOnce) {
    PlaybackContext context;
    EXPECT_EQ(context.takePendingJump(), std::nullopt);
    const DateTime moment(2013, 5, 1, 10, 0, 30);
    context.setPendingJump(moment);
    EXPECT_EQ(context.takePendingJump(), moment);
    EXPECT_FALSE(context.hasPendingJump());
    // The first take emptied the record, so a second one finds nothing, just as on a new context.
    EXPECT_EQ(context.takePendingJump(), std::nullopt);
}

TEST(PlayRange, TheCalendarPlaysItsDayAndTheOtherPanelsEveryRecording) {
    const DateTime current(2013, 5, 1, 10, 0, 30);
    // The whole day of the current moment, from its first second to 23:59:59; the 10:00:30 in
    // current does not narrow it.
    const foundation::Interval day(DateTime(2013, 5, 1, 0, 0, 0), DateTime(2013, 5, 1, 23, 59, 59));
    const foundation::Interval all(DateTime(1900, 1, 1, 0, 0, 0), DateTime(2100, 12, 31, 23, 59, 59));
    const std::vector<std::pair<int, foundation::Interval>> cases = {
        {kCalendarPanel, day},
        {kEventPanel, all},
        {kTextInPanel, all},
        {7, all},
    };
    for (const auto& [panel, range] : cases) {
        PlaybackContext context;
        context.setSearchPanel(panel);
        EXPECT_EQ(context.playRange(current), range) << "panel " << panel;
    }
}

}  // namespace
}  // namespace monitor

// A PTZ steering button pressed, held, released and left, as the words its panel sends.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "control/Velmora.h"
#include "monitor/PtzHold.h"

namespace monitor {
namespace {

// Replays a string of events, one letter each, through a fresh PtzHold and does with its answers
// what a panel would: it starts or stops a timer and turns codes into command words. The timer is
// only a flag here, so a whole hold runs without waiting. The tests then compare the collected
// words and the final state of the flag.
struct HoldRun {
    std::vector<std::uint32_t> words;  // what the panel sends for command
    bool timerRunning = false;         // after the last event
};

// Events: 'p' press, 't' tick (only while the timer runs, as a real timer), 'T' a late tick that
// arrives anyway, 'r' release, 'l' leave.
HoldRun drive(const std::string& events, int command) {
    PtzHold hold;
    HoldRun held;
    for (const char event : events) {
        PtzHoldAnswer answer;
        switch (event) {
            case 'p':
                answer = hold.press();
                break;
            case 't':
                // With the timer stopped, the tick never reaches the hold; the continue goes on
                // with the next event of the loop. In "rltT" the 't' is dropped this way, while
                // the 'T' is delivered.
                if (!held.timerRunning) {
                    continue;
                }
                answer = hold.tick();
                break;
            case 'T':
                answer = hold.tick();
                break;
            case 'r':
                answer = hold.release();
                break;
            case 'l':
                answer = hold.leave();
                break;
            default:
                ADD_FAILURE() << "event " << event;
        }
        // An answer of keep leaves the flag as it was; of the other actions only start sets it.
        if (answer.timer != TimerAction::keep) {
            held.timerRunning = answer.timer == TimerAction::start;
        }
        // Many events carry no code, such as the press itself or the second tick of a hold, and
        // those add no word.
        if (answer.code) {
            held.words.push_back(ptzCommandWord(command, *answer.code));
        }
    }
    return held;
}

TEST(PtzHold, ClickStepsHoldMovesUntilReleaseOrLeave) {
    struct Case {
        const char* name;
        const char* events;
        int command;
        std::vector<std::uint32_t> words;
    };
    // The low 16 bits of a word hold the command and the high bits the code: 0 steps, 1 continues,
    // 2 stops. In "ptttttr" the press sends nothing, the first tick gives 0x10002, the next four
    // nothing, and the release 0x20002. Moving left is command 0, so a single step to the left is
    // the word 0x0 and still has to be sent.
    const Case cases[] = {
        {"a click under one tick steps", "pr", velmora::vlmPtzMoveUp, {0x2}},
        {"held five ticks: continue at the first, stop on release",
         "ptttttr",
         velmora::vlmPtzMoveUp,
         {0x10002, 0x20002}},
        {"held and left: stop on leave, nothing on release", "pttlr", 8, {0x10008, 0x20008}},
        {"a press that leaves before the first tick sends nothing", "plr", 8, {}},
        {"a tick after release starts nothing", "prT", velmora::vlmPtzMoveUp, {0x2}},
        {"a tick after leave starts nothing", "ptlTr", 8, {0x10008, 0x20008}},
        {"release or leave without a press sends nothing", "rltT", 8, {}},
        {"two clicks step twice", "prpr", velmora::vlmPtzMoveLeft, {0x0, 0x0}},
        {"a hold after a hold starts again", "pttrptr", 1, {0x10001, 0x20001, 0x10001, 0x20001}},
    };
    for (const Case& c : cases) {
        const HoldRun held = drive(c.events, c.command);
        EXPECT_EQ(held.words, c.words) << c.name;
        // However a sequence ends, no timer may be left running, or it would go on ticking without
        // a held button.
        EXPECT_FALSE(held.timerRunning) << c.name;
    }
}

TEST(PtzHold, TheTimerRunsFromPressUntilTheHoldEnds) {
    // The timer has to start at the press, because its first tick is what tells a hold from a
    // click.
    EXPECT_TRUE(drive("p", 0).timerRunning);
    EXPECT_TRUE(drive("pttt", 0).timerRunning);
    EXPECT_FALSE(drive("ptr", 0).timerRunning);
    EXPECT_FALSE(drive("pl", 0).timerRunning);
    EXPECT_EQ(kPtzHoldTimerId, 256);
    // In milliseconds, and so also the longest press that still counts as a click.
    EXPECT_EQ(kPtzHoldTickMs, 200);
}

}  // namespace
}  // namespace monitor

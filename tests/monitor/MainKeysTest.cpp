// The main window's key filter without a window: Escape and Enter never end the window, and the
// hidden F9 F10 F11 F12 sequence opens the debug dialog only when typed without a key between.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "monitor/MainKeys.h"

namespace monitor {
namespace {

// How many times the keys, pressed in order on a new filter, asked for the debug dialog, and
// what each one was told.
struct Typed {
    int debugDialogs = 0;
    std::vector<KeyVerdict> verdicts;
};

Typed type(MainKeyFilter& filter, std::initializer_list<Key> keys) {
    Typed typed;
    for (const Key key : keys) {
        typed.verdicts.push_back(filter.keyDown(key));
        if (typed.verdicts.back() == KeyVerdict::passAndDebugDialog) {
            ++typed.debugDialogs;
        }
    }
    return typed;
}

TEST(MainKeys, HiddenSequenceOpensTheDebugDialogOnlyWhenTypedWhole) {
    using enum Key;
    struct Case {
        const char* name;
        std::initializer_list<Key> keys;
        int debugDialogs;
    };
    const Case cases[] = {
        {"the four keys", {f9, f10, f11, f12}, 1},
        {"another key between", {f9, f10, other, f11, f12}, 0},
        // The second F9 is a wrong key: it resets and is not taken as a new first key.
        {"F9 twice", {f9, f9, f10, f11, f12}, 0},
        {"a wrong key, then the four", {f10, f9, f10, f11, f12}, 1},
        {"three of four", {f9, f10, f11}, 0},
        {"out of order", {f9, f11, f10, f12}, 0},
        {"twice in a row", {f9, f10, f11, f12, f9, f10, f11, f12}, 2},
        {"F12 after a completed sequence", {f9, f10, f11, f12, f12}, 1},
        {"started over after a wrong key", {f9, f10, other, f9, f10, f11, f12}, 1},
        // Escape and Enter are swallowed before the sequence sees them.
        {"Escape and Enter between", {f9, escape, f10, enter, f11, f12}, 1},
    };
    for (const Case& c : cases) {
        MainKeyFilter filter;
        EXPECT_EQ(type(filter, c.keys).debugDialogs, c.debugDialogs) << c.name;
    }
}

TEST(MainKeys, EscapeAndEnterAreSwallowedEveryOtherKeyPasses) {
    MainKeyFilter filter;
    const Typed typed =
        type(filter, {Key::escape, Key::enter, Key::other, Key::f9, Key::f10, Key::f11, Key::f12});
    const std::vector<KeyVerdict> expected{KeyVerdict::swallow,
                                           KeyVerdict::swallow,
                                           KeyVerdict::pass,
                                           KeyVerdict::pass,
                                           KeyVerdict::pass,
                                           KeyVerdict::pass,
                                           KeyVerdict::passAndDebugDialog};
    EXPECT_EQ(typed.verdicts, expected);
}

TEST(MainKeys, PositionStartsBeforeTheFirstKeyAndStartsOverAfterTheLast) {
    HiddenKeySequence sequence;
    EXPECT_EQ(sequence.position(), -1);
    const std::vector<std::pair<Key, int>> steps{
        {Key::f9, 0},  {Key::f10, 1}, {Key::f10, -1}, {Key::f9, 0},
        {Key::f10, 1}, {Key::f11, 2}, {Key::f12, -1},
    };
    for (const auto& [key, position] : steps) {
        sequence.press(key);
        EXPECT_EQ(sequence.position(), position);
    }
}

}  // namespace
}  // namespace monitor

// The outside inputs that become a command line: the program's own switches, and the
// monitoring program's arguments built from an event's fields, which anyone on the network can
// choose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notifier/CallbackEventInfo.h"
#include "notifier/CommandLineInfo.h"
#include "notifier/LaunchCommand.h"

namespace notifier {
namespace {

// Puts the program's name in front, as in a real argv, so that the cases list only the switches
// themselves.
CommandLineInfo parsed(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "torvo-callback2");
    CommandLineInfo info;
    info.parse(arguments);
    return info;
}

TEST(CommandLineInfo, SwitchesMatchAsPrefixesAndValuesWholeInAnyCase) {
    struct SwitchCase {
        std::vector<const char*> arguments;
        int window;
        bool secondary;
        int run;
    };
    // Each row gives the arguments and then the expected window mode, second-monitor flag and run
    // mode. 0 and false are what remains when no switch applies, as with an unknown value or a
    // missing flag character.
    const SwitchCase cases[] = {
        {{}, 0, false, 0},
        {{"/window:hide"}, 4, false, 0},
        {{"-WINDOW:HiDe"}, 4, false, 0},
        {{"/window:max"}, 2, false, 0},
        {{"/window:min"}, 3, false, 0},
        {{"/window:full"}, 1, false, 0},
        {{"/window:custom"}, 5, false, 0},
        {{"/window:hidden"}, 0, false, 0},  // values compare whole
        {{"/window:"}, 0, false, 0},
        {{"window:hide"}, 0, false, 0},    // not a flag
        {{"//window:hide"}, 0, false, 0},  // only one leading character is stripped
        {{"-monitor:SECONDARY"}, 0, true, 0},
        {{"/monitor:secondary", "/monitor:primary"}, 0, false, 0},  // a later flag overwrites
        {{"/window:hide", "/window:max"}, 2, false, 0},
        {{"/Run:Slave"}, 0, false, 2},
        {{"/run:master", "plain", "/unknown:x"}, 0, false, 1},
    };
    for (const SwitchCase& c : cases) {
        // front() on an empty vector is undefined, so the row without arguments gets a label of
        // its own.
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        const CommandLineInfo info = parsed(c.arguments);
        EXPECT_EQ(info.windowMode(), c.window);
        EXPECT_EQ(info.secondaryMonitor(), c.secondary);
        EXPECT_EQ(info.runMode(), c.run);
    }
}

CallbackEventInfo launchEvent() {
    CallbackEventInfo event;
    // The blanks, the semicolon and the slash would split or end a shell command. The tests expect
    // the name unchanged within one argument.
    event.dvrName = "Front door; rm -rf /";
    event.siteAddress = "10.0.0.7";
    event.sitePort = 10101;
    event.dateTime = foundation::DateTime(2011, 1, 16, 9, 5, 3);
    return event;
}

TEST(LaunchCommand, LiveAndPlaybackArguments) {
    const std::vector<std::string> live = makeLaunchArguments(launchEvent(), LaunchService::Live);
    const std::vector<std::string> expectedLive = {"/run:slave", "/service:live",
                                                   "/sitename:Front door; rm -rf /", "/siteaddr:10.0.0.7",
                                                   "/siteport:10101"};
    EXPECT_EQ(live, expectedLive);

    // Playback goes to the port after the event's, 10101 + 1 = 10102, and adds the time, with each
    // part padded to two digits: 9:5:3 becomes 09:05:03.
    const std::vector<std::string> playback = makeLaunchArguments(launchEvent(), LaunchService::Playback);
    const std::vector<std::string> expectedPlayback = {
        "/run:slave",         "/service:playback", "/sitename:Front door; rm -rf /",
        "/siteaddr:10.0.0.7", "/siteport:10102",   "/time:2011-01-16 09:05:03"};
    EXPECT_EQ(playback, expectedPlayback);
}

TEST(LaunchCommand, AnEmptyNameIsCallbackAndTheLargestPortDoesNotOverflow) {
    CallbackEventInfo event = launchEvent();
    event.dvrName.clear();
    // The largest 32-bit int. Playback adds 1, and 2147483648 no longer fits that type, so the sum
    // has to be made in a wider one.
    event.sitePort = 2147483647;
    const std::vector<std::string> arguments = makeLaunchArguments(event, LaunchService::Playback);
    // The name is the third argument and the port the fifth, in the order the test above spells
    // out.
    EXPECT_EQ(arguments[2], "/sitename:Callback");
    EXPECT_EQ(arguments[4], "/siteport:2147483648");
    for (const std::string& argument : arguments) {
        EXPECT_FALSE(argument.ends_with(' ')) << argument;
        EXPECT_EQ(argument.find("passwd"), std::string::npos);
    }
}

}  // namespace
}  // namespace notifier

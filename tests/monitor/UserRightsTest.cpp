// After a login: the mode buttons by the user's rights, the command line's service mode with
// its warnings, and the switch between live and playback, on a recording window and control.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/Setup.h"
#include "app/User.h"
#include "monitor/CommandLineConnect.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/UserRights.h"
#include "tests/monitor/KitFolder.h"
#include "tests/monitor/ModeWindowRecord.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/Scripted.h"
#include "tests/support/monitor/TestTables.h"

namespace monitor {
namespace {

using app::User;
using testing::FakeVelmora;
using testing::MessageRecord;
using testing::ModeWindowRecord;

class UserRightsTest : public ::testing::Test {
protected:
    // Adds the arguments to the command line that rights and connect already hold, so it has to
    // run before applyUserRights.
    void parse(std::initializer_list<const char*> arguments) {
        for (const char* argument : arguments) {
            commandLine.parseArgument(argument);
        }
    }

    // Matches a whole log line, which consists of an action, mostly followed by a control number
    // and a value, as in "enable 4104 1". A check for a missing line needs the log cleared
    // beforehand, because lines from earlier calls stay in it.
    bool contains(const std::string& line) const {
        return std::find(window.log.begin(), window.log.end(), line) != window.log.end();
    }

    testing::TestTables tables{testing::kitFolder()};
    CommandLineInfo commandLine;
    FakeVelmora control;
    testing::ScriptedMessageBoxes boxes;
    ModeWindowRecord window;
    MessageRecord messages;
    CommandLineConnect connect{commandLine, tables.sites, messages, boxes, "TORVO"};
    UserRights rights{
        commandLine, {control, tables.setup, tables.texts(), boxes, window, messages, connect}, "TORVO"};
};

// The live and playback buttons each follow their own right. The connect button needs any one of
// live, playback or setup, so setup alone enables it, while PTZ and backup together do not.
TEST_F(UserRightsTest, TheModeAndConnectButtonsFollowTheRights) {
    struct Case {
        std::uint32_t rights;
        bool live;
        bool playback;
        bool connect;
    };
    for (const Case& c :
         {Case{0, false, false, false}, Case{User::kRemoteLive, true, false, true},
          Case{User::kRemotePlayback, false, true, true}, Case{User::kSetup, false, false, true},
          Case{User::kRemotePtz | User::kRemoteBackup, false, false, false},
          Case{User::kAllRights, true, true, true}}) {
        SCOPED_TRACE(c.rights);
        // Without this, a line left by an earlier case could satisfy the checks of this one.
        window.log.clear();
        rights.applyUserRights(c.rights);
        EXPECT_TRUE(contains(std::string("enable 4104 ") + (c.live ? "1" : "0")));
        EXPECT_TRUE(contains(std::string("enable 4105 ") + (c.playback ? "1" : "0")));
        EXPECT_TRUE(contains(std::string("enable 4106 ") + (c.connect ? "1" : "0")));
    }
    // The command line names no service here, so even the case without rights shows no warning and
    // none of the cases connects.
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(messages.of(MainMessage::connectSite).empty());
}

TEST_F(UserRightsTest, LiveServiceWithoutTheLiveRightWarnsThenPlaybackModeAndNothingIsSent) {
    parse({"/service:live", "/sitename:Gate", "/siteaddr:127.0.0.1", "/siteport:9000"});
    // The box is shown inside applyUserRights, so its answer has to be ready before the call.
    boxes.answer(MessageAnswer::ok);
    rights.applyUserRights(User::kRemotePlayback);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::warning);
    EXPECT_EQ(boxes.shown()[0].text, tables.texts().getString("IDS_NO_LIVE_PERMISSION"));
    // Live was asked for but only playback is allowed, so the window falls back to the allowed
    // mode. The complete site on the command line is still not connected, because the request was
    // for live.
    EXPECT_EQ(rights.mode(), MainMode::playback);
    EXPECT_TRUE(contains("check 4105"));
    EXPECT_TRUE(messages.of(MainMessage::connectSite).empty());
}

// A service mode without its right gives one warning and no connect message, then falls back to
// the mode the user may use: playback asked for with only the live right ends in live. With no
// right at all, mode() still answers live.
TEST_F(UserRightsTest, EachServiceModeConnectsOnlyWithItsRight) {
    struct Case {
        const char* service;
        std::uint32_t rights;
        const char* warning;  // null: none
        bool sent;
        MainMode mode;
    };
    for (const Case& c : {Case{"/service:live", User::kRemoteLive, nullptr, true, MainMode::live},
                          Case{"/service:live", 0, "IDS_NO_LIVE_PERMISSION", false, MainMode::live},
                          Case{"/service:playback", User::kRemotePlayback, nullptr, true, MainMode::playback},
                          Case{"/service:playback", User::kRemoteLive, "IDS_NO_PLAYBACK_PERMISSION", false,
                               MainMode::live}}) {
        SCOPED_TRACE(std::string(c.service) + " " + std::to_string(c.rights));
        // The command line, boxes, messages and window are new for each case, so arguments and
        // records do not pile up from one to the next. Only the control and the tables are shared.
        CommandLineInfo line;
        for (const char* argument : {c.service, "/sitename:Gate", "/siteaddr:127.0.0.1", "/siteport:9000"}) {
            line.parseArgument(argument);
        }
        testing::ScriptedMessageBoxes shown;
        MessageRecord sent;
        ModeWindowRecord modeWindow;
        CommandLineConnect connector(line, tables.sites, sent, shown, "TORVO");
        UserRights applied(line, {control, tables.setup, tables.texts(), shown, modeWindow, sent, connector},
                           "TORVO");
        if (c.warning != nullptr) {
            shown.answer(MessageAnswer::ok);
        }
        applied.applyUserRights(c.rights);
        // Stops the test before the text of a box that was never shown is read.
        ASSERT_EQ(shown.shown().size(), c.warning != nullptr ? 1u : 0u);
        if (c.warning != nullptr) {
            EXPECT_EQ(shown.shown()[0].text, tables.texts().getString(c.warning));
        }
        const auto connects = sent.of(MainMessage::connectSite);
        ASSERT_EQ(connects.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            // The connect message carries its purpose in lParam, and this has to agree with the
            // mode the window ends up in.
            const auto purpose = c.mode == MainMode::live ? ConnectPurpose::live : ConnectPurpose::playback;
            EXPECT_EQ(connects[0].lParam, static_cast<std::intptr_t>(purpose));
        }
        EXPECT_EQ(applied.mode(), c.mode);
    }
}

// The rights are 0, which would leave a service mode with a warning, yet the file is opened. The
// open message carries the path and the playback purpose.
TEST_F(UserRightsTest, AStorageFileNeedsNoRightAndOpensInPlayback) {
    parse({"/home/u/day.strg"});
    rights.applyUserRights(0);
    EXPECT_EQ(rights.mode(), MainMode::playback);
    const auto opened = messages.of(MainMessage::openBackupFile);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, "/home/u/day.strg");
    EXPECT_EQ(opened[0].lParam, static_cast<std::intptr_t>(ConnectPurpose::playback));
    const auto redraw = std::find(window.log.begin(), window.log.end(), "redraw");
    ASSERT_NE(redraw, window.log.end());
    // The search ends at the first redraw and returns that position if it finds nothing, so a
    // button checked only after the redraw fails here.
    EXPECT_NE(std::find(window.log.begin(), redraw, "check 4105"), redraw)
        << "playback mode before the redraw";
}

// The two accepted paths show that upper case is allowed and that no dot is needed before the
// ending. A further character such as the 2 in "day.strg2" makes the path refused.
TEST_F(UserRightsTest, OnlyAStoragePathIsOpened) {
    for (const char* path : {"/home/u/DAY.STRGX", "/home/u/daystrg"}) {
        messages.received.clear();
        rights.openStorageFromCommandLine(path);
        EXPECT_EQ(messages.of(MainMessage::openBackupFile).size(), 1u) << path;
    }
    for (const char* path : {"/home/u/day.strg2", "/home/u/day.mp4", ""}) {
        messages.received.clear();
        window.log.clear();
        rights.openStorageFromCommandLine(path);
        // A refused path leaves the window log empty as well, so the mode is not switched for a
        // file that will not be opened.
        EXPECT_TRUE(messages.received.empty()) << path;
        EXPECT_TRUE(window.log.empty()) << path;
    }
}

// Live comes first when both modes are allowed. The secondary program starts for the values 2 and
// 3 but not for 0 or -1, and it does not depend on the rights: the case without rights launches it
// too.
TEST_F(UserRightsTest, WithoutAServiceModeTheFirstAllowedModeThenTheSecondaryProgram) {
    struct Case {
        std::uint32_t rights;
        int secondary;
        // Empty means that neither mode button may be checked.
        std::optional<MainMode> mode;
        bool launched;
    };
    for (const Case& c :
         {Case{User::kAllRights, 0, MainMode::live, false},
          Case{User::kRemotePlayback, 2, MainMode::playback, true}, Case{0, 3, std::nullopt, true},
          Case{User::kRemoteLive, -1, MainMode::live, false}}) {
        SCOPED_TRACE(std::to_string(c.rights) + " " + std::to_string(c.secondary));
        // The value is set after rights was built, so it has to be read from the setup on each
        // call and not kept from construction.
        tables.setup.table().setInt("system/SecondaryMonitor", c.secondary);
        window.log.clear();
        rights.applyUserRights(c.rights);
        // An empty optional equals neither mode, so the case without rights expects no check line
        // for either button.
        EXPECT_EQ(!window.starting("check 4104").empty(), c.mode == MainMode::live);
        EXPECT_EQ(!window.starting("check 4105").empty(), c.mode == MainMode::playback);
        EXPECT_EQ(contains("launch"), c.launched);
    }
}

// A connection that is still being made counts as much as a finished one. The first number in the
// log line tells which side is closed: 2 when switching to live and 1 when switching to playback.
TEST_F(UserRightsTest, SwitchingModeClosesTheOtherModesConnectionsOnlyWhenThereAreAny) {
    struct Case {
        MainMode mode;
        bool connecting;
        bool connected;
        const char* disconnect;  // null: none
    };
    for (const Case& c : {Case{MainMode::live, false, false, nullptr},
                          Case{MainMode::live, true, false, "disconnectAll 2 5000"},
                          Case{MainMode::live, false, true, "disconnectAll 2 5000"},
                          Case{MainMode::playback, false, true, "disconnectAll 1 5000"},
                          Case{MainMode::playback, false, false, nullptr}}) {
        control.setResult("ConnectingAny", c.connecting);
        control.setResult("ConnectedAny", c.connected);
        window.log.clear();
        rights.setMode(c.mode);
        // The whole list is compared, so a second disconnectAll would fail as well as a missing
        // one.
        EXPECT_EQ(window.starting("disconnectAll"), c.disconnect != nullptr
                                                        ? std::vector<std::string>{c.disconnect}
                                                        : std::vector<std::string>{});
    }
}

TEST_F(UserRightsTest, PlaybackModeStopsARunningSequencerFirst) {
    window.sequencerOn = true;
    // A connection has to exist, or there would be no disconnectAll line to compare the order
    // with.
    control.setResult("ConnectedAny", 1);
    rights.setMode(MainMode::playback);
    ASSERT_GE(window.log.size(), 2u);
    EXPECT_EQ(window.log[0], "stopSequencer");
    EXPECT_EQ(window.log[1], "disconnectAll 1 5000");
    window.log.clear();
    // The flag is set again so that the live check does not depend on whether stopping the
    // sequencer cleared it.
    window.sequencerOn = true;
    rights.setMode(MainMode::live);
    EXPECT_FALSE(contains("stopSequencer")) << "live mode keeps the sequencer";
}

// The lines may come in any order, since each is only looked up in the log. The switch to live
// enables 4148 and 4149 and disables 4150 and 4151, and playback does the reverse. Both modes
// check and command 4136.
TEST_F(UserRightsTest, EachModeShowsItsButtonsTabsAndPanels) {
    struct Expect {
        MainMode mode;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    };
    // The absent lines matter as much as the others: live must not command 4149 while tab 1 is
    // open, and playback must leave 4138 untouched, neither enabling nor disabling it.
    const std::vector<Expect> cases{
        {MainMode::live,
         {"check 4104", "show 4142 1", "show 4143 1", "show 4144 1", "show 4146 0", "show 4147 0",
          "enable 4122 0", "enable 4132 0", "enable 4133 0", "enable 4135 0", "enable 4137 1",
          "enable 4138 1", "check 4136", "command 4136", "enable 4148 1", "enable 4149 1", "enable 4150 0",
          "enable 4151 0"},
         {"command 4149", "command 4150"}},
        {MainMode::playback,
         {"check 4105", "show 4146 1", "show 4144 1", "show 4147 1", "show 4142 0", "show 4143 0",
          "enable 4122 0", "enable 4132 0", "enable 4133 1", "enable 4135 1", "enable 4137 0", "check 4136",
          "command 4136", "enable 4148 0", "enable 4149 0", "enable 4150 1", "enable 4151 1", "check 4150",
          "command 4150"},
         {"enable 4138 1", "enable 4138 0"}},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        window.log.clear();
        messages.received.clear();
        window.toolTab = 1;  // DVR status
        rights.setMode(c.mode);
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(contains(line)) << line;
        }
        for (const std::string& line : c.absent) {
            EXPECT_FALSE(contains(line)) << line;
        }
        // Only the switch to live hides the search panels, with one message that covers all of
        // them.
        const auto hidden = messages.of(MainMessage::hideSearchPanels);
        ASSERT_EQ(hidden.size(), c.mode == MainMode::live ? 1u : 0u);
        if (!hidden.empty()) {
            EXPECT_EQ(hidden[0].wParam, kAllSearchPanels);
        }
    }
    // The same switch to live now starts from tab 3 and does command 4149, so the tab that was
    // open decides whether live mode selects another.
    window.log.clear();
    window.toolTab = 3;  // map, in live mode
    rights.setMode(MainMode::live);
    EXPECT_TRUE(contains("command 4149"));
}

}  // namespace
}  // namespace monitor

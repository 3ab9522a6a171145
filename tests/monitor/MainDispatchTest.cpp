// The main window's dispatch tables checked against the window's message and command lists as
// the window's senders know them: every number reaches its operation, and the numbers the window
// does not own reach nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "monitor/MainDispatch.h"

namespace monitor {
namespace {

// Two tables written out here, message number to operation name and command number to operation
// name plus argument, are held against what the window's dispatch offers. Each table is checked
// from two sides: the route list is copied into a map and compared whole, then the lookup function
// is asked number by number, so list and lookup must agree with the table and with each other. The
// remaining tests ask for numbers outside the tables and expect an empty optional. Operations are
// compared by name and none of them is run.
constexpr std::uint32_t kWmUser = 0x400;

// The private messages the window handles, by number: what each one runs.
const std::map<std::uint32_t, std::string> kExpectedMessages{
    {kWmUser + 257, "login"},
    {kWmUser + 258, "runDebugDialog"},
    {kWmUser + 260, "hideSearchPanels"},
    {kWmUser + 261, "showEventPopupView"},
    {kWmUser + 263, "onConnectItem"},
    {kWmUser + 264, "onConnectFavorite"},
    {kWmUser + 265, "onConnectDiscoveredSite"},
    {kWmUser + 266, "onConnectNotifiedSite"},
    {kWmUser + 267, "onConnectSiteCamera"},
    {kWmUser + 269, "onConnectDiscoveredCamera"},
    {kWmUser + 271, "onSequenceSite"},
    {kWmUser + 272, "onSequenceFavorite"},
    {kWmUser + 273, "onOpenStorage"},
    {kWmUser + 274, "onOpenStorage"},
    {kWmUser + 275, "nextSequenceStep"},
    {kWmUser + 276, "relayPtzCommand"},
    {kWmUser + 277, "sendAlarmCommand"},
    {kWmUser + 278, "sendAlarmReset"},
    {kWmUser + 279, "readPtzPresetLabels"},
    {kWmUser + 280, "onRefreshDvrStatus"},
    {kWmUser + 282, "onShowSavingDialog"},
    {kWmUser + 283, "onBackupPercent"},
    {kWmUser + 284, "onBackupResult"},
    {kWmUser + 285, "onCancelBackup"},
    {kWmUser + 286, "onEnableEventPopup"},
    {kWmUser + 287, "onEventPopup"},
};

// The whole-map comparison fails on a route that is absent, additional or bound to another
// operation. The loop after it puts the same numbers through the lookup.
TEST(MainDispatch, EveryPrivateMessageReachesItsOperation) {
    std::map<std::uint32_t, std::string> routed;
    for (const MessageRoute& route : messageRoutes()) {
        // The map sorts by number, so the order of the route list does not matter. emplace keeps
        // the first entry when a number comes twice.
        routed.emplace(messageId(route.message), operationName(route.operation));
    }
    EXPECT_EQ(routed, kExpectedMessages);
    for (const auto& [id, name] : kExpectedMessages) {
        const std::optional<MessageOperation> operation = messageOperation(id);
        // An empty optional must not be dereferenced, so the test stops here instead of going on
        // to the name.
        ASSERT_TRUE(operation.has_value()) << id;
        EXPECT_EQ(operationName(*operation), name) << id;
    }
}

// The list picks the borders, such as kWmUser + 256 just before the first entry and kWmUser + 288
// just after the last, along with numbers far outside the sweep below, such as 0xFFFFFFFF.
TEST(MainDispatch, MessagesTheWindowDoesNotOwnReachNothing) {
    // 259, 262, 268, 270 and 281 belong to other windows; the rest are outside the window's
    // numbers, including the event sink's own, which it delivers before the table is asked, and
    // 0x800, the discovery socket's notice elsewhere, whose socket discovery watches itself.
    for (const std::uint32_t id :
         {kWmUser + 259, kWmUser + 262, kWmUser + 268, kWmUser + 270, kWmUser + 281, kWmUser + 256,
          kWmUser + 288, kWmUser + 400, kWmUser, 0u, 0x7FFu, 0x800u, 0x801u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(messageOperation(id).has_value()) << id;
    }
    // Comparing the two booleans checks both directions at once: a listed number must be found, an
    // unlisted one must not. The sweep ends at 4095, one below the first command number in the
    // table further down.
    for (std::uint32_t id = 0; id < 0x1000; ++id) {
        EXPECT_EQ(messageOperation(id).has_value(), kExpectedMessages.contains(id)) << id;
    }
}

struct ExpectedCommand {
    std::string operation;
    // Rows that leave the argument out, such as {"close"}, expect a route whose argument is 0.
    int argument = 0;
    // Comparing two maps needs equality of their values; the defaulted operator compares operation
    // and argument together.
    bool operator==(const ExpectedCommand&) const = default;
};

// Every command but 4145, by number: its operation and the argument that tells a group apart.
const std::map<std::uint32_t, ExpectedCommand> kExpectedCommands{
    {4096, {"close"}},
    {4097, {"setWindowMode", kMaximizeWindow}},
    {4098, {"setWindowMode", kMinimizeWindow}},
    {4099, {"setWindowMode", kRestoreWindow}},
    {4100, {"fullScreen"}},
    {4101, {"openVolumePopup"}},
    {4102, {"openVolumePopup"}},
    {4103, {"openSetupMenu"}},
    {4104, {"setMode", 0}},
    {4105, {"setMode", 1}},
    {4106, {"runConnectionDialog"}},
    {4107, {"disconnect"}},
    {4108, {"selectLayout", 0}},
    {4109, {"selectLayout", 1}},
    {4110, {"selectLayout", 2}},
    {4111, {"selectLayout", 3}},
    {4112, {"selectLayout", 4}},
    {4113, {"selectLayout", 5}},
    {4114, {"selectLayout", 6}},
    {4115, {"selectLayout", 7}},
    {4116, {"stepPage", kNextPage}},
    {4117, {"stepPage", kPreviousPage}},
    {4118, {"setSitePanelVisible", 1}},
    {4119, {"setSitePanelVisible", 0}},
    {4120, {"setToolPanelVisible", 1}},
    {4121, {"setToolPanelVisible", 0}},
    {4122, {"applyPlaybackCommand", 4122}},
    {4123, {"applyPlaybackCommand", 4123}},
    {4124, {"applyPlaybackCommand", 4124}},
    {4125, {"applyPlaybackCommand", 4125}},
    {4126, {"applyPlaybackCommand", 4126}},
    {4127, {"applyPlaybackCommand", 4127}},
    {4128, {"applyPlaybackCommand", 4128}},
    {4129, {"applyPlaybackCommand", 4129}},
    {4130, {"applyPlaybackCommand", 4130}},
    {4131, {"applyPlaybackCommand", 4131}},
    {4132, {"applyPlaybackCommand", 4132}},
    {4133, {"openSearchPanel", 0}},
    {4134, {"openSearchPanel", 1}},
    {4135, {"openSearchPanel", 2}},
    {4136, {"selectTreeTab", 0}},
    {4137, {"selectTreeTab", 1}},
    {4138, {"selectTreeTab", 2}},
    {4139, {"addTreeItem"}},
    {4140, {"editTreeItem"}},
    {4141, {"removeTreeItem"}},
    {4142, {"setVoiceTransmission"}},
    {4143, {"toggleSequence"}},
    {4144, {"takeScreenshot"}},
    {4146, {"openStorageMenu"}},
    {4147, {"onBackupCommand"}},
    {4148, {"selectToolTab", 1}},
    {4149, {"selectToolTab", 0}},
    {4150, {"selectToolTab", 2}},
    {4151, {"selectToolTab", 3}},
};

// Several commands share one operation, so the argument is compared as well: 4148 and 4149 both
// run selectToolTab, with 1 and 0.
TEST(MainDispatch, EveryCommandReachesItsOperation) {
    std::map<std::uint32_t, ExpectedCommand> routed;
    for (const CommandRoute& route : commandRoutes()) {
        routed.emplace(commandId(route.command),
                       ExpectedCommand{std::string(operationName(route.operation)), route.argument});
    }
    EXPECT_EQ(routed, kExpectedCommands);
    for (const auto& [id, expected] : kExpectedCommands) {
        const std::optional<CommandRoute> route = commandRoute(id);
        ASSERT_TRUE(route.has_value()) << id;
        // The route found must carry the number asked for, which rules out a lookup that lands on
        // a neighbouring entry.
        EXPECT_EQ(commandId(route->command), id);
        // The extra parentheses are needed because the macro would otherwise split its arguments
        // at the comma inside the braces.
        EXPECT_EQ((ExpectedCommand{std::string(operationName(route->operation)), route->argument}), expected)
            << id;
    }
}

TEST(MainDispatch, CommandWithoutAButtonAndNumbersOutsideTheCommandsReachNothing) {
    EXPECT_FALSE(commandRoute(4145).has_value());
    // 4095 and 4152 are the direct neighbours of the first and last commands in the table.
    for (const std::uint32_t id : {0u, 4095u, 4152u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(commandRoute(id).has_value()) << id;
    }
    // Between the two limits 4145 is the one permitted gap, so a command that loses its route
    // fails here under its own number.
    for (std::uint32_t id = kFirstCommand; id <= kLastCommand; ++id) {
        EXPECT_EQ(commandRoute(id).has_value(), id != 4145) << id;
    }
}

}  // namespace
}  // namespace monitor

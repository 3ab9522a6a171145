// The window's close and end: disconnect-all's calls and its wait for the control's report, the
// close's question, its one settings transaction read back by the sqlite3 shell and its order,
// and the end's steps in order, each once.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/Velmora.h"
#include "monitor/ChildProcesses.h"
#include "monitor/MainShutdown.h"
#include "monitor/Wait.h"
#include "tests/foundation/SqliteShell.h"
#include "tests/monitor/KitFolder.h"
#include "tests/monitor/PanelRecords.h"
#include "tests/support/ManualClock.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/Scripted.h"
#include "tests/support/monitor/TestTables.h"

namespace monitor {
namespace {

using foundation::testing::sqliteShell;
using network::testing::ManualClock;
using testing::FakeVelmora;

// The window as disconnect-all sees it: its live state follows the control's events, as the
// live road keeps it, and its busy cursor is logged.
class LiveWindow final : public IDisconnectWindow, public velmora::IVelmoraEvents {
public:
    // Starts connected, so a live disconnection has something to wait for. Tests that need no wait
    // set it to disconnected first.
    ConnectionState state = ConnectionState::connected;
    std::vector<std::string> log;

    void beginBusy() override { log.push_back("busy"); }
    void endBusy() override { log.push_back("idle"); }
    ConnectionState connectionState() const override { return state; }

    // The arguments are ignored: the event alone flips the state, and nothing else in this class
    // does, so a wait on the state ends only once the control has fired its event.
    void LiveDisconnected(std::string_view, std::string_view, std::string_view, std::uint32_t, std::int32_t,
                          std::int32_t) override {
        state = ConnectionState::disconnected;
    }
};

class DisconnectTest : public ::testing::Test {
protected:
    // Calls are cleared after advise, so a test sees only the calls made by the code it drives.
    DisconnectTest() {
        control.advise(&window);
        control.clearCalls();
    }
    // The window is declared after the control and so is destroyed before it. Unadvising here,
    // while both still live, keeps the control from holding a pointer to a dead listener.
    ~DisconnectTest() override { control.advise(nullptr); }

    // A wait on the manual clock whose every slice passes 10 ms; the control reports the live
    // disconnection after reportAfter slices (never when negative), as the live road's event.
    Waiter waiter(int reportAfter) {
        // reportAfter is copied into the returned function, but the fixture is captured by
        // pointer, so a Waiter must not outlive its test.
        return [this, reportAfter](const std::function<bool()>& condition, std::uint32_t timeoutMs) {
            return waitUntil(condition, timeoutMs, clock, [this, reportAfter] {
                ++slices;
                clock.advance(10);
                // The test is for equality on a counter that only grows, so the report fires at
                // most once. With reportAfter 3 it comes on the third slice, 30 ms into the clock;
                // -1 is never reached, because the count is already 1 at the first comparison.
                if (slices == reportAfter) {
                    control.fireLiveDisconnected("Gate", "127.0.0.1", "", 0,
                                                 velmora::vlmDisconnectUserRequest, 0);
                }
            });
        };
    }

    FakeVelmora control;
    LiveWindow window;
    ManualClock clock;
    // Counts over the whole test and is not reset between waits, so a second wait adds to the
    // first one's number.
    int slices = 0;
    testing::GpsPanelRecord gps;
    testing::TextInPanelRecord textIn;
    // The slots point at the two records above, which are declared earlier and therefore outlive
    // them.
    HostedPanel<IGpsPanel> gpsSlot{&gps, nullptr};
    HostedPanel<ITextInPanel> textInSlot{&textIn, nullptr};
};

TEST_F(DisconnectTest, EachFlagClosesItsConnectionsWaitably) {
    struct Case {
        std::uint32_t flags;
        std::vector<std::string> calls;
        // True where the call is also expected to reset the GPS and text panels; in the table
        // below that is each case that includes playback.
        bool panels;
    };
    for (const Case& c : {Case{kDisconnectLive, {"DisconnectLiveAll(true, 500)"}, false},
                          Case{kDisconnectPlayback, {"DisconnectPlaybackAll(true, 500)"}, true},
                          Case{kDisconnectSetup, {"DisconnectSetup(true, 500)"}, false},
                          Case{kDisconnectEverything,
                               {"DisconnectLiveAll(true, 500)", "DisconnectPlaybackAll(true, 500)",
                                "DisconnectSetup(true, 500)"},
                               true}}) {
        SCOPED_TRACE(c.flags);
        // All cases share one fixture, so what the previous case recorded has to go before the
        // next is compared.
        control.clearCalls();
        gps.log.clear();
        textIn.log.clear();
        // Already disconnected, so the live cases return true although waiter(-1) never delivers a
        // report.
        window.state = ConnectionState::disconnected;
        Disconnector disconnector(control, window, gpsSlot, textInSlot, waiter(-1));
        EXPECT_TRUE(disconnector.disconnectAll(c.flags, 500));
        EXPECT_EQ(control.callsStartingWith("Disconnect"), c.calls);
        const std::vector<std::string> none;
        const std::vector<std::string> map{"initMap", "skipNextMove"};
        const std::vector<std::string> reset{"reset"};
        // The vectors are compared whole, so the order counts too: initMap comes before
        // skipNextMove.
        EXPECT_EQ(gps.log, c.panels ? map : none);
        EXPECT_EQ(textIn.log, c.panels ? reset : none);
    }
}

TEST_F(DisconnectTest, WaitsUnderTheBusyCursorUntilTheControlReportsTheLiveDisconnection) {
    Disconnector disconnector(control, window, gpsSlot, textInSlot, waiter(5));
    // The time-out of 0 does not mean giving up at once: the wait still runs five slices, 50 ms of
    // the manual clock, until the report comes.
    EXPECT_TRUE(disconnector.disconnectAll(kDisconnectLive, 0));
    EXPECT_EQ(slices, 5);
    EXPECT_EQ(window.state, ConnectionState::disconnected);
    EXPECT_EQ(window.log, (std::vector<std::string>{"busy", "idle"}));
}

TEST_F(DisconnectTest, ALateReportEndsTheWaitAtItsTimeOutAndTheCursorComesBack) {
    Disconnector disconnector(control, window, gpsSlot, textInSlot, waiter(-1));
    EXPECT_FALSE(disconnector.disconnectAll(kDisconnectLive, 300));
    // 300 ms at 10 ms a slice makes exactly 30 slices. The result is false because the state never
    // changed, yet "idle" still follows "busy".
    EXPECT_EQ(slices, 30);
    EXPECT_EQ(window.log, (std::vector<std::string>{"busy", "idle"}));
}

TEST_F(DisconnectTest, EmptyPanelSlotsAreSkipped) {
    window.state = ConnectionState::disconnected;
    const HostedPanel<IGpsPanel> noGps;
    const HostedPanel<ITextInPanel> noTextIn;
    Disconnector disconnector(control, window, noGps, noTextIn, waiter(-1));
    // Playback is the flag that reaches for both panels, so this call would touch the empty slots
    // if they were not checked.
    EXPECT_TRUE(disconnector.disconnectAll(kDisconnectPlayback, 0));
}

// Inherits the control, window and waiter, so a close can be run against a real Disconnector and
// real tables on disk.
class CloseTest : public DisconnectTest {
protected:
    // Reads the database file from outside the tables object, so a value shows up here only once
    // it has really been written.
    std::string stored(const char* key) {
        return sqliteShell(tables.file("setup.db"),
                           std::string("SELECT value FROM setup WHERE key = '") + key + "';");
    }

    testing::TestTables tables{testing::kitFolder()};
    testing::ScriptedMessageBoxes boxes;
    std::vector<std::string> order;
};

TEST_F(CloseTest, OnlyYesCloses) {
    // Both refusals are tried, each with a new MainClose, while order and the control's calls pile
    // up over the two rounds; the checks after the loop therefore cover both.
    for (const MessageAnswer answer : {MessageAnswer::no, MessageAnswer::cancel}) {
        boxes.answer(answer);
        MainClose close(
            {control, tables.setup, tables.texts(), boxes, [this] { order.push_back("stopSequencer"); },
             [this](std::uint32_t, std::uint32_t) {
                 order.push_back("disconnectAll");
                 return true;
             }},
            "TORVO");
        EXPECT_FALSE(close.close(7, true));
    }
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(control.calls().empty());
    // The stored 50 differs from the 7 passed to close, so a write made despite the refusal would
    // show.
    EXPECT_EQ(stored("app/AudioVolume"), "50");
    EXPECT_EQ(boxes.shown()[0].text, tables.texts().getString("IDS_CONFIRM_CLOSE"));
    EXPECT_EQ(boxes.shown()[0].buttons, MessageButtons::yesNo);
}

TEST_F(CloseTest, StoresVolumeAndMuteThenStopsHidesAndWaitsForEveryDisconnection) {
    Disconnector disconnector(control, window, gpsSlot, textInSlot, waiter(3));
    std::string volumeAtDisconnect;
    MainClose close(
        {control, tables.setup, tables.texts(), boxes, [this] { order.push_back("stopSequencer"); },
         [&](std::uint32_t flags, std::uint32_t timeoutMs) {
             order.push_back("disconnectAll " + std::to_string(flags) + " " + std::to_string(timeoutMs));
             // Read inside the disconnect callback, because a read after close returns could not
             // tell whether the volume was stored before or after the connections went.
             volumeAtDisconnect = stored("app/AudioVolume");
             return disconnector.disconnectAll(flags, timeoutMs);
         }},
        "TORVO");
    boxes.answer(MessageAnswer::yes);
    EXPECT_TRUE(close.close(7, true));
    EXPECT_EQ(order, (std::vector<std::string>{"stopSequencer", "disconnectAll 255 5000"}));
    EXPECT_EQ(volumeAtDisconnect, "7") << "stored before the connections close";
    EXPECT_EQ(stored("app/AudioVolume"), "7");
    EXPECT_EQ(stored("app/AudioMuted"), "1");
    EXPECT_EQ(window.state, ConnectionState::disconnected);
    const std::vector<std::string> calls = control.calls();
    ASSERT_FALSE(calls.empty());
    // The first call the control gets, ahead of any Disconnect call, hides its messages.
    EXPECT_EQ(calls[0], "setMessageVisible(false)");
}

// A recorder whose session never ends (no report ever comes) keeps the close five seconds of
// the clock at most; the window then ends all the same, its end tearing the session down.
TEST_F(CloseTest, ACloseWhoseConnectionsNeverReportEndsAfterFiveSeconds) {
    Disconnector disconnector(control, window, gpsSlot, textInSlot, waiter(-1));
    MainClose close({control, tables.setup, tables.texts(), boxes, [] {},
                     [&](std::uint32_t flags, std::uint32_t timeoutMs) {
                         return disconnector.disconnectAll(flags, timeoutMs);
                     }},
                    "TORVO");
    boxes.answer(MessageAnswer::yes);
    // True although disconnectAll returned false: a time-out does not hold the window open.
    EXPECT_TRUE(close.close(7, true));
    // 5000 ms at 10 ms a slice gives 500 slices. The second close below waits its full time again
    // on the same counter, which brings it to 1000.
    EXPECT_EQ(slices, 500);
    close.closeUnasked(7, true);
    EXPECT_EQ(slices, 1000);
    EXPECT_NE(window.state, ConnectionState::disconnected);
}

TEST_F(CloseTest, AnUnaskedCloseShowsNoBoxAndDoesTheSameInTheSameOrder) {
    Disconnector disconnector(control, window, gpsSlot, textInSlot, waiter(3));
    MainClose close(
        {control, tables.setup, tables.texts(), boxes, [this] { order.push_back("stopSequencer"); },
         [&](std::uint32_t flags, std::uint32_t timeoutMs) {
             // The stored volume goes into the same entry as the call, so one comparison proves
             // the flags, the time-out and that 9 was already written at that moment.
             order.push_back("disconnectAll " + std::to_string(flags) + " " + std::to_string(timeoutMs) +
                             " volume " + stored("app/AudioVolume"));
             return disconnector.disconnectAll(flags, timeoutMs);
         }},
        "TORVO");
    // No answer is scripted, since no question may be asked.
    close.closeUnasked(9, true);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(order, (std::vector<std::string>{"stopSequencer", "disconnectAll 255 5000 volume 9"}));
    EXPECT_EQ(stored("app/AudioMuted"), "1");
    EXPECT_EQ(window.state, ConnectionState::disconnected);
    const std::vector<std::string> calls = control.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "setMessageVisible(false)");
}

// The end's steps, each logged, with a control that counts its Cleanup.
class TeardownTest : public ::testing::Test {
protected:
    MainTeardown teardown() {
        MainTeardown steps;
        steps.revokeDropTarget = [this] { log.push_back("revoke"); };
        // The one step here without a log entry of its own; its effect is read from the control's
        // recorded calls and its released state.
        steps.control = &control;
        steps.stopDiscovery = [this] { log.push_back("discovery"); };
        steps.stopSequencerTimer = [this] { log.push_back("sequencer timer"); };
        steps.closeTables = [this] { log.push_back("tables"); };
        steps.resetEdition = [this] { log.push_back("edition"); };
        steps.clearLanguages = [this] { log.push_back("languages"); };
        steps.removeSettingsListener = [this] { log.push_back("listener"); };
        return steps;
    }

    FakeVelmora control;
    std::vector<std::string> log;
};

TEST_F(TeardownTest, RunsEveryStepInOrderAndOnlyOnce) {
    MainTeardown steps = teardown();
    // The two replaced steps look at the control while the run is under way: untouched at
    // "revoke", released by "discovery". That pins its Cleanup between them, which the log alone
    // could not show.
    steps.revokeDropTarget = [this] {
        log.push_back("revoke");
        EXPECT_TRUE(control.calls().empty()) << "the drop target goes before the control's Cleanup";
    };
    steps.stopDiscovery = [this] {
        log.push_back("discovery");
        EXPECT_TRUE(control.released());
    };
    steps.run();
    // The second run must add nothing: the log below holds each step once and the control a single
    // Cleanup.
    steps.run();
    EXPECT_EQ(log, (std::vector<std::string>{"revoke", "discovery", "sequencer timer", "tables", "edition",
                                             "languages", "listener"}));
    EXPECT_EQ(control.callsStartingWith("Cleanup"), std::vector<std::string>{"Cleanup()"});
    EXPECT_TRUE(control.released());
    // The pointer is cleared once the control is released, so a later run cannot reach it again.
    EXPECT_EQ(steps.control, nullptr);
}

TEST_F(TeardownTest, AFailingStepLeavesTheOthersToRun) {
    MainTeardown steps = teardown();
    // Throws in the middle of the sequence. The expected log lacks only "tables"; edition,
    // languages and listener still follow, and the exception does not leave run.
    steps.closeTables = [] { throw std::runtime_error("disk gone"); };
    steps.run();
    EXPECT_EQ(log, (std::vector<std::string>{"revoke", "discovery", "sequencer timer", "edition", "languages",
                                             "listener"}));
}

TEST_F(TeardownTest, AWindowThatStartedHalfEndsWhatItBegan) {
    // Everything but closeTables and children stays unset, the control included, and the run must
    // get past those gaps to the step that is there.
    MainTeardown steps;
    steps.closeTables = [this] { log.push_back("tables"); };
    ChildProcesses children;
    steps.children = &children;
    steps.run();
    EXPECT_EQ(log, std::vector<std::string>{"tables"});
}

TEST(MainTablesClose, ClosesEveryTableAndASecondCloseDoesNothing) {
    testing::TestTables tables{testing::kitFolder()};
    tables.tables.close();
    EXPECT_FALSE(tables.sites.isOpen());
    EXPECT_FALSE(tables.favorites.isOpen());
    EXPECT_FALSE(tables.systemLog.isOpen());
    EXPECT_FALSE(tables.sequences.isOpen());
    EXPECT_FALSE(tables.users.isOpen());
    EXPECT_FALSE(tables.debugLog.isOpen());
    EXPECT_FALSE(tables.setup.table().isOpen());
    // Passes simply by returning normally, with all the tables already closed.
    tables.tables.close();
}

}  // namespace
}  // namespace monitor

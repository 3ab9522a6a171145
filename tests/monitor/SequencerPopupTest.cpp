// The camera sequencer and the event pop-up on fake timers: the sequence's order, wrap and
// restart, the tick's disconnect-first rhythm, an emptied sequence, the control's reconnect
// switch, and the pop-up's saved view, its period, its disabling and its cancelling.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Sequence.h"
#include "foundation/UniqueID.h"
#include "monitor/qt/EventPopuper.h"
#include "monitor/qt/LiveSequencer.h"
#include "platform/UiLoop.h"
#include "seams/MainMessages.h"
#include "tests/monitor/KitFolder.h"
#include "tests/monitor/ModeWindowRecord.h"
#include "tests/monitor/TimerWindow.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/TestTables.h"

namespace monitor {
namespace {

using app::testing::FakeTimer;
using app::testing::FakeTimers;
using testing::FakeVelmora;

// The window's handler as the sequencer sends to it: each message with a copy of the identifier
// its wParam pointed at during the call.
class SentSteps final : public platform::IUiMessageHandler {
public:
    struct Sent {
        std::uint32_t id;
        foundation::UniqueID target;
    };
    std::vector<Sent> sent;

    void handleMessage(platform::UiMessage& message) override {
        // The wParam carries an address that is read at once and copied by value, so tests can
        // compare it after the call returns. Each message sent here must point at a valid
        // identifier, since the kind is not checked first.
        sent.push_back({message.id, *reinterpret_cast<const foundation::UniqueID*>(message.wParam)});
    }
};

// A loop that keeps what was posted to it.
class PostedLoop final : public platform::IUiLoop {
public:
    struct Posted {
        std::uint32_t id;
        std::intptr_t wParam;
        std::intptr_t lParam;
        // Lets the tests compare whole lists of posts, order included.
        bool operator==(const Posted&) const = default;
    };
    std::vector<Posted> posted;

    void post(platform::UiMessage message) override {
        posted.push_back({message.id, message.wParam, message.lParam});
    }
    // Nothing is ever delivered from this loop; the tests read the posted list instead.
    bool send(platform::UiMessage) override { return false; }
    void closeSends() override {}
    void openSends() override {}
    bool pumpOne(std::chrono::milliseconds) override { return false; }
    void setHandler(platform::IUiMessageHandler*) override {}
};

// Finds the fake timer by its identifier and throws if none was made, so a missing timer fails the
// test instead of yielding a bad reference.
FakeTimer& timerOf(FakeTimers& timers, MainTimer id) {
    for (FakeTimer* timer : timers.made) {
        if (timer->id() == static_cast<int>(id)) {
            return *timer;
        }
    }
    throw std::runtime_error("no timer " + std::to_string(static_cast<int>(id)));
}

// Runs a real sequencer against fakes. The sequencer is declared last because it is built from the
// members above it, and so it is also destroyed before them. Tests drive it with queued events,
// timer ticks and direct calls to step.
class SequencerTest : public ::testing::Test {
protected:
    SequencerTest() {
        tables.sequences.setAll(entries);
        // Ticks reach the sequencer only through this route, as they would through the window that
        // owns the timers.
        timerWindow.routes.push_back([this](int id) { return sequencer.onTimerEvent(id); });
    }

    // Delivers the first tick that startSequence queued.
    void runQueued() { QCoreApplication::sendPostedEvents(); }

    // The identifiers and kinds of the steps sent so far, as entry indexes (-1: not an entry).
    std::vector<int> visited() const {
        std::vector<int> indexes;
        for (const SentSteps::Sent& one : steps.sent) {
            int found = -1;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const std::uint32_t expected = entries[i].getType() == app::Sequence::kSite
                                                   ? messageId(MainMessage::sequenceSite)
                                                   : messageId(MainMessage::sequenceFavorite);
                // Both the target and the message kind must match, so a site entry sent as a
                // favorite gives -1. The entries need distinct identifiers, because with equal
                // ones the later index would win.
                if (entries[i].getTarget() == one.target && one.id == expected) {
                    found = static_cast<int>(i);
                }
            }
            indexes.push_back(found);
        }
        return indexes;
    }

    FakeTimers timers;
    testing::TestTables tables{testing::kitFolder()};
    FakeVelmora control;
    testing::ModeWindowRecord window;
    SentSteps steps;
    testing::TimerWindow timerWindow;
    // Read through the lambda given to the sequencer, so a test can change it after construction.
    bool reconnectSetting = true;
    // The kinds alternate so that a step sent with the wrong message shows up as well as one out
    // of order.
    std::vector<app::Sequence> entries{{app::Sequence::kSite, foundation::UniqueID()},
                                       {app::Sequence::kFavorite, foundation::UniqueID()},
                                       {app::Sequence::kSite, foundation::UniqueID()}};
    LiveSequencer sequencer{
        {control, tables.sequences, window, steps, timerWindow, [this] { return reconnectSetting; }}};
};

TEST_F(SequencerTest, ThreeEntriesAreVisitedInOrderAndWrapWithTheirIdentifiers) {
    sequencer.startSequence();
    runQueued();
    FakeTimer& timer = timerOf(timers, MainTimer::sequencer);
    // The queued first tick has already taken entry 0, so four more ticks take 1, 2, 0 and 1. The
    // timer is inactive after each tick and needs a new startTimer for the next one.
    for (int i = 0; i < 4; ++i) {
        // The live-connected handler restarts the period; nothing is connected at its end.
        sequencer.startTimer(10000);
        ASSERT_TRUE(timer.tick());
        EXPECT_FALSE(timer.isActive());
    }
    EXPECT_EQ(visited(), (std::vector<int>{0, 1, 2, 0, 1}));
    EXPECT_EQ(timer.interval, 10000);
}

TEST_F(SequencerTest, RemovingTheLastEntriesWhileRunningRestartsAtTheFirst) {
    sequencer.startSequence();
    runQueued();
    sequencer.step();
    EXPECT_EQ(sequencer.nextIndex(), 2);
    // The next index is 2 but only one entry is left, so the step falls back to 0. The following
    // index, 1, is past the end too and gives 0 again. The fixture's own list keeps three entries,
    // so visited can still name the earlier steps.
    tables.sequences.setAll({entries[0]});
    sequencer.step();
    sequencer.step();
    EXPECT_EQ(visited(), (std::vector<int>{0, 1, 0, 0}));
}

TEST_F(SequencerTest, TheTickDisconnectsFirstWhileAnythingIsConnectingOrConnected) {
    for (const char* busy : {"ConnectedAny", "ConnectingAny"}) {
        SCOPED_TRACE(busy);
        steps.sent.clear();
        control.setResult("ConnectedAny", 0);
        control.setResult("ConnectingAny", 0);
        // Just one of the two states is set in each round, so each must be enough by itself to
        // hold back the step.
        control.setResult(busy, 1);
        control.clearCalls();
        sequencer.startSequence();
        runQueued();
        // Timer 256's tick after a period does the same.
        sequencer.startTimer(10000);
        ASSERT_TRUE(timerOf(timers, MainTimer::sequencer).tick());
        EXPECT_FALSE(timerOf(timers, MainTimer::sequencer).isActive());
        EXPECT_TRUE(steps.sent.empty());
        // One disconnect comes from the queued first tick and one from the timer's tick; neither
        // sends a step.
        EXPECT_EQ(control.callsStartingWith("DisconnectLiveAll"),
                  (std::vector<std::string>{"DisconnectLiveAll(false, 0)", "DisconnectLiveAll(false, 0)"}));
        // The live-disconnected handler takes the step once nothing is connected.
        control.setResult(busy, 0);
        sequencer.step();
        // The ticks that only disconnected did not use up an entry. The second round expects 0
        // again although the first moved on, so startSequence begins at the first entry.
        EXPECT_EQ(visited(), std::vector<int>{0});
        sequencer.stopSequence();
    }
}

TEST_F(SequencerTest, AnEmptiedSequenceStopsTheSequencerAndSendsNothing) {
    sequencer.startSequence();
    runQueued();
    sequencer.startTimer(10000);
    tables.sequences.setAll({});
    window.log.clear();
    control.clearCalls();
    ASSERT_TRUE(timerOf(timers, MainTimer::sequencer).tick());
    // The single step is the one taken before the list was emptied.
    EXPECT_EQ(visited(), std::vector<int>{0});
    EXPECT_FALSE(sequencer.running());
    EXPECT_FALSE(timerOf(timers, MainTimer::sequencer).isActive());
    // Finding no entries takes the full stop: the button is unchecked and the control gets back
    // the reconnect setting, true here.
    EXPECT_EQ(window.log, std::vector<std::string>{"check 4143 0"});
    EXPECT_EQ(control.callsStartingWith("setReconnectable"),
              std::vector<std::string>{"setReconnectable(true)"});
}

// Starting turns reconnecting off whatever the setting is; stopping restores the setting, so both
// values are tried.
TEST_F(SequencerTest, TheControlDoesNotReconnectWhileRunningAndFollowsTheSettingAfter) {
    for (const bool setting : {true, false}) {
        SCOPED_TRACE(setting);
        reconnectSetting = setting;
        control.clearCalls();
        window.log.clear();
        sequencer.startSequence();
        EXPECT_TRUE(sequencer.running());
        EXPECT_FALSE(control.Reconnectable());
        EXPECT_EQ(window.log, std::vector<std::string>{"check 4143"});
        sequencer.stopSequence();
        EXPECT_FALSE(sequencer.running());
        EXPECT_EQ(control.Reconnectable(), setting);
        EXPECT_EQ(window.log, (std::vector<std::string>{"check 4143", "check 4143 0"}));
        // A first tick queued before the stop takes no step.
        runQueued();
        EXPECT_TRUE(steps.sent.empty());
    }
}

TEST_F(SequencerTest, TheClosesStopLeavesTheButtonAndTheControlAlone) {
    sequencer.startSequence();
    runQueued();
    sequencer.startTimer(10000);
    window.log.clear();
    control.clearCalls();
    // Unlike stopSequence, this ends the run and its timer without unchecking the button or giving
    // the control its reconnect setting back.
    sequencer.stop();
    EXPECT_FALSE(sequencer.running());
    EXPECT_FALSE(timerOf(timers, MainTimer::sequencer).isActive());
    EXPECT_TRUE(window.log.empty());
    EXPECT_TRUE(control.calls().empty());
}

// Runs the pop-up with a recording loop and a fake timer. In popup the first argument is the
// camera to show, and the other two are the camera and layout to return to.
class EventPopupTest : public ::testing::Test {
protected:
    EventPopupTest() {
        timerWindow.routes.push_back([this](int id) { return popuper.onTimerEvent(id); });
        popuper.setEnabled(true);
        // With no pop-up showing, setting the period starts no timer, so the start counts in the
        // tests begin at zero.
        popuper.setDuration(10000);
    }

    // The post that a view change makes: camera in wParam, layout in lParam. A pop-up itself uses
    // layout 0.
    static PostedLoop::Posted view(std::intptr_t camera, std::intptr_t layout) {
        return {messageId(MainMessage::eventPopupCamera), camera, layout};
    }
    FakeTimer& timer() { return timerOf(timers, MainTimer::eventPopup); }

    FakeTimers timers;
    PostedLoop loop;
    testing::TimerWindow timerWindow;
    EventPopuper popuper{loop, timerWindow};
};

TEST_F(EventPopupTest, TwoPopupsWithinThePeriodRestoreTheViewFromBeforeTheFirst) {
    popuper.popup(5, 2, 4);
    // The view given here, camera 5 in layout 0, is the first pop-up's own. It must not replace
    // the saved 2 and 4, or the tick would return to a pop-up. The second call only shows camera 9
    // and restarts the period.
    popuper.popup(9, 5, 0);
    EXPECT_EQ(timer().starts, 2);
    EXPECT_EQ(timer().interval, 10000);
    ASSERT_TRUE(timer().tick());
    EXPECT_FALSE(timer().isActive());
    EXPECT_EQ(loop.posted, (std::vector<PostedLoop::Posted>{view(5, 0), view(9, 0), view(2, 4)}));
}

TEST_F(EventPopupTest, APeriodOfZeroNeverRestores) {
    popuper.setDuration(0);
    popuper.popup(5, 2, 4);
    EXPECT_FALSE(timer().isActive());
    EXPECT_FALSE(timer().tick());
    EXPECT_EQ(loop.posted, std::vector<PostedLoop::Posted>{view(5, 0)});

    // A running pop-up whose period becomes 0 stays.
    popuper.setDuration(10000);
    popuper.popup(6, 5, 0);
    // A period of 0 stops the timer without restoring, so the last post is still the pop-up's own
    // view.
    popuper.setDuration(0);
    EXPECT_FALSE(timer().isActive());
    EXPECT_EQ(loop.posted.back(), view(6, 0));
}

TEST_F(EventPopupTest, ANewPeriodRestartsARunningTimer) {
    popuper.popup(5, 2, 4);
    popuper.setDuration(3000);
    EXPECT_TRUE(timer().isActive());
    EXPECT_EQ(timer().interval, 3000);
    // One start is the pop-up's and one the new period's, which counts in full from the change.
    EXPECT_EQ(timer().starts, 2);
}

TEST_F(EventPopupTest, DisablingRestoresAtOnceAndStopsFurtherPopups) {
    popuper.popup(5, 2, 4);
    popuper.setEnabled(false);
    EXPECT_FALSE(timer().isActive());
    EXPECT_EQ(loop.posted, (std::vector<PostedLoop::Posted>{view(5, 0), view(2, 4)}));
    popuper.popup(7, 1, 1);
    // The pop-up asked for while disabled saved no view, so disabling again has nothing to restore
    // and the posts stay at two.
    popuper.setEnabled(false);
    EXPECT_EQ(loop.posted.size(), 2u);
}

TEST_F(EventPopupTest, ALayoutCommandCancelsTheRestore) {
    popuper.popup(5, 2, 4);
    popuper.cancel();
    EXPECT_FALSE(timer().tick());
    // Disabling normally restores at once; after cancel the saved view is gone, so nothing more is
    // posted.
    popuper.setEnabled(false);
    EXPECT_EQ(loop.posted, std::vector<PostedLoop::Posted>{view(5, 0)});
    // The next pop-up saves the view anew.
    popuper.setEnabled(true);
    // The tick must return to 3 and 2, not to the cancelled 2 and 4.
    popuper.popup(8, 3, 2);
    ASSERT_TRUE(timer().tick());
    EXPECT_EQ(loop.posted.back(), view(3, 2));
}

}  // namespace
}  // namespace monitor

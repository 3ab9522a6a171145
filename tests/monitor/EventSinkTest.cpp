// The main window's event sink: every event of the screen control reaches its own handler, and
// the events of the playback media thread reach it only through the window's UI loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "monitor/MainEventSink.h"
#include "platform/HeadlessUiLoop.h"
#include "seams/MainMessages.h"
#include "tests/monitor/RecordingHandler.h"
#include "tests/support/monitor/FakeVelmora.h"

namespace monitor {
namespace {

using testing::FakeVelmora;
using testing::RecordingHandler;

// The window's side of the loop: posted events go to the sink, anything else is counted.
class SinkWindow final : public platform::IUiMessageHandler {
public:
    // Keeps only a reference, so the sink must outlive the window. The tests declare the sink
    // first for that reason.
    explicit SinkWindow(MainEventSink& sink) : _sink(sink) {}
    // Offers each message to the sink first, as deliver() tells by its result whether the message
    // was one of its own.
    void handleMessage(platform::UiMessage& message) override {
        if (!_sink.deliver(message)) {
            ++others;
        }
    }
    // Messages the sink turned down. It must stay 0 when only screen control events are in the
    // loop.
    int others = 0;

private:
    MainEventSink& _sink;
};

// Pairs an event with the handler it must reach. The name is compared as text with what the
// recording handler logs, so it has to match the method's spelling exactly.
struct Firing {
    const char* handler;
    // Fires the event on the control given at the call, so one shared table serves any test's own
    // control.
    std::function<void(FakeVelmora&)> fire;
};

// The table is built on the first call and then shared by reference. An event added to the sink
// needs a row here, and the counts in the test that walks the table need raising with it.
const std::vector<Firing>& allEvents() {
    static const std::vector<Firing> events = {
        {"onCameraClicked", [](FakeVelmora& control) { control.fireCameraClicked(1, 1, 1); }},
        {"onCameraDblClicked", [](FakeVelmora& control) { control.fireCameraDblClicked(1, 1, 1); }},
        {"onCameraRClicked", [](FakeVelmora& control) { control.fireCameraRClicked(1, 1, 1); }},
        {"onCameraRDblClicked", [](FakeVelmora& control) { control.fireCameraRDblClicked(1, 1, 1); }},
        {"onCameraChanged", [](FakeVelmora& control) { control.fireCameraChanged(1, 1); }},
        {"onLayoutChanged", [](FakeVelmora& control) { control.fireLayoutChanged(1, 1); }},
        {"onLiveConnected", [](FakeVelmora& control) { control.fireLiveConnected("s", "s", "s", 1, 1); }},
        {"onLiveDisconnected",
         [](FakeVelmora& control) { control.fireLiveDisconnected("s", "s", "s", 1, 1, 1); }},
        {"onLiveSystemInfoReceived",
         [](FakeVelmora& control) { control.fireLiveSystemInfoReceived("s", "s", "s", nullptr); }},
        {"onLiveCameraInfoReceived",
         [](FakeVelmora& control) { control.fireLiveCameraInfoReceived("s", "s", "s", velmora::Variant()); }},
        {"onLiveCameraTitleReceived",
         [](FakeVelmora& control) { control.fireLiveCameraTitleReceived("s", "s", "s", 1, "s"); }},
        {"onLiveCameraStatusReceived",
         [](FakeVelmora& control) { control.fireLiveCameraStatusReceived("s", "s", "s", 1, 1); }},
        {"onLiveCameraCovertReceived",
         [](FakeVelmora& control) { control.fireLiveCameraCovertReceived("s", "s", "s", 1, 1); }},
        {"onLiveCameraPtzAvailableReceived",
         [](FakeVelmora& control) { control.fireLiveCameraPtzAvailableReceived("s", "s", "s", 1, true); }},
        {"onLiveCameraVoiceAvailableReceived",
         [](FakeVelmora& control) { control.fireLiveCameraVoiceAvailableReceived("s", "s", "s", 1, true); }},
        {"onLiveVoiceTransmissionReady",
         [](FakeVelmora& control) { control.fireLiveVoiceTransmissionReady(); }},
        {"onLiveVoiceTransmissionStopped",
         [](FakeVelmora& control) { control.fireLiveVoiceTransmissionStopped(1); }},
        {"onPlaybackConnected",
         [](FakeVelmora& control) { control.firePlaybackConnected("s", "s", "s", 1, 1); }},
        {"onPlaybackDisconnected",
         [](FakeVelmora& control) { control.firePlaybackDisconnected("s", "s", "s", 1, 1, 1); }},
        {"onPlaybackSystemInfoReceived",
         [](FakeVelmora& control) { control.firePlaybackSystemInfoReceived("s", "s", "s", nullptr); }},
        {"onPlaybackRecordingCalendarReceived",
         [](FakeVelmora& control) {
             // The Variant is empty because the walk through the table checks which handler runs,
             // not what data it gets.
             control.firePlaybackRecordingCalendarReceived("s", "s", "s", velmora::Variant());
         }},
        {"onPlaybackRecordingTimeSliceReceived",
         [](FakeVelmora& control) {
             control.firePlaybackRecordingTimeSliceReceived("s", "s", "s", velmora::Variant());
         }},
        {"onPlaybackRecordingSectionListReceived",
         [](FakeVelmora& control) {
             // The two numbers are passed on to the handler as OleDate values, ahead of the list
             // itself.
             control.firePlaybackRecordingSectionListReceived("s", "s", "s", 0.0, 0.0, velmora::Variant());
         }},
        {"onPlaybackTimeChanged",
         [](FakeVelmora& control) { control.firePlaybackTimeChanged("s", "s", "s", 0.0); }},
        {"onPlaybackPaused", [](FakeVelmora& control) { control.firePlaybackPaused("s", "s", "s", 1); }},
        {"onPlaybackEventCalendarReceived",
         [](FakeVelmora& control) {
             control.firePlaybackEventCalendarReceived("s", "s", "s", velmora::Variant());
         }},
        {"onPlaybackEventListReceived",
         [](FakeVelmora& control) {
             control.firePlaybackEventListReceived("s", "s", "s", true, true, velmora::Variant());
         }},
        {"onPlaybackTextInCalendarReceived",
         [](FakeVelmora& control) {
             control.firePlaybackTextInCalendarReceived("s", "s", "s", velmora::Variant());
         }},
        {"onPlaybackTextInListReceived",
         [](FakeVelmora& control) {
             control.firePlaybackTextInListReceived("s", "s", "s", true, true, velmora::Variant());
         }},
        {"onPlaybackPlayStarted",
         [](FakeVelmora& control) { control.firePlaybackPlayStarted("s", "s", "s", 1, nullptr); }},
        {"onPlaybackGPSSentenceReceived",
         [](FakeVelmora& control) { control.firePlaybackGPSSentenceReceived("s", "s", "s", 1, "s"); }},
        {"onPlaybackBackupProgress",
         [](FakeVelmora& control) { control.firePlaybackBackupProgress("s", "s", "s", 1); }},
        {"onPlaybackBackupCompleted",
         [](FakeVelmora& control) { control.firePlaybackBackupCompleted("s", "s", "s", 1); }},
        {"onPlaybackTextInReceived",
         [](FakeVelmora& control) { control.firePlaybackTextInReceived("s", "s", "s", "s", true, true); }},
        {"onPlaybackCameraTitleChanged",
         [](FakeVelmora& control) { control.firePlaybackCameraTitleChanged(1, "s"); }},
        {"onSetupConnected", [](FakeVelmora& control) { control.fireSetupConnected("s", "s", "s"); }},
        {"onSetupDisconnected",
         [](FakeVelmora& control) { control.fireSetupDisconnected("s", "s", "s", 1, 1); }},
        {"onUpgradeReadyReceived",
         [](FakeVelmora& control) { control.fireUpgradeReadyReceived("s", 1, true); }},
        {"onUpgradeCompleted", [](FakeVelmora& control) { control.fireUpgradeCompleted(); }},
        {"onUpgradeFailed", [](FakeVelmora& control) { control.fireUpgradeFailed(1, 1); }},
        {"onPlaybackStorageListReceived",
         [](FakeVelmora& control) {
             control.firePlaybackStorageListReceived("s", "s", "s", velmora::Variant());
         }},
        {"onPlaybackStorageChanged", [](FakeVelmora& control) { control.firePlaybackStorageChanged(); }},
        {"onExportReceived", [](FakeVelmora& control) { control.fireExportReceived(1, 1); }},
        {"onImportReceived", [](FakeVelmora& control) { control.fireImportReceived(1); }},
    };
    return events;
}

// Runs the loop until it has nothing left. The zero wait makes pumpOne() return at once when the
// queue is empty, which ends the loop, and messages posted by a handler on the way are handled
// too.
void pumpAll(platform::HeadlessUiLoop& loop) {
    while (loop.pumpOne(std::chrono::milliseconds::zero())) {
    }
}

// Walks the whole table. An event that the sink calls through directly is already recorded after
// firing, and one that it posts is recorded after pumping, so the same check fits both kinds.
TEST(MainEventSink, EveryEventReachesItsOwnHandler) {
    platform::HeadlessUiLoop loop;
    RecordingHandler handler;
    MainEventSink sink(handler, loop);
    SinkWindow window(sink);
    // Posted events come back through the window, so without this step they would not reach the
    // sink again.
    loop.setHandler(&window);
    FakeVelmora control;
    // From here on the control's events go to the sink. The control is declared last and destroyed
    // first, while the sink it reports to still exists.
    control.advise(&sink);

    // Stops the test when a row is missing or added, since the walk below can only prove what the
    // table holds.
    ASSERT_EQ(allEvents().size(), 44u);
    std::set<std::string> names;
    for (const Firing& firing : allEvents()) {
        names.insert(firing.handler);
    }
    // A set drops duplicates, so a row copied without changing its name makes the number fall
    // below 44.
    EXPECT_EQ(names.size(), 44u) << "two events share a handler";

    for (const Firing& firing : allEvents()) {
        SCOPED_TRACE(firing.handler);
        // The record keeps growing over the whole walk, so each event is judged by what it adds.
        const std::size_t before = handler.handled().size();
        firing.fire(control);
        pumpAll(loop);
        const std::vector<std::string> handled = handler.handled();
        // Exactly one more entry: none would mean a lost event, two an event handled both directly
        // and through the loop. Stopping here also keeps back() from being called on an empty
        // list.
        ASSERT_EQ(handled.size(), before + 1);
        EXPECT_EQ(handled.back(), firing.handler);
    }
    // Each posted message was recognised by the sink; one it turned down would have been counted
    // here.
    EXPECT_EQ(window.others, 0);
}

// The three events are fired on the test's own thread, the same one that pumps the loop, and still
// have to wait. So the sink posts them in any case and does not depend on noticing a foreign
// thread.
TEST(MainEventSink, MediaThreadEventsWaitForTheUiLoop) {
    platform::HeadlessUiLoop loop;
    RecordingHandler handler;
    MainEventSink sink(handler, loop);
    SinkWindow window(sink);
    loop.setHandler(&window);
    FakeVelmora control;
    control.advise(&sink);

    control.firePlaybackPlayStarted("Gate", "127.0.0.1", "id", 2, nullptr);
    control.firePlaybackCameraTitleChanged(3, "Yard");
    control.firePlaybackBackupProgress("Gate", "127.0.0.1", "id", 150);
    // Checked before any pumping, when a handler called directly would already have left its name.
    EXPECT_TRUE(handler.handled().empty()) << "a media-thread event ran its handler on the firing thread";
    // One message per event: they are neither merged nor dropped while they wait.
    EXPECT_EQ(loop.pending(), 3u);

    pumpAll(loop);
    // The handlers run in the order of firing, as the loop hands the messages out first in, first
    // out.
    EXPECT_EQ(handler.handled(),
              (std::vector<std::string>{"onPlaybackPlayStarted", "onPlaybackCameraTitleChanged",
                                        "onPlaybackBackupProgress"}));
    // Guards the indexing in the next two lines.
    ASSERT_EQ(handler.playStarted().size(), 1u);
    // The null preview passed at firing arrives as an empty optional, so a handler has to test for
    // it before use.
    EXPECT_FALSE(handler.playStarted()[0].preview.has_value());
    // The 2 is the number given at firing, carried through the loop in the notice.
    EXPECT_EQ(handler.playStarted()[0].type, 2);
    // Values above 100 can therefore reach the handler, and limiting them for display is left to
    // it.
    EXPECT_EQ(handler.progress().at(0).percent, 150) << "the percent is handed on unclamped";
}

// Calls deliver() directly, with no window and nothing posted, to check its result alone: false
// leaves the message to the window, true means it is dealt with.
TEST(MainEventSink, OtherMessagesAreNotTheSinks) {
    platform::HeadlessUiLoop loop;
    RecordingHandler handler;
    MainEventSink sink(handler, loop);
    // A message number of the window itself, which the sink does not know as one of its events.
    platform::UiMessage login{messageId(MainMessage::login), 0, 0, nullptr};
    EXPECT_FALSE(sink.deliver(login));
    // A marshalled number without its notice is the sink's, and reaches no handler.
    platform::UiMessage bare{messageId(MainMessage::playbackPlayStarted), 0, 0, nullptr};
    // Ownership goes by the number, not by the content, so the window does not go on to treat a
    // message without a notice as its own.
    EXPECT_TRUE(sink.deliver(bare));
    EXPECT_TRUE(handler.handled().empty());
}

// A window that does not override the handlers of the five events it ignores.
class IgnoringHandler final : public IMainEventHandler {
public:
    // Each handler overridden here only raises the same counter. The five left out are the two
    // right-button clicks, the playback time, the setup connection and the finished upgrade. The
    // class compiles without them only because the interface gives them bodies; a further handler
    // without one would have to be added here.
    void onCameraClicked(std::int16_t, std::int32_t, std::int32_t) override { ++reached; }
    void onCameraDblClicked(std::int16_t, std::int32_t, std::int32_t) override { ++reached; }
    void onCameraChanged(std::int16_t, std::int16_t) override { ++reached; }
    void onLayoutChanged(std::int32_t, std::int32_t) override { ++reached; }
    // The parameters stay unnamed because nothing reads them. The override keyword makes the
    // compiler report a signature that no longer matches the interface, where otherwise a new,
    // unrelated method would arise.
    void onLiveConnected(std::string_view, std::string_view, std::string_view, std::uint32_t,
                         std::uint32_t) override {
        ++reached;
    }
    void onLiveDisconnected(std::string_view, std::string_view, std::string_view, std::uint32_t, std::int32_t,
                            std::int32_t) override {
        ++reached;
    }
    // The system information comes as a plain pointer, and the event table above fires it as null,
    // so a handler that reads it has to check first.
    void onLiveSystemInfoReceived(std::string_view, std::string_view, std::string_view,
                                  velmora::ComRemoteSystemInfo*) override {
        ++reached;
    }
    void onLiveCameraInfoReceived(std::string_view, std::string_view, std::string_view,
                                  const velmora::Variant&) override {
        ++reached;
    }
    // A string_view does not own its characters, so a handler that wants to keep a title beyond
    // the call has to copy it.
    void onLiveCameraTitleReceived(std::string_view, std::string_view, std::string_view, std::int16_t,
                                   std::string_view) override {
        ++reached;
    }
    void onLiveCameraStatusReceived(std::string_view, std::string_view, std::string_view, std::int16_t,
                                    std::int32_t) override {
        ++reached;
    }
    void onLiveCameraCovertReceived(std::string_view, std::string_view, std::string_view, std::int16_t,
                                    std::int32_t) override {
        ++reached;
    }
    void onLiveCameraPtzAvailableReceived(std::string_view, std::string_view, std::string_view, std::int16_t,
                                          bool) override {
        ++reached;
    }
    void onLiveCameraVoiceAvailableReceived(std::string_view, std::string_view, std::string_view,
                                            std::int16_t, bool) override {
        ++reached;
    }
    void onLiveVoiceTransmissionReady() override { ++reached; }
    void onLiveVoiceTransmissionStopped(std::int32_t) override { ++reached; }
    void onPlaybackConnected(std::string_view, std::string_view, std::string_view, std::uint32_t,
                             std::uint32_t) override {
        ++reached;
    }
    void onPlaybackDisconnected(std::string_view, std::string_view, std::string_view, std::uint32_t,
                                std::int32_t, std::int32_t) override {
        ++reached;
    }
    void onPlaybackSystemInfoReceived(std::string_view, std::string_view, std::string_view,
                                      velmora::ComRemoteSystemInfo*) override {
        ++reached;
    }
    void onPlaybackRecordingCalendarReceived(std::string_view, std::string_view, std::string_view,
                                             const velmora::Variant&) override {
        ++reached;
    }
    void onPlaybackRecordingTimeSliceReceived(std::string_view, std::string_view, std::string_view,
                                              const velmora::Variant&) override {
        ++reached;
    }
    // The section list is the one handler here that takes two OleDate values before its data.
    void onPlaybackRecordingSectionListReceived(std::string_view, std::string_view, std::string_view,
                                                velmora::OleDate, velmora::OleDate,
                                                const velmora::Variant&) override {
        ++reached;
    }
    void onPlaybackPaused(std::string_view, std::string_view, std::string_view, std::int32_t) override {
        ++reached;
    }
    void onPlaybackEventCalendarReceived(std::string_view, std::string_view, std::string_view,
                                         const velmora::Variant&) override {
        ++reached;
    }
    // Two flags come ahead of the list, as they do for the text-in list below; being plain bools,
    // they can be swapped without the compiler noticing.
    void onPlaybackEventListReceived(std::string_view, std::string_view, std::string_view, bool, bool,
                                     const velmora::Variant&) override {
        ++reached;
    }
    void onPlaybackTextInCalendarReceived(std::string_view, std::string_view, std::string_view,
                                          const velmora::Variant&) override {
        ++reached;
    }
    void onPlaybackTextInListReceived(std::string_view, std::string_view, std::string_view, bool, bool,
                                      const velmora::Variant&) override {
        ++reached;
    }
    void onPlaybackGPSSentenceReceived(std::string_view, std::string_view, std::string_view, std::int16_t,
                                       std::string_view) override {
        ++reached;
    }
    void onPlaybackBackupCompleted(std::string_view, std::string_view, std::string_view,
                                   std::int32_t) override {
        ++reached;
    }
    void onPlaybackTextInReceived(std::string_view, std::string_view, std::string_view, std::string_view,
                                  bool, bool) override {
        ++reached;
    }
    void onSetupDisconnected(std::string_view, std::string_view, std::string_view, std::int32_t,
                             std::int32_t) override {
        ++reached;
    }
    void onUpgradeReadyReceived(std::string_view, std::int32_t, bool) override { ++reached; }
    void onUpgradeFailed(std::int32_t, std::int32_t) override { ++reached; }
    void onPlaybackStorageListReceived(std::string_view, std::string_view, std::string_view,
                                       const velmora::Variant&) override {
        ++reached;
    }
    void onPlaybackStorageChanged() override { ++reached; }
    void onExportReceived(std::int16_t, std::int32_t) override { ++reached; }
    void onImportReceived(std::int16_t) override { ++reached; }
    // This handler and the next two take one notice instead of separate arguments. Their events
    // wait in the loop, so the values have to travel together in an object until the handler runs.
    void onPlaybackPlayStarted(const PlayStartedNotice&) override { ++reached; }
    void onPlaybackCameraTitleChanged(const CameraTitleNotice&) override { ++reached; }
    void onPlaybackBackupProgress(const BackupProgressNotice&) override { ++reached; }
    // One counter for all overridden handlers, which is enough for a test that expects none of
    // them to run.
    int reached = 0;
};

// Shows that an ignored event is not passed to a neighbouring handler: a right click routed to the
// ordinary click, for instance, would raise the counter.
TEST(MainEventSink, TheFiveIgnoredEventsReachHandlersThatDoNothing) {
    platform::HeadlessUiLoop loop;
    IgnoringHandler handler;
    MainEventSink sink(handler, loop);
    // No window is set on the loop, since these events are expected to post nothing.
    FakeVelmora control;
    control.advise(&sink);
    control.fireCameraRClicked(1, 2, 3);
    control.fireCameraRDblClicked(1, 2, 3);
    control.firePlaybackTimeChanged("Gate", "127.0.0.1", "id", 41000.5);
    control.fireSetupConnected("Gate", "127.0.0.1", "id");
    control.fireUpgradeCompleted();
    // Nothing waits in the loop, so the zero counter below is final and not merely early.
    EXPECT_EQ(loop.pending(), 0u);
    EXPECT_EQ(handler.reached, 0);
}

}  // namespace
}  // namespace monitor

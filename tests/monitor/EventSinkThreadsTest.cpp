// The three events the screen control fires on its playback media thread: fired from another
// thread, they reach the window's handlers on the thread that pumps its UI loop, in the order
// they were fired, with their texts and preview bytes intact after the control's copies are gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "control/automation/Ref.h"
#include "control/image/ImageStream.h"
#include "monitor/MainEventSink.h"
#include "platform/HeadlessUiLoop.h"
#include "tests/monitor/RecordingHandler.h"
#include "tests/support/HangGuard.h"
#include "tests/support/monitor/FakeVelmora.h"

namespace monitor {
namespace {

using testing::FakeVelmora;
using testing::RecordingHandler;

// Each round fires three events, so a full run expects 600 deliveries. Rounds go from 0 to 199,
// which makes the previews grow from 64 to 263 bytes.
constexpr int kRounds = 200;

// Plays the window's part: the loop hands it a message and it passes that on to the sink, which
// calls the recording handler. It holds the sink by reference, so the sink must be declared before
// it and outlive it.
class SinkWindow final : public platform::IUiMessageHandler {
public:
    explicit SinkWindow(MainEventSink& sink) : _sink(sink) {}
    void handleMessage(platform::UiMessage& message) override {
        // EXPECT rather than ASSERT, so that a failed check still lets the message be delivered
        // and counted, and the pump loop can reach its total instead of running to the deadline.
        EXPECT_EQ(std::this_thread::get_id(), uiThread);
        EXPECT_TRUE(_sink.deliver(message));
        delivered.fetch_add(1);
    }
    // Taken while the window is constructed, so the window has to be built on the same thread that
    // later pumps the loop.
    std::thread::id uiThread = std::this_thread::get_id();
    std::atomic<int> delivered{0};

private:
    MainEventSink& _sink;
};

std::vector<std::uint8_t> previewBytes(int round) {
    std::vector<std::uint8_t> bytes(64 + round);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Both length and content depend on the round, so a preview delivered with the wrong round
        // fails the comparison. The cast wraps modulo 256: round 40 starts at 280, which is stored
        // as 24.
        bytes[i] = static_cast<std::uint8_t>(round * 7 + i);
    }
    return bytes;
}

// The control's side of one round: its texts and preview live only during the call, and are
// overwritten before they are freed, so a notice that kept a view of them reads garbage.
void fireRound(FakeVelmora& control, int round) {
    std::string site = "Site " + std::to_string(round);
    std::string address = "127.0.0." + std::to_string(round % 250 + 1);
    std::string title = "Camera title " + std::to_string(round);
    velmora::Ref<velmora::ImageStream> preview(new velmora::ImageStream(previewBytes(round)));
    control.firePlaybackPlayStarted(site, address, "id-" + std::to_string(round), round, preview.get());
    control.firePlaybackCameraTitleChanged(static_cast<std::int16_t>(round % 64), title);
    // The first five rounds give negative values, from -5 to -1, so the test also shows that the
    // sign survives the trip between threads.
    control.firePlaybackBackupProgress(site, address, "id", round - 5);
    site.assign(site.size(), '#');
    address.assign(address.size(), '#');
    title.assign(title.size(), '#');
    preview.reset();
}

TEST(MainEventSinkThreads, MediaThreadEventsArriveInOrderWithTheirOwnCopies) {
    platform::HeadlessUiLoop loop;
    RecordingHandler handler;
    MainEventSink sink(handler, loop);
    SinkWindow window(sink);
    loop.setHandler(&window);
    FakeVelmora control;
    control.advise(&sink);

    std::thread media([&control] {
        for (int round = 0; round < kRounds; ++round) {
            fireRound(control, round);
        }
    });
    const auto deadline =
        std::chrono::steady_clock::now() + network::testing::hangGuard(std::chrono::seconds(30));
    // Stops as soon as all 600 are in. The 50 ms limit on each pump lets the loop look at the
    // deadline again even when no message comes.
    while (window.delivered.load() < 3 * kRounds && std::chrono::steady_clock::now() < deadline) {
        loop.pumpOne(std::chrono::milliseconds(50));
    }
    // The join comes before the first ASSERT, which may leave the function: destroying a thread
    // that is still joinable would terminate the whole test program.
    media.join();
    ASSERT_EQ(window.delivered.load(), 3 * kRounds);

    const std::vector<std::string> handled = handler.handled();
    const std::vector<PlayStartedNotice> started = handler.playStarted();
    const std::vector<CameraTitleNotice> titles = handler.titles();
    const std::vector<BackupProgressNotice> progress = handler.progress();
    ASSERT_EQ(started.size(), static_cast<std::size_t>(kRounds));
    ASSERT_EQ(titles.size(), static_cast<std::size_t>(kRounds));
    ASSERT_EQ(progress.size(), static_cast<std::size_t>(kRounds));
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // The shared list holds three names per round: round 2 owns entries 6, 7 and 8. A swap
        // between rounds or within one shows up here, while the separate lists below check the
        // values.
        const std::size_t at = static_cast<std::size_t>(round) * 3;
        EXPECT_EQ(handled[at], "onPlaybackPlayStarted");
        EXPECT_EQ(handled[at + 1], "onPlaybackCameraTitleChanged");
        EXPECT_EQ(handled[at + 2], "onPlaybackBackupProgress");
        EXPECT_EQ(started[round].siteName, "Site " + std::to_string(round));
        EXPECT_EQ(started[round].address, "127.0.0." + std::to_string(round % 250 + 1));
        EXPECT_EQ(started[round].siteId, "id-" + std::to_string(round));
        EXPECT_EQ(started[round].type, round);
        // Must be an ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(started[round].preview.has_value());
        EXPECT_EQ(*started[round].preview, previewBytes(round));
        EXPECT_EQ(titles[round].camera, round % 64);
        EXPECT_EQ(titles[round].title, "Camera title " + std::to_string(round));
        EXPECT_EQ(progress[round].siteName, "Site " + std::to_string(round));
        EXPECT_EQ(progress[round].percent, round - 5);
    }
}

}  // namespace
}  // namespace monitor

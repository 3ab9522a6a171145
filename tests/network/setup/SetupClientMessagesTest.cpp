// What the setup client gives the control's window for each reply and session event: which
// messages are posted and which sent, their words, and the copies they own.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <vector>

#include "network/protocol/setup/SetupClient.h"
#include "network/session/SelectDispatcher.h"
#include "platform/HeadlessUiLoop.h"

namespace network {
namespace {

// The words of one message as plain numbers. An lParam may be the address of a record that is gone
// by the time the test looks, so it is compared and not followed.
struct Seen {
    std::uint32_t id;
    std::intptr_t wParam;
    std::intptr_t lParam;
    bool withPayload;
};

class Recorder final : public platform::IUiMessageHandler {
public:
    void handleMessage(platform::UiMessage& m) override {
        seen.push_back({m.id, m.wParam, m.lParam, m.payload != nullptr});
        // Copied so that the test can read the contents after the message is gone. Only the latest
        // titles and the latest ready record are kept.
        if (const auto* t = m.payloadAs<TitleInfo>()) {
            titles = *t;
        }
        if (const auto* r = m.payloadAs<UpgradeReady>()) {
            ready = *r;
        }
    }
    std::vector<Seen> seen;
    TitleInfo titles;
    UpgradeReady ready;
};

// No test here starts the client or the dispatcher; the callbacks are called directly. The client
// is declared last because it is built from the loop and the dispatcher, and so is destroyed
// before them.
class SetupClientMessages : public testing::Test {
protected:
    SetupClientMessages() { loop.setHandler(&window); }
    // The window is destroyed before the loop, so it is detached here, while both still exist.
    ~SetupClientMessages() override { loop.setHandler(nullptr); }

    // Runs the callback on a worker, as the dispatcher thread would, while this thread pumps
    // the window; answers what arrived.
    std::vector<Seen> deliver(const std::function<void()>& callback) {
        // Clears the message list only; titles and ready survive into later calls.
        window.seen.clear();
        auto worker = std::async(std::launch::async, callback);
        // A sent message holds the worker until the window has handled it, so this thread has to
        // pump instead of simply waiting for the future, or both would wait forever.
        while (worker.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            loop.pumpOne(std::chrono::milliseconds(5));
        }
        // Rethrows here whatever the callback threw.
        worker.get();
        // A posted message doesn't hold the worker and may still be queued when it ends. Without
        // this drain the list could come back short.
        while (loop.pumpOne(std::chrono::milliseconds(0))) {
        }
        return window.seen;
    }

    SelectDispatcher dispatcher{64, 0, "Setup Dispatcher", 1};
    platform::HeadlessUiLoop loop;
    Recorder window;
    SetupClient client{loop, dispatcher};
};

TEST_F(SetupClientMessages, StatusHundredIsNotPassedOn) {
    struct Case {
        std::uint32_t value;
        std::size_t messages;
    };
    // 99 and 101 enclose the one value that is held back, so dropping a range instead of exactly
    // 100 would fail here.
    for (const Case c : {Case{99, 1}, Case{100, 0}, Case{101, 1}, Case{103, 1}}) {
        SCOPED_TRACE(c.value);
        const auto seen = deliver([&] { client.onSetupStatus(1000, c.value); });
        ASSERT_EQ(seen.size(), c.messages);
        if (c.messages == 1) {
            EXPECT_EQ(seen[0].id, kSetupStatus);
            EXPECT_EQ(seen[0].wParam, 1000);
            EXPECT_EQ(seen[0].lParam, static_cast<std::intptr_t>(c.value));
        }
    }
}

TEST_F(SetupClientMessages, ResultsCarryExtraAndCodeInOneWord) {
    struct Case {
        UpgradeResult result;
        std::uint32_t id;
        std::intptr_t lParam;
    };
    // The second number of the result goes above the low 16 bits and the first into them: {5, 2}
    // gives 2 * 65536 + 5 = 131077. A first number of 0 selects the success message, whatever the
    // second is.
    const Case cases[] = {
        {{0, 3}, kSetupUpgradeSucceeded, 3 * 65536},
        {{5, 2}, kSetupUpgradeFailed, 2 * 65536 + 5},
        {{6, 7}, kSetupUpgradeFailed, 7 * 65536 + 6},
        {{0, 0}, kSetupUpgradeSucceeded, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lParam);
        const auto seen = deliver([&] { client.onUpgradeResult(1001, c.result); });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].id, c.id);
        EXPECT_EQ(seen[0].wParam, 1001);
        EXPECT_EQ(seen[0].lParam, c.lParam);
    }
}

TEST_F(SetupClientMessages, EachReplyTakesItsWay) {
    TitleInfo titles;
    titles.setCount(16);
    titles.setTitle(0, std::string(32, 'Q'));
    UpgradeReady ready;
    ready.kind = 2;
    ready.value = 16;
    ScreenInfo info;
    info.values = {1, 2, 3, 4, 640, 480};
    const std::uint8_t bytes[3] = {7, 8, 9};
    struct Case {
        const char* what;
        std::function<void()> callback;
        Seen expected;
    };
    // FIN and system info arrive with wParam 0 although the callback got handle 7. Titles and
    // ready travel as a payload and leave lParam 0; the other rows have no payload.
    const Case cases[] = {
        {"771", [&] { client.onFirstNotice(7); }, {kSetupFirstNotice, 7, 0, false}},
        {"772", [&] { client.onSecondNotice(7); }, {kSetupSecondNotice, 7, 0, false}},
        {"FIN", [&] { client.onFin(7, FinOption{}); }, {kSetupFin, 0, 0, false}},
        {"system info", [&] { client.onSystemInfo(7, RemoteSystemInfo{}); }, {kSetupSystemInfo, 0, 0, false}},
        {"titles", [&] { client.onTitles(7, titles); }, {kSetupTitles, 7, 0, true}},
        {"ready", [&] { client.onUpgradeReady(7, ready); }, {kSetupUpgradeReady, 7, 0, true}},
        {"import", [&] { client.onImportRequest(7, 4); }, {kSetupImportRequest, 7, 4, false}},
        {"export size", [&] { client.onExportSize(7, 300000); }, {kSetupExportSize, 7, 300000, false}},
        {"feedback", [&] { client.onRecorderFeedback(7, 1); }, {kSetupRecorderFeedback, 7, 1, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto seen = deliver(c.callback);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].id, c.expected.id);
        EXPECT_EQ(seen[0].wParam, c.expected.wParam);
        EXPECT_EQ(seen[0].lParam, c.expected.lParam);
        EXPECT_EQ(seen[0].withPayload, c.expected.withPayload);
    }
    // Still there after the whole table has run, since no later row carries a payload of the same
    // type. The title comes through with all its 32 characters.
    EXPECT_EQ(window.titles.title(0), std::string(32, 'Q'));
    EXPECT_EQ(window.ready.value, 16u);

    // Sent records are the sender's: the address of the record handed to the callback.
    const std::intptr_t infoAddress = reinterpret_cast<std::intptr_t>(&info);
    // An equal address shows that no copy was made. The local record can be used this way because
    // deliver returns only after the callback has ended.
    auto seen = deliver([&] { client.onScreenInfo(7, info); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, kSetupScreenInfo);
    EXPECT_EQ(seen[0].lParam, infoAddress);
    const FileTransferData data{3, 1, bytes};
    seen = deliver([&] { client.onExportData(7, data); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, kSetupExportData);
    EXPECT_EQ(seen[0].lParam, reinterpret_cast<std::intptr_t>(&data));
}

TEST_F(SetupClientMessages, AUserDisconnectionIsReportedAsThreeHundredOne) {
    ChannelRecord record;
    record.bind(1002);
    record.setConnected(true);
    record.setLogin(1, 2, 3);
    // Marks the closing as the user's own, which is what makes the first report below differ from
    // the event's reason.
    ASSERT_TRUE(record.requestClose(1002));
    SessionEvent event;
    event.reason = 102;
    // The event says 102 but the window gets 301. The same call also resets the record: connected,
    // user request and login code.
    auto seen = deliver([&] { client.onDisconnected(1002, &event, &record); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, kSetupDisconnected);
    EXPECT_EQ(seen[0].lParam, 301);
    EXPECT_FALSE(record.connected());
    EXPECT_FALSE(record.userRequested());
    EXPECT_EQ(record.loginCode(), 0);

    // Same event and same record again: the user's request was cleared by the first call, so now
    // 102 passes through unchanged.
    seen = deliver([&] { client.onDisconnected(1002, &event, &record); });
    EXPECT_EQ(seen[0].lParam, 102) << "the recorder's own reason";
}

TEST_F(SetupClientMessages, AfterStopSentRecordsAreDropped) {
    client.stop();
    // 101 is a status that does reach the window in the test above, so the empty list comes from
    // stop. The worker must also return without its message being handled, or deliver would not
    // end.
    const auto seen = deliver([&] { client.onSetupStatus(7, 101); });
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace network

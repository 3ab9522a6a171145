// The channel server handing requests to a window's thread through the Qt UI loop, as the
// notification program runs it: the handler runs inside Qt's event loop, and a window that is
// closing answers "ERR closing".
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProgramChannel.h"
#include "platform/qt/QtUiLoop.h"
#include "tests/platform/ChannelTestSupport.h"
#include "tests/support/QtApplicationEnvironment.h"

namespace platform {
namespace {

::testing::Environment* const qtChannelEnvironment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment<QCoreApplication>);

// The window's handler: the settings flags it saw, on the UI thread only.
class WindowHandler final : public IUiMessageHandler {
public:
    void handleMessage(UiMessage& message) override {
        onUiThread = onUiThread && std::this_thread::get_id() == uiThread;
        if (message.id == kSettingsChangedMessage) {
            flags.push_back(static_cast<std::uint32_t>(message.lParam));
        } else if (message.id == kShowProgramMessage) {
            programReplyOf(message)->error = "hidden";
        }
    }
    std::thread::id uiThread = std::this_thread::get_id();
    bool onUiThread = true;
    std::vector<std::uint32_t> flags;
};

// Runs Qt's event loop while a client thread makes one request; answers its reply.
std::string requestDuringEventLoop(const std::filesystem::path& socket, const std::string& line) {
    std::string reply;
    std::thread client([&] {
        try {
            reply = ProgramChannelClient::request(socket, line, 600000);
        } catch (const ProgramChannelException& error) {
            reply = std::string("exception: ") + error.getMessage();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    // A hang guard only.
    QTimer::singleShot(std::chrono::seconds(60), [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    client.join();
    return reply;
}

TEST(QtProgramChannel, RequestsRunInsideQtsEventLoopAndClosingAnswersErrClosing) {
    testing::ChannelTempFolder folder;
    const std::filesystem::path socket = folder.path() / "callback2.sock";
    QtUiLoop loop;
    WindowHandler handler;
    loop.setHandler(&handler);
    ProgramChannelServer server(socket, loop);
    server.start();

    EXPECT_EQ(requestDuringEventLoop(socket, "SETTINGS 65536"), "OK");
    EXPECT_EQ(requestDuringEventLoop(socket, "SHOW"), "ERR hidden");
    EXPECT_EQ(handler.flags, std::vector<std::uint32_t>{65536});
    EXPECT_TRUE(handler.onUiThread);

    // The window is busy closing: the request waits for it until the server stops.
    std::string reply;
    std::thread client([&] { reply = ProgramChannelClient::request(socket, "SETTINGS 2", 600000); });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server.handed() < 3) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "hang guard";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server.stop();
    client.join();
    EXPECT_EQ(reply, "ERR closing");
    EXPECT_EQ(handler.flags, std::vector<std::uint32_t>{65536});
}

}  // namespace
}  // namespace platform

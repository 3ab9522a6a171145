// The settings notice to the notification program over its real channel: an in-test channel
// server plays the notification program, a socket that never answers plays a hung one, and the
// process clock is the test's.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/UniqueFd.h"
#include "foundation/thread/Clock.h"
#include "monitor/SettingsNotice.h"
#include "platform/HeadlessUiLoop.h"
#include "platform/ProgramChannel.h"
#include "tests/platform/ChannelTestSupport.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ManualClock.h"
#include "tests/support/monitor/NotifierStandIn.h"

namespace monitor {
namespace {

using monitor::testing::NotifierStandIn;
using network::testing::hangGuard;
using network::testing::ManualClock;
using platform::testing::ChannelTempFolder;

// Waits for a condition another thread makes true; the limit is a hang guard only.
bool waitUntil(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + hangGuard(std::chrono::seconds(60));
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The notification program's window: the flags of each settings message it handled.
class SettingsWindow final : public platform::IUiMessageHandler {
public:
    void handleMessage(platform::UiMessage& message) override {
        if (message.id != platform::kSettingsChangedMessage) {
            return;
        }
        std::lock_guard lock(_mutex);
        _flags.push_back(static_cast<std::uint32_t>(message.lParam));
    }
    std::vector<std::uint32_t> flags() const {
        std::lock_guard lock(_mutex);
        return _flags;
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::uint32_t> _flags;
};

TEST(SettingsNotice, TheNotificationProgramGetsOneMessageWithTheBitsOfEachNotice) {
    ChannelTempFolder folder;
    const std::filesystem::path socket = folder.path() / "callback2.sock";
    SettingsWindow window;
    NotifierStandIn notifier(socket, window);
    ChannelSettingsNotice notice(socket);
    notice.settingsChanged(-1);
    notice.settingsChanged(0x2);
    notice.settingsChanged(0x20000);
    notice.settingsChanged(0x4 | 0x8);
    // Each notice waits for its answer, so all have been handled.
    EXPECT_EQ(window.flags(), (std::vector<std::uint32_t>{4294967295u, 0x2, 0x20000, 0xC}));
}

TEST(SettingsNotice, WithoutASocketPathItFindsTheNotificationProgramInTheChannelFolder) {
    ChannelTempFolder runtime;
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    const std::string kept = previous != nullptr ? previous : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    {
        SettingsWindow window;
        NotifierStandIn notifier(platform::notifierSocketPath(), window);
        ChannelSettingsNotice notice;
        notice.settingsChanged(0x10000);
        EXPECT_EQ(window.flags(), std::vector<std::uint32_t>{0x10000});
    }
    if (previous != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

TEST(SettingsNotice, NoNotificationProgramMeansNothingSentAndNothingFails) {
    ChannelTempFolder folder;
    ChannelSettingsNotice notice(folder.path() / "callback2.sock");
    EXPECT_NO_THROW(notice.settingsChanged(-1));
    // A socket file nobody listens on any more.
    const std::filesystem::path stale = folder.path() / "stale.sock";
    {
        SettingsWindow window;
        NotifierStandIn gone(stale, window);
    }
    EXPECT_NO_THROW(ChannelSettingsNotice(stale).settingsChanged(1));
}

// A notification program that takes the connection and never answers: the notice gives up when
// the process clock reaches its time-out, and not before.
TEST(SettingsNotice, ASilentNotificationProgramIsLeftAtTheTimeOutOnTheProcessClock) {
    ManualClock clock(5000);
    foundation::ScopedClock scoped(clock);
    ChannelTempFolder folder;
    const std::filesystem::path socket = folder.path() / "callback2.sock";
    const foundation::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);

    std::atomic<bool> done{false};
    std::atomic<std::uint32_t> returnedAt{0};
    std::thread caller([&] {
        ChannelSettingsNotice(socket).settingsChanged(0x1);
        returnedAt = clock.tick();
        done = true;
    });
    pollfd incoming{listener.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&incoming, 1, static_cast<int>(hangGuard(std::chrono::seconds(60)).count())), 1);
    const foundation::UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(connection.valid());
    std::string line;
    ASSERT_TRUE(waitUntil([&] {
        char buffer[64];
        const ssize_t got = ::recv(connection.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            line.append(buffer, static_cast<std::size_t>(got));
        }
        return line.find('\n') != std::string::npos;
    }));
    EXPECT_EQ(line, "SETTINGS 1\n");

    clock.advance(ChannelSettingsNotice::kTimeoutMs - 1);
    EXPECT_FALSE(done.load());
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return done.load(); })) << "hang guard";
    caller.join();
    EXPECT_EQ(returnedAt.load(), 5000 + ChannelSettingsNotice::kTimeoutMs);
}

}  // namespace
}  // namespace monitor

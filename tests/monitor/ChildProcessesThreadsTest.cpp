// Ending the programs the main window started: SIGTERM first, SIGKILL only for a child still
// there once the grace has passed on the process clock, and no wait for a child that ended.
#include <gtest/gtest.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/ChildProcesses.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TemporaryFolder.h"

namespace monitor {
namespace {

using foundation::testing::TemporaryFolder;
using network::testing::hangGuard;
using network::testing::ManualClock;

// Waits, under a hang guard, until the child has made the file.
bool waitForFile(const std::filesystem::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + hangGuard(std::chrono::seconds(20));
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(path)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Whether a SIGTERM waits at the process, from the pending sets /proc shows.
bool sigtermPending(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
            if (((std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1U) != 0) {
                return true;
            }
        }
    }
    return false;
}

// The manual clock, noting at its first reading whether the child had already been sent SIGTERM:
// where the grace's start is read after the signal, a test thread that moves the clock between
// the two shortens the grace or makes it endless.
class FirstReadingClock final : public foundation::IClock {
public:
    explicit FirstReadingClock(ManualClock& clock) : _clock(clock) {}

    // The readings before this are not looked at.
    void watch(pid_t child) { _child = child; }

    std::uint32_t tick() override {
        if (_child != 0) {
            std::call_once(_first, [this] { _signalledBeforeFirstReading = sigtermPending(_child); });
        }
        return _clock.tick();
    }
    void sleep(std::uint32_t milliseconds) override { _clock.sleep(milliseconds); }

    bool signalledBeforeFirstReading() const { return _signalledBeforeFirstReading; }

private:
    ManualClock& _clock;
    std::atomic<pid_t> _child = 0;
    std::once_flag _first;
    bool _signalledBeforeFirstReading = false;
};

// A shell that notes SIGTERM in $1/term and goes on until it is killed.
constexpr const char* kIgnoresTerm =
    "trap 'echo > \"$1/term\"' TERM; echo > \"$1/ready\"; while :; do sleep 0.05; done";
// A program that holds SIGTERM blocked, so that a SIGTERM sent to it stays pending where
// /proc shows it, and goes on until it is killed.
constexpr const char* kBlocksTerm =
    "import signal, sys, time\n"
    "signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGTERM])\n"
    "open(sys.argv[1] + '/ready', 'w').close()\n"
    "time.sleep(600)\n";
// A program that ends on SIGTERM.
constexpr const char* kEndsOnTerm = "echo > \"$1/ready\"; exec sleep 600";

TEST(ChildProcessesThreads, AChildIgnoringSigtermIsKilledOnceTheGraceHasPassed) {
    TemporaryFolder folder("torvo2-children");
    ManualClock clock;
    ChildProcesses children(&clock);
    const pid_t pid = children.start("/bin/sh", {"-c", kIgnoresTerm, "sh", folder.path().string()});
    ASSERT_TRUE(waitForFile(folder.path() / "ready"));

    auto ending = std::async(std::launch::async, [&children] { return children.terminateAll(); });
    ASSERT_TRUE(waitForFile(folder.path() / "term")) << "no SIGTERM came first";
    clock.advance(ChildProcesses::kGraceMs - 1);
    EXPECT_EQ(ending.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "the child was ended before its grace had passed";
    clock.advance(1);
    ASSERT_EQ(ending.wait_for(hangGuard(std::chrono::seconds(20))), std::future_status::ready);
    const std::vector<ChildProcesses::Ended> ended = ending.get();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].pid, pid);
    EXPECT_TRUE(ended[0].killed);
    EXPECT_EQ(children.size(), 0u);
}

TEST(ChildProcessesThreads, AChildThatEndsOnSigtermIsReapedWithoutWaitingForTheGrace) {
    TemporaryFolder folder("torvo2-children");
    ManualClock clock;
    ChildProcesses children(&clock);
    children.start("/bin/sh", {"-c", kEndsOnTerm, "sh", folder.path().string()});
    children.start("/bin/sh", {"-c", "exit 0"});
    ASSERT_TRUE(waitForFile(folder.path() / "ready"));

    auto ending = std::async(std::launch::async, [&children] { return children.terminateAll(); });
    const bool ended = ending.wait_for(hangGuard(std::chrono::seconds(20))) == std::future_status::ready;
    if (!ended) {
        clock.advance(ChildProcesses::kGraceMs);  // lets the wait go, so that the test can fail
    }
    ASSERT_TRUE(ended) << "the wait went on although every child had ended";
    const std::vector<ChildProcesses::Ended> results = ending.get();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].killed);
    EXPECT_FALSE(results[1].killed);
}

TEST(ChildProcessesThreads, TheGraceIsCountedFromBeforeTheSigterm) {
    TemporaryFolder folder("torvo2-children");
    ManualClock manual;
    FirstReadingClock clock(manual);
    ChildProcesses children(&clock);
    const pid_t pid = children.start("/usr/bin/python3", {"-c", kBlocksTerm, folder.path().string()});
    ASSERT_TRUE(waitForFile(folder.path() / "ready"));
    clock.watch(pid);

    auto ending = std::async(std::launch::async, [&children] { return children.terminateAll(); });
    const auto guard = std::chrono::steady_clock::now() + hangGuard(std::chrono::seconds(20));
    while (!sigtermPending(pid) && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    manual.advance(ChildProcesses::kGraceMs);
    ASSERT_EQ(ending.wait_for(hangGuard(std::chrono::seconds(20))), std::future_status::ready);
    const std::vector<ChildProcesses::Ended> ended = ending.get();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(ended[0].killed);
    EXPECT_FALSE(clock.signalledBeforeFirstReading())
        << "the grace's start was read after SIGTERM had gone out";
}

}  // namespace
}  // namespace monitor

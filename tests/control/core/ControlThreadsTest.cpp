#include <gtest/gtest.h>

#include <AL/al.h>
#include <dirent.h>

#include <cmath>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codec/audio/AudioPlayer.h"
#include "control/ProcessServices.h"
#include "tests/control/ControlFakes.h"
#include "tests/support/HangGuard.h"

namespace velmora {
namespace {

using testing::ControlUnderTest;
using testing::FakeServices;

// The names of the process's threads as the system has them (cut to 15 bytes).
std::multiset<std::string> threadNames() {
    std::multiset<std::string> names;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return names;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.insert(name);
    }
    closedir(tasks);
    return names;
}

// The threads the control's services run, by the names they give themselves.
// The threads the control's services run, by the names they give themselves, and how many
// of each: the local and the remote playback client have a media thread each.
constexpr std::pair<const char*, std::size_t> kServiceThreads[] = {
    {"Live Dispatcher", 1}, {"Playback Dispat", 1}, {"Setup Dispatche", 1},
    {"LiveClient::Med", 1}, {"PlaybackClient:", 2},
};

std::size_t serviceThreads(const std::multiset<std::string>& names) {
    std::size_t count = 0;
    for (const auto& [name, expected] : kServiceThreads)
        count += names.count(name);
    return count;
}

// A thread names itself once it runs: wait for the names, the hang guard only bounding it.
bool eachServiceThreadRuns() {
    const auto limit =
        std::chrono::steady_clock::now() + network::testing::hangGuard(std::chrono::seconds(30));
    for (;;) {
        const auto names = threadNames();
        bool all = true;
        for (const auto& [name, expected] : kServiceThreads)
            all = all && names.count(name) == expected;
        if (all)
            return true;
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(ControlRealServices, InitStartsTheThreeDispatchersAndCleanupStopsThemClientsFirst) {
    ControlUnderTest t([](FakeServices& services) { services.realClients = true; });
    ASSERT_EQ(serviceThreads(threadNames()), 0u);
    ASSERT_TRUE(t.control->Init(2));
    ASSERT_NE(t.control->liveClient(), nullptr);
    ASSERT_NE(t.control->playbackClient(), nullptr);
    ASSERT_NE(t.control->setupClient(), nullptr);
    EXPECT_TRUE(eachServiceThreadRuns());

    t.services->log.clear();
    t.control->Cleanup();
    const std::vector<std::string> freed = {
        "free liveClient",
        "free Live Dispatcher",
        "free liveQueue",
        "free localPlaybackClient",
        "free remotePlaybackClient",
        "free Playback Dispatcher",
        "free ondrelAgent",
        "free messageBar",
        "free loadingSign",
        "free playbackSign",
        "free signBoard",
        "free screen",
        "free audioGrabber",
        "free audioPlayer",
        "free setupClient",
        "free Setup Dispatcher",
    };
    EXPECT_EQ(t.services->log, freed);
    // Joined threads have left the process.
    EXPECT_EQ(serviceThreads(threadNames()), 0u);
}

TEST(ControlRealServices, InitAndCleanupAgainLeaveNoThreadBehind) {
    ControlUnderTest t([](FakeServices& services) { services.realClients = true; });
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(t.control->Init(2));
        EXPECT_TRUE(eachServiceThreadRuns());
        t.control->Cleanup();
        EXPECT_EQ(serviceThreads(threadNames()), 0u);
    }
    // A second Cleanup, and the destruction after it, free nothing twice.
    t.control->Cleanup();
    ASSERT_TRUE(t.control->Init(2));
    t.control->Cleanup();
    t.control->Cleanup();
    t.control.reset();
    EXPECT_EQ(serviceThreads(threadNames()), 0u);
}

std::vector<std::uint8_t> toneBlock() {
    std::vector<std::uint8_t> pcm(1600);
    for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
        const auto sample =
            static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 8000));
        pcm[2 * i] = static_cast<std::uint8_t>(sample & 0xFF);
        pcm[2 * i + 1] = static_cast<std::uint8_t>((sample >> 8) & 0xFF);
    }
    return pcm;
}

TEST(ControlRealServices, TheFirstControlGoingFirstLeavesTheSecondPlaying) {
    auto first = std::make_unique<ControlUnderTest>();
    ControlUnderTest second;
    ASSERT_TRUE(first->control->Init(2));
    ASSERT_TRUE(second.control->Init(2));
    ASSERT_TRUE(ProcessServices::hasAudioDevice());
    first.reset();
    EXPECT_TRUE(ProcessServices::hasAudioDevice());

    auto* player = second.control->audioPlayer();
    ASSERT_NE(player, nullptr);
    const auto block = toneBlock();
    EXPECT_TRUE(player->play(block, 1));
    EXPECT_EQ(player->sourceState(), AL_PLAYING);
}

TEST(ControlRealServices, ACleanupAndReleaseFromAHandlerRunWhenTheWaitReturns) {
    // The loop outlives the control, which goes inside the wait, and the worker that posts.
    platform::HeadlessUiLoop loop;
    auto services = std::make_unique<FakeServices>();
    services->realClients = true;
    services->outerLoop = &loop;
    auto* control = new VelmoraCtrl(std::move(services));
    ASSERT_TRUE(control->Init(2));
    ASSERT_TRUE(eachServiceThreadRuns());
    const std::size_t before = VelmoraCtrl::liveControls();
    bool cleanupPutOff = false;
    // The host's handler of a disconnection notice cleans up and lets the control go.
    control->route(platform::kWmUser + 10102, [&](platform::UiMessage&) {
        control->Cleanup();
        cleanupPutOff = control->liveClient() != nullptr;
        control->release();
    });
    // A worker thread posts the notice while the UI thread waits in the control.
    std::thread worker([&loop] { loop.post(platform::kWmUser + 10102, 0, 301); });
    bool alive = true;
    EXPECT_FALSE(control->pumpUntil([] { return false; }, 0, &alive));
    worker.join();
    EXPECT_TRUE(cleanupPutOff);
    EXPECT_FALSE(alive);
    EXPECT_EQ(VelmoraCtrl::liveControls(), before - 1);
    EXPECT_EQ(serviceThreads(threadNames()), 0u);
}

// The UI thread a debug build holds the doors to is the one that made the control, whichever
// that is; the threads the control starts are not it.
TEST(ControlRealServices, TheThreadThatMakesTheControlIsItsUiThread) {
    std::unique_ptr<VelmoraCtrl> control;
    bool madeThere = false;
    std::promise<void> made, checked;
    // The maker makes the control and ends it, on its own thread, around the check made here.
    std::thread maker([&] {
        control = std::make_unique<VelmoraCtrl>(nullptr);
        madeThere = control->uiThread().isCurrent();
        made.set_value();
        checked.get_future().wait();
        control.reset();
    });
    made.get_future().wait();
    EXPECT_TRUE(madeThere);
    EXPECT_FALSE(control->uiThread().isCurrent());
    checked.set_value();
    maker.join();

    auto services = std::make_unique<FakeServices>();
    services->realClients = true;
    control = std::make_unique<VelmoraCtrl>(std::move(services));
    EXPECT_TRUE(control->uiThread().isCurrent());
    // A message another thread posts is handled here, where the loop is pumped.
    bool handled = false, handledHere = false;
    control->route(platform::kWmUser + 10102, [&](platform::UiMessage&) {
        handled = true;
        handledHere = control->uiThread().isCurrent();
    });
    ASSERT_TRUE(control->Init(2));
    ASSERT_TRUE(eachServiceThreadRuns());
    std::thread([&] { control->services()->uiLoop().post(platform::kWmUser + 10102, 0, 301); }).join();
    const auto limit = network::testing::hangGuard(std::chrono::seconds(10));
    EXPECT_TRUE(control->pumpUntil([&] { return handled; }, static_cast<std::uint32_t>(limit.count())));
    EXPECT_TRUE(handledHere);
    control->Cleanup();
}

}  // namespace
}  // namespace velmora

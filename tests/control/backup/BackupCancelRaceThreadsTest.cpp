// A cancel from the UI thread racing the final stop notice from the client's thread: every
// backup ends exactly once, with success or cancelled, and the client gets its listener back.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/control/BackupFakes.h"
#include "tests/control/Mp4TestFiles.h"

namespace {

using velmora::BackupAgent;

TEST(BackupCancelRace, EachBackupEndsExactlyOnce) {
    constexpr int kRounds = 300;
    Mp4TempFolder folder;
    const std::string path = folder.file("race.bin");
    const foundation::DateTime from(2024, 5, 1, 10, 0, 0);
    const foundation::Interval interval(from, from.plusSeconds(60));
    IdlePlaybackListener own;
    FakeBackupClient client;
    client.setListener(&own);
    LineOutputAgent agent;
    int succeeded = 0;
    int cancelled = 0;
    for (int round = 0; round < kRounds; ++round) {
        RecordingBackupListener listener;
        ASSERT_TRUE(agent.start(&listener, interval, &client, path, foundation::BitMask32(1), false));
        agent.sectionListReceived(0, foundation::BitMask32(1), interval, {1});
        agent.playbackStopped(0, BackupAgent::kStopStepEnd);
        ASSERT_EQ(agent.state(), BackupAgent::kLastRequest);

        std::atomic<int> ready{0};
        std::thread stopper([&] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            agent.playbackStopped(0, BackupAgent::kStopRequestEnd);
        });
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        agent.cancel();
        stopper.join();
        // The cancel's own stop notice, when the cancel came first.
        agent.playbackStopped(0, BackupAgent::kStopUser);

        const auto results = listener.results();
        ASSERT_EQ(results.size(), 1u) << "round " << round;
        if (results.front() == "succeeded") {
            ++succeeded;
            EXPECT_TRUE(std::filesystem::exists(path));
            std::filesystem::remove(path);
        } else {
            ASSERT_EQ(results.front(), "failed 5") << "round " << round;
            ++cancelled;
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        ASSERT_EQ(agent.state(), BackupAgent::kIdle);
        ASSERT_EQ(client.listener(), &own);
    }
    EXPECT_EQ(succeeded + cancelled, kRounds);
}

}  // namespace

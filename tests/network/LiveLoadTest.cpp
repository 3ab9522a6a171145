// The load benchmark's path (bench/LiveLoad.h) as a correctness run: a few recorders, bounded by
// a number of frames per camera, asserting what must hold at any speed. No timings, no memory.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/LiveLoad.h"

namespace liveload {
namespace {

using namespace std::chrono_literals;

TEST(LiveLoad, EightRecordersDeliverEveryFrameInOrder) {
    constexpr int kRecorders = 8;
    constexpr int kCameras = 2;
    constexpr std::uint64_t kFramesPerCamera = 60;
    LoadOptions options;
    options.recorders = kRecorders;
    options.cameras = kCameras;
    options.streamPath = std::string(TORVO_FIXTURES_DIR) + "/cam704.264";
    // What it asserts holds at any speed: the frames come flat out rather than at 30 a second.
    options.paced = false;
    recsim::Simulator simulator(simulatorOptions(options));
    simulator.start();
    {
        LoadClient client;
        std::vector<std::uint16_t> ports;
        for (int recorder = 0; recorder < kRecorders; ++recorder) {
            ports.push_back(simulator.livePort(recorder));
        }
        for (const int handle : client.connectAll(ports, std::string(recsim::kDefaultPassword))) {
            ASSERT_GE(handle, 0);
        }
        ASSERT_TRUE(client.pumpUntil(client.allLoggedIn(), 30s)) << "not every session logged in";
        client.setVideoMask((1u << kCameras) - 1);
        ASSERT_TRUE(client.pumpUntil(
            [&] {
                for (int recorder = 0; recorder < kRecorders; ++recorder) {
                    for (int camera = 0; camera < kCameras; ++camera) {
                        if (client.listener().count(recorder, camera).frames < kFramesPerCamera) {
                            return false;
                        }
                    }
                }
                return true;
            },
            120s));

        const Tally tally = stopAndSettle(simulator, client, kRecorders, kCameras, 60s);
        EXPECT_GE(tally.sent, kRecorders * kCameras * kFramesPerCamera);
        EXPECT_EQ(tally.delivered, tally.sent);
        EXPECT_EQ(tally.lost, 0u);
        EXPECT_EQ(tally.gaps, 0u);
        EXPECT_EQ(tally.reorders, 0u);
        EXPECT_EQ(tally.idMismatches, 0u);
        EXPECT_EQ(client.listener().strays(), 0u);
        EXPECT_EQ(client.client().droppedFrames(), 0u);
        EXPECT_EQ(client.closedCount(), 0);
        for (int recorder = 0; recorder < kRecorders; ++recorder) {
            EXPECT_EQ(simulator.loggedInConnections(recorder), 1) << "recorder " << recorder;
        }
    }
    simulator.stop();
}

}  // namespace
}  // namespace liveload

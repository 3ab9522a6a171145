// The local client on a copy of strg-backup whose bytes were changed under it: a media record
// that no longer matches its timeline entry ends the play with one read-failure stop, or, while
// a second request waits for that play to stop, gives way to the waiting request.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/network/playback/LocalPlaybackSupport.h"

namespace network::testing {
namespace {

using foundation::DateTime;
using foundation::Interval;

const Interval kDamagedWhole(DateTime(2026, 12, 14, 12, 0, 0), DateTime(2026, 12, 14, 12, 0, 9));
constexpr std::uint32_t kDamagedSection = 1;

class LocalDamageTest : public LocalPlaybackFixture {};

TEST_F(LocalDamageTest, AMediaRecordThatNoLongerMatchesItsEntryEndsThePlayWithOneStopFive) {
    const std::vector<strgworkload::ManifestFrame> videos =
        videoFramesOf(readManifest(fixturePath("strg-backup.manifest")));
    ASSERT_GT(videos.size(), 200u);
    LocalScratch scratch;
    const std::string path = scratch.copy(fixturePath("strg-backup.strg"), "damaged.strg");
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A frame whose data length no earlier video frame shares, so the pattern names it alone.
    std::size_t damaged = 0;
    for (std::size_t i = 150; i < videos.size(); ++i) {
        bool unique = true;
        for (std::size_t j = 0; j < videos.size() && unique; ++j) {
            unique = j == i || videos[j].size != videos[i].size;
        }
        if (unique) {
            damaged = i;
            break;
        }
    }
    ASSERT_NE(damaged, 0u);
    const std::size_t at = videoHeaderOffset(bytes, videos[damaged].size);
    ASSERT_NE(at, std::string::npos);
    {
        // The record's id (offset 16) no longer names its timeline entry.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(at + 16));
        const std::uint64_t other = 0x5A5A5A5A5A5A5A5Au;
        file.write(reinterpret_cast<const char*>(&other), sizeof other);
    }

    ASSERT_EQ(client->open(path, 0, "", ""), 0);
    client->changeStorage("");
    ASSERT_NE(control.pumpUntil(kPlaybackStorageChanged, 0), nullptr);
    client->machine().requestPlay(
        requestOf(PlayRequest::kJump, kDamagedWhole, 1, PlayRequest::kForward, kDamagedSection));
    ASSERT_TRUE(listener.waitForStops(1));
    client->machine().requestPlay(requestOf(PlayRequest::kPlay, kDamagedWhole, 1));
    ASSERT_TRUE(listener.waitForStops(2));
    EXPECT_EQ(listener.stopCodes(), (std::vector<int>{4, 5}));
    const std::vector<LocalPlaybackListener::Video> delivered = listener.videos();
    EXPECT_LT(delivered.size(), videos.size());
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        EXPECT_EQ(delivered[i].hash, videos[i].hash) << i;
    }
    // The player is idle and takes the next request: exactly one stop each.
    client->machine().requestPlay(
        requestOf(PlayRequest::kJump, kDamagedWhole, 1, PlayRequest::kForward, kDamagedSection));
    ASSERT_TRUE(listener.waitForStops(3));
    EXPECT_EQ(listener.stopCodes().back(), 4);
    EXPECT_EQ(client->requestsTaken(), client->requestsEnded());
}

TEST_F(LocalDamageTest, AReadFailureWhileASecondRequestWaitsRunsTheWaitingRequestInstead) {
    const std::vector<strgworkload::ManifestFrame> videos =
        videoFramesOf(readManifest(fixturePath("strg-backup.manifest")));
    ASSERT_GT(videos.size(), 2u);
    LocalScratch scratch;
    const std::string path = scratch.copy(fixturePath("strg-backup.strg"), "damaged.strg");
    // A frame right after the first, so the play from the start meets it at once.
    const std::size_t damaged = firstDistinctFrame(videos, 1);
    ASSERT_NE(damaged, 0u);
    ASSERT_LE(damaged, 3u);
    const std::size_t at = videoHeaderOffset(fileBytes(path), videos[damaged].size);
    ASSERT_NE(at, std::string::npos);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(at + 16));
        const std::uint64_t other = 0x5A5A5A5A5A5A5A5Au;
        file.write(reinterpret_cast<const char*>(&other), sizeof other);
    }
    const Interval start(videos.front().time, videos.front().time);

    openReady(path);
    const auto jumpToStart = [&] {
        listener.clear();
        client->machine().requestPlay(
            requestOf(PlayRequest::kJump, start, 1, PlayRequest::kForward, kDamagedSection));
        ASSERT_TRUE(listener.waitForStops(1));
        ASSERT_EQ(listener.stopCodes(), (std::vector<int>{4}));
        listener.clear();
    };
    // Alone, the play meets the damaged record and ends with the read failure.
    jumpToStart();
    client->machine().requestPlay(requestOf(PlayRequest::kPlay, kDamagedWhole, 1));
    ASSERT_TRUE(listener.waitForStops(1));
    ASSERT_EQ(listener.stopCodes(), (std::vector<int>{5}));
    ASSERT_EQ(listener.videos().size(), damaged - 1);

    jumpToStart();
    const std::uint64_t taken = client->requestsTaken();
    {
        // Holding the machine's mutex keeps the play's stop from the machine until the jump
        // waits behind it. The play reads the damaged record before anything else, so the
        // read failure, not the pause the jump asks for, ends it.
        foundation::MutexLock hold(client->machine().mutex());
        client->machine().requestPlay(requestOf(PlayRequest::kPlay, kDamagedWhole, 1));
        client->machine().requestPlay(
            requestOf(PlayRequest::kJump, start, 1, PlayRequest::kForward, kDamagedSection));
        EXPECT_EQ(client->machine().currentId(), PlaybackStateMachine::kWaitingForStop);
    }
    ASSERT_TRUE(listener.waitForStops(1));
    // The play's read failure is not told: the jump ran in its place and ended as jumps do.
    EXPECT_EQ(listener.stopCodes(), (std::vector<int>{4}));
    EXPECT_EQ(client->requestsTaken(), taken + 2);
    EXPECT_EQ(client->requestsTaken(), client->requestsEnded());
    EXPECT_EQ(stateId(), PlaybackStateMachine::kStopped);
    const std::vector<LocalPlaybackListener::Video> delivered = listener.videos();
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered.back().hash, videos.front().hash);
}

}  // namespace
}  // namespace network::testing

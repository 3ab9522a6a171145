// The local client on a container whose reads fail under the player: an EIO under a media
// record costs the page it lies on, and the play goes on to the end of the request with one stop.

#include <gtest/gtest.h>

#include "network/protocol/playback/PlaybackStopCodes.h"
#include "storage/FileStorage.h"
#include "storage/aio/PosixIo.h"
#include "tests/network/playback/LocalPlaybackSupport.h"
#include "tools/strgio/BorrowedIo.h"
#include "tools/strgio/FaultIo.h"

namespace network::testing {
namespace {

using foundation::DateTime;
using foundation::Interval;

const Interval kFaultWhole(DateTime(2026, 12, 14, 12, 0, 0), DateTime(2026, 12, 14, 12, 0, 9));
constexpr std::uint32_t kFaultSection = 1;

class LocalFaultTest : public LocalPlaybackFixture {
protected:
    // Serves every handle of the client's container through one fault layer over the file.
    void serveThroughFaults(const std::string& path) {
        _file = storage::PosixIo::open(path, storage::PosixIo::Mode::ReadOnly, 512);
        _faults = std::make_unique<strgio::FaultIo>(*_file);
        // The client makes its container storage at the first container it opens.
        ASSERT_EQ(client->open(_scratch.file("none.strg"), 0, "", ""), -1);
        ASSERT_NE(client->fileStorage(), nullptr);
        client->fileStorage()->setHandleOpener(
            [this](const std::string&, bool) -> std::unique_ptr<storage::IoBackend> {
                return std::make_unique<strgio::BorrowedIo>(*_faults);
            });
    }
    void TearDown() override {
        LocalPlaybackFixture::TearDown();
        _faults.reset();
        _file.reset();
    }

    LocalScratch _scratch;
    std::unique_ptr<storage::PosixIo> _file;
    std::unique_ptr<strgio::FaultIo> _faults;
};

TEST_F(LocalFaultTest, AnEioUnderAMediaReadCostsItsPageAndThePlayGoesOn) {
    const std::vector<strgworkload::ManifestFrame> videos =
        videoFramesOf(readManifest(fixturePath("strg-backup.manifest")));
    ASSERT_GT(videos.size(), 200u);
    const std::string path = _scratch.copy(fixturePath("strg-backup.strg"), "faulty.strg");
    const std::size_t failing = firstDistinctFrame(videos, 150);
    ASSERT_NE(failing, 0u);
    const std::size_t at = videoHeaderOffset(fileBytes(path), videos[failing].size);
    ASSERT_NE(at, std::string::npos);
    serveThroughFaults(path);
    openReady(path);
    // After the open, so that only the player meets it.
    _faults->failReads(at, codec::MediaFrame::kHeaderSize);

    client->machine().requestPlay(
        requestOf(PlayRequest::kJump, kFaultWhole, 1, PlayRequest::kForward, kFaultSection));
    ASSERT_TRUE(listener.waitForStops(1));
    client->machine().requestPlay(requestOf(PlayRequest::kPlay, kFaultWhole, 1));
    ASSERT_TRUE(listener.waitForStops(2));
    EXPECT_EQ(listener.stopCodes(), (std::vector<int>{4, kStopEndOfRequest}));
    // The frames delivered are the recording's, in order, up to its last one; the failing
    // frame's page is missing, and nothing else is.
    const std::vector<LocalPlaybackListener::Video> delivered = listener.videos();
    std::vector<std::size_t> missing;
    std::size_t next = 0;
    for (std::size_t i = 0; i < videos.size(); ++i) {
        if (next < delivered.size() && delivered[next].hash == videos[i].hash) {
            ++next;
        } else {
            missing.push_back(i);
        }
    }
    EXPECT_EQ(next, delivered.size()) << "a frame out of order or not recorded";
    ASSERT_FALSE(missing.empty());
    EXPECT_LE(missing.front(), failing);
    EXPECT_GE(missing.back(), failing);
    // One page's frames, with the rest of a group whose key frame it held: one run.
    EXPECT_EQ(missing.back() - missing.front() + 1, missing.size());
    EXPECT_LT(missing.size(), videos.size() / 2);
    EXPECT_EQ(client->requestsTaken(), client->requestsEnded());
    EXPECT_EQ(stateId(), PlaybackStateMachine::kStopped);

    // The player is idle and takes the next request: exactly one stop each.
    client->machine().requestPlay(
        requestOf(PlayRequest::kJump, kFaultWhole, 1, PlayRequest::kForward, kFaultSection));
    ASSERT_TRUE(listener.waitForStops(3));
    EXPECT_EQ(listener.stopCodes().size(), 3u);
    EXPECT_EQ(listener.stopCodes().back(), 4);
    EXPECT_EQ(client->requestsTaken(), client->requestsEnded());
    client->close();
}

}  // namespace
}  // namespace network::testing

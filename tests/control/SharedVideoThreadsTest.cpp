// One tile in the live and the playback table at once, its pictures handed in from two threads
// as the live and the playback media threads do. A video decoder keeps the stream it decodes
// and the picture it answered until the caller has drawn it, so each road needs a decoder of
// its own: one decoder fed from both threads would be decoded into while the other road's
// picture waits to be drawn, and would mix two streams.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "codec/CodecAdapter.h"
#include "codec/IVideoDecoder.h"
#include "codec/frame/MediaFrame.h"
#include "control/VelmoraCtrl.h"
#include "network/protocol/live/LiveMessages.h"
#include "network/protocol/playback/PlaybackMessages.h"
#include "tests/control/ControlFakes.h"
#include "tests/control/GreyPictures.h"

namespace velmora {
namespace {

// Notes every thread that decodes through it; counts its pictures in a plain member, which
// ThreadSanitizer reports when two threads decode without an order between them.
class ThreadNotingDecoder final : public codec::IVideoDecoder {
public:
    void init() override {}
    void cleanup() override {}
    bool decodeVideo(const codec::MediaFrame&, bool, codec::VideoPlanes& planes,
                     std::span<std::uint8_t>) override {
        {
            const std::lock_guard lock(_mutex);
            _threads.insert(std::this_thread::get_id());
        }
        ++_pictures;
        planes.y = _picture.data();
        planes.u = _picture.data() + 256;
        planes.v = _picture.data() + 320;
        return true;
    }
    bool verify(const codec::MediaFrame&, std::span<std::uint8_t>) override { return true; }

    std::size_t threads() const {
        const std::lock_guard lock(_mutex);
        return _threads.size();
    }
    int pictures() const { return _pictures; }

private:
    mutable std::mutex _mutex;
    std::set<std::thread::id> _threads;
    int _pictures = 0;
    std::array<std::uint8_t, 384> _picture{};
};

class ThreadNotingAdapter final : public codec::CodecAdapter {
public:
    explicit ThreadNotingAdapter(std::vector<ThreadNotingDecoder*>& made, std::mutex& madeMutex)
        : _made(made), _madeMutex(madeMutex) {}
    std::unique_ptr<codec::IVideoDecoder> createVideoDecoder(const codec::CodecInfo&) override {
        auto decoder = std::make_unique<ThreadNotingDecoder>();
        const std::lock_guard lock(_madeMutex);
        _made.push_back(decoder.get());
        return decoder;
    }

private:
    std::vector<ThreadNotingDecoder*>& _made;
    std::mutex& _madeMutex;
};

TEST(SharedVideo, LiveAndPlaybackPicturesOfOneTileNeverShareADecoder) {
    constexpr std::int32_t kLiveHandle = 5;
    constexpr int kFrames = 200;
    std::vector<ThreadNotingDecoder*> made;
    std::mutex madeMutex;
    testing::ControlUnderTest t([&](testing::FakeServices& services) {
        services.adapterFactory = [&] { return std::make_unique<ThreadNotingAdapter>(made, madeMutex); };
    });
    auto& c = *t.control;
    c.setMaxCameraCount(16);
    ASSERT_TRUE(c.Init(2));
    // Tile 0 shows camera 0 of a live site and camera 0 of the playback site (local, handle 0).
    c.InitLiveCamera();
    c.SetLiveCamera(0, "north", "10.0.0.1", 9000, "admin", "", 0, "", 0);
    c.liveTable().setHandle(0, kLiveHandle);
    c.InitPlaybackCamera();
    c.SetPlaybackCamera(0, "vault", "10.0.0.2", 9100, "admin", "", 0, "", 0);
    c.playbackTable().setHandle(0, 0);
    t.services->loop.post(network::kLiveLoggedIn, kLiveHandle, 0);
    t.services->loop.post(network::kPlaybackConnected, 0, 0);
    ASSERT_TRUE(c.pumpUntil([&] { return t.services->loop.pending() == 0; }, 0));
    ASSERT_TRUE(c.Connected(0));

    const codec::MediaFrame key = testing::greyVideoFrame(0, true);
    testing::runSideBySide(
        [&] {
            for (int i = 0; i < kFrames; ++i)
                c.onVideoFrame(kLiveHandle, key);
        },
        [&] {
            for (int i = 0; i < kFrames; ++i)
                c.videoReceived(0, true, 1, key);
        });

    int pictures = 0;
    for (const ThreadNotingDecoder* decoder : made) {
        EXPECT_EQ(decoder->threads(), 1u);
        pictures += decoder->pictures();
    }
    EXPECT_EQ(pictures, 2 * kFrames);
    EXPECT_EQ(c.livePictures(0), static_cast<std::uint64_t>(kFrames));
    c.Cleanup();
}

}  // namespace
}  // namespace velmora

// One tile in the live and the playback table at once, its pictures handed in from two threads
// as the live and the playback media threads do. A video decoder keeps the stream it decodes
// and the picture it answered until the caller has drawn it, so each road needs a decoder of
// its own: one decoder fed from both threads would be decoded into while the other road's
// picture waits to be drawn, and would mix two streams.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "codec/CodecAdapter.h"
#include "codec/IVideoDecoder.h"
#include "control/VelmoraCtrl.h"
#include "foundation/thread/Clock.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/live/LiveMessages.h"
#include "network/protocol/playback/PlaybackMessages.h"
#include "tests/control/ControlFakes.h"
#include "tests/control/GateClock.h"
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

// Tile 0 shows camera 0 of a live site (its handle given) and camera 0 of the playback site
// (local, handle 0), both connected.
void showTileOnBothRoads(testing::ControlUnderTest& t, std::int32_t liveHandle) {
    VelmoraCtrl& c = *t.control;
    c.setMaxCameraCount(16);
    ASSERT_TRUE(c.Init(2));
    c.InitLiveCamera();
    c.SetLiveCamera(0, "north", "10.0.0.1", 9000, "admin", "", 0, "", 0);
    c.liveTable().setHandle(0, liveHandle);
    c.InitPlaybackCamera();
    c.SetPlaybackCamera(0, "vault", "10.0.0.2", 9100, "admin", "", 0, "", 0);
    c.playbackTable().setHandle(0, 0);
    t.services->loop.post(network::kLiveLoggedIn, liveHandle, 0);
    t.services->loop.post(network::kPlaybackConnected, 0, 0);
    ASSERT_TRUE(c.pumpUntil([&] { return t.services->loop.pending() == 0; }, 0));
    ASSERT_TRUE(c.Connected(0));
}

TEST(SharedVideo, LiveAndPlaybackPicturesOfOneTileNeverShareADecoder) {
    constexpr std::int32_t kLiveHandle = 5;
    constexpr int kFrames = 200;
    std::vector<ThreadNotingDecoder*> made;
    std::mutex madeMutex;
    testing::ControlUnderTest t([&](testing::FakeServices& services) {
        services.adapterFactory = [&] { return std::make_unique<ThreadNotingAdapter>(made, madeMutex); };
    });
    auto& c = *t.control;
    ASSERT_NO_FATAL_FAILURE(showTileOnBothRoads(t, kLiveHandle));

    const codec::MediaFrame key = testing::greyVideoFrame(0, true);
    testing::runSideBySide(
        [&] {
            for (int i = 0; i < kFrames; ++i)
                c.live().onVideoFrame(kLiveHandle, key);
        },
        [&] {
            for (int i = 0; i < kFrames; ++i)
                c.playback().videoReceived(0, true, 1, key);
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

namespace velmora {
namespace {

// Notes, per decoder, the pictures it answered and the frames it was handed before the first
// key frame of its stream (a picture made of no reference); refuses the next frame when told.
class KeyNotingDecoder final : public codec::IVideoDecoder {
public:
    void init() override {}
    void cleanup() override {}
    bool decodeVideo(const codec::MediaFrame& frame, bool, codec::VideoPlanes& planes,
                     std::span<std::uint8_t>) override {
        _seenKey = _seenKey || frame.isKeyFrame();
        if (!_seenKey)
            withoutKey.fetch_add(1);
        if (failNext.exchange(false))
            return false;
        pictures.fetch_add(1);
        planes.y = _picture.data();
        planes.u = _picture.data() + 256;
        planes.v = _picture.data() + 320;
        return true;
    }
    bool verify(const codec::MediaFrame&, std::span<std::uint8_t>) override { return true; }

    std::atomic<int> pictures{0};
    std::atomic<int> withoutKey{0};
    std::atomic<bool> failNext{false};

private:
    bool _seenKey = false;  // one road's thread only
    std::array<std::uint8_t, 384> _picture{};
};

// The decoders in the order of their first frame.
struct KeyNotingDecoders {
    std::mutex mutex;
    std::vector<KeyNotingDecoder*> made;

    KeyNotingDecoder* at(std::size_t i) {
        const std::lock_guard lock(mutex);
        return i < made.size() ? made[i] : nullptr;
    }
    int picturesOf(std::size_t i) {
        const auto* decoder = at(i);
        return decoder != nullptr ? decoder->pictures.load() : 0;
    }
};

class KeyNotingAdapter final : public codec::CodecAdapter {
public:
    explicit KeyNotingAdapter(KeyNotingDecoders& decoders) : _decoders(decoders) {}
    std::unique_ptr<codec::IVideoDecoder> createVideoDecoder(const codec::CodecInfo&) override {
        auto decoder = std::make_unique<KeyNotingDecoder>();
        const std::lock_guard lock(_decoders.mutex);
        _decoders.made.push_back(decoder.get());
        return decoder;
    }

private:
    KeyNotingDecoders& _decoders;
};

// Tile 0 showing camera 0 of a live site (handle 5) and of the playback site (handle 0), both
// connected, each road with decoders that note their key frames.
struct TileOnBothRoads {
    static constexpr std::int32_t kLiveHandle = 5;

    KeyNotingDecoders decoders;
    testing::ControlUnderTest t{[this](testing::FakeServices& services) {
        services.adapterFactory = [this] { return std::make_unique<KeyNotingAdapter>(decoders); };
    }};
    VelmoraCtrl& c = *t.control;

    TileOnBothRoads() { showTileOnBothRoads(t, kLiveHandle); }
    ~TileOnBothRoads() { c.Cleanup(); }
};

// Each road starts its decoder on a key frame of its own stream: a live key frame does not let
// a played picture decode from nothing, and a played picture that fails does not hold up the
// live pictures until the next live key frame.
TEST(SharedVideo, EachRoadOfATileWaitsForItsOwnKeyFrame) {
    TileOnBothRoads f;
    const codec::MediaFrame key = testing::greyVideoFrame(0, true);
    const codec::MediaFrame delta = testing::greyVideoFrame(0, false);
    f.c.live().onVideoFrame(TileOnBothRoads::kLiveHandle, key);
    ASSERT_EQ(f.c.livePictures(0), 1u);

    f.c.playback().videoReceived(0, true, 1, delta);
    for (std::size_t i = 0; f.decoders.at(i) != nullptr; ++i)
        EXPECT_EQ(f.decoders.at(i)->withoutKey.load(), 0) << "decoder " << i;

    f.c.playback().videoReceived(0, true, 1, key);
    KeyNotingDecoder* played = f.decoders.at(1);  // the live decoder came first
    ASSERT_NE(played, nullptr);
    ASSERT_GE(played->pictures.load(), 1);
    played->failNext = true;
    f.c.playback().videoReceived(0, true, 1, delta);
    f.c.live().onVideoFrame(TileOnBothRoads::kLiveHandle, delta);
    EXPECT_EQ(f.c.livePictures(0), 2u);
}

using testing::GateClock;

// While the live road holds a picture of the tile back for its time (up to a second), the
// playback road's pictures of the same tile go on.
TEST(SharedVideo, ALivePictureHeldForItsTimeDoesNotHoldUpThePlayedOnes) {
    TileOnBothRoads f;
    GateClock clock;
    foundation::ScopedClock installed(clock);
    const auto timed = [](bool isKey, std::uint64_t ms) {
        codec::MediaFrame frame = testing::greyVideoFrame(0, isKey);
        frame.setTimescale(1000);
        frame.setTimestamp(ms);
        return frame;
    };
    f.c.live().onVideoFrame(TileOnBothRoads::kLiveHandle, timed(true, 1000));
    // Half a second of media later at the same tick: held back.
    std::thread live([&] { f.c.live().onVideoFrame(TileOnBothRoads::kLiveHandle, timed(false, 1500)); });
    clock.waitUntilSleeping();

    // The live decoder came first.
    std::thread played([&] { f.c.playback().videoReceived(0, false, 1, testing::greyVideoFrame(0, true)); });
    // The played picture is decoded while the live one still waits; the limit is a hang guard.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (f.decoders.picturesOf(1) == 0 && std::chrono::steady_clock::now() < guard)
        std::this_thread::yield();
    EXPECT_EQ(f.decoders.picturesOf(1), 1);
    EXPECT_EQ(f.c.livePictures(0), 1u);
    clock.open();
    live.join();
    played.join();
    EXPECT_EQ(f.c.livePictures(0), 2u);
}

}  // namespace
}  // namespace velmora

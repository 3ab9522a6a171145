// Live and playback sound of one camera number on one control, handed in from two threads at
// once as the live and the playback media threads do: both pick the same adapter's audio
// decoder, which must never be inside two decodes at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codec/CodecAdapter.h"
#include "codec/IAudioDecoder.h"
#include "control/VelmoraCtrl.h"
#include "mediaframe/MediaFrame.h"
#include "tests/control/ControlFakes.h"
#include "tests/control/GreyPictures.h"

namespace velmora {
namespace {

// Counts its decodes in a plain member, which ThreadSanitizer reports when two threads decode
// without an order between them; a decode that finds another one inside counts an overlap.
// The flag is relaxed so that it orders nothing by itself.
class OneAtATimeDecoder final : public codec::IAudioDecoder {
public:
    explicit OneAtATimeDecoder(std::atomic<int>& overlaps) : _overlaps(overlaps) {}
    void init() override {}
    void cleanup() override {}
    bool decodeAudio(std::span<const std::uint8_t>, std::span<std::uint8_t>, std::size_t& length) override {
        length = 0;
        return false;
    }
    bool decodeAudio(const codec::MediaFrame&, std::span<std::uint8_t> out, std::size_t& length) override {
        if (_inside.exchange(true, std::memory_order_relaxed))
            _overlaps.fetch_add(1, std::memory_order_relaxed);
        ++_decoded;
        std::fill(out.begin(), out.begin() + 320, std::uint8_t{0x10});
        length = 320;
        _inside.store(false, std::memory_order_relaxed);
        return true;
    }
    int decoded() const { return _decoded; }

private:
    std::atomic<int>& _overlaps;
    std::atomic<bool> _inside{false};
    int _decoded = 0;
};

class OneAtATimeAdapter final : public codec::CodecAdapter {
public:
    OneAtATimeAdapter(std::atomic<int>& overlaps, std::vector<OneAtATimeDecoder*>& made)
        : _overlaps(overlaps), _made(made) {}
    std::unique_ptr<codec::IAudioDecoder> createAudioDecoder(const codec::CodecInfo&) override {
        auto decoder = std::make_unique<OneAtATimeDecoder>(_overlaps);
        _made.push_back(decoder.get());
        return decoder;
    }

private:
    std::atomic<int>& _overlaps;
    std::vector<OneAtATimeDecoder*>& _made;
};

// A HiSilicon audio frame of one camera, as both clients deliver it.
struct CameraSound {
    std::vector<std::uint8_t> payload;
    codec::MediaFrame frame;

    explicit CameraSound(int camera) {
        payload = {1, 2, 3, 4};
        const std::uint32_t extension = testing::appendCodecCodes(payload, "HiSi", "3511");
        frame.setKind(codec::MediaFrame::kAudio);
        frame.setChannelMask(foundation::BitMask32(1u << camera));
        frame.setDataSize(4);
        frame.setExtensionLength(extension);
        EXPECT_TRUE(frame.setData(payload));
    }
};

TEST(SharedSound, LiveAndPlaybackSoundOfOneCameraNeverDecodeAtOnce) {
    constexpr int kCamera = 2;
    constexpr int kFrames = 400;
    std::atomic<int> overlaps{0};
    // Decoders are made under the adapter's slot lock, one thread at a time per adapter.
    std::vector<OneAtATimeDecoder*> made;
    testing::ControlUnderTest t([&](testing::FakeServices& services) {
        services.adapterFactory = [&] { return std::make_unique<OneAtATimeAdapter>(overlaps, made); };
    });
    auto& c = *t.control;
    ASSERT_TRUE(c.Init(2));
    // Tile 0, the selected one, plays the site's camera 2; live sound comes for camera 2 alone.
    c.InitPlaybackCamera();
    c.SetPlaybackCamera(0, "vault", "127.0.0.1", 5000, "", "", kCamera, "", 0);
    ASSERT_EQ(c.Camera(), 0);
    const CameraSound live(kCamera), played(kCamera);

    testing::runSideBySide(
        [&] {
            for (int i = 0; i < kFrames; ++i)
                c.live().onAudioFrame(1000, live.frame);
        },
        [&] {
            for (int i = 0; i < kFrames; ++i)
                c.playback().audioReceived(1001, played.frame);
        });

    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.front()->decoded(), 2 * kFrames);
    EXPECT_EQ(overlaps.load(), 0);
    c.Cleanup();
}

}  // namespace
}  // namespace velmora

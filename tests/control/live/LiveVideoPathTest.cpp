#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "codec/CodecAdapter.h"
#include "codec/IVideoDecoder.h"
#include "control/CameraFrameState.h"
#include "control/VelmoraCtrl.h"
#include "foundation/thread/Clock.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/live/LiveMessages.h"
#include "tests/control/ControlFakes.h"
#include "tests/control/GreyPictures.h"

namespace velmora {
namespace {

using testing::ControlUnderTest;

// A 16x16 key frame of camera 0 whose extension area names the codes (an empty maker: no codec
// item), at timestamp ms of a 1000 Hz time scale (0: no time scale).
struct CodedFrame {
    std::vector<std::uint8_t> payload;
    codec::MediaFrame frame;

    CodedFrame(std::string_view maker, std::string_view chip, std::uint32_t timescale = 0,
               std::uint64_t timestamp = 0) {
        payload = {0, 0, 0, 1};
        const std::uint32_t extension = testing::appendCodecCodes(payload, maker, chip);
        frame.setKind(codec::MediaFrame::kVideo);
        frame.setFrameType(0);
        frame.setChannelMask(foundation::BitMask32(1u));
        frame.setWidth(16);
        frame.setHeight(16);
        frame.setTimescale(timescale);
        frame.setTimestamp(timestamp);
        frame.setDataSize(4);
        frame.setExtensionLength(extension);
        EXPECT_TRUE(frame.setData(payload));
    }
};

// Camera 0 of a connected site on tile 0, with decoders that count their calls.
struct VideoFixture {
    testing::DecodeCounts counts;
    ControlUnderTest t{[this](testing::FakeServices& services) {
        services.adapterFactory = [this] { return std::make_unique<testing::GreyAdapter>(&counts); };
    }};
    VelmoraCtrl& c = *t.control;

    explicit VideoFixture(std::int32_t layout = vlmLayout16) {
        c.setLayout(layout);
        EXPECT_TRUE(c.Init(2));
        c.InitLiveCamera();
        c.SetLiveCamera(0, "north", "10.0.0.1", 9000, "admin", "", 0, "", 0);
        c.liveTable().setHandle(0, 5);
        t.services->loop.post(network::kLiveLoggedIn, 5, 0);
        EXPECT_TRUE(c.pumpUntil([&] { return t.services->loop.pending() == 0; }, 0));
    }
    ~VideoFixture() { c.Cleanup(); }
};

TEST(LiveVideoPath, OnlyTheRecordersChipsAreDecodedAndDrawn) {
    struct Case {
        const char* maker;
        const char* chip;
        bool drawn;
    };
    const Case cases[] = {
        {"", "", true},  // no codec item: a HiSilicon 3510
        {"HiSi", "3511", true}, {"HiSi", "3520", true},  {"ZELT", "K780", true},
        {"T.I.", "816x", true}, {"ABCD", "WXYZ", false}, {"HiSi", "3599", false},
    };
    for (const auto& k : cases) {
        VideoFixture f;
        CodedFrame coded(k.maker, k.chip);
        f.c.live().onVideoFrame(5, coded.frame);
        EXPECT_EQ(f.counts.calls, k.drawn ? 1 : 0) << k.maker << "/" << k.chip;
        EXPECT_EQ(f.c.livePictures(0), k.drawn ? 1u : 0u) << k.maker << "/" << k.chip;
        // A frame that cannot be drawn makes the tile wait for the next key frame.
        EXPECT_EQ(f.c.frameState(0)->waitingForKey(), !k.drawn) << k.maker << "/" << k.chip;
    }
}

TEST(LiveVideoPath, PicturesFortyMillisecondsApartWaitOnlyInTheOneTileLayout) {
    struct Case {
        std::int32_t layout;
        std::uint32_t slept;  // by the second picture, arriving with the first
    };
    for (const Case k : {Case{vlmLayout1, 30}, Case{vlmLayout16, 0}}) {
        foundation::FakeClock clock(1000);
        foundation::ScopedClock installed(clock);
        VideoFixture f(k.layout);
        CodedFrame first("HiSi", "3511", 1000, 1000);
        CodedFrame second("HiSi", "3511", 1000, 1040);
        f.c.live().onVideoFrame(5, first.frame);
        const std::uint32_t before = clock.tick();
        f.c.live().onVideoFrame(5, second.frame);
        EXPECT_EQ(clock.tick() - before, k.slept) << k.layout;
        EXPECT_EQ(f.c.livePictures(0), 2u) << k.layout;
    }
}

}  // namespace
}  // namespace velmora

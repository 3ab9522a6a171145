/*
 * Drives the control without a network: audio frames are handed directly to its live side, and
 * voice answers go through the fake UI loop, which the test pumps until it is empty. Fake codec
 * adapters note which camera's decoder ran, and fake capture calls count starts and stops. The
 * host's events are kept as text lines, so their order can be compared as well. Each fixture
 * initializes its own control and calls Cleanup() while the records its callbacks write to still
 * exist.
 */
#include <gtest/gtest.h>

#include <AL/al.h>

#include <array>
#include <string>
#include <vector>

#include "codec/CodecAdapter.h"
#include "codec/audio/AudioPlayer.h"
#include "control/VelmoraCtrl.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/live/LiveMessages.h"
#include "network/protocol/live/LiveRecords.h"
#include "tests/control/ControlFakes.h"
#include "tests/control/GreyPictures.h"

namespace velmora {
namespace {

using testing::ControlUnderTest;

// Which adapter (by the order the control made them, that is by camera) decoded each frame.
struct AudioDecodes {
    // One entry per decoded frame, in decoding order; it stays empty when a frame was dropped.
    std::vector<int> adapters;
};

// Writes no samples into the output: it only claims a length, so the tests see that a block was
// decoded and by whom.
class SilenceDecoder final : public codec::IAudioDecoder {
public:
    SilenceDecoder(AudioDecodes& decodes, int adapter) : _decodes(decodes), _adapter(adapter) {}
    void init() override {}
    void cleanup() override {}
    // This overload adds nothing to the record, so a decode that came this way would look like a
    // dropped frame.
    bool decodeAudio(std::span<const std::uint8_t>, std::span<std::uint8_t>, std::size_t& length) override {
        length = 0;
        return false;
    }
    bool decodeAudio(const codec::MediaFrame&, std::span<std::uint8_t> out, std::size_t& length) override {
        _decodes.adapters.push_back(_adapter);
        // Never claims more than the buffer holds: 4096 bytes give 640, 320 bytes give 320.
        length = std::min<std::size_t>(out.size(), 640);
        return true;
    }

private:
    AudioDecodes& _decodes;
    int _adapter;
};

class AudioAdapter final : public codec::CodecAdapter {
public:
    AudioAdapter(AudioDecodes& decodes, int index) : _decodes(decodes), _index(index) {}
    // Whatever codec is asked for, the decoder carries its adapter's index, so a second decoder of
    // one camera still reports the same number.
    std::unique_ptr<codec::IAudioDecoder> createAudioDecoder(const codec::CodecInfo&) override {
        return std::make_unique<SilenceDecoder>(_decodes, _index);
    }

private:
    AudioDecodes& _decodes;
    int _index;
};

// An audio frame of the channel mask whose extension area names the codec (an empty maker:
// no codec item at all).
struct AudioFrame {
    std::vector<std::uint8_t> payload;
    codec::MediaFrame frame;

    // The data size stays 4, the sound bytes alone; the codec codes are appended behind them and
    // counted only in the extension length.
    AudioFrame(std::uint32_t mask, std::string_view maker, std::string_view chip) {
        payload = {1, 2, 3, 4};
        const std::uint32_t extension = testing::appendCodecCodes(payload, maker, chip);
        frame.setKind(codec::MediaFrame::kAudio);
        frame.setChannelMask(foundation::BitMask32(mask));
        frame.setDataSize(4);
        frame.setExtensionLength(extension);
        EXPECT_TRUE(frame.setData(payload));
    }
};

struct AudioFixture {
    // The record and the counter stand before the control because its adapter factory uses both:
    // they are ready before the first adapter is made and outlive the control.
    AudioDecodes decodes;
    int made = 0;
    ControlUnderTest t{[this](testing::FakeServices& services) {
        services.adapterFactory = [this] { return std::make_unique<AudioAdapter>(decodes, made++); };
    }};
    VelmoraCtrl& c = *t.control;

    AudioFixture() { EXPECT_TRUE(c.Init(2)); }
    ~AudioFixture() { c.Cleanup(); }
};

TEST(LiveAudio, AFrameOfOneChannelIsDecodedByThatCamerasAdapter) {
    struct Case {
        std::uint32_t mask;
        int adapter;  // -1: dropped undecoded
    };
    // Exactly one set bit names the camera: 1 << 3 goes to adapter 3. Two bits (0b110) or none are
    // ambiguous and the frame is dropped; bit 31 is the upper end of the mask.
    const Case cases[] = {{1u << 3, 3}, {1u << 0, 0}, {0b110, -1}, {0, -1}, {1u << 31, 31}};
    for (const auto& k : cases) {
        AudioFixture f;
        AudioFrame audio(k.mask, "", "");
        // No site was described and no handle set here, so the mask alone decides which adapter
        // decodes.
        f.c.live().onAudioFrame(5, audio.frame);
        if (k.adapter == -1) {
            EXPECT_TRUE(f.decodes.adapters.empty()) << k.mask;
        } else {
            EXPECT_EQ(f.decodes.adapters, std::vector<int>{k.adapter}) << k.mask;
        }
    }
}

TEST(LiveAudio, HiSiliconSoundWaitsForThreeBlocksAndOtherChipsPlayAtOnce) {
    struct Case {
        const char* maker;
        const char* chip;
        int blocksBeforePlaying;
    };
    const Case cases[] = {{"", "", 3}, {"HiSi", "3511", 3}, {"HiSi", "3520", 3}, {"ZELT", "K780", 1}};
    for (const auto& k : cases) {
        AudioFixture f;
        codec::AudioPlayer* player = f.c.audioPlayer();
        ASSERT_NE(player, nullptr);
        // Without a source there is nothing to observe. The skip leaves the whole test, not just
        // this row.
        if (player->sourceState() == 0)
            GTEST_SKIP() << "no OpenAL context on the null device";
        AudioFrame audio(1u << 1, k.maker, k.chip);
        // The state is checked before each block is added. With three blocks it is looked at after
        // 0, 1 and 2 of them, so starting one block early fails.
        for (int block = 1; block <= k.blocksBeforePlaying; ++block) {
            EXPECT_NE(player->sourceState(), AL_PLAYING) << k.chip << " " << block;
            f.c.live().onAudioFrame(5, audio.frame);
        }
        EXPECT_EQ(player->sourceState(), AL_PLAYING) << k.chip;
        // Each block takes one buffer, including those queued before playing began: three blocks
        // leave kBufferCount - 3.
        EXPECT_EQ(player->freeBufferCount(), codec::AudioPlayer::kBufferCount - k.blocksBeforePlaying);
        // A new audio mask stops what plays.
        f.c.live().onAudioStopped(5, foundation::BitMask32(0));
        EXPECT_NE(player->sourceState(), AL_PLAYING) << k.chip;
    }
}

// ---------------------------------------------------------------- voice

class VoiceEvents final : public IVelmoraEvents {
public:
    std::vector<std::string> fired;
    VelmoraCtrl* control = nullptr;
    bool restartOnStop = false;
    void LiveVoiceTransmissionReady() override { fired.push_back("Ready"); }
    void LiveVoiceTransmissionStopped(std::int32_t reason) override {
        // Noted before the restart, so this line stands ahead of whatever the new request may
        // fire.
        fired.push_back("Stopped " + std::to_string(reason));
        // The voice mutex is the host's again inside its handler.
        if (restartOnStop && control != nullptr)
            control->setVoiceTransmission(true);
    }
};

// Two tiles of two sites, tile 0 with handle 5 and tile 1 with handle 9. The handles are set by
// hand, so voice can be requested without a login.
struct VoiceFixture {
    VoiceEvents events;
    int starts = 0;
    int stops = 0;
    bool captureWorks = true;
    // Declared after the events, counters and flag that its service callbacks reach through this;
    // the reference below needs it constructed.
    ControlUnderTest t;
    VelmoraCtrl& c = *t.control;

    explicit VoiceFixture(bool fakeCapture)
        : t([this, fakeCapture](testing::FakeServices& services) {
              // With the fixture's callbacks left out, starts and stops remain 0 and captureWorks
              // has no effect.
              if (!fakeCapture)
                  return;
              services.captureStart = [this](int, const codec::CodecInfo&, std::uint32_t, std::uint32_t) {
                  ++starts;
                  return captureWorks;
              };
              services.captureStop = [this] { ++stops; };
          }) {
        events.control = &c;
        c.advise(&events);
        EXPECT_TRUE(c.Init(2));
        c.InitLiveCamera();
        c.SetLiveCamera(0, "north", "10.0.0.1", 9000, "admin", "", 0, "", 0);
        c.SetLiveCamera(1, "south", "10.0.0.2", 9000, "admin", "", 0, "", 0);
        c.liveTable().setHandle(0, 5);
        c.liveTable().setHandle(1, 9);
    }
    ~VoiceFixture() { c.Cleanup(); }

    // Returns only once the loop is empty, so callers can check the control's reaction at once.
    void voiceReady(int handle) {
        auto ready = std::make_unique<network::VoiceReadyCommand>();
        ready->codec = 1;
        ready->value = 320;
        t.services->loop.post(network::kLiveVoiceReady, handle, 0, platform::makePayload(std::move(ready)));
        EXPECT_TRUE(c.pumpUntil([&] { return t.services->loop.pending() == 0; }, 0));
    }
};

TEST(LiveVoice, ReadyStartsCaptureAndAPutFalseEndsItWithFinish) {
    VoiceFixture f(true);
    f.c.setVoiceTransmission(true);
    // The request only picks the session of the selected tile; transmission counts as on once that
    // session has answered and capture runs.
    EXPECT_FALSE(f.c.VoiceTransmission());
    EXPECT_EQ(f.c.voiceHandle(), 5);
    // Another session's answer is not ours.
    f.voiceReady(9);
    EXPECT_EQ(f.starts, 0);
    f.voiceReady(5);
    EXPECT_EQ(f.starts, 1);
    EXPECT_TRUE(f.c.VoiceTransmission());
    // A second answer while transmitting changes nothing.
    f.voiceReady(5);
    EXPECT_EQ(f.starts, 1);
    f.c.setVoiceTransmission(false);
    EXPECT_FALSE(f.c.VoiceTransmission());
    EXPECT_EQ(f.c.voiceHandle(), -1);
    // Only a lower bound: stopping the capture more than once is allowed.
    EXPECT_GE(f.stops, 1);
    EXPECT_EQ(f.events.fired, (std::vector<std::string>{"Ready", "Stopped 5"}));
}

TEST(LiveVoice, ACaptureThatCannotStartEndsTheRequestWithReason100) {
    struct Case {
        bool fakeCapture;  // false: the real grabber on OpenAL's null device, which has no microphone
    };
    for (const Case k : {Case{true}, Case{false}}) {
        VoiceFixture f(k.fakeCapture);
        // Matters only to the fake capture; in the other row the missing microphone makes the
        // start fail.
        f.captureWorks = false;
        f.c.setVoiceTransmission(true);
        f.voiceReady(5);
        EXPECT_FALSE(f.c.VoiceTransmission());
        EXPECT_EQ(f.c.voiceHandle(), -1);
        // No "Ready" comes first: the host hears that only after capture has started.
        EXPECT_EQ(f.events.fired, std::vector<std::string>{"Stopped 100"}) << k.fakeCapture;
    }
}

TEST(LiveVoice, SelectingATileOfAnotherSiteStopsVoiceAndTheHostMayAskAgainInItsHandler) {
    VoiceFixture f(true);
    f.c.setVoiceTransmission(true);
    f.voiceReady(5);
    ASSERT_TRUE(f.c.VoiceTransmission());
    // Set only now, so the handler restarts voice on the stop that the tile change causes.
    f.events.restartOnStop = true;
    f.c.setCamera(1);
    // Stopped under the voice mutex, and the host's new request there names the new tile's site.
    EXPECT_EQ(f.events.fired, (std::vector<std::string>{"Ready", "Stopped 5"}));
    // Handle 9 is tile 1's session: the selection had already moved when the handler asked again.
    // That request still waits for its answer, so transmission is off.
    EXPECT_EQ(f.c.voiceHandle(), 9);
    EXPECT_FALSE(f.c.VoiceTransmission());
}

}  // namespace
}  // namespace velmora

// audio_check: opens the sound output as the screen control does, plays a 2 s tone of 1 kHz
// (amplitude 8000, 16-bit mono at 8000 Hz) through AudioPlayer, and tries to start the
// microphone capture with AudioGrabber. It says what it found and exits 0 either way; a host
// without sound is a finding, not an error. OpenAL's back end and its settings come from the
// usual environment (ALSOFT_DRIVERS, ALSOFT_CONF).

#include <AL/al.h>
#include <AL/alc.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <span>

#include "codec/audio/AudioGrabber.h"
#include "codec/audio/AudioPlayer.h"
#include "codec/audio/OpenAlOutput.h"
#include "foundation/thread/Thread.h"

namespace {

constexpr int kSampleRate = 8000;
constexpr int kToneHz = 1000;
constexpr int kAmplitude = 8000;
constexpr int kBlockSamples = 320;  // 40 ms
constexpr int kBlocks = 50;         // 2 s
constexpr int kStartThreshold = 3;

const char* orNone(const ALCchar* name) {
    return name != nullptr && name[0] != '\0' ? name : "(unnamed)";
}

// One block of the tone; the tone's period divides the block, so blocks join seamlessly.
std::array<std::uint8_t, kBlockSamples * 2> toneBlock() {
    std::array<std::uint8_t, kBlockSamples * 2> block{};
    for (int i = 0; i < kBlockSamples; ++i) {
        const double phase = 2.0 * std::numbers::pi * kToneHz * i / kSampleRate;
        const auto sample = static_cast<std::int16_t>(std::lround(kAmplitude * std::sin(phase)));
        const auto bits = static_cast<std::uint16_t>(sample);
        block[2 * i] = static_cast<std::uint8_t>(bits & 0xFF);
        block[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
    return block;
}

void playTone() {
    codec::AudioPlayer player;
    const auto block = toneBlock();
    int played = 0;
    // A full queue refuses the block; waiting 10 ms lets the device play one.
    for (int attempts = 0; played < kBlocks && attempts < 20 * kBlocks; ++attempts) {
        if (player.play(block, kStartThreshold)) {
            ++played;
        } else {
            foundation::Thread::sleep(10);
        }
    }
    for (int waits = 0; player.sourceState() == AL_PLAYING && waits < 500; ++waits) {
        foundation::Thread::sleep(10);
    }
    std::printf("playback: played %.1f s of a %d Hz tone\n", played * kBlockSamples / double(kSampleRate),
                kToneHz);
}

class ChunkCounter final : public codec::IAudioGrabListener {
public:
    void onAudioGrabbed(std::span<const std::uint8_t>, int, int, const codec::CodecInfo&) override {
        ++chunks;
    }
    std::atomic<int> chunks{0};
};

void tryCapture() {
    ChunkCounter counter;
    codec::AudioGrabber grabber(counter);
    if (!grabber.grabber().start(1, codec::CodecInfo(), kSampleRate, kBlockSamples)) {
        std::printf("capture device: none\n");
        return;
    }
    std::printf("capture device: %s\n", orNone(alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER)));
    foundation::Thread::sleep(500);
    grabber.grabber().stop();
    grabber.grabber().join();
    std::printf("capture: %d chunks of %d samples in 0.5 s\n", counter.chunks.load(), kBlockSamples);
}

}  // namespace

int main() {
    {
        codec::OpenAlOutput output;
        if (output.hasDevice()) {
            ALCcontext* context = alcGetCurrentContext();
            std::printf("playback device: %s\n",
                        orNone(alcGetString(alcGetContextsDevice(context), ALC_DEVICE_SPECIFIER)));
            playTone();
        } else {
            std::printf("playback device: none\n");
        }
    }
    tryCapture();
    return 0;
}

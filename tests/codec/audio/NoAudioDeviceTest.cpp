#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/audio/AudioGrabber.h"
#include "codec/audio/AudioPlayer.h"
#include "codec/audio/OpenAlOutput.h"
#include "tests/codec/audio/CaptureListener.h"
#include "tests/support/AudioBlocks.h"
#include "tests/support/TraceCapture.h"

// Run with ALSOFT_DRIVERS=nosuch: OpenAL has no back end at all, as on a host without sound,
// whatever this host has.

namespace codec {
namespace {

using foundation::testing::TraceCapture;
using testing::CaptureListener;

TEST(NoAudioDevice, OutputSaysSoOnceAndPlayerAndGrabberStayQuiet) {
    TraceCapture trace;
    OpenAlOutput output;
    EXPECT_FALSE(output.hasDevice());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    const std::vector<std::string> lines = trace.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "OpenAL: no audio device."), 1);

    AudioPlayer player;
    for (unsigned i = 0; i < 25; ++i) {
        EXPECT_FALSE(player.play(testing::pcmBlock(i), 3));
    }
    player.setMuted(true);
    player.stop();
    EXPECT_EQ(player.setVolume(150), 100);
    EXPECT_EQ(player.sourceState(), 0);

    CaptureListener listener;
    AudioGrabber owner(listener);
    EXPECT_FALSE(owner.grabber().start(1, CodecInfo(), 8000, 320));
    EXPECT_FALSE(owner.grabber().isRunning());
    EXPECT_FALSE(owner.grabber().hasDevice());
}

}  // namespace
}  // namespace codec

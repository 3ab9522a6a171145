#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "codec/audio/AudioGrabber.h"
#include "codec/audio/AudioPlayer.h"
#include "codec/audio/OpenAlOutput.h"
#include "tests/codec/audio/CaptureListener.h"
#include "tests/support/AudioBlocks.h"
#include "tests/support/TraceCapture.h"

// Run with ALSOFT_DRIVERS=null: playback opens on the null back end, which has no capture.

namespace codec {
namespace {

using foundation::testing::TraceCapture;
using testing::CaptureListener;

TEST(AudioNoCaptureDevice, GrabberStartAnswersFalseAndOpensNothing) {
    CaptureListener listener;
    AudioGrabber owner(listener);
    EXPECT_FALSE(owner.grabber().start(1, CodecInfo(), 8000, 320));
    EXPECT_FALSE(owner.grabber().isRunning());
    EXPECT_FALSE(owner.grabber().hasDevice());
}

TEST(AudioNoCaptureDevice, PlaybackOpensAndPlays) {
    TraceCapture trace;
    {
        OpenAlOutput output;
        ASSERT_TRUE(output.hasDevice());
        EXPECT_NE(alcGetCurrentContext(), nullptr);
        AudioPlayer player;
        EXPECT_EQ(player.sourceState(), AL_INITIAL);
        EXPECT_TRUE(player.play(testing::pcmBlock(1), 1));
        EXPECT_EQ(player.setVolume(150), 100);
    }
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    const std::vector<std::string> lines = trace.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "OpenAL: no audio device."), 0);
}

}  // namespace
}  // namespace codec

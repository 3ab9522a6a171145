#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "codec/audio/AudioGrabber.h"
#include "foundation/thread/Clock.h"
#include "tests/codec/audio/CaptureListener.h"

// The default capture device of these tests is ALSA's file plugin reading this file, unpaced
// (HOME and ALSOFT_DRIVERS come from the test's environment).
#ifndef TORVO_CAPTURE_RAW
#error "TORVO_CAPTURE_RAW names the capture device's input file"
#endif

namespace codec {
namespace {

using foundation::FakeClock;
using foundation::ScopedClock;
using testing::CaptureListener;
using testing::readFile;

const CodecInfo kInfo{CodecInfo::fourCC("HiSi"), CodecInfo::fourCC("3511")};

// On a stop OpenAL's ALSA capture copies all the device reports into memory, and this unpaced
// device reports some 4,295 s of sound at any rate (34 million frames at 8000 Hz). Tests that
// stop often therefore capture at 1000 Hz, which the device serves the same bytes for.
constexpr std::uint32_t kLowRate = 1000;

std::vector<std::uint8_t> infile() {
    return readFile(TORVO_CAPTURE_RAW);
}

// The thread's steps driven by hand on a fake clock that starts at 0.
TEST(AudioGrabberSteps, ChunkEvery30msOfTickAt8000HzWith320Samples) {
    FakeClock clock(0);
    ScopedClock installed(clock);
    CaptureListener listener;
    AudioGrabber::Grabber grabber(listener);
    ASSERT_TRUE(grabber.open(1, kInfo, 8000, 320));
    EXPECT_EQ(grabber.period(), 40u);
    grabber.onStart();
    for (int step = 0; step < 40; ++step) {
        grabber.runOnce();
    }
    const std::vector<CaptureListener::Chunk> chunks = listener.chunks();
    ASSERT_EQ(chunks.size(), 10u);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE("chunk " + std::to_string(i));
        EXPECT_EQ(chunks[i].tick, 30u * (i + 1));
        EXPECT_EQ(chunks[i].bytes, 640u);
        EXPECT_EQ(chunks[i].sampleCount, 320);
        EXPECT_EQ(chunks[i].frameSize, 2);
        EXPECT_EQ(chunks[i].codecInfo, kInfo);
    }
    EXPECT_EQ(clock.sleeps(), 30u);  // three idle steps of 10 ms before each chunk
    const std::vector<std::uint8_t> expected = infile();
    EXPECT_EQ(listener.bytes(), std::vector<std::uint8_t>(expected.begin(), expected.begin() + 6400));

    grabber.onStop();
    EXPECT_EQ(grabber.drainReads(), 1);
    EXPECT_FALSE(grabber.hasDevice());
}

TEST(AudioGrabberSteps, ShortPeriodReadsEveryStep) {
    FakeClock clock(0);
    ScopedClock installed(clock);
    CaptureListener listener;
    AudioGrabber::Grabber grabber(listener);
    ASSERT_TRUE(grabber.open(3, kInfo, kLowRate, 10));  // 10 ms chunks: no wait between them
    EXPECT_EQ(grabber.period(), 10u);
    grabber.onStart();
    for (int step = 0; step < 5; ++step) {
        grabber.runOnce();
    }
    EXPECT_EQ(listener.chunks().size(), 5u);
    EXPECT_EQ(clock.sleeps(), 0u);
    EXPECT_EQ(listener.chunks().front().frameSize, 4);
    grabber.onStop();
}

TEST(AudioGrabberSteps, ChunkFillingTheSampleBufferIsAccepted) {
    FakeClock clock(0);
    ScopedClock installed(clock);
    CaptureListener listener;
    AudioGrabber::Grabber grabber(listener);
    ASSERT_TRUE(grabber.open(0, kInfo, kLowRate, 192000));
    grabber.onStart();
    grabber.onStop();
    EXPECT_FALSE(grabber.hasDevice());
}

struct RefusalCase {
    std::string name;
    int format;
    std::uint32_t rate;
    std::uint32_t samplesPerChunk;
};

void PrintTo(const RefusalCase& test, std::ostream* out) {
    *out << test.name;
}

class AudioGrabberRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(AudioGrabberRefusal, AnswersFalseAndOpensNothing) {
    const RefusalCase& test = GetParam();
    CaptureListener listener;
    AudioGrabber::Grabber grabber(listener);
    EXPECT_FALSE(grabber.start(test.format, kInfo, test.rate, test.samplesPerChunk));
    EXPECT_FALSE(grabber.isRunning());
    EXPECT_FALSE(grabber.hasDevice());
    EXPECT_FALSE(grabber.open(test.format, kInfo, test.rate, test.samplesPerChunk));
    EXPECT_FALSE(grabber.hasDevice());
}

INSTANTIATE_TEST_SUITE_P(Table, AudioGrabberRefusal,
                         ::testing::Values(RefusalCase{"RateZero", 1, 0, 320},
                                           RefusalCase{"ChunkZero", 1, 8000, 0},
                                           RefusalCase{"Chunk192001Bytes", 0, 8000, 192001},
                                           RefusalCase{"StereoChunkOver192000Bytes", 3, 8000, 48001},
                                           RefusalCase{"HugeChunkDoesNotWrap", 3, 8000, 0x40000000}),
                         [](const ::testing::TestParamInfo<RefusalCase>& each) { return each.param.name; });

TEST(AudioGrabberRefusalWhileRunning, SecondStartAnswersFalseAndTheFirstGoesOn) {
    FakeClock clock(1000);
    ScopedClock installed(clock);
    CaptureListener listener;
    AudioGrabber::Grabber grabber(listener);
    ASSERT_TRUE(grabber.start(1, kInfo, 8000, 320));
    EXPECT_FALSE(grabber.start(1, kInfo, 8000, 320));
    EXPECT_FALSE(grabber.start(3, kInfo, 16000, 160));
    ASSERT_TRUE(listener.awaitChunks(3));
    grabber.stop();
    grabber.join();
    const std::vector<std::uint8_t> expected = infile();
    const std::vector<std::uint8_t> bytes = listener.bytes();
    ASSERT_GE(bytes.size(), 3 * 640u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 3 * 640, expected.begin()));
}

// The real thread on the fake clock: its sleeps advance the tick at once.
class AudioGrabberThreadFormat : public ::testing::TestWithParam<int> {};

TEST_P(AudioGrabberThreadFormat, ChunksConcatenateToTheDeviceInput) {
    FakeClock clock(1000);
    ScopedClock installed(clock);
    const std::vector<std::uint8_t> expected = infile();
    CaptureListener listener;
    AudioGrabber::Grabber grabber(listener);
    listener.stopAfter(grabber, expected.size());
    ASSERT_TRUE(grabber.start(GetParam(), kInfo, kLowRate, 320));
    grabber.join();

    EXPECT_EQ(listener.bytes(), expected);
    const std::vector<CaptureListener::Chunk> chunks = listener.chunks();
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        EXPECT_GE(foundation::tickDifference(chunks[i - 1].tick, chunks[i].tick), 30u) << "chunk " << i;
    }
    // The device reports about 34 million samples after the stop; one capture buffer is read.
    EXPECT_EQ(grabber.drainReads(), 1);
    EXPECT_FALSE(grabber.hasDevice());
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioGrabberThreadFormat, ::testing::Values(0, 1, 2, 3));

TEST(AudioGrabberThread, DrainOfTheLargestChunkTakesFourReads) {
    FakeClock clock(1000);
    ScopedClock installed(clock);
    CaptureListener listener;
    AudioGrabber::Grabber grabber(listener);
    listener.stopAfter(grabber, 1);
    ASSERT_TRUE(grabber.start(3, kInfo, kLowRate, 48000));  // 192000 bytes a chunk
    grabber.join();
    EXPECT_EQ(listener.chunks().size(), 1u);
    EXPECT_EQ(grabber.drainReads(), 4);  // 192000 sample frames in pieces of 48000
}

TEST(AudioGrabberThread, StartsAgainAfterAStop) {
    FakeClock clock(1000);
    ScopedClock installed(clock);
    const std::vector<std::uint8_t> expected = infile();
    CaptureListener listener;
    AudioGrabber::Grabber grabber(listener);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        listener.clear();
        listener.stopAfter(grabber, 2 * 640);
        ASSERT_TRUE(grabber.start(1, kInfo, kLowRate, 320));
        grabber.join();
        EXPECT_FALSE(grabber.hasDevice());
        // The device is opened anew, so it reads its input from the start again.
        EXPECT_EQ(listener.bytes(), std::vector<std::uint8_t>(expected.begin(), expected.begin() + 2 * 640));
    }
}

TEST(AudioGrabberThread, DestroyingARunningGrabberJoinsIt) {
    FakeClock clock(1000);
    ScopedClock installed(clock);
    CaptureListener listener;
    {
        AudioGrabber owner(listener);
        ASSERT_TRUE(owner.grabber().start(1, kInfo, kLowRate, 320));
        ASSERT_TRUE(listener.awaitChunks(2));
    }
    const std::size_t count = listener.chunks().size();
    std::this_thread::yield();
    EXPECT_EQ(listener.chunks().size(), count);
}

// The control's UI thread starts and stops voice while the capture thread delivers chunks.
TEST(AudioGrabberThread, StartedAndStoppedFromAnotherThreadWhileTheListenerRuns) {
    FakeClock clock(1000);
    ScopedClock installed(clock);
    CaptureListener listener;
    AudioGrabber owner(listener);
    std::thread ui([&] {
        for (int round = 0; round < 5; ++round) {
            listener.clear();
            EXPECT_TRUE(owner.grabber().start(round % 4, kInfo, kLowRate, 160));
            EXPECT_TRUE(listener.awaitChunks(3));
            owner.grabber().stop();
            owner.grabber().join();
        }
    });
    ui.join();
    EXPECT_FALSE(owner.grabber().isRunning());
}

}  // namespace
}  // namespace codec

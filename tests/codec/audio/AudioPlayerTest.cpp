/*
 * Drives AudioPlayer against an OpenAL loopback device, which renders only when asked, so playback
 * advances under the test's control and without sound hardware. Tests queue blocks with
 * play(block, threshold), then compare the source state, the free buffers and the rendered bytes
 * with what was queued. The device is declared before the player, so its context is current when
 * the player is built and outlives it, except where a test takes the context away. Later tests
 * cover a player without a usable context and calls from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "codec/audio/AudioPlayer.h"
#include "tests/support/AudioBlocks.h"
#include "tests/support/LoopbackDevice.h"

namespace codec {
namespace {

using testing::append;
using testing::LoopbackDevice;
using testing::pcmBlock;

// One block from pcmBlock is 320 samples of 2 bytes, 640 bytes, so rendering this many samples
// uses up one block.
constexpr std::size_t kBlockSamples = 320;

// Renders until the source has played everything queued.
void renderDry(LoopbackDevice& device, AudioPlayer& player) {
    // The limit of 100 rounds turns a source that never stops into a failure instead of a hang.
    for (int i = 0; i < 100 && player.sourceState() == AL_PLAYING; ++i) {
        device.render(kBlockSamples);
    }
    // A source that never started is AL_INITIAL and fails here too. The ASSERT leaves only this
    // helper, not the calling test.
    ASSERT_EQ(player.sourceState(), AL_STOPPED);
}

struct ThresholdCase {
    std::string name;
    int primeBlocks;  // played at threshold 1 and rendered dry first
    int threshold;
    // Its length also sets how many blocks the test plays.
    std::vector<ALint> statesAfterEachBlock;
};

// gtest finds this by argument-dependent lookup and prints the name in failure messages instead of
// the raw bytes.
void PrintTo(const ThresholdCase& test, std::ostream* out) {
    *out << test.name;
}

class AudioPlayerStartThreshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(AudioPlayerStartThreshold, SourceStartsOnceThresholdBlocksAreQueued) {
    const ThresholdCase& test = GetParam();
    LoopbackDevice device;
    AudioPlayer player;
    EXPECT_EQ(player.sourceState(), AL_INITIAL);
    for (int i = 0; i < test.primeBlocks; ++i) {
        ASSERT_TRUE(player.play(pcmBlock(100 + i), 1));
    }
    // Skipped when nothing was primed, as renderDry expects a source that has played and stopped.
    if (test.primeBlocks > 0) {
        renderDry(device, player);
    }
    for (std::size_t i = 0; i < test.statesAfterEachBlock.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i + 1));
        ASSERT_TRUE(player.play(pcmBlock(static_cast<unsigned>(i)), test.threshold));
        EXPECT_EQ(player.sourceState(), test.statesAfterEachBlock[i]);
    }
}

// The primed cases show that played blocks do not count towards the threshold. With 2 primed and a
// threshold of 3, counting them would start the source at the first new block (2 + 1 = 3); the
// expected start is at the third.
INSTANTIATE_TEST_SUITE_P(
    Table, AudioPlayerStartThreshold,
    ::testing::Values(
        ThresholdCase{"ThreeBlocksAtThresholdThree", 0, 3, {AL_INITIAL, AL_INITIAL, AL_PLAYING}},
        ThresholdCase{"OneBlockAtThresholdOne", 0, 1, {AL_PLAYING}},
        ThresholdCase{"ThresholdThreeAgainAfterRunningDry", 2, 3, {AL_INITIAL, AL_INITIAL, AL_PLAYING}},
        ThresholdCase{"ThresholdOneRestartsAtOnce", 2, 1, {AL_PLAYING}}),
    [](const ::testing::TestParamInfo<ThresholdCase>& each) { return each.param.name; });

TEST(AudioPlayer, RendersThePlayedSamplesExactly) {
    LoopbackDevice device;
    AudioPlayer player;
    std::vector<std::uint8_t> played;
    for (unsigned i = 0; i < 3; ++i) {
        const std::vector<std::uint8_t> block = pcmBlock(i);
        ASSERT_TRUE(player.play(block, 3));
        append(played, block);
    }
    // The third block starts the source, so all 3 x 640 = 1920 bytes come out in order, with no
    // gap before or between them.
    EXPECT_EQ(device.renderBytes(3 * kBlockSamples), played);
}

// After a gap the blocks that wait for the threshold all play, none recycled unplayed.
TEST(AudioPlayer, BlocksWaitingAfterAGapAllPlay) {
    LoopbackDevice device;
    AudioPlayer player;
    ASSERT_TRUE(player.play(pcmBlock(90), 1));
    renderDry(device, player);
    // OpenAL treats buffers on a stopped source as processed. If the source stayed stopped while
    // blocks 0 and 1 wait for the third, recycling could take them back unplayed.
    player.stop();
    std::vector<std::uint8_t> played;
    for (unsigned i = 0; i < 3; ++i) {
        const std::vector<std::uint8_t> block = pcmBlock(i);
        ASSERT_TRUE(player.play(block, 3));
        append(played, block);
    }
    EXPECT_EQ(device.renderBytes(3 * kBlockSamples), played);
}

TEST(AudioPlayer, FullQueueDropsTheBlockUntilABufferIsProcessed) {
    LoopbackDevice device;
    AudioPlayer player;
    std::vector<std::uint8_t> expected;
    for (unsigned i = 0; i < AudioPlayer::kBufferCount; ++i) {
        const std::vector<std::uint8_t> block = pcmBlock(i);
        ASSERT_TRUE(player.play(block, 3)) << "block " << i + 1;
        append(expected, block);
    }
    // Nothing has been rendered, so no buffer is processed and there is none to recycle for
    // another block.
    EXPECT_EQ(player.freeBufferCount(), 0u);
    EXPECT_FALSE(player.play(pcmBlock(21), 3));

    // Plays exactly the first block, which frees one buffer for the next play call.
    std::vector<std::uint8_t> rendered = device.renderBytes(kBlockSamples);
    const std::vector<std::uint8_t> next = pcmBlock(22);
    EXPECT_TRUE(player.play(next, 3));
    append(expected, next);
    // One block is already rendered and kBufferCount remain, the last being block 22. The refused
    // block 21 must not appear.
    append(rendered, device.renderBytes(AudioPlayer::kBufferCount * kBlockSamples));
    EXPECT_EQ(rendered, expected);
}

// Whole samples of an odd-sized block play; a recycled buffer never replays its old block.
TEST(AudioPlayer, OddBlockPlaysItsWholeSamples) {
    LoopbackDevice device;
    AudioPlayer player;
    // Uses every buffer once, so the odd block has to go into a recycled one that still holds old
    // samples.
    for (unsigned i = 0; i < AudioPlayer::kBufferCount; ++i) {
        ASSERT_TRUE(player.play(pcmBlock(i), 1));
    }
    renderDry(device, player);

    std::vector<std::uint8_t> odd = pcmBlock(99);
    odd.push_back(0x7F);
    ASSERT_TRUE(player.play(odd, 1));
    // The block has 641 bytes; the last one is half a sample and is cut off, leaving 640.
    std::vector<std::uint8_t> expected(odd.begin(), odd.end() - 1);
    expected.resize(expected.size() + 2 * kBlockSamples, 0);  // silence once it has played
    EXPECT_EQ(device.renderBytes(2 * kBlockSamples), expected);
}

TEST(AudioPlayer, BlockWithoutAWholeSampleIsDropped) {
    LoopbackDevice device;
    AudioPlayer player;
    const std::uint8_t one[] = {0x12};
    // Neither block may take a buffer or start the source, even at threshold 1.
    EXPECT_FALSE(player.play(one, 1));
    EXPECT_FALSE(player.play({}, 1));
    EXPECT_EQ(player.freeBufferCount(), AudioPlayer::kBufferCount);
    EXPECT_EQ(player.sourceState(), AL_INITIAL);
}

TEST(AudioPlayer, MutedPlayerRecyclesButQueuesNothing) {
    LoopbackDevice device;
    AudioPlayer player;
    for (unsigned i = 0; i < 3; ++i) {
        ASSERT_TRUE(player.play(pcmBlock(i), 1));
    }
    player.setMuted(true);
    EXPECT_TRUE(player.muted());
    EXPECT_EQ(player.sourceState(), AL_STOPPED);
    // Muting stops the source but leaves its 3 buffers attached; the next play call collects them.
    EXPECT_EQ(player.freeBufferCount(), AudioPlayer::kBufferCount - 3);

    // Answers false because the block is dropped, yet the call still recycles the 3 buffers.
    EXPECT_FALSE(player.play(pcmBlock(7), 1));
    EXPECT_EQ(player.freeBufferCount(), AudioPlayer::kBufferCount);
    EXPECT_EQ(player.sourceState(), AL_STOPPED);
    EXPECT_EQ(device.renderBytes(kBlockSamples), std::vector<std::uint8_t>(2 * kBlockSamples, 0));

    player.setMuted(false);
    const std::vector<std::uint8_t> block = pcmBlock(8);
    EXPECT_TRUE(player.play(block, 1));
    // Only the new block is heard: what was queued before the mute does not resume.
    EXPECT_EQ(device.renderBytes(kBlockSamples), block);
}

TEST(AudioPlayer, StopThenPlayRecyclesEveryBuffer) {
    LoopbackDevice device;
    AudioPlayer player;
    for (unsigned i = 0; i < 5; ++i) {
        ASSERT_TRUE(player.play(pcmBlock(i), 1));
    }
    // Stops in the middle of the first block, with 160 of its samples played and four more blocks
    // queued.
    device.render(kBlockSamples / 2);
    player.stop();
    EXPECT_EQ(player.sourceState(), AL_STOPPED);

    const std::vector<std::uint8_t> block = pcmBlock(50);
    ASSERT_TRUE(player.play(block, 1));
    // The play call takes back all five buffers and uses one. The output then begins with the new
    // block, not with the rest of the old one.
    EXPECT_EQ(player.freeBufferCount(), AudioPlayer::kBufferCount - 1);
    EXPECT_EQ(device.renderBytes(kBlockSamples), block);
}

// Blocks that wait for the start threshold when the player stops or mutes never play later,
// and their buffers come back.
struct WaitingCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*halt)(AudioPlayer&);
};

void PrintTo(const WaitingCase& test, std::ostream* out) {
    *out << test.name;
}

class AudioPlayerWaitingBlocks : public ::testing::TestWithParam<WaitingCase> {};

TEST_P(AudioPlayerWaitingBlocks, AreDroppedWhenThePlayerHalts) {
    LoopbackDevice device;
    AudioPlayer player;
    ASSERT_TRUE(player.play(pcmBlock(90), 1));
    renderDry(device, player);
    ASSERT_TRUE(player.play(pcmBlock(91), 3));
    ASSERT_TRUE(player.play(pcmBlock(92), 3));
    // Confirms that both blocks are still waiting; otherwise the halt would have nothing to drop.
    ASSERT_EQ(player.sourceState(), AL_INITIAL);

    GetParam().halt(player);
    const std::vector<std::uint8_t> block = pcmBlock(93);
    ASSERT_TRUE(player.play(block, 1));
    // Had blocks 91 and 92 stayed queued, three buffers would be in use and block 91 would be
    // rendered first.
    EXPECT_EQ(player.freeBufferCount(), AudioPlayer::kBufferCount - 1);
    EXPECT_EQ(device.renderBytes(kBlockSamples), block);
}

INSTANTIATE_TEST_SUITE_P(Table, AudioPlayerWaitingBlocks,
                         ::testing::Values(WaitingCase{"Stop", [](AudioPlayer& player) { player.stop(); }},
                                           WaitingCase{"MuteAndUnmute",
                                                       [](AudioPlayer& player) {
                                                           player.setMuted(true);
                                                           // Unmuting must not bring the waiting blocks back.
                                                           player.setMuted(false);
                                                       }}),
                         [](const ::testing::TestParamInfo<WaitingCase>& each) { return each.param.name; });

// The volume is clamped to 0..100 and returned, and the gain is the clamped volume divided by 50:
// 150 becomes 100 and gain 2.0, 25 gives 0.5.
struct VolumeCase {
    int volume;
    int answer;
    ALfloat gain;
};

void PrintTo(const VolumeCase& test, std::ostream* out) {
    *out << "setVolume(" << test.volume << ")";
}

class AudioPlayerVolume : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(AudioPlayerVolume, ClampsAndSetsTheListenerGain) {
    LoopbackDevice device;
    AudioPlayer player;
    EXPECT_EQ(player.setVolume(GetParam().volume), GetParam().answer);
    // No valid gain is negative, so a query that writes nothing cannot pass by chance.
    ALfloat gain = -1.0f;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, GetParam().gain);
}

INSTANTIATE_TEST_SUITE_P(Table, AudioPlayerVolume,
                         ::testing::Values(VolumeCase{150, 100, 2.0f}, VolumeCase{-5, 0, 0.0f},
                                           VolumeCase{100, 100, 2.0f}, VolumeCase{0, 0, 0.0f},
                                           VolumeCase{25, 25, 0.5f}));

// Every call a host without sound would make, on a player that owns nothing.
void exerciseInert(AudioPlayer& player) {
    // Alternates the thresholds 1 and 3, so both ways of starting are tried.
    for (unsigned i = 0; i < 25; ++i) {
        EXPECT_FALSE(player.play(pcmBlock(i), i % 2 == 0 ? 1 : 3));
    }
    player.stop();
    player.setMuted(true);
    // The mute flag and the clamped volume still answer without a context; only the sound is
    // missing.
    EXPECT_TRUE(player.muted());
    player.setMuted(false);
    EXPECT_FALSE(player.muted());
    EXPECT_EQ(player.setVolume(150), 100);
    EXPECT_EQ(player.setVolume(-5), 0);
    // 0 is none of OpenAL's source states, which tells a missing source from an idle one.
    EXPECT_EQ(player.sourceState(), 0);
    EXPECT_EQ(player.freeBufferCount(), 0u);
}

TEST(AudioPlayerWithoutContext, BuiltWithNoContextIsInert) {
    // The current context is shared by the whole process, so one left behind by another test would
    // spoil this one.
    ASSERT_EQ(alcGetCurrentContext(), nullptr);
    AudioPlayer player;
    exerciseInert(player);
}

TEST(AudioPlayerWithoutContext, ContextDestroyedUnderThePlayerMakesItInert) {
    LoopbackDevice device;
    // Held by pointer so that the destructor runs at a chosen point, after the context is gone.
    auto player = std::make_unique<AudioPlayer>();
    ASSERT_TRUE(player->play(pcmBlock(1), 1));
    device.releaseContext();
    exerciseInert(*player);
    player.reset();
}

TEST(AudioPlayerWithoutContext, AnotherCurrentContextIsLeftAlone) {
    LoopbackDevice device;
    AudioPlayer player;
    // OpenAL calls act on the current context, and the player's source and buffers belong to the
    // first one.
    ALCcontext* other = device.createContext();
    alcMakeContextCurrent(other);
    // Clears any pending error, so the check below sees only what the player's calls cause.
    alGetError();

    EXPECT_FALSE(player.play(pcmBlock(1), 1));
    player.stop();
    player.setMuted(true);
    player.setMuted(false);
    EXPECT_EQ(player.setVolume(10), 10);
    ALfloat gain = -1.0f;
    alGetListenerf(AL_GAIN, &gain);
    // Volume 10 would set a gain of 0.2; the default 1.0 shows that this listener was not touched.
    EXPECT_FLOAT_EQ(gain, 1.0f);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);  // nothing touched this context's names

    // With its own context current again the player works as before, and the other one is no
    // longer current when it is destroyed.
    alcMakeContextCurrent(device.context());
    alcDestroyContext(other);
    const std::vector<std::uint8_t> block = pcmBlock(2);
    EXPECT_TRUE(player.play(block, 1));
    EXPECT_EQ(device.renderBytes(kBlockSamples), block);
}

// Two media threads play while the UI thread mutes, unmutes and stops, another sets the
// volume and the device renders; afterwards every buffer is accounted for.
TEST(AudioPlayerThreads, PlayMuteStopAndVolumeFromFourThreads) {
    LoopbackDevice device;
    AudioPlayer player;
    const std::vector<std::uint8_t> block = pcmBlock(3);
    // Counts the media threads still playing; the UI, volume and render loops run until it reaches
    // 0.
    std::atomic<int> playing{2};
    auto media = [&](int threshold) {
        for (int i = 0; i < 3000; ++i) {
            // The answer is ignored, as a mute or a full queue may refuse a block at any time
            // here.
            player.play(block, threshold);
        }
        playing.fetch_sub(1);
    };
    std::thread first(media, 1);
    std::thread second(media, 3);
    std::thread ui([&] {
        for (int i = 0; playing.load() > 0; ++i) {
            player.setMuted(i % 3 == 0);
            if (i % 5 == 0) {
                player.stop();
            }
            std::this_thread::yield();
        }
    });
    std::thread volume([&] {
        for (int i = 0; playing.load() > 0; ++i) {
            // Runs from 0 to 119, so the clamp above 100 is used as well.
            player.setVolume(i % 120);
            std::this_thread::yield();
        }
    });
    // This thread renders, so buffers keep being processed while the other four call the player.
    while (playing.load() > 0) {
        device.render(kBlockSamples);
    }
    first.join();
    second.join();
    ui.join();
    volume.join();

    // The UI loop may have ended muted, which would make the play call below answer false.
    player.setMuted(false);
    player.stop();
    EXPECT_TRUE(player.play(block, 1));
    // After the stop, this play recycles whatever was queued and takes one buffer. A buffer lost
    // in the races would make the count smaller.
    EXPECT_EQ(player.freeBufferCount(), AudioPlayer::kBufferCount - 1);
}

}  // namespace
}  // namespace codec

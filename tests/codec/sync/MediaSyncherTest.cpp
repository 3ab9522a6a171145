/*
 * Checks how MediaSyncher turns arrival ticks and media times into a delay for each picture, using
 * sound or an anchored video clock as the reference. Most of the work is a table: each Case is a
 * list of Steps played in order on a fresh synchroniser, with the ticks passed in as numbers, so
 * no case depends on real time. Delay steps compare the answer at once, and the count of trace
 * lines at the end tells how often a cleared clock was started. Two further tests use real
 * threads, for the shared instance and for resets during playback.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "codec/MediaSyncher.h"
#include "tests/support/TraceCapture.h"

namespace codec {
namespace {

using foundation::testing::TraceCapture;

// Compared with whole trace lines, so the spelling must match the traced text to the last
// character.
constexpr char kAudioInit[] = "MEDIA SYNC: INIT AUDIO SYNC.";
constexpr char kVideoInit[] = "MEDIA SYNC: INIT VIDEO SYNC.";

constexpr std::uint64_t T = 100'000'000;  // a media time of 100 s, in microseconds
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// One call on the synchroniser; a delay step carries the answer it must give.
struct Step {
    enum Kind { audio, shown, delay, reset } kind;
    // Ticks are milliseconds in 32 bits and may wrap: from 0xFFFFFF00 to 0x100 is 512 ms. Media
    // times are microseconds, so 40 ticks match 40'000 of time.
    std::uint32_t tick = 0;
    std::uint64_t time = 0;
    // The sign gives the direction. The cases scale media time at 2, 4 and -4, while 3, 128 and
    // the lowest integer play as plain 1 or -1. At speed 4, one second after the anchor the clock
    // stands at T + 4'000'000; a picture 400'000 beyond it is 400'000 / 4 = 100 ms early.
    std::int32_t speed = 0;
    // Milliseconds until the picture is due: positive when early, negative when late, 0 when on
    // time or when this call anchors the clock. Fractions are dropped toward zero, so -2'000'999
    // microseconds give -2000, and values outside 32 bits stop at kMin or kMax.
    std::int32_t answer = 0;
    // Bit 1 clears the audio clock and bit 2 the video clock; 3 clears both.
    int flags = 0;
};

Step audio(std::uint32_t tick, std::uint64_t time) {
    return {Step::audio, tick, time};
}
Step shown(std::uint32_t tick, std::uint64_t time) {
    return {Step::shown, tick, time};
}
// The expected answer sits beside the inputs, so a row reads as a call followed by its result.
Step delay(std::uint32_t tick, std::uint64_t time, std::int32_t speed, std::int32_t answer) {
    return {Step::delay, tick, time, speed, answer};
}
Step reset(int flags) {
    return {Step::reset, 0, 0, 0, 0, flags};
}

struct Case {
    std::string name;
    std::vector<Step> steps;
    // Counts starts from a cleared clock, not every new anchor. Re-anchoring after 60 s or on a
    // stream jump expects no second line, whereas a clock cleared by a reset or by an answer
    // beyond 2 s traces again when it next starts.
    int audioInits;  // trace lines expected in all
    int videoInits;
};

void PrintTo(const Case& test, std::ostream* out) {
    *out << test.name;
}

// Many rows pick a time for which the two clocks would disagree, so the answer shows which one was
// used. In SoundCountsForFewerThan500ms the sound anchors T at tick 10000. At 10499 its clock
// reads T + 499'000, so a picture at T + 504'000 gets 5. At 10500 the sound would give 4, but it
// has been quiet for 500 ms, so the video clock anchors on the picture and answers 0.
std::vector<Case> cases() {
    // Limits are tested on both sides. An answer of -2000 keeps the clocks and -3000 clears them;
    // an anchor holds at 60'000 ms and is renewed at 60'001. In StreamJumpingBackReanchorsVideo
    // the picture lies 3000 ms back and 40 ms have passed, hence -3040; the next one gets 0
    // because the clock now runs from the jump. A media time of 0 does not hold as an anchor, so
    // the rows that start there expect two trace lines.
    return {
        {"DoubleSpeedAnchorsThenFollowsHalvedMedia",
         {reset(3), delay(10000, T, 2, 0), delay(11000, T + 2'000'000, 2, 0)},
         0,
         1},
        {"QuadrupleReverseMatchesMediaBeforeAnchor",
         {delay(10000, T, -4, 0), delay(11000, T - 4'000'000, -4, 0)},
         0,
         1},
        {"VideoClockAnsweredAtSpeedFour",
         {delay(10000, T, 4, 0), delay(11000, T + 4'000'000 + 400'000, 4, 100),
          delay(11000, T + 3'600'000, 4, -100)},
         0,
         1},
        // The sound leads at speed 1 and un-anchors the video clock, which anchors afresh
        // once the sound has been quiet for 500 ms.
        {"SoundLeadsAndUnanchorsVideo",
         {delay(9000, T - 1'000'000, 2, 0), audio(10000, T), delay(10100, T + 300'000, 1, 200),
          delay(10600, T + 900'000, 1, 0)},
         1,
         2},
        {"SoundCountsForFewerThan500ms",
         {audio(10000, T), delay(10499, T + 504'000, 1, 5), delay(10500, T + 504'000, 1, 0)},
         1,
         1},
        {"SoundOnlyAtNormalSpeed", {audio(10000, T), delay(10100, T + 300'000, 2, 0)}, 1, 1},
        {"PictureFarBehindSoundClearsBothClocks",
         {audio(10000, T), delay(10100, T + 100'000 - 3'000'000, 1, -3000), delay(10150, T, 1, 0),
          audio(10200, T + 200'000)},
         2,
         1},
        {"PictureJustWithin2sOfSoundKeepsClocks",
         {audio(10000, T), delay(10100, T + 100'000 - 2'000'999, 1, -2000), delay(10150, T + 150'000, 1, 0),
          audio(10200, T + 200'000)},
         1,
         0},
        {"SoundGapOver500msReanchorsAudio",
         {audio(10000, T), audio(10040, T + 40'000), audio(10640, T + 1'640'000),
          delay(10700, T + 1'700'000, 1, 0)},
         2,
         0},
        {"SoundGapOf500msKeepsAudio",
         {audio(10000, T), audio(10100, T + 500'000), delay(10100, T + 100'000, 1, 0)},
         1,
         0},
        {"SoundGoingBackKeepsAudio",
         {audio(10000, T), audio(10040, T - 1'000'000), delay(10040, T + 40'000, 1, 0)},
         1,
         0},
        {"AudioReanchorsAfter60s", {audio(10000, T), audio(70001, T), delay(70001, T, 1, 0)}, 1, 0},
        {"AudioKeepsAnchorFor60s",
         {audio(10000, T), audio(70000, T), delay(70000, T + 60'000'000, 1, 0)},
         1,
         0},
        {"VideoReanchorsThroughShownAfter60s",
         {delay(10000, T, 2, 0), shown(70001, T + 5'000'000), delay(70001, T + 5'000'000, 2, 0)},
         0,
         1},
        {"VideoKeepsAnchorFor60s",
         {delay(10000, T, 2, 0), shown(70000, T + 5'000'000), delay(70000, T + 120'000'000, 2, 0)},
         0,
         1},
        {"ShownDoesNotAnchorVideo", {shown(10000, T), delay(10040, T + 40'000, 1, 0)}, 0, 1},
        {"StreamJumpingBackReanchorsVideo",
         {delay(10000, T, 1, 0), shown(10000, T), delay(10040, T - 3'000'000, 1, -3040),
          delay(10080, T - 3'000'000 + 40'000, 1, 0)},
         0,
         1},
        {"ReverseStreamJumpingForwardReanchorsVideo",
         {delay(10000, T, -1, 0), shown(10000, T), delay(10040, T + 3'000'000, -1, -3040),
          delay(10080, T + 3'000'000 - 40'000, -1, 0)},
         0,
         1},
        {"LateBeyond2sClearsVideo",
         {delay(10000, T, 2, 0), shown(10000, T), delay(13000, T + 1'000'000, 2, -2500),
          delay(13040, T, 2, 0)},
         0,
         2},
        {"EarlyBeyond2sClearsVideo",
         {delay(10000, T, 1, 0), delay(10000, T + 3'000'000, 1, 3000), delay(10040, T, 1, 0)},
         0,
         2},
        {"EarlyBy2sKeepsVideo",
         {delay(10000, T, 1, 0), delay(10000, T + 2'000'999, 1, 2000), delay(10040, T + 40'000, 1, 0)},
         0,
         1},
        {"ResetAudioKeepsVideo",
         {delay(10000, T, 2, 0), audio(10000, T), reset(1), delay(10100, T + 200'000, 1, 100),
          audio(10200, T)},
         2,
         1},
        {"ResetVideoKeepsAudio",
         {audio(10000, T), delay(10000, T, 2, 0), reset(2), delay(10100, T, 2, 0), audio(10100, T + 100'000),
          delay(10150, T + 157'000, 1, 7)},
         1,
         2},
        {"ResetBothClearsBoth",
         {audio(10000, T), delay(10000, T, 2, 0), reset(3), delay(10100, T + 5'000'000, 1, 0),
          audio(10100, T)},
         2,
         2},
        {"SpeedZeroClearsBoth",
         {audio(10000, T), delay(10000, T, 2, 0), delay(10050, T + 9'000'000, 0, 0),
          delay(10100, T + 5'000'000, 1, 0), audio(10100, T)},
         2,
         2},
        {"VideoTickWrapReadsAs512ms",
         {delay(0xFFFFFF00u, T, 1, 0), delay(0x100, T + 512'000, 1, 0), delay(0x100, T + 612'000, 1, 100)},
         0,
         1},
        {"AudioTickWrapReadsAs512ms",
         {audio(0xFFFFFF00u, T), audio(0x50, T + 336'000), delay(0x100, T + 519'000, 1, 7)},
         1,
         0},
        {"SpeedMinus2To31PlaysUnscaledReverse",
         {delay(10000, T, kMin, 0), delay(11000, T - 1'000'000, kMin, 0),
          delay(11000, T - 1'100'000, kMin, 100)},
         0,
         1},
        {"Speed128PlaysUnscaled", {delay(10000, T, 128, 0), delay(11000, T + 1'100'000, 128, 100)}, 0, 1},
        {"Speed3PlaysUnscaled", {delay(10000, T, 3, 0), delay(11000, T + 900'000, 3, -100)}, 0, 1},
        // One second after an anchor at 0.5 s the reverse clock stands at -0.5 s: the picture at 0
        // is half a second late.
        {"ReverseClockPassesMediaZero", {delay(10000, 500'000, -1, 0), delay(11000, 0, -1, -500)}, 0, 1},
        {"SoundAnswerSaturatesHigh",
         {audio(10000, T), delay(10000, T + 3'000'000'000'000ull, 1, kMax)},
         1,
         0},
        {"SoundAnswerSaturatesLow",
         {audio(10000, 5'000'000'000'000ull), delay(10000, T, 1, kMin), audio(10040, T)},
         2,
         0},
        {"VideoAnswerSaturatesHigh",
         {delay(10000, T, 1, 0), delay(10000, T + 10'000'000'000'000ull, 1, kMax)},
         0,
         1},
        {"ClearedAudioClockNotTakenAtTick100",
         {reset(3), delay(100, T, 1, 0), delay(140, T + 40'000, 1, 0)},
         0,
         1},
        {"VideoAnchoredAtTimeZeroAnchorsAgain",
         {delay(10000, 0, 2, 0), delay(10040, 40'000, 2, 0), delay(10080, 120'000, 2, 0)},
         0,
         2},
        {"AudioAnchoredAtTimeZeroAnchorsAgain",
         {audio(10000, 0), audio(10040, 40'000), audio(10080, 80'000), delay(10100, 100'000, 1, 0)},
         2,
         0},
        {"OneTracePerAnchoring",
         {audio(10000, T), audio(10040, T + 40'000), audio(10080, T + 80'000), delay(20000, T, 2, 0),
          delay(20040, T + 80'000, 2, 0), delay(20080, T + 160'000, 2, 0)},
         1,
         1},
    };
}

class MediaSyncherCase : public ::testing::TestWithParam<Case> {};

TEST_P(MediaSyncherCase, AnswersAndTraces) {
    const Case& test = GetParam();
    // Set up before the synchroniser, so it is in place for every step and outlives the object
    // under test.
    TraceCapture trace;
    MediaSyncher syncher;
    for (std::size_t i = 0; i < test.steps.size(); ++i) {
        const Step& step = test.steps[i];
        // Adds the step's index to a failure message, since the steps of a case share the same
        // source lines.
        SCOPED_TRACE("step " + std::to_string(i));
        switch (step.kind) {
            case Step::audio:
                syncher.audioArrived(step.tick, step.time);
                break;
            case Step::shown:
                syncher.videoShown(step.tick, step.time);
                break;
            case Step::delay:
                // EXPECT rather than ASSERT lets the remaining steps run, so the trace counts
                // below still cover the whole case.
                EXPECT_EQ(syncher.videoDelay(step.tick, step.time, step.speed), step.answer);
                break;
            case Step::reset:
                syncher.reset(step.flags);
                break;
        }
    }
    const std::vector<std::string> lines = trace.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kAudioInit), test.audioInits);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kVideoInit), test.videoInits);
}

// Case names become test names, so googletest needs them unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, MediaSyncherCase, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& each) { return each.param.name; });

TEST(MediaSyncher, InstanceIsOneObjectForEveryThread) {
    // Sized before the threads start: each thread writes its own slot and the vector never
    // reallocates under them.
    std::vector<MediaSyncher*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // i is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&seen, i] { seen[i] = &MediaSyncher::instance(); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Read only after the joins, which make the threads' writes visible here.
    for (MediaSyncher* each : seen) {
        EXPECT_EQ(each, &MediaSyncher::instance());
    }
}

// The UI thread resets while the media thread reports a stream whose pictures and sound are
// in step; whichever clock answers and whenever it was cleared, the answer is 0.
TEST(MediaSyncher, ResetsFromAnotherThreadKeepAnAlignedStreamOnTime) {
    MediaSyncher syncher;
    std::atomic<bool> done{false};
    std::thread ui([&] {
        for (int i = 0; !done.load(); ++i) {
            // Cycles through 1, 2 and 3, so audio, video and both clocks are cleared in turn at
            // arbitrary points of the media loop.
            syncher.reset(1 + i % 3);
            std::this_thread::yield();
        }
    });
    std::vector<std::int32_t> answers;
    answers.reserve(20000);
    std::uint32_t tick = 10000;
    std::uint64_t time = T;
    // Tick and media time both advance by 40 ms, so their difference stays constant and an anchor
    // taken at any round predicts every later picture exactly. The 20000 rounds cover 800 s of
    // stream time, well past the 60 s anchor limit.
    for (int i = 0; i < 20000; ++i) {
        tick += 40;
        time += 40'000;
        syncher.audioArrived(tick, time);
        answers.push_back(syncher.videoDelay(tick, time, 1));
        syncher.videoShown(tick, time);
    }
    // Must come before the join, as the reset loop ends only when it sees this flag.
    done.store(true);
    ui.join();
    // One comparison for the whole run, so a failure gives a single count instead of thousands of
    // messages.
    EXPECT_EQ(std::count(answers.begin(), answers.end(), 0), static_cast<std::ptrdiff_t>(answers.size()));
}

}  // namespace
}  // namespace codec

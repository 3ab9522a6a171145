// The stream source and its model, which the track tests take as their oracle: determinism,
// self-checking payloads (CRC32 against python3's binascii), the clock's steps and the runs,
// dates and sections the model derives.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/storage/PythonOracle.h"
#include "tools/strgworkload/StreamModel.h"
#include "tools/strgworkload/StreamSource.h"

namespace strgworkload {
namespace {

// Drains the source into a list. The loop stops only when next answers false, so the options must
// describe a stream that ends.
std::vector<StreamFrame> allFrames(const StreamOptions& options) {
    StreamSource source(options);
    std::vector<StreamFrame> frames;
    StreamFrame frame;
    while (source.next(frame)) {
        // One frame object is reused for each call to next, so the list has to keep a copy.
        frames.push_back(frame);
    }
    return frames;
}

// The masks are left out of the comparison; the video and audio test checks them against the
// channel.
bool sameFrame(const StreamFrame& a, const StreamFrame& b) {
    return a.kind == b.kind && a.sequence == b.sequence && a.channel == b.channel && a.time.equals(b.time) &&
           a.frameIndex == b.frameIndex && a.group == b.group && a.payload == b.payload && a.text == b.text &&
           a.eventType == b.eventType && a.section == b.section;
}

TEST(StreamSource, TheSameSeedGivesTheSameFramesAndAnotherSeedOthers) {
    StreamOptions options;
    options.seconds = 30;
    const auto first = allFrames(options);
    const auto again = allFrames(options);
    // An ASSERT, because the loop below indexes both lists with one counter and would run past the
    // end of a shorter one.
    ASSERT_EQ(first.size(), again.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_TRUE(sameFrame(first[i], again[i])) << i;
    }
    options.seed = 2;
    const auto other = allFrames(options);
    // When the sizes differ the loop is skipped, so other is not indexed past its end. Otherwise
    // the first frame that differs ends it.
    bool differs = other.size() != first.size();
    for (std::size_t i = 0; !differs && i < first.size(); ++i) {
        differs = !sameFrame(first[i], other[i]);
    }
    EXPECT_TRUE(differs);
}

TEST(StreamSource, PayloadsCarryTheirFrameAndAZlibCrc) {
    StreamOptions options;
    options.seconds = 5;
    options.cameras = 3;
    std::string program = "import zlib\nbad = 0\n";
    int checked = 0;
    for (const StreamFrame& frame : allFrames(options)) {
        // Frames without a payload have no checksum to test.
        if (frame.payload.empty()) {
            continue;
        }
        const auto identity = checkPayload(frame.payload);
        // An ASSERT, since the lines below dereference the optional.
        ASSERT_TRUE(identity.has_value());
        EXPECT_EQ(identity->sequence, frame.sequence);
        EXPECT_EQ(identity->channel, frame.channel);
        // The counter grows after the comparison, so frames 0 to 7 go to python and the script
        // stays short. The remaining payloads are tested by checkPayload alone.
        if (checked++ < 8) {
            std::string hex;
            for (std::uint8_t byte : frame.payload) {
                static const char digits[] = "0123456789abcdef";
                hex += digits[byte >> 4];
                hex += digits[byte & 15];
            }
            // The script takes the last four payload bytes as a little-endian CRC of the bytes
            // before them.
            program += "b = bytes.fromhex('" + hex + "')\n" +
                       "bad += zlib.crc32(b[:-4]) != struct.unpack('<I', b[-4:])[0]\n";
        }
        std::vector<std::uint8_t> damaged = frame.payload;
        // Flips one bit in the middle of a copy. CRC-32 detects every single-bit error, so the
        // check has to refuse it.
        damaged[damaged.size() / 2] ^= 0x10;
        EXPECT_FALSE(checkPayload(damaged).has_value());
    }
    program += "print(bad)\n";
    EXPECT_EQ(storage::testing::runPython(program), "0");
    const std::string check = "123456789";
    // 0xCBF43926 is the published check value of this CRC-32 for the digits 1 to 9, so crc32 is
    // also tested without the stream or python.
    EXPECT_EQ(crc32(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
              0xCBF43926u);
}

TEST(StreamSource, VideoHasGroupsPerCameraAndAudioItsSecondMask) {
    StreamOptions options;
    options.cameras = 64;
    options.framesPerSecond = 3;
    options.gop = 5;
    options.seconds = 4;
    std::vector<std::uint32_t> perCamera(64, 0);
    for (const StreamFrame& frame : allFrames(options)) {
        EXPECT_EQ(frame.channelMask, maskOfCamera(frame.channel));
        if (frame.kind == FrameKind::Video) {
            // Frames are numbered per camera, not over the stream. Frame 11 of a camera has index
            // 11 % 5 = 1 in group 11 / 5 = 2.
            const std::uint32_t n = perCamera[static_cast<std::size_t>(frame.channel)]++;
            EXPECT_EQ(frame.frameIndex, n % 5);
            EXPECT_EQ(frame.group, n / 5);
        } else if (frame.kind == FrameKind::Audio) {
            EXPECT_EQ(frame.secondMask, maskOfCamera(frame.channel));
        }
    }
    // Three frames a second for four seconds make 12 for each of the 64 cameras; one missing or
    // extra frame fails.
    EXPECT_EQ(perCamera, std::vector<std::uint32_t>(64, 12));
    // The bits repeat after 32 cameras: 33 - 32 = 1, so camera 33 has bit 1 and shares its mask
    // with camera 1.
    EXPECT_EQ(maskOfCamera(33), 2u);
}

TEST(StreamSource, TheClockStepsOneOrTwoSecondsPastMidnightAndOnceBack) {
    StreamOptions options;
    options.seconds = 300;
    // Two minutes before midnight, so a stream of 300 seconds has to cross into the next day.
    options.start = foundation::DateTime(2026, 3, 1, 23, 58, 0);
    options.twoSecondStepPercent = 30;
    options.backStepAfter = 200;
    options.backStepSeconds = 45;
    foundation::DateTime last;
    std::set<std::int64_t> steps;
    std::uint32_t lastSection = 1;
    for (const StreamFrame& frame : allFrames(options)) {
        // Skips the first frame, which has nothing before it, and frames that share a second, so a
        // step of 0 never enters the set.
        if (!last.isUnset() && !frame.time.equals(last)) {
            steps.insert(frame.time.secondsSince(last));
            // A step back opens the next section and a step forward keeps the current one.
            EXPECT_EQ(frame.section, frame.time.lessThan(last) ? lastSection + 1 : lastSection);
        }
        last = frame.time;
        lastSection = frame.section;
    }
    // The set must match exactly: both forward steps and the step back have to occur, and no other
    // length may.
    EXPECT_EQ(steps, (std::set<std::int64_t>{-45, 1, 2}));
    EXPECT_EQ(lastSection, 2u);
    EXPECT_EQ(last.date(), foundation::Date(2026, 3, 2));
}

StreamFrame video(const foundation::DateTime& at, int camera, std::uint32_t section, std::uint64_t sequence) {
    StreamFrame frame;
    frame.kind = FrameKind::Video;
    frame.time = at;
    frame.channel = camera;
    frame.channelMask = maskOfCamera(camera);
    frame.section = section;
    frame.sequence = sequence;
    return frame;
}

// t is 23:59:58, so t + 1 is still on the first day and t + 3 is 00:00:01 on the next. The
// sequence numbers run from 1 to 5.
TEST(StreamModel, RunsEndAtGapsOfMoreThanASecondAndAtStepsBack) {
    const foundation::DateTime t(2026, 3, 1, 23, 59, 58);
    StreamModel model;
    std::uint64_t n = 0;
    model.add(video(t, 0, 1, ++n));
    model.add(video(t.plusSeconds(1), 1, 1, ++n));  // one second on: the same run
    model.add(video(t.plusSeconds(3), 0, 1, ++n));  // two seconds on: a new run, next day
    model.add(video(t.plusSeconds(4), 0, 1, ++n));
    model.add(video(t.plusSeconds(-10), 0, 2, ++n));  // the clock stepped back
    using Run = StreamModel::Run;
    // Mask 0 selects every camera. Runs stay in the order they were recorded, so the one at t - 10
    // comes last although it is earliest.
    EXPECT_EQ(model.runs(0), (std::vector<Run>{{t, t.plusSeconds(1), 1},
                                               {t.plusSeconds(3), t.plusSeconds(4), 1},
                                               {t.plusSeconds(-10), t.plusSeconds(-10), 2}}));
    // Camera 1 alone recorded one second; camera 0 has a hole where camera 1 recorded.
    EXPECT_EQ(model.runs(2), (std::vector<Run>{{t.plusSeconds(1), t.plusSeconds(1), 1}}));
    // Mask 1 is camera 0. Without camera 1's frame, t stands alone, then come t + 3 to t + 4 and
    // the run after the step back.
    EXPECT_EQ(model.runs(1).size(), 3u);
    EXPECT_EQ(model.dates(0), (std::set<foundation::Date>{t.date(), t.plusSeconds(3).date()}));
    EXPECT_EQ(model.dates(2), (std::set<foundation::Date>{t.date()}));
    EXPECT_EQ(model.sections(), (std::set<std::uint32_t>{1, 2}));

    model.dropBefore(3);
    // Dropping before 3 removes sequences 1 and 2 and keeps 3, so the first run left starts at t +
    // 3.
    EXPECT_EQ(model.runs(0).front().from, t.plusSeconds(3));
}

TEST(StreamModel, TextSearchComparesBytesOrIgnoresAsciiCaseWithinTheInterval) {
    StreamOptions options;
    options.seconds = 120;
    options.cameras = 2;
    StreamModel model;
    for (const StreamFrame& frame : allFrames(options)) {
        model.add(frame);
    }
    ASSERT_EQ(model.texts().size(), 120u);
    const foundation::DateTime from = options.start;
    // Well past the 120 seconds of the stream, so the interval shuts out none of its lines.
    const foundation::DateTime to = options.start.plusSeconds(1000);
    // The last argument chooses whether case is ignored. The lines hold the word in capitals only,
    // so the exact search finds nothing and the folded one does.
    const auto exact = model.searchTexts(from, to, {"coffee"}, false);
    const auto folded = model.searchTexts(from, to, {"coffee"}, true);
    EXPECT_TRUE(exact.empty());
    EXPECT_FALSE(folded.empty());
    for (const auto& line : folded) {
        EXPECT_NE(line.text.find("COFFEE"), std::string::npos);
    }
    const auto early = model.searchTexts(from, model.texts()[9].time, {"receipt"}, true);
    // The interval ends at the time of the tenth line, so ten hits show that both of its ends are
    // included.
    EXPECT_EQ(early.size(), 10u);
    // The sum works only if the two dates differ, or each event would count twice. The default
    // start therefore has to lie within 1000 seconds of midnight.
    EXPECT_EQ(model.eventsOn(options.start.date()).size() + model.eventsOn(to.date()).size(),
              model.events().size());
}

}  // namespace
}  // namespace strgworkload

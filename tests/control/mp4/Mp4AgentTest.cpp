// The MP4 agent on crafted frames: the split of each frame kind, frames that lie about their
// sizes, the sample timing, the picture size and matrix rules, and the failures that leave no
// file: refused writes and syncs of the file as well.
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/mp4/MP4BackupAgent.h"
#include "control/mp4/Mp4Sink.h"
#include "control/mp4/SampleTiming.h"
#include "foundation/Exception.h"
#include "foundation/File.h"
#include "mediaframe/CodecInfo.h"
#include "mediaframe/MediaFrame.h"
#include "tests/control/BackupFakes.h"
#include "tests/control/FileSizeLimit.h"
#include "tests/control/Mp4TestFiles.h"
#include "tests/support/Hex.h"
#include "tests/support/TraceCapture.h"

namespace {

using testsupport::fromHex;
using velmora::BackupAgent;
using velmora::MP4BackupAgent;

// The low five bits of the first byte give the H.264 unit type: 0x67 is 7 (sequence parameters),
// 0x68 is 8 (picture parameters), 0x65 is 5 (key picture slice) and 0x41 is 1 (ordinary slice).
// The units are 9, 4, 6 and 4 bytes long, and the sizes worked out in the tests below rest on
// that.
const std::vector<std::uint8_t> kSps = fromHex("6742C01E 95A0 5826 40");
const std::vector<std::uint8_t> kPps = fromHex("68CE 3C80");
const std::vector<std::uint8_t> kIdr = fromHex("6588 8400 33FF");
const std::vector<std::uint8_t> kSlice = fromHex("419A 2233");

// A frame whose payload it owns: coded data, then an extension area with the codec item when
// a chip is given.
class CraftedFrame {
public:
    // Lays out the payload as coded bytes followed by an optional 28-byte extension area, then
    // describes both parts to the frame. Without a chip the extension length is 0, which is how
    // the tests make a frame with no codec item.
    CraftedFrame(std::vector<std::uint8_t> coded, const char* chip, std::uint16_t width = 352,
                 std::uint16_t height = 240, std::uint64_t timestamp = 0)
        : _payload(std::move(coded)) {
        // Taken before the extension is appended, because the data size covers the coded bytes
        // alone. Read later, it would count the 28 extension bytes as picture data.
        const std::size_t dataSize = _payload.size();
        std::size_t extension = 0;
        if (chip != nullptr) {
            // The 20 in the head equals the length of the five 4-byte codes appended after it, so
            // 8 + 20 gives the extension length of 28 set below. Changing the number of codes
            // means changing all of these together.
            const std::uint8_t head[8] = {0xFF, 0xFF, 1, 0, 2, 0, 20, 0};
            _payload.insert(_payload.end(), head, head + 8);
            const std::uint32_t codes[5] = {codec::CodecInfo::fourCC("HiSi"), codec::CodecInfo::fourCC(chip),
                                            0, 0, 0};
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(codes);
            _payload.insert(_payload.end(), bytes, bytes + 20);
            extension = 28;
        }
        _frame.setKind(codec::MediaFrame::kVideo);
        _frame.setDataSize(static_cast<std::uint32_t>(dataSize));
        _frame.setExtensionLength(static_cast<std::uint32_t>(extension));
        _frame.setWidth(width);
        _frame.setHeight(height);
        _frame.setTimescale(1000);
        _frame.setTimestamp(timestamp);
        EXPECT_TRUE(_frame.setData(std::span<const std::uint8_t>(_payload)));
    }
    // Declaring this also keeps the compiler from generating a move constructor, so an object
    // stays where it was built, together with the _payload whose span was handed to the frame.
    CraftedFrame(const CraftedFrame&) = delete;

    codec::MediaFrame& frame() { return _frame; }
    // Lets a test pass a CraftedFrame straight to calls that take a frame, such as write() and
    // split(). Tests that change a field go through frame() instead.
    operator const codec::MediaFrame&() const { return _frame; }

private:
    std::vector<std::uint8_t> _payload;
    codec::MediaFrame _frame;
};

// Shifts instead of copying memory, so the low byte comes first whatever the host's byte order:
// 257 is stored as 01 01 00 00.
void putLittle32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// The slice-table form: a little-endian count and sizes, then each unit behind 00 00 00 01.
std::vector<std::uint8_t> sliceTablePayload(const std::vector<std::vector<std::uint8_t>>& units) {
    // With kSps, kPps and kIdr the table is a count of 3 and the sizes 13, 8 and 10, 16 bytes in
    // all, and the units follow from offset 16. The tests that damage a size rely on this layout:
    // the first size is at byte 4, the second at byte 8.
    std::vector<std::uint8_t> bytes;
    putLittle32(bytes, static_cast<std::uint32_t>(units.size()));
    for (const auto& unit : units) {
        // The size in the table includes the unit's 4-byte start code, so no honest entry is below
        // 4.
        putLittle32(bytes, static_cast<std::uint32_t>(unit.size() + 4));
    }
    for (const auto& unit : units) {
        bytes.insert(bytes.end(), {0, 0, 0, 1});
        bytes.insert(bytes.end(), unit.begin(), unit.end());
    }
    return bytes;
}

// The plain byte stream: units follow one another with only start codes between them and no sizes,
// so a reader has to search for the boundaries.
std::vector<std::uint8_t> annexB(const std::vector<std::vector<std::uint8_t>>& units) {
    std::vector<std::uint8_t> bytes;
    for (const auto& unit : units) {
        bytes.insert(bytes.end(), {0, 0, 0, 1});
        bytes.insert(bytes.end(), unit.begin(), unit.end());
    }
    return bytes;
}

// The K780 form: a 20-byte header whose second word gives the frame's length as
// b1 x 1024 + b2 x 4 (b2's low bits clear, so lengths go in steps of 16), then the byte
// stream, padded to that length.
std::vector<std::uint8_t> k780Payload(const std::vector<std::vector<std::uint8_t>>& units,
                                      std::size_t extra = 0) {
    // For kSps and kIdr the stream is 13 + 10 = 23 bytes. With the header that is 43, rounded up
    // to 48, so 5 zero bytes are added; b1 is 0 and b2 is 12, since 12 x 4 = 48. The shifts put b1
    // in byte 5 of the payload and b2 in byte 6.
    std::vector<std::uint8_t> stream = annexB(units);
    std::size_t length = 20 + stream.size();
    length = (length + 15) & ~std::size_t{15};
    stream.resize(length - 20, 0);
    const std::uint32_t b1 = static_cast<std::uint32_t>(length / 1024);
    const std::uint32_t b2 = static_cast<std::uint32_t>((length % 1024) / 4);
    std::vector<std::uint8_t> bytes(4, 0);
    putLittle32(bytes, (b1 << 8) | (b2 << 16));
    bytes.resize(20, 0);
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    // These zeros are added after the length was computed, so the header does not count them.
    bytes.resize(bytes.size() + extra, 0);
    return bytes;
}

// Runs the agent's splitter and copies the spans it gives into vectors, which can be compared by
// value with the expected units. The splitter's own answer comes back through ok, so a test can
// check it apart from the units.
std::vector<std::vector<std::uint8_t>> split(const codec::MediaFrame& frame, bool& ok) {
    std::vector<std::span<const std::uint8_t>> units;
    ok = MP4BackupAgent::splitSlices(frame, units);
    std::vector<std::vector<std::uint8_t>> copies;
    for (const auto unit : units) {
        copies.emplace_back(unit.begin(), unit.end());
    }
    return copies;
}

TEST(Mp4Split, EachFrameKindGivesItsUnitsInOrder) {
    const std::vector<std::vector<std::uint8_t>> units = {kSps, kPps, kIdr};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> payload;
        const char* chip;
    };
    // The same three units in each layout, expected back without start codes. In the K780 case the
    // 31-byte stream is followed by 13 zero bytes of padding, which must not be left on the end of
    // the last unit.
    const Case cases[] = {
        {"slice table, 3511", sliceTablePayload(units), "3511"},
        {"slice table, no codec item", sliceTablePayload(units), nullptr},
        {"K780 header", k780Payload(units), "K780"},
        {"816x byte stream", annexB(units), "816x"},
    };
    for (const Case& c : cases) {
        CraftedFrame frame(c.payload, c.chip);
        // Starts as the opposite of the expected answer, so the check below passes only if the
        // splitter's result was really stored.
        bool ok = false;
        EXPECT_EQ(split(frame, ok), units) << c.name;
        EXPECT_TRUE(ok) << c.name;
    }
}

TEST(Mp4Split, ByteStreamOf816xIsSplitPastTheFirstHundredBytes) {
    // The filler 0x55 cannot form a start code, and the first byte makes this a type 1 slice. The
    // third unit's start code then lies at offset 13 + 304 = 317, so a search that gave up after a
    // hundred bytes would find only two units.
    std::vector<std::uint8_t> big(300, 0x55);
    big[0] = 0x41;
    const std::vector<std::vector<std::uint8_t>> units = {kSps, big, kSlice};
    CraftedFrame frame(annexB(units), "816x");
    bool ok = false;
    EXPECT_EQ(split(frame, ok).size(), 3u);
}

TEST(Mp4Split, K780FramesIgnoreBytesPastTheirLength) {
    const std::vector<std::vector<std::uint8_t>> units = {kSps, kIdr};
    // The recorder pads behind the frame; a start code there must not add a unit.
    std::vector<std::uint8_t> payload = k780Payload(units);
    // The header declares 48 bytes and the payload is now 53, so this start code begins exactly
    // where the declared frame ends.
    payload.insert(payload.end(), {0, 0, 1, 0x41, 0x9A});
    CraftedFrame frame(payload, "K780");
    bool ok = false;
    EXPECT_EQ(split(frame, ok), units);
}

TEST(Mp4Split, FramesThatLieAboutTheirSizesAreRefused) {
    std::vector<std::uint8_t> tooMany;
    putLittle32(tooMany, 257);
    for (int i = 0; i < 257; ++i) {
        putLittle32(tooMany, 5);
    }
    std::vector<std::uint8_t> pastEnd = sliceTablePayload({kSps, kIdr});
    // Byte 8 is the low byte of the second size, raised from 10 to 11. The table and units then
    // need 12 + 13 + 11 = 36 bytes, while the payload has 35.
    pastEnd[8] += 1;  // the second size one byte too long
    std::vector<std::uint8_t> shortUnit = sliceTablePayload({kSps, kIdr});
    // Byte 4 is the low byte of the first size, which was 13. Taking a 4-byte start code off a
    // size of 3 would go below zero, so the size must be checked first.
    shortUnit[4] = 3;  // shorter than its start code
    // The count of 4 calls for a table of 4 + 4 x 4 = 20 bytes, but the payload ends after 8, so
    // the sizes must not be read before the table is known to fit.
    std::vector<std::uint8_t> tableCut = fromHex("0400 0000 0800 0000");
    std::vector<std::uint8_t> k780Long = k780Payload({kSps, kIdr});
    // Byte 6 holds b2, which goes from 12 to 13, so the declared length becomes 52 against the 48
    // bytes present.
    k780Long[6] += 1;  // 4 more bytes than sent
    const struct {
        const char* name;
        std::vector<std::uint8_t> payload;
        const char* chip;
    } cases[] = {
        {"257 slices", tooMany, "3511"},
        {"size past the payload", pastEnd, "3511"},
        {"unit shorter than its start code", shortUnit, "3511"},
        {"table longer than the payload", tableCut, "3511"},
        {"K780 length above the payload", k780Long, "K780"},
        {"K780 shorter than its header", fromHex("0000 0000 0001"), "K780"},
    };
    for (const auto& c : cases) {
        CraftedFrame frame(c.payload, c.chip);
        bool ok = true;
        // A refusal gives no units at all, not even the good ones ahead of the bad size: in the
        // case of the size past the payload the first unit is intact and is still not handed out.
        EXPECT_TRUE(split(frame, ok).empty()) << c.name;
        EXPECT_FALSE(ok) << c.name;
    }
}

// Sums the deltas the timing gives for n frames of a frame rate in a timescale.
struct TimingRun {
    std::vector<std::uint32_t> deltas;
    std::uint64_t total = 0;
};

// Feeds evenly spaced frames to a fresh SampleTiming. The first frame has nothing to be measured
// against and gives no delta, so n frames yield n - 1 deltas.
TimingRun runTiming(std::uint32_t timescale, std::uint64_t numerator, std::uint64_t denominator,
                    std::size_t frames) {
    velmora::mp4::SampleTiming timing;
    TimingRun run;
    for (std::size_t i = 0; i < frames; ++i) {
        // Timestamps as a recorder makes them: the exact time rounded down to its ticks.
        const std::uint64_t ts = i * timescale * denominator / numerator;
        std::uint32_t delta = 0;
        if (timing.next(ts, timescale, delta)) {
            run.deltas.push_back(delta);
        }
    }
    // The total comes from the timing object itself and is not added up here, so the tests check
    // the running total that SampleTiming keeps.
    run.total = timing.totalDuration();
    return run;
}

TEST(Mp4Timing, MillisecondTicksGiveTheirDifferences) {
    const TimingRun run = runTiming(1000, 25, 1, 100);
    EXPECT_TRUE(std::all_of(run.deltas.begin(), run.deltas.end(), [](std::uint32_t d) { return d == 40; }));
}

TEST(Mp4Timing, NinetyKilohertzKeepsRealTimeOverTenMinutes) {
    // At 30 frames a second a frame lasts 3000 ticks, or 33.33 ms. Cutting each delta to 33 ms
    // would lose a third of a millisecond per frame, about 6 seconds over the 18000 deltas of ten
    // minutes. The remainder has to be carried on, which gives a mix of 33 and 34.
    const struct {
        std::uint64_t numerator;
        std::uint64_t denominator;
    } rates[] = {{25, 1}, {30, 1}, {30000, 1001}};
    for (const auto& rate : rates) {
        // One more frame than there are intervals, because the first frame gives no delta: 25
        // frames a second for 600 seconds needs 15001 frames.
        const std::size_t frames = static_cast<std::size_t>(600 * rate.numerator / rate.denominator) + 1;
        const TimingRun run = runTiming(90000, rate.numerator, rate.denominator, frames);
        const std::uint64_t lastTicks = (frames - 1) * 90000 * rate.denominator / rate.numerator;
        // 90 ticks of a 90 kHz clock make one millisecond.
        const double real = static_cast<double>(lastTicks) / 90.0;
        EXPECT_LT(std::abs(static_cast<double>(run.total) - real), 1.0)
            << rate.numerator << "/" << rate.denominator;
        const auto [low, high] = std::minmax_element(run.deltas.begin(), run.deltas.end());
        EXPECT_LE(*high - *low, 1u) << "deltas stay within a millisecond of each other";
    }
}

TEST(Mp4Timing, TimescalesBelowAThousandAreScaledToo) {
    // At 25 frames a second and 100 ticks a second, frames are 4 ticks or 40 ms apart, and 26
    // frames give 25 deltas: 25 x 40 = 1000 ms.
    const TimingRun run = runTiming(100, 25, 1, 26);
    EXPECT_EQ(run.total, 1000u);
}

TEST(Mp4Timing, RepeatsBackwardStepsAndGaps) {
    velmora::mp4::SampleTiming timing;
    std::uint32_t delta = 0;
    // One timing object takes all the steps, so each expected delta depends on the rows before it.
    // A step back still moves the reference: after 1000 the next 1040 gives 40, not 1. A repeat
    // gives 1 so that the delta is not zero, and a difference above 2 seconds is replaced by 1000.
    const struct {
        std::uint64_t ts;
        std::uint32_t timescale;
        std::uint32_t delta;
    } steps[] = {
        {1000, 1000, 0},  // first: no delta
        {1040, 1000, 40},
        {1040, 1000, 1},  // same time
        {1000, 1000, 1},  // backwards: the last delta
        {1040, 1000, 40},
        {1020, 1000, 40},
        {6020, 1000, 1000},                   // a gap of 5 s
        {8020, 1000, 2000},                   // 2 s exactly is no gap
        {8020 + 9 * 90 * 1000, 90000, 1000},  // 9 s at 90 kHz: a gap as well
    };
    bool first = true;
    for (const auto& step : steps) {
        const bool timed = timing.next(step.ts, step.timescale, delta);
        EXPECT_EQ(timed, !first) << step.ts;
        if (timed) {
            EXPECT_EQ(delta, step.delta) << step.ts;
        }
        first = false;
    }
}

class Mp4AgentFiles : public ::testing::Test {
protected:
    Mp4TempFolder _folder;
};

TEST_F(Mp4AgentFiles, AudioAndTextInLeaveTheFileUnchanged) {
    MP4BackupAgent agent;
    const std::string path = _folder.file("a.mp4");
    ASSERT_TRUE(agent.open(path));
    CraftedFrame key(sliceTablePayload({kSps, kPps, kIdr}), "3511");
    ASSERT_TRUE(agent.write(key));
    const std::uint64_t before = agent.videoTrack().sampleCount();
    CraftedFrame audio(fromHex("0102 0304"), nullptr);
    audio.frame().setKind(codec::MediaFrame::kAudio);
    // True here means that the backup may go on, not that something was stored; the unchanged
    // sample count shows that the frame was passed over.
    EXPECT_TRUE(agent.write(audio));
    EXPECT_EQ(agent.videoTrack().sampleCount(), before);
    ASSERT_TRUE(agent.finish());
}

TEST_F(Mp4AgentFiles, WithoutAVideoSampleTheBackupFailsWithNoDataAndNoFile) {
    MP4BackupAgent agent;
    const std::string path = _folder.file("empty.mp4");
    ASSERT_TRUE(agent.open(path));
    CraftedFrame parameterSets(sliceTablePayload({kSps, kPps}), "3511");
    // Parameter sets by themselves are accepted but make no sample. The lack of a picture comes to
    // light only in finish(), which then fails with kNoData and removes the file opened above.
    EXPECT_TRUE(agent.write(parameterSets));
    EXPECT_FALSE(agent.finish());
    EXPECT_EQ(agent.failureCode(), BackupAgent::kNoData);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Mp4AgentFiles, ASampleThatWouldPassTheLimitStopsTheBackup) {
    // 8 + two samples of the key frame's slice fit; the third does not.
    const std::uint64_t sample = 4 + kIdr.size();
    MP4BackupAgent agent(8 + 2 * sample);
    const std::string path = _folder.file("limit.mp4");
    ASSERT_TRUE(agent.open(path));
    CraftedFrame key(sliceTablePayload({kSps, kPps, kIdr}), "3511");
    EXPECT_TRUE(agent.write(key));
    EXPECT_TRUE(agent.write(key));
    EXPECT_FALSE(agent.write(key));
    EXPECT_EQ(agent.failureCode(), BackupAgent::kOverLimit);
    agent.abort();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Mp4AgentFiles, AFailingOpenAnswersFalseAndLeavesTheOldFile) {
    MP4BackupAgent agent;
    const std::string path = _folder.file("exists.mp4");
    { std::ofstream(path) << "old"; }
    // The stream above is closed at its brace, so the three bytes are in the file before open()
    // meets it. An existing file is refused rather than overwritten, and the failed open must not
    // delete what it did not create.
    EXPECT_FALSE(agent.open(path));
    EXPECT_EQ(agent.failureCode(), BackupAgent::kWriteFail);
    EXPECT_EQ(readMp4Bytes(path).size(), 3u);
    EXPECT_FALSE(agent.open(_folder.file("no-such-folder/x.mp4")));
}

TEST_F(Mp4AgentFiles, UnknownUnitsAreTracedAndLeftOut) {
    foundation::testing::TraceCapture trace;
    MP4BackupAgent agent;
    ASSERT_TRUE(agent.open(_folder.file("aud.mp4")));
    // 0x09 is unit type 9, an access unit delimiter, placed ahead of the units the agent stores.
    // The frame is still accepted; only this unit is skipped.
    CraftedFrame key(sliceTablePayload({fromHex("09F0"), kSps, kPps, kIdr}), "3511");
    ASSERT_TRUE(agent.write(key));
    // A single frame has no time difference yet, so the track's duration is still zero although
    // the frame was accepted.
    EXPECT_EQ(agent.videoTrack().totalDuration(), 0u);
    const auto lines = trace.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Unknown NAL type: 9") != std::string::npos;
    }));
    ASSERT_TRUE(agent.finish());
}

TEST_F(Mp4AgentFiles, DroppedFramesAreCountedAndAddNoSample) {
    MP4BackupAgent agent;
    ASSERT_TRUE(agent.open(_folder.file("drop.mp4")));
    CraftedFrame key(sliceTablePayload({kSps, kPps, kIdr}), "3511");
    std::vector<std::uint8_t> bad = sliceTablePayload({kSlice});
    // The size of the only unit goes from 8 to 255 in a 16-byte payload, so the split refuses the
    // frame.
    bad[4] = 0xFF;
    CraftedFrame liar(bad, "3511");
    EXPECT_TRUE(agent.write(key));
    // A frame that cannot be split is no failure of the backup: write() answers true and the frame
    // shows up only in droppedFrames(). Compare the size limit, where write() answers false.
    EXPECT_TRUE(agent.write(liar));
    EXPECT_EQ(agent.droppedFrames(), 1u);
    EXPECT_EQ(agent.videoTrack().sampleCount(), 1u);
    ASSERT_TRUE(agent.finish());
}

// Reads "tkhd"'s matrix entry 4 and height, and the first "avc1" height, out of a file.
struct PictureFacts {
    std::uint32_t verticalScale = 0;
    std::uint32_t trackHeight = 0;
    std::uint16_t sampleHeight = 0;
};

// Returns the offset of the box, 4 bytes before its type, where the size field stands; starting at
// 4 keeps that from going below zero. It takes the first match in the raw bytes and does not walk
// the boxes, so the crafted units must not contain the type's letters.
std::size_t findType(const std::vector<std::uint8_t>& bytes, const char* type) {
    for (std::size_t i = 4; i + 4 <= bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], type, 4) == 0) {
            return i - 4;
        }
    }
    return std::string::npos;
}

// MP4 numbers are stored high byte first. There is no range check: the caller must know that at +
// 3 lies inside the bytes.
std::uint32_t be32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

PictureFacts pictureFacts(const std::string& path) {
    const std::vector<std::uint8_t> bytes = readMp4Bytes(path);
    PictureFacts facts;
    const std::size_t tkhd = findType(bytes, "tkhd");
    const std::size_t avc1 = findType(bytes, "avc1");
    // Without this return the offsets below would be computed from npos and read outside the
    // vector. The zeros returned instead make the caller's comparisons fail as well.
    if (tkhd == std::string::npos || avc1 == std::string::npos) {
        ADD_FAILURE() << "no tkhd or avc1";
        return facts;
    }
    // header 8, version/flags 4, then 36 bytes before the matrix; width and height behind it.
    facts.verticalScale = be32At(bytes, tkhd + 12 + 36 + 16);
    // The matrix takes 36 bytes and the width 4, then comes the height as 16.16 fixed point; the
    // shift drops the fraction, so 240 is stored as 0x00F00000.
    facts.trackHeight = be32At(bytes, tkhd + 12 + 36 + 36 + 4) >> 16;
    // Past the 8-byte box header and the 8 bytes common to sample entries, the height is the
    // 16-bit number at offset 18, just behind the width at 16.
    facts.sampleHeight =
        static_cast<std::uint16_t>((bytes[avc1 + 8 + 8 + 18] << 8) | bytes[avc1 + 8 + 8 + 19]);
    return facts;
}

TEST_F(Mp4AgentFiles, FieldChipsHalveTheHeightAndScaleTheMatrix) {
    // Scales are 16.16 fixed point, so 0x00010000 is 1 and 0x00020000 is 2. A 3510 frame of
    // 704x480 is recorded as 240 lines and stretched to 480 by the matrix. The 816x at the same
    // size keeps its 480 lines, while its 704x240 picture is stretched.
    const struct {
        const char* chip;
        std::uint16_t width;
        std::uint16_t height;
        std::uint32_t scale;
        std::uint32_t trackHeight;
        std::uint16_t sampleHeight;
    } cases[] = {
        {"3510", 704, 480, 0x00020000, 240, 240},  {"K780", 704, 480, 0x00020000, 240, 240},
        {nullptr, 704, 480, 0x00020000, 240, 240},  // no codec item: taken as 3510
        {"816x", 704, 240, 0x00020000, 240, 240},  {"816x", 704, 480, 0x00010000, 480, 480},
        {"3510", 352, 240, 0x00010000, 240, 240},  {"3511", 352, 240, 0x00010000, 240, 240},
    };
    for (const auto& c : cases) {
        MP4BackupAgent agent;
        // Chip and height together differ in each case, which matters because open() refuses a
        // path that already exists.
        const std::string path =
            _folder.file(std::string(c.chip ? c.chip : "none") + std::to_string(c.height) + ".mp4");
        ASSERT_TRUE(agent.open(path));
        const bool k780 = c.chip != nullptr && std::string(c.chip) == "K780";
        const bool plain = c.chip != nullptr && std::string(c.chip) == "816x";
        const std::vector<std::vector<std::uint8_t>> units = {kSps, kPps, kIdr};
        // The payload must have the layout that belongs to the chip, since the splitter picks its
        // way of reading by the chip named in the extension.
        CraftedFrame frame(k780    ? k780Payload(units)
                           : plain ? annexB(units)
                                   : sliceTablePayload(units),
                           c.chip, c.width, c.height);
        ASSERT_TRUE(agent.write(frame));
        ASSERT_TRUE(agent.finish());
        const PictureFacts facts = pictureFacts(path);
        const std::string name = std::string(c.chip ? c.chip : "none") + " " + std::to_string(c.height);
        EXPECT_EQ(facts.verticalScale, c.scale) << name;
        EXPECT_EQ(facts.trackHeight, c.trackHeight) << name;
        EXPECT_EQ(facts.sampleHeight, c.sampleHeight) << name;
    }
}

TEST_F(Mp4AgentFiles, ASecondFileCarriesNothingOfTheFirst) {
    MP4BackupAgent agent;
    const std::vector<std::vector<std::uint8_t>> units = {kSps, kPps, kIdr};
    ASSERT_TRUE(agent.open(_folder.file("first.mp4")));
    for (int i = 0; i < 5; ++i) {
        // The first file differs from the second in chip, picture size, number of samples and
        // timestamps, so a matrix, sample table or time left over in the agent would change the
        // second file's bytes.
        CraftedFrame frame(sliceTablePayload(units), "3510", 704, 480, 40 * i);
        ASSERT_TRUE(agent.write(frame));
    }
    ASSERT_TRUE(agent.finish());
    // The same frames but for the size, once by the used agent and once by a new one: equal
    // but for the creation times.
    const std::string reused = _folder.file("second.mp4");
    const std::string fresh = _folder.file("fresh.mp4");
    MP4BackupAgent other;
    for (auto* pair : {&agent, &other}) {
        ASSERT_TRUE(pair->open(pair == &agent ? reused : fresh));
        for (int i = 0; i < 2; ++i) {
            CraftedFrame frame(sliceTablePayload(units), "3511", 352, 240, 1000 + 40 * i);
            ASSERT_TRUE(pair->write(frame));
        }
        ASSERT_TRUE(pair->finish());
    }
    std::vector<std::uint8_t> a = readMp4Bytes(reused);
    std::vector<std::uint8_t> b = readMp4Bytes(fresh);
    ASSERT_EQ(a.size(), b.size());
    for (const char* type : {"mvhd", "tkhd", "mdhd"}) {
        const std::size_t at = findType(a, type);
        ASSERT_NE(at, std::string::npos);
        // Skips size, type and version with flags, 12 bytes, and clears the two 4-byte times
        // behind them. The offset found in a is used for b too; were the boxes placed differently,
        // the comparison at the end would fail.
        std::fill_n(a.begin() + static_cast<std::ptrdiff_t>(at + 12), 8, 0);
        std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at + 12), 8, 0);
    }
    EXPECT_EQ(a, b);
}

// The agent's file with one refusal armed by the test: the next write (or the next one that
// carries a box of the given type) takes half its bytes or throws an errno, or the next sync
// throws.
class FaultySink final : public velmora::mp4::Mp4Sink {
public:
    enum Kind { kShortWrite, kWriteError, kSyncError };
    // error is used by the two kinds that throw and ignored by a short write. box narrows write
    // faults only; a sync fault does not look at it.
    struct Fault {
        Kind kind;
        int error = 0;
        const char* box = nullptr;  // the write whose bytes begin a box of this type
    };

    explicit FaultySink(foundation::File& file) : _file(file) {}

    void arm(const Fault& fault) { _fault = fault; }

    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        // A sync fault is left armed while writes go by, and a fault with a box waits through the
        // writes that do not begin with that box.
        if (_fault && _fault->kind != kSyncError && carriesBox(bytes)) {
            // Copied before the reset, which destroys the value inside the optional. Clearing it
            // first makes the fault strike once, so later calls reach the real file and a failure
            // seen after that is the agent's own memory of the first one.
            const Fault fault = *_fault;
            _fault.reset();
            if (fault.kind == kShortWrite) {
                // Half the bytes really go to the file and the smaller count is returned without
                // an exception, so the agent must compare the count to notice.
                return _file.write(offset, bytes.first(bytes.size() / 2));
            }
            throw foundation::SystemException(fault.error);
        }
        return _file.write(offset, bytes);
    }
    void startWriteback(std::uint64_t offset, std::uint64_t length) noexcept override {
        _file.startWriteback(offset, length);
    }
    void sync() override {
        if (_fault && _fault->kind == kSyncError) {
            const int error = _fault->error;
            _fault.reset();
            throw foundation::SystemException(error);
        }
        _file.sync();
    }

private:
    // Call only with a fault armed, as write() does by testing _fault first. The type stands
    // behind the 4-byte size, hence offset 4 and the minimum of 8 bytes; a box that starts further
    // into the write is not matched.
    bool carriesBox(std::span<const std::uint8_t> bytes) const {
        return _fault->box == nullptr ||
               (bytes.size() >= 8 && std::memcmp(bytes.data() + 4, _fault->box, 4) == 0);
    }

    velmora::mp4::FileSink _file;
    std::optional<Fault> _fault;
};

// An agent whose file goes through a FaultySink the test can reach.
class FaultyAgent {
public:
    FaultyAgent()
        : _agent(velmora::mp4::kMaxMediaDataBoxSize, [this](foundation::File& file) {
              auto sink = std::make_unique<FaultySink>(file);
              // The agent takes ownership of the sink, and this plain pointer is kept only so that
              // the test can arm it later. It is null until open() has made a sink, so sink() must
              // not be called before that.
              _sink = sink.get();
              // The first write happens inside open(), before a test can get at the sink, so a
              // fault meant for it has to be stored by armAtOpen() beforehand and armed here.
              if (_openFault) {
                  sink->arm(*_openFault);
              }
              return sink;
          }) {}

    MP4BackupAgent& agent() { return _agent; }
    FaultySink& sink() { return *_sink; }
    void armAtOpen(const FaultySink::Fault& fault) { _openFault = fault; }

private:
    FaultySink* _sink = nullptr;
    std::optional<FaultySink::Fault> _openFault;
    // Declared last so that _sink and _openFault, which the factory above uses through this, are
    // built before the agent and outlive it.
    MP4BackupAgent _agent;
};

// A key frame whose slice is larger than the writer's buffer, so that writing it reaches the
// file at once.
std::vector<std::uint8_t> largeIdr() {
    // Keeps the first byte 0x65, so it is still a key picture slice, and grows to 307200 bytes
    // with a filler that cannot form a start code.
    std::vector<std::uint8_t> unit = kIdr;
    unit.resize(300 * 1024, 0x5A);
    return unit;
}

class Mp4FileFailures : public ::testing::Test {
protected:
    Mp4TempFolder _folder;
    // Needs _folder, so it must stay declared after it. _large holds a slice without parameter
    // sets; the tests write _key first, which brings them.
    std::string _path = _folder.file("fail.mp4");
    CraftedFrame _key{sliceTablePayload({kSps, kPps, kIdr}), "3511", 352, 240, 0};
    CraftedFrame _large{sliceTablePayload({largeIdr()}), "3511", 352, 240, 40};
};

// Each refused write and a failed sync: the call that meets it answers false with the cause,
// nothing after it answers true, and no file is left.
TEST_F(Mp4FileFailures, EveryRefusedWriteAndAFailedSyncFailTheBackupAndLeaveNoFile) {
    enum Stage { kOpen, kWrite, kFinish };
    // Only ENOSPC counts as kStorageFull; a short count or EIO is kWriteFail. The stage says which
    // call should meet the fault. A finish case without a box hits the first write of finish(),
    // the samples still held in the buffer.
    const struct {
        const char* name;
        Stage stage;
        FaultySink::Fault fault;
        int code;
    } cases[] = {
        {"file type box taken short", kOpen, {FaultySink::kShortWrite}, BackupAgent::kWriteFail},
        {"file type box, no space", kOpen, {FaultySink::kWriteError, ENOSPC}, BackupAgent::kStorageFull},
        {"sample taken short", kWrite, {FaultySink::kShortWrite}, BackupAgent::kWriteFail},
        {"sample, no space", kWrite, {FaultySink::kWriteError, ENOSPC}, BackupAgent::kStorageFull},
        {"sample, I/O error", kWrite, {FaultySink::kWriteError, EIO}, BackupAgent::kWriteFail},
        {"last samples at finish, no space",
         kFinish,
         {FaultySink::kWriteError, ENOSPC},
         BackupAgent::kStorageFull},
        {"media data header taken short",
         kFinish,
         {FaultySink::kShortWrite, 0, "mdat"},
         BackupAgent::kWriteFail},
        {"index taken short", kFinish, {FaultySink::kShortWrite, 0, "moov"}, BackupAgent::kWriteFail},
        {"index, no space", kFinish, {FaultySink::kWriteError, ENOSPC, "moov"}, BackupAgent::kStorageFull},
        {"index, I/O error", kFinish, {FaultySink::kWriteError, EIO, "moov"}, BackupAgent::kWriteFail},
        {"sync, I/O error", kFinish, {FaultySink::kSyncError, EIO}, BackupAgent::kWriteFail},
        {"sync, no space", kFinish, {FaultySink::kSyncError, ENOSPC}, BackupAgent::kStorageFull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyAgent faulty;
        MP4BackupAgent& agent = faulty.agent();
        if (c.stage == kOpen) {
            faulty.armAtOpen(c.fault);
            EXPECT_FALSE(agent.open(_path));
            EXPECT_EQ(agent.failureCode(), c.code);
            EXPECT_FALSE(std::filesystem::exists(_path));
            continue;
        }
        ASSERT_TRUE(agent.open(_path));
        ASSERT_TRUE(agent.write(_key));
        // Armed after _key was accepted, so the file already has a good sample and the failure
        // cannot be put down to missing data.
        faulty.sink().arm(c.fault);
        if (c.stage == kWrite) {
            EXPECT_FALSE(agent.write(_large));
            EXPECT_EQ(agent.failureCode(), c.code);
            // The file lacks bytes its tables count: nothing may finish it.
            EXPECT_FALSE(agent.write(_key));
        }
        // For the write stage this is the third refusal in a row, and the code checked next must
        // still be the cause of the first one, although the fault itself is long spent.
        EXPECT_FALSE(agent.finish());
        EXPECT_EQ(agent.failureCode(), c.code);
        EXPECT_FALSE(std::filesystem::exists(_path));
    }
}

// The same failures as the backup's listener hears them: one failure with the cause, never a
// success, no file, and the client's own listener back.
TEST_F(Mp4FileFailures, ABackupWhoseFileFailsReportsTheFailureOnce) {
    const foundation::DateTime from(2024, 5, 1, 10, 0, 0);
    const foundation::Interval interval(from, from.plusSeconds(9));
    const struct {
        const char* name;
        bool atFinish;
        FaultySink::Fault fault;
        // The text pairs ENOSPC with 2, and a short write or EIO with 4.
        std::string result;
    } cases[] = {
        {"sample, no space", false, {FaultySink::kWriteError, ENOSPC}, "failed 2"},
        {"sample taken short", false, {FaultySink::kShortWrite}, "failed 4"},
        {"index, I/O error", true, {FaultySink::kWriteError, EIO, "moov"}, "failed 4"},
        {"sync, I/O error", true, {FaultySink::kSyncError, EIO}, "failed 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IdlePlaybackListener own;
        FakeBackupClient client;
        client.setListener(&own);
        RecordingBackupListener listener;
        FaultyAgent faulty;
        MP4BackupAgent& agent = faulty.agent();
        // Start, section list, pictures, end of step and end of request follow in the order of a
        // real playback. The client's listener was set to own before this, so the last check can
        // tell whether the agent put it back.
        ASSERT_TRUE(agent.start(&listener, interval, &client, _path, foundation::BitMask32(1), false));
        agent.sectionListReceived(0, foundation::BitMask32(1), interval, {42});
        _key.frame().setFrameType(0);
        _key.frame().setDateTime(from);
        agent.videoReceived(0, true, 1, _key);
        if (c.atFinish) {
            agent.playbackStopped(0, BackupAgent::kStopStepEnd);
            // Armed between the end of the step and the end of the request, so the index or the
            // sync meets it when the file is finished.
            faulty.sink().arm(c.fault);
        } else {
            faulty.sink().arm(c.fault);
            _large.frame().setFrameType(0);
            _large.frame().setDateTime(from.plusSeconds(1));
            agent.videoReceived(0, true, 1, _large);
            // The picture before this has already failed the backup. The stop messages still
            // arrive, and must not lead to a second report.
            agent.playbackStopped(0, BackupAgent::kStopStepEnd);
        }
        agent.playbackStopped(0, BackupAgent::kStopRequestEnd);
        // Comparing the whole list catches a doubled failure or an added success, not just a wrong
        // code.
        EXPECT_EQ(listener.results(), std::vector<std::string>{c.result});
        EXPECT_EQ(agent.state(), BackupAgent::kIdle);
        EXPECT_FALSE(std::filesystem::exists(_path));
        EXPECT_EQ(client.listener(), &own);
    }
}

// A real file and the kernel's own short write: a write across the limit is taken in part, and
// the rest refused, as on a full disk.
TEST_F(Mp4FileFailures, AWriteTheKernelTakesOnlyInPartFailsTheBackup) {
    MP4BackupAgent agent;
    ASSERT_TRUE(agent.open(_path));
    ASSERT_TRUE(agent.write(_key));
    {
        // The 300 KB slice crosses the 102400-byte limit, while the small sample of _key stays
        // well below it. The braces end the limit before the checks, so finish() below fails
        // because of the earlier write and not because the limit still holds.
        const FileSizeLimit limit(100 * 1024);
        EXPECT_FALSE(agent.write(_large));
    }
    // Unlike the short count from FaultySink, which ends as kWriteFail, the refusal of the
    // remaining bytes here is reported as full storage.
    EXPECT_EQ(agent.failureCode(), BackupAgent::kStorageFull);
    EXPECT_FALSE(agent.finish());
    EXPECT_FALSE(std::filesystem::exists(_path));
}

}  // namespace

#include "tests/support/Hex.h"
#include "tools/recsim/LiveFrames.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/tools/PythonOracle.h"
#include "tools/recsim/CommandLine.h"
#include "tools/recsim/H264Stream.h"
#include "tools/recsim/Scenario.h"

namespace recsim {
namespace {

using network::Packet;
using Bytes = std::vector<std::uint8_t>;

std::string hex(const std::uint8_t* data, std::size_t size) {
    return testsupport::toHex({data, size});
}

// A two-NAL unit: delimiter, then an IDR slice.
const Bytes kUnit{0, 0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x65, 0x88, 0x84};

VideoFrameInput input() {
    VideoFrameInput in;
    in.camera = 2;
    in.id = 7;
    in.key = true;
    in.unit = kUnit;
    in.width = 704;
    in.height = 480;
    in.timestamp = 18000;
    in.title = "CAM3";
    in.wallClock = 1700000000;  // 2023-11-14 22:13:20 UTC
    in.sendMicros = 0x0000000123456789;
    return in;
}

// The python form of a video frame of input() with the given area byte order and parts.
std::string framePython(char order, const std::string& data, int dataLength, int kind,
                        const std::string& items, int count, int areaLength) {
    const std::string mark = order == '<' ? "0xFFFF" : "0";
    return "pkt(257, struct.pack('>hHIIIq', " + std::to_string(kind) + ", 0, 0, 4, " +
           std::to_string(dataLength) +
           ", 7) + struct.pack('>HBBBBBB', 2023, 11, 14, 22, 13, 20, 0)"
           " + struct.pack('>HHIqII', 704, 480, 90000, 18000, 0, " +
           std::to_string(areaLength) + ") + bytes(8) + " + data + " + struct.pack('" + order + "HH', " +
           mark + ", " + std::to_string(count) + ") + " + items + ")";
}

class LiveFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The frame's date-time is local time; UTC makes the expected bytes fixed.
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

TEST_F(LiveFramesTest, VideoFramesMatchPythonInEveryForm) {
    const std::string unit = "bytes([0, 0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x65, 0x88, 0x84])";
    const std::string codecTi = "b'T.I.816xh264base1.00'";
    const std::string codecHisi = "b'HiSi3511h264base1.00'";
    const auto items = [](char order, const std::string& codec, bool spoiled) {
        return std::string("struct.pack('") + order + "HH', 1, 5) + b'CAM3\\0' + struct.pack('" + order +
               "HH', 2, 20) + " + codec + " + struct.pack('" + order + "HHIII', 7, " +
               (spoiled ? "0xFFF0" : "12") + ", 7, 1, 0x23456789)";
    };
    const int area = 4 + 9 + 24 + 16;
    const std::string table = "struct.pack('<III', 2, 6, 6)";

    struct Case {
        std::string name;
        FrameStyle style;
        FrameFault fault;
        std::string python;
    };
    const std::vector<Case> cases{
        {"plain", {}, FrameFault::kNone, framePython('<', unit, 12, 0, items('<', codecTi, false), 3, area)},
        {"big-endian area",
         {true, false, false},
         FrameFault::kNone,
         framePython('>', unit, 12, 0, items('>', codecTi, false), 3, area)},
        {"hisi slice table",
         {false, true, false},
         FrameFault::kNone,
         framePython('<', table + " + " + unit, 24, 0, items('<', codecHisi, false), 3, area)},
        {"overlong",
         {},
         FrameFault::kOverlong,
         framePython('<', unit, 12 + 4096, 0, items('<', codecTi, false), 3, area)},
        {"bad extension",
         {},
         FrameFault::kBadExtension,
         framePython('<', unit, 12, 0, items('<', codecTi, true), 3, area)},
        {"kind 2",
         {},
         FrameFault::kKind2,
         framePython('<', unit, 12, 2, items('<', codecTi, false), 3, area)},
    };
    std::vector<std::string> expressions;
    for (const Case& c : cases) {
        expressions.push_back(c.python);
    }
    const auto expected = testing::pythonBytes(expressions);
    FrameWriter writer;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Packet packet;
        writer.video(packet, input(), cases[i].style, cases[i].fault);
        EXPECT_EQ(hex(packet.data(), static_cast<std::size_t>(packet.limit())),
                  hex(expected[i].data(), expected[i].size()))
            << cases[i].name;
    }
}

TEST_F(LiveFramesTest, GpsItemIsAChecksummedSentenceOfTheWallClock) {
    const std::string sentence = gpsSentence(1700000000);
    EXPECT_EQ(sentence.substr(0, 17), "$GPRMC,221320.00,");
    EXPECT_NE(sentence.find(",141123,"), std::string::npos) << sentence;
    const auto expected =
        testing::pythonBytes({"(lambda s: ('%02X' % __import__('functools').reduce(lambda a, c: a ^ ord(c), "
                              "s[1:s.index('*')], 0)).encode())('" +
                              sentence + "')"});
    EXPECT_EQ(sentence.substr(sentence.size() - 2), std::string(expected[0].begin(), expected[0].end()));

    FrameWriter writer;
    Packet packet;
    writer.video(packet, input(), FrameStyle{false, false, true}, FrameFault::kNone);
    const std::string frame(packet.data(), packet.data() + packet.limit());
    EXPECT_NE(frame.find(sentence + '\0'), std::string::npos);
}

TEST_F(LiveFramesTest, MaxFrameLengthFillsThePayloadExactly) {
    for (const bool hisi : {false, true}) {
        const FrameStyle style{false, hisi, false};
        FrameWriter writer;
        VideoFrameInput in = input();
        const std::size_t length = writer.unitLengthForPayload(in, style, kLargestFramePayload);
        const Bytes grown = growWithFiller(kUnit, length);
        in.unit = grown;
        Packet packet;
        writer.video(packet, in, style, FrameFault::kNone);
        EXPECT_EQ(packet.payloadLength(), kLargestFramePayload) << (hisi ? "hisi" : "ti");
    }
}

TEST_F(LiveFramesTest, AudioFramesAreOpaqueAndNumbered) {
    FrameWriter writer;
    Packet packet;
    writer.audio(packet, 3, 5, 1700000000, FrameStyle{}, 0);
    const std::string expected =
        "pkt(257, struct.pack('>hHIIIq', 1, 0, 0, 8, 320, 5) + struct.pack('>HBBBBBB', 2023, 11, 14, 22, 13, "
        "20, 0)"
        " + struct.pack('>HHIqII', 0, 0, 8000, 640, 0, 44) + bytes(8) + bytes((5 + k) & 0xFF for k in "
        "range(320))"
        " + struct.pack('<HHHH', 0xFFFF, 2, 2, 20) + b'T.I.816xapcm16kb1.00' + struct.pack('<HHIII', 7, 12, "
        "5, 0, 0))";
    const auto bytes = testing::pythonBytes({expected});
    EXPECT_EQ(hex(packet.data(), static_cast<std::size_t>(packet.limit())),
              hex(bytes[0].data(), bytes[0].size()));
}

TEST(LiveSwitches, ParseAndRefuseAsTheTableSays) {
    Scenario scenario;
    applySwitches(scenario,
                  "camera-info-count=20,camera-info-short,preset-count=-1,alarm-count=20,camera-subtype=8,"
                  "event-subtype=9,fault-camera=3,overlong-frame,bad-extension,big-key-frame,max-frame,"
                  "kind2-frame,extension-order=big,codec=hisi,gps,unpaced,voice-busy,motion-every=0.5,"
                  "title-every=2,status-every=3");
    const LiveSwitches& live = scenario.live;
    EXPECT_EQ(live.cameraInfoCount, 20);
    EXPECT_TRUE(live.cameraInfoShort);
    EXPECT_EQ(live.presetCount, -1);
    EXPECT_EQ(live.alarmCount, 20);
    EXPECT_EQ(live.cameraSubtype, 8);
    EXPECT_EQ(live.eventSubtype, 9);
    EXPECT_EQ(live.faultCamera, 3);
    EXPECT_TRUE(live.overlongFrame && live.badExtension && live.maxFrame && live.kind2Frame);
    EXPECT_EQ(live.bigKeyFrame, 600 * 1024);
    EXPECT_TRUE(live.bigEndianExtension && live.hisiCodec && live.gps && live.unpaced && live.voiceBusy);
    EXPECT_EQ(live.motionEvery, 0.5);
    EXPECT_EQ(live.titleEvery, 2.0);
    EXPECT_EQ(live.statusEvery, 3.0);

    Scenario sized;
    applySwitches(sized, "big-key-frame=300000,codec=ti,extension-order=little");
    EXPECT_EQ(sized.live.bigKeyFrame, 300000);
    EXPECT_FALSE(sized.live.hisiCodec);
    EXPECT_FALSE(sized.live.bigEndianExtension);

    for (const char* bad : {"camera-info-count=256", "preset-count=128", "fault-camera=16",
                            "big-key-frame=100", "big-key-frame=2000000", "codec=x", "extension-order=middle",
                            "motion-every=0", "voice-busy=1", "camera-subtype", "gps=yes"}) {
        Scenario untouched;
        EXPECT_THROW(applySwitches(untouched, bad), ScenarioException) << bad;
        EXPECT_FALSE(untouched.live.gps) << bad;
    }
}

TEST(LiveSwitches, CommandLineTakesCamerasStreamAndPacing) {
    const char* arguments[] = {"--cameras", "16", "--stream", "/tmp/x.264", "--unpaced"};
    const CommandLine line = parseCommandLine(arguments);
    EXPECT_EQ(line.cameras, 16);
    EXPECT_EQ(line.stream, "/tmp/x.264");
    EXPECT_TRUE(line.unpaced);
    EXPECT_EQ(parseCommandLine({}).cameras, 4);
    for (const char* bad : {"0", "17", "x"}) {
        const char* wrong[] = {"--cameras", bad};
        EXPECT_THROW(parseCommandLine(wrong), UsageException) << bad;
    }
    const char* empty[] = {"--stream", ""};
    EXPECT_THROW(parseCommandLine(empty), UsageException);
}

}  // namespace
}  // namespace recsim

// The MP4 agent on the access units of the cam352 fixture, sent as a Hi3511 recorder sends them
// (slice table) and as a plain byte stream ("816x"), checked by real readers: ffprobe's counts,
// time base and duration, the key flags of the packets, ffmpeg's frame hashes against the same
// units decoded from the fixture, GStreamer's demuxer and decoder, and mp4check.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/H264ByteStream.h"
#include "control/mp4/MP4BackupAgent.h"
#include "mediaframe/CodecInfo.h"
#include "mediaframe/MediaFrame.h"
#include "tests/control/Mp4TestFiles.h"
#include "tests/support/ChildProcess.h"
#include "tools/recsim/H264Stream.h"

namespace {

using velmora::MP4BackupAgent;

// The interval: the first 150 units (5 s at 30 fps, 5 key frames).
constexpr std::size_t kUnits = 150;

std::string run(const std::vector<std::string>& arguments, int* status = nullptr) {
    recsim::testing::ChildProcess child(arguments);
    std::string out = child.readAll(120000);
    const auto code = child.wait(120000);
    if (status != nullptr) {
        *status = code.value_or(-1);
    }
    return out;
}

// One recorder frame over a payload it owns.
struct RecorderFrame {
    std::vector<std::uint8_t> payload;
    codec::MediaFrame frame;
};

void appendLittle32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// The coded data as the chip's recorder sends it: a slice table with every unit behind a 4-byte
// start code for "3511", the access unit unchanged for "816x"; the codec item behind it.
void makeFrame(RecorderFrame& out, std::span<const std::uint8_t> unit, const char* chip,
               std::uint64_t timestamp, std::uint32_t timescale, bool key, std::uint16_t width,
               std::uint16_t height) {
    out.payload.clear();
    if (std::string(chip) == "816x") {
        out.payload.assign(unit.begin(), unit.end());
    } else {
        std::vector<codec::NalUnitSpan> nals;
        codec::splitAnnexBNalUnits(unit.data(), unit.size(), nals);
        appendLittle32(out.payload, static_cast<std::uint32_t>(nals.size()));
        for (const auto& nal : nals) {
            appendLittle32(out.payload, static_cast<std::uint32_t>(nal.length + 4));
        }
        for (const auto& nal : nals) {
            out.payload.insert(out.payload.end(), {0, 0, 0, 1});
            out.payload.insert(out.payload.end(), nal.data, nal.data + nal.length);
        }
    }
    const std::size_t dataSize = out.payload.size();
    const std::uint8_t head[8] = {0xFF, 0xFF, 1, 0, 2, 0, 20, 0};
    out.payload.insert(out.payload.end(), head, head + 8);
    const std::uint32_t codes[5] = {codec::CodecInfo::fourCC("HiSi"), codec::CodecInfo::fourCC(chip), 0, 0,
                                    0};
    const auto* codeBytes = reinterpret_cast<const std::uint8_t*>(codes);
    out.payload.insert(out.payload.end(), codeBytes, codeBytes + 20);
    out.frame = codec::MediaFrame();
    out.frame.setKind(codec::MediaFrame::kVideo);
    out.frame.setFrameType(key ? 0 : 1);
    out.frame.setDataSize(static_cast<std::uint32_t>(dataSize));
    out.frame.setExtensionLength(28);
    out.frame.setWidth(width);
    out.frame.setHeight(height);
    out.frame.setTimescale(timescale);
    out.frame.setTimestamp(timestamp);
    ASSERT_TRUE(out.frame.setData(std::span<const std::uint8_t>(out.payload)));
}

// The hash column of each frame line of framemd5 output, with the frame's size.
std::vector<std::string> frameHashes(const std::string& framemd5) {
    std::vector<std::string> hashes;
    std::istringstream lines(framemd5);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::size_t size = line.rfind(',', line.rfind(',') - 1);
        hashes.push_back(line.substr(size + 1));
    }
    return hashes;
}

struct Variant {
    const char* chip;
    std::uint32_t timescale;
    const char* fixture;
    std::uint16_t announcedHeight;  // the frame header's height
};

class Mp4Stream : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        _stream =
            recsim::H264Stream::load(std::string(TORVO_FIXTURES_DIR) + "/" + GetParam().fixture + ".264");
    }

    Mp4TempFolder _folder;
    std::shared_ptr<const recsim::H264Stream> _stream;
};

TEST_P(Mp4Stream, ReadersAgreeOnEverySample) {
    const Variant variant = GetParam();
    ASSERT_GE(_stream->unitCount(), kUnits);
    const std::string mp4 = _folder.file("out.mp4");
    const std::string cut = _folder.file("cut.264");
    // Timestamps as a recorder stamps them: the exact time rounded down to its ticks.
    const auto& info = _stream->info();
    const auto stamp = [&](std::size_t i) {
        return 5000 * std::uint64_t{variant.timescale} +
               i * variant.timescale * static_cast<std::uint64_t>(info.rateDenominator) /
                   static_cast<std::uint64_t>(info.rateNumerator);
    };

    MP4BackupAgent agent;
    ASSERT_TRUE(agent.open(mp4));
    std::ofstream cutFile(cut, std::ios::binary);
    std::vector<bool> keys;
    RecorderFrame frame;
    for (std::size_t i = 0; i < kUnits; ++i) {
        const auto unit = _stream->unitBytes(i);
        cutFile.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
        keys.push_back(_stream->unit(i).key);
        makeFrame(frame, unit, variant.chip, stamp(i), variant.timescale, _stream->unit(i).key,
                  static_cast<std::uint16_t>(info.width), variant.announcedHeight);
        ASSERT_TRUE(agent.write(frame.frame)) << "unit " << i;
    }
    cutFile.close();
    ASSERT_TRUE(agent.finish());
    EXPECT_EQ(agent.droppedFrames(), 0u);

    // The readers are independent of each other: they run side by side.
    struct Reader {
        std::string out;
        int status = -1;
    };
    const auto start = [](std::vector<std::string> arguments) {
        return std::async(std::launch::async, [arguments = std::move(arguments)] {
            Reader reader;
            reader.out = run(arguments, &reader.status);
            return reader;
        });
    };
    auto checked = start({MP4CHECK_PROGRAM, mp4});
    // One reading answers the stream's figures and every packet's flags: the packet lines
    // are the only ones naming flags.
    auto probing =
        start({FFPROBE_PROGRAM, "-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
               "stream=codec_name,width,height,nb_frames,nb_read_frames,time_base,duration:packet=flags",
               "-of", "default=noprint_wrappers=1", mp4});
    auto oursDecoded = start({FFMPEG_PROGRAM, "-v", "error", "-i", mp4, "-f", "framemd5", "-"});
    auto theirsDecoded =
        start({FFMPEG_PROGRAM, "-v", "error", "-f", "h264", "-i", cut, "-f", "framemd5", "-"});
    auto played = start({GST_LAUNCH_PROGRAM, "-q", "filesrc", "location=" + mp4, "!", "qtdemux", "!",
                         "h264parse", "!", "avdec_h264", "!", "fakesink"});

    const Reader check = checked.get();
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("samples=150 "), std::string::npos) << check.out;

    const Reader probed = probing.get();
    const Reader ours = oursDecoded.get();
    const Reader theirs = theirsDecoded.get();
    const Reader gst = played.get();
    EXPECT_EQ(gst.status, 0) << gst.out;

    const std::string& probe = probed.out;
    ASSERT_EQ(probed.status, 0) << probe;
    EXPECT_NE(probe.find("codec_name=h264\n"), std::string::npos) << probe;
    // The samples keep the coded size, whatever the frame header announces.
    EXPECT_NE(probe.find("width=" + std::to_string(info.width) + "\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=" + std::to_string(info.height) + "\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("time_base=1/1000\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_frames=150\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=150\n"), std::string::npos) << probe;
    const std::size_t at = probe.find("\nduration=");
    ASSERT_NE(at, std::string::npos) << probe;
    const double duration = std::stod(probe.substr(at + 10));
    EXPECT_NEAR(duration, 5.0, 1.0 / 30 + 0.001) << probe;

    std::vector<bool> flags;
    std::istringstream packetLines(probe);
    for (std::string line; std::getline(packetLines, line);) {
        if (line.starts_with("flags=") && line.size() > 6) {
            flags.push_back(line[6] == 'K');
        }
    }
    EXPECT_EQ(flags, keys);

    ASSERT_EQ(ours.status, 0);
    ASSERT_EQ(theirs.status, 0);
    const auto ourHashes = frameHashes(ours.out);
    EXPECT_EQ(ourHashes.size(), kUnits);
    EXPECT_EQ(ourHashes, frameHashes(theirs.out));
}

INSTANTIATE_TEST_SUITE_P(
    Chips, Mp4Stream,
    ::testing::Values(Variant{"3511", 1000, "cam352", 240}, Variant{"816x", 1000, "cam352", 240},
                      Variant{"3511", 90000, "cam352", 240},
                      // Fields of a 704x480 camera: drawn at twice their height.
                      Variant{"3510", 90000, "cam704f", 480}, Variant{"816x", 1000, "cam704f", 240}),
    [](const auto& param) {
        return std::string(param.param.chip == std::string("816x") ? "Plain" : "SliceTable") +
               std::to_string(param.param.timescale) + "_" + param.param.fixture;
    });

}  // namespace

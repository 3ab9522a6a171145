// A backup of real H.264 (the cam352 fixture) with audio and text-in lines comes back byte for
// byte: the video units, the audio sent after the first video frame, and the lines in text,
// time, masks and ID. The container is read by the engine-free reader; ffprobe counts the
// frames of the video taken back out.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/OndrelBackupAgent.h"
#include "foundation/DateTime.h"
#include "foundation/Formatable.h"
#include "mediaframe/MediaFrame.h"
#include "mediaframe/TextInFrame.h"
#include "tests/control/BackupContainerReader.h"
#include "tests/support/ChildProcess.h"
#include "tools/recsim/H264Stream.h"
#include "tools/strgworkload/Manifest.h"

namespace velmora::testing {
namespace {

constexpr std::uint32_t kCamera = 1;  // camera 0
constexpr int kAudioStepMs = 40;
constexpr std::size_t kAudioSize = 320;
constexpr int kTextLines = 25;

// What a sent text-in line should look like when read back, with its time already in the stored
// byte form.
struct SentText {
    std::string text;
    std::array<std::uint8_t, 8> dateTime{};
    std::uint64_t id = 0;
};

// Lets the DateTime write itself into an eight-byte buffer, low byte first, because the reader
// gives times as raw stored bytes. Year 2026 thus begins with 0xEA, 0x07.
std::array<std::uint8_t, 8> storedDateTime(const foundation::DateTime& time) {
    std::array<std::uint8_t, 8> bytes{};
    foundation::Buffer buffer(bytes.data(), bytes.size(), foundation::kLittleEndian);
    time.write(buffer);
    return bytes;
}

TEST(OndrelBackupStreamTest, ARealStreamComesBackByteForByte) {
    const auto stream = recsim::H264Stream::load(std::string(TORVO_FIXTURES_DIR) + "/cam352.264");
    // A denominator of 0 counts as 1, which avoids a division by zero.
    const int rate = stream->info().rateNumerator / std::max(stream->info().rateDenominator, 1);
    ASSERT_EQ(rate, 30);
    std::string pattern = (std::filesystem::temp_directory_path() / "backup-stream-XXXXXX").string();
    const std::filesystem::path folder = ::mkdtemp(pattern.data());
    const std::string path = (folder / "b.strg").string();

    OndrelBackupAgent agent;
    ASSERT_TRUE(agent.open(path));
    const foundation::DateTime start(2026, 12, 14, 12, 0, 0);
    std::vector<std::uint8_t> video;
    std::vector<std::uint8_t> audio;  // what should come back: audio after the first video frame
    std::vector<SentText> texts;
    std::vector<std::uint8_t> audioBytes(kAudioSize);
    const std::size_t units = stream->unitCount();
    // With the fixture's 300 units this is 12, and the condition i % 12 == 6 picks units 6, 18 and
    // so on up to 294: exactly 25 lines.
    const std::size_t textEvery = units / kTextLines;
    // Starts below zero so that the blocks at -120, -80, -40 and 0 ms are sent while i is 0, ahead
    // of the first video frame.
    std::int64_t nextAudioMs = -120;  // some audio before the first video frame
    std::size_t groupStart = 0;       // the index in its group of each frame, and the group
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < units; ++i) {
        // Whole milliseconds, rounded down: unit 1 is at 33, unit 2 at 66, unit 3 at 100 and unit
        // 299 at 9966.
        const std::int64_t frameMs = static_cast<std::int64_t>(i) * 1000 / rate;
        // Audio due up to this frame.
        for (; nextAudioMs <= frameMs; nextAudioMs += kAudioStepMs) {
            for (std::size_t b = 0; b < kAudioSize; ++b) {
                // Each block starts 7 higher than the one before, modulo 256, so lost or swapped
                // blocks show. The block at 40 ms begins 7, 8, 9; the one at -120 ms begins at
                // 235, which is -21 modulo 256.
                audioBytes[b] = static_cast<std::uint8_t>((nextAudioMs / kAudioStepMs) * 7 + b);
            }
            codec::MediaFrame frame;
            frame.setKind(codec::MediaFrame::kAudio);
            frame.setChannelMask(foundation::BitMask32(kCamera));
            frame.setSecondMask(foundation::BitMask32(kCamera));
            frame.setDataSize(kAudioSize);
            // Blocks before the start get the start time itself, as their negative offset is
            // raised to 0.
            frame.setDateTime(start.plusSeconds(std::max<std::int64_t>(nextAudioMs, 0) / 1000));
            // The same buffer is refilled for the next block, so the test relies on write being
            // done with the bytes when it returns.
            frame.setData(audioBytes.data());
            ASSERT_TRUE(agent.write(frame));
            // At i = 0 no video frame has been written yet, so the recorder drops the block
            // although write answers true; it isn't expected back.
            if (i > 0) {
                audio.insert(audio.end(), audioBytes.begin(), audioBytes.end());
            }
        }
        const auto bytes = stream->unitBytes(i);
        codec::MediaFrame frame;
        frame.setKind(codec::MediaFrame::kVideo);
        // The first unit opens a group even if it isn't marked key, so group is at least 1 for
        // each frame.
        if (stream->unit(i).key || i == 0) {
            groupStart = i;
            ++group;
        }
        // Position in the group: 0 for the frame that opens it, then 1, 2 and on until the next
        // key unit.
        frame.setFrameType(static_cast<std::uint16_t>(i - groupStart));
        frame.setAuxiliary(group);
        frame.setChannelMask(foundation::BitMask32(kCamera));
        frame.setDataSize(static_cast<std::uint32_t>(bytes.size()));
        frame.setId(i);
        frame.setDateTime(start.plusSeconds(frameMs / 1000));
        frame.setWidth(static_cast<std::uint16_t>(stream->info().width));
        frame.setHeight(static_cast<std::uint16_t>(stream->info().height));
        frame.setTimescale(1000);
        frame.setTimestamp(static_cast<std::uint64_t>(frameMs));
        frame.setData(bytes.data());
        ASSERT_TRUE(agent.write(frame));
        video.insert(video.end(), bytes.begin(), bytes.end());
        if (i % textEvery == textEvery / 2 && texts.size() < kTextLines) {
            codec::TextInFrame line;
            line.setChannelMask(foundation::BitMask32(kCamera));
            line.setId(1000 + texts.size());
            line.setDateTime(start.plusSeconds(frameMs / 1000));
            line.setText("LINE " + std::to_string(texts.size()) + " AMOUNT " + std::to_string(i * 3));
            ASSERT_TRUE(agent.writeTextIn(line));
            texts.push_back({std::string(line.text()), storedDateTime(line.dateTime()), line.id()});
        }
    }
    ASSERT_TRUE(agent.finish());

    const BackupContainerReader reader(path);
    EXPECT_EQ(reader.report().verdict, strgimage::Verdict::Consistent);
    std::vector<std::uint8_t> backVideo;
    std::vector<std::uint8_t> backAudio;
    for (const StoredMedia& m : reader.media()) {
        // Kind 0 is video; with one camera and no other kind sent, the rest is audio. Joining the
        // payloads in stored order makes a changed order show up as a difference.
        auto& into = m.kind == 0 ? backVideo : backAudio;
        into.insert(into.end(), m.payload.begin(), m.payload.begin() + m.dataLength);
        EXPECT_EQ(m.channelMask, kCamera);
    }
    // Compared as a bool so that a failure reports the two sizes instead of the bytes.
    EXPECT_TRUE(backVideo == video) << "video differs: " << backVideo.size() << " of " << video.size()
                                    << " bytes";
    EXPECT_TRUE(backAudio == audio) << "audio differs: " << backAudio.size() << " of " << audio.size()
                                    << " bytes";
    const std::vector<StoredTextIn> lines = reader.textIns();
    ASSERT_EQ(lines.size(), texts.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, texts[i].text);
        EXPECT_EQ(lines[i].dateTime, texts[i].dateTime);
        EXPECT_EQ(lines[i].channelMask, kCamera);
    }

    const std::string backPath = (folder / "back.264").string();
    // The temporary stream closes at the end of the statement, so the file is complete when cmp
    // and ffprobe open it.
    std::ofstream(backPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(backVideo.data()),
               static_cast<std::streamsize>(backVideo.size()));
    const auto cmp =
        recsim::testing::runToEnd({CMP_PROGRAM, std::string(TORVO_FIXTURES_DIR) + "/cam352.264", backPath});
    EXPECT_EQ(cmp.status, 0) << cmp.output;
    // With -count_frames ffprobe decodes the stream and counts its frames; csv=p=0 leaves the bare
    // number, hence the comparison with the unit count and a newline.
    const auto probe =
        recsim::testing::runToEnd({FFPROBE_PROGRAM, "-v", "error", "-count_frames", "-select_streams", "v",
                                   "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", backPath},
                                  {}, 60000);
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.output, std::to_string(units) + "\n");
    std::filesystem::remove_all(folder);
}

// The same road through strgtool as a user takes it: backup, info, then dump through the
// player.
TEST(OndrelBackupStreamTest, StrgtoolBacksUpAStreamAndDescribesTheContainer) {
    std::string pattern = (std::filesystem::temp_directory_path() / "backup-tool-XXXXXX").string();
    const std::filesystem::path folder = ::mkdtemp(pattern.data());
    const std::string input = std::string(TORVO_FIXTURES_DIR) + "/cam352.264";
    const std::string path = (folder / "b.strg").string();
    // The five counts are given in the order video in, audio in, audio out, sensors, alarms, as
    // the info output below shows them by name; -1 must pass through as it is.
    const auto backup = recsim::testing::runToEnd(
        {STRGTOOL_PROGRAM, "backup", input, path, "--add-audio", "--add-text-in", "25", "--counts",
         "16,4,1,-1,2", "--manifest", (folder / "m.txt").string()},
        {}, 120000);
    ASSERT_EQ(backup.status, 0) << backup.output;
    const auto info = recsim::testing::runToEnd({STRGTOOL_PROGRAM, "info", path}, {}, 60000);
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("recorder type: BKUP\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("page size: 524288\n"), std::string::npos) << info.output;
    // Searched as one string up to "recorded:", so the order of the lines is fixed and no further
    // info line may follow VideoInNum.
    EXPECT_NE(
        info.output.find("info: AlarmNum=2\ninfo: AudioInNum=4\ninfo: AudioOutNum=1\ninfo: SensorNum=-1\n"
                         "info: VideoInNum=16\nrecorded:"),
        std::string::npos)
        << info.output;

    // Played back through the player, as a user reads it.
    const std::string back = (folder / "back.264").string();
    const std::string backAudio = (folder / "back.pcm").string();
    const std::string backText = (folder / "back.txt").string();
    const auto dump = recsim::testing::runToEnd({STRGTOOL_PROGRAM, "dump", path, "--camera", "0", "--out",
                                                 back, "--audio", backAudio, "--text-in", backText},
                                                {}, 120000);
    ASSERT_EQ(dump.status, 0) << dump.output;
    const auto cmp = recsim::testing::runToEnd({CMP_PROGRAM, input, back});
    EXPECT_EQ(cmp.status, 0) << cmp.output;
    const auto probe =
        recsim::testing::runToEnd({FFPROBE_PROGRAM, "-v", "error", "-count_frames", "-select_streams", "v",
                                   "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", back},
                                  {}, 60000);
    EXPECT_EQ(probe.output, "300\n");
    // The audio sent after the first video frame (the tool's samples: 40 ms apart from 0 ms).
    std::vector<std::uint8_t> expectedAudio;
    // The block at 0 ms goes before the first video frame and is dropped, so the first one
    // expected is at 40 ms. The last video frame is at 299 * 1000 / 30 = 9966 ms, so the last
    // block is at 9960: 249 blocks, 79680 bytes.
    for (std::int64_t ms = 40; ms <= 9966; ms += 40) {
        for (std::size_t b = 0; b < 320; ++b) {
            expectedAudio.push_back(static_cast<std::uint8_t>(ms / 40 * 7 + static_cast<std::int64_t>(b)));
        }
    }
    std::ifstream audioIn(backAudio, std::ios::binary);
    const std::vector<std::uint8_t> audio{std::istreambuf_iterator<char>(audioIn),
                                          std::istreambuf_iterator<char>()};
    EXPECT_TRUE(audio == expectedAudio) << audio.size() << " of " << expectedAudio.size() << " audio bytes";
    // Each line as sent comes back with its masks and the ID the manifest gives (dump: "ID
    // CHANNELMASK SECONDMASK DATE TIME TEXT").
    std::ifstream manifestIn(folder / "m.txt");
    const auto manifest = strgworkload::Manifest::read(manifestIn);
    ASSERT_TRUE(manifest.has_value());
    std::vector<std::string> sentLines;
    for (const strgworkload::ManifestTextIn& line : manifest->textIns) {
        foundation::FormatableString time;
        line.time.toString(time);
        // The two ones are the channel mask and the second mask, both bit 0 for camera 0.
        sentLines.push_back(std::to_string(line.id) + " 1 1 " + time.str() + " " + line.text);
        EXPECT_EQ(line.camera, 0);
        EXPECT_EQ(line.section, 1u);
    }
    // The manifest's video frames are the stream's units, in order, with their hashes.
    const auto stream = recsim::H264Stream::load(input);
    std::vector<strgworkload::ManifestFrame> videoFrames;
    // Starting from 0, this requires a first ID of at least 1 and strictly rising IDs across audio
    // and video together.
    std::uint64_t lastId = 0;
    for (const strgworkload::ManifestFrame& frame : manifest->frames) {
        EXPECT_GT(frame.id, lastId);
        lastId = frame.id;
        if (frame.video) {
            videoFrames.push_back(frame);
        }
    }
    ASSERT_EQ(videoFrames.size(), stream->unitCount());
    for (std::size_t i = 0; i < videoFrames.size(); ++i) {
        EXPECT_EQ(videoFrames[i].hash, strgworkload::payloadHash(stream->unitBytes(i))) << i;
        // Index 0 must stand at the units that open a group and at no others.
        EXPECT_EQ(videoFrames[i].frameIndex == 0, stream->unit(i).key || i == 0) << i;
    }
    // What isn't video is audio: 249 entries, so the dropped block isn't in the manifest.
    EXPECT_EQ(manifest->frames.size() - videoFrames.size(), expectedAudio.size() / kAudioSize);
    std::ifstream textIn(backText);
    std::vector<std::string> backLines;
    for (std::string line; std::getline(textIn, line);) {
        backLines.push_back(line);
    }
    EXPECT_EQ(backLines, sentLines);
    EXPECT_EQ(sentLines.size(), 25u);

    std::vector<std::uint8_t> backVideo;
    std::size_t textIns = 0;
    const BackupContainerReader reader(path);
    // The dump above went through the player; this takes the video straight from the container and
    // compares it with the input file.
    for (const StoredMedia& m : reader.media()) {
        if (m.kind == 0) {
            backVideo.insert(backVideo.end(), m.payload.begin(), m.payload.begin() + m.dataLength);
        }
    }
    textIns = reader.textIns().size();
    std::ifstream in(input, std::ios::binary);
    const std::vector<std::uint8_t> sent{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    EXPECT_TRUE(backVideo == sent);
    EXPECT_EQ(textIns, 25u);
    // Reached just when no ASSERT has failed; a failed one returns earlier and leaves the folder
    // with its files behind.
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velmora::testing

// The frames strgtool records from a real stream carry what a recorder puts behind them: the
// video's codec codes and, behind every audio frame, the same recorder's voice codes, so that a
// player does not take the audio for HiSilicon audio and decode its bytes as that chip's ADPCM.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mediaframe/CodecInfo.h"
#include "mediaframe/MediaFrame.h"
#include "storage/FileStorage.h"
#include "storage/MediaElement.h"
#include "storage/TimelineElement.h"
#include "storage/playback/ResultSet.h"
#include "tests/storage/CoreSupport.h"
#include "tests/support/ShellRun.h"

namespace storage::testing {
namespace {

constexpr std::uint32_t kVideoKind = 0;
constexpr std::uint32_t kAudioKind = 1;

struct KindCodes {
    std::uint64_t frames = 0;
    std::uint64_t withCodes = 0;  // frames whose codes are the expected ones
};

// Plays the container forward and checks every video and audio frame's codec codes.
void countCodes(const std::string& path, KindCodes& video, KindCodes& audio) {
    FileStorage storage;
    ASSERT_TRUE(storage.open(path, StorageAccess::ReadOnly, 0));
    // The codes of recsim's "T.I." recorders: H.264 video, "apcm" voice.
    const auto matches = [](const codec::CodecInfo& info, std::string_view third) {
        return info.maker() == codec::CodecInfo::fourCC("T.I.") &&
               info.chip() == codec::CodecInfo::fourCC("816x") &&
               info.code(2) == codec::CodecInfo::fourCC(third);
    };
    {
        ResultSet set(storage);
        ASSERT_TRUE(set.open(storage, false));
        FrameList frames;
        PagePosition position;
        std::uint32_t stop = 0;
        ASSERT_TRUE(set.current(frames, position));
        do {
            for (const TimelineElement& element : frames) {
                if (element.kind() != kVideoKind && element.kind() != kAudioKind) {
                    continue;
                }
                MediaElement media;
                const std::uint8_t* pieces[2] = {nullptr, nullptr};
                std::uint32_t lengths[2] = {0, 0};
                ASSERT_TRUE(set.readMedia(element, media, pieces, lengths)) << element.id();
                std::vector<std::uint8_t> payload(pieces[0], pieces[0] + lengths[0]);
                if (pieces[1] != nullptr) {
                    payload.insert(payload.end(), pieces[1], pieces[1] + lengths[1]);
                }
                codec::MediaFrame frame;
                frame.setDataSize(media.dataLength());
                frame.setExtensionLength(media.extensionLength());
                ASSERT_GE(payload.size(), std::uint64_t{media.dataLength()} + media.extensionLength());
                frame.setData(payload.data());
                codec::CodecInfo info;
                const bool coded = frame.codecInfo(info);
                KindCodes& counts = element.kind() == kVideoKind ? video : audio;
                ++counts.frames;
                if (coded && matches(info, element.kind() == kVideoKind ? "h264" : "apcm")) {
                    ++counts.withCodes;
                }
            }
            frames.clear();
        } while (set.next(foundation::BitMask32(0xFFFFFFFF), frames, position, stop));
    }
    storage.close(false);
}

// Every video and audio frame of the container carries its recorder's codes, and it holds some of each.
void expectEveryFrameCarriesItsCodes(const std::string& path) {
    KindCodes video;
    KindCodes audio;
    countCodes(path, video, audio);
    if (::testing::Test::HasFatalFailure())
        return;
    EXPECT_GT(video.frames, 0u);
    EXPECT_EQ(video.withCodes, video.frames);
    EXPECT_GT(audio.frames, 0u);
    EXPECT_EQ(audio.withCodes, audio.frames);
}

class StrgtoolFrameCodesTest : public ::testing::Test {
protected:
    std::string tool(const std::string& arguments) { return std::string(STRGTOOL_PROGRAM) + " " + arguments; }
    TempDir _dir;
};

TEST_F(StrgtoolFrameCodesTest, EveryFrameOfABackupCarriesItsRecordersCodes) {
    const std::string container = _dir.file("b.strg");
    const auto backup = support::testing::runShell(
        tool("backup " + std::string(TORVO_FIXTURES_DIR) + "/cam352.264 " + container + " --add-audio"));
    ASSERT_EQ(backup.status, 0) << backup.out;
    expectEveryFrameCarriesItsCodes(container);
}

TEST_F(StrgtoolFrameCodesTest, EveryFrameRecordedFromARealStreamCarriesItsRecordersCodes) {
    const std::string container = _dir.file("r.strg");
    const auto recorded = support::testing::runShell(
        tool("record --container " + container +
             " --size 100000000 --page-size 65536 --cameras 2 --frames 400 --h264 " +
             std::string(TORVO_FIXTURES_DIR) + "/cam352.264"));
    ASSERT_EQ(recorded.status, 0) << recorded.out;
    expectEveryFrameCarriesItsCodes(container);
}

}  // namespace
}  // namespace storage::testing

// What a backup through the control leaves on disk, judged by peer programs against the frames a
// plain play of the same stretch delivers (`netprobe playback` on its own connection to the same
// simulated recorder): every frame once and in order, in the MP4 and in the storage format.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/control/BackupThroughControl.h"

namespace velmora {
namespace {

using namespace backuptest;

// The formats a backup is written in, and how a peer turns one back into decoded pictures.
struct BackupFormat {
    const char* name;
    std::int32_t type;
    const char* extension;
};

void PrintTo(const BackupFormat& format, std::ostream* out) {
    *out << format.name;
}

class BackupFiles : public BackupThroughControl, public ::testing::WithParamInterface<BackupFormat> {
protected:
    // ffmpeg's size and hash of each picture of an MP4 file or an Annex-B stream.
    static std::vector<std::string> decodedPictures(const std::string& path, bool annexB) {
        std::vector<std::string> arguments{FFMPEG_PROGRAM, "-v", "error"};
        if (annexB) {
            arguments.insert(arguments.end(), {"-f", "h264"});
        }
        arguments.insert(arguments.end(), {"-i", path, "-f", "framemd5", "-"});
        int status = -1;
        const std::string out = runBackupPeer(arguments, &status);
        EXPECT_EQ(status, 0) << out;
        return pictureHashes(out);
    }

    // The pictures a play of [from, to] on camera 0 delivers to a client of its own.
    std::vector<std::string> playedPictures(const std::string& from, const std::string& to) {
        const std::string dump = folder.file("played.264");
        int status = -1;
        const std::string out =
            runBackupPeer({NETPROBE_PROGRAM, "playback", "--target",
                           "127.0.0.1:" + std::to_string(simulator->playbackPort(0)), "--from", from, "--to",
                           to, "--camera", "0", "--dump", dump},
                          &status, {"TORVO_PASSWORD=" + std::string(recsim::kDefaultPassword)});
        EXPECT_EQ(status, 0) << out;
        return decodedPictures(dump, true);
    }

    // The pictures of a backup file, read as a user reads it: the MP4 by ffmpeg, the storage
    // format played through strgtool.
    std::vector<std::string> backedUpPictures(const std::string& path) {
        if (GetParam().type == vlmBackupTypeMP4) {
            return decodedPictures(path, false);
        }
        const std::string back = folder.file("back.264");
        int status = -1;
        const std::string out =
            runBackupPeer({STRGTOOL_PROGRAM, "dump", path, "--camera", "0", "--out", back}, &status);
        EXPECT_EQ(status, 0) << out;
        return decodedPictures(back, true);
    }
};

TEST_P(BackupFiles, HoldEveryFrameOfThePlayOnceAndInOrder) {
    // kFrom and kTo as the probe takes them.
    const std::vector<std::string> played = playedPictures("2013-05-01 10:00:20", "2013-05-01 10:00:30");
    ASSERT_EQ(played.size(), 301u);

    const std::string out = folder.file(std::string("out.") + GetParam().extension);
    ASSERT_TRUE(backUp(GetParam().type, out, kFrom, kTo));
    ASSERT_EQ(events.resultValues(), (std::vector<int>{vlmBackupSucceeded}));
    const std::vector<std::string> backedUp = backedUpPictures(out);
    EXPECT_EQ(backedUp.size(), played.size());
    EXPECT_EQ(backedUp, played);
}

// An MP4 backup as ffprobe and GStreamer's MP4 reader see it; the recorder sends 30 frames a
// second.
class Mp4BackupReaders : public BackupThroughControl {
protected:
    // ffprobe's answer for the file's video stream: key=value lines.
    static std::string streamInfo(const std::string& path) {
        int status = -1;
        const std::string out = runBackupPeer(
            {FFPROBE_PROGRAM, "-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
             "stream=nb_read_frames,duration", "-of", "default=noprint_wrappers=1", path},
            &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }
    static double value(const std::string& info, const std::string& key) {
        const std::size_t at = info.find(key + "=");
        return at == std::string::npos ? -1 : std::stod(info.substr(at + key.size() + 1));
    }
    // The buffers GStreamer's MP4 reader delivers, as a verbose fakesink reports each one.
    static int gstreamerBuffers(const std::string& path) {
        int status = -1;
        const std::string out = runBackupPeer({GST_LAUNCH_PROGRAM, "-v", "filesrc", "location=" + path, "!",
                                               "qtdemux", "!", "fakesink", "silent=false"},
                                              &status);
        EXPECT_EQ(status, 0) << out;
        int buffers = 0;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("last-message = chain") != std::string::npos) {
                ++buffers;
            }
        }
        return buffers;
    }
};

TEST_F(Mp4BackupReaders, GStreamerReadsEveryPictureAndTheLastOneLastsAFrame) {
    const std::string out = folder.file("out.mp4");
    ASSERT_TRUE(backUp(vlmBackupTypeMP4, out, kFrom, kTo));
    ASSERT_EQ(events.resultValues(), (std::vector<int>{vlmBackupSucceeded}));

    const std::string info = streamInfo(out);
    const double frames = value(info, "nb_read_frames");
    EXPECT_EQ(frames, 301) << info;
    EXPECT_EQ(gstreamerBuffers(out), frames);
    // Whole milliseconds per sample: within one of the exact length.
    EXPECT_NEAR(value(info, "duration"), frames / 30, 0.0011) << info;
}

INSTANTIATE_TEST_SUITE_P(Formats, BackupFiles,
                         ::testing::Values(BackupFormat{"Mp4", vlmBackupTypeMP4, "mp4"},
                                           BackupFormat{"Storage", vlmBackupTypeStorage, "strg"}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace velmora

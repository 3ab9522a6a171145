// What a backup through the control leaves on disk, judged by peer programs against the frames a
// plain play of the same stretch delivers (`netprobe playback` on its own connection to the same
// simulated recorder): every frame once and in order, in the MP4 and in the storage format. And
// what a failing backup leaves: one failure reported, no temporary file, and a file of the chosen
// name as it was, when the recorder is lost, the disk fails or fills, or Cleanup comes between.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "control/mp4/Mp4Sink.h"
#include "foundation/Exception.h"
#include "tests/control/BackupThroughControl.h"
#include "tests/control/FileSizeLimit.h"
#include "tests/control/SharedProcessServices.h"

namespace velmora {
namespace {

::testing::Environment* const servicesKept = testing::keepProcessServicesForTheProgram();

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

// ---- failures

// A file sink that refuses every write from a given file offset on with EIO, as a failing disk.
class FailingSink final : public mp4::Mp4Sink {
public:
    FailingSink(foundation::File& file, std::uint64_t from) : _file(file), _from(from) {}
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        if (offset + bytes.size() > _from) {
            throw foundation::SystemException(EIO);
        }
        return _file.write(offset, bytes);
    }
    void startWriteback(std::uint64_t offset, std::uint64_t length) noexcept override {
        _file.startWriteback(offset, length);
    }
    void sync() override { _file.sync(); }

private:
    mp4::FileSink _file;
    std::uint64_t _from;
};

enum class Fault { kRecorderLost, kWriteError, kDiskFull, kCleanup };

struct FailureCase {
    const char* name;
    std::int32_t type;
    Fault fault;
    std::int32_t result;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

// A backup that fails, over a file of the chosen name that an earlier backup left.
class BackupFailures : public BackupThroughControl, public ::testing::WithParamInterface<FailureCase> {
protected:
    static constexpr std::uint64_t kFileLimit = 1024 * 1024;

    void SetUp() override {
        if (GetParam().fault == Fault::kWriteError) {
            mp4Sink = [](foundation::File& file) { return std::make_unique<FailingSink>(file, kFileLimit); };
        }
        BackupThroughControl::SetUp();
    }

    // The names in the backup's folder, sorted.
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_P(BackupFailures, ReportOnceLeaveNoTemporaryFileAndKeepTheEarlierFile) {
    const FailureCase& c = GetParam();
    const std::string name = c.type == vlmBackupTypeMP4 ? "out.mp4" : "out.strg";
    const std::string out = folder.file(name);
    std::vector<std::uint8_t> earlier(300000);
    for (std::size_t i = 0; i < earlier.size(); ++i) {
        earlier[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    {
        std::ofstream file(out, std::ios::binary);
        file.write(reinterpret_cast<const char*>(earlier.data()),
                   static_cast<std::streamsize>(earlier.size()));
    }

    switch (c.fault) {
        case Fault::kRecorderLost:
            // The recorder resets the connection in the middle of the stretch's play.
            simulator->setScenario(0, "play-reset-after=100");
            ASSERT_TRUE(backUp(c.type, out, kFrom, kTo));
            break;
        case Fault::kWriteError:
            ASSERT_TRUE(backUp(c.type, out, kFrom, kTo));
            break;
        case Fault::kDiskFull: {
            // The stretch takes several mebibytes in either format.
            const FileSizeLimit limit(kFileLimit);
            ASSERT_TRUE(backUp(c.type, out, kFrom, kTo));
            break;
        }
        case Fault::kCleanup:
            // Paced, the minute plays for a minute: Cleanup comes with the first frames written.
            simulator->setScenario(0, "play-pace=1");
            t->control->StartBackup(c.type, out, ole(DateTime(2013, 5, 1, 10, 0, 0)),
                                    ole(DateTime(2013, 5, 1, 10, 1, 0)), 0x1, false);
            ASSERT_TRUE(t->control->pumpUntil([&] { return events.progressValues().size() >= 2; }, waitMs()));
            t->control->Cleanup();
            break;
    }
    EXPECT_EQ(events.resultValues(), std::vector<int>{c.result});
    EXPECT_EQ(folderNames(), std::vector<std::string>{name}) << "no temporary file";
    EXPECT_TRUE(readMp4Bytes(out) == earlier) << "the earlier file is byte for byte as it was";
    if (c.fault != Fault::kCleanup) {
        EXPECT_EQ(client->listener(), &t->control->playback());
        EXPECT_EQ(t->control->backupAgent()->state(), BackupAgent::kIdle);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BackupFailures,
    ::testing::Values(
        FailureCase{"Mp4RecorderLost", vlmBackupTypeMP4, Fault::kRecorderLost, vlmBackupFailedByNoData},
        FailureCase{"StorageRecorderLost", vlmBackupTypeStorage, Fault::kRecorderLost,
                    vlmBackupFailedByNoData},
        FailureCase{"Mp4WriteError", vlmBackupTypeMP4, Fault::kWriteError, vlmBackupFailedByWriteFail},
        FailureCase{"Mp4DiskFull", vlmBackupTypeMP4, Fault::kDiskFull, vlmBackupFailedByStorageFull},
        FailureCase{"StorageDiskFull", vlmBackupTypeStorage, Fault::kDiskFull, vlmBackupFailedByStorageFull},
        FailureCase{"Mp4Cleanup", vlmBackupTypeMP4, Fault::kCleanup, vlmBackupCanceled},
        FailureCase{"StorageCleanup", vlmBackupTypeStorage, Fault::kCleanup, vlmBackupCanceled}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace velmora

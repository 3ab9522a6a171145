// A control with real clients against a simulated recorder on 127.0.0.1 playing unpaced, set
// up for backups: what the host hears of a backup, the stretch the recorder sent, and the peer
// programs that read the files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/automation/OleDate.h"
#include "control/mp4/MP4BackupAgent.h"
#include "tests/control/ControlFakes.h"
#include "tests/control/Mp4TestFiles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HangGuard.h"
#include "tools/recsim/Simulator.h"

namespace velmora::backuptest {

using foundation::DateTime;
using network::testing::hangGuard;

// Runs a peer program to its end: its output (standard error included) and its status in status.
inline std::string runBackupPeer(const std::vector<std::string>& arguments, int* status,
                                 const std::vector<std::string>& environment = {}) {
    recsim::testing::ChildProcess child(arguments, environment);
    std::string out = child.readAll(120000);
    *status = child.wait(120000).value_or(-1);
    return out;
}

// What the host hears of a backup, with the thread of each progress value.
class BackupEvents final : public IVelmoraEvents {
public:
    void PlaybackBackupProgress(std::string_view siteName, std::string_view address, std::string_view siteID,
                                std::int32_t percent) override {
        std::lock_guard lock(_mutex);
        progress.push_back(percent);
        progressThreads.push_back(std::this_thread::get_id());
        nullTexts =
            nullTexts && siteName.data() == nullptr && address.data() == nullptr && siteID.data() == nullptr;
    }
    void PlaybackConnected(std::string_view, std::string_view, std::string_view, std::uint32_t,
                           std::uint32_t) override {
        connected = true;
    }
    void PlaybackSystemInfoReceived(std::string_view, std::string_view, std::string_view,
                                    ComRemoteSystemInfo*) override {
        systemInfo = true;
    }
    void PlaybackStorageChanged() override { storageChanged = true; }
    void PlaybackPaused(std::string_view, std::string_view, std::string_view, std::int32_t) override {
        ++paused;
    }
    void PlaybackBackupCompleted(std::string_view, std::string_view, std::string_view,
                                 std::int32_t result) override {
        std::lock_guard lock(_mutex);
        results.push_back(result);
    }
    std::vector<int> progressValues() const {
        std::lock_guard lock(_mutex);
        return progress;
    }
    std::vector<int> resultValues() const {
        std::lock_guard lock(_mutex);
        return results;
    }

    mutable std::mutex _mutex;
    std::vector<int> progress;
    std::vector<std::thread::id> progressThreads;
    std::vector<int> results;
    bool nullTexts = true;
    // The session's road, on the UI thread.
    bool connected = false;
    bool systemInfo = false;
    bool storageChanged = false;
    int paused = 0;
};

// A control with real clients, the backup agents of the product, and a recorder that serves the
// default recordings of cam352 unpaced; its playback session opened on "REC0" as ConnectPlayback
// leaves it.
class BackupThroughControl : public ::testing::Test {
protected:
    void SetUp() override {
        recsim::SimulatorOptions options;
        options.playback.emplace();
        options.playback->streamPath = std::string(TORVO_FIXTURES_DIR) + "/" + streamName + ".264";
        options.playback->pace = 0;
        simulator = std::make_unique<recsim::Simulator>(std::move(options));
        simulator->start();
        t = std::make_unique<testing::ControlUnderTest>([this](testing::FakeServices& services) {
            services.realClients = true;
            if (mp4Limit != 0 || mp4Sink) {
                services.mp4AgentFactory = [limit = mp4Limit != 0 ? mp4Limit : mp4::kMaxMediaDataBoxSize,
                                            sink = mp4Sink] {
                    return own(std::unique_ptr<BackupAgent>(std::make_unique<MP4BackupAgent>(limit, sink)));
                };
            }
        });
        ASSERT_TRUE(t->control->Init(2));
        t->control->advise(&events);
        client = t->control->playbackClient();
        ASSERT_NE(client, nullptr);
        // A playback site of camera 0 on the recorder, connected and on "REC0" as a host leaves it.
        VelmoraCtrl& c = *t->control;
        c.InitPlaybackCamera();
        c.SetPlaybackCamera(0, "north", "127.0.0.1", static_cast<std::int16_t>(simulator->playbackPort(0)),
                            std::string(recsim::kDefaultUser), std::string(recsim::kDefaultPassword), 0, "",
                            7);
        c.ConnectPlayback();
        ASSERT_TRUE(c.pumpUntil([&] { return events.connected && events.systemInfo; }, waitMs()));
        c.RequestStorageChange("REC0");
        ASSERT_TRUE(c.pumpUntil([&] { return events.storageChanged; }, waitMs()));
    }
    void TearDown() override {
        t->control->Cleanup();
        t.reset();
        simulator->stop();
    }

    static std::uint32_t waitMs() {
        return static_cast<std::uint32_t>(hangGuard(std::chrono::seconds(60)).count());
    }
    static OleDate ole(const DateTime& time) { return *toOleDate(time); }

    // Starts a backup and pumps the UI thread until its result; false when none came.
    bool backUp(std::int32_t type, const std::string& path, const DateTime& from, const DateTime& to,
                std::uint32_t mask = 0x1) {
        t->control->StartBackup(type, path, ole(from), ole(to), mask, false);
        return t->control->pumpUntil([&] { return !events.resultValues().empty(); }, waitMs());
    }

    // ffprobe's answer for the file's video stream, key=value lines.
    static std::string probe(const std::string& path) {
        int status = -1;
        std::string out =
            runBackupPeer({FFPROBE_PROGRAM, "-v", "error", "-count_frames", "-show_entries",
                           "stream=codec_name,width,height,nb_frames,nb_read_frames,time_base,duration",
                           "-of", "default=noprint_wrappers=1", path},
                          &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }

    // The access units of the positioned frames of the backup's jump and play (the recorder's
    // two streams from `first`), from the first key frame on, written to path: what a backup
    // must hold, each frame once and in order (the play begins with the frame the jump ended
    // on). Their key flags.
    std::vector<bool> sentUnits(std::size_t first, const std::string& path) const {
        const recsim::Section* section = simulator->recordings()->find("REC0")->section(1);
        const auto streams = simulator->playbackStreams(0);
        std::vector<std::uint8_t> units;
        std::vector<bool> keys;
        std::optional<std::uint32_t> last;
        if (section == nullptr || streams.size() < first + 2) {
            ADD_FAILURE() << "no jump and play streams";
            return keys;
        }
        const auto index = [&](recsim::MicroTime time) {
            return static_cast<std::uint32_t>((time - section->from) * section->fps /
                                              recsim::kMicrosPerSecond);
        };
        for (std::size_t i = first; i < first + 2; ++i) {
            if (!streams[i].firstTime || !streams[i].lastTime) {
                continue;
            }
            for (std::uint32_t k = index(*streams[i].firstTime); k <= index(*streams[i].lastTime); ++k) {
                if ((keys.empty() && !section->isKey(k)) || (last && k <= *last)) {
                    continue;
                }
                last = k;
                const auto bytes = section->unitBytes(k);
                units.insert(units.end(), bytes.begin(), bytes.end());
                keys.push_back(section->isKey(k));
            }
        }
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(units.data()), static_cast<std::streamsize>(units.size()));
        return keys;
    }

    // Set before SetUp: the MP4 agent's limit and the sink its bytes go through.
    std::uint64_t mp4Limit = 0;
    MP4BackupAgent::SinkMaker mp4Sink;
    std::string streamName = "cam352";
    std::unique_ptr<recsim::Simulator> simulator;
    std::unique_ptr<testing::ControlUnderTest> t;
    network::PlaybackClient* client = nullptr;
    BackupEvents events;
    Mp4TempFolder folder;
};

inline const DateTime kFrom(2013, 5, 1, 10, 0, 20);
inline const DateTime kTo(2013, 5, 1, 10, 0, 30);

// ffmpeg's framemd5 lines without their time fields: size and hash of each picture.
inline std::vector<std::string> pictureHashes(const std::string& framemd5) {
    std::vector<std::string> hashes;
    std::istringstream lines(framemd5);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != '#') {
            hashes.push_back(line.substr(line.rfind(',', line.rfind(',') - 1) + 1));
        }
    }
    return hashes;
}

}  // namespace velmora::backuptest

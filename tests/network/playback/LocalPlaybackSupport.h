#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mediaframe/MediaFrame.h"
#include "mediaframe/TextInFrame.h"
#include "network/protocol/playback/LocalPlaybackClient.h"
#include "network/protocol/playback/PlaybackStateMachine.h"
#include "tests/network/RecordingWindow.h"
#include "tests/support/HangGuard.h"
#include "tools/strgworkload/Manifest.h"

namespace network::testing {

// A fresh folder under the system's temporary folder, removed with its contents.
class LocalScratch {
public:
    LocalScratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "localplay-XXXXXX").string();
        _path = ::mkdtemp(pattern.data());
    }
    ~LocalScratch() {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    LocalScratch(const LocalScratch&) = delete;
    LocalScratch& operator=(const LocalScratch&) = delete;
    std::string file(std::string_view name) const { return (_path / name).string(); }
    // A copy of a file, writable, in the folder.
    std::string copy(const std::string& from, std::string_view name) const {
        const std::string to = file(name);
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(to, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        return to;
    }

private:
    std::filesystem::path _path;
};

inline std::string fixturePath(std::string_view name) {
    return std::string(TORVO_FIXTURES_DIR) + "/" + std::string(name);
}

// A storage fixture's manifest (strgtool's format); an empty one when it cannot be read.
inline strgworkload::Manifest readManifest(const std::string& path) {
    std::ifstream in(path);
    return strgworkload::Manifest::read(in).value_or(strgworkload::Manifest());
}

inline std::vector<strgworkload::ManifestFrame> videoFramesOf(const strgworkload::Manifest& manifest,
                                                              int camera = -1) {
    std::vector<strgworkload::ManifestFrame> found;
    for (const strgworkload::ManifestFrame& frame : manifest.frames) {
        if (frame.video && (camera < 0 || frame.camera == camera)) {
            found.push_back(frame);
        }
    }
    return found;
}

// The file offset of camera 0's first video record with that data length, its 64-byte header:
// kind 0, then at offset 8 the channel mask 1 and the data length, little-endian; npos if none.
inline std::size_t videoHeaderOffset(const std::string& bytes, std::uint32_t dataLength) {
    char pattern[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(pattern + 4, &dataLength, 4);
    for (std::size_t at = bytes.find(std::string(pattern, 8)); at != std::string::npos;
         at = bytes.find(std::string(pattern, 8), at + 1)) {
        if (at >= 8 && bytes[at - 8] == 0 && bytes[at - 7] == 0) {
            return at - 8;
        }
    }
    return std::string::npos;
}

// The index of the first video frame at or after `from` whose data length no earlier frame
// shares, so that its header pattern names it alone; 0 when there is none.
inline std::size_t firstDistinctFrame(const std::vector<strgworkload::ManifestFrame>& videos,
                                      std::size_t from) {
    for (std::size_t i = from; i < videos.size(); ++i) {
        bool distinct = true;
        for (std::size_t j = 0; j < i && distinct; ++j) {
            distinct = videos[j].size != videos[i].size;
        }
        if (distinct) {
            return i;
        }
    }
    return 0;
}

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string timeText(const foundation::DateTime& time) {
    return strgworkload::manifestTime(time);
}

// Keeps what the local client delivers, with each video payload's hash; never a pointer into a
// frame. Waits are bounded by a hang guard.
class LocalPlaybackListener final : public IPlaybackListener {
public:
    struct Video {
        std::uint64_t id = 0;
        int channel = -1;
        bool positionFrame = false;
        bool key = false;
        std::size_t size = 0;
        std::uint64_t hash = 0;
        std::string time;
        std::uint16_t width = 0;
    };

    void sectionListReceived(int handle, foundation::BitMask32, const foundation::Interval&,
                             const std::vector<std::uint32_t>& list) override {
        std::lock_guard lock(_mutex);
        sectionHandle = handle;
        sections = list;
        ++sectionLists;
        _changed.notify_all();
    }
    void audioReceived(int, const codec::MediaFrame&) override {
        std::lock_guard lock(_mutex);
        ++audio;
    }
    void videoReceived(int handle, bool positionFrame, int, const codec::MediaFrame& frame) override {
        {
            std::lock_guard lock(_mutex);
            video.push_back({frame.id(), frame.channel(), positionFrame, frame.isKeyFrame(), frame.dataSize(),
                             strgworkload::payloadHash({frame.data(), frame.dataSize()}),
                             timeText(frame.dateTime()), frame.width()});
            handles |= handle;
            _changed.notify_all();
        }
        if (const int delay = videoDelayMilliseconds.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        }
    }
    void textInReceived(int, const codec::TextInFrame& frame) override {
        std::lock_guard lock(_mutex);
        textIns.emplace_back(frame.text());
        textInSources.push_back(frame.source());
    }
    void playbackStopped(int handle, int reason) override {
        std::lock_guard lock(_mutex);
        stops.push_back(reason);
        handles |= handle;
        _changed.notify_all();
    }
    void playStarted(int, int type) override {
        std::lock_guard lock(_mutex);
        started.push_back(type);
    }
    void channelMaskChanged(int, foundation::BitMask32) override {}

    // Waits until n stops have arrived in all.
    bool waitForStops(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, hangGuard(timeout), [&] { return stops.size() >= n; });
    }
    bool waitForVideo(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, hangGuard(timeout), [&] { return video.size() >= n; });
    }
    std::vector<Video> videos() const {
        std::lock_guard lock(_mutex);
        return video;
    }
    std::vector<int> stopCodes() const {
        std::lock_guard lock(_mutex);
        return stops;
    }
    std::vector<std::string> texts() const {
        std::lock_guard lock(_mutex);
        return textIns;
    }
    void clear() {
        std::lock_guard lock(_mutex);
        video.clear();
        stops.clear();
        started.clear();
        textIns.clear();
        textInSources.clear();
        audio = 0;
    }

    std::atomic<int> videoDelayMilliseconds{0};
    // Guarded by the mutex.
    std::vector<Video> video;
    std::vector<int> stops;
    std::vector<int> started;
    std::vector<std::string> textIns;
    std::vector<std::uint32_t> textInSources;
    std::vector<std::uint32_t> sections;
    int sectionLists = 0;
    int sectionHandle = -1;
    std::size_t audio = 0;
    int handles = 0;

private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
};

// The control's side of local playback: the client started with a listener and a window the
// test's thread pumps; stopped and destroyed before the listener.
class LocalPlaybackFixture : public ::testing::Test {
protected:
    void SetUp() override { client->start(&listener, control.window); }
    void TearDown() override {
        client->stop();
        client.reset();
    }

    // Opens, waits for the connection and chooses the storage, as the control does.
    void openReady(const std::string& path) {
        ASSERT_EQ(client->open(path, 0, "", ""), 0);
        ASSERT_NE(control.pumpUntil(kPlaybackConnected, 0), nullptr);
        client->changeStorage("");
        ASSERT_NE(control.pumpUntil(kPlaybackStorageChanged, 0), nullptr);
    }

    // The machine's state, read under its mutex as the player thread writes it.
    PlaybackStateMachine::StateId stateId() {
        foundation::MutexLock lock(client->machine().mutex());
        return client->machine().currentId();
    }

    template <class T>
    const T* awaitPayload(std::uint32_t id, int nth = 1) {
        const platform::UiMessage* message = control.pumpUntil(id, -1, std::chrono::seconds(20), nth);
        return message != nullptr ? message->payloadAs<T>() : nullptr;
    }

    static PlayRequest requestOf(std::uint32_t type, const foundation::Interval& interval, std::uint32_t mask,
                                 std::uint32_t direction = PlayRequest::kForward,
                                 std::uint32_t argument = 1) {
        PlayRequest request;
        request.type = type;
        request.interval = interval;
        request.channelMask = foundation::BitMask32(mask);
        request.direction = direction;
        request.argument = argument;
        return request;
    }

    RecordingWindow control;
    LocalPlaybackListener listener;
    std::unique_ptr<LocalPlaybackClient> client = std::make_unique<LocalPlaybackClient>();
};

}  // namespace network::testing

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/thread/Thread.h"
#include "kit/BlockingQueue.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/live/LiveClient.h"
#include "network/session/SelectDispatcher.h"
#include "platform/HeadlessUiLoop.h"
#include "tests/network/RecordingWindow.h"
#include "tests/support/HangGuard.h"

namespace network::testing {

// Copies what the tests check of every frame, keeping no pointer into it.
class RecordingLiveListener final : public ILiveListener {
public:
    struct Frame {
        int handle = 0;
        int channel = -1;
        std::uint64_t id = 0;
        bool key = false;
        std::uint16_t frameType = 0;  // the index in the group
        std::uint32_t group = 0;      // the header's auxiliary word
        std::uint16_t kind = 0;
        std::size_t dataSize = 0;
        std::array<std::uint32_t, 3> item7{};
        bool hasItem7 = false;
        std::string title;
    };

    void onAudioFrame(int handle, const codec::MediaFrame& frame) override { record(handle, frame); }
    void onVideoFrame(int handle, const codec::MediaFrame& frame) override { record(handle, frame); }
    void onAudioStopped(int handle, foundation::BitMask32 mask) override {
        std::lock_guard lock(_mutex);
        audioStops.push_back({handle, mask.value(), foundation::Thread::currentThreadId()});
    }

    std::vector<Frame> frames() const {
        std::lock_guard lock(_mutex);
        return _frames;
    }
    // The ids of a handle's channel's video frames, in arrival order, without copying every
    // frame: a test that waits for a count asks for them over and over.
    std::vector<std::uint64_t> videoIds(int handle, int channel) const {
        std::lock_guard lock(_mutex);
        auto found = _videoIds.find({handle, channel});
        return found == _videoIds.end() ? std::vector<std::uint64_t>() : found->second;
    }
    std::size_t frameCount() const {
        std::lock_guard lock(_mutex);
        return _frames.size();
    }
    // From now on, keeps the coded data of the handle's channel's video frames for videoData.
    void keepVideoOf(int handle, int channel) {
        std::lock_guard lock(_mutex);
        _keptVideo = {handle, channel};
    }
    // The coded data of the kept channel's video frames, concatenated.
    std::vector<std::uint8_t> videoData() const {
        std::lock_guard lock(_mutex);
        return _video;
    }
    bool waitForFrames(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, hangGuard(timeout), [&] { return _frames.size() >= n; });
    }

    struct AudioStop {
        int handle;
        std::uint32_t mask;
        unsigned thread;
    };
    std::vector<AudioStop> audioStops;  // guarded by the listener's mutex; read after the calls
    std::atomic<int> delayMilliseconds{0};

private:
    void record(int handle, const codec::MediaFrame& frame) {
        Frame copy;
        copy.handle = handle;
        copy.channel = frame.channel();
        copy.id = frame.id();
        copy.key = frame.isKeyFrame();
        copy.frameType = frame.frameType();
        copy.group = frame.auxiliary();
        copy.kind = frame.kind();
        copy.dataSize = frame.dataSize();
        copy.hasItem7 = frame.itemWords(copy.item7);
        copy.title = frame.titleText();
        {
            std::lock_guard lock(_mutex);
            _frames.push_back(copy);
            if (frame.kind() == codec::MediaFrame::kVideo) {
                _videoIds[{handle, copy.channel}].push_back(copy.id);
            }
            if (_keptVideo == std::pair(handle, copy.channel) && frame.kind() == codec::MediaFrame::kVideo) {
                _video.insert(_video.end(), frame.data(), frame.data() + frame.dataSize());
            }
        }
        _changed.notify_all();
        if (const int delay = delayMilliseconds.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        }
    }

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<Frame> _frames;
    std::map<std::pair<int, int>, std::vector<std::uint64_t>> _videoIds;
    std::pair<int, int> _keptVideo{-1, -1};
    std::vector<std::uint8_t> _video;
};

// What the screen control does for live view at its Init and Cleanup, in its order: the live
// dispatcher, the media queue, the live client started with the window, queue, block size and
// listener; cleanup stops and deletes the client, then the dispatcher, then the queue.
class FakeLiveControl : public RecordingWindow {
public:
    // The control's dispatcher has 64 sockets. A test that connects a few recorders may give it
    // fewer: every socket holds a send ring of a mebibyte, which the sanitizer builds make and
    // free slowly.
    static constexpr int kControlSockets = 64;

    explicit FakeLiveControl(int sockets = kControlSockets) {
        dispatcher = std::make_unique<SelectDispatcher>(sockets, 0, "Live Dispatcher", 1);
        queue = std::make_unique<netkit::BlockingQueue>(0x80000, 0x7FFFFFFF);
        client = std::make_unique<LiveClient>(*dispatcher);
        client->start(window, *queue, 0x40000, listener);
    }
    ~FakeLiveControl() { cleanup(); }

    void cleanup() {
        if (client != nullptr) {
            client->stop();
            client.reset();
        }
        dispatcher.reset();
        queue.reset();
    }

    RecordingLiveListener listener;
    std::unique_ptr<SelectDispatcher> dispatcher;
    std::unique_ptr<netkit::BlockingQueue> queue;
    std::unique_ptr<LiveClient> client;
};

}  // namespace network::testing

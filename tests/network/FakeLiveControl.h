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
    std::size_t frameCount() const {
        std::lock_guard lock(_mutex);
        return _frames.size();
    }
    // The coded data of every video frame of a handle's channel, concatenated.
    std::vector<std::uint8_t> videoData(int handle, int channel) const {
        std::lock_guard lock(_mutex);
        auto found = _video.find({handle, channel});
        return found == _video.end() ? std::vector<std::uint8_t>() : found->second;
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
    std::atomic<bool> keepVideoData{false};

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
            if (keepVideoData && frame.kind() == codec::MediaFrame::kVideo) {
                auto& data = _video[{handle, copy.channel}];
                data.insert(data.end(), frame.data(), frame.data() + frame.dataSize());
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
    std::map<std::pair<int, int>, std::vector<std::uint8_t>> _video;
};

// What the screen control does for live view at its Init and Cleanup, in its order: the live
// dispatcher, the media queue, the live client started with the window, queue, block size and
// listener; cleanup stops and deletes the client, then the dispatcher, then the queue.
class FakeLiveControl : public RecordingWindow {
public:
    FakeLiveControl() {
        dispatcher = std::make_unique<SelectDispatcher>(64, 0, "Live Dispatcher", 1);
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

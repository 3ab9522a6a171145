/*
 * Turns playback callbacks, on whichever thread they arrive, into self-contained Event values
 * appended to one vector under a mutex. Each callback builds its event through make, which stamps
 * the calling thread, and stores it through add, which wakes the waiters. A test reads copies of
 * the vector or blocks in waitFor until enough events of a kind are there. The two atomics stay
 * outside the mutex, so a test can set the delay or read the finished count while a callback runs.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mediaframe/MediaFrame.h"
#include "mediaframe/TextInFrame.h"
#include "network/protocol/playback/PlaybackClient.h"
#include "tests/support/HangGuard.h"

namespace network::testing {

// Keeps, in arrival order, a copy of every callback of the playback listener with the thread
// it ran on; never a pointer into a frame. A video callback can be slowed down.
class RecordingPlaybackListener final : public IPlaybackListener {
public:
    enum class Kind { kSectionList, kAudio, kVideo, kTextIn, kStopped, kStarted, kMaskChanged };

    // One type serves all kinds, and fields a callback doesn't set keep their defaults: channel,
    // for example, stays -1 unless the event is audio or video.
    struct Event {
        Kind kind = Kind::kVideo;
        int handle = 0;
        int value = 0;  // the reason, play type, speed or mask
        std::thread::id thread;
        // Frames
        std::uint64_t id = 0;
        int channel = -1;
        bool positionFrame = false;
        bool key = false;
        std::size_t dataSize = 0;
        foundation::DateTime time;
        std::string gpsSentence;  // item 6 of a video frame
        // Sections and text-in frames
        std::vector<std::uint32_t> sections;
        std::string text;
        std::uint32_t flags = 0;
    };

    void sectionListReceived(int handle, foundation::BitMask32 mask, const foundation::Interval&,
                             const std::vector<std::uint32_t>& sections) override {
        // The interval is not recorded. A mask with bit 31 set turns negative as an int:
        // 0x80000000 is kept as -2147483648.
        Event event = make(Kind::kSectionList, handle, static_cast<int>(mask.value()));
        event.sections = sections;
        add(std::move(event));
    }
    void audioReceived(int handle, const codec::MediaFrame& frame) override {
        add(frameEvent(Kind::kAudio, handle, false, 0, frame));
    }
    void videoReceived(int handle, bool positionFrame, int speed, const codec::MediaFrame& frame) override {
        // Recorded before the delay, so waitFor can return while this callback is still sleeping.
        // The sleep runs after add has released the mutex and doesn't hold up readers.
        add(frameEvent(Kind::kVideo, handle, positionFrame, speed, frame));
        if (const int delay = videoDelayMilliseconds.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        }
        // Counted last, after the delay, so a test that needs the callback finished must watch
        // this counter and not the event.
        videoCallbacksEnded.fetch_add(1, std::memory_order_release);
    }
    void textInReceived(int handle, const codec::TextInFrame& frame) override {
        Event event = make(Kind::kTextIn, handle, 0);
        event.text = std::string(frame.text());
        event.flags = frame.thirdMask().value();
        event.id = frame.id();
        add(std::move(event));
    }
    void playbackStopped(int handle, int reason) override { add(make(Kind::kStopped, handle, reason)); }
    void playStarted(int handle, int type) override { add(make(Kind::kStarted, handle, type)); }
    void channelMaskChanged(int handle, foundation::BitMask32 mask) override {
        add(make(Kind::kMaskChanged, handle, static_cast<int>(mask.value())));
    }

    std::vector<Event> events() const {
        std::lock_guard lock(_mutex);
        return _events;
    }
    std::vector<Event> eventsOf(Kind kind) const {
        std::lock_guard lock(_mutex);
        std::vector<Event> found;
        for (const Event& event : _events) {
            if (event.kind == kind) {
                found.push_back(event);
            }
        }
        return found;
    }
    // Takes the mutex through eventsOf, so it must not be called with the lock held.
    std::size_t countOf(Kind kind) const { return eventsOf(kind).size(); }
    // Waits until n events of the kind have arrived.
    bool waitFor(Kind kind, std::size_t n = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        std::unique_lock lock(_mutex);
        // Recounts everything since the last clear, so earlier events satisfy the wait at once:
        // after one kStarted, waiting for the next one needs n = 2. Gives false if the time runs
        // out first.
        return _changed.wait_for(lock, hangGuard(timeout), [&] {
            std::size_t count = 0;
            for (const Event& event : _events) {
                count += event.kind == kind ? 1 : 0;
            }
            return count >= n;
        });
    }
    // Drops the events only; the video delay and the ended count keep their values.
    void clear() {
        std::lock_guard lock(_mutex);
        _events.clear();
    }

    std::atomic<int> videoDelayMilliseconds{0};
    std::atomic<int> videoCallbacksEnded{0};  // videoReceived calls that have returned

private:
    static Event make(Kind kind, int handle, int value) {
        Event event;
        event.kind = kind;
        event.handle = handle;
        event.value = value;
        // Must run on the callback's own thread, or the recorded id would be that of another one.
        event.thread = std::this_thread::get_id();
        return event;
    }
    static Event frameEvent(Kind kind, int handle, bool positionFrame, int speed,
                            const codec::MediaFrame& frame) {
        Event event = make(kind, handle, speed);
        event.id = frame.id();
        event.channel = frame.channel();
        event.positionFrame = positionFrame;
        event.key = frame.isKeyFrame();
        event.dataSize = frame.dataSize();
        event.time = frame.dateTime();
        event.gpsSentence = frame.gpsSentence();
        return event;
    }
    // Notifies under the lock: a waiter may destroy the listener as soon as it has seen the event.
    void add(Event event) {
        std::lock_guard lock(_mutex);
        _events.push_back(std::move(event));
        _changed.notify_all();
    }

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::vector<Event> _events;
};

}  // namespace network::testing

#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "foundation/thread/Mutex.h"
#include "storage/ChannelMap.h"
#include "storage/EventElement.h"
#include "storage/IStorageListener.h"
#include "storage/MediaElement.h"
#include "storage/PagePosition.h"

namespace storage {

class Storage;
class TextInElement;

// The write side of a storage: takes frames one at a time, decides which to record, writes
// each into its track in the engine's order (the record, its timeline entry, the recording
// table for video, then the events it completes) and ties registered events to the video
// frames that show them.
//
// Audio is recorded only while video of its cameras is: an audio frame whose video (any
// recorded video mask sharing a bit with its secondMask) was last written 2 s ago or more is
// dropped, unless the audio rule is off. Pre-event frames (write kind 4) are written at once
// but linked into the timeline only when their event arrives, and released when they grow
// older than the pre-event window; frames arriving meanwhile queue behind them. With a queue
// capacity of 0 a pre-event frame cannot wait: it is released at once, with a trace.
//
// Text-in lines travel as media elements of kind 3 whose header carries the line: frameIndex
// the sequence, group the source, width and height the line's first and second flags (non-zero
// set), the payload the line's 64 text bytes (dataLength 64).
//
// The recorder does not own its storage, which must outlive the attachment. write, attach,
// detach and the listener calls run on the writer's thread; the mutex guards only the pending
// events. Exceptions of the storage pass to the caller of write.
class Recorder final : public IStorageListener {
public:
    static constexpr std::uint32_t kContinuous = 1;
    static constexpr std::uint32_t kEvent = 2;
    static constexpr std::uint32_t kPreEvent = 4;

    Recorder() = default;
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Binds the storage (after an implicit detach) with a pre-event queue of that capacity;
    // clears the pending events and the stopped flag.
    void attach(Storage* storage, std::uint32_t queueCapacity, bool audioRule);
    // Drops queued entries unlinked, unsubscribes, forgets the storage and the video times.
    void detach();
    // False without a valid storage, or when the storage had no room for this or an earlier
    // frame: one refused frame stops recording until attach or a format of the storage.
    bool write(MediaElement& element, std::uint32_t writeKind, std::uint32_t eventID);
    // Registers an event to be written when a video frame of its cameras recorded for it
    // (write kind 2, an event ID at least this one) reaches the timeline.
    bool writeEvent(const EventElement& event, std::uint32_t eventID);
    void setPreEventSeconds(std::uint32_t seconds) { _preEventSeconds = seconds; }

    bool isStopped() const { return _stopped; }
    std::size_t pendingEventCount();
    std::size_t queuedCount() const { return _queue.count(); }

    // The text-in line a kind-3 element carries.
    static void toTextIn(const MediaElement& element, TextInElement& line);

    void spaceChanged(Storage&, std::uint32_t, std::uint32_t) override {}
    void formatStarted(Storage& storage) override;
    void formatFinished(Storage&) override {}
    void recordingSectionChanged(Storage&, std::uint32_t) override {}
    void pageSaving(Storage&, Page&, bool) override {}
    void pageSaved(Storage&, Page&, bool) override {}
    void trackRemoved(Storage&, PageType) override {}

private:
    struct QueueEntry {
        MediaElement element;
        PagePosition position;
        std::uint32_t writeKind = 0;
        std::uint32_t eventID = 0;
        std::uint32_t tick = 0;
    };

    // A bounded ring of entries; capacity 0 holds none.
    class PreEventQueue {
    public:
        explicit PreEventQueue(std::uint32_t capacity = 0) : _entries(capacity) {}
        bool empty() const { return _count == 0; }
        bool full() const { return _count == _entries.size(); }
        std::size_t count() const { return _count; }
        void push(const QueueEntry& entry);
        QueueEntry& front() { return _entries[_head]; }
        void pop();
        void clear() { _count = _head = _tail = 0; }

    private:
        std::vector<QueueEntry> _entries;
        std::size_t _count = 0;
        std::size_t _head = 0;
        std::size_t _tail = 0;
    };

    struct PendingEvent {
        std::uint32_t eventID = 0;
        EventElement event;
        std::uint32_t arrivalTick = 0;
        bool arrived = false;
    };

    void writeFrame(MediaElement& element, std::uint32_t writeKind, std::uint32_t eventID);
    bool audioTest(ChannelMap<std::uint32_t>& times, const MediaElement& element) const;
    PagePosition writeNow(MediaElement& element, std::uint32_t writeKind, std::uint32_t eventID);
    PagePosition link(MediaElement& element, const PagePosition& position, std::uint32_t writeKind,
                      std::uint32_t eventID);
    void workQueue();
    void queueFrame(MediaElement& element, std::uint32_t writeKind, std::uint32_t eventID);
    void eventArrived(const MediaElement& element, std::uint32_t tick, std::uint32_t eventID);
    void writePendingEvents(const PagePosition& timelinePosition, const MediaElement& element,
                            std::uint32_t eventID);
    // The first pending event whose cameras match; false when there is none.
    bool findArrival(std::uint32_t channelMask, std::uint32_t& tick, bool& arrived);
    void stopRecording();

    Storage* _storage = nullptr;
    PreEventQueue _queue;
    std::uint32_t _preEventSeconds = 0;
    std::list<PendingEvent> _pending GUARDED_BY(_mutex);
    ChannelMap<std::uint32_t> _videoTimes;
    ChannelMap<std::uint32_t> _preEventVideoTimes;
    foundation::Mutex _mutex;
    std::uint32_t _currentTick = 0;
    bool _stopped = false;
    bool _audioRule = true;
};

}  // namespace storage

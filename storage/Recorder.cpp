/*
 * Stores incoming frames and decides when each enters the timeline. A frame passes from write to
 * writeFrame, which filters audio and then either writes and links it at once or stores its record
 * and parks it in the ring until workQueue reaches it. One waiting pre-event frame holds back
 * those behind it, so links are made in arrival order. Registered events sit in the pending list:
 * eventArrived marks them, workQueue reads the mark to settle pre-event frames, and
 * writePendingEvents stores and removes them once a video frame of the event is linked.
 */
#include "storage/Recorder.h"

#include <cstring>

#include "foundation/Buffer.h"
#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "foundation/thread/Clock.h"
#include "storage/Storage.h"
#include "storage/TextInElement.h"
#include "storage/TimelineElement.h"

namespace storage {

namespace {

// Mask m matches mask e when e is empty or they share a camera.
bool recorderMasksMatch(std::uint32_t m, std::uint32_t e) {
    return e == 0 || (m & e) != 0;
}

// Whole seconds, rounded down: 1999 ms counts as 1 and 2000 ms as 2, so the audio limit of < 2
// ends at exactly 2 s, while a pre-event window of 5 lets go only from 6000 ms on.
std::uint32_t recorderAgeSeconds(std::uint32_t from, std::uint32_t to) {
    return foundation::tickDifference(from, to) / 1000;
}

}  // namespace

// The caller must have seen full() return false: a full ring would have its oldest entry
// overwritten, and with capacity 0 the modulo would divide by zero.
void Recorder::PreEventQueue::push(const QueueEntry& entry) {
    _entries[_tail] = entry;
    _tail = (_tail + 1) % _entries.size();
    ++_count;
}

void Recorder::PreEventQueue::pop() {
    _head = (_head + 1) % _entries.size();
    --_count;
}

Recorder::~Recorder() {
    detach();
}

void Recorder::attach(Storage* storage, std::uint32_t queueCapacity, bool audioRule) {
    detach();
    {
        foundation::MutexLock lock(_mutex);
        _pending.clear();
    }
    _queue = PreEventQueue(queueCapacity);
    _audioRule = audioRule;
    _stopped = false;
    _storage = storage;
    if (_storage != nullptr) {
        _storage->addListener(*this);
    }
}

void Recorder::detach() {
    _queue = PreEventQueue();
    if (_storage != nullptr) {
        _storage->removeListener(*this);
        _storage = nullptr;
    }
    _videoTimes.clear();
    _preEventVideoTimes.clear();
}

std::size_t Recorder::pendingEventCount() {
    foundation::MutexLock lock(_mutex);
    return _pending.size();
}

// The queued positions name pages from before the format, so the entries go without being linked
// or handed back. Pending events and video times stay.
void Recorder::formatStarted(Storage&) {
    _queue.clear();
    _stopped = false;
}

bool Recorder::write(MediaElement& element, std::uint32_t writeKind, std::uint32_t eventID) {
    if (_storage == nullptr || !_storage->isValid()) {
        return false;
    }
    if (!_stopped && _storage->hasSpaceForMedia(element)) {
        writeFrame(element, writeKind, eventID);
        return true;
    }
    // Frames queued earlier still get their timeline entries; the refused frame is not written.
    // Later calls come here again, find the queue empty and flush once more.
    stopRecording();
    _stopped = true;
    return false;
}

bool Recorder::writeEvent(const EventElement& event, std::uint32_t eventID) {
    if (_storage == nullptr || !_storage->isValid()) {
        return false;
    }
    foundation::MutexLock lock(_mutex);
    foundation::tracePrintf("Recoder::writeEvent(): ID = %u", eventID);
    _pending.push_back(PendingEvent{eventID, event, 0, false});
    return true;
}

bool Recorder::audioTest(ChannelMap<std::uint32_t>& times, const MediaElement& element) const {
    if (!_audioRule) {
        return true;
    }
    const std::uint32_t cameras = element.secondMask();
    return times.forEach([&](std::uint32_t mask, std::uint32_t tick) {
        return (mask & cameras) != 0 && recorderAgeSeconds(tick, _currentTick) < 2;
    });
}

void Recorder::writeFrame(MediaElement& element, std::uint32_t writeKind, std::uint32_t eventID) {
    _currentTick = foundation::getTickCount();
    if (writeKind == kPreEvent && _preEventSeconds == 0) {
        return;
    }
    if (writeKind == kEvent) {
        // The mark must be set before workQueue runs below, which can then link the event's
        // waiting pre-event frames ahead of this frame.
        eventArrived(element, _currentTick, eventID);
    }
    if (element.kind() == 1) {
        // The caller's write kind is replaced by that of the video the audio goes with. Recorded
        // video is tried first, so audio that fits both maps becomes continuous, as does audio
        // reaching this point with the rule off.
        if (audioTest(_videoTimes, element)) {
            writeKind = kContinuous;
        } else if (audioTest(_preEventVideoTimes, element)) {
            writeKind = kPreEvent;
        } else {
            const bool known = _videoTimes.contains(element.channelMask()) ||
                               _preEventVideoTimes.contains(element.channelMask());
            foundation::tracePrintf("IGNORE AUDIO (%s)", known ? "VIDEO/AUDIO GAP IS TOO LARGE" : "NO VIDEO");
            return;
        }
    } else if (element.kind() == 0) {
        (writeKind == kPreEvent ? _preEventVideoTimes : _videoTimes)[element.channelMask()] = _currentTick;
    }
    if (_queue.empty() && writeKind != kPreEvent) {
        writeNow(element, writeKind, eventID);
        return;
    }
    workQueue();
    // workQueue stops only at a pre-event entry still waiting for its event, so the front of a
    // full ring is a pre-event record and can be released.
    if (_queue.full()) {
        foundation::tracePrintf("PRE-EVENT QUEUE IS FULL! NEED TO INCREASE QUEUE SIZE");
        // A ring of capacity 0 is full and empty at once and has no front.
        if (!_queue.empty()) {
            QueueEntry& front = _queue.front();
            _storage->releasePreEvent(front.element, front.position.page);
            _queue.pop();
        }
    }
    if (_queue.empty() && writeKind != kPreEvent) {
        writeNow(element, writeKind, eventID);
        return;
    }
    queueFrame(element, writeKind, eventID);
}

// Stores the record now and delays only its timeline entry; the position kept in the ring lets
// workQueue link, keep or release it later.
void Recorder::queueFrame(MediaElement& element, std::uint32_t writeKind, std::uint32_t eventID) {
    PagePosition position;
    if (writeKind == kPreEvent) {
        position = _storage->writePreEvent(element);
    } else if (element.kind() == 3) {
        TextInElement line;
        toTextIn(element, line);
        position = _storage->writeTextIn(line);
        element.setId(line.id());
    } else {
        position = _storage->writeMedia(element);
    }
    if (_queue.full()) {
        // No room to wait (a queue of capacity 0): the pre-event record goes at once.
        _storage->releasePreEvent(element, position.page);
        return;
    }
    _queue.push(QueueEntry{element, position, writeKind, eventID, _currentTick});
}

void Recorder::toTextIn(const MediaElement& element, TextInElement& line) {
    line.setKind(3);
    line.setId(element.id());
    line.setSequence(element.frameIndex());
    line.setSource(element.group());
    line.setDateTime(element.dateTime());
    line.setLinkPosition(PagePosition());
    line.setChannelMask(element.channelMask());
    line.setSecondMask(element.secondMask());
    line.setFlag(0, element.width() != 0);
    line.setFlag(1, element.height() != 0);
    std::size_t length = 0;
    const std::uint8_t* text = element.payload();
    // At most 63 bytes are taken, ending at the first zero byte: dataLength 64 without a zero
    // gives 63 characters, a zero at index 5 gives 5. A null payload gives an empty text.
    const std::size_t available = text != nullptr ? std::min<std::size_t>(element.dataLength(), 63) : 0;
    while (length < available && text[length] != 0) {
        ++length;
    }
    line.setText(std::string_view(reinterpret_cast<const char*>(text), length));
}

PagePosition Recorder::writeNow(MediaElement& element, std::uint32_t writeKind, std::uint32_t eventID) {
    if (element.kind() == 3) {
        TextInElement line;
        toTextIn(element, line);
        const PagePosition position = _storage->writeTextIn(line);
        TimelineElement entry;
        const PagePosition timeline = _storage->writeTimeline(line, position, entry, false);
        element.setId(line.id());
        return timeline;
    }
    const PagePosition position = _storage->writeMedia(element);
    return link(element, position, writeKind, eventID);
}

PagePosition Recorder::link(MediaElement& element, const PagePosition& position, std::uint32_t writeKind,
                            std::uint32_t eventID) {
    TimelineElement entry;
    const PagePosition timeline = _storage->writeTimelineEntry(element, position, entry);
    // Page 0 means no timeline entry was made, and an event must point at one. Pre-event frames
    // keep their kind in the queue, so linking them leaves the event pending for its own video
    // frame.
    if (timeline.page != 0 && element.kind() == 0 && writeKind == kEvent) {
        writePendingEvents(timeline, element, eventID);
    }
    return timeline;
}

// The first match decides even if it has not arrived. Without a match the outputs keep the
// caller's values.
bool Recorder::findArrival(std::uint32_t channelMask, std::uint32_t& tick, bool& arrived) {
    foundation::MutexLock lock(_mutex);
    for (const PendingEvent& pending : _pending) {
        if (recorderMasksMatch(pending.event.channel(), channelMask)) {
            tick = pending.arrivalTick;
            arrived = pending.arrived;
            return true;
        }
    }
    return false;
}

void Recorder::workQueue() {
    while (!_queue.empty()) {
        QueueEntry& entry = _queue.front();
        if (entry.writeKind != kPreEvent) {
            link(entry.element, entry.position, entry.writeKind, entry.eventID);
            _queue.pop();
            continue;
        }
        std::uint32_t arrivalTick = 0;
        bool arrived = false;
        findArrival(entry.element.channelMask(), arrivalTick, arrived);
        // Once the event has arrived, age is measured up to its arrival, not up to now. With a
        // window of 5 s, a frame of tick 10000 and an arrival at 14000 the age is 4, so the frame
        // is linked however late the queue is worked while the event is pending.
        const std::uint32_t reference = arrived ? arrivalTick : _currentTick;
        if (recorderAgeSeconds(entry.tick, reference) > _preEventSeconds) {
            _storage->releasePreEvent(entry.element, entry.position.page);
            _queue.pop();
            continue;
        }
        if (!arrived) {
            return;
        }
        const PagePosition timeline = link(entry.element, entry.position, entry.writeKind, entry.eventID);
        if (timeline.page != 0) {
            _storage->keepPreEvent(entry.element, entry.position.page);
        } else {
            _storage->releasePreEvent(entry.element, entry.position.page);
        }
        _queue.pop();
    }
}

void Recorder::eventArrived(const MediaElement& element, std::uint32_t tick, std::uint32_t eventID) {
    foundation::MutexLock lock(_mutex);
    for (PendingEvent& pending : _pending) {
        if (!recorderMasksMatch(pending.event.channel(), element.channelMask())) {
            continue;
        }
        // Relies on events being registered in ascending ID order: with 5 and 7 pending, a frame
        // of event 6 marks 5 and stops at 7.
        if (eventID < pending.eventID) {
            return;
        }
        // Only the first frame sets the tick; moving it later would age out pre-event frames that
        // belong to the event.
        if (!pending.arrived) {
            foundation::tracePrintf("Recoder::eventFrameArrived() ID = %u", pending.eventID);
            pending.arrivalTick = tick;
            pending.arrived = true;
        }
    }
}

void Recorder::writePendingEvents(const PagePosition& timelinePosition, const MediaElement& element,
                                  std::uint32_t eventID) {
    foundation::MutexLock lock(_mutex);
    for (auto it = _pending.begin(); it != _pending.end() && eventID >= it->eventID;) {
        if (!it->arrived || !recorderMasksMatch(it->event.channel(), element.channelMask())) {
            ++it;
            continue;
        }
        foundation::tracePrintf("Recoder::writePendingEvents() ID = %u", it->eventID);
        EventElement event = it->event;
        event.setDateTime(element.dateTime());
        event.setTimelinePosition(timelinePosition);
        event.setMediaID(element.id());
        try {
            _storage->writeEvent(event, true);
        } catch (const foundation::Exception& error) {
            foundation::traceObject(&error);
            throw;
        }
        // Erased only after a successful write: if writeEvent throws, the event stays pending and
        // the exception goes on to the caller of write.
        it = _pending.erase(it);
    }
}

void Recorder::stopRecording() {
    if (_storage == nullptr || !_storage->isValid()) {
        return;
    }
    // Waiting pre-event records are released even if their event is pending, while recorded frames
    // queued behind them still get timeline entries. The flush comes last so that it covers those
    // entries.
    while (!_queue.empty()) {
        QueueEntry& entry = _queue.front();
        if (entry.writeKind == kPreEvent) {
            _storage->releasePreEvent(entry.element, entry.position.page);
        } else {
            link(entry.element, entry.position, entry.writeKind, entry.eventID);
        }
        _queue.pop();
    }
    _videoTimes.clear();
    _preEventVideoTimes.clear();
    _storage->flush();
}

}  // namespace storage

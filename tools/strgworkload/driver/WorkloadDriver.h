#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/DateTime.h"
#include "storage/MediaElement.h"
#include "storage/Recorder.h"
#include "storage/pager/FormatParameters.h"
#include "tools/strgworkload/Manifest.h"
#include "tools/strgworkload/StreamSource.h"
#include "tools/strgworkload/driver/CountingIo.h"

namespace storage {
class IoBackend;
class Storage;
}  // namespace storage

namespace strgworkload {

// Camera video payloads from elsewhere than the stream source: a real coded stream, or the
// frame sizes a benchmark asks for. The driver asks once per video frame, in stream order.
class IVideoPayloads {
public:
    virtual ~IVideoPayloads() = default;
    // The camera's next payload (valid until the next call) and whether it starts a group of
    // pictures.
    virtual std::span<const std::uint8_t> next(int camera, bool& key) = 0;
};

struct WorkloadOptions {
    // Cameras, rates, audio, text-in, events, seed and the optional backward clock step
    // (backStepAfter). seconds bounds the stream; the counts below usually end it first.
    StreamOptions stream;
    // Stop after this many frames (video, audio and text-in; events are no frames); 0: no count.
    std::uint64_t frames = 0;
    // Stop once the storage has wrapped this often (see wraps()). 0: no bound.
    std::uint32_t wraps = 0;
    // A full storage frees its oldest pages, as a recorder's ring does: Storage::overwrite; a
    // full group overwrites its member with the oldest section and records on there under the
    // next section (a member left empty rejoins the empty ones). The recorder itself refuses a
    // frame when there is no room, so without this a full storage ends the workload.
    bool overwrite = true;
    // Storage::flush once flushEvery frames have been written since the last one, before the
    // next frame of a new second: a flush ends the recording run, and a frame of the same
    // second after it would open a new section. 0: never (close flushes).
    std::uint32_t flushEvery = 0;
    // The recorder's pre-event queue capacity and audio rule.
    std::uint32_t queueCapacity = 0;
    bool audioRule = true;
    // Video payloads in place of the stream source's; borrowed, may be null.
    IVideoPayloads* video = nullptr;
    // What a recorder's video frames carry beside coded pictures of a real stream: the picture
    // size and the extension area behind the data (its codec codes tell players how to decode).
    // Zero and empty leave them out, as for the stream source's own payloads.
    std::uint16_t videoWidth = 0;
    std::uint16_t videoHeight = 0;
    std::vector<std::uint8_t> videoExtension;
    // The extension area behind each audio frame's data (the recorder's voice codec codes);
    // empty leaves it out.
    std::vector<std::uint8_t> audioExtension;
    // Per-frame notes cost memory and a hash per frame; benchmarks turn them off.
    bool keepNotes = true;
};

// What the driver sent, one note per frame the recorder took and the timeline indexed.
struct FrameNote {
    std::uint64_t sequence = 0;  // the stream's
    FrameKind kind = FrameKind::Video;
    int camera = 0;
    std::uint64_t id = 0;  // the storage's timeline ID
    foundation::DateTime time;
    std::uint32_t section = 0;  // the storage's recording section after the write
    std::uint16_t frameIndex = 0;
    std::uint32_t size = 0;
    std::uint64_t hash = 0;        // payloadHash of the payload (video, audio) or the text
    std::uint64_t writeIndex = 0;  // WriteCounter::index() once the frame was written
    std::string text;              // text-in
};

struct EventNote {
    int camera = 0;
    std::uint32_t type = 0;
    std::uint64_t id = 0;  // of the video frame that met it
    foundation::DateTime time;
    std::uint32_t section = 0;
    std::uint64_t writeIndex = 0;
};

struct FlushNote {
    std::uint64_t frames = 0;  // frames written before it
    std::uint64_t writeIndex = 0;
};

// Drives a storage with the seeded stream through a Recorder, as a recorder would: video,
// audio and text-in frames, events registered with writeEvent and met by the camera's next
// video frame (write kind 2), a flush every few frames. It notes each frame's ID, payload hash
// and the write index, and the write index after each flush, so that a crash replay can tell
// which frames a prefix of the writes must hold.
//
// The storage is formatted and open (a group: its recording storage selected) and outlives
// the driver; the counter, when given, is the one its handles count through (WorkloadMedium).
// Exceptions of the storage pass to the caller (a FaultIo failure reaches it as the engine
// reports it), except the media track's refusal of a frame larger than its page's rest and one
// more page, which ends the workload as refused; the notes stop at the last frame written.
class WorkloadDriver {
public:
    WorkloadDriver(storage::Storage& storage, const WorkloadOptions& options,
                   const WriteCounter* counter = nullptr);
    ~WorkloadDriver();
    WorkloadDriver(const WorkloadDriver&) = delete;
    WorkloadDriver& operator=(const WorkloadDriver&) = delete;

    // Sends the next stream item; false once the workload is over: count or wraps reached, the
    // stream ended, or the recorder refused a frame (refused() tells).
    bool step();
    // Steps until the workload is over; answers !refused().
    bool run();

    bool refused() const { return _refused; }
    // Why the frame was refused, for people; empty unless refused().
    const std::string& refusal() const { return _refusal; }
    std::uint64_t framesWritten() const { return _frames; }
    std::uint64_t payloadBytes() const { return _payloadBytes; }
    // The storage has wrapped once when the driver first had to overwrite, and once more each
    // time every frame it held at the previous wrap has been overwritten.
    std::uint32_t wraps() const { return _wraps; }
    std::uint64_t overwrites() const { return _overwrites; }
    // Frames the storage took but its timeline did not index, so that no play finds them: a
    // P frame whose group began in another member of a group. They get no note.
    std::uint64_t unindexed() const { return _unindexed; }
    std::uint64_t writeIndex() const { return _counter != nullptr ? _counter->index() : 0; }

    const std::vector<FrameNote>& frames() const { return _frameNotes; }
    const std::vector<EventNote>& events() const { return _eventNotes; }
    const std::vector<FlushNote>& flushes() const { return _flushNotes; }
    // The notes as a manifest (frames, events, text-in lines).
    Manifest manifest() const;

private:
    bool sendVideo(StreamFrame& frame);
    bool sendAudio(const StreamFrame& frame);
    bool sendTextIn(const StreamFrame& frame);
    void registerEvent(const StreamFrame& frame);
    void noteFrame(const StreamFrame& frame, std::uint64_t id, std::span<const std::uint8_t> payload,
                   std::uint16_t frameIndex);
    void afterFrame(std::size_t payloadSize, std::uint64_t id);
    // Makes room and hands the element to the recorder; false, with the reason noted, when the
    // recorder or the media track refused it.
    bool record(storage::MediaElement& element, std::uint32_t writeKind, std::uint32_t eventId);
    // Frees the oldest pages until the element fits; false when nothing more can be freed.
    bool makeRoom(const storage::MediaElement& element);
    // Overwrites once; false when nothing was freed.
    bool overwriteOldest();
    std::uint64_t oldestId();
    // The frame's timeline entry is the last the timeline wrote.
    bool indexed(std::uint64_t id);
    void flushIfDue();

    storage::Storage& _storage;
    WorkloadOptions _options;
    const WriteCounter* _counter;
    StreamSource _source;
    storage::Recorder _recorder;
    StreamFrame _frame;
    std::vector<std::uint32_t> _pendingEvent;  // per camera: the event ID its next video meets
    std::vector<std::uint32_t> _pendingType;
    std::vector<std::uint16_t> _frameIndex;   // per camera, with outside video payloads
    std::vector<std::uint8_t> _videoPayload;  // coded data and extension area of the frame being written
    std::vector<std::uint8_t> _audioPayload;  // the same for an audio frame
    std::vector<std::uint32_t> _group;
    std::uint32_t _nextEventId = 0;
    std::uint64_t _frames = 0;
    std::uint64_t _payloadBytes = 0;
    std::uint32_t _wraps = 0;
    std::uint64_t _overwrites = 0;
    std::uint64_t _unindexed = 0;
    std::uint64_t _lastId = 0;
    std::uint64_t _wrapMark = 0;
    std::uint64_t _framesAtFlush = 0;
    foundation::DateTime _lastTime;
    bool _refused = false;
    std::string _refusal;
    bool _over = false;
    std::vector<FrameNote> _frameNotes;
    std::vector<EventNote> _eventNotes;
    std::vector<FlushNote> _flushNotes;
};

// The storage a workload records into, formatted on its medium, with every write and sync
// counted. Served by the given backend (borrowed: a RecordingIo, a FaultIo, a memory image),
// or by the file itself when none is given.
class WorkloadMedium {
public:
    // A container limited to size bytes; the file is made when it is missing.
    static std::unique_ptr<WorkloadMedium> container(const std::string& path, std::uint64_t size,
                                                     const storage::FormatParameters& parameters,
                                                     storage::IoBackend* backend = nullptr);
    // The recorder partition of a disk image whose MBR is already in place.
    static std::unique_ptr<WorkloadMedium> disk(const std::string& path,
                                                const storage::FormatParameters& parameters,
                                                storage::IoBackend* backend = nullptr);
    ~WorkloadMedium();

    storage::Storage& storage() { return *_storage; }
    const WriteCounter& counter() const { return _counter; }
    // Closes with a flush; false when the close failed.
    bool close();

private:
    WorkloadMedium() = default;

    WriteCounter _counter;
    std::unique_ptr<storage::Storage> _storage;
};

}  // namespace strgworkload

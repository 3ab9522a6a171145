/*
 * Plays a generated stream into a storage through a recorder and notes what the storage took, as
 * material for a manifest. step() pulls one frame, turns it into a media element and hands it to
 * record(), which first makes room by overwriting the oldest data where that is allowed. After a
 * write the element's ID tells whether the timeline indexed the frame; only indexed frames are
 * noted. Events are registered ahead and ride on a later video frame of their camera.
 * WorkloadMedium supplies a formatted storage whose handles are wrapped in a write counter.
 */
#include "tools/strgworkload/driver/WorkloadDriver.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/File.h"
#include "foundation/Formatable.h"
#include "storage/DiskStorage.h"
#include "storage/EventElement.h"
#include "storage/FileStorage.h"
#include "storage/OndrelException.h"
#include "storage/Storage.h"
#include "storage/StorageGroup.h"
#include "storage/aio/PosixIo.h"
#include "storage/pager/Page.h"

namespace strgworkload {

namespace {

// Text-in lines travel through the recorder as kind-3 media elements whose payload holds
// the line's 64 text bytes.
constexpr std::size_t kDriverTextBytes = 64;

std::span<const std::uint8_t> textBytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// The stream source checks its options while the members are built, so a camera count out of range
// throws before the cast and the per-camera vectors. The storage is borrowed and must outlive the
// driver, whose destructor still detaches the recorder from it.
WorkloadDriver::WorkloadDriver(storage::Storage& storage, const WorkloadOptions& options,
                               const WriteCounter* counter)
    : _storage(storage), _options(options), _counter(counter), _source(options.stream) {
    const auto cameras = static_cast<std::size_t>(options.stream.cameras);
    _pendingEvent.assign(cameras, 0);
    _pendingType.assign(cameras, 0);
    _frameIndex.assign(cameras, 0);
    _group.assign(cameras, 0);
    _recorder.attach(&_storage, options.queueCapacity, options.audioRule);
}

WorkloadDriver::~WorkloadDriver() {
    _recorder.detach();
}

// Ending at the stream's end or at a limit gives true; only a refused frame gives false.
bool WorkloadDriver::run() {
    while (step()) {
    }
    return !_refused;
}

bool WorkloadDriver::step() {
    if (_over || !_source.next(_frame)) {
        _over = true;
        return false;
    }
    // Events write no frame of their own, so they neither trigger a flush nor move _lastTime, and
    // they skip the limits below.
    if (_frame.kind != FrameKind::Event) {
        flushIfDue();
        _lastTime = _frame.time;
    }
    bool written = true;
    switch (_frame.kind) {
        case FrameKind::Video:
            written = sendVideo(_frame);
            break;
        case FrameKind::Audio:
            written = sendAudio(_frame);
            break;
        case FrameKind::TextIn:
            written = sendTextIn(_frame);
            break;
        case FrameKind::Event:
            registerEvent(_frame);
            return true;
    }
    if (!written) {
        _refused = true;
        _over = true;
        return false;
    }
    // Checked after the frame, so the one that brought on the last wanted wrap is itself written.
    // A limit of 0 is off.
    if ((_options.frames != 0 && _frames >= _options.frames) ||
        (_options.wraps != 0 && _wraps >= _options.wraps)) {
        _over = true;
        return false;
    }
    return true;
}

bool WorkloadDriver::sendVideo(StreamFrame& frame) {
    const auto camera = static_cast<std::size_t>(frame.channel);
    std::span<const std::uint8_t> payload = frame.payload;
    std::uint16_t frameIndex = frame.frameIndex;
    std::uint32_t group = frame.group;
    if (_options.video != nullptr) {
        // The outside stream's own groups: a key frame where it has one.
        bool key = false;
        payload = _options.video->next(frame.channel, key);
        // A camera's first frame opens group 1 even if it is no key frame, as group 0 means none
        // yet. The frames key, other, other, key get the indices 0, 1, 2, 0 in groups 1, 1, 1, 2.
        if (key || _group[camera] == 0) {
            _frameIndex[camera] = 0;
            ++_group[camera];
        } else {
            ++_frameIndex[camera];
        }
        frameIndex = _frameIndex[camera];
        group = _group[camera];
    }
    storage::MediaElement element;
    element.setKind(0);
    element.setFrameIndex(frameIndex);
    element.setGroup(group);
    element.setChannelMask(frame.channelMask);
    element.setDateTime(frame.time);
    element.setWidth(_options.videoWidth);
    element.setHeight(_options.videoHeight);
    element.setDataLength(static_cast<std::uint32_t>(payload.size()));
    element.setPayload(payload.data());
    // The extension follows the data in one buffer, while the data length set above still counts
    // the data alone. The buffer is a member, so it lasts beyond this block and through record().
    if (!_options.videoExtension.empty()) {
        _videoPayload.assign(payload.begin(), payload.end());
        _videoPayload.insert(_videoPayload.end(), _options.videoExtension.begin(),
                             _options.videoExtension.end());
        element.setExtensionLength(static_cast<std::uint32_t>(_options.videoExtension.size()));
        element.setPayload(_videoPayload.data());
    }
    element.setId(0);
    const std::uint32_t eventId = _pendingEvent[camera];
    // Taken before the write: a fall in this count is the sign that the recorder has placed an
    // event. Without one the event stays pending, and the camera's next video frame offers it
    // again under the same ID.
    const std::size_t eventsBefore = _recorder.pendingEventCount();
    if (!record(element, eventId != 0 ? storage::Recorder::kEvent : storage::Recorder::kContinuous,
                eventId)) {
        return false;
    }
    afterFrame(payload.size(), element.id());
    if (!indexed(element.id())) {
        // The timeline takes a group only from its key frame: after a group moves on to its
        // next member, the rest of each camera's group is written but never indexed.
        ++_unindexed;
        return true;
    }
    noteFrame(frame, element.id(), payload, frameIndex);
    if (eventId != 0 && _recorder.pendingEventCount() < eventsBefore) {
        if (_options.keepNotes) {
            _eventNotes.push_back(EventNote{frame.channel, _pendingType[camera], element.id(), frame.time,
                                            _storage.recordingSectionId(), writeIndex()});
        }
        _pendingEvent[camera] = 0;
    }
    return true;
}

bool WorkloadDriver::sendAudio(const StreamFrame& frame) {
    storage::MediaElement element;
    element.setKind(1);
    element.setChannelMask(frame.channelMask);
    element.setSecondMask(frame.secondMask);
    element.setDateTime(frame.time);
    element.setDataLength(static_cast<std::uint32_t>(frame.payload.size()));
    element.setPayload(frame.payload.data());
    if (!_options.audioExtension.empty()) {
        _audioPayload.assign(frame.payload.begin(), frame.payload.end());
        _audioPayload.insert(_audioPayload.end(), _options.audioExtension.begin(),
                             _options.audioExtension.end());
        element.setExtensionLength(static_cast<std::uint32_t>(_options.audioExtension.size()));
        element.setPayload(_audioPayload.data());
    }
    element.setId(0);
    if (!record(element, storage::Recorder::kContinuous, 0)) {
        return false;
    }
    // The audio rule drops audio with no recent video of its camera: no ID, nothing noted.
    if (element.id() != 0) {
        afterFrame(frame.payload.size(), element.id());
        if (indexed(element.id())) {
            noteFrame(frame, element.id(), frame.payload, 0);
        } else {
            ++_unindexed;
        }
    }
    return true;
}

bool WorkloadDriver::sendTextIn(const StreamFrame& frame) {
    // The array starts zeroed and at most 63 bytes are copied, so the text ends in a zero byte. A
    // line of 38 characters leaves 26 zero bytes.
    std::array<std::uint8_t, kDriverTextBytes> bytes{};
    std::memcpy(bytes.data(), frame.text.data(), std::min(frame.text.size(), bytes.size() - 1));
    storage::MediaElement element;
    element.setKind(3);
    // Takes the low 16 bits of the sequence: 65537 becomes 1. The note made below has frame index
    // 0 instead, and its hash covers the text without the padding.
    element.setFrameIndex(static_cast<std::uint16_t>(frame.sequence));
    element.setGroup(1);
    element.setChannelMask(frame.channelMask);
    element.setDateTime(frame.time);
    element.setDataLength(kDriverTextBytes);
    element.setPayload(bytes.data());
    element.setId(0);
    if (!record(element, storage::Recorder::kContinuous, 0)) {
        return false;
    }
    afterFrame(0, element.id());
    if (indexed(element.id())) {
        noteFrame(frame, element.id(), textBytes(frame.text), 0);
    } else {
        ++_unindexed;
    }
    return true;
}

// Hands the event to the recorder ahead of its frame and remembers the ID for sendVideo(). Each
// camera holds one pending event; another that comes while it waits is dropped.
void WorkloadDriver::registerEvent(const StreamFrame& frame) {
    const auto camera = static_cast<std::size_t>(frame.channel);
    if (_pendingEvent[camera] != 0) {
        return;  // the camera's earlier event still waits for its frame
    }
    storage::EventElement event;
    event.setType(frame.eventType);
    event.setChannel(frame.channelMask);
    event.setDateTime(frame.time);
    // The number is used up even if the recorder refuses the event, so a refused ID is not offered
    // again.
    const std::uint32_t eventId = ++_nextEventId;
    if (_recorder.writeEvent(event, eventId)) {
        _pendingEvent[camera] = eventId;
        _pendingType[camera] = frame.eventType;
    }
}

// Counts what the recorder took, whether indexed or not, so unindexed frames also move the run
// towards its frame limit.
void WorkloadDriver::afterFrame(std::size_t payloadSize, std::uint64_t id) {
    ++_frames;
    _payloadBytes += payloadSize;
    _lastId = std::max(_lastId, id);
}

// Must be asked straight after the write: the frame counts as indexed while it is the last item on
// the current timeline page, a place the next indexed frame takes. In a group the previous member
// is asked too, as the frame may stand last there once the group has moved on.
bool WorkloadDriver::indexed(std::uint64_t id) {
    const auto lastIndexed = [id](storage::Storage* storage) {
        storage::Page* page =
            storage != nullptr ? storage->currentPageOf(storage::PageType::Timeline) : nullptr;
        return page != nullptr && page->isLoaded() && page->lastItemID() == id;
    };
    if (auto* group = dynamic_cast<storage::StorageGroup*>(&_storage)) {
        return lastIndexed(group->currentStorage()) || lastIndexed(group->previousStorage());
    }
    return lastIndexed(&_storage);
}

void WorkloadDriver::flushIfDue() {
    // Flushes fall only where the time changes, not among one second's frames. With 13 frames
    // written a second and flushEvery 20, nothing happens after 13; the flush comes after 26,
    // before the next second's first frame.
    if (_options.flushEvery == 0 || _frames - _framesAtFlush < _options.flushEvery ||
        _frame.time.equals(_lastTime)) {
        return;
    }
    _storage.flush();
    _framesAtFlush = _frames;
    _flushNotes.push_back(FlushNote{_frames, writeIndex()});
}

bool WorkloadDriver::record(storage::MediaElement& element, std::uint32_t writeKind, std::uint32_t eventId) {
    // Room is made before the recorder sees the frame. Each way of refusing it leaves its reason
    // in _refusal and returns false, which ends the run in step().
    if (!makeRoom(element)) {
        _refusal = "no page could be freed for the next frame";
        return false;
    }
    try {
        if (_recorder.write(element, writeKind, eventId)) {
            return true;
        }
        _refusal = "the storage has no room for the next frame";
    } catch (const storage::OndrelException& error) {
        // A record may fill the rest of its page and one more: a larger one is refused before
        // anything of it is written, wherever the page stands. Anything else is the storage's
        // fault and goes to the caller.
        if (error.getCode() != storage::OndrelException::kNotEnoughSpace) {
            throw;
        }
        foundation::FormatableString text;
        text.format("a frame of %zu bytes does not fit the rest of its page and one more page of %u bytes",
                    element.payloadSize(), _storage.pageSize());
        _refusal = text.str();
    }
    return false;
}

bool WorkloadDriver::makeRoom(const storage::MediaElement& element) {
    // A ring of a few pages may need several overwrites for one large frame.
    for (int round = 0; !_storage.hasSpaceForMedia(element); ++round) {
        // Gives up at once with overwriting switched off, after 64 overwrites, or when one of them
        // frees nothing and another round would bring no gain.
        if (!_options.overwrite || round == 64 || !overwriteOldest()) {
            return false;
        }
    }
    return true;
}

// Frees the oldest data of the storage, or of the group's first recording member. Success is
// judged by the free page count before and after; a group member left without a timeline also
// counts as freed. A false result stops makeRoom().
bool WorkloadDriver::overwriteOldest() {
    auto* group = dynamic_cast<storage::StorageGroup*>(&_storage);
    storage::Storage* oldest =
        group != nullptr ? group->firstStorage(storage::StorageGroup::Purpose::Recording) : &_storage;
    if (oldest == nullptr) {
        return false;
    }
    const std::uint32_t before = oldest->freePageCount();
    oldest->overwrite();
    ++_overwrites;
    bool freed = oldest->freePageCount() > before;
    if (group != nullptr) {
        // As the group itself goes on when its current member is full: in the member with
        // the oldest section, under the next section (the recorder would refuse the frame
        // before the group got the chance). A member left without a timeline is empty again.
        if (!oldest->hasTrack(storage::PageType::Timeline)) {
            group->moveToEmptyStorages(oldest);
            freed = true;
        } else if (oldest != group->currentStorage()) {
            group->changeRecordingStorage(oldest);
        }
    }
    const std::uint64_t first = oldestId();
    // The first overwrite is wrap 1; a later wrap is complete once the oldest ID left lies above
    // the last ID written at the one before. If the first comes at last ID 1000, the mark is 1000.
    // Overwrites that leave 300 or 900 as the oldest add nothing; one that leaves 1040 makes wrap
    // 2 and moves the mark to the current last ID.
    if (_wraps == 0 || first > _wrapMark) {
        ++_wraps;
        _wrapMark = _lastId;
    }
    return freed;
}

std::uint64_t WorkloadDriver::oldestId() {
    auto* group = dynamic_cast<storage::StorageGroup*>(&_storage);
    if (group == nullptr) {
        // Preset to one past the last ID, so that a value left unset lies above every wrap mark.
        // The group's loop below presets each member with the minimum so far for a like reason: an
        // unset value then changes nothing.
        std::uint64_t id = _lastId + 1;
        _storage.firstTimelineEntryId(id);
        return id;
    }
    std::uint64_t oldest = _lastId + 1;
    for (storage::Storage* member : group->storages()) {
        std::uint64_t id = oldest;
        member->firstTimelineEntryId(id);
        oldest = std::min(oldest, id);
    }
    return oldest;
}

void WorkloadDriver::noteFrame(const StreamFrame& frame, std::uint64_t id,
                               std::span<const std::uint8_t> payload, std::uint16_t frameIndex) {
    if (!_options.keepNotes) {
        return;
    }
    FrameNote note;
    note.sequence = frame.sequence;
    note.kind = frame.kind;
    note.camera = frame.channel;
    note.id = id;
    note.time = frame.time;
    // The section is the storage's own, not the one the stream gave the frame. Like the write
    // index below, it is read after the write, so it shows the state the frame left behind.
    note.section = _storage.recordingSectionId();
    note.frameIndex = frameIndex;
    note.size = static_cast<std::uint32_t>(payload.size());
    note.hash = payloadHash(payload);
    note.writeIndex = writeIndex();
    if (frame.kind == FrameKind::TextIn) {
        note.text = frame.text;
    }
    _frameNotes.push_back(std::move(note));
}

// Splits the frame notes by kind, each list keeping the order of writing. With keepNotes off there
// are no notes and the manifest is empty.
Manifest WorkloadDriver::manifest() const {
    Manifest manifest;
    for (const FrameNote& note : _frameNotes) {
        if (note.kind == FrameKind::TextIn) {
            manifest.textIns.push_back(
                ManifestTextIn{note.camera, note.id, note.time, note.section, note.text});
        } else {
            manifest.frames.push_back(ManifestFrame{note.kind == FrameKind::Video, note.camera, note.id,
                                                    note.time, note.section, note.hash, note.size,
                                                    note.frameIndex});
        }
    }
    for (const EventNote& event : _eventNotes) {
        manifest.events.push_back(
            ManifestEvent{event.camera, event.id, event.time, event.section, event.type});
    }
    return manifest;
}

// Opens and formats a container, reusing a file that already exists at the path. A backend passed
// in is borrowed and must outlive the medium. The counter lives inside the heap-allocated medium,
// so the reference the opener captures stays good when the returned pointer is moved.
std::unique_ptr<WorkloadMedium> WorkloadMedium::container(const std::string& path, std::uint64_t size,
                                                          const storage::FormatParameters& parameters,
                                                          storage::IoBackend* backend) {
    std::unique_ptr<WorkloadMedium> medium(new WorkloadMedium());
    auto storage = std::make_unique<storage::FileStorage>();
    WriteCounter& counter = medium->_counter;
    // The opener below asks only for read-only or read-write access, so a missing file is created
    // here first.
    if (backend == nullptr && !foundation::File::exists(path.c_str())) {
        foundation::File made(
            path.c_str(), foundation::File::kRead | foundation::File::kWrite | foundation::File::kCreateNew);
    }
    // Set before openForWriting() and format(), so that the handles it makes count from the first
    // write on.
    storage->setHandleOpener(
        [backend, &counter](const std::string& name, bool readOnly) -> std::unique_ptr<storage::IoBackend> {
            if (backend != nullptr) {
                return std::make_unique<CountingIo>(*backend, counter);
            }
            auto file = storage::PosixIo::open(
                name, readOnly ? storage::PosixIo::Mode::ReadOnly : storage::PosixIo::Mode::ReadWrite,
                storage::FileStorage::ioBlockSizeOf(name));
            return std::make_unique<CountingIo>(std::move(file), counter);
        });
    storage->setStorageSize(size);
    storage->openForWriting(path);
    storage->format(parameters);
    medium->_storage = std::move(storage);
    return medium;
}

std::unique_ptr<WorkloadMedium> WorkloadMedium::disk(const std::string& path,
                                                     const storage::FormatParameters& parameters,
                                                     storage::IoBackend* backend) {
    std::unique_ptr<WorkloadMedium> medium(new WorkloadMedium());
    WriteCounter& counter = medium->_counter;
    auto storage = std::make_unique<storage::DiskStorage>(
        path,
        [backend, &counter](const std::string& name, bool readOnly) -> std::unique_ptr<storage::IoBackend> {
            if (backend != nullptr) {
                return std::make_unique<CountingIo>(*backend, counter);
            }
            auto file = storage::PosixIo::open(
                name, readOnly ? storage::PosixIo::Mode::ReadOnly : storage::PosixIo::Mode::ReadWrite,
                storage::DiskStorage::kMinimumBlock);
            return std::make_unique<CountingIo>(std::move(file), counter);
        });
    // Tested before format(), so a disk that fails is left unformatted.
    if (!storage->isRecorderDisk()) {
        throw foundation::Exception("not a recorder disk: the image needs its partition table first");
    }
    storage->format(parameters);
    medium->_storage = std::move(storage);
    return medium;
}

// The storage is null when a factory threw before handing it over. After close() the pointer is
// still set, so close(false) follows the earlier close(true). The counter is still alive here, as
// the handles need while closing.
WorkloadMedium::~WorkloadMedium() {
    if (_storage != nullptr) {
        _storage->close(false);
    }
}

bool WorkloadMedium::close() {
    return _storage->close(true);
}

}  // namespace strgworkload

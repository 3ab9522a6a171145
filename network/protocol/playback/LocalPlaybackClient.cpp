/*
 * Plays and searches recordings kept on this machine, in a recorder disk, a container or a
 * storage-group file. An open picks the storage by the kind of path, leaves it in _current and
 * _group and hands it to the player. Play and jump requests are posted to the player, which calls
 * back messageStarted, framesReady and paused; these turn stored elements into frames and tell the
 * machine when a request ends. Searches ask the storage directly and pass on the answer.
 * _openMutex keeps requests from reaching a storage that is being replaced.
 */
#include "network/protocol/playback/LocalPlaybackClient.h"

#include <cstring>
#include <exception>
#include <map>
#include <set>

#include "foundation/Buffer.h"
#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "mediaframe/MediaFrame.h"
#include "mediaframe/TextInFrame.h"
#include "network/protocol/playback/PlaybackStopCodes.h"
#include "network/session/DisconnectReason.h"
#include "storage/DiskStorage.h"
#include "storage/FileStorage.h"
#include "storage/MediaElement.h"
#include "storage/RecordingTable.h"
#include "storage/Storage.h"
#include "storage/StorageGroup.h"
#include "storage/TextInElement.h"
#include "storage/playback/PlayerFrameBatch.h"

namespace network {

using foundation::BitMask32;
using foundation::MutexLock;

namespace {

constexpr int kLocalHandle = 0;
constexpr std::uint32_t kLocalKindVideo = 0;
constexpr std::uint32_t kLocalKindAudio = 1;
constexpr std::uint32_t kLocalKindTextIn = 3;

// Takes page and offset from the last two numbers; the first is the section, as deliverMediaItem
// fills it. A position of {3, 120, 4096} gives page 120, offset 4096.
storage::PagePosition localPagePosition(const MediaPosition& position) {
    return {position.second, position.third};
}

void traceLocalOpenFailure(const std::string& path, const char* why) {
    foundation::tracePrintf("local playback: %s cannot be opened: %s\n", path.c_str(), why);
}

// Why a storage of path did not open, from what the path names: a drive that opens but is not a
// recorder's says so.
LocalOpenFailure whyNotOpened(const std::string& path) {
    // Without the raw-disk flag a block device is answered as device, so only a path classified as
    // a raw disk gets past that check.
    if (classifyLocalPath(path) != LocalPathKind::kRawDisk)
        return localOpenFailureOf(path, false);
    // Looks at the resolved path, the same one openStorage gives to the disk storage, so the
    // reason belongs to what was really opened.
    const LocalOpenFailure failure = localOpenFailureOf(storage::DiskStorage::resolveDrivePath(path), true);
    return failure == LocalOpenFailure::notStorage ? LocalOpenFailure::notRecorderDisk : failure;
}

// Traces and changes nothing: the open goes on, and a storage in need of repair still plays.
void traceNeedsRepair(const std::string& path, const storage::Storage& opened) {
    if (opened.needsRepair()) {
        foundation::tracePrintf(
            "local playback: %s needs repair: played as the repair would keep it, nothing written "
            "(repair it with: strgtool open --mode 2 PATH)\n",
            path.c_str());
    }
}

}  // namespace

// The working buffer gets its size here, the largest media payload; deliverMediaItem joins split
// frames in it and drops one that would not fit.
LocalPlaybackClient::LocalPlaybackClient() : _working(maxMediaPayload()) {}

LocalPlaybackClient::~LocalPlaybackClient() {
    // The player reads the storages: it ends before they close.
    _player.stop();
    MutexLock lock(_openMutex);
    // _current and _group point into the objects reset below, so they must be finished with first.
    // The group goes before the storages that may have been added to it.
    releaseAndClose();
    _ownGroup.reset();
    _fileStorage.reset();
    _diskStorage.reset();
}

// ---- the service

void LocalPlaybackClient::startService() {
    _player.start(*this, false, false);
}

void LocalPlaybackClient::stopService() {
    _player.stop();
}

void LocalPlaybackClient::pause(const MediaPosition& /*position*/) {
    // Sets a flag that framesReady reads after a batch, so the frames in hand are still delivered
    // before the player is told to stop.
    _pauseRequested.store(true, std::memory_order_release);
}

// Runs post with _openMutex held, so the storage cannot be released between the check and the
// moment the player gets the request. With nothing open, or before open() has raised _accepting,
// the request is answered with kStopNotFound instead, and the machine does not wait for a stop
// that would never come.
template <class Post>
void LocalPlaybackClient::postIfOpen(Post&& post) {
    {
        MutexLock lock(_openMutex);
        if (_current != nullptr && _accepting) {
            post();
            return;
        }
    }
    // Outside the open mutex: the machine's mutex comes first.
    machine().stopped(kStopNotFound);
}

void LocalPlaybackClient::play(const PlayRequest& request) {
    postIfOpen([&] {
        setPlaybackInterval(request.interval);
        const storage::PlaybackMessage message = playbackMessageOf(request);
        // Cleared before the post: a pause left from an earlier request would end this one after
        // its first batch, and clearing later could wipe out a pause meant for this one.
        _pauseRequested.store(false, std::memory_order_release);
        _player.post(message);
    });
}

void LocalPlaybackClient::jumpToPosition(const MediaPosition& position, std::uint64_t /*time*/) {
    postIfOpen([&] { _player.jumpToPosition(localPagePosition(position), 0); });
}

void LocalPlaybackClient::jumpToEvent(const MediaPosition& position, BitMask32 mask) {
    postIfOpen([&] { _player.jumpToEventWithTime(localPagePosition(position), position.first, mask); });
}

void LocalPlaybackClient::jumpToMediaId(std::uint32_t source, std::uint64_t mediaId, BitMask32 mask) {
    postIfOpen([&] { _player.jumpToMediaID(source, mask, mediaId); });
}

void LocalPlaybackClient::jumpToNearPosition(const MediaPosition& position, const foundation::DateTime& time,
                                             int value, BitMask32 mask) {
    postIfOpen([&] { _player.jumpToNearPosition(0, localPagePosition(position), time, value, mask); });
}

bool LocalPlaybackClient::isOpen() const {
    // Can be true a little before requests are accepted: _current is set while the storage opens,
    // _accepting only once open() is ready to announce the connection.
    MutexLock lock(_openMutex);
    return _current != nullptr;
}

void LocalPlaybackClient::setPlaybackInterval(const foundation::Interval& interval) {
    // The interval has a mutex of its own because framesReady reads it during playback. play()
    // gets here with _openMutex held, so code holding _intervalMutex must not go on to take
    // _openMutex.
    MutexLock lock(_intervalMutex);
    _playbackInterval = interval;
}

foundation::Interval LocalPlaybackClient::playbackInterval() const {
    MutexLock lock(_intervalMutex);
    return _playbackInterval;
}

// ---- open and close

int LocalPlaybackClient::open(const std::string& host, std::uint16_t /*port*/, const std::string& /*user*/,
                              const std::string& /*password*/) {
    // Remembers whether a storage was open; it has to be read before releaseAndClose() clears
    // _current.
    bool dropped = false;
    bool failed = false;
    {
        MutexLock lock(_openMutex);
        dropped = _current != nullptr;
        // The old storage goes first, even if the new one then turns out not to open. The path to
        // open arrives as host; port, user and password play no part.
        releaseAndClose();
        bool opened = false;
        // A storage that throws a foundation or standard exception counts as one that did not
        // open: the text is traced and the caller gets -1.
        try {
            opened = openStorage(host);
            if (opened) {
                _player.setStorage(*_current);
            }
        } catch (const foundation::Exception& e) {
            traceLocalOpenFailure(host, e.getMessage());
            opened = false;
        } catch (const std::exception& e) {
            traceLocalOpenFailure(host, e.what());
            opened = false;
        }
        if (!opened) {
            try {
                // Matters when openStorage succeeded and setStorage then threw: _current is
                // already set and must not outlive the failure.
                releaseAndClose();
            } catch (...) {
                // What failed to open is dropped whole below.
            }
            _openFailure = whyNotOpened(host);
        } else {
            _openFailure = LocalOpenFailure::unknown;
        }
        failed = !opened;
    }
    if (failed) {
        // The storage open before is gone as well: its end is reported as a close reports it,
        // or the machine and the control would keep it connected with nothing open.
        if (dropped) {
            postDisconnected(kLocalHandle, kReasonUserRequested);
        }
        return -1;
    }
    std::map<std::string, std::string> description;
    // A description that cannot be read does not undo the open; the system information is then
    // built from whatever entries were filled in.
    try {
        _current->readRecorderDescription(description);
    } catch (const foundation::Exception& e) {
        foundation::traceObject(&e);
    }
    // The machine hears of the connection before any request can reach the new storage.
    {
        // The machine's mutex is taken outside and _openMutex inside; the reverse order elsewhere
        // could leave two threads waiting for each other. _accepting is raised before the
        // connection is posted, so a play sent in answer to it is not refused.
        MutexLock machineLock(machine().mutex());
        {
            MutexLock lock(_openMutex);
            _accepting = true;
        }
        postConnected(kLocalHandle);
    }
    postSystemInfo(localSystemInfo(description), kLocalHandle);
    return 0;
}

bool LocalPlaybackClient::openStorage(const std::string& path) {
    switch (classifyLocalPath(path)) {
        case LocalPathKind::kRawDisk: {
            if (!storage::DiskStorage::isStorageDrive(path)) {
                traceLocalOpenFailure(path, "not a recorder disk");
                return false;
            }
            // Destroys the previous disk storage before the next is constructed; the assignment
            // alone would have both alive at once, perhaps on the same drive.
            _diskStorage.reset();
            _diskStorage = std::make_unique<storage::DiskStorage>(path);
            // The storage opens its handles on the path it is given: the drive's own, not its name.
            // Only to look: a disk brought in as evidence is never changed by playing it.
            if (!_diskStorage->open(storage::DiskStorage::resolveDrivePath(path),
                                    storage::StorageAccess::ReadOnly, 0)) {
                traceLocalOpenFailure(path, "the disk's storage does not open");
                return false;
            }
            traceNeedsRepair(path, *_diskStorage);
            return openSingle(*_diskStorage);
        }
        case LocalPathKind::kGroupFile:
            return openGroupFile(path);
        case LocalPathKind::kContainer:
            // One FileStorage serves one container after another; if it was the current storage,
            // releaseAndClose() has closed it by now.
            if (_fileStorage == nullptr) {
                _fileStorage = std::make_unique<storage::FileStorage>();
            }
            // Only to look: playing a container never writes to it.
            if (!_fileStorage->open(path, storage::StorageAccess::ReadOnly, 0)) {
                traceLocalOpenFailure(path, "the container does not open");
                return false;
            }
            traceNeedsRepair(path, *_fileStorage);
            return openSingle(*_fileStorage);
    }
    return false;
}

// Takes a disk or container that is already open and puts it in a group, so that event searches,
// which go through _group, work alike for one storage and for a group file. The group only borrows
// the storage, which stays owned by _diskStorage or _fileStorage.
bool LocalPlaybackClient::openSingle(storage::Storage& opened) {
    _current = &opened;
    if (_ownGroup == nullptr) {
        _ownGroup = std::make_unique<storage::StorageGroup>(opened.recorderType());
    }
    _group = _ownGroup.get();
    _group->addStorage(&opened, false);
    _group->selectRecordingStorage(opened.storageId(), opened.recordingSectionId());
    return true;
}

bool LocalPlaybackClient::openGroupFile(const std::string& path) {
    // A failure has to be cleaned up right here: _current is not set yet, so releaseAndClose()
    // would return before it reached the group file.
    if (!_groupFile.load(path) || !_groupFile.openStorages()) {
        traceLocalOpenFailure(path, "the storage-group file or its containers do not open");
        _groupFile.closeStorages();
        _groupFile.closeDocument();
        return false;
    }
    // A group file that opens but has no size or no storages is refused too, so _current never
    // becomes an empty group.
    if (_groupFile.totalSize() == 0 || _groupFile.group().storageCount() < 1) {
        traceLocalOpenFailure(path, "the storage-group file holds no data");
        _groupFile.closeStorages();
        _groupFile.closeDocument();
        return false;
    }
    // The file's group replaces the one single storages joined: the next one starts anew.
    _ownGroup.reset();
    // Both pointers name the same group; releaseAndClose() recognizes a group file by _group
    // pointing at it.
    _current = &_groupFile.group();
    _group = &_groupFile.group();
    return true;
}

// Call with _openMutex held. It may be called with nothing open: requests are then stopped and the
// player's results released, and the rest is skipped. _accepting stays false until an open
// succeeds.
void LocalPlaybackClient::releaseAndClose() {
    _accepting = false;
    // Frames still queued or being put for the old storage are dropped rather than waited for.
    requestStop(machine());
    // The player lets go of its results before the storages they were read from are closed.
    _player.releaseResultSet();
    if (_current == nullptr) {
        return;
    }
    if (_group == &_groupFile.group()) {
        _groupFile.closeStorages();
        _groupFile.closeDocument();
        _group = nullptr;
    } else if (_group != nullptr) {
        // _ownGroup lives on for the next single storage, so this one has to be taken out of it;
        // otherwise the group would keep a pointer to a storage that is closed and may later be
        // destroyed.
        _group->close(false);
        _group->removeStorage(_current);
        _current->close(false);
    }
    _current = nullptr;
}

void LocalPlaybackClient::close() {
    {
        MutexLock lock(_openMutex);
        // A close with nothing open returns silently, so closing twice reports one disconnection,
        // not two.
        if (_current == nullptr) {
            return;
        }
        releaseAndClose();
    }
    postDisconnected(kLocalHandle, kReasonUserRequested);
}

// ---- the player's calls

void LocalPlaybackClient::messageStarted(storage::PlaybackMessage& message) {
    _requestsTaken.fetch_add(1, std::memory_order_acq_rel);
    // Page 0 stands for no position given: the request goes on from the last one known. A last
    // position of {2, 57, 1024} makes it page 57, offset 1024.
    if (message.position.page == 0) {
        const MediaPosition last = lastPosition();
        message.position = {last.second, last.third};
    }
}

// The result tells the player whether to go on. It is false after a failed read, after a last
// element outside the interval, and after a pause. An element that is neither video, audio nor
// text-in leaves read false and so ends the request as a failed read does.
bool LocalPlaybackClient::framesReady(const storage::PlaybackMessage& /*message*/,
                                      storage::PlayerFrameBatch& batch) {
    const foundation::Interval interval = playbackInterval();
    const storage::FrameList& frames = batch.frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const storage::TimelineElement& element = frames[i];
        // With three elements only i = 2 is last; the delivery methods test the interval on that
        // one alone.
        const bool last = i + 1 == frames.size();
        bool outside = false;
        bool read = false;
        if (element.kind() == kLocalKindVideo || element.kind() == kLocalKindAudio) {
            read = deliverMediaItem(batch, element, last, interval, outside);
        } else if (element.kind() == kLocalKindTextIn) {
            read = deliverTextInItem(batch, element, last, interval, outside);
        }
        if (!read) {
            // Told by paused, once the player is idle.
            _readFailed = true;
            return false;
        }
        if (outside) {
            return false;
        }
    }
    return !_pauseRequested.load(std::memory_order_acquire);
}

// Returns false when the element cannot be read or its pieces do not add up. The end of the
// interval is told through outside instead, and a frame dropped for its size counts as read, so
// that playback goes on.
bool LocalPlaybackClient::deliverMediaItem(storage::PlayerFrameBatch& batch,
                                           const storage::TimelineElement& element, bool last,
                                           const foundation::Interval& interval, bool& outside) {
    storage::MediaElement media;
    const std::uint8_t* pieces[2] = {nullptr, nullptr};
    std::uint32_t lengths[2] = {0, 0};
    if (!batch.readMedia(element, media, pieces, lengths)) {
        return false;
    }
    // A last frame outside the interval is withheld, while those before it in the batch have been
    // delivered already.
    if (last && !interval.contains(media.dateTime())) {
        outside = true;
        return true;
    }
    // Summed in 64 bits, since a 32-bit sum could wrap: 4294967295 + 2 would come out as 1 and
    // pass both this check and the size check that guards the copy.
    const std::uint64_t total = std::uint64_t{media.dataLength()} + media.extensionLength();
    if (std::uint64_t{lengths[0]} + lengths[1] != total) {
        return false;
    }
    // The stored header is the frame's header in the storage's byte order: written out in the
    // host's order, it reads back as a frame whatever order the storage keeps.
    std::uint8_t header[codec::MediaFrame::kHeaderSize];
    foundation::Buffer buffer(header, sizeof header, foundation::hostByteOrder());
    media.writeHeader(buffer);
    codec::MediaFrame frame;
    frame.readAt(buffer, 0);
    if (lengths[1] == 0) {
        // A frame in one piece is not copied: it points into the batch's memory.
        frame.setData(pieces[0]);
    } else if (total > _working.size()) {
        // Could never pass the media queue either.
        dropFrame(static_cast<std::size_t>(total));
        return true;
    } else {
        // Joins the two pieces, since a frame takes a single data pointer. Lengths 6000 and 2000
        // fill bytes 0 to 5999 and 6000 to 7999.
        std::memcpy(_working.data(), pieces[0], lengths[0]);
        std::memcpy(_working.data() + lengths[0], pieces[1], lengths[1]);
        frame.setData(_working.data());
    }
    const storage::PagePosition& at = batch.position();
    // Section, page and offset go in the order in which localPagePosition() and messageStarted()
    // take them apart again.
    mediaEvent(frame, last, MediaPosition{batch.currentSectionID(), at.page, at.offset});
    return true;
}

bool LocalPlaybackClient::deliverTextInItem(storage::PlayerFrameBatch& batch,
                                            const storage::TimelineElement& element, bool last,
                                            const foundation::Interval& interval, bool& outside) {
    storage::TextInElement line;
    if (!batch.readTextIn(element, line)) {
        return false;
    }
    if (last && !interval.contains(line.dateTime())) {
        outside = true;
        return true;
    }
    std::uint8_t bytes[codec::TextInFrame::kSize];
    foundation::Buffer buffer(bytes, sizeof bytes, foundation::hostByteOrder());
    // As with media, the line passes through bytes in the host's order, which both the writer and
    // the reader use.
    line.writeAt(buffer, 0);
    codec::TextInFrame frame;
    frame.readAt(buffer, 0);
    queueTextIn(kLocalHandle, frame);
    return true;
}

void LocalPlaybackClient::paused(const storage::PlaybackMessage& message, std::uint32_t reason) {
    // A failed read noted by framesReady outranks the player's own reason. The flag is cleared for
    // the next request, and the request is counted as ended before the machine hears of it, so
    // whoever acts on the stop finds the count up to date.
    const int code = _readFailed ? kStopOverwritten : stopCodeOf(reason, message.code);
    _readFailed = false;
    _requestsEnded.fetch_add(1, std::memory_order_acq_rel);
    machine().stopped(code);
}

// ---- searches (UI thread)

void LocalPlaybackClient::requestRecordingCalendar() {
    // With nothing open a search returns without an answer; the other searches on a storage do the
    // same.
    if (_current == nullptr) {
        return;
    }
    std::set<foundation::Date> dates;
    _current->recordedDates(dates);
    postRecordingCalendar(dates, kLocalHandle);
}

void LocalPlaybackClient::requestTimeTable(const foundation::Interval& interval, BitMask32 mask) {
    if (_current == nullptr) {
        return;
    }
    std::vector<storage::RecordingTimeSlice> found;
    _current->timeSlices(mask, interval, found);
    std::vector<TimeSlice> slices;
    slices.reserve(found.size());
    for (const storage::RecordingTimeSlice& item : found) {
        slices.push_back({item.sectionID, item.interval, item.mask});
    }
    // The interval of the table also becomes the playback interval that framesReady works with,
    // until a play or a list request sets another.
    setPlaybackInterval(interval);
    postTimeTable(slices, kLocalHandle);
}

void LocalPlaybackClient::requestSectionList(const foundation::Interval& interval, BitMask32 mask) {
    if (_current == nullptr) {
        return;
    }
    std::vector<std::uint32_t> sections;
    _current->findSections(mask, interval, sections);
    // Sections go straight to the listener, if there is one, with the mask and interval they were
    // searched by.
    if (IPlaybackListener* target = listener()) {
        target->sectionListReceived(kLocalHandle, mask, interval, sections);
    }
}

void LocalPlaybackClient::requestEventCalendar() {
    if (_current == nullptr) {
        return;
    }
    std::set<foundation::Date> dates;
    _current->eventCalendar(dates);
    postEventCalendar(dates, kLocalHandle);
}

void LocalPlaybackClient::requestEventList(const EventListRequest& request) {
    if (_current == nullptr || _group == nullptr) {
        return;
    }
    // Drops the interval left by an earlier play or time table, which has nothing to do with the
    // events listed now.
    setPlaybackInterval(foundation::Interval());
    // _events keeps the state of the search, from which requestEventListContinue() later resumes.
    // Here the search starts with section 0; there resume() supplies the section.
    const storage::EventQuery& query = _events.begin(request);
    std::vector<storage::EventElement> results;
    _group->eventElements(query, 0, results, false);
    postEventList(_events.firstPage(results), kLocalHandle);
}

void LocalPlaybackClient::requestEventListContinue(std::uint32_t count, bool forward) {
    if (_current == nullptr || _group == nullptr) {
        return;
    }
    std::uint32_t section = 0;
    const storage::EventQuery& query = _events.resume(forward, section);
    std::vector<storage::EventElement> results;
    _group->eventElements(query, section, results, false);
    postEventList(_events.nextPage(results, count, forward), kLocalHandle);
}

void LocalPlaybackClient::requestTextInCalendar() {
    if (_current == nullptr) {
        return;
    }
    std::set<foundation::Date> dates;
    _current->textInCalendar(dates);
    postTextInCalendar(dates, kLocalHandle);
}

void LocalPlaybackClient::requestTextInList(const foundation::Interval& interval,
                                            const std::vector<std::string>& texts, bool caseSensitive,
                                            std::uint32_t count) {
    if (_current == nullptr) {
        return;
    }
    setPlaybackInterval(foundation::Interval());
    // Emptied before the search, so that if it throws, a continue request cannot page through the
    // matches of an older search.
    _textIns.reset({});
    foundation::Interval searched = interval;
    foundation::Interval recorded;
    // An end left unset is taken from the recording. With from unset, to at 12:00 and a recording
    // from 08:00 to 18:00, the search covers 08:00 to 12:00.
    if (searched.from().isUnset() || searched.to().isUnset()) {
        _current->recordedInterval(recorded);
        if (searched.from().isUnset()) {
            searched.setFrom(recorded.from());
        }
        if (searched.to().isUnset()) {
            searched.setTo(recorded.to());
        }
    }
    std::vector<storage::TextInElement> matches;
    // The storage's flag ignores case; the control's asks for the case to match.
    _current->findTextInsIn(searched, texts, !caseSensitive, matches);
    // All matches are kept here and handed out in pages, so a continue request moves through them
    // without searching the storage again.
    _textIns.reset(std::move(matches));
    postTextInList(_textIns.page(count, true), kLocalHandle);
}

void LocalPlaybackClient::requestTextInListContinue(std::uint32_t count, bool forward) {
    if (_current == nullptr) {
        return;
    }
    postTextInList(_textIns.page(count, forward), kLocalHandle);
}

void LocalPlaybackClient::requestStorageList() {
    RemoteStorageList list;
    list.flag = false;
    // The answer is one fixed record item and does not depend on an open storage.
    list.items.push_back(RemoteStorageItem{RemoteStorageItem::kRecord, std::string()});
    postStorageList(list, kLocalHandle);
}

void LocalPlaybackClient::changeStorage(const std::string& name) {
    PlaybackClient::changeStorage(name);
    // The machine learns of the change before the notice is posted, so its state is already
    // updated when the notice is handled.
    machine().storageChanged();
    post(kPlaybackStorageChanged, kLocalHandle);
}

}  // namespace network

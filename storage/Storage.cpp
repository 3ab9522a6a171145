/*
 * Runs one paged storage as a unit: it ties a set of tracks to a superblock, a page cache, a
 * free-page allocator and a transaction handler. An open goes from handles to superblock, then to
 * a check, correction or rollback of the pages, and loads the tracks last; a close flushes,
 * unloads the tracks and lets go of the handles. Written records are numbered from a shared
 * counter and handed to their track, while pages come from allocatePage, which drops the oldest
 * records when none is free, and go out through savePage. The slot table is shared by all of this,
 * and pointers into it are cached, so a slot may change only together with connectTracks.
 */
#include "storage/Storage.h"

#include "storage/BadTrack.h"
#include "storage/EventTrack.h"
#include "storage/InfoTrack.h"
#include "storage/LogTrack.h"
#include "storage/MediaElement.h"
#include "storage/MediaTrack.h"
#include "storage/OndrelException.h"
#include "storage/PreEventTrack.h"
#include "storage/RecordingTable.h"
#include "storage/TextInTrack.h"
#include "storage/Timeline.h"
#include "storage/TimelineElement.h"
#include "storage/Track.h"
#include "storage/playback/ResultSet.h"

#include <algorithm>
#include <limits>

#include "foundation/Exception.h"
#include "foundation/Formatable.h"
#include "foundation/Trace.h"
#include "foundation/thread/Clock.h"
#include "storage/IRecordable.h"
#include "storage/IStorageListener.h"
#include "storage/TimelineElement.h"
#include "storage/aio/IoBackend.h"
#include "storage/aio/OverlayIo.h"
#include "storage/pager/IFreePageAllocator.h"
#include "storage/pager/Page.h"
#include "storage/pager/StorageEnvironment.h"
#include "storage/transaction/ITransactionHandler.h"
#include "storage/transaction/JournalingTransactionHandler.h"
#include "storage/transaction/Transaction.h"
#include "storage/util/StorageCorrector.h"
#include "storage/util/StorageDump.h"
#include "storage/util/StorageMigrator.h"
#include "storage/util/StorageUtility.h"

namespace storage {

namespace {

// Gives a value's text as a string for log lines. A caller may pass textOf(x).c_str() straight to
// a format call, because the temporary string lives until that whole statement ends.
std::string textOf(const foundation::IStringConvertable& object) {
    foundation::FormatableString sink;
    object.toString(sink);
    return sink.str();
}

// Clears a flag when the scope ends, however it ends.
class FlagScope {
public:
    // The end of the scope writes false, not the value the flag had before, so two scopes on the
    // same flag must not be nested.
    FlagScope(bool& flag, bool value) : _flag(flag) { _flag = value; }
    ~FlagScope() { _flag = false; }
    // A copy would clear the flag when it dies, while the original scope is still running.
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    // Held by reference, so the flag must outlive the scope object.
    bool& _flag;
};

}  // namespace

Storage::Storage() {
    _tracks[static_cast<std::size_t>(TrackSlot::Timeline)] = std::make_unique<Timeline>(*this);
    _tracks[static_cast<std::size_t>(TrackSlot::RecordingTable)] = std::make_unique<RecordingTable>(*this);
    _tracks[static_cast<std::size_t>(TrackSlot::Media)] = std::make_unique<MediaTrack>(*this);
    _tracks[static_cast<std::size_t>(TrackSlot::PreEvent)] = std::make_unique<PreEventTrack>(*this);
    _tracks[static_cast<std::size_t>(TrackSlot::Event)] = std::make_unique<EventTrack>(*this);
    _tracks[static_cast<std::size_t>(TrackSlot::TextIn)] = std::make_unique<TextInTrack>(*this);
    _tracks[static_cast<std::size_t>(TrackSlot::Log)] = std::make_unique<LogTrack>(*this);
    _tracks[static_cast<std::size_t>(TrackSlot::Info)] = std::make_unique<InfoTrack>(*this);
    _tracks[static_cast<std::size_t>(TrackSlot::Bad)] = std::make_unique<BadTrack>(*this);
    // Must follow the slot assignments: it casts what the slots hold at this moment and caches the
    // results.
    connectTracks(true);
}

// Refreshes the raw pointers that the recording path uses. They own nothing and hold only until a
// slot gets another track. A slot whose track is not of the wanted type yields null here, which
// the users of the pointers test for.
void Storage::viewSlots() {
    for (std::size_t slot = 0; slot < kTrackSlotCount; ++slot) {
        _dataTracks[slot] = dynamic_cast<Track*>(_tracks[slot].get());
    }
    _timeline = slotAs<Timeline>(TrackSlot::Timeline);
    _recordingTable = slotAs<RecordingTable>(TrackSlot::RecordingTable);
}

// With tableChanged set, the event track is given the table even if it already has dates, because
// those dates may belong to a table that has just been destroyed.
void Storage::connectTracks(bool tableChanged) {
    viewSlots();
    auto* events = slotAs<EventTrack>(TrackSlot::Event);
    // An event track plugged in with dates of its own keeps them.
    if (events != nullptr && (tableChanged || events->recordingDates() == nullptr)) {
        events->setRecordingDates(slotAs<RecordingTable>(TrackSlot::RecordingTable));
    }
}

// Turns an empty slot, or one holding a track of another type, into a kInvalidStorage exception.
// Code that can go on without the track calls slotAs and tests for null instead.
template <typename T>
T& Storage::requireSlot(TrackSlot slot) {
    T* found = slotAs<T>(slot);
    if (found == nullptr) {
        throw OndrelException(OndrelException::kInvalidStorage);
    }
    return *found;
}

std::unique_ptr<ResultSet> Storage::createResultSet() {
    return std::make_unique<ResultSet>(*this);
}

RecordingTable& Storage::recordingTable() {
    return requireSlot<RecordingTable>(TrackSlot::RecordingTable);
}

PreEventTrack& Storage::preEventTrack() {
    return requireSlot<PreEventTrack>(TrackSlot::PreEvent);
}

EventTrack& Storage::eventTrack() {
    return requireSlot<EventTrack>(TrackSlot::Event);
}

TextInTrack& Storage::textInTrack() {
    return requireSlot<TextInTrack>(TrackSlot::TextIn);
}

// ---- recording ----

Track& Storage::dataTrack(TrackSlot slot) {
    // Uses the view that viewSlots cached, so writing a record costs no dynamic_cast.
    Track* data = _dataTracks[static_cast<std::size_t>(slot)];
    if (data == nullptr) {
        throw OndrelException(OndrelException::kInvalidStorage);
    }
    return *data;
}

// The id is used up before the write, so a write that throws leaves a gap in the numbers. Media,
// pre-event and text-in records share the counter: with _timelineId at 41, this record gets 41 and
// the next one of any of the three kinds gets 42.
PagePosition Storage::writeMedia(MediaElement& element) {
    element.setId(_timelineId++);
    return dataTrack(TrackSlot::Media).write(element);
}

// Writes the timeline entry first and tells the recording table afterwards, because the table
// needs the filled entry and the position where it was written. A missing timeline is an error, a
// missing table is not.
PagePosition Storage::writeTimeline(const IRecordable& element, const PagePosition& position,
                                    TimelineElement& entry, bool updateTable) {
    if (_timeline == nullptr) {
        throw OndrelException(OndrelException::kInvalidStorage);
    }
    const PagePosition written = _timeline->write(element, position, entry);
    // A null position means no entry was placed, so the table must not hear of it.
    if (!written.isNull()) {
        if (RecordingTable* table = _recordingTable) {
            // Each placed entry is noted, but a table record is made only when updateTable is set.
            table->noteItem(entry);
            if (updateTable) {
                table->recordItem(entry, written);
            }
        }
    }
    // Runs after a null position too. The clock has no timer in this class; recording and flushing
    // are what move it forward.
    checkTimeChange();
    return written;
}

// Only a media element whose kind() is 0 asks for a table record. Other records are just noted by
// the table.
PagePosition Storage::writeTimelineEntry(const IRecordable& element, const PagePosition& position,
                                         TimelineElement& entry) {
    const auto* media = recordAs<MediaElement>(element);
    return writeTimeline(element, position, entry, media != nullptr && media->kind() == 0);
}

PagePosition Storage::writePreEvent(MediaElement& element) {
    element.setId(_timelineId++);
    return preEventTrack().write(element);
}

PagePosition Storage::writeTextIn(TextInElement& element) {
    element.setId(_timelineId++);
    // The section number has to be set before the write, since it travels with the element. It is
    // 0 when there is no recording table.
    element.setSectionNumber(recordingSectionId());
    return textInTrack().writeTextIn(element);
}

// Unlike the media, pre-event and text-in writes, this takes no number from _timelineId. With
// flush set, the current event page goes out at once instead of waiting for a later flush.
void Storage::writeEvent(EventElement& element, bool flush) {
    element.setRecordingSectionID(recordingSectionId());
    EventTrack& events = eventTrack();
    events.write(element);
    if (flush) {
        events.flushCurrentPage();
    }
}

// Marks a record on a pre-event page to be kept; releasePreEvent is the counterpart with the same
// arguments. Kept pages are committed by savePage when a timeline page is saved.
void Storage::keepPreEvent(const IRecordable& record, std::uint32_t page) {
    preEventTrack().keepRecord(record, page);
}

void Storage::releasePreEvent(const IRecordable& record, std::uint32_t page) {
    preEventTrack().releaseRecord(record, page);
}

void Storage::recordingSection(std::uint32_t sectionId) {
    recordingTable().startSection(sectionId);
}

// Answers 0 without a recording table, where recordingSection throws, so that event and text-in
// writes do not depend on the table for their section.
std::uint32_t Storage::recordingSectionId() {
    return _recordingTable != nullptr ? _recordingTable->currentSectionID() : 0;
}

void Storage::startNewTimelinePage() {
    // A page without entries takes the new section as it stands. Another page behind it would
    // leave an empty page inside the timeline, where readers take a page's first and last
    // entries as there.
    const Page* current = currentPageOf(PageType::Timeline);
    if (current != nullptr && current->itemCount() == 0) {
        return;
    }
    // Also reached when no timeline page is loaded, since currentPageOf answers null then.
    dataTrack(TrackSlot::Timeline).startNewPage();
}

// Null stands for three cases: a type without an entry in the list below, a track without a
// current page, and a page that is not loaded. A non-null result can therefore be read at once.
Page* Storage::currentPageOf(PageType type) {
    // Page types are objects compared with ==, not enum values, so a list of their addresses takes
    // the place of a switch.
    static constexpr std::pair<const PageType*, TrackSlot> kSlots[] = {
        {&PageType::Timeline, TrackSlot::Timeline}, {&PageType::RecordingTable, TrackSlot::RecordingTable},
        {&PageType::Event, TrackSlot::Event},       {&PageType::Media, TrackSlot::Media},
        {&PageType::PreEvent, TrackSlot::PreEvent}, {&PageType::TextIn, TrackSlot::TextIn}};
    for (const auto& [slotType, slot] : kSlots) {
        if (*slotType == type) {
            Page* page = track(slot).currentPage();
            return page != nullptr && page->isLoaded() ? page : nullptr;
        }
    }
    return nullptr;
}

// ---- queries ----

bool Storage::recordedInterval(foundation::Interval& interval) {
    // The query methods test validity before they touch a track. False means the storage could not
    // be asked and the output is unchanged; true with an empty output means nothing was found.
    if (!isValid()) {
        return false;
    }
    recordingTable().recordedInterval(interval);
    return true;
}

bool Storage::recordedIntervals(std::vector<foundation::Interval>& intervals) {
    if (!isValid()) {
        return false;
    }
    recordingTable().recordedIntervals(intervals);
    return true;
}

bool Storage::recordedDates(std::set<foundation::Date>& dates) {
    if (!isValid()) {
        return false;
    }
    recordingTable().recordedDates(dates);
    return true;
}

bool Storage::timeSlices(foundation::BitMask32 mask, const foundation::Interval& interval,
                         std::vector<RecordingTimeSlice>& slices) {
    if (!isValid()) {
        return false;
    }
    recordingTable().timeSlices(mask, interval, slices);
    return true;
}

bool Storage::findSections(foundation::BitMask32 mask, const foundation::Interval& interval,
                           std::vector<std::uint32_t>& sections) {
    if (!isValid()) {
        return false;
    }
    recordingTable().findSections(mask, interval, sections);
    return true;
}

bool Storage::eventCalendar(std::set<foundation::Date>& dates) {
    if (!isValid()) {
        return false;
    }
    eventTrack().calendarDates(dates);
    return true;
}

bool Storage::textInCalendar(std::set<foundation::Date>& dates) {
    if (!isValid()) {
        return false;
    }
    textInTrack().calendarDates(dates);
    return true;
}

bool Storage::eventElements(const EventQuery& query, std::uint32_t sectionId,
                            std::vector<EventElement>& results, bool continueSearch, bool& limited) {
    if (!isValid()) {
        return false;
    }
    eventTrack().elements(query, sectionId, results, continueSearch, limited);
    return true;
}

// For callers that do not need to know whether the result was cut short: the limited flag is
// dropped.
bool Storage::eventElements(const EventQuery& query, std::uint32_t sectionId,
                            std::vector<EventElement>& results, bool continueSearch) {
    bool limited = false;
    return eventElements(query, sectionId, results, continueSearch, limited);
}

bool Storage::findTextIns(const TextInQuery& query, std::uint32_t sectionId,
                          std::vector<TextInElement>& results, bool& limited) {
    if (!isValid()) {
        return false;
    }
    textInTrack().search(query, sectionId, results, limited);
    return true;
}

bool Storage::findTextIns(const TextInQuery& query, std::uint32_t sectionId,
                          std::vector<TextInElement>& results) {
    bool limited = false;
    return findTextIns(query, sectionId, results, limited);
}

bool Storage::findTextInsIn(const foundation::Interval& interval, const std::vector<std::string>& texts,
                            bool ignoreCase, std::vector<TextInElement>& results) {
    if (!isValid()) {
        return false;
    }
    textInTrack().searchTexts(interval, texts, ignoreCase, results);
    return true;
}

// 0 means there is no section, which is also the answer of a storage that is not valid.
std::uint32_t Storage::firstSectionID() {
    if (!isValid()) {
        return 0;
    }
    const std::uint32_t first = recordingTable().firstSectionID();
    // The table writes a section's first element once the recording's time moves on, and only
    // for video. A storage of a group that holds less than a second of its section, or only
    // the audio and text-in written before a camera's next key frame, holds that section all
    // the same: the group must be able to find it as its oldest, or never overwrite it.
    if (first == 0 && hasTrack(PageType::Timeline)) {
        // Example: the table answers 0, a timeline track exists and section 7 is being recorded,
        // so the result is 7.
        return recordingSectionId();
    }
    return first;
}

// Adds to what the set already holds, so a caller can collect over several storages, and the set
// removes duplicates. The result of findSections can be ignored: on a storage that is not valid,
// found stays empty and nothing is added.
void Storage::sectionsInInterval(const foundation::Interval& interval, std::set<std::uint32_t>& sections) {
    std::vector<std::uint32_t> found;
    findSections(foundation::BitMask32::allChannels(), interval, found);
    sections.insert(found.begin(), found.end());
}

// Only the start of the interval takes part in the search; its end is not compared here. The
// validity test comes first in the condition, so the table is not asked when it fails, and id is
// written only on success.
bool Storage::findFirstAtOrAfter(std::uint32_t sectionId, const foundation::Interval& interval,
                                 std::uint64_t& id) {
    RecordingTableElement element;
    if (!isValid() || !recordingTable().findFirstAtOrAfter(sectionId, foundation::BitMask32::allChannels(),
                                                           interval.from(), element, false)) {
        return false;
    }
    id = element.id();
    return true;
}

// Leaves values as it was when the info slot holds no InfoTrack.
void Storage::readRecorderDescription(std::map<std::string, std::string>& values) {
    if (auto* info = slotAs<InfoTrack>(TrackSlot::Info)) {
        info->getValues(values);
    }
}

bool Storage::readInfo(const std::string& key, std::string& value) {
    auto* info = slotAs<InfoTrack>(TrackSlot::Info);
    return info != nullptr && info->getValue(key, value);
}

Storage::~Storage() = default;

// The assignment destroys the old track at once, so references to it taken earlier are dead from
// here on. connectTracks then renews the cached pointers and, for a new recording table, the event
// track's link to it.
void Storage::setTrack(TrackSlot slot, std::unique_ptr<StorageTrack> track) {
    _tracks[static_cast<std::size_t>(slot)] = std::move(track);
    connectTracks(slot == TrackSlot::RecordingTable);
}

void Storage::pageSaving(Page& page, bool headerOnly) {
    for (IStorageListener* listener : listeners()) {
        listener->pageSaving(*this, page, headerOnly);
    }
}

void Storage::pageSaved(Page& page, bool headerOnly) {
    for (IStorageListener* listener : listeners()) {
        listener->pageSaved(*this, page, headerOnly);
    }
}

// Listeners are not owned. One that is added twice is called twice, and removeListener takes out
// both entries.
void Storage::addListener(IStorageListener& listener) {
    foundation::MutexLock lock(_listenerMutex);
    _listeners.push_back(&listener);
}

void Storage::removeListener(IStorageListener& listener) {
    foundation::MutexLock lock(_listenerMutex);
    std::erase(_listeners, &listener);
}

// Hands out a copy taken under the lock, so callbacks run without the lock and may add or remove
// listeners without a deadlock or a broken loop. The copy holds raw pointers: a listener removed
// during a round can still be called by that round and has to live until it ends.
std::vector<IStorageListener*> Storage::listeners() {
    foundation::MutexLock lock(_listenerMutex);
    return _listeners;
}

// Both counts are read before the loop, so each listener gets the same numbers even if one of them
// changes the storage.
void Storage::sendSpaceChanged() {
    const std::uint32_t free = freePageCount();
    const std::uint32_t count = pageCount();
    for (IStorageListener* listener : listeners()) {
        listener->spaceChanged(*this, free, count);
    }
}

// 0 also before an open or a format has fetched the allocator.
std::uint32_t Storage::freePageCount() {
    return _allocator != nullptr ? _allocator->freePageCount() : 0;
}

// ---- handles ----

bool Storage::openHandles(const std::string& path, StorageAccess access) {
    // Any access but ReadOnly tries for a write handle. Failing to get one is not yet an error:
    // Writable access gives up below, while the remaining access goes on with reading alone.
    if (access != StorageAccess::ReadOnly) {
        try {
            _writeOwned = openHandle(path, false);
        } catch (const foundation::SystemException&) {
            _writeOwned.reset();
        }
        _writeHandle = _writeOwned.get();
    }
    // Writable access reads and writes through one handle, so _readOwned stays empty and a null
    // write handle means failure.
    if (access == StorageAccess::Writable) {
        _readHandle = _writeHandle;
        return _writeHandle != nullptr;
    }
    // An exception from this call is not caught, unlike one from the write handle. It also leaves
    // open(), whose try block starts later.
    _readOwned = openHandle(path, true);
    _readHandle = _readOwned.get();
    return _readHandle != nullptr;
}

// Under an overlay, or with no handle, the size measured at the open is returned. Otherwise the
// handle is asked again, so a medium that has grown shows its new size.
std::uint64_t Storage::currentMediumSize() {
    if (_overlay != nullptr || _readHandle == nullptr) {
        return _mediumSize;
    }
    return _readHandle->size();
}

void Storage::syncWrites() {
    if (_writeHandle != nullptr && !isReadOnly()) {
        _writeHandle->sync();
    }
}

// The raw pointers are cleared first because they may point into any of the three owners. The
// overlay goes before the handles, since it was built on one of them.
void Storage::closeHandles() {
    _readHandle = nullptr;
    _writeHandle = nullptr;
    _overlay.reset();
    _readOwned.reset();
    _writeOwned.reset();
}

bool Storage::isGeometryValid(std::uint64_t regionSize, bool regionSizeKnown) {
    if (!_superBlock.isValid()) {
        return false;
    }
    // The lower bound of 1 keeps a block size of 0 from causing a division by zero in the modulo
    // below.
    const std::uint32_t block = std::max<std::uint32_t>(ioMinBlockSize(), 1);
    const std::uint64_t dataOffset = _superBlock.dataOffset();
    // The data must start behind the superblock and on a block boundary. With blocks of 4096
    // bytes, an offset of 10000 is refused, because 10000 % 4096 leaves 1808.
    if (dataOffset < superblock_layout::kSize || dataOffset % block != 0) {
        return false;
    }
    if (regionSizeKnown) {
        // The page count is widened before the multiplication, as the product easily passes 32
        // bits: 2,000,000 pages of 65,536 bytes are 131,072,000,000 bytes.
        const std::uint64_t end =
            dataOffset + std::uint64_t{_superBlock.pageCount()} * _superBlock.pageSize();
        if (end > regionSize) {
            return false;
        }
    }
    return true;
}

// ---- open, close, format ----

bool Storage::open(const std::string& path, StorageAccess access, int mode) {
    // A storage that is still open is flushed and closed first. On one that holds no handle, close
    // returns at once.
    close(true);
    _path = path;
    _needsRepair = false;
    if (!openHandles(path, access)) {
        return false;
    }
    _storageSize = storageSize();
    _mediumSize = _readHandle->size();
    _allocator = &freePageAllocator();
    _handler = &transactionHandler();
    // Mode 0 only looks, as does a read-only storage in any mode. For the others, mode 1 makes the
    // correction run with false and any other value with true.
    const bool checkOnly = isReadOnly() || mode == 0;
    try {
        // A read-only storage gets no write handle at all: it cannot write by mistake.
        _superBlock.read(_readHandle, _writeHandle, storageOffset(), ioMinBlockSize());
        // The handles and the size stay for a following format.
        if (!isGeometryValid(_storageSize, isRegionSizeKnown())) {
            return false;
        }
        // A track list that names no page of the storage is refused before anything is written.
        if (!_superBlock.isTrackAreaValid()) {
            return false;
        }
        // While set, the flag keeps log lines out of the log track, so a look writes nothing
        // through the log. The scope clears it on the early returns and on exceptions too.
        FlagScope looking(_checkOnlyOpen, checkOnly);
        _trackList.load(_superBlock);
        _pageCache.setSuperBlock(&_superBlock);
        _pageCache.setMonitor(this);
        _allocator->init(*this);
        _handler->init(*this);
        foundation::FormatableString line;
        line.format("[OPEN] %s time_stamp_basis = %u", path.c_str(), _superBlock.timeStampBasis());
        logInfo(line.str(), false);
        // Only an open that repairs migrates: one that looks reads a version-2 storage as it is.
        if (!checkOnly) {
            const std::uint32_t storedVersion = _superBlock.version();
            storageMigrator().migrateChain(*this);
            if (_superBlock.version() != storedVersion) {
                // The handler found no journal below version 3; now the storage keeps one.
                _handler->init(*this);
            }
        }
        // Stays true on the branch that only rolls back, because nothing is checked there.
        bool usable = true;
        {
            // The inner block ends this corrector before repairInMemory exchanges the handles and
            // empties the page cache.
            StorageCorrector corrector(*this);
            if (checkOnly) {
                // Records a crash left unindexed play only after the recovery indexes them: a
                // look must show them as the repair will.
                usable = corrector.check() && !(_repairOnOpen && corrector.holdsUnindexedRecords());
            } else if (_repairOnOpen) {
                usable = corrector.correct(mode != 1);
            } else {
                // Without repair on open, only an interrupted transaction is undone; the pages are
                // taken as they are.
                corrector.rollbackTransaction();
            }
        }
        // A failed look gets a second chance on a repaired view in memory. With no write handle
        // the open then succeeds and reads from that view. With one it fails, and _needsRepair
        // tells the caller why.
        if (!usable && checkOnly && _repairOnOpen) {
            _needsRepair = repairInMemory();
            // A caller that holds a write handle means to write next: it must repair first.
            usable = _needsRepair && _writeOwned == nullptr;
        }
        if (!usable) {
            logError(_needsRepair ? "[OPEN FAIL] needs repair" : "[OPEN FAIL] corrupted", true);
            _superBlock.reset();
            return false;
        }
        if (!checkOnly && _repairOnOpen) {
            // The repair hands pages back at the end of the list: tidy it now, so that the
            // next open finds nothing left to rewrite.
            _allocator->init(*this);
            _allocator->flush();
        }
        _corrupted = false;
        // Taken after any correction, so that new records are numbered on from the records that
        // are left.
        _timelineId = StorageCorrector(*this).nextTimelineId();
        const char* refusal = loadTracksOrRefusal();
        if (refusal != nullptr && checkOnly && _repairOnOpen && !_needsRepair) {
            // The check passed, yet a track cannot take up its pages: the repair runs in memory,
            // as for a storage the check refuses.
            _needsRepair = repairInMemory();
            // Three outcomes: a repair that failed keeps the first refusal, one that worked beside
            // a write handle becomes "needs repair", and one that worked without a write handle
            // lets the tracks load again from the view.
            if (!_needsRepair || _writeOwned != nullptr) {
                refusal = _needsRepair ? "[OPEN FAIL] needs repair" : refusal;
            } else {
                // The repair may have changed which record is the last, so the next id is worked
                // out anew before the tracks load.
                _timelineId = StorageCorrector(*this).nextTimelineId();
                refusal = loadTracksOrRefusal();
            }
        }
        if (refusal != nullptr) {
            // The handles stay open after this refusal, so that a format can follow. Only an
            // exception closes them, further down.
            refuseOpen(refusal);
            return false;
        }
        if (!checkOnly) {
            // The repair's writes reach the medium before the open reports the storage usable.
            syncWrites();
        }
        dumpStorage(_superBlock);
        // Stops the clock of an earlier use, so it has to come before startClock.
        resetState();
        startClock();
        return true;
    } catch (const foundation::Exception&) {
        // The tracks are unloaded while the handles still exist; only then are the handles closed.
        // The plain throw passes on the exception with its own type.
        unload();
        closeHandles();
        throw;
    }
}

// Repairs the storage in an overlay over the read handle and then binds it again for reading only.
// It returns whether the correction succeeded. The medium is not changed, and in both cases the
// read handle is left pointing at the overlay.
bool Storage::repairInMemory() {
    logInfo("[OPEN] needs repair: the repair runs in memory only", false);
    // Allocator, handler and cache hold what was read before the overlay existed. They are emptied
    // here and filled again by bindHandles.
    _handler->close();
    _allocator->close();
    _pageCache.clear();
    // Must be built while _readHandle still names the real handle, because the overlay takes its
    // unchanged data from there.
    _overlay = std::make_unique<OverlayIo>(*_readHandle);
    _readHandle = _overlay.get();
    _writeHandle = _overlay.get();
    bool repaired = false;
    try {
        // The repair runs as the repairing open runs it; its writes stay in the view.
        _checkOnlyOpen = false;
        bindHandles();
        StorageCorrector corrector(*this);
        repaired = corrector.correct(true);
        if (repaired) {
            _allocator->init(*this);
            _allocator->flush();
        }
    } catch (const foundation::Exception& error) {
        // A failed repair is only logged. The false result then makes the open refuse the storage.
        foundation::FormatableString line;
        error.toString(line);
        logError(line.str(), false);
    }
    try {
        // The log track took the repair's lines: it lets go of its pages before they go.
        unloadTracks(true);
    } catch (const foundation::Exception& error) {
        foundation::traceObject(&error);
    }
    // From here the storage only reads, from the view: nothing may be written, not even there.
    _checkOnlyOpen = true;
    // The second round of closing and binding drops the state that the repair built up, so what is
    // read later comes from the repaired view as it would from a medium.
    _handler->close();
    _allocator->close();
    _pageCache.clear();
    _writeHandle = nullptr;
    bindHandles();
    return repaired;
}

// The superblock is read first because the track list is loaded from it. repairInMemory calls this
// twice: with the overlay as write handle for the repair, and with a null write handle afterwards.
void Storage::bindHandles() {
    _superBlock.read(_readHandle, _writeHandle, storageOffset(), ioMinBlockSize());
    _trackList.load(_superBlock);
    _allocator->init(*this);
    _handler->init(*this);
}

// Example: a last timeline element with id 99 gives 100. Without a timeline, or when its last
// element cannot be read, the superblock's first id is used.
std::uint64_t Storage::nextTimelineId() {
    StorageUtility utility(*this);
    TimelineElement last;
    if (_trackList.contains(PageType::Timeline) && utility.readLastElement(PageType::Timeline, last)) {
        return last.id() + 1;
    }
    return _superBlock.firstTimelineId();
}

// Each stage has its own try block, so a failure in one does not keep the later ones from running.
// It only turns the result to false. Closing a storage that holds no read handle counts as
// success.
bool Storage::close(bool flush) {
    if (_readHandle == nullptr) {
        return true;
    }
    bool ok = true;
    // Without a valid superblock there is nothing to write pages against, so the flush is left out
    // whatever the caller asked.
    bool flushing = flush && _superBlock.isValid();
    try {
        if (flushing) {
            foundation::FormatableString line;
            // Logged before the flush, so that the line itself still belongs to this session.
            line.format("[%s, CLOSE] flush = %s", _path.c_str(), "true");
            logInfo(line.str(), true);
            // The explicit this is needed because the parameter hides the method of the same name.
            this->flush();
        }
    } catch (const foundation::Exception&) {
        ok = false;
        // After a failed flush the tracks are closed without writing.
        flushing = false;
    }
    try {
        if (_allocator != nullptr) {
            _allocator->close();
        }
        if (_handler != nullptr) {
            _handler->close();
        }
    } catch (const foundation::Exception&) {
        ok = false;
    }
    try {
        // The call stands before && so that the tracks are closed even if ok is already false.
        ok = unloadTracks(flushing) && ok;
    } catch (const foundation::Exception&) {
        ok = false;
    }
    if (flushing && ok) {
        // A storage reported closed whole is on the medium: a backup container's last pages
        // survive a drive pulled right after the report.
        try {
            syncWrites();
        } catch (const foundation::Exception&) {
            ok = false;
        }
    }
    _pageCache.clear();
    _superBlock.reset();
    resetState();
    // Must follow resetState, which sets the flag to false.
    _corrupted = true;
    closeHandles();
    return ok;
}

// Cleans up after a failure. The tracks are closed without a flush, so no half-loaded state is
// written. The handles are left to the caller.
void Storage::unload() {
    _corrupted = true;
    _superBlock.reset();
    try {
        unloadTracks(false);
    } catch (const foundation::Exception&) {
        // Unloading after a failure: the first exception is the one to report.
    }
}

// Shared by open, format and close. It clears the corrupted mark, so close has to set that again
// afterwards.
void Storage::resetState() {
    _corrupted = false;
    _clock.stop();
}

void Storage::writeFormat(const FormatParameters& parameters) {
    if (_readHandle == nullptr || _writeHandle == nullptr) {
        throw foundation::SystemException(EBADF);
    }
    // The old superblock is read before it is replaced, to learn whether the storage was in use.
    // If it was, numbering goes on from _timelineId, say 500, so that ids are not given out twice;
    // otherwise it starts at 1.
    _superBlock.read(_readHandle, _writeHandle, storageOffset(), ioMinBlockSize());
    const std::uint64_t firstTimelineId = _superBlock.isValid() ? _timelineId : 1;
    // Zero needs its own test, because 0 % 4096 is 0 and would pass. A page size of 65536 is
    // accepted, 6000 is refused.
    if (parameters.pageSize == 0 || parameters.pageSize % 4096 != 0) {
        throw foundation::SystemException(EINVAL);
    }
    const std::uint32_t pages = SuperBlock::pageCountFor(_storageSize, parameters.pageSize);
    if (pages == 0) {
        // The region cannot hold one page.
        throw foundation::SystemException(ENOSPC);
    }
    _superBlock.format(parameters, pages, firstTimelineId);
    _timeStampBasis = _superBlock.timeStampBasis();
    // format() starts the clock again once the tracks are loaded. Until then storeClock leaves the
    // new superblock's time alone.
    _clock.stop();
    _pageCache.setSuperBlock(&_superBlock);
    _pageCache.setMonitor(this);
    _allocator = &freePageAllocator();
    _allocator->format(*this);
    _handler = &transactionHandler();
    _handler->init(*this);
    _trackList.load(_superBlock);
    _superBlock.flush();
}

// Listeners get formatFinished on failure as well as on success, so whatever they began at
// formatStarted can be ended. On failure they hear it before the exception goes on.
void Storage::format(const FormatParameters& parameters) {
    for (IStorageListener* listener : listeners()) {
        listener->formatStarted(*this);
    }
    try {
        writeFormat(parameters);
        // Drops the page from before the format without writing it. The next log line then loads
        // the log track from the new track list.
        track(TrackSlot::Log).close(false);
        foundation::FormatableString line;
        line.format("[FORMAT-%s] id: %s, page_size: %u, desc: %s", textOf(parameters.recorderType).c_str(),
                    textOf(parameters.repositoryId).c_str(), parameters.pageSize,
                    parameters.description.c_str());
        logInfo(line.str(), true);
        if (!parameters.recorderDescription.empty()) {
            StorageTrack& info = track(TrackSlot::Info);
            info.close(false);
            TrackListItem item;
            // A last page of 0 tells the track that it has no page yet.
            info.init(_trackList.find(PageType::Info, item) ? item.lastPage() : 0);
            for (const auto& [key, value] : parameters.recorderDescription) {
                // The values are put without a flush; one flush after the loop writes them
                // together.
                writeInfo(key, value, false);
            }
            info.flushCurrentPage();
        }
        // Closes the tracks without writing and loads them again, so that no page or id from
        // before the format remains in them.
        unloadTracks(false);
        loadTracks();
        resetState();
        startClock();
    } catch (const foundation::Exception&) {
        unload();
        for (IStorageListener* listener : listeners()) {
            listener->formatFinished(*this);
        }
        throw;
    }
    for (IStorageListener* listener : listeners()) {
        listener->formatFinished(*this);
    }
}

// ---- tracks ----

bool Storage::unloadTracks(bool flush) {
    static constexpr TrackSlot kOrder[] = {TrackSlot::Timeline, TrackSlot::RecordingTable, TrackSlot::Media,
                                           TrackSlot::PreEvent, TrackSlot::Event,          TrackSlot::Log,
                                           TrackSlot::Info,     TrackSlot::TextIn,         TrackSlot::Bad};
    bool ok = true;
    for (TrackSlot slot : kOrder) {
        // close stands before && so that each track is closed even after one has reported failure.
        ok = track(slot).close(flush) && ok;
    }
    return ok;
}

// Returns null when the tracks are loaded, otherwise the log line for the refusal. The text is a
// literal, so nobody has to free it. Only the two codes named below become a refusal; other
// exceptions go on to open(), which closes the handles.
const char* Storage::loadTracksOrRefusal() {
    try {
        loadTracks();
        return nullptr;
    } catch (const OndrelException& error) {
        // A page a track cannot take up, or a full bad-page register, is a corrupt storage:
        // the open answers as it does for one the correction refuses.
        if (error.getCode() != OndrelException::kStorageCorrupted &&
            error.getCode() != OndrelException::kBadPageFull) {
            throw;
        }
        foundation::tracePrintf("[OPEN] a track refused its pages: code %d", error.getCode());
        try {
            unloadTracks(false);
        } catch (const foundation::Exception&) {
            // Unloading after a failure: the refusal is the one to report.
        }
        return error.getCode() == OndrelException::kBadPageFull ? "[OPEN FAIL] bad page list full"
                                                                : "[OPEN FAIL] corrupted";
    }
}

// The refusal may be logged to a storage that is itself damaged. An exception from that goes to
// the trace only, so open() can still answer false.
void Storage::refuseOpen(const char* refusal) {
    try {
        logError(refusal, true);
    } catch (const foundation::Exception& error) {
        foundation::tracePrintf("[OPEN] the refusal could not be logged: %s", error.getMessage());
    }
    unload();
}

void Storage::loadTracks() {
    _trackList.load(_superBlock);
    // The log track is missing from this order because log() loads it when the first line is
    // written to it.
    static constexpr std::pair<TrackSlot, const PageType*> kOrder[] = {
        {TrackSlot::Timeline, &PageType::Timeline}, {TrackSlot::RecordingTable, &PageType::RecordingTable},
        {TrackSlot::Media, &PageType::Media},       {TrackSlot::Event, &PageType::Event},
        {TrackSlot::PreEvent, &PageType::PreEvent}, {TrackSlot::Info, &PageType::Info},
        {TrackSlot::TextIn, &PageType::TextIn},     {TrackSlot::Bad, &PageType::Bad}};
    // The page size has to be known before init runs in the loop below. A track in this slot that
    // is not a BadPageTrack is left alone.
    if (auto* bad = dynamic_cast<BadPageTrack*>(&track(TrackSlot::Bad))) {
        bad->setPageSize(pageSize());
    }
    for (const auto& [slot, type] : kOrder) {
        TrackListItem item;
        track(slot).init(_trackList.find(*type, item) ? item.lastPage() : 0);
    }
    if (_superBlock.freePageNumber() != 0) {
        sendSpaceChanged();
    }
}

// Removes the records that belong to timeline entries already gone. The timeline itself is not in
// the list, since its own first page is dropped by the caller, which derives the limit from what
// is left.
void Storage::overwriteTracksBefore(std::uint64_t timelineId) {
    for (TrackSlot slot : {TrackSlot::Media, TrackSlot::PreEvent, TrackSlot::RecordingTable, TrackSlot::Event,
                           TrackSlot::TextIn}) {
        track(slot).overwrite(timelineId);
    }
}

// Info, log and bad-page tracks are not recordings and stay.
void Storage::overwriteAllTracks() {
    for (TrackSlot slot : {TrackSlot::Timeline, TrackSlot::RecordingTable, TrackSlot::Media,
                           TrackSlot::PreEvent, TrackSlot::Event, TrackSlot::TextIn}) {
        track(slot).clear();
    }
}

void Storage::flushTracks() {
    for (TrackSlot slot : {TrackSlot::Info, TrackSlot::Media, TrackSlot::Timeline, TrackSlot::RecordingTable,
                           TrackSlot::PreEvent, TrackSlot::Event, TrackSlot::TextIn}) {
        track(slot).flushCurrentPage();
    }
    // The clock is stored between the pages and the header, so the header that goes out carries
    // the current time.
    storeClock();
    if (!isReadOnly()) {
        _superBlock.flushHeader();
    }
}

void Storage::flush() {
    // Comes before flushTracks, so that whatever the table still adds when the recording finishes
    // goes out with its page.
    if (auto* table = slotAs<RecordingTable>(TrackSlot::RecordingTable)) {
        table->finishRecording();
    }
    flushTracks();
    checkTimeChange();
}

bool Storage::writeInfo(std::string_view key, std::string_view value, bool flush) {
    // An existing info track can take the value, but a new one needs a page first.
    if (!_trackList.contains(PageType::Info) && freePageCount() == 0) {
        foundation::tracePrintf("CAN'T WRITE INFO: there is no page to write.");
        return false;
    }
    StorageTrack& info = track(TrackSlot::Info);
    info.putInfo(key, value);
    // True is only possible with flush set. Without it the result is false although the value has
    // been put, so callers that collect values must not read it as a failure.
    return flush ? info.flushCurrentPage() : false;
}

void Storage::recordingSectionChanged(std::uint32_t sectionId) {
    foundation::FormatableString line;
    line.format("Storage::recordingSectionChanged(): %u", sectionId);
    log(line.str(), 2, true);
    // Media goes out before the timeline, whose entries point into the media pages.
    track(TrackSlot::Media).flushCurrentPage();
    track(TrackSlot::Timeline).flushCurrentPage();
    for (IStorageListener* listener : listeners()) {
        listener->recordingSectionChanged(*this, sectionId);
    }
}

// Leaves id unchanged when there is no timeline or its first element cannot be read, so the caller
// should set a default.
void Storage::firstTimelineEntryId(std::uint64_t& id) {
    StorageUtility utility(*this);
    TimelineElement first;
    if (_trackList.contains(PageType::Timeline) && utility.readFirstElement(PageType::Timeline, first)) {
        id = first.id();
    }
}

void Storage::removeTrack(PageType type) {
    _trackList.remove(type);
    for (IStorageListener* listener : listeners()) {
        listener->trackRemoved(*this, type);
    }
}

void Storage::setTrackFirst(PageType type, std::uint32_t page, std::uint32_t checksum) {
    _trackList.setFirst(type, page, checksum);
}

void Storage::setTrackLast(PageType type, std::uint32_t page, std::uint32_t checksum) {
    _trackList.setLast(type, page, checksum);
}

// For a type already in the list only the last page moves on, and its first page stays. A new type
// gets its own entry.
void Storage::registerTrackPage(const Page& page) {
    if (_trackList.contains(page.type())) {
        _trackList.setLast(page.type(), page.pageNumber(), page.checksum());
    } else {
        _trackList.add(page.type(), 0xFFFFFFFFu, page.pageNumber(), page.checksum());
    }
}

// The bad page is recorded first, whatever happens to the links. True requires both steps to
// succeed, and the links are followed even when the recording failed.
bool Storage::changeOtherTrackInfo(PageType type, std::uint32_t badPage, std::uint32_t previousPage,
                                   std::uint32_t nextPage, std::uint32_t nextChecksum, bool registerOnly) {
    const bool recorded = addBadPage(badPage);
    if (registerOnly) {
        foundation::tracePrintf("registerOnly");
        return recorded;
    }
    return followReplacedPage(type, badPage, previousPage, nextPage, nextChecksum) && recorded;
}

// Moves each reference to the bad page over to its replacement. Timeline entries point to media,
// pre-event and text-in pages, events and the table point to timeline pages, and the table points
// to its own pages. Example: when media page 12 is replaced by 40, the timeline entries naming 12
// must name 40.
bool Storage::followReplacedPage(PageType type, std::uint32_t badPage, std::uint32_t previousPage,
                                 std::uint32_t nextPage, std::uint32_t nextChecksum) {
    if (!_trackList.contains(type)) {
        foundation::FormatableString line;
        line.format("%s can findTrack %s", "Storage::changeOtherTrackInfo", type.text().c_str());
        logError(line.str(), true);
        return false;
    }
    // No previous page means the bad page was the first of its track, so the track list has to
    // name the new one.
    if (previousPage == 0) {
        _trackList.setFirst(type, nextPage, nextChecksum);
    }
    if (type == PageType::Media || type == PageType::PreEvent || type == PageType::TextIn) {
        track(TrackSlot::Timeline).repointPage(badPage, nextPage);
    } else if (type == PageType::Timeline) {
        if (_trackList.contains(PageType::Event)) {
            track(TrackSlot::Event).changeTimelineInfo(badPage, nextPage, previousPage);
        }
        track(TrackSlot::RecordingTable).changeTimelineInfo(badPage, nextPage, previousPage);
    } else if (type == PageType::RecordingTable) {
        track(TrackSlot::RecordingTable).repointPage(badPage, nextPage);
    }
    return true;
}

// Only ever raises the counter: at 100, a call with 80 leaves 100, so ids already given out do not
// come back.
void Storage::raiseTimelineId(std::uint64_t id) {
    _timelineId = std::max(_timelineId, id);
}

// ---- pages ----

bool Storage::maximumAgeReached() {
    // A maximum age of 0 or less switches the limit off.
    return _maximumAge > 0 && isOlderThan(_timeStampBasis, static_cast<std::uint32_t>(_maximumAge));
}

bool Storage::isOlderThan(std::uint32_t basis, std::uint32_t seconds) {
    StorageTrack& timeline = track(TrackSlot::Timeline);
    // A first id of 0 means the timeline has no entry, so there is no age to measure.
    if (timeline.firstItemID() == 0) {
        return false;
    }
    // Example: a basis of 5000 and a first page from 1000 differ by 4000 seconds, which is older
    // than a limit of 3600.
    return basis - timeline.firstPageTimeStampBasis() > seconds;
}

bool Storage::timelineSpansPages() {
    TrackListItem item;
    if (_superBlock.findTrack(PageType::Timeline, item) && !item.isSinglePage()) {
        return true;
    }
    // The superblock learns of a new last page only when that page is saved; the in-memory
    // list knows it at once. Without it a two-page timeline counts as one, and every track
    // is cleared, the frame being written included.
    return _trackList.find(PageType::Timeline, item) && !item.isSinglePage();
}

// Makes room before it takes a page, either because none is free or because the oldest recording
// has passed its age limit. It returns 0 when there is no allocator. Listeners are told after the
// allocation, so the count they get already leaves out the new page.
std::uint32_t Storage::allocatePage() {
    if (maximumAgeReached() || freePageCount() == 0) {
        overwrite();
    }
    const std::uint32_t page = _allocator != nullptr ? _allocator->allocate() : 0;
    sendSpaceChanged();
    return page;
}

// Drops the oldest timeline page and then all records before the first remaining entry, so the
// tracks lose the same stretch of time. A timeline of a single page cannot give one up, so all
// recordings go.
void Storage::overwrite() {
    const std::uint32_t started = foundation::getTickCount();
    const std::uint32_t before = freePageCount();
    if (timelineSpansPages()) {
        StorageTrack& timeline = track(TrackSlot::Timeline);
        timeline.dropFirstPage();
        // A timeline left without an entry (a storage group starts a member's new section on a
        // new, empty page) indexes none of the older records: they all go, as when the timeline
        // is one page. Its ID of 0 would keep them all, and a container's media track, which
        // finds its new first page through the timeline, would call the storage corrupted.
        const std::uint64_t first = timeline.firstItemID();
        // Example: if the timeline now starts at id 1200, the other tracks are asked to drop what
        // lies before 1200.
        overwriteTracksBefore(first != 0 ? first : std::numeric_limits<std::uint64_t>::max());
    } else {
        overwriteAllTracks();
    }
    if (_allocator != nullptr) {
        _allocator->compact();
    }
    foundation::tracePrintf("OVERWRITE: %u pages removed (%u msec)", freePageCount() - before,
                            foundation::tickDifference(started, foundation::getTickCount()));
}

// Counts the tracks whose current page cannot take the element, as each of them would need a new
// page. Example: timeline and media are full and the table still fits, so two pages are needed and
// one free page is not enough.
bool Storage::hasSpaceFor(PageType type, const IRecordable& element) {
    std::uint32_t needed = 0;
    if (!track(TrackSlot::Timeline).fits(element)) {
        ++needed;
    }
    // The table is counted only for elements that mark page channels.
    if (element.marksPageChannels() && !track(TrackSlot::RecordingTable).fits(element)) {
        ++needed;
    }
    if (type == PageType::Media && !track(TrackSlot::Media).fits(element)) {
        ++needed;
    } else if (type == PageType::PreEvent && !track(TrackSlot::PreEvent).fits(element)) {
        ++needed;
    } else if (type == PageType::TextIn && !track(TrackSlot::TextIn).fits(element)) {
        ++needed;
    }
    return freePageCount() >= needed;
}

// Stricter than hasSpaceFor: the recording table is counted whether or not the element marks page
// channels.
bool Storage::hasSpaceForMedia(const IRecordable& element) {
    std::uint32_t needed = 0;
    for (TrackSlot slot : {TrackSlot::Timeline, TrackSlot::RecordingTable, TrackSlot::Media}) {
        if (!track(slot).fits(element)) {
            ++needed;
        }
    }
    return freePageCount() >= needed;
}

bool Storage::registerBadPage(Page& page, bool inTransaction) {
    static_cast<void>(page);
    static_cast<void>(inTransaction);
    return false;
}

// Writes one page together with what must go before it. A timeline page first sends out the table,
// the kept pre-event pages and the text-in page, so that it does not reach the medium ahead of
// them.
void Storage::savePage(Page& page) {
    storeClock();
    const PageType type = page.type();
    if (type == PageType::Timeline) {
        track(TrackSlot::RecordingTable).flushCurrentPage();
        if (auto* preEvents = slotAs<PreEventTrack>(TrackSlot::PreEvent);
            preEvents != nullptr && preEvents->isLoaded()) {
            // Commits kept pre-event pages with the last id on this timeline page as the limit.
            preEvents->commitKeptPages(page.lastItemID());
        }
        track(TrackSlot::TextIn).flushCurrentPage();
        if (_allocator != nullptr) {
            _allocator->dump();
        }
        dumpTrackInfo(_superBlock);
        foundation::tracePrintf(" PATH : %s", _path.c_str());
    } else if (type == PageType::PreEvent) {
        try {
            // Pre-event pages are saved directly and return before the test for free pages below.
            page.syncSaveDirty();
        } catch (const foundation::Exception&) {
            if (!registerBadPage(page, false)) {
                throw;
            }
        }
        return;
    }
    // A page that the allocator still records as free is saved inside a transaction; any other
    // page is saved on its own. If the save throws, the transaction object is destroyed without a
    // commit.
    if (_allocator != nullptr && _allocator->isRecordedFree(page.pageNumber())) {
        try {
            PageFlushTransaction transaction(*this, page);
            transaction.commit();
        } catch (const foundation::Exception&) {
            if (!registerBadPage(page, true)) {
                throw;
            }
        }
        return;
    }
    try {
        page.syncSaveDirty();
    } catch (const foundation::Exception&) {
        if (!registerBadPage(page, false)) {
            throw;
        }
    }
}

// ---- log and clock ----

void Storage::log(std::string_view text, int level, bool flush) {
    // The line goes into the log track only if the storage may be written, track logging is on, no
    // look is under way and the superblock has the log ability. The trace gets it in any case.
    if (!isReadOnly() && _logToTrack && !_checkOnlyOpen && _superBlock.isAbleTo(OndrelAbility::StorageLog)) {
        // Starting a log track takes a page, so with none free the line goes to the trace alone.
        if (!_trackList.contains(PageType::Log) && freePageCount() == 0) {
            foundation::tracePrintf("CAN'T LOG: there is no log page and no free page also.");
        } else {
            StorageTrack& logTrack = track(TrackSlot::Log);
            // Loaded on first use, because loadTracks leaves the log track out.
            if (!logTrack.isLoaded()) {
                TrackListItem item;
                logTrack.init(_trackList.find(PageType::Log, item) ? item.lastPage() : 0);
            }
            logTrack.appendLog(level, text, flush);
        }
    }
    // A string_view need not end in a zero byte, so the length is passed along with the pointer.
    foundation::tracePrintf("<ONDREL LOG: %.*s>", static_cast<int>(text.size()), text.data());
}

// Carries the seconds count on across the time the storage was closed. Example: a stored basis of
// 1000 with a boot time of 12:00:00, opened at 12:10:00, gives 1600.
void Storage::startClock() {
    if (!_superBlock.isAbleTo(OndrelAbility::TimeStampBasis)) {
        return;
    }
    const foundation::DateTime now = StorageEnvironment::current().utcNow();
    std::uint32_t basis = _superBlock.timeStampBasis();
    const foundation::DateTime boot = _superBlock.bootTime();
    if (boot.lessThan(now)) {
        const std::int64_t difference = now.secondsSince(boot);
        basis += static_cast<std::uint32_t>(difference);
        foundation::FormatableString line;
        line.format("[OPEN] diff_time_stamp = %d", static_cast<int>(difference));
        logInfo(line.str(), true);
    } else {
        // When the system time is not past the stored one, the basis stays as it is, so the count
        // does not run backwards.
        logInfo("[OPEN] boot_time (" + textOf(boot) + ") >= current_time (" + textOf(now) + ")", true);
    }
    // Time and basis are stored as a pair, since the next start works out its difference from
    // both.
    _superBlock.setBootTime(now, basis);
    _timeStampBasis = basis;
    _clock.start(basis, TimeStampClock::kToleranceSeconds);
}

// With the clock stopped the stored pair is kept, because clockTime has no running value to give.
void Storage::storeClock() {
    if (_clock.isRunning()) {
        _superBlock.setBootTime(_clock.clockTime(), _timeStampBasis);
    }
}

void Storage::checkTimeChange() {
    if (!_clock.isRunning()) {
        return;
    }
    bool changed = false;
    // advance returns the current basis and reports through changed whether the time was altered.
    _timeStampBasis = _clock.advance(changed);
    if (changed) {
        storeClock();
        // The header is written at once, so that the new time is stored without waiting for the
        // next flush.
        if (!isReadOnly()) {
            _superBlock.flushHeader();
        }
        logInfo("[TIME CHANGE] " + textOf(_clock.clockTime()), false);
    }
}

// Takes over a basis from outside in place of the one startClock works out. The clock is started
// before the superblock is set, because the stored time is read from the clock.
void Storage::adoptTimeStampBasis(std::uint32_t basis) {
    _timeStampBasis = basis;
    _clock.start(basis, TimeStampClock::kToleranceSeconds);
    _superBlock.setBootTime(_clock.clockTime(), basis);
}

}  // namespace storage

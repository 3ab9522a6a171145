#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/BitMask.h"
#include "foundation/Date.h"
#include "foundation/Interval.h"
#include "foundation/UniqueID.h"
#include "foundation/thread/Mutex.h"
#include "storage/PagePosition.h"
#include "storage/StorageTrack.h"
#include "storage/TimeStampClock.h"
#include "storage/TrackList.h"
#include "storage/pager/FormatParameters.h"
#include "storage/pager/IPageCacheMonitor.h"
#include "storage/pager/PageCache.h"
#include "storage/pager/SuperBlock.h"
#include "storage/util/IPagedStorage.h"

namespace storage {

class EventElement;
class EventTrack;
class IFreePageAllocator;
class IOverwritePreparer;
class IRecordable;
class IStorageListener;
class ITransactionHandler;
class IoBackend;
class MediaElement;
class Page;
class PreEventTrack;
class RecordingTable;
class ResultSet;
class TextInElement;
class TextInTrack;
class Timeline;
class TimelineElement;
class Track;
struct EventQuery;
struct RecordingTimeSlice;
struct TextInQuery;

// How an open may use the medium.
enum class StorageAccess {
    Writable,            // one handle, which must open for writing
    WritableIfPossible,  // a read handle, and a write handle when the medium allows one
    ReadOnly,            // a read handle only: the storage never writes
};

// The nine tracks of a storage, in the order of the track table.
enum class TrackSlot : std::size_t {
    Timeline,
    RecordingTable,
    Media,
    PreEvent,
    Event,
    TextIn,
    Log,
    Info,
    Bad,
};
inline constexpr std::size_t kTrackSlotCount = 9;

// The abstract base of every recording storage. It owns the superblock, the page cache, the
// in-memory track list, the time stamp clock and the listeners, and drives open, close and
// format; a subclass supplies the medium: handles, where the region lies and how long it is,
// the free-page allocator, the transaction handler and the overwrite preparer.
//
// All operations run on the caller's thread; callers serialise writing and reading. An open
// that only looks (read-only access, or correction mode 0) writes nothing to the medium.
class Storage : public IPageCacheMonitor, public IPagedStorage {
public:
    // Opens one handle; nullptr is the invalid handle.
    using HandleOpener = std::function<std::unique_ptr<IoBackend>(const std::string& path, bool readOnly)>;

    Storage();
    ~Storage() override;
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    void pageSaving(Page& page, bool headerOnly) override;
    void pageSaved(Page& page, bool headerOnly) override;

    // Open and close.
    // mode 0 checks only, 1 corrects, 2 corrects and recovers. False for a missing, foreign
    // or damaged superblock and for a storage found corrupted.
    //
    // An open that only looks and finds the storage in need of a repair runs the repair of
    // mode 2 against a view that keeps its writes in memory (OverlayIo): with no write handle
    // the storage then opens, read-only, on what the repair would keep, and needsRepair()
    // says so; a caller holding a write handle is refused instead ("[OPEN FAIL] needs repair").
    // Either way the medium is never written. A storage that the repair cannot open either is
    // refused as corrupted.
    virtual bool open(const std::string& path, StorageAccess access, int mode);
    bool openForUse(const std::string& path) { return open(path, StorageAccess::Writable, 2); }
    virtual bool openForWriting(const std::string& path) {
        return open(path, StorageAccess::WritableIfPossible, 2);
    }
    // The bytes the medium held when the storage was opened: a repair run in memory grows its
    // view with the pages it writes, never the medium.
    std::uint64_t mediumSize() const { return _mediumSize; }
    // The bytes the medium holds now (a container may grow under a reader); the size at open
    // for a storage read through its in-memory repair, whose medium does not change.
    std::uint64_t currentMediumSize();
    // Never throws; false when a flush, a track or the sync of a writable storage's writes
    // failed. A flushing close of a writable storage answers true only once its writes are on
    // the medium; so does a repairing open.
    virtual bool close(bool flush);
    // Throws on failure.
    virtual void format(const FormatParameters& parameters);

    // The medium.
    virtual std::unique_ptr<IoBackend> openHandle(const std::string& path, bool readOnly) = 0;
    virtual std::uint64_t storageOffset() = 0;
    virtual std::uint32_t ioMinBlockSize() = 0;
    virtual IFreePageAllocator& freePageAllocator() = 0;
    virtual std::uint64_t storageSize() = 0;
    virtual ITransactionHandler& transactionHandler() = 0;
    virtual std::unique_ptr<IOverwritePreparer> createOverwritePreparer() = 0;
    virtual std::uint32_t overwritePreparationDepth() const { return 1000; }
    // A failed page write is absorbed only when this answers true.
    virtual bool registerBadPage(Page& page, bool inTransaction);

    // Pages.
    std::uint32_t allocatePage();
    void overwrite();
    void savePage(Page& page);
    virtual bool hasSpaceFor(PageType type, const IRecordable& element);
    virtual bool hasSpaceForMedia(const IRecordable& element);
    bool timelineSpansPages();
    bool isOlderThan(std::uint32_t basis, std::uint32_t seconds);
    bool maximumAgeReached();
    virtual void setMaximumAge(std::int64_t seconds) { _maximumAge = seconds; }

    // Recording, in the engine's order: the record into its track, then its timeline entry.
    // writeMedia stamps the running timeline ID and answers where the record lies.
    virtual PagePosition writeMedia(MediaElement& element);
    // (0, 0) when the timeline refused the record.
    virtual PagePosition writeTimeline(const IRecordable& element, const PagePosition& position,
                                       TimelineElement& entry, bool updateTable);
    virtual PagePosition writeTimelineEntry(const IRecordable& element, const PagePosition& position,
                                            TimelineElement& entry);
    // A pre-event frame: stamped like media, into the pre-event track.
    virtual PagePosition writePreEvent(MediaElement& element);
    // Stamps the running timeline ID and the current recording section.
    virtual PagePosition writeTextIn(TextInElement& element);
    // Stamps the current recording section.
    virtual void writeEvent(EventElement& element, bool flush);
    // The recorder hands each pre-event record back: kept into the timeline, or released.
    virtual void keepPreEvent(const IRecordable& record, std::uint32_t page);
    virtual void releasePreEvent(const IRecordable& record, std::uint32_t page);
    // Starts a recording section with the ID (storage groups keep IDs rising across storages).
    void recordingSection(std::uint32_t sectionId);
    virtual std::uint32_t recordingSectionId();
    // The section of the pages a recovery reads back (0: they name none). Only kept: the
    // recording table's recovery stamps the elements it rebuilds with it.
    void setRecordingSectionID(std::uint32_t id) { _recoveredSectionID = id; }
    std::uint32_t recoveredSectionID() const { return _recoveredSectionID; }
    // The timeline appends a page and makes it current.
    void startNewTimelinePage();
    // The current page of a data track; nullptr for other types or when none is held.
    Page* currentPageOf(PageType type);

    // Queries. Each answers false (and leaves the out-arguments alone) while the storage is
    // not valid.
    virtual bool recordedInterval(foundation::Interval& interval);
    bool recordedIntervals(std::vector<foundation::Interval>& intervals);
    virtual bool recordedDates(std::set<foundation::Date>& dates);
    virtual bool timeSlices(foundation::BitMask32 mask, const foundation::Interval& interval,
                            std::vector<RecordingTimeSlice>& slices);
    virtual bool findSections(foundation::BitMask32 mask, const foundation::Interval& interval,
                              std::vector<std::uint32_t>& sections);
    virtual bool eventCalendar(std::set<foundation::Date>& dates);
    virtual bool textInCalendar(std::set<foundation::Date>& dates);
    // Results in ascending media-ID order within each date of the section.
    virtual bool eventElements(const EventQuery& query, std::uint32_t sectionId,
                               std::vector<EventElement>& results, bool continueSearch, bool& limited);
    bool eventElements(const EventQuery& query, std::uint32_t sectionId, std::vector<EventElement>& results,
                       bool continueSearch);
    virtual bool findTextIns(const TextInQuery& query, std::uint32_t sectionId,
                             std::vector<TextInElement>& results, bool& limited);
    bool findTextIns(const TextInQuery& query, std::uint32_t sectionId, std::vector<TextInElement>& results);
    // ignoreCase: the texts match whatever their case.
    virtual bool findTextInsIn(const foundation::Interval& interval, const std::vector<std::string>& texts,
                               bool ignoreCase, std::vector<TextInElement>& results);
    // The oldest section the storage holds: the recording table's first, or, while the table
    // has written none yet and the storage has a timeline, the section being recorded; 0 when
    // none.
    std::uint32_t firstSectionID();
    void sectionsInInterval(const foundation::Interval& interval, std::set<std::uint32_t>& sections);
    // The first element of the section at or after the interval's start, for all channels.
    bool findFirstAtOrAfter(std::uint32_t sectionId, const foundation::Interval& interval, std::uint64_t& id);
    virtual void readRecorderDescription(std::map<std::string, std::string>& values);
    virtual bool readInfo(const std::string& key, std::string& value);
    // A new read cursor over this storage, closed; the caller owns it.
    virtual std::unique_ptr<ResultSet> createResultSet();
    // The tracks of their slots; OndrelException code 3 while the slot holds another track.
    RecordingTable& recordingTable();
    PreEventTrack& preEventTrack();
    EventTrack& eventTrack();
    TextInTrack& textInTrack();

    // Tracks.
    bool unloadTracks(bool flush);
    void loadTracks();
    // loadTracks for open: a track's code 4 or 6 unloads the tracks and answers the line that
    // refuses the open; nullptr when every track took up its pages.
    const char* loadTracksOrRefusal();
    // Logs the refusal and leaves the storage unloaded.
    void refuseOpen(const char* refusal);
    void overwriteTracksBefore(std::uint64_t timelineId);
    void overwriteAllTracks();
    void flushTracks();
    virtual void flush();
    // Puts the pair into the info track; flushing answers the track's flush, else false.
    bool writeInfo(std::string_view key, std::string_view value, bool flush);
    void prepareOverwrite() {}
    void recordingSectionChanged(std::uint32_t sectionId);
    // The ID of the oldest timeline entry; id is unchanged when the timeline is empty.
    void firstTimelineEntryId(std::uint64_t& id);
    StorageTrack& track(TrackSlot slot) { return *_tracks[static_cast<std::size_t>(slot)]; }
    // Plugs a track into its slot.
    void setTrack(TrackSlot slot, std::unique_ptr<StorageTrack> track);
    bool hasTrack(PageType type) const { return _trackList.contains(type); }
    bool findTrack(PageType type, TrackListItem& item) const { return _trackList.find(type, item); }
    void removeTrack(PageType type);
    void setTrackFirst(PageType type, std::uint32_t page, std::uint32_t checksum);
    void setTrackLast(PageType type, std::uint32_t page, std::uint32_t checksum);
    void registerTrackPage(const Page& page);
    bool addBadPage(std::uint32_t page) { return track(TrackSlot::Bad).addBadPage(page); }
    bool changeOtherTrackInfo(PageType type, std::uint32_t badPage, std::uint32_t previousPage,
                              std::uint32_t nextPage, std::uint32_t nextChecksum, bool registerOnly);
    // changeOtherTrackInfo without the register: the tracks follow the replaced page; false when
    // the track list has no track of the type.
    bool followReplacedPage(PageType type, std::uint32_t badPage, std::uint32_t previousPage,
                            std::uint32_t nextPage, std::uint32_t nextChecksum);
    const TrackList& trackList() const { return _trackList; }
    void raiseTimelineId(std::uint64_t id);
    std::uint64_t currentTimelineId() const { return _timelineId; }

    // Listeners.
    void addListener(IStorageListener& listener);
    void removeListener(IStorageListener& listener);

    // The storage log: every line reaches the trace as "<ONDREL LOG: %s>"; the LOG track gets
    // it only when the storage may write its log there.
    void log(std::string_view text, int level, bool flush) override;
    void logError(std::string_view text, bool flush) { log(text, 0, flush); }
    void logInfo(std::string_view text, bool flush) { log(text, 2, flush); }

    // The clock.
    void startClock();
    void storeClock();
    void checkTimeChange();
    void adoptTimeStampBasis(std::uint32_t basis);
    std::uint32_t currentTimeStampBasis() const { return _timeStampBasis; }

    // Accessors of an open storage.
    virtual bool isValid() { return _superBlock.isValid(); }
    bool isReadOnly() const override { return _writeHandle == nullptr; }
    // True while an open that only looks runs: nothing may be written then.
    bool isCheckOnlyOpen() const { return _checkOnlyOpen; }
    bool isCorrupted() const { return _corrupted; }
    // The last open found that the storage needs a repair (see open).
    bool needsRepair() const { return _needsRepair; }
    const std::string& path() const override { return _path; }
    SuperBlock& superBlock() override { return _superBlock; }
    const SuperBlock& superBlock() const { return _superBlock; }
    PageCache& pageCache() override { return _pageCache; }
    virtual foundation::UniqueID repositoryId() const { return _superBlock.repositoryId(); }
    virtual foundation::UniqueID storageId() const { return _superBlock.storageId(); }
    virtual std::uint32_t pageSize() const { return _superBlock.pageSize(); }
    virtual std::uint32_t pageCount() const { return _superBlock.pageCount(); }
    virtual RecorderType recorderType() const { return _superBlock.recorderType(); }
    virtual std::uint32_t freePageCount();
    virtual std::uint64_t capacity() const { return std::uint64_t{pageSize()} * pageCount(); }
    virtual void setRepositoryId(const foundation::UniqueID& id) { _superBlock.setRepositoryId(id); }
    virtual void setRecorderType(RecorderType type) { _superBlock.setRecorderType(type); }
    void setDescription(std::string_view text) { _superBlock.setDescription(text); }
    IoBackend* readHandle() const { return _readHandle; }
    IoBackend* writeHandle() const { return _writeHandle; }
    // The first timeline ID an empty timeline starts from after the last open.
    std::uint64_t nextTimelineId();

    // Replaces how handles are opened (tests serve images from memory or log writes).
    void setHandleOpener(HandleOpener opener) { _handleOpener = std::move(opener); }
    const HandleOpener& handleOpener() const { return _handleOpener; }
    // Off: a writable open only rolls back a half-done transaction and repairs nothing else.
    // Tests of the journal and of single tracks open storages that hold no recording, which the
    // repair would empty.
    void setRepairOnOpen(bool on) { _repairOnOpen = on; }

protected:
    void setLogToTrack(bool on) { _logToTrack = on; }
    // A copy of the listener list, to notify without holding the listener lock.
    std::vector<IStorageListener*> listeners();
    void resetCorruptedMark() { _corrupted = false; }
    void closeHandles();
    // Forces what the write handle took to the medium (fdatasync); nothing without one.
    void syncWrites();
    // Opens the handles for the access; false when the open must fail.
    bool openHandles(const std::string& path, StorageAccess access);
    void setStorageSizeFromMedium() { _storageSize = storageSize(); }
    void setPath(const std::string& path) { _path = path; }
    // Superblock geometry the region can hold.
    bool isGeometryValid(std::uint64_t regionSize, bool regionSizeKnown);
    virtual bool isRegionSizeKnown() = 0;

private:
    // The repair of mode 2 against an OverlayIo of the read handle; true when it succeeded.
    // The storage is left read-only on the view either way.
    bool repairInMemory();
    // Reads the superblock and the track list through the current handles and starts the
    // allocator and the transaction handler on them.
    void bindHandles();
    void unload();
    void resetState();
    void writeFormat(const FormatParameters& parameters);
    void sendSpaceChanged();
    // The track of a slot as a track of records; code 3 while the slot holds none.
    Track& dataTrack(TrackSlot slot);
    template <typename T>
    T* slotAs(TrackSlot slot) {
        return dynamic_cast<T*>(_tracks[static_cast<std::size_t>(slot)].get());
    }
    template <typename T>
    T& requireSlot(TrackSlot slot);
    // The event track reads its recording dates from the recording table of this storage.
    void connectTracks(bool tableChanged);
    // Finds the typed views of the slots again; every change of a slot's track calls it.
    void viewSlots();

    std::string _path;
    // Notices go to a copy taken under the lock, so that a listener may join or leave from
    // within one.
    std::vector<IStorageListener*> _listeners GUARDED_BY(_listenerMutex);
    std::unique_ptr<IoBackend> _readOwned;
    std::unique_ptr<IoBackend> _writeOwned;
    // The view of a look-only open that needed a repair; it reads through the read handle.
    std::unique_ptr<IoBackend> _overlay;
    IoBackend* _readHandle = nullptr;
    IoBackend* _writeHandle = nullptr;
    std::uint64_t _storageSize = 0;
    std::uint64_t _mediumSize = 0;
    SuperBlock _superBlock;
    std::array<std::unique_ptr<StorageTrack>, kTrackSlotCount> _tracks;
    // The slots as the recording path uses them for every record, cast once per plugged track
    // rather than once per record.
    std::array<Track*, kTrackSlotCount> _dataTracks{};
    Timeline* _timeline = nullptr;
    RecordingTable* _recordingTable = nullptr;
    foundation::Mutex _listenerMutex;
    std::uint64_t _timelineId = 1;
    std::uint32_t _recoveredSectionID = 0;
    PageCache _pageCache;
    TrackList _trackList;
    IFreePageAllocator* _allocator = nullptr;
    ITransactionHandler* _handler = nullptr;
    std::int64_t _maximumAge = -1;
    std::uint32_t _timeStampBasis = 0;
    TimeStampClock _clock;
    bool _corrupted = true;
    bool _logToTrack = true;
    bool _checkOnlyOpen = false;
    bool _needsRepair = false;
    bool _repairOnOpen = true;
    HandleOpener _handleOpener;
};

}  // namespace storage

#pragma once

#include <cstdint>
#include <string_view>

#include "storage/MediaElement.h"
#include "storage/TimelineElement.h"
#include "storage/pager/FourCharacterCode.h"
#include "storage/pager/Page.h"
#include "storage/pager/TrackListItem.h"
#include "storage/util/StorageUtility.h"
#include "storage/util/TimelineTextInEntries.h"
#include "storage/util/TrackCorrector.h"

namespace storage {

class Storage;

// What runs between reading a storage's superblock and loading its tracks: the check of an
// open that may repair nothing, or the repair of one that may (correction modes 1 and 2).
// The repair rolls back a half-done journaled transaction, makes every track's first and last
// page trustworthy, drops a media frame cut off at the end of the media or pre-event track,
// and cuts the tracks so that the timeline and what it indexes agree; mode 2 then runs the
// recovery step. Each decision is a "[CORRECTION] " line in the storage log.
//
// A storage whose media, pre-event and text-in tracks hold nothing loses its other data
// tracks ("empty"); its register of failed pages ("BAD") is kept, so that those pages are
// never handed out again.
//
// Lives on the stack of one Storage::open, on the opening thread. assertionsEnabled is set on
// this thread exactly while the repair runs its correctors and cuts.
class StorageCorrector {
public:
    explicit StorageCorrector(Storage& storage);
    virtual ~StorageCorrector();
    StorageCorrector(const StorageCorrector&) = delete;
    StorageCorrector& operator=(const StorageCorrector&) = delete;

    virtual void truncateBeforeTimeline();
    virtual void truncateTimelineAfterMedia();
    virtual void truncateAfterTimeline();
    // Table elements left naming a replaced timeline page are pointed at its copy, or cut.
    void correctRecordingTableTail();
    virtual void correctPreEvent();
    virtual void correctMedia();
    // The recovery step of mode 2; exceptions pass on to the open.
    virtual bool recover();
    // The repair, then the recovery step when asked.
    virtual bool correct(bool recover);

    // Never lets an exception out: a failure is false, with its lines in the log.
    bool correction();
    // The verdict of an open that only looks; repairs nothing and writes nothing.
    bool check();
    // True when the recovery step of a repair would change what a look shows: index media after
    // the timeline's end or timeline entries after the table's, or cut events naming frames
    // past the timeline's end; also when it cannot tell. Reads only, and says why in the log.
    bool holdsUnindexedRecords();
    // Where the timeline continues: after its last entry, else the superblock's first ID.
    std::uint64_t nextTimelineId();
    // Any track other than "FREE", "JNAL", "LOG " and "INFO" ("NULL" included).
    static bool isDataTrack(PageType type);
    // No media, pre-event or text-in item.
    bool isEmpty();
    void log(std::string_view text);
    void logError(std::string_view text);
    void loadTrackLastPage(PageType type, Page& page);
    void truncatePreEventItemAtOnePageTimeline();
    // Undoes a transaction the journal shows unfinished and clears the journal.
    void rollbackTransaction();

    // The conditions of the pre-event-only timeline case and the lines they carry in the log.
    static constexpr int kTimelineEntryLine = 163;
    static constexpr int kPreEventEntryLine = 168;
    static constexpr int kLastTimelineFoundLine = 172;
    static constexpr int kFirstMediaFoundLine = 176;
    static constexpr int kPreEventPageLine = 195;
    static constexpr int kEntryCountLine = 197;
    static constexpr std::uint32_t kMaximumPreEventEntries = 8190;

private:
    void deleteDataTracks();
    // Removes the data tracks whose only page lies past the medium's end or was never written,
    // each with a line.
    void dropTracksPastTheEnd();
    bool isUnwrittenLonePage(const TrackListItem& entry);
    void correctPreEventLastPage();
    void correctMediaLastPage();
    void releasePages();
    // Throws AssertionFailException at the given line while assertionsEnabled is set.
    static void checkAt(bool holds, int line, const char* condition);
    // The ID the pre-event-only timeline is cut after.
    std::uint64_t lastPreEventId();
    // Where the timeline is cut behind the last media frame (see the definition).
    std::uint64_t timelineEndAfterMedia(std::uint64_t lastMediaId);
    // The recording table's cut before the timeline's first ID, moved past the stop elements
    // it would leave opening the table (RecordingTable::cutPastStops).
    std::uint64_t recordingTableCut(std::uint64_t before);
    // The timeline's text-in entries of the window that name a page the text-in track lost
    // are unlinked (the correctors that free such pages unlink first what names them).
    void unlinkLostTextInEntries(const IdWindow& window);
    // A timeline opening or closing on an unlinked entry is cut to the first and last entries
    // that still name a record, as the check of a later open reads those two; nothing else
    // leaves an entry unlinked, so a timeline whose ends name records is left alone.
    void trimUnlinkedTimelineEnds();

    Storage& _storage;
    Page _workPage;
    Page _mediaPage;
    Page _textInPage;
    Page _recordingTablePage;
    Page _eventPage;
    Page _preEventPage;
    TimelineElement _firstTimelineElement;
    TimelineElement _lastTimelineElement;
    MediaElement _lastMediaElement;
    MediaElement _lastPreEventElement;
    // Whether the pre-event last-page step left an item in _lastPreEventElement.
    bool _lastPreEventRead = false;
    StorageUtility _utility;
    TrackCorrector _trackCorrector;
};

}  // namespace storage

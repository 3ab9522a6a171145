#pragma once

#include <cstdint>

#include "storage/TimelineElement.h"
#include "storage/pager/FourCharacterCode.h"
#include "storage/util/StorageUtility.h"

namespace storage {

class IPagedStorage;
class Page;
class TrackListItem;

// The test of an open that may repair nothing (read-only, or writable with correction mode 0).
// A storage passes when its journal is empty, every track's recorded first page has no
// previous link and its recorded last page no next link, on a medium that ends before the
// storage does it hold the last pages of each data chain (every page, where its own end
// shows a loss), up to the end of their items, the last frame of the media and pre-event
// tracks ends before the end of the medium, the timeline's first and last entries name the
// frames they index, and the recording table's first and last entries name the timeline
// entries they index.
//
// It only loads pages read-only and reads items: nothing reaches the medium. Everything read
// is bounds-checked; a page that fails its identity test, an item outside its page or a read
// error makes the answer false. Built for one open on the opening thread, used once.
class StorageValidator {
public:
    explicit StorageValidator(IPagedStorage& storage);

    // The tests below in order, stopping at the first false.
    bool isValid();

    bool isJournalEmpty();
    bool allTrackEndsValid();
    bool trackEndsValid(const TrackListItem& entry);
    bool firstPageUnlinked(std::uint32_t page, PageType type);
    bool lastPageUnlinked(std::uint32_t page, PageType type);
    // Only a medium that ends before the storage's last page can miss a page in the middle of
    // a chain: the pre-event track takes a page it dropped before a new one, and a track past
    // an overwrite takes freed pages, so the recorded last page may lie below pages before it.
    // A copy cut short, or a crash, loses the pages the file took last; a chain reaches one
    // while its recorded last page survives only through the pages it took after it, its
    // last few. So each chain is walked back from its last page over at most kRecentPages,
    // each header read once: a walk of every page would read a header per page of a growing
    // container at every look. Where the medium's own end shows the loss, every chain is
    // walked whole.
    static constexpr std::uint32_t kRecentPages = 8;
    bool chainsOnMedium();
    // The page the medium ends in holds a header, and no link of it names a page the medium
    // does not hold.
    bool mediumEndsWhole();
    bool chainOnMedium(PageType type, std::uint32_t steps);
    bool lastFramesWhole();
    // A copy cut short, or a crash before a page's tail reached the medium, leaves a last page
    // whose header counts frames the medium does not hold: their bytes would read as zeros.
    bool lastFrameWhole(PageType type);
    bool isTimelineValid();
    bool timelineEntryMatches(const TimelineElement& entry);
    bool isRecordingTableValid();
    bool firstRecordingEntryMatches();
    bool lastRecordingEntryMatches();

private:
    // Loads a track end through the utility, whose checksum is the track list's.
    void loadTrackEnd(Page& page, PageType type, std::uint32_t number, std::uint32_t checksum);

    IPagedStorage& _storage;
    StorageUtility _utility;
    TimelineElement _timelineEntry;
};

}  // namespace storage

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "storage/EventElement.h"
#include "storage/MediaElement.h"
#include "storage/RecordingTableElement.h"
#include "storage/TextInElement.h"
#include "storage/TimelineElement.h"
#include "storage/pager/FourCharacterCode.h"
#include "storage/util/StorageUtility.h"
#include "storage/util/TimelineTextInEntries.h"

namespace storage {

class Page;
class Storage;

// Decides, for every track, whether the recorded last page is the real one after an abrupt
// stop, and records the real one when it is not: the timeline's through the recording table,
// the media track's through the timeline, every other track's by a walk from its first page.
// A replaced last page goes to the free pages; a track that cannot be saved is deleted.
//
// A recorded last page that passes its check but whose successor still links back to it is
// stale (the track grew past it): the successors are followed and the last one recorded; the
// stale page stays in the chain and is not freed. A failed read is tried again before the
// page is given up, and only the recorded last page itself is ever rewritten as "NULL".
//
// Runs inside the storage's correction, on the opening thread, with assertionsEnabled set;
// every change is written at once (superblock, free list, one whole page), none through the
// journal. "FREE", "JNAL", "INFO", "LOG " and "BAD" are never changed.
class LastPageCorrector {
public:
    explicit LastPageCorrector(Storage& storage);
    LastPageCorrector(const LastPageCorrector&) = delete;
    LastPageCorrector& operator=(const LastPageCorrector&) = delete;

    void correct();
    // The IDs of the text-in lines on the pages a new last page or a deletion freed, for their
    // timeline entries; nothing when the text-in track lost no page.
    const std::optional<IdWindow>& textInLoss() const { return _textInLoss; }

    static bool isFixedSizeTrack(PageType type);
    static bool isIndexedTrack(PageType type);

    std::uint32_t realLastPage(PageType type);
    bool checkTrackLastPage(PageType type);
    std::uint32_t findNewLastPage(PageType type);
    std::uint32_t findNewLastPageNumberFromTrackFirst(PageType type);
    std::uint32_t findNewTimelineLastPage();
    std::uint32_t findNewMediaLastPage();
    // The recorded last page's successors that still link back to it, followed to the last
    // one whose header agrees with its last item; the recorded page itself when none does.
    std::uint32_t followStaleSuccessors(PageType type, std::uint32_t recordedLast);

    // A media or pre-event page about to become the last one keeps only its whole frames: those
    // whose header reads as the next frame of the page (a rising, non-zero ID no later than the
    // header's last) and which end inside the page and before the end of the medium. Its header
    // is cut back to them when its own last frame is not one, or when the medium ends inside the
    // page (a copy cut short, a crash before the tail was written); a page without one whole
    // frame is left. The timeline entries of pre-event frames given up are unlinked.
    // nextPageStays false: the pages after it leave the chain, and a last frame that ran on
    // into them is given up too.
    void keepWholeItems(std::uint32_t pageNumber, bool nextPageStays = true);
    // freeOld false keeps the replaced page: it is still part of the chain. The timeline
    // entries naming a pre-event page that leaves are unlinked before it is freed.
    void updateTrackLast(PageType type, std::uint32_t newLastPage, bool freeOld = true);
    void deleteTrack(PageType type);
    // The chain's pages between a new last page and the recorded one, which the new end cuts
    // off; they go to the free pages with the recorded one, else they would be in no chain and
    // never handed out again. The walk follows the new last page's next links while each page
    // still links back and is of the track's type and storage, and past a page it cannot read
    // as cutOffBehindUnreadable says.
    std::vector<std::uint32_t> pagesCutOff(PageType type, std::uint32_t newLastPage,
                                           std::uint32_t recordedLast);
    // The walk met a page it cannot read: it is cut off with the pages behind it when a walk back
    // from the recorded last page reaches a page that names it (a second unreadable page on the
    // way is cut off too, and the pages between the two are logged as lost); otherwise a line
    // names it as lost.
    void cutOffBehindUnreadable(PageType type, std::uint32_t newLastPage, std::uint32_t lost,
                                std::uint32_t recordedLast, std::vector<std::uint32_t>& cutOff);
    void addToFreePage(std::uint32_t pageNumber);
    void logEcc(PageType type);
    std::uint64_t lastItemID(const Page& page, PageType type);
    bool isMediaPage(std::uint32_t pageNumber);

    std::uint32_t firstPageNumberInSuperBlock(PageType type);
    std::uint32_t lastPageNumberInSuperBlock(PageType type);
    bool isSinglePageTrack(PageType type);

    void logRecover(PageType type, std::uint32_t newLastPage);
    void logRealLast(PageType type, std::uint32_t pageNumber);

    static constexpr int kReadTries = 3;

private:
    // Loads the page, trying a failed read again up to kReadTries times in all.
    void loadRetrying(Page& page, std::uint32_t number, bool headerOnly);
    bool checkLoadedLastPage(PageType type);
    // A walk compares each page's header with its last item: it reads the header block and
    // the blocks of that item, not the whole page.
    void loadWalkPage(Page& page, std::uint32_t number, PageType type);
    void readLastItemBlocks(Page& page, PageType type);
    void unlinkTextInEntries(const IdWindow& window, const std::vector<std::uint32_t>& leaving);

    Storage& _storage;
    StorageUtility _utility;
    MediaElement _mediaElement;
    EventElement _eventElement;
    TextInElement _textInElement;
    TimelineElement _timelineElement;
    RecordingTableElement _recordingTableElement;
    std::optional<IdWindow> _textInLoss;
};

}  // namespace storage

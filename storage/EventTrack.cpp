/*
 * Stores events in a track searched by media ID and answers queries over them one recording date
 * at a time. Two aids in memory sit beside the pages: a page index that leads from an ID to a
 * page, and a calendar, guarded by _mutex, that maps a date to the highest event ID entered for
 * it. Writing, overwriting and closing change both aids after or along with the pages. A query
 * first widens the ID range of each of the section's dates, then scans these ranges in the
 * direction asked for until enough events are found.
 */
#include "storage/EventTrack.h"

#include <algorithm>
#include <chrono>

#include "foundation/Trace.h"
#include "storage/OndrelException.h"
#include "storage/Storage.h"
#include "storage/util/PageItemSearch.h"
#include "storage/util/StorageUtility.h"
#include "storage/util/TrackIterator.h"

namespace storage {

namespace {

bool sameEvent(const EventElement& a, const EventElement& b) {
    return a.type() == b.type() && a.eventID() == b.eventID();
}

}  // namespace

EventTrack::~EventTrack() = default;

void EventTrack::init(Storage& storage, bool write, std::uint32_t pageNumber) {
    Track::init(storage, write, pageNumber);
    // The index has to be rebuilt before makeCalendar() runs, because the calendar's lookups go
    // through it and would find no page otherwise.
    _pageIndex.rebuild(storage);
    {
        // The lock ends with this block: makeCalendar() reaches updateCalendar(), which takes the
        // same mutex itself.
        foundation::MutexLock lock(_mutex);
        _calendar.clear();
    }
    if (pageNumber == 0) {
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    makeCalendar();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    foundation::tracePrint("MAKE CALENDAR %ums", static_cast<unsigned>(elapsed.count()));
}

// Needs one lookup per recording date instead of a scan of the track: the event at or before the
// date's last ID is its newest one if it falls on that date. With a last ID of 900 and events 850
// and 910, event 850 is tested. A date without events meets an older date's event here and gets no
// entry.
void EventTrack::makeCalendar() {
    if (_dates == nullptr || !storage().hasTrack(PageType::Event)) {
        return;
    }
    Page page(storage().superBlock(), storage().pageCache());
    EventElement event;
    for (const RecordingDate& record : _dates->allRecordingDates()) {
        // A failed lookup ends the whole pass, not just this date; the dates entered before it
        // stay in the calendar.
        if (positionAtOrBefore(page, record.lastID, event).isNull()) {
            return;
        }
        if (event.dateTime().date() == record.date) {
            updateCalendar(record.date, event.mediaID());
        }
    }
}

void EventTrack::updateCalendar(const foundation::Date& date, std::uint64_t id) {
    foundation::MutexLock lock(_mutex);
    // An entry can only rise: with 70 recorded, 60 changes nothing and 80 replaces it. overwrite()
    // depends on the entry being the date's highest ID.
    auto [it, inserted] = _calendar.try_emplace(date, id);
    if (!inserted && it->second < id) {
        it->second = id;
    }
}

bool EventTrack::calendarEmpty() {
    foundation::MutexLock lock(_mutex);
    return _calendar.empty();
}

// Gives back a copy made under the lock, so the caller can go through it while events are still
// being written.
std::map<foundation::Date, std::uint64_t> EventTrack::calendar() {
    foundation::MutexLock lock(_mutex);
    return _calendar;
}

void EventTrack::calendarDates(std::set<foundation::Date>& dates) {
    foundation::MutexLock lock(_mutex);
    for (const auto& [date, id] : _calendar) {
        dates.insert(date);
    }
}

bool EventTrack::close(bool flush) {
    _pageIndex.clear();
    {
        foundation::MutexLock lock(_mutex);
        _calendar.clear();
    }
    return Track::close(flush);
}

PagePosition EventTrack::write(const IRecordable& record) {
    const PagePosition position = Track::write(record);
    // The cast is unchecked, so the record passed in must be an EventElement.
    const auto& event = static_cast<const EventElement&>(record);
    updateCalendar(event.dateTime().date(), event.mediaID());
    if (hasCurrentPage()) {
        // Noted after the base class has written, so that the index takes in the page with the new
        // event on it.
        _pageIndex.notePage(*currentPage());
    }
    return position;
}

void EventTrack::overwrite(std::uint64_t id) {
    EventElement scratch;
    if (!overwriteBefore(id, scratch)) {
        return;
    }
    {
        foundation::MutexLock lock(_mutex);
        // The entry is the date's highest ID, so one below the limit means that the date has no
        // event left. With a limit of 500, a date ending at 499 goes and one ending at 500 stays.
        std::erase_if(_calendar, [id](const auto& entry) { return entry.second < id; });
    }
    if (hasCurrentPage()) {
        _pageIndex.trimBefore(loadFirstPage());
    } else {
        _pageIndex.clear();
    }
}

void EventTrack::truncateAfter(std::uint64_t id, IRecordable& scratch) {
    Track::truncateAfter(id, scratch);
    if (hasCurrentPage()) {
        _pageIndex.refreshPage(*currentPage());
    } else {
        _pageIndex.clear();
    }
}

bool EventTrack::loadIndexed(Page& page, const TrackPageIndexEntry& entry) {
    // A page that already holds the wanted number with its items is not loaded again, which saves
    // a read when consecutive lookups land on the same page. A page with only its header loaded
    // does not count, since the search needs the items.
    const bool held = page.isLoaded() && !page.isHeaderOnly() && page.pageNumber() == entry.page;
    if (!held && !loadForReading(page, entry.page)) {
        return false;
    }
    // An index entry whose checksum differs from the page's describes another state of that page,
    // so the lookup fails instead of searching it.
    return page.checksum() == entry.checksum;
}

bool EventTrack::seekPageAtOrBefore(Page& page, std::uint64_t id) {
    TrackPageIndexEntry entry;
    return _pageIndex.findLastStartingAtOrBefore(id, entry) && loadIndexed(page, entry);
}

bool EventTrack::seekPageAtOrAfter(Page& page, std::uint64_t id) {
    TrackPageIndexEntry entry;
    return _pageIndex.findFirstEndingAtOrAfter(id, entry) && loadIndexed(page, entry);
}

// The index picks the page, then a search inside the page picks the event. The result is null when
// either step fails. makeCalendar() relies on the element holding the found event afterwards.
PagePosition EventTrack::positionAtOrBefore(Page& page, std::uint64_t id, EventElement& element) {
    if (!seekPageAtOrBefore(page, id)) {
        return {};
    }
    const PageItemSearch search(page);
    std::uint32_t offset = 0;
    if (!search.offsetOf(search.findAtOrBefore(id, element), offset)) {
        return {};
    }
    return PagePosition{page.pageNumber(), offset};
}

PagePosition EventTrack::positionAtOrAfter(Page& page, std::uint64_t id, EventElement& element) {
    if (!seekPageAtOrAfter(page, id)) {
        return {};
    }
    const PageItemSearch search(page);
    std::uint32_t offset = 0;
    if (!search.offsetOf(search.findAtOrAfter(id, element), offset)) {
        return {};
    }
    return PagePosition{page.pageNumber(), offset};
}

bool EventTrack::matches(const EventElement& event, const EventQuery& query) const {
    // The type is compared with 32 before its bit is looked up, because a stored type byte can be
    // as high as 255 while the mask is asked about bits 0 to 31 only.
    return query.channelMask.matches(foundation::BitMask32(event.channel())) && event.type() < 32 &&
           query.typeMask.isSet(event.type());
}

// Works in two passes: the first widens the ID range of each date, the second scans the ranges.
// limited is written by elementsAlong() alone, so it keeps the caller's value when no range is
// scanned.
void EventTrack::elements(const EventQuery& query, std::uint32_t sectionID,
                          std::vector<EventElement>& results, bool continueSearch, bool& limited) {
    if (sectionID == 0 || calendarEmpty() || _dates == nullptr) {
        return;
    }
    const std::vector<RecordingDate> dates = _dates->sectionRecordingDates(sectionID);
    if (dates.empty()) {
        foundation::tracePrint("[%d] Section has no Recording Date, Search Stop",
                               static_cast<int>(sectionID));
        return;
    }
    Page page(storage().superBlock(), storage().pageCache());
    std::vector<RecordingDate> widened;
    widened.reserve(dates.size());
    for (RecordingDate record : dates) {
        const auto inDate = [&](const EventElement& event) {
            return event.dateTime().date() == record.date && event.recordingSectionID() == sectionID;
        };
        EventElement event;
        TrackIterator iterator(storage(), PageType::Event);
        // Events of the same date and section may lie beyond the recorded last ID. If it is 900
        // and events 905 and 907 still belong to the date, it becomes 907. When the first event
        // met belongs to another date or section, the walk stops at once and the range stays as
        // recorded.
        PagePosition position = positionAtOrBefore(page, record.lastID, event);
        if (!position.isNull()) {
            for (iterator.seek(position); iterator.isValid(); iterator.next()) {
                iterator.read(event);
                if (!inDate(event)) {
                    break;
                }
                record.lastID = std::max(record.lastID, event.mediaID());
            }
        }
        // The same towards older events: a first ID of 100 becomes 97 when 97 and 98 belong to the
        // date and section too.
        position = positionAtOrAfter(page, record.firstID, event);
        if (!position.isNull()) {
            for (iterator.seek(position); iterator.isValid(); iterator.previous()) {
                iterator.read(event);
                if (!inDate(event)) {
                    break;
                }
                record.firstID = std::min(record.firstID, event.mediaID());
            }
        }
        widened.push_back(record);
    }
    // Along the walk, so that a page full of results holds the events next to the continuation
    // point, not the newest ones of the section's first date.
    if (query.next) {
        std::reverse(widened.begin(), widened.end());
    }
    for (const RecordingDate& record : widened) {
        // An empty calendar also serves as a stop signal: close() clears it, and a search running
        // at that time ends at its next check.
        if (calendarEmpty()) {
            return;
        }
        if (record.date.isUnset()) {
            foundation::tracePrint("Invalid DateTime continue !!!!!");
            continue;
        }
        if (query.next) {
            // For a date with IDs 100 to 200, a continuation point of 150 starts the scan at 150,
            // and one of 250 starts it at 200, covering the whole date. One of 50 gives a start
            // below the first ID, so the date is skipped.
            const std::uint64_t start = continueSearch ? std::min(record.lastID, query.from) : record.lastID;
            if (start < record.firstID) {
                foundation::tracePrint(" Forward Search > no more search this RecordingDate");
            } else {
                elementsAlong(Walk::Older, start, record.firstID, continueSearch, query, results, limited);
            }
        } else {
            // A date wholly before the continuation point has nothing left; one wholly after it
            // is scanned from its first event.
            const std::uint64_t start =
                continueSearch ? std::max(record.firstID, query.from) : record.firstID;
            if (start > record.lastID) {
                foundation::tracePrint(" Backward Search > no more search this RecordingDate");
            } else {
                elementsAlong(Walk::Newer, start, record.lastID, continueSearch, query, results, limited);
            }
        }
        if (results.size() >= query.maxCount) {
            return;
        }
    }
}

// One loop serves both directions, with past() and advance() turning round with the walk. start
// and end are media IDs and both belong to the range; for Walk::Older the start is the higher of
// the two.
void EventTrack::elementsAlong(Walk walk, std::uint64_t start, std::uint64_t end, bool continueSearch,
                               const EventQuery& query, std::vector<EventElement>& results, bool& limited) {
    limited = false;
    const bool older = walk == Walk::Older;
    // past(a, b): a lies beyond b along the walk.
    const auto past = [older](const auto& a, const auto& b) { return older ? a < b : b < a; };
    TrackIterator iterator(storage(), PageType::Event);
    const auto advance = [&] { older ? iterator.previous() : iterator.next(); };
    Page page(storage().superBlock(), storage().pageCache());
    EventElement event;
    const auto atOrAhead = [&](std::uint64_t id) {
        return older ? positionAtOrBefore(page, id, event) : positionAtOrAfter(page, id, event);
    };
    // Along the walk the scan starts at the start, never behind it, where an earlier date's
    // events lie; a continued one starts right past the delivered event when that lies here.
    PagePosition first = atOrAhead(start);
    if (continueSearch) {
        // From the event just behind the start, so that the delivered event is met again; when
        // nothing lies behind it, from the start.
        const bool atEdge = older ? start == UINT64_MAX : start == 0;
        // Starting one ID behind meets every event that shares the start's ID. Walking older from
        // 150 over events 148, 150, 150 and 153, the walk begins at 153 and passes both 150s. At
        // the edge the step would wrap, UINT64_MAX + 1 giving 0, and the lookup would go to the
        // wrong end of the track.
        PagePosition behind = atEdge ? PagePosition{}
                                     : (older ? positionAtOrAfter(page, start + 1, event)
                                              : positionAtOrBefore(page, start - 1, event));
        if (behind.isNull()) {
            behind = first;
        }
        for (iterator.seek(behind); !behind.isNull() && iterator.isValid(); advance()) {
            iterator.read(event);
            // Media IDs run monotonically along the walk: past the delivered event's ID it
            // cannot come.
            if (past(event.mediaID(), query.last.mediaID())) {
                // The delivered event is not on this stretch, so first keeps the position found
                // for the start.
                break;
            }
            // The delivered event itself: type and event ID repeat among events, so matching
            // an earlier result by them alone would resume before it.
            if (sameEvent(event, query.last) && event.mediaID() == query.last.mediaID()) {
                // Past the delivered event; when it was the last one that way, nothing is left.
                advance();
                foundation::tracePrint("[%s,%d] - find last search Item Pos.(%u,%u)", __func__, __LINE__,
                                       iterator.position().page, iterator.position().offset);
                if (!iterator.isValid()) {
                    return;
                }
                first = iterator.position();
                break;
            }
        }
    }
    if (first.isNull()) {
        return;
    }
    iterator.seek(first);
    // The far side of the interval along the walk; only an event beyond it can end the scan.
    const foundation::DateTime& edge = older ? query.interval.from() : query.interval.to();
    for (; iterator.isValid() && !calendarEmpty(); advance()) {
        iterator.read(event);
        if (past(event.mediaID(), end)) {
            break;
        }
        // Events sharing the delivered one's media ID that an earlier date holds.
        if (past(start, event.mediaID())) {
            continue;
        }
        if (!query.interval.contains(event.dateTime())) {
            // Walking older through an interval from 10:00 to 11:00, an event at 11:30 is skipped
            // because the interval is still ahead, and one at 9:50 ends the scan. This takes event
            // times to follow the order of the IDs.
            if (past(event.dateTime(), edge)) {
                break;
            }
            continue;
        }
        if (!matches(event, query)) {
            continue;
        }
        // Tested only once a further match is in hand. With a maximum of 3, a range holding
        // exactly 3 matches leaves limited false, and a fourth match sets it.
        if (results.size() >= query.maxCount) {
            limited = true;
            return;
        }
        // Older events go in at the front, so the list runs from oldest to newest in both
        // directions: visiting 9, 7 and 4 gives 4, 7, 9.
        results.insert(older ? results.begin() : results.end(), event);
    }
}

// Walks from the newest event back and redirects timeline positions on badPage to nextPage. With
// pages 40, 77 and a previous page 39, position (40, 128) becomes (77, 128), and the first event
// pointing to page 39 ends the walk. A previousPage of 0 gives no such stop, so the walk goes on
// to the first page of the track.
void EventTrack::changeTimelineInfo(std::uint32_t badPage, std::uint32_t nextPage,
                                    std::uint32_t previousPage) {
    if (!hasCurrentPage() || currentPage()->itemCount() == 0) {
        foundation::tracePrint("EventTrack::changeTimelineInfo has not event element");
        return;
    }
    StorageUtility utility(storage());
    Page older(storage().superBlock(), storage().pageCache());
    Page* page = currentPage();
    EventElement event;
    std::uint32_t pagesWalked = 0;
    for (;;) {
        bool changed = false;
        bool done = false;
        // The comparison comes before the decrement, so three items are visited as 2, 1, 0 and the
        // unsigned index is never used after wrapping.
        for (std::uint32_t i = page->itemCount(); i-- > 0 && !done;) {
            const std::uint32_t offset = page->firstItemOffset() + i * itemSize();
            if (!readAt(*page, offset, event)) {
                throw OndrelException(OndrelException::kStorageCorrupted);
            }
            const PagePosition position = event.timelinePosition();
            if (previousPage != 0 && position.page == previousPage) {
                done = true;
            } else if (position.page == badPage) {
                event.setTimelinePosition(PagePosition{nextPage, position.offset});
                // Held just for the change of the bytes, so that others taking the page's mutex do
                // not meet a half-written record.
                foundation::MutexLock lock(page->mutex());
                event.writeAt(page->buffer(), offset);
                changed = true;
            }
        }
        // The writer's page is saved with its next flush; older pages are saved at once.
        if (changed && page != currentPage()) {
            storage().savePage(*page);
        }
        if (done || page->previous() == 0) {
            return;
        }
        // A chain cannot have more pages than the storage, so a higher count means that the links
        // form a loop, which would otherwise keep this walk going forever.
        if (++pagesWalked > storage().pageCount()) {
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
        // The first step back loads into a page of its own, leaving the writer's current page in
        // place; later steps reuse that second page.
        if (page == currentPage()) {
            utility.loadPage(older, PageType::Event, page->previous(), page->previousChecksum(), false);
            page = &older;
        } else {
            utility.loadPreviousPage(older);
        }
    }
}

}  // namespace storage

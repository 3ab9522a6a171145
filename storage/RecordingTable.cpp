/*
 * Keeps the recording table, a chain of elements that each tell which channel mask was recorded
 * from which timeline item on, and one RecordingSection per section ID in memory. recordItem holds
 * the newest element back in _reserved and writes it once a later item shows that it is needed; a
 * gap or a new section also writes a stop, an element with mask 0. Elements link back to
 * _runStart, and buildSections follows these links from the last page to rebuild the sections at
 * open. Overwriting cuts pages, sections and the pending state together. init or reinit must run
 * before recording.
 */
#include "storage/RecordingTable.h"

#include <cinttypes>

#include "foundation/Trace.h"
#include "storage/OndrelException.h"
#include "storage/Storage.h"
#include "storage/TimelineElement.h"
#include "storage/pager/Page.h"
#include "storage/util/StorageUtility.h"
#include "storage/util/TrackIterator.h"

namespace storage {

namespace {

void traceElement(const char* prefix, const RecordingTableElement& e) {
    const foundation::DateTime& t = e.dateTime();
    foundation::tracePrintf("%s(%u, %u) %u %d/%02d/%02d %02d:%02d:%02d", prefix, e.position().page,
                            e.position().offset, e.mask(), t.getYear(), t.getMonth(), t.getDay(), t.getHour(),
                            t.getMinute(), t.getSecond());
}

}  // namespace

RecordingTable::~RecordingTable() = default;

void RecordingTable::clearElement(RecordingTableElement& element) {
    element = RecordingTableElement();
}

// ---- lifecycle ----

void RecordingTable::init(Storage& storage, bool write, std::uint32_t pageNumber) {
    foundation::MutexLock lock(_mutex);
    _recovering = false;
    Track::init(storage, write, pageNumber);
    // Must run before the timeline values below are set: for an empty table it ends in resetState,
    // which clears _lastTime and _lastPosition again.
    loadInternals(pageNumber);
    StorageUtility utility(storage);
    TimelineElement last;
    _lastTime = foundation::DateTime::unset();
    _lastItemID = 0;
    _seenDate = foundation::Date::unset();
    _seenID = 0;
    _dateStartID = 0;
    _previousDateLastID = 0;
    // The next item is compared with the last timeline item, not with the last table element.
    // Elements are written only on changes, so the newest one can be far older than the
    // recording's real end.
    if (storage.hasTrack(PageType::Timeline) && utility.readLastElement(PageType::Timeline, last)) {
        _lastTime = last.dateTime();
        _lastItemID = last.id();
        _seenDate = last.dateTime().date();
        _seenID = last.id();
    }
    _lastPosition = isEmpty() || !storage.hasTrack(PageType::Timeline)
                        ? PagePosition{}
                        : utility.lastPosition(PageType::Timeline);
    dumpSections();
}

// Restarts the table for a recovery in which timeline items are shown to it again from
// lastPosition on. With _recovering set, recordItem takes section numbers from the storage where
// it has them instead of deriving them from the times.
void RecordingTable::reinit(Storage& storage, const foundation::DateTime& lastTime,
                            const PagePosition& lastPosition) {
    foundation::MutexLock lock(_mutex);
    TrackListItem item;
    // Without a table track the page number is 0, which makes loadInternals start from an empty
    // state.
    const std::uint32_t page = storage.findTrack(PageType::RecordingTable, item) ? item.lastPage() : 0;
    Track::init(storage, true, page);
    loadInternals(page);
    _lastTime = lastTime;
    _lastPosition = lastPosition;
    _lastItemID = 0;
    _recovering = true;
    if (!lastPosition.isNull()) {
        try {
            TrackIterator timeline(storage, PageType::Timeline);
            timeline.seek(lastPosition);
            TimelineElement entry;
            if (timeline.isValid()) {
                timeline.read(entry);
                _lastItemID = entry.id();
            }
        } catch (const OndrelException&) {
            // A position the timeline does not hold leaves the ID unknown.
        }
    }
}

bool RecordingTable::close(bool flush) {
    {
        foundation::MutexLock lock(_mutex);
        _sections.clear();
    }
    return Track::close(flush);
}

void RecordingTable::resetState() {
    clearElement(_last);
    _lastTime = foundation::DateTime::unset();
    // Section numbers start at 1. The null _runStart below gives the first element a null back
    // link, which is where buildSections ends its walk.
    _sectionID = 1;
    _runStart.clear();
    _lastPosition.clear();
    _lastMask = foundation::BitMask32();
    _lastWritten.clear();
    _lastWrittenChecksum = 0;
}

void RecordingTable::loadInternals(std::uint32_t pageNumber) {
    _sections.clear();
    Page* page = currentPage();
    // An unreadable last element is handled like an empty table: the state is reset and no
    // sections are built.
    if (pageNumber == 0 || isEmpty() || page == nullptr || page->itemCount() == 0 ||
        !readAt(*page, page->lastItemOffset(), _last)) {
        resetState();
    } else {
        _sectionID = _last.recordingSectionID();
        // The next element written links to the last one in the table, so the backward chain goes
        // on across a close and reopen.
        _runStart.set(page->pageNumber(), page->lastItemOffset());
        _lastMask = foundation::BitMask32(_last.mask());
        _lastWritten = _runStart;
        _lastWrittenChecksum = page->checksum();
        buildSections();
    }
    // Nothing is pending after a load. An unset time is the mark for that, and writeReserved then
    // writes nothing.
    _reserved.setDateTime(foundation::DateTime::unset());
}

// ---- recording ----

void RecordingTable::noteItem(const TimelineElement& item) {
    const foundation::Date date = item.dateTime().date();
    // On a date change this remembers the IDs on both sides of midnight. If item 500 is the last
    // of one date and 501 the first of the next, _previousDateLastID becomes 500 and _dateStartID
    // 501; writeElement hands both to the section.
    if (!date.equals(_seenDate)) {
        foundation::MutexLock lock(_mutex);
        _previousDateLastID = _seenID;
        _dateStartID = item.id();
        _seenDate = date;
    }
    _seenID = item.id();
}

// Decides in three steps: whether the item opens a new section, whether it only extends the
// pending second, and whether the pending element must be written before this item replaces it. An
// element that repeats the last mask on the same date and timeline page is dropped unwritten,
// which keeps the table short.
void RecordingTable::recordItem(const TimelineElement& item, const PagePosition& position) {
    const foundation::DateTime& time = item.dateTime();
    const std::uint32_t stamped = _recovering ? storage().recoveredSectionID() : 0;
    bool newSection = false;
    if (stamped != 0) {
        // The pages name the sections: they, not the times, say where one ends.
        if (stamped != _sectionID) {
            startSection(stamped);
        }
    } else if (!_lastTime.isUnset()) {
        // Time running backwards starts a new section, so times within a section never go down.
        if (time.lessThan(_lastTime)) {
            newSection = true;
        } else if (time.equals(_lastTime)) {
            // An equal time is normally the same second continuing. It opens a new section only
            // when a stop was already written for that second, as after a stop at 10:00:05
            // followed by an item at 10:00:05.
            newSection = time.equals(_last.dateTime()) && _last.mask() == 0 && !_last.dateTime().isUnset();
        }
    }
    if (newSection) {
        startSection(_sectionID + 1);
    }
    // True for the very first item and after startSection, which unsets the time. There is nothing
    // to compare with, so the item just becomes the pending element.
    if (_lastTime.isUnset()) {
        reserve(item, position);
        return;
    }
    if (time.equals(_lastTime)) {
        foundation::MutexLock lock(_mutex);
        // Items of one second share one element: masks 1 and 4 become 5. The element keeps the
        // position and ID of the second's first item, while _lastPosition and _lastItemID move on
        // for a later stop.
        _reserved.setMask(_reserved.mask() | item.channelMask());
        _lastTime = time;
        _lastPosition = position;
        _lastItemID = item.id();
        return;
    }
    // Up to one second between items counts as continuous. After 10:00:05 an item at 10:00:06 goes
    // on with the run, one at 10:00:07 leaves a gap.
    const bool gap = _lastTime.plusSeconds(1).lessThan(time);
    // The branches exclude each other, so the pending element is written at most once. A changed
    // mask comes first because it always needs an element that starts a new run.
    if (_reserved.mask() != _last.mask()) {
        writeReserved(false);
    } else if (!_reserved.dateTime().date().equals(time.date()) && !gap) {
        traceElement("WRITE END OF DATE: ", _reserved);
        writeReserved(false);
    } else if (_reserved.position().page != _last.position().page) {
        // The mask is unchanged but the timeline has moved to another page. The element is written
        // so that the table names that page too; as a continuous one it does not start a new run.
        traceElement("WRITE CONTINUOUS: ", _reserved);
        writeReserved(true);
    }
    // Tested after the writes above, since they may have just set _last. The stop carries
    // _lastTime, the end of the run, and not the time of the new item.
    if (gap && _last.mask() != 0) {
        writeStop();
    }
    reserve(item, position);
}

void RecordingTable::reserve(const TimelineElement& item, const PagePosition& position) {
    foundation::MutexLock lock(_mutex);
    _reserved.setDateTime(item.dateTime());
    _reserved.setMask(item.channelMask());
    _reserved.setPosition(position);
    _reserved.setId(item.id());
    // Taken after any write for the previous item, so the link names the newest run start. reserve
    // must therefore stay the last step of recordItem.
    _reserved.setPrevPosition(_runStart);
    _reserved.setRecordingSectionID(_sectionID);
    _reserved.setPrevMask(_lastMask.value());
    _lastTime = item.dateTime();
    _lastPosition = position;
    _lastItemID = item.id();
}

void RecordingTable::writeReserved(bool continuous) {
    if (_reserved.dateTime().isUnset()) {
        return;
    }
    if (!continuous) {
        traceElement("WRITE RESERVED: ", _reserved);
    }
    // A copy, because writeElement can trigger an overwrite that unsets _reserved while the
    // element is still in use.
    const RecordingTableElement element = _reserved;
    writeElement(element, continuous);
    foundation::MutexLock lock(_mutex);
    _reserved.setDateTime(foundation::DateTime::unset());
}

void RecordingTable::writeStop() {
    // With mask 0 the last element is already a stop, or nothing was written since the section
    // began, so a second call adds nothing.
    if (!isWritable() || isEmpty() || _last.mask() == 0) {
        return;
    }
    RecordingTableElement stop;
    stop.setDateTime(_lastTime);
    stop.setMask(0);
    stop.setPosition(_lastPosition);
    // The last item the run recorded, as the element's ID names it; the run's first ID would
    // leave the items of the last run outside their section.
    stop.setId(_lastItemID != 0 ? _lastItemID : _last.id());
    stop.setPrevPosition(_runStart);
    stop.setRecordingSectionID(_sectionID);
    stop.setPrevMask(_lastMask.value());
    foundation::tracePrintf("WRITE STOP");
    writeElement(stop, false);
}

void RecordingTable::writeElement(const RecordingTableElement& element, bool continuous) {
    // Only an element that needs a new page can force an overwrite; one that fits in the current
    // page is written straight away.
    if (!fits(element) && (storage().maximumAgeReached() || storage().freePageCount() == 0)) {
        // The next page is taken by overwriting the oldest recordings, which may drop the item
        // the element names (a full storage of a group still takes its own recordings' items
        // after the group moved on). Overwrite first: an element written after that would
        // point into a freed timeline page.
        const std::uint64_t cuts = _cuts;
        storage().overwrite();
        // The counter shows whether the overwrite reached this table at all; without a change
        // _lastCut belongs to an earlier one. With a cut at 300, an element with ID 299 is dropped
        // and one with ID 300 is written.
        if (_cuts != cuts && element.id() < _lastCut) {
            traceElement("DROPPED WITH ITS ITEM: ", element);
            return;
        }
    }
    const PagePosition position = Track::write(element);
    const Page* page = currentPage();
    // Read after the write, which may have moved on to a new page with another checksum.
    const std::uint32_t checksum = page != nullptr ? page->checksum() : 0;
    bool created = false;
    {
        foundation::MutexLock lock(_mutex);
        auto it = _sections.find(element.recordingSectionID());
        if (it == _sections.end()) {
            _sections.emplace(element.recordingSectionID(),
                              RecordingSection(storage(), element, position, checksum));
            created = true;
        } else {
            it->second.append(element, position, checksum);
            // Follows append, so that the element's date is already the section's last. The date
            // may have begun with earlier items than the one this element names.
            it->second.widenLastDate(_seenDate, _dateStartID, _previousDateLastID);
        }
        // A continuous element leaves _runStart alone, so later elements on the page link past it
        // to the start of the run. On a new table page it becomes the run start itself; thus only
        // the first element of a page links to the page before.
        if (!continuous) {
            _runStart = position;
        } else if (position.page != _runStart.page) {
            foundation::tracePrintf("Recording Table Page Changed FROM %u TO %u", _runStart.page,
                                    position.page);
            _runStart = position;
        }
        _last = element;
        _lastMask = foundation::BitMask32(element.mask());
        _lastWritten = position;
        _lastWrittenChecksum = checksum;
    }
    // Reported after the lock is released, when the new section is already in the map.
    if (created) {
        storage().recordingSectionChanged(element.recordingSectionID());
    }
}

void RecordingTable::finishRecording() {
    if (!isWritable()) {
        return;
    }
    // A pending element with the mask and timeline page of the last written one adds nothing, so
    // it is discarded and the stop alone marks the end.
    if (_reserved.mask() != _last.mask() || _reserved.position().page != _last.position().page) {
        writeReserved(false);
    } else {
        foundation::MutexLock lock(_mutex);
        _reserved.setDateTime(foundation::DateTime::unset());
    }
    writeStop();
}

void RecordingTable::startSection(std::uint32_t sectionID) {
    // Must come first: the old section's stop needs _lastTime, _last and _sectionID as they are.
    // _runStart is kept, so the first element of the new section links back to the old one, and
    // buildSections can pass from section to section.
    finishRecording();
    foundation::MutexLock lock(_mutex);
    _lastTime = foundation::DateTime::unset();
    clearElement(_last);
    _sectionID = sectionID;
}

std::uint32_t RecordingTable::currentSectionID() {
    foundation::MutexLock lock(_mutex);
    return _sectionID;
}

// ---- loading ----

void RecordingTable::buildSections() {
    if (isEmpty()) {
        return;
    }
    StorageUtility utility(storage());
    Page page(storage().superBlock(), storage().pageCache());
    utility.loadLastPage(page, pageType(), true);
    checkHeader(page);
    if (page.itemCount() == 0) {
        return;
    }
    // cur, curPos and curChecksum describe the newest element already entered. Each pass of the
    // loop moves them one link back.
    RecordingTableElement cur = _last;
    PagePosition curPos{page.pageNumber(), page.lastItemOffset()};
    std::uint32_t curChecksum = page.checksum();
    createSection(cur, curPos, curChecksum);

    // Fallback for a broken chain. If the table's first page still belongs to the section being
    // read, its first element gives the section its start; the pages between stay unlisted.
    // Otherwise the section keeps what was found so far.
    const auto completeFromFirstPage = [&]() REQUIRES(_mutex) {
        try {
            utility.loadFirstPage(page, pageType(), true);
        } catch (const OndrelException&) {
            return;
        }
        RecordingTableElement first;
        if (!isHeaderSound(page) || page.itemCount() == 0 || !readAt(page, page.firstItemOffset(), first) ||
            first.recordingSectionID() != cur.recordingSectionID()) {
            return;
        }
        addPageEnd(page, first.recordingSectionID());
        completeSection(first, PagePosition{page.pageNumber(), page.firstItemOffset()}, page.checksum());
    };

    std::uint32_t pagesCrossed = 0;
    for (;;) {
        const PagePosition link = cur.prevPosition();
        if (link.isNull()) {
            completeSection(cur, curPos, page.checksum());
            return;
        }
        if (link.page != page.pageNumber()) {
            // Copied before the load, because the same Page object is reused for the older page
            // and these values are needed to check it.
            const std::uint32_t leftPrevious = page.previous();
            const std::uint32_t leftPreviousChecksum = page.previousChecksum();
            const std::uint64_t leftLastID = page.lastItemID();
            const std::uint32_t leftNumber = page.pageNumber();
            // The link must name the direct predecessor, and the count of crossed pages ends the
            // walk if the chain runs in a circle.
            const bool loaded = link.page == leftPrevious && ++pagesCrossed <= storage().pageCount() &&
                                loadForReading(page, link.page);
            // Both pages must agree: the checksum noted in the newer one, the next link of the
            // older one, the order of their IDs, and an offset within the items the older page
            // still has.
            if (!loaded || page.checksum() != leftPreviousChecksum || page.next() != leftNumber ||
                page.itemCount() == 0 || page.firstItemID() > leftLastID ||
                page.firstItemOffset() > link.offset || link.offset > page.lastItemOffset()) {
                foundation::tracePrintf("BROKEN LINK (%u, %u)", link.page, link.offset);
                completeFromFirstPage();
                return;
            }
            // The link leads to the run's start, which may lie before continuous elements at the
            // end of that page. This adds the page's real last element.
            addPageEnd(page, cur.recordingSectionID());
        } else if (link.offset < page.firstItemOffset()) {
            // The linked element was cut off the front of this page, so the first one left is the
            // oldest and ends the walk.
            RecordingTableElement first;
            if (readAt(page, page.firstItemOffset(), first)) {
                completeSection(first, PagePosition{page.pageNumber(), page.firstItemOffset()},
                                page.checksum());
            }
            return;
        } else if (link.offset >= curPos.offset || link.offset > page.lastItemOffset()) {
            // Within a page a link leads only to a lower offset.
            foundation::tracePrintf("BROKEN LINK (%u, %u)", link.page, link.offset);
            completeFromFirstPage();
            return;
        }
        RecordingTableElement prev;
        if (!readAt(page, link.offset, prev)) {
            completeFromFirstPage();
            return;
        }
        // A link into another section means cur was the oldest element of its own, so that section
        // is completed and the linked element opens the older one from its end.
        if (prev.recordingSectionID() != cur.recordingSectionID()) {
            completeSection(cur, curPos, curChecksum);
            createSection(prev, link, page.checksum());
        } else {
            _sections[cur.recordingSectionID()].prepend(prev, link, page.checksum());
        }
        curPos = link;
        cur = prev;
        curChecksum = page.checksum();
    }
}

void RecordingTable::createSection(const RecordingTableElement& element, const PagePosition& position,
                                   std::uint32_t checksum) {
    // The section's end is taken from the timeline item the element points to, so time and ID are
    // those of the item itself. Only the copy changes; the table keeps its element.
    RecordingTableElement copy = element;
    try {
        TrackIterator timeline(storage(), PageType::Timeline);
        timeline.seek(element.position());
        if (timeline.isValid()) {
            TimelineElement item;
            timeline.read(item);
            copy.setDateTime(item.dateTime());
            copy.setId(item.id());
        }
    } catch (const OndrelException&) {
        // A position the timeline no longer holds: the element's own values stand.
    }
    foundation::tracePrintf("CREATE: (%u, %u) [%u]", position.page, position.offset, checksum);
    _sections.insert_or_assign(element.recordingSectionID(),
                               RecordingSection(storage(), copy, position, checksum));
}

void RecordingTable::completeSection(const RecordingTableElement& element, const PagePosition& position,
                                     std::uint32_t checksum) {
    foundation::tracePrintf("COMPLT: (%u, %u) [%u]", position.page, position.offset, checksum);
    // Normally the section exists and gets its oldest element at the front. It is missing when the
    // first element left on a page belongs to a section not met before.
    auto it = _sections.find(element.recordingSectionID());
    if (it == _sections.end()) {
        _sections.emplace(element.recordingSectionID(),
                          RecordingSection(storage(), element, position, checksum));
        return;
    }
    it->second.prepend(element, position, checksum);
}

void RecordingTable::addPageEnd(const Page& page, std::uint32_t sectionID) {
    RecordingTableElement last;
    // The page may end in elements of a newer section; those must not be added to this one.
    if (page.itemCount() == 0 || !readAt(page, page.lastItemOffset(), last) ||
        last.recordingSectionID() != sectionID) {
        return;
    }
    auto it = _sections.find(sectionID);
    if (it != _sections.end()) {
        it->second.prependPageEnd(last, PagePosition{page.pageNumber(), page.lastItemOffset()},
                                  page.checksum());
    }
}

// ---- overwrite ----

bool RecordingTable::cutPastStops(const Page& page, std::uint64_t& id) {
    // No element of this page survives the cut, so the search must go on in the next page.
    if (page.lastItemID() < id) {
        return false;
    }
    RecordingTableElement element;
    const std::uint32_t count = page.checkedItemCount();
    for (std::uint32_t index = 0; index < count; ++index) {
        const std::uint32_t offset = page.itemOffset(index);
        page.checkItemSpan(offset, RecordingTableElement::kSize);
        element.readAt(page.buffer(), offset);
        if (element.id() < id) {
            continue;
        }
        // A running element ends the search. The greatest ID ends it as well, because adding 1
        // below would wrap to 0.
        if (element.mask() != 0 || element.id() == UINT64_MAX) {
            return true;
        }
        // A stop left at the front would close a run whose start is gone, so the cut moves past
        // it. With IDs 10 (running), 20 (stop), 21 (running) and a cut at 15, the cut becomes 21.
        id = element.id() + 1;
    }
    return false;
}

std::uint64_t RecordingTable::overwriteCut(std::uint64_t id) {
    if (isEmpty()) {
        return id;
    }
    const Page* page = &loadFirstPage();
    // The cut can only rise from page to page. Without a running element it ends just past the
    // last stop; a chain longer than the storage has pages is reported as corrupted.
    for (std::uint32_t steps = 0; !cutPastStops(*page, id) && page->next() != 0; ++steps) {
        if (steps > storage().pageCount()) {
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
        page = &loadPageToOverwrite(page->next());
    }
    return id;
}

void RecordingTable::overwrite(std::uint64_t requested) {
    ++_cuts;
    // The requested cut is kept, not the raised one: writeElement compares it with the item an
    // element names, and passing over stops frees no items.
    _lastCut = requested;
    const std::uint64_t id = overwriteCut(requested);
    RecordingTableElement scratch;
    const bool dropped = overwriteBefore(id, scratch);
    // Runs even when the table itself dropped nothing, since the pending element or the last item
    // can still lie below the cut.
    forgetDroppedRecording(id);
    if (!dropped) {
        return;
    }
    foundation::MutexLock lock(_mutex);
    for (auto it = _sections.begin(); it != _sections.end();) {
        RecordingSection& section = it->second;
        // With a cut at 30, a section with items 10 to 29 goes, one with items 10 to 50 is
        // shortened, and one that starts at 30 stays as it is.
        if (section.lastItemID() < id) {
            it = _sections.erase(it);
            continue;
        }
        if (section.firstItemID() < id) {
            TrackListItem item;
            RecordingTableElement first;
            if (!storage().findTrack(pageType(), item)) {
                it = _sections.erase(it);
                continue;
            }
            // Read after the cut, so this is the first element the table still holds. Where it
            // cannot be read the section is erased, as its new start is unknown.
            Page& page = loadPageToOverwrite(item.firstPage());
            if (page.itemCount() == 0 || !readAt(page, page.firstItemOffset(), first)) {
                it = _sections.erase(it);
                continue;
            }
            section.truncateBefore(id, first, PagePosition{page.pageNumber(), page.firstItemOffset()});
            if (section.isEmpty()) {
                it = _sections.erase(it);
                continue;
            }
        }
        ++it;
    }
}

// The writer's view of the recording may name what the overwrite just freed: a pending element
// or a stop built from the last item would be written later pointing at a timeline page that now
// holds newer entries, and a back link would lead into a freed page of the table.
void RecordingTable::forgetDroppedRecording(std::uint64_t id) {
    foundation::MutexLock lock(_mutex);
    // With a pending ID of 100, a last item of 140 and a cut at 120, only the pending element is
    // forgotten. A cut at 141 also clears the last item below.
    if (!_reserved.dateTime().isUnset() && _reserved.id() < id) {
        _reserved.setDateTime(foundation::DateTime::unset());
    }
    if (_lastItemID != 0 && _lastItemID < id) {
        // Every item shown to the table is gone: the next one starts afresh, in this section.
        _reserved.setDateTime(foundation::DateTime::unset());
        clearElement(_last);
        _lastTime = foundation::DateTime::unset();
        _lastPosition.clear();
        _lastItemID = 0;
    }
    // An empty table has nothing to link to, so the next element gets a null link like the first
    // one ever written.
    if (isEmpty()) {
        _runStart.clear();
        _lastMask = foundation::BitMask32();
        _lastWritten.clear();
        _lastWrittenChecksum = 0;
    }
}

// ---- bad-page repair ----

void RecordingTable::changeTimelineInfo(std::uint32_t badPage, std::uint32_t nextPage,
                                        std::uint32_t previousPage) {
    replaceTimelinePage(badPage, nextPage, previousPage);
}

void RecordingTable::repointPage(std::uint32_t oldPage, std::uint32_t newPage) {
    replaceTablePage(oldPage, newPage);
}

// Shows visit the elements from the newest to the oldest, page by page from the current one.
// Changed writes the element back into the page; Stop ends the walk, but the page it happened on
// is still saved when writePages is set.
void RecordingTable::rewriteBackward(const std::function<Rewrite(RecordingTableElement&, const Page&)>& visit,
                                     bool writePages) {
    Page* page = currentPage();
    if (page == nullptr || !page->isLoaded() || !isWritable()) {
        return;
    }
    const std::uint32_t item = itemSize();
    std::uint32_t visited = 0;
    for (;;) {
        bool stop = false;
        if (page->itemCount() != 0) {
            for (std::uint32_t offset = page->lastItemOffset();; offset -= item) {
                RecordingTableElement element;
                if (!readAt(*page, offset, element)) {
                    break;
                }
                const Rewrite rewrite = visit(element, *page);
                if (rewrite == Rewrite::Stop) {
                    stop = true;
                    break;
                }
                if (rewrite == Rewrite::Changed) {
                    page->lock();
                    element.writeAt(page->buffer(), offset);
                    page->unlock();
                }
                // Tested before the subtraction, so the unsigned offset never goes below the first
                // item.
                if (offset < page->firstItemOffset() + item) {
                    break;
                }
            }
        }
        if (writePages) {
            storage().savePage(*page);
        }
        if (stop || page->previous() == 0 || ++visited > storage().pageCount()) {
            return;
        }
        page = &loadPageToOverwrite(page->previous());
    }
}

void RecordingTable::replaceTimelinePage(std::uint32_t oldPage, std::uint32_t newPage,
                                         std::uint32_t stopPage) {
    // The page being filled is written at once too: until it is, it names the replaced
    // timeline page, which a crash then leaves in no chain.
    rewriteBackward(
        [&](RecordingTableElement& element, const Page&) {
            // Elements are visited newest first, so the first one on the stop page means that
            // older ones lie before the replaced page. A stopPage of 0 sets no such limit.
            if (element.position().page == stopPage && stopPage != 0) {
                return Rewrite::Stop;
            }
            if (element.position().page != oldPage) {
                return Rewrite::Unchanged;
            }
            // Only the page number changes; the offset is kept, so the new page must hold its
            // items at the same places.
            element.setPosition(PagePosition{newPage, element.position().offset});
            return Rewrite::Changed;
        },
        true);
}

void RecordingTable::replaceTablePage(std::uint32_t oldPage, std::uint32_t newPage) {
    static_cast<void>(oldPage);
    // No page write: a failed write never replaces a page of the table (the storage gives the
    // page up instead), so no page on disk names the old number and the links in memory go out
    // with the next flush.
    rewriteBackward(
        [&](RecordingTableElement& element, const Page& page) {
            // Links to the previous page are still right, and as only a page's first element has
            // one, the walk can end there. The links before it point inside the page itself and
            // take its new number.
            if (element.prevPosition().page == page.previous()) {
                return Rewrite::Stop;
            }
            element.setPrevPosition(PagePosition{newPage, element.prevPosition().offset});
            return Rewrite::Changed;
        },
        false);
}

// ---- dump ----

void RecordingTable::dumpSections() {
    foundation::MutexLock lock(_mutex);
    foundation::tracePrintf("[Section Info]---------------------------------------------");
    for (const auto& [id, section] : _sections) {
        const foundation::Interval interval = section.recordedInterval();
        const PagePosition first = section.firstPosition();
        const PagePosition last = section.lastPosition();
        foundation::tracePrintf("[Section #%u]", id);
        foundation::tracePrintf(
            "Interval: [%d/%02d/%02d %02d:%02d:%02d, %d/%02d/%02d %02d:%02d:%02d]", interval.from().getYear(),
            interval.from().getMonth(), interval.from().getDay(), interval.from().getHour(),
            interval.from().getMinute(), interval.from().getSecond(), interval.to().getYear(),
            interval.to().getMonth(), interval.to().getDay(), interval.to().getHour(),
            interval.to().getMinute(), interval.to().getSecond());
        foundation::tracePrintf("Position: (%u, %u) ~ (%u, %u)", first.page, first.offset, last.page,
                                last.offset);
        foundation::tracePrintf("Media ID: %" PRIu64 " ~ %" PRIu64, section.firstItemID(),
                                section.lastItemID());
    }
    if (_sections.empty()) {
        foundation::tracePrintf(" No Section");
    }
    foundation::tracePrintf("-----------------------------------------------------------");
}

std::map<std::uint32_t, RecordingSection> RecordingTable::sections() {
    foundation::MutexLock lock(_mutex);
    // Returns a copy made under the lock, so the caller can go through it while recording
    // continues; later changes do not show in it.
    return _sections;
}

}  // namespace storage

// The reading side of the recording table: intervals, calendar, time table, section lists,
// element searches and section navigation.
#include <algorithm>
#include <deque>

#include "foundation/Trace.h"
#include "storage/RecordingTable.h"
#include "storage/Storage.h"
#include "storage/pager/Page.h"

namespace storage {

namespace {

// A query that names channels never matches a stop through coversQuery, so code that wants stops
// has to ask for them separately, as acceptsElement does.
bool isStopElement(const RecordingTableElement& element) {
    return element.mask() == 0;
}

// The mask covers the query: the query is empty or the two share a channel.
bool coversQuery(std::uint32_t mask, foundation::BitMask32 query) {
    // With mask 6, query 4 matches and query 8 does not; query 0 matches every mask, even the 0 of
    // a stop.
    return foundation::BitMask32(mask).matches(query);
}

// The query accepts the element: a stop, or an element covering it.
bool acceptsElement(foundation::BitMask32 query, const RecordingTableElement& element) {
    return isStopElement(element) || coversQuery(element.mask(), query);
}

void traceSectionTime(const char* prefix, const foundation::DateTime& t) {
    foundation::tracePrintf("%s%d/%02d/%02d %02d:%02d:%02d", prefix, t.getYear(), t.getMonth(), t.getDay(),
                            t.getHour(), t.getMinute(), t.getSecond());
}

}  // namespace

// ---- walking ----

bool RecordingTable::readChecked(Page& page, const PagePosition& position, std::uint32_t checksum,
                                 RecordingTableElement& out) {
    // The base read takes the position by reference, so it works on a copy and the caller's
    // position stays as it was. The page's checksum must equal the one kept with the position, or
    // the walk would start on a page whose content no longer belongs to it.
    PagePosition at = position;
    return read(page, at, out) && page.checksum() == checksum;
}

// Follows one back link and checks it before using it. On false the walk is over: page and
// position may already have moved, so the caller must not go on with them.
bool RecordingTable::stepBack(Page& page, PagePosition& position, RecordingTableElement& element,
                              std::uint32_t& crossings) {
    const PagePosition link = element.prevPosition();
    if (link.isNull()) {
        return false;
    }
    if (link.page == page.pageNumber()) {
        // Within a page a link leads only to a lower offset.
        if (page.firstItemOffset() == position.offset || link.offset >= position.offset) {
            return false;
        }
    } else {
        // Loading the previous page reuses the same Page object, so what is known of the page
        // being left has to be saved first.
        const std::uint32_t leftNumber = page.pageNumber();
        const std::uint32_t leftChecksum = page.checksum();
        const std::uint32_t leftPrevious = page.previous();
        const std::uint32_t leftPreviousChecksum = page.previousChecksum();
        // Page number 0 means there is no previous page. The count of crossings stops a walk whose
        // page links form a ring, since an honest chain cannot cross more pages than the storage
        // has.
        if (leftPrevious == 0 || link.page != leftPrevious || ++crossings > storage().pageCount()) {
            return false;
        }
        // Both pages must name each other by number and by checksum. A one-sided match means that
        // one of them was replaced or reused, and its elements would belong to another stretch of
        // the table. An empty page has no element to land on.
        if (!loadForReading(page, leftPrevious) || page.next() != leftNumber ||
            page.pageNumber() != leftPrevious || page.nextChecksum() != leftChecksum ||
            page.checksum() != leftPreviousChecksum || page.itemCount() == 0) {
            return false;
        }
    }
    position = link;
    // A link below the first item is moved up to that item: with the first item at 192, a link to
    // 128 reads 192. A link past the last item has no element behind it and ends the walk.
    if (position.offset < page.firstItemOffset()) {
        position.offset = page.firstItemOffset();
    } else if (position.offset > page.lastItemOffset()) {
        return false;
    }
    return readAt(page, position.offset, element);
}

bool RecordingTable::stepForward(Page& page, PagePosition& position, RecordingTableElement& element,
                                 std::uint32_t& crossings) {
    const std::uint32_t before = position.page;
    if (!next(page, position, element)) {
        return false;
    }
    // Only a change of page counts as a crossing; steps inside a page are free. When the limit is
    // passed, element and position have already been overwritten although the answer is false.
    return position.page == before || ++crossings <= storage().pageCount();
}

bool RecordingTable::stepPrevious(Page& page, PagePosition& position, RecordingTableElement& element,
                                  std::uint32_t& crossings) {
    const std::uint32_t before = position.page;
    if (!previous(page, position, element)) {
        return false;
    }
    // The same limit as in stepForward, so a ring of pages cannot hold a backward walk either.
    return position.page == before || ++crossings <= storage().pageCount();
}

// The map is ordered by section ID, so its last key is the highest.
std::uint32_t RecordingTable::highestSectionID() const {
    return _sections.empty() ? 0 : _sections.rbegin()->first;
}

// True for the newest stored element of the section being written. Its run may reach beyond the
// element's own time, up to _lastTime, which callers have to take into account.
bool RecordingTable::isOpenTail(const RecordingTableElement& element, const RecordingSection& section) const {
    return element.recordingSectionID() == _sectionID && element.dateTime().equals(section.lastTime());
}

// ---- the section map ----

void RecordingTable::recordedInterval(foundation::Interval& interval) {
    foundation::MutexLock lock(_mutex);
    foundation::DateTime from = foundation::DateTime::unset();
    foundation::DateTime to = foundation::DateTime::unset();
    bool any = false;
    for (const auto& [id, section] : _sections) {
        // A section without intervals has no usable first or last time and would spoil the minimum
        // and maximum.
        if (section.intervals().empty()) {
            continue;
        }
        const foundation::DateTime first = section.firstTime();
        const foundation::DateTime last = section.lastTime();
        if (!any || first.lessThan(from)) {
            from = first;
        }
        if (!any || last.greaterThan(to)) {
            to = last;
        }
        any = true;
    }
    // The sections end at their stored elements, while recording may have gone on since. With a
    // latest section end of 10:00:00 and _lastTime 10:04:30, the interval ends at 10:04:30.
    // Without any section interval both ends stay unset.
    if (any && !_lastTime.isUnset() && to.lessThan(_lastTime)) {
        to = _lastTime;
    }
    interval = foundation::Interval(from, to);
}

void RecordingTable::recordedDates(std::set<foundation::Date>& dates) {
    foundation::MutexLock lock(_mutex);
    for (const auto& [id, section] : _sections) {
        section.collectDates(dates);
    }
}

// Takes the lock anew for each section and goes on from the last ID seen, so a long list does not
// hold up the writer and no iterator outlives its lock. Sections added or dropped meanwhile cause
// no trouble.
void RecordingTable::recordedIntervals(std::vector<foundation::Interval>& intervals) {
    std::uint32_t id = 0;
    for (;;) {
        std::vector<foundation::Interval> copy;
        {
            foundation::MutexLock lock(_mutex);
            auto it = _sections.upper_bound(id);
            if (it == _sections.end()) {
                return;
            }
            id = it->first;
            it->second.copyIntervals(copy);
            // The last interval of the section being written is stretched to the last recorded
            // second, but only if that lies after the interval's start, so that it can't be turned
            // around.
            if (id == _sectionID && !copy.empty() && !_lastTime.isUnset() &&
                copy.back().from().lessThan(_lastTime)) {
                copy.back() = foundation::Interval(copy.back().from(), _lastTime);
            }
        }
        intervals.insert(intervals.end(), copy.begin(), copy.end());
    }
}

std::uint32_t RecordingTable::firstSectionID() {
    foundation::MutexLock lock(_mutex);
    return _sections.empty() ? 0 : _sections.begin()->first;
}

std::uint32_t RecordingTable::lastSectionID() {
    foundation::MutexLock lock(_mutex);
    return highestSectionID();
}

bool RecordingTable::hasSection(std::uint32_t sectionID) {
    foundation::MutexLock lock(_mutex);
    return _sections.contains(sectionID);
}

// Fills a copy of the section; the one in the map keeps to its stored elements.
bool RecordingTable::sectionWithPending(std::uint32_t sectionID, RecordingSection& out) {
    auto it = _sections.find(sectionID);
    if (it == _sections.end()) {
        return false;
    }
    out = it->second;
    // A reserved element with an empty mask or an unset time stands for nothing pending, and the
    // plain copy is returned.
    if (sectionID == _sectionID && _reserved.mask() != 0 && !_reserved.dateTime().isUnset()) {
        out.append(_reserved, _lastWritten, _lastWrittenChecksum);
        // The appended element alone doesn't tell how far the current date reaches on the
        // timeline, so the date boundaries the writer met are added to the copy.
        out.widenLastDate(_seenDate, _dateStartID, _previousDateLastID);
    }
    return true;
}

bool RecordingTable::section(std::uint32_t sectionID, RecordingSection& out) {
    foundation::MutexLock lock(_mutex);
    return sectionWithPending(sectionID, out);
}

// The ID asked for need not exist: with sections 3 and 7, asking above 4 gives 7. The copy leaves
// out the pending element, unlike the one from section.
std::uint32_t RecordingTable::nextSection(std::uint32_t sectionID, RecordingSection& out) {
    foundation::MutexLock lock(_mutex);
    auto it = _sections.upper_bound(sectionID);
    if (it == _sections.end()) {
        return 0;
    }
    out = it->second;
    return it->first;
}

std::uint32_t RecordingTable::previousSection(std::uint32_t sectionID, RecordingSection& out) {
    foundation::MutexLock lock(_mutex);
    // lower_bound finds the first section at or above the ID, so the one before it is strictly
    // below. If that is already the first section, or the map is empty, there is none.
    auto it = _sections.lower_bound(sectionID);
    if (it == _sections.begin()) {
        return 0;
    }
    --it;
    out = it->second;
    return it->first;
}

// Works section by section under a fresh lock, like recordedIntervals, and appends to dates
// without clearing it.
void RecordingTable::sectionDates(std::vector<SectionDate>& dates) {
    std::uint32_t id = 0;
    for (;;) {
        foundation::MutexLock lock(_mutex);
        auto it = _sections.upper_bound(id);
        if (it == _sections.end()) {
            return;
        }
        id = it->first;
        // Only the newest section is copied whole; sectionWithPending then decides whether it
        // really is the one being written and has something to add.
        if (id == highestSectionID()) {
            RecordingSection withPending;
            sectionWithPending(id, withPending);
            withPending.copyDates(dates);
        } else {
            it->second.copyDates(dates);
        }
    }
}

std::vector<SectionDate> RecordingTable::allRecordingDates() {
    std::vector<SectionDate> dates;
    sectionDates(dates);
    return dates;
}

std::vector<SectionDate> RecordingTable::sectionRecordingDates(std::uint32_t sectionID) {
    std::vector<SectionDate> dates;
    foundation::MutexLock lock(_mutex);
    const auto it = _sections.find(sectionID);
    if (it == _sections.end()) {
        return dates;
    }
    // Only the section being written can differ from what is kept: the others give their dates
    // without a copy of all their intervals, which an event query asked for at every section.
    if (sectionID == _sectionID) {
        RecordingSection withPending;
        sectionWithPending(sectionID, withPending);
        withPending.copyDates(dates);
    } else {
        it->second.copyDates(dates);
    }
    return dates;
}

// Reads the element from its page while holding the lock, so the first position cannot go out of
// date before it is used.
bool RecordingTable::readSectionStart(std::uint32_t sectionID, RecordingTableElement& out) {
    foundation::MutexLock lock(_mutex);
    auto it = _sections.find(sectionID);
    if (it == _sections.end() || it->second.isEmpty()) {
        return false;
    }
    Page page(storage().superBlock(), storage().pageCache());
    PagePosition position = it->second.firstPosition();
    return read(page, position, out);
}

std::uint32_t RecordingTable::sectionOfID(std::uint64_t id) {
    foundation::MutexLock lock(_mutex);
    for (const auto& [sectionID, section] : _sections) {
        if (section.firstItemID() <= id && section.lastItemID() >= id) {
            return sectionID;
        }
    }
    return 0;
}

// Compares the first item IDs of all sections instead of relying on the order of section IDs. With
// sections starting at 100 and 500, id 99 gives the first, id 100 the second, and id 500 gives 0.
std::uint32_t RecordingTable::sectionStartingAfter(std::uint64_t id) {
    foundation::MutexLock lock(_mutex);
    std::uint32_t found = 0;
    std::uint64_t foundFirst = 0;
    for (const auto& [sectionID, section] : _sections) {
        if (!section.isEmpty() && section.firstItemID() > id &&
            (found == 0 || section.firstItemID() < foundFirst)) {
            found = sectionID;
            foundFirst = section.firstItemID();
        }
    }
    return found;
}

// The first section enclosing the ID decides; an ID that lies in no section is no start.
bool RecordingTable::isFirstIDOfSection(std::uint64_t id) {
    foundation::MutexLock lock(_mutex);
    for (const auto& [sectionID, section] : _sections) {
        if (section.firstItemID() <= id && section.lastItemID() >= id) {
            return section.firstItemID() == id;
        }
    }
    return false;
}

// ---- recorded or not ----

bool RecordingTable::isRecorded(std::uint32_t sectionID, foundation::BitMask32 mask,
                                const foundation::Interval& interval) {
    // Walks back from the end of the interval until an element settles the answer: one inside the
    // interval with a wanted channel, or the one in force when the interval begins.
    foundation::MutexLock lock(_mutex);
    auto it = _sections.find(sectionID);
    if (it == _sections.end()) {
        return false;
    }
    const RecordingSection& section = it->second;
    // The stored end of the newest section can lag behind the recording, so a failed overlap test
    // says nothing about it and the walk has to decide.
    if (!section.overlaps(interval) && sectionID != highestSectionID()) {
        return false;
    }
    PagePosition position;
    std::uint32_t checksum = 0;
    if (!section.findPageAt(interval.to(), position, checksum)) {
        return false;
    }
    Page page(storage().superBlock(), storage().pageCache());
    RecordingTableElement element;
    if (!readChecked(page, position, checksum, element)) {
        return false;
    }
    std::uint32_t crossings = 0;
    while (element.recordingSectionID() == sectionID) {
        if (element.dateTime().lessThan(interval.from())) {
            // The newest element runs on to _lastTime. If it was written at 10:00 and _lastTime is
            // 10:20, a query from 10:10 can be recorded, while one from 10:30 is not.
            if (isOpenTail(element, section)) {
                return _lastTime.greaterOrEqual(interval.from()) && coversQuery(element.mask(), mask);
            }
            return coversQuery(element.mask(), mask);
        }
        // A stop exactly at the start closes a run that still touches the interval, so the
        // channels of the element before it count. For a run from 10:00 to a stop at 10:05, a
        // query from 10:05 finds that run's channels.
        if (element.dateTime().equals(interval.from()) && isStopElement(element)) {
            if (!stepBack(page, position, element, crossings)) {
                return false;
            }
            return element.recordingSectionID() == sectionID && coversQuery(element.mask(), mask);
        }
        // Elements after the interval's end, and those inside it with other channels, are passed
        // over on the way back.
        if (element.dateTime().lessOrEqual(interval.to()) && coversQuery(element.mask(), mask)) {
            return true;
        }
        if (!stepBack(page, position, element, crossings)) {
            return false;
        }
    }
    return false;
}

void RecordingTable::findSections(foundation::BitMask32 mask, const foundation::Interval& interval,
                                  std::vector<std::uint32_t>& sections) {
    foundation::MutexLock lock(_mutex);
    for (const auto& entry : _sections) {
        // isRecorded takes _mutex again while it is held here, so this nesting relies on a mutex
        // that one thread may lock twice.
        if (isRecorded(entry.first, mask, interval)) {
            sections.push_back(entry.first);
        }
    }
}

// ---- time table ----

void RecordingTable::collectSection(std::uint32_t sectionID, foundation::BitMask32 mask,
                                    const foundation::Interval& interval,
                                    std::vector<RecordingTableElement>& list) {
    PagePosition position;
    std::uint32_t checksum = 0;
    {
        foundation::MutexLock lock(_mutex);
        auto it = _sections.find(sectionID);
        if (it == _sections.end() || !it->second.findPageAt(interval.to(), position, checksum)) {
            return;
        }
    }
    // The pages are read without the lock, so the writer can go on meanwhile; the checksum kept
    // with the position shows whether the starting page is still the same one.
    Page page(storage().superBlock(), storage().pageCache());
    RecordingTableElement element;
    if (!readChecked(page, position, checksum, element)) {
        return;
    }
    // The walk runs from newest to oldest, and pushing at the front leaves the elements in time
    // order.
    std::deque<RecordingTableElement> found;
    std::uint32_t crossings = 0;
    while (element.recordingSectionID() == sectionID) {
        // The first matching element at or before the start is the one in force there, so nothing
        // older is needed.
        if (element.dateTime().lessOrEqual(interval.from())) {
            if (coversQuery(element.mask(), mask)) {
                found.push_front(element);
                break;
            }
            // A stop at the very start is kept if it ended a wanted run, and the walk goes on to
            // fetch that run's beginning. For a run from 09:50 to a stop at 10:00 and a query from
            // 10:00, this leads to a slice from 10:00 to 10:00. Any other element here ends the
            // walk.
            if (!(isStopElement(element) && element.dateTime().equals(interval.from()) &&
                  coversQuery(element.prevMask(), mask))) {
                break;
            }
            found.push_front(element);
        } else if (element.dateTime().lessOrEqual(interval.to()) && acceptsElement(mask, element)) {
            // Two stops become neighbours when the run between them had no wanted channel. The
            // earlier one closes the wanted run, so the later is dropped: a wanted run, stop at
            // 10:05, unwanted run, stop at 10:20 leaves only the stop at 10:05.
            if (!found.empty() && isStopElement(found.front()) && isStopElement(element)) {
                found.pop_front();
            }
            found.push_front(element);
        }
        if (!stepBack(page, position, element, crossings)) {
            break;
        }
    }

    // The lock is needed again for _sectionID, _lastTime and the section itself. If an overwrite
    // removed the section during the walk, what was found is discarded.
    foundation::MutexLock lock(_mutex);
    auto it = _sections.find(sectionID);
    if (found.empty() || it == _sections.end()) {
        return;
    }
    // A lone stop shows no recording. A lone open element shows none either when recording had
    // ended before the interval began.
    if (found.size() == 1 && (isStopElement(found.front()) || (isOpenTail(found.front(), it->second) &&
                                                               _lastTime.lessThan(interval.from())))) {
        return;
    }
    // The run in force at the start began earlier; its element is moved up to the start so that no
    // slice reaches out of the interval.
    if (found.front().dateTime().lessThan(interval.from())) {
        foundation::tracePrintf("Section %u CHANGE FROM ", sectionID);
        traceSectionTime(" --> ", interval.from());
        found.front().setDateTime(interval.from());
    }
    const RecordingTableElement& last = found.back();
    // Closes a list that ends in an open run, so that each section's elements end in a stop and
    // timeSlices never joins two sections. The stop lies at the interval's end, or at _lastTime if
    // the section being written has not got that far. Its mask stays 0, which makes it a stop.
    if (!isStopElement(last)) {
        RecordingTableElement stop;
        foundation::DateTime at = interval.to();
        if (last.recordingSectionID() == _sectionID && _lastTime.lessThan(interval.to())) {
            foundation::tracePrintf("[LAST] ");
            at = _lastTime;
        }
        stop.setDateTime(at);
        stop.setId(last.id());
        stop.setRecordingSectionID(last.recordingSectionID());
        foundation::tracePrintf("Section %u STOP ADDED", sectionID);
        found.push_back(stop);
    }
    list.insert(list.end(), found.begin(), found.end());
}

// Appends the elements section by section in order of ID; they are in time order within a section,
// not necessarily across sections. The lock is released before each collectSection.
void RecordingTable::collectElements(foundation::BitMask32 mask, const foundation::Interval& interval,
                                     std::vector<RecordingTableElement>& elements) {
    std::uint32_t id = 0;
    for (;;) {
        {
            foundation::MutexLock lock(_mutex);
            auto it = _sections.upper_bound(id);
            if (it == _sections.end()) {
                return;
            }
            id = it->first;
        }
        foundation::tracePrintf("SECTIONS: %u", id);
        collectSection(id, mask, interval, elements);
    }
}

// Turns the elements into slices: each element with channels opens one, and the next element or
// stop closes it. Elements at 10:00:00 with mask 1 and 10:05:00 with mask 3 and a stop at 10:07:30
// give 10:00:00 to 10:04:59 with mask 1 and 10:05:00 to 10:07:30 with mask 3.
void RecordingTable::timeSlices(foundation::BitMask32 mask, const foundation::Interval& interval,
                                std::vector<RecordingTimeSlice>& slices) {
    std::vector<RecordingTableElement> elements;
    collectElements(mask, interval, elements);
    bool started = false;
    foundation::DateTime start;
    foundation::BitMask32 current;
    for (const RecordingTableElement& element : elements) {
        if (isStopElement(element)) {
            if (started) {
                slices.push_back(
                    {element.recordingSectionID(), foundation::Interval(start, element.dateTime()), current});
                started = false;
            }
        } else if (!started) {
            start = element.dateTime();
            current = foundation::BitMask32(element.mask());
            started = true;
        } else {
            // The new slice starts at this element's second, so the old one ends a second earlier
            // and the two don't overlap.
            slices.push_back({element.recordingSectionID(),
                              foundation::Interval(start, element.dateTime().plusSeconds(-1)), current});
            start = element.dateTime();
            current = foundation::BitMask32(element.mask());
        }
    }
}

// ---- element searches ----

bool RecordingTable::searchForward(const RecordingSection& section, foundation::BitMask32 mask,
                                   const foundation::DateTime* time, std::uint64_t afterID,
                                   RecordingTableElement& out, bool skipStops) {
    // Walks item by item from the section's first element. With a time given, that alone decides
    // and afterID is ignored; without one, the ID must be above afterID.
    PagePosition position = section.firstPosition();
    if (position.isNull()) {
        return false;
    }
    Page page(storage().superBlock(), storage().pageCache());
    RecordingTableElement element;
    if (!read(page, position, element)) {
        return false;
    }
    std::uint32_t crossings = 0;
    do {
        // Sections follow each other on the same pages, so an element of another section marks the
        // end of this one.
        if (element.recordingSectionID() != section.sectionID()) {
            return false;
        }
        if (acceptsElement(mask, element) && (time == nullptr || element.dateTime().greaterOrEqual(*time)) &&
            (time != nullptr || element.id() > afterID) && !(skipStops && isStopElement(element))) {
            out = element;
            return true;
        }
    } while (stepForward(page, position, element, crossings));
    return false;
}

bool RecordingTable::searchBackward(const RecordingSection& section, foundation::BitMask32 mask,
                                    const foundation::DateTime* time, std::uint64_t beforeID,
                                    RecordingTableElement& out, PagePosition& position, bool skipStops) {
    position.clear();
    PagePosition walk = section.lastPosition();
    if (walk.isNull()) {
        return false;
    }
    Page page(storage().superBlock(), storage().pageCache());
    RecordingTableElement element;
    if (!read(page, walk, element)) {
        return false;
    }
    std::uint32_t crossings = 0;
    do {
        if (element.recordingSectionID() != section.sectionID()) {
            return false;
        }
        // Set at each step, not just on a match, so after a false answer out and position may hold
        // the last element looked at. A caller that must keep its own values has to pass locals,
        // as findLastBeforeID does.
        out = element;
        position = walk;
        if (acceptsElement(mask, element) && (time == nullptr || element.dateTime().lessOrEqual(*time)) &&
            (time != nullptr || element.id() < beforeID) && !(skipStops && isStopElement(element))) {
            return true;
        }
    } while (stepPrevious(page, walk, element, crossings));
    return false;
}

bool RecordingTable::findFirstAtOrAfter(std::uint32_t sectionID, foundation::BitMask32 mask,
                                        const foundation::DateTime& time, RecordingTableElement& out,
                                        bool skipStops) {
    foundation::MutexLock lock(_mutex);
    auto it = _sections.find(sectionID);
    return it != _sections.end() && searchForward(it->second, mask, &time, 0, out, skipStops);
}

bool RecordingTable::findLastAtOrBefore(std::uint32_t sectionID, foundation::BitMask32 mask,
                                        const foundation::DateTime& time, RecordingTableElement& out,
                                        PagePosition& position, bool skipStops) {
    foundation::MutexLock lock(_mutex);
    position.clear();
    auto it = _sections.find(sectionID);
    return it != _sections.end() && searchBackward(it->second, mask, &time, 0, out, position, skipStops);
}

bool RecordingTable::seekInSection(std::uint32_t sectionID, foundation::BitMask32 mask,
                                   const foundation::Interval& interval, RecordingTableElement& out,
                                   PagePosition& position, bool skipStops) {
    // Looks with all channels first: the element in force at the start matters even if it lacks
    // the wanted ones, as it tells from which ID the search has to go on.
    const foundation::BitMask32 all = foundation::BitMask32::allChannels();
    bool found = findLastAtOrBefore(sectionID, all, interval.from(), out, position, false);
    // A stop exactly at the start belongs to the run it ends, so the search is repeated without
    // stops to get that run's element.
    if (found && isStopElement(out) && out.dateTime().equals(interval.from())) {
        found = findLastAtOrBefore(sectionID, all, interval.from(), out, position, true);
    }
    if (found) {
        if ((!skipStops && isStopElement(out)) || coversQuery(out.mask(), mask)) {
            return true;
        }
        // What is in force at the start does not fit, so the next fitting element counts, provided
        // it begins no later than the interval's end.
        RecordingTableElement after;
        if (findFirstAfterID(out.id(), mask, after, skipStops) &&
            after.dateTime().lessOrEqual(interval.to())) {
            out = after;
            return true;
        }
        return false;
    }
    // Nothing lies at or before the start, so the first fitting element after it is taken, within
    // the same limit.
    return findFirstAtOrAfter(sectionID, mask, interval.from(), out, skipStops) &&
           out.dateTime().lessOrEqual(interval.to());
}

bool RecordingTable::findRunEnd(std::uint32_t sectionID, foundation::BitMask32 mask,
                                const foundation::Interval& interval, RecordingTableElement& out) {
    if (!interval.to().greaterThan(interval.from())) {
        foundation::tracePrintf("interval 'to' must be greater than 'from'");
        return false;
    }
    foundation::MutexLock lock(_mutex);
    if (sectionID == _sectionID) {
        if (_lastTime.lessThan(interval.from())) {
            return false;
        }
        // The run being written has no stop in the table yet, so one is made up from the writer's
        // state, ending at the last recorded second. If that run has other channels or began at or
        // after the interval's end, the stored elements are searched instead.
        if (coversQuery(_lastMask.value(), mask) && _last.dateTime().lessThan(interval.to())) {
            RecordingTableElement stop;
            stop.setDateTime(_lastTime);
            stop.setPosition(_lastPosition);
            // Zero means that no item has been shown yet; the ID of the last element then serves
            // instead.
            stop.setId(_lastItemID != 0 ? _lastItemID : _last.id());
            stop.setPrevPosition(_runStart);
            stop.setRecordingSectionID(sectionID);
            stop.setPrevMask(_lastMask.value());
            out = stop;
            return true;
        }
    }
    auto it = _sections.find(sectionID);
    if (it == _sections.end()) {
        return false;
    }
    PagePosition position = it->second.lastPosition();
    Page page(storage().superBlock(), storage().pageCache());
    RecordingTableElement element;
    if (position.isNull() || !read(page, position, element)) {
        return false;
    }
    std::uint32_t crossings = 0;
    // Looks from the newest element back for one that ends a wanted run: its prevMask has the
    // channels and the element before it began ahead of the interval's end. For 10:00 to 10:10,
    // with elements at 09:50 and 10:20 and stops at 10:05 and 10:30, the stop at 10:30 is passed
    // over since its run began at 10:20, and the stop at 10:05 can be the answer.
    while (element.recordingSectionID() == sectionID && element.dateTime().greaterOrEqual(interval.from())) {
        const RecordingTableElement candidate = element;
        // Without an element before it, the start of the run can't be checked, so the candidate is
        // not accepted.
        if (!stepPrevious(page, position, element, crossings)) {
            return false;
        }
        if (coversQuery(candidate.prevMask(), mask) && element.dateTime().lessThan(interval.to())) {
            out = candidate;
            return true;
        }
    }
    return false;
}

bool RecordingTable::findFirstAfterID(std::uint64_t id, foundation::BitMask32 mask,
                                      RecordingTableElement& out, bool skipStops) {
    foundation::MutexLock lock(_mutex);
    for (const auto& [sectionID, section] : _sections) {
        // Only the first section, by ID, that reaches beyond the item and holds a wanted channel
        // is searched; if it has no fitting element, later ones are not tried.
        if (section.lastItemID() > id && isRecorded(sectionID, mask, section.recordedInterval())) {
            return searchForward(section, mask, nullptr, id, out, skipStops);
        }
    }
    return false;
}

// Mirrors findFirstAfterID from the highest section ID down, and here too just one section is
// searched.
bool RecordingTable::findLastBeforeID(std::uint64_t id, foundation::BitMask32 mask,
                                      RecordingTableElement& out, bool skipStops) {
    foundation::MutexLock lock(_mutex);
    for (auto it = _sections.rbegin(); it != _sections.rend(); ++it) {
        if (it->second.firstItemID() < id && isRecorded(it->first, mask, it->second.recordedInterval())) {
            // searchBackward overwrites its output even when it fails, so a local takes it and out
            // changes only on success.
            PagePosition position;
            RecordingTableElement found;
            if (searchBackward(it->second, mask, nullptr, id, found, position, skipStops)) {
                out = found;
                return true;
            }
            return false;
        }
    }
    return false;
}

}  // namespace storage

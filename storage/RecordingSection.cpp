/*
 * Keeps an in-memory index of one recording section: the pages holding its recording table
 * elements, the dates it covers and the intervals in which it recorded. The constructor and append
 * extend the newest end, prepend and prependPageEnd the oldest, and the truncate methods cut
 * either end. Nothing is sorted, so elements must come in sequence from the end they extend. An
 * element with mask 0 ends an interval, and _stopped carries that state from one append to the
 * next. Queries answer from the lists alone, while prepending an earlier date may read the
 * timeline.
 */
#include "storage/RecordingSection.h"

#include <algorithm>
#include <cinttypes>

#include "foundation/Trace.h"
#include "storage/OndrelException.h"
#include "storage/RecordingTableElement.h"
#include "storage/Storage.h"
#include "storage/TimelineElement.h"
#include "storage/util/TrackIterator.h"

namespace storage {

// A page seen through one element: its first and last values are the same until append, prepend or
// prependPageEnd moves one side.
SectionPageInfo SectionPageInfo::of(const RecordingTableElement& element, const PagePosition& position,
                                    std::uint32_t checksum) {
    SectionPageInfo info;
    info.page = position.page;
    info.checksum = checksum;
    info.firstOffset = position.offset;
    info.lastOffset = position.offset;
    info.firstTime = element.dateTime();
    info.lastTime = element.dateTime();
    info.firstID = element.id();
    info.lastID = element.id();
    return info;
}

RecordingSection::RecordingSection(Storage& storage, const RecordingTableElement& element,
                                   const PagePosition& position, std::uint32_t checksum)
    : _storage(&storage), _sectionID(element.recordingSectionID()) {
    _pages.push_back(SectionPageInfo::of(element, position, checksum));
    appendDate(element);
    updateLastRecordingInterval(element);
}

// Only the newest page is compared, so an element of an older page would add a second entry for
// that page. The checksum stays as it was when the page was added.
void RecordingSection::append(const RecordingTableElement& element, const PagePosition& position,
                              std::uint32_t checksum) {
    if (!_pages.empty() && _pages.back().page == position.page) {
        SectionPageInfo& last = _pages.back();
        last.lastOffset = position.offset;
        last.lastTime = element.dateTime();
        last.lastID = element.id();
    } else {
        _pages.push_back(SectionPageInfo::of(element, position, checksum));
    }
    appendDate(element);
    updateLastRecordingInterval(element);
}

void RecordingSection::prepend(const RecordingTableElement& element, const PagePosition& position,
                               std::uint32_t checksum) {
    if (!_pages.empty() && _pages.front().page == position.page) {
        SectionPageInfo& first = _pages.front();
        first.firstOffset = position.offset;
        first.firstTime = element.dateTime();
        first.firstID = element.id();
    } else {
        _pages.insert(_pages.begin(), SectionPageInfo::of(element, position, checksum));
    }
    prependDate(element);
    prependInterval(element);
}

// Sets the last side of the oldest page without touching dates or intervals. Called with a page's
// last element and followed by prepend with its first, it describes the whole page from two
// elements: IDs 40 and then 21 on a new page give first 21 and last 40.
void RecordingSection::prependPageEnd(const RecordingTableElement& element, const PagePosition& position,
                                      std::uint32_t checksum) {
    if (!_pages.empty() && _pages.front().page == position.page) {
        SectionPageInfo& first = _pages.front();
        first.lastOffset = position.offset;
        first.lastTime = element.dateTime();
        first.lastID = element.id();
    } else {
        _pages.insert(_pages.begin(), SectionPageInfo::of(element, position, checksum));
    }
}

void RecordingSection::appendDate(const RecordingTableElement& element) {
    const foundation::Date date = element.dateTime().date();
    if (_dates.empty() || !_dates.back().date.equals(date)) {
        _dates.push_back({date, element.id(), element.id()});
        return;
    }
    _dates.back().lastID = element.id();
}

void RecordingSection::prependDate(const RecordingTableElement& element) {
    const foundation::Date date = element.dateTime().date();
    if (_dates.empty()) {
        _dates.insert(_dates.begin(), {date, element.id(), element.id()});
        return;
    }
    SectionDate& first = _dates.front();
    if (first.date.equals(date)) {
        first.firstID = element.id();
        return;
    }
    // The element is of an earlier date: the later date starts at the first timeline item of
    // that date after the element. The walk ends with the timeline; meeting no such item keeps
    // the later date as it is.
    std::uint64_t lastRead = element.id();
    // The timeline can hold items between two table elements, so the day may change at an item
    // without a table element. Example: the later date began at 60, the element has ID 40, items
    // up to 45 share its date and 46 has the later one; the later date then starts at 46 and the
    // earlier one ends at 45.
    std::uint64_t laterFirst = first.firstID;
    if (_storage != nullptr && _storage->hasTrack(PageType::Timeline)) {
        try {
            TrackIterator timeline(*_storage, PageType::Timeline);
            timeline.seek(element.position());
            TimelineElement item;
            while (timeline.isValid()) {
                timeline.read(item);
                if (!item.dateTime().date().lessThan(first.date)) {
                    laterFirst = item.id();
                    break;
                }
                lastRead = item.id();
                timeline.next();
            }
        } catch (const OndrelException&) {
            // A broken timeline link ends the walk like the timeline's end.
        }
    }
    // Written before the insert, which may move the entry that first refers to.
    first.firstID = laterFirst;
    _dates.insert(_dates.begin(), {date, lastRead, lastRead});
}

// Seen from the newer side, an element with mask 0 is the end of an interval and opens one; others
// pull the start back. A stop at 10:05 followed by an element of 10:00 gives [10:00, 10:05].
void RecordingSection::prependInterval(const RecordingTableElement& element) {
    if (_intervals.empty() || element.mask() == 0) {
        _intervals.insert(_intervals.begin(), foundation::Interval(element.dateTime(), element.dateTime()));
        return;
    }
    _intervals.front().setFrom(element.dateTime());
}

// The first element opens an interval, as does the one after a stop; the rest move the end of the
// last one. Example: 10:00 recording, 10:05 stop, 10:20 and 10:21 recording give [10:00, 10:05]
// and [10:20, 10:21], so the pause is left out.
void RecordingSection::updateLastRecordingInterval(const RecordingTableElement& element) {
    const bool stop = element.mask() == 0;
    if (_intervals.empty()) {
        _intervals.emplace_back(element.dateTime(), element.dateTime());
        _stopped = stop;
    } else if (_stopped) {
        _intervals.emplace_back(element.dateTime(), element.dateTime());
        _stopped = false;
    } else {
        _intervals.back().setTo(element.dateTime());
        if (stop) {
            _stopped = true;
        }
    }
    const foundation::Interval& last = _intervals.back();
    foundation::tracePrintf(
        "RecordingSection::updateLastRecordingInterval : %u [%d/%02d/%02d %02d:%02d:%02d"
        ", %d/%02d/%02d %02d:%02d:%02d], %s",
        _sectionID, last.from().getYear(), last.from().getMonth(), last.from().getDay(),
        last.from().getHour(), last.from().getMinute(), last.from().getSecond(), last.to().getYear(),
        last.to().getMonth(), last.to().getDay(), last.to().getHour(), last.to().getMinute(),
        last.to().getSecond(), _stopped ? "stopped" : "continue");
}

// Narrows the gap that table elements leave between the last two dates. With the earlier date
// ending at 40 and the last starting at 60, firstID 50 and previousLastID 49 give an end of 49 and
// a start of 50. Values outside the gap are ignored, so the two ranges are not made to overlap.
void RecordingSection::widenLastDate(const foundation::Date& date, std::uint64_t firstID,
                                     std::uint64_t previousLastID) {
    if (_dates.size() < 2 || !_dates.back().date.equals(date)) {
        return;
    }
    SectionDate& last = _dates.back();
    SectionDate& before = _dates[_dates.size() - 2];
    if (firstID != 0 && firstID < last.firstID && firstID > before.lastID) {
        last.firstID = firstID;
    }
    // Checked against the start as just moved: in the example above a previousLastID of 55 would
    // be rejected.
    if (previousLastID > before.lastID && previousLastID < last.firstID) {
        before.lastID = previousLastID;
    }
}

// Leaves _stopped as it is; truncateAfter sets it itself. Afterwards the section reports item IDs
// of 0 and unset times.
void RecordingSection::clearLists() {
    _pages.clear();
    _dates.clear();
    _intervals.clear();
}

// Makes element the oldest one left. It must lie on the page that then becomes the front, because
// only the offset of position is used. Example: with pages of IDs 1-20 and 21-40 and id 25, the
// first page goes and the second starts at element.
void RecordingSection::truncateBefore(std::uint64_t id, const RecordingTableElement& element,
                                      const PagePosition& position) {
    if (_pages.empty() || _pages.front().firstID >= id) {
        return;
    }
    if (_pages.back().lastID < id) {
        clearLists();
        return;
    }
    while (!_pages.empty() && _pages.front().lastID < id) {
        _pages.erase(_pages.begin());
    }
    if (!_pages.empty()) {
        SectionPageInfo& first = _pages.front();
        first.firstOffset = position.offset;
        first.firstTime = element.dateTime();
        first.firstID = element.id();
    }
    while (!_dates.empty() && _dates.front().lastID < id) {
        _dates.erase(_dates.begin());
    }
    if (!_dates.empty()) {
        _dates.front().firstID = id;
    }
    // Only intervals that ended strictly earlier go; one ending at the element's own time stays,
    // with length zero.
    while (!_intervals.empty() && _intervals.front().to().lessThan(element.dateTime())) {
        _intervals.erase(_intervals.begin());
    }
    if (!_intervals.empty()) {
        _intervals.front().setFrom(element.dateTime());
    }
}

// Makes element the newest one left: with pages of IDs 1-20 and 21-40 and id 15, the second page
// goes and the first ends at element. If the section already ends before id, nothing changes, not
// even _stopped.
void RecordingSection::truncateAfter(std::uint64_t id, const RecordingTableElement& element,
                                     const PagePosition& position) {
    if (_pages.empty()) {
        return;
    }
    if (_pages.back().lastID == id) {
        // Nothing to cut, but the mask still decides whether the next append extends the last
        // interval or opens a new one.
        _stopped = element.mask() == 0;
        return;
    }
    if (_pages.back().lastID < id) {
        return;
    }
    if (_pages.front().firstID > id) {
        clearLists();
        _stopped = element.mask() == 0;
        return;
    }
    while (!_pages.empty() && _pages.back().firstID > id) {
        _pages.pop_back();
    }
    if (!_pages.empty()) {
        SectionPageInfo& last = _pages.back();
        last.lastOffset = position.offset;
        last.lastTime = element.dateTime();
        last.lastID = element.id();
    }
    while (!_dates.empty() && _dates.back().firstID > id) {
        _dates.pop_back();
    }
    if (!_dates.empty()) {
        _dates.back().lastID = id;
    }
    while (!_intervals.empty() && _intervals.back().from().greaterThan(element.dateTime())) {
        _intervals.pop_back();
    }
    if (!_intervals.empty()) {
        _intervals.back().setTo(element.dateTime());
    }
    _stopped = element.mask() == 0;
    foundation::tracePrintf("RecordingSection::truncateAfter : last.channelMask = %u", element.mask());
}

PagePosition RecordingSection::firstPosition() const {
    return _pages.empty() ? PagePosition{} : PagePosition{_pages.front().page, _pages.front().firstOffset};
}

PagePosition RecordingSection::lastPosition() const {
    return _pages.empty() ? PagePosition{} : PagePosition{_pages.back().page, _pages.back().lastOffset};
}

std::uint64_t RecordingSection::firstItemID() const {
    return _pages.empty() ? 0 : _pages.front().firstID;
}

std::uint64_t RecordingSection::lastItemID() const {
    return _pages.empty() ? 0 : _pages.back().lastID;
}

foundation::DateTime RecordingSection::firstTime() const {
    return _intervals.empty() ? foundation::DateTime::unset() : _intervals.front().from();
}

foundation::DateTime RecordingSection::lastTime() const {
    return _intervals.empty() ? foundation::DateTime::unset() : _intervals.back().to();
}

foundation::Interval RecordingSection::recordedInterval() const {
    return foundation::Interval(firstTime(), lastTime());
}

// Ends count as inside and pauses do not: with [10:00, 10:05] and [10:20, 10:21], a query of 10:05
// to 10:10 matches and one of 10:10 to 10:15 does not.
bool RecordingSection::overlaps(const foundation::Interval& interval) const {
    return std::any_of(_intervals.begin(), _intervals.end(), [&](const foundation::Interval& i) {
        return i.from().lessOrEqual(interval.to()) && i.to().greaterOrEqual(interval.from());
    });
}

// Searches from the newest page for one that starts no later than time and gives the position of
// its last element, which may lie after time. With pages starting at 10:00 and 10:30, 10:29 finds
// the first; a time before 10:00 returns false and leaves the outputs alone.
bool RecordingSection::findPageAt(const foundation::DateTime& time, PagePosition& position,
                                  std::uint32_t& checksum) const {
    for (auto it = _pages.rbegin(); it != _pages.rend(); ++it) {
        if (it->firstTime.lessOrEqual(time)) {
            position.set(it->page, it->lastOffset);
            checksum = it->checksum;
            return true;
        }
    }
    return false;
}

// Appends without clearing, so one list can gather the intervals of several sections.
void RecordingSection::copyIntervals(std::vector<foundation::Interval>& list) const {
    list.insert(list.end(), _intervals.begin(), _intervals.end());
}

void RecordingSection::copyDates(std::vector<SectionDate>& list) const {
    list.insert(list.end(), _dates.begin(), _dates.end());
}

// The set merges a date that several sections share into one.
void RecordingSection::collectDates(std::set<foundation::Date>& dates) const {
    for (const SectionDate& date : _dates) {
        dates.insert(date.date);
    }
}

// The IDs are printed through PRIu64 because the format letters for a 64-bit integer differ
// between platforms.
void RecordingSection::dump() const {
    foundation::tracePrintf("Recording Date ===================================================");
    for (const SectionDate& date : _dates) {
        foundation::tracePrintf("%d/%02d/%02d (%" PRIu64 " ~ %" PRIu64 ")", date.date.getYear(),
                                date.date.getMonth(), date.date.getDay(), date.firstID, date.lastID);
    }
    foundation::tracePrintf("Interval =========================================================");
    for (const foundation::Interval& i : _intervals) {
        foundation::tracePrintf("[%d/%02d/%02d %02d:%02d:%02d, %d/%02d/%02d %02d:%02d:%02d]",
                                i.from().getYear(), i.from().getMonth(), i.from().getDay(),
                                i.from().getHour(), i.from().getMinute(), i.from().getSecond(),
                                i.to().getYear(), i.to().getMonth(), i.to().getDay(), i.to().getHour(),
                                i.to().getMinute(), i.to().getSecond());
    }
    foundation::tracePrintf("Page Info ========================================================");
    for (const SectionPageInfo& p : _pages) {
        foundation::tracePrintf(
            "%u[%u] [%d/%02d/%02d %02d:%02d:%02d, %d/%02d/%02d %02d:%02d:%02d] (%" PRIu64 " ~ %" PRIu64 ")",
            p.page, p.checksum, p.firstTime.getYear(), p.firstTime.getMonth(), p.firstTime.getDay(),
            p.firstTime.getHour(), p.firstTime.getMinute(), p.firstTime.getSecond(), p.lastTime.getYear(),
            p.lastTime.getMonth(), p.lastTime.getDay(), p.lastTime.getHour(), p.lastTime.getMinute(),
            p.lastTime.getSecond(), p.firstID, p.lastID);
    }
}

}  // namespace storage

/*
 * Writes text-in records to the track's pages, links them into runs and keeps the sections those
 * runs form in memory. init rebuilds the page index first, then the sections by following links
 * back from the last record. writeTextIn extends the newest section or, after a date change or
 * clock step back, ends it with a stop record and opens another. The searches copy the overlapping
 * sections under _mutex and read the pages after releasing it. _runLink and _lastDateTime carry
 * state from one write to the next, so a write relies on init having restored them.
 */
#include "storage/TextInTrack.h"

#include <algorithm>
#include <array>

#include "foundation/Trace.h"
#include "storage/OndrelException.h"
#include "storage/Storage.h"
#include "storage/util/PageItemSearch.h"
#include "storage/util/StorageUtility.h"
#include "storage/util/TrackIterator.h"

namespace storage {

namespace {

// Both tests count: a record with source 0 but other text is no stop, nor is a line with a nonzero
// source that happens to carry the stop text.
bool isStop(const TextInElement& element) {
    return element.source() == 0 && element.text() == TextInTrack::kStopText;
}

// Counts whole seconds since midnight, so 13:05:09 gives 46800 + 300 + 9 = 47109.
int secondOfDay(const foundation::DateTime& at) {
    return at.getHour() * 3600 + at.getMinute() * 60 + at.getSecond();
}

// ASCII letters only, as tolower does in the C locale and in UTF-8 ones (where no byte above
// 0x7F is a character of its own); inline, since a search lowers every byte of every line.
char asciiLower(unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}

// Allocates a copy, so the searches call it once per search string, before they read any record.
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), asciiLower);
    return out;
}

}  // namespace

TextInTrack::~TextInTrack() = default;

void TextInTrack::init(Storage& storage, bool write, std::uint32_t pageNumber) {
    // A link left from a container opened earlier would tie the first new record to a position in
    // other pages.
    _runLink.clear();
    _lastDateTime = foundation::DateTime::unset();
    {
        foundation::MutexLock lock(_mutex);
        _sections.clear();
    }
    Track::init(storage, write, pageNumber);
    // Has to come before the resume, which looks pages up in the index through followLink and
    // readFirstRecord.
    _pageIndex.rebuild(storage);
    if (pageNumber != 0) {
        resumeFromLastRecord();
    }
}

// Restores _lastDateTime, the sections and _runLink from the last stored record, so that writing
// goes on as if the track had stayed open. With no page or an empty one they stay cleared, and the
// next record gets a null link.
void TextInTrack::resumeFromLastRecord() {
    if (!hasCurrentPage() || currentPage()->itemCount() == 0) {
        return;
    }
    Page& page = *currentPage();
    const std::uint32_t offset = page.lastItemOffset();
    TextInElement last;
    if (!readAt(page, offset, last)) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    // A look-only open writes nothing.
    if (isWritable() && !last.hasFlag(1)) {
        last.setFlag(1, true);
        // The page's own mutex covers the change to its buffer; _mutex guards the section list and
        // is not needed here.
        foundation::MutexLock lock(page.mutex());
        last.writeAt(page.buffer(), offset);
    }
    _lastDateTime = last.dateTime();
    rebuildSections();
    // The next record continues the run that the last record belongs to: a stop record ended
    // its run, any other record lies in the newest section.
    if (isStop(last)) {
        // The rebuilt newest section has this stop as its lastPosition, so the next writeTextIn
        // finds the two equal and starts a new section.
        _runLink = PagePosition{page.pageNumber(), offset};
    } else {
        foundation::MutexLock lock(_mutex);
        _runLink = _sections.empty() ? last.linkPosition() : _sections.back().firstPosition;
    }
}

// Checks a stored link against the page index before using it, since the page it names may have
// been dropped or rewritten. Both pages must be indexed, the target must lie earlier, the loaded
// page must still have the indexed checksum, and the offset must hit the start of an item. On
// false, page may already hold another page than before.
bool TextInTrack::followLink(const PagePosition& from, const PagePosition& link, Page& page,
                             TextInElement& element) {
    if (link.isNull()) {
        return false;
    }
    const std::vector<TrackPageIndexEntry> entries = _pageIndex.entries();
    const auto indexOf = [&](std::uint32_t number) {
        return std::find_if(entries.begin(), entries.end(),
                            [number](const TrackPageIndexEntry& e) { return e.page == number; });
    };
    const auto fromEntry = indexOf(from.page);
    const auto linkEntry = indexOf(link.page);
    if (linkEntry == entries.end() || fromEntry == entries.end()) {
        return false;
    }
    // Order is the place in the index, not the page number: with entries for pages 7, 3, 9 a link
    // from page 3 to page 7 is earlier, one to page 9 is refused. On the same page the lower
    // offset is earlier, so a record linking to itself is refused too.
    const bool earlier = linkEntry < fromEntry || (linkEntry == fromEntry && link.offset < from.offset);
    if (!earlier || !loadForReading(page, link.page) || page.checksum() != linkEntry->checksum) {
        return false;
    }
    // Items are 128 bytes: with the first at offset F, F + 256 passes, while F + 100 would
    // straddle two records and is refused.
    if (link.offset < page.firstItemOffset() || link.offset > page.lastItemOffset() ||
        (link.offset - page.firstItemOffset()) % itemSize() != 0) {
        return false;
    }
    return readAt(page, link.offset, element);
}

// Supplies the oldest record still stored, as a substitute opener when a run's real first record
// is out of reach.
bool TextInTrack::readFirstRecord(Page& page, PagePosition& position, TextInElement& element) {
    const std::vector<TrackPageIndexEntry> entries = _pageIndex.entries();
    if (entries.empty() || !loadForReading(page, entries.front().page) || page.itemCount() == 0) {
        return false;
    }
    position = PagePosition{page.pageNumber(), page.firstItemOffset()};
    return readAt(page, position.offset, element);
}

// Takes one section per step, from its last record (closer) to its first (opener). Take R1, R2,
// stop S, R3, R4, where R2 and S link to R1, R3 to S and R4 to R3. R4 closes and R3 opens the
// newest section; R3's link gives S, which closes the section R1 opens, and R1's null link ends
// the walk. The list grows newest first and is reversed at the end.
void TextInTrack::rebuildSections() {
    Page page(storage().superBlock(), storage().pageCache());
    Page& last = *currentPage();
    PagePosition closerAt{last.pageNumber(), last.lastItemOffset()};
    TextInElement closer;
    if (!readAt(last, closerAt.offset, closer)) {
        return;
    }
    std::vector<TextInSection> rebuilt;
    // Every step moves to an earlier position, so the walk ends.
    for (;;) {
        TextInSection section;
        section.interval.setTo(closer.dateTime());
        section.recordingSectionID = closer.sectionNumber();
        TextInElement opener;
        PagePosition openerAt = closer.linkPosition();
        bool more = true;
        // A closer without a link has no record before it to reach, so it opens its own section
        // and the walk ends.
        if (closer.linkPosition().isNull()) {
            opener = closer;
            openerAt = closerAt;
            more = false;
        } else if (!followLink(closerAt, closer.linkPosition(), page, opener)) {
            // The run's start cannot be reached, for example after an overwrite. The section then
            // begins at the oldest stored record, or at the closer itself if that cannot be read.
            more = false;
            if (!readFirstRecord(page, openerAt, opener)) {
                opener = closer;
                openerAt = closerAt;
            }
        } else if (isStop(opener) && !isStop(closer)) {
            // The closer began its run: a section of one record, after the stop before it.
            section.interval.setFrom(closer.dateTime());
            section.firstPosition = closerAt;
            section.firstID = closer.id();
            rebuilt.push_back(section);
            // The stop closes the next section, and its own link leads to the first record of the
            // run it ended.
            closer = opener;
            closerAt = openerAt;
            continue;
        }
        section.interval.setFrom(opener.dateTime());
        section.firstPosition = openerAt;
        section.firstID = opener.id();
        // For a single record lastPosition and lastID stay zero, the form that overwrite and the
        // searches test for.
        if (openerAt != closerAt) {
            section.lastPosition = closerAt;
            section.lastID = closer.id();
        }
        rebuilt.push_back(section);
        if (!more || opener.linkPosition().isNull()) {
            break;
        }
        const PagePosition from = openerAt;
        // An opener links to the stop of the run before it. If that cannot be followed, the
        // sections found so far stand.
        if (!followLink(from, opener.linkPosition(), page, closer)) {
            break;
        }
        closerAt = opener.linkPosition();
    }
    std::reverse(rebuilt.begin(), rebuilt.end());
    // Locking only after the page reads keeps other users of the list from waiting on them; they
    // see all rebuilt sections or none.
    foundation::MutexLock lock(_mutex);
    _sections.insert(_sections.begin(), rebuilt.begin(), rebuilt.end());
}

bool TextInTrack::close(bool flush) {
    // With the sections gone as well, a search before the next init finds nothing and reads no
    // page.
    _pageIndex.clear();
    {
        foundation::MutexLock lock(_mutex);
        _sections.clear();
    }
    return Track::close(flush);
}

// Both ends of the interval start at this one record, and the last position and ID stay zero until
// updateSection sets them.
void TextInTrack::startSection(const TextInElement& element, const PagePosition& position) {
    TextInSection section;
    section.interval = foundation::Interval(element.dateTime(), element.dateTime());
    section.firstPosition = position;
    section.firstID = element.id();
    section.recordingSectionID = element.sectionNumber();
    foundation::MutexLock lock(_mutex);
    _sections.push_back(section);
}

// Moves the end of the newest section to the record just written and takes over its section
// number, which search filters by. An empty list is left alone: an overwrite can erase every
// section before a stop is written.
void TextInTrack::updateSection(const TextInElement& element, const PagePosition& position) {
    foundation::MutexLock lock(_mutex);
    if (_sections.empty()) {
        return;
    }
    TextInSection& section = _sections.back();
    section.recordingSectionID = element.sectionNumber();
    section.lastID = element.id();
    section.lastPosition = position;
    section.interval.setTo(element.dateTime());
}

// Sets the link in the caller's element and returns that element's position, also when a stop
// record was written ahead of it.
PagePosition TextInTrack::writeTextIn(TextInElement& element) {
    const foundation::DateTime& at = element.dateTime();
    // On one date whole seconds are compared: 10:00:05 after 10:00:07 gives 36005 < 36007 and ends
    // the run, while another record at 10:00:07 continues it. A date change ends it in either
    // direction. With no earlier time or an empty track there is no run to end.
    if (!_lastDateTime.isUnset() &&
        (at.date() != _lastDateTime.date() || secondOfDay(at) < secondOfDay(_lastDateTime)) && !isEmpty()) {
        TextInElement stop;
        {
            foundation::MutexLock lock(_mutex);
            // The stop repeats the end time and section number of the run it ends, so it does not
            // stretch that section to the new date.
            stop.setDateTime(_sections.empty() ? _lastDateTime : _sections.back().interval.to());
            stop.setSectionNumber(_sections.empty() ? element.sectionNumber()
                                                    : _sections.back().recordingSectionID);
        }
        stop.setChannelMask(0);
        // The stop takes the ID of the record about to be written, so an ID alone does not tell
        // the two apart.
        stop.setId(element.id());
        stop.setLinkPosition(_runLink);
        stop.setText(kStopText);
        stop.setSequence(0);
        stop.setSource(0);
        const PagePosition stopAt = Track::write(stop);
        // Lookups by ID and link checks go through the index, so it is told of the page after each
        // write, stop records included.
        _pageIndex.notePage(*currentPage());
        _runLink = stopAt;
        foundation::tracePrint("<write> writeStop : _lastUpdatePosition update (%u,%u)", stopAt.page,
                               stopAt.offset);
        // Makes the stop the section's lastPosition. The new record links to the same stop, and
        // that equality selects a new section below; without this call the record would extend the
        // old one.
        updateSection(stop, stopAt);
    }
    const PagePosition link = _runLink;
    element.setLinkPosition(link);
    const PagePosition position = Track::write(element);
    _pageIndex.notePage(*currentPage());
    bool lastIsLink = false;
    bool noSection = false;
    {
        foundation::MutexLock lock(_mutex);
        noSection = _sections.empty();
        // A one-record section has a null lastPosition, which differs from a link to its first
        // record, so a run's second record extends the section. A null link would equal it, which
        // is why that case is tested first below.
        lastIsLink = !noSection && _sections.back().lastPosition == link;
    }
    if (link.isNull()) {
        foundation::tracePrint(" >>> Text-In Track Make <<<");
        startSection(element, position);
        // The rest of the run, and the stop that ends it, link to this record, so a rebuild
        // reaches the run's start in one step however long the run is.
        _runLink = position;
    } else if (lastIsLink || noSection) {
        // After a stop record, or after an overwrite erased every section.
        foundation::tracePrint(" >>> Text-In Track Written Stop Code <<<");
        startSection(element, position);
        _runLink = position;
    } else {
        updateSection(element, position);
    }
    _lastDateTime = at;
    return position;
}

// Erases sections that end before id and moves the start of those that straddle it: with IDs 10 to
// 20 and 21 to 30, id 25 erases the first and cuts the second.
void TextInTrack::overwrite(std::uint64_t id) {
    TextInElement scratch;
    if (!overwriteBefore(id, scratch)) {
        return;
    }
    bool cut = false;
    {
        foundation::MutexLock lock(_mutex);
        // A section of one record is judged by its first ID: its last ID is still 0.
        std::erase_if(_sections,
                      [id](const TextInSection& s) { return (s.lastID == 0 ? s.firstID : s.lastID) < id; });
        for (TextInSection& section : _sections) {
            if (section.firstID >= id || !hasCurrentPage()) {
                continue;
            }
            Page& first = loadFirstPage();
            TextInElement record;
            if (first.itemCount() == 0 || !readAt(first, first.firstItemOffset(), record)) {
                continue;
            }
            // The new start is the oldest record left in the pages, not id itself, because
            // firstPosition must name a record that can be read.
            section.interval.setFrom(record.dateTime());
            section.firstID = first.firstItemID();
            section.firstPosition = PagePosition{first.pageNumber(), first.firstItemOffset()};
            cut = true;
        }
    }
    static_cast<void>(cut);
    // Pages that remain stay indexed, also when no section had to be cut.
    if (hasCurrentPage()) {
        _pageIndex.trimBefore(loadFirstPage());
    } else {
        _pageIndex.clear();
    }
}

void TextInTrack::truncateAfter(std::uint64_t id, IRecordable& scratch) {
    Track::truncateAfter(id, scratch);
    if (hasCurrentPage()) {
        // The cut can change which records the page holds, so its index entry is renewed.
        _pageIndex.refreshPage(*currentPage());
    } else {
        _pageIndex.clear();
    }
}

void TextInTrack::calendarDates(std::set<foundation::Date>& dates) {
    foundation::MutexLock lock(_mutex);
    for (const TextInSection& section : _sections) {
        // The start date is enough, since a date change ends a run and the stop keeps the old
        // date.
        dates.insert(section.interval.from().date());
    }
}

std::vector<TextInSection> TextInTrack::sections() {
    // Returns a copy, so the caller can read it without the lock while records are being written.
    foundation::MutexLock lock(_mutex);
    return _sections;
}

bool TextInTrack::matchesTexts(const TextInElement& element, const std::vector<std::string>& texts,
                               bool ignoreCase) {
    // Comes first so that stop records, and other records with source 0, are refused even when an
    // empty texts accepts the rest.
    if (element.source() == 0) {
        return false;
    }
    if (texts.empty()) {
        return true;
    }
    // The cap equals the size of lower, so the transform below cannot run past the array.
    const std::string_view raw = element.text().substr(0, 63);
    // Lowered on the stack: a search tests every line of its interval and allocates for none.
    std::array<char, 63> lower;
    std::string_view text = raw;
    if (ignoreCase) {
        std::transform(raw.begin(), raw.end(), lower.begin(), asciiLower);
        text = std::string_view(lower.data(), raw.size());
    }
    // One hit is enough, anywhere in the line: "cash" is found in "petty cash 5".
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& s) { return text.find(s) != std::string_view::npos; });
}

// Finds the page through the index, then the record within the page. Returns a null position when
// no page fits, the page no longer has the indexed checksum or no item is found; scanSection then
// starts at the section's edge.
PagePosition TextInTrack::positionOf(std::uint64_t id, bool atOrAfter) {
    TrackPageIndexEntry entry;
    const bool found = atOrAfter ? _pageIndex.findFirstEndingAtOrAfter(id, entry)
                                 : _pageIndex.findLastStartingAtOrBefore(id, entry);
    Page page(storage().superBlock(), storage().pageCache());
    if (!found || !loadForReading(page, entry.page) || page.checksum() != entry.checksum) {
        return {};
    }
    const PageItemSearch search(page);
    TextInElement element;
    std::uint32_t offset = 0;
    if (!search.offsetOf(atOrAfter ? search.findAtOrAfter(id, element) : search.findAtOrBefore(id, element),
                         offset)) {
        return {};
    }
    return PagePosition{page.pageNumber(), offset};
}

void TextInTrack::search(const TextInQuery& query, std::uint32_t recordingSectionID,
                         std::vector<TextInElement>& results, bool& limited) {
    std::vector<std::string> texts;
    texts.reserve(query.texts.size());
    for (const std::string& text : query.texts) {
        texts.push_back(query.ignoreCase ? lowered(text) : text);
    }
    std::vector<TextInSection> overlapping;
    {
        foundation::MutexLock lock(_mutex);
        overlapping.reserve(_sections.size());
        for (const TextInSection& s : _sections) {
            // Both ends are inclusive: a section that ends at 10:00:00 overlaps an interval that
            // starts then.
            if (!(s.interval.from() > query.interval.to()) && !(s.interval.to() < query.interval.from())) {
                overlapping.push_back(s);
            }
        }
    }
    if (query.backward) {
        std::reverse(overlapping.begin(), overlapping.end());
    }
    for (const TextInSection& section : overlapping) {
        // With number 5, a forward search takes sections numbered 5 and up, a backward one 5 and
        // down; 0 takes them all.
        const bool wanted =
            recordingSectionID == 0 || (query.backward ? section.recordingSectionID <= recordingSectionID
                                                       : section.recordingSectionID >= recordingSectionID);
        if (!wanted) {
            continue;
        }
        scanSection(section, query, texts, results, limited);
        // scanSection clears limited on entry, so scanning another section here could lose the
        // mark.
        if (limited && results.size() >= query.maxCount) {
            break;
        }
    }
    // A forward scan collects the oldest first; reversing puts the newest first, as a backward
    // scan already does.
    if (!query.backward) {
        std::reverse(results.begin(), results.end());
    }
}

void TextInTrack::scanSection(const TextInSection& section, const TextInQuery& query,
                              const std::vector<std::string>& texts, std::vector<TextInElement>& results,
                              bool& limited) {
    limited = false;
    const bool forward = !query.backward;
    // A one-record section stores no end, so its first ID and position serve for both ends.
    const std::uint64_t lastID = section.lastID == 0 ? section.firstID : section.lastID;
    const PagePosition lastPosition =
        section.lastPosition.isNull() ? section.firstPosition : section.lastPosition;
    if (query.from != 0 && (query.from < section.firstID || query.from > lastID)) {
        return;
    }
    PagePosition start;
    if (query.from != 0) {
        start = positionOf(query.from, forward);
    }
    // Starting at the edge costs reads but not correctness: the skip test below still drops the
    // records up to query.from.
    if (start.isNull()) {
        start = forward ? section.firstPosition : lastPosition;
    }
    // The walk stays inside the section, so the next section's records are not found twice.
    const PagePosition end = forward ? lastPosition : section.firstPosition;
    try {
        TrackIterator iterator(storage(), PageType::TextIn);
        TextInElement element;
        for (iterator.seek(start); iterator.isValid(); forward ? iterator.next() : iterator.previous()) {
            iterator.read(element);
            // Taken before the filters, so the walk stops at the section's end even if that record
            // is skipped or does not match.
            const bool atEnd = iterator.position() == end;
            // The lookup can land on the last delivered record itself. From ID 40, a forward
            // search drops IDs up to 40 and a backward one drops 40 and above.
            const bool skip =
                query.from != 0 && (forward ? element.id() <= query.from : element.id() >= query.from);
            const foundation::DateTime& at = element.dateTime();
            // A clock step back ends a run, so once a record lies past the far side of the
            // interval the rest of the section does too.
            if (forward ? at > query.interval.to() : at < query.interval.from()) {
                return;
            }
            const bool inside = !(at < query.interval.from()) && !(at > query.interval.to());
            if (!skip && inside && matchesTexts(element, texts, query.ignoreCase)) {
                // Tested only when a further match turns up: with maxCount 2, two matches leave
                // limited false and a third sets it.
                if (results.size() >= query.maxCount) {
                    limited = true;
                    return;
                }
                results.push_back(element);
            }
            if (atEnd) {
                return;
            }
        }
    } catch (const OndrelException&) {
        // A page overwritten under the walk ends this section's scan; the results stay.
    }
}

// Reads each overlapping section from its first record, with no paging and no lookup by ID.
void TextInTrack::searchTexts(const foundation::Interval& interval, const std::vector<std::string>& texts,
                              bool ignoreCase, std::vector<TextInElement>& results) {
    std::vector<std::string> wanted;
    for (const std::string& text : texts) {
        wanted.push_back(ignoreCase ? lowered(text) : text);
    }
    std::vector<TextInSection> overlapping;
    {
        foundation::MutexLock lock(_mutex);
        overlapping.reserve(_sections.size());
        for (const TextInSection& s : _sections) {
            if (!(s.interval.from() > interval.to()) && !(s.interval.to() < interval.from())) {
                overlapping.push_back(s);
            }
        }
    }
    for (const TextInSection& section : overlapping) {
        if (results.size() >= kMaxTextResults) {
            return;
        }
        // The flags tell which time tests a section needs. For 09:00 to 10:30 and a section from
        // 09:30 to 11:00, fromStart is true and toEnd false: no record is tested against the
        // start, and the walk stops at the first one after 10:30.
        const bool fromStart = !(interval.from() > section.interval.from());
        const bool toEnd = interval.to() > section.interval.to();
        if (fromStart && interval.to() < section.interval.from()) {
            continue;
        }
        const PagePosition end = section.lastPosition.isNull() ? section.firstPosition : section.lastPosition;
        try {
            TrackIterator iterator(storage(), PageType::TextIn);
            TextInElement element;
            foundation::DateTime previous;
            for (iterator.seek(section.firstPosition); iterator.isValid(); iterator.next()) {
                iterator.read(element);
                const foundation::DateTime& at = element.dateTime();
                if (!toEnd && at > interval.to()) {
                    break;
                }
                if (fromStart && !toEnd && !previous.isUnset() && at < previous) {
                    break;
                }
                previous = at;
                if ((fromStart || !(at < interval.from())) && matchesTexts(element, wanted, ignoreCase)) {
                    results.push_back(element);
                    // The cap covers all sections together and counts what results already held on
                    // entry.
                    if (results.size() >= kMaxTextResults) {
                        return;
                    }
                }
                // Tested after the match, so the end record can itself be a result; without this
                // stop the iterator would go on into the next section.
                if (iterator.position() == end) {
                    break;
                }
            }
        } catch (const OndrelException&) {
            // A page overwritten under the walk ends this section's walk.
        }
    }
}

}  // namespace storage

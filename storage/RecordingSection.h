#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "foundation/Date.h"
#include "foundation/DateTime.h"
#include "foundation/Interval.h"
#include "storage/PagePosition.h"

namespace storage {

class RecordingTableElement;
class Storage;

// One recording-table page that holds elements of a section: where in the page, when and
// which item IDs.
struct SectionPageInfo {
    std::uint32_t page = 0;
    std::uint32_t checksum = 0;
    std::uint32_t firstOffset = 0;
    std::uint32_t lastOffset = 0;
    foundation::DateTime firstTime;
    foundation::DateTime lastTime;
    std::uint64_t firstID = 0;
    std::uint64_t lastID = 0;

    static SectionPageInfo of(const RecordingTableElement& element, const PagePosition& position,
                              std::uint32_t checksum);
};

// One calendar date on which a section recorded: the first and the last timeline item ID.
struct SectionDate {
    foundation::Date date;
    std::uint64_t firstID = 0;
    std::uint64_t lastID = 0;
};

// What the recording table knows of one recording section without reading its pages: the
// pages holding its elements, its recording dates and the stretches it recorded, each list
// oldest first. It grows at the back while recording and at the front while the table is read
// backwards at open, and is cut at either end when the table loses items.
//
// A plain value without a lock of its own: the recording table guards the sections it keeps.
// The default-constructed section is the empty scratch form (ID 0, stopped).
class RecordingSection {
public:
    RecordingSection() = default;
    RecordingSection(Storage& storage, const RecordingTableElement& element, const PagePosition& position,
                     std::uint32_t checksum);

    // An element written after all others.
    void append(const RecordingTableElement& element, const PagePosition& position, std::uint32_t checksum);
    // An element older than all others, met while the table is read backwards.
    void prepend(const RecordingTableElement& element, const PagePosition& position, std::uint32_t checksum);
    // The last element of an older page, met while the table is read backwards.
    void prependPageEnd(const RecordingTableElement& element, const PagePosition& position,
                        std::uint32_t checksum);
    // The table lost its items before id; element is the first one kept, at position. Cutting
    // past the section's last item leaves every list empty.
    void truncateBefore(std::uint64_t id, const RecordingTableElement& element, const PagePosition& position);
    // The table lost its items after id; element is the last one kept, at position. Cutting
    // below the section's first item leaves every list empty.
    void truncateAfter(std::uint64_t id, const RecordingTableElement& element, const PagePosition& position);
    void updateLastRecordingInterval(const RecordingTableElement& element);
    // The writer knows where a date began on the timeline before an element of that date is
    // written: when the last date is date and not the section's first, its first ID goes down
    // to firstID and the date before it ends at previousLastID (each only towards the other).
    void widenLastDate(const foundation::Date& date, std::uint64_t firstID, std::uint64_t previousLastID);

    std::uint32_t sectionID() const { return _sectionID; }
    bool isStopped() const { return _stopped; }
    bool isEmpty() const { return _pages.empty(); }
    // (0, 0) without pages.
    PagePosition firstPosition() const;
    PagePosition lastPosition() const;
    // 0 without pages.
    std::uint64_t firstItemID() const;
    std::uint64_t lastItemID() const;
    // Unset without intervals.
    foundation::DateTime firstTime() const;
    foundation::DateTime lastTime() const;
    foundation::Interval recordedInterval() const;
    bool overlaps(const foundation::Interval& interval) const;
    // The newest page whose first time is at or before time: its last element and checksum.
    bool findPageAt(const foundation::DateTime& time, PagePosition& position, std::uint32_t& checksum) const;
    void copyIntervals(std::vector<foundation::Interval>& list) const;
    void copyDates(std::vector<SectionDate>& list) const;
    void collectDates(std::set<foundation::Date>& dates) const;
    void dump() const;

    const std::vector<SectionPageInfo>& pages() const { return _pages; }
    const std::vector<SectionDate>& dates() const { return _dates; }
    const std::vector<foundation::Interval>& intervals() const { return _intervals; }

private:
    void appendDate(const RecordingTableElement& element);
    void prependDate(const RecordingTableElement& element);
    void prependInterval(const RecordingTableElement& element);
    void clearLists();

    Storage* _storage = nullptr;
    std::uint32_t _sectionID = 0;
    std::vector<SectionPageInfo> _pages;
    std::vector<SectionDate> _dates;
    std::vector<foundation::Interval> _intervals;
    bool _stopped = true;
};

}  // namespace storage

#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "foundation/BitMask.h"
#include "foundation/Date.h"
#include "foundation/Interval.h"
#include "foundation/thread/Mutex.h"
#include "storage/EventElement.h"
#include "storage/PagePosition.h"
#include "storage/RecordingSection.h"
#include "storage/Track.h"
#include "storage/util/TrackPageIndex.h"

namespace storage {

// One recording date of one section: the first and the last media ID recorded on it.
using RecordingDate = SectionDate;

// Where the event track learns the recording dates (the recording table).
class IRecordingDates {
public:
    virtual ~IRecordingDates() = default;
    // The dates of every section, in the table's order.
    virtual std::vector<RecordingDate> allRecordingDates() = 0;
    // The dates of one section, in the order the section keeps them.
    virtual std::vector<RecordingDate> sectionRecordingDates(std::uint32_t sectionID) = 0;
};

// An event search request; the search only reads it.
struct EventQuery {
    foundation::Interval interval;  // closed
    foundation::BitMask32 channelMask;
    foundation::BitMask32 typeMask;  // bit n: event type n
    std::uint32_t maxCount = 0;
    std::uint64_t from = 0;  // the media ID of the last result delivered, or the start point
    bool next = true;        // true: towards lower media IDs
    EventElement last;       // the last result delivered
};

// The recorded events ("EVNT"), one 64-byte element each, in ascending media-ID order.
//
// Beside the pages it keeps an index of its pages by media-ID range, so a search jumps to the
// page of a media ID, and a calendar of the dates that have events (for each the largest media
// ID seen). Both are rebuilt at init; the calendar grows on write and shrinks on overwrite only.
//
// Searches read pages through their own iterator while the writer appends; a page overwritten
// meanwhile is noticed by its checksum and gives no results.
class EventTrack final : public Track {
public:
    explicit EventTrack(Storage& storage, IRecordingDates* dates = nullptr) : Track(storage), _dates(dates) {}
    ~EventTrack() override;

    void setRecordingDates(IRecordingDates* dates) { _dates = dates; }
    IRecordingDates* recordingDates() const { return _dates; }

    using Track::init;
    using Track::truncateAfter;
    PageType pageType() const override { return PageType::Event; }
    std::uint32_t itemSize() const override { return EventElement::kSize; }
    void init(Storage& storage, bool write, std::uint32_t pageNumber) override;
    bool close(bool flush) override;
    PagePosition write(const IRecordable& record) override;
    void overwrite(std::uint64_t id) override;
    void truncateAfter(std::uint64_t id, IRecordable& scratch) override;

    // Events pointing into the bad timeline page point into the next one instead; the walk goes
    // from the newest event back to the first one pointing into previousPage (0: to the start).
    void changeTimelineInfo(std::uint32_t badPage, std::uint32_t nextPage,
                            std::uint32_t previousPage) override;

    void calendarDates(std::set<foundation::Date>& dates);
    // The search of one section. continueSearch: the caller's continuation point lies in this
    // section. The dates are scanned along the walk, from the continuation point on, so the
    // results are in ascending media-ID order and hold the events next to that point. A
    // delivered event is never delivered again.
    void elements(const EventQuery& query, std::uint32_t sectionID, std::vector<EventElement>& results,
                  bool continueSearch, bool& limited);

    bool seekPageAtOrBefore(Page& page, std::uint64_t id);
    bool seekPageAtOrAfter(Page& page, std::uint64_t id);
    PagePosition positionAtOrBefore(Page& page, std::uint64_t id, EventElement& element);
    PagePosition positionAtOrAfter(Page& page, std::uint64_t id, EventElement& element);

    std::vector<TrackPageIndexEntry> pageIndex() const { return _pageIndex.entries(); }
    std::map<foundation::Date, std::uint64_t> calendar();

private:
    enum class Walk { Older, Newer };
    // The events of one date from start to end along the walk, continuing past the delivered
    // event for a continued search; results stay in ascending media-ID order.
    void elementsAlong(Walk walk, std::uint64_t start, std::uint64_t end, bool continueSearch,
                       const EventQuery& query, std::vector<EventElement>& results, bool& limited);
    void makeCalendar();
    void updateCalendar(const foundation::Date& date, std::uint64_t id);
    bool calendarEmpty();
    bool loadIndexed(Page& page, const TrackPageIndexEntry& entry);
    bool matches(const EventElement& event, const EventQuery& query) const;

    IRecordingDates* _dates;
    foundation::Mutex _mutex;
    std::map<foundation::Date, std::uint64_t> _calendar GUARDED_BY(_mutex);
    TrackPageIndex _pageIndex{PageType::Event};
};

}  // namespace storage

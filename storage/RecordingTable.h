#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "foundation/BitMask.h"
#include "foundation/Date.h"
#include "foundation/DateTime.h"
#include "foundation/Interval.h"
#include "foundation/thread/Mutex.h"
#include "storage/EventTrack.h"
#include "storage/PagePosition.h"
#include "storage/RecordingSection.h"
#include "storage/RecordingTableElement.h"
#include "storage/Track.h"

namespace storage {

class TimelineElement;

// One slice of a time table: a stretch of one section recorded with one channel set (the
// run's whole set, not its share of the query mask).
struct RecordingTimeSlice {
    std::uint32_t sectionID = 0;
    foundation::Interval interval;
    foundation::BitMask32 mask;
};

// When which channels were recorded ("RTBL"): one 64-byte element at each change point of the
// timeline (channel set, date, timeline page, a stop or a pause of more than one second), so
// the calendar, the time table and the section list are answered without reading the
// timeline. Elements form recording sections, stretches whose times only move forward; each
// has a RecordingSection in memory, rebuilt at open by walking the back links from the newest
// element.
//
// One writer (recordItem, finishRecording, startSection, overwrite) and any number of readers.
// The mutex guards the sections and every member a reader looks at; the writer takes it once per
// timeline item. Queries walk pages through their own Page objects. Back links may only lead to
// a lower offset of their own page or into that page's previous page: any other link is broken,
// and the load completes the oldest section it reached from the track's first element, while a
// query's walk ends there.
class RecordingTable final : public Track, public IRecordingDates {
public:
    explicit RecordingTable(Storage& storage) : Track(storage) {}
    ~RecordingTable() override;

    using Track::init;
    using Track::truncateAfter;
    PageType pageType() const override { return PageType::RecordingTable; }
    std::uint32_t itemSize() const override { return RecordingTableElement::kSize; }
    void init(Storage& storage, bool write, std::uint32_t pageNumber) override;
    bool close(bool flush) override;
    void overwrite(std::uint64_t id) override;
    // A replaced timeline page (replaceTimelinePage) and a replaced page of the table itself
    // (replaceTablePage).
    void changeTimelineInfo(std::uint32_t badPage, std::uint32_t nextPage,
                            std::uint32_t previousPage) override;
    void repointPage(std::uint32_t oldPage, std::uint32_t newPage) override;

    // ---- writing ----
    // Shows the table a timeline item just written at position.
    void recordItem(const TimelineElement& item, const PagePosition& position);
    // Shows the table any timeline item just written (of any kind), so that it knows where each
    // date begins on the timeline as a reopened table does.
    void noteItem(const TimelineElement& item);
    // Writes or drops the pending element, then ends the table in a stop.
    void finishRecording();
    void startSection(std::uint32_t sectionID);
    // Reopens the table for writing at the track's last page, continuing from the given last
    // timeline time and position (the recovery replays the timeline through it). From then on
    // a non-zero Storage::recoveredSectionID names the section of each item shown: a change
    // of it ends the running section and starts that one.
    void reinit(Storage& storage, const foundation::DateTime& lastTime, const PagePosition& lastPosition);
    std::uint32_t currentSectionID();
    void replaceTimelinePage(std::uint32_t oldPage, std::uint32_t newPage, std::uint32_t stopPage);
    // Only the current page's chain is walked; oldPage is not consulted.
    void replaceTablePage(std::uint32_t oldPage, std::uint32_t newPage);

    // ---- queries ----
    // Earliest section start to latest section end, extended to the last recorded second.
    void recordedInterval(foundation::Interval& interval);
    void recordedDates(std::set<foundation::Date>& dates);
    void recordedIntervals(std::vector<foundation::Interval>& intervals);
    void timeSlices(foundation::BitMask32 mask, const foundation::Interval& interval,
                    std::vector<RecordingTimeSlice>& slices);
    void findSections(foundation::BitMask32 mask, const foundation::Interval& interval,
                      std::vector<std::uint32_t>& sections);
    // 0 when there is no section.
    std::uint32_t firstSectionID();
    std::uint32_t lastSectionID();
    bool hasSection(std::uint32_t sectionID);
    // The current section comes with its pending element.
    bool section(std::uint32_t sectionID, RecordingSection& out);
    // The nearest section above (below) the ID; 0 when none.
    std::uint32_t nextSection(std::uint32_t sectionID, RecordingSection& out);
    std::uint32_t previousSection(std::uint32_t sectionID, RecordingSection& out);
    void sectionDates(std::vector<SectionDate>& dates);
    bool readSectionStart(std::uint32_t sectionID, RecordingTableElement& out);
    // The first section whose item IDs enclose id; 0 when none.
    std::uint32_t sectionOfID(std::uint64_t id);
    bool isFirstIDOfSection(std::uint64_t id);
    // The section whose first item is the lowest above id; 0 when none.
    std::uint32_t sectionStartingAfter(std::uint64_t id);
    bool findFirstAtOrAfter(std::uint32_t sectionID, foundation::BitMask32 mask,
                            const foundation::DateTime& time, RecordingTableElement& out, bool skipStops);
    bool findLastAtOrBefore(std::uint32_t sectionID, foundation::BitMask32 mask,
                            const foundation::DateTime& time, RecordingTableElement& out,
                            PagePosition& position, bool skipStops);
    bool seekInSection(std::uint32_t sectionID, foundation::BitMask32 mask,
                       const foundation::Interval& interval, RecordingTableElement& out,
                       PagePosition& position, bool skipStops);
    bool findRunEnd(std::uint32_t sectionID, foundation::BitMask32 mask, const foundation::Interval& interval,
                    RecordingTableElement& out);
    bool findFirstAfterID(std::uint64_t id, foundation::BitMask32 mask, RecordingTableElement& out,
                          bool skipStops);
    bool findLastBeforeID(std::uint64_t id, foundation::BitMask32 mask, RecordingTableElement& out,
                          bool skipStops);
    bool isRecorded(std::uint32_t sectionID, foundation::BitMask32 mask,
                    const foundation::Interval& interval);
    void collectElements(foundation::BitMask32 mask, const foundation::Interval& interval,
                         std::vector<RecordingTableElement>& elements);

    // IRecordingDates, for the event track.
    std::vector<SectionDate> allRecordingDates() override;
    std::vector<SectionDate> sectionRecordingDates(std::uint32_t sectionID) override;

    // Every section, as stored (no pending element).
    std::map<std::uint32_t, RecordingSection> sections();
    void dumpSections();

    // A stop names the last item of its run, so a cut between the run's start and that item
    // would leave the stop opening the table, closing a run it no longer holds. Over one RTBL
    // page, moves a cut before `id` past such stops; answers true once an element at or after
    // the cut opens a run (the cut is settled), false when the next page must be looked at.
    static bool cutPastStops(const Page& page, std::uint64_t& id);

private:
    enum class Rewrite { Unchanged, Changed, Stop };
    // Walks the table back from the current page, each page from its last element to its
    // first, handing each element to visit, which may change it (written back in place) or end
    // the walk; a page without previous page ends it too. writePages: each page visited is
    // written at once, the current one included.
    void rewriteBackward(const std::function<Rewrite(RecordingTableElement&, const Page&)>& visit,
                         bool writePages);

    // Writing.
    void reserve(const TimelineElement& item, const PagePosition& position);
    void writeReserved(bool continuous);
    void writeStop();
    void writeElement(const RecordingTableElement& element, bool continuous);
    // The cut an overwrite before `id` makes: `id`, moved past the stops it would leave first.
    std::uint64_t overwriteCut(std::uint64_t id);
    static void clearElement(RecordingTableElement& element);

    // Loading.
    void loadInternals(std::uint32_t pageNumber) REQUIRES(_mutex);
    void resetState();
    void buildSections() REQUIRES(_mutex);
    void createSection(const RecordingTableElement& element, const PagePosition& position,
                       std::uint32_t checksum) REQUIRES(_mutex);
    void completeSection(const RecordingTableElement& element, const PagePosition& position,
                         std::uint32_t checksum) REQUIRES(_mutex);
    void addPageEnd(const Page& page, std::uint32_t sectionID) REQUIRES(_mutex);

    // Reading.
    bool readChecked(Page& page, const PagePosition& position, std::uint32_t checksum,
                     RecordingTableElement& out);
    // Along the back link; crossings counts the pages entered, which may not pass the page count.
    bool stepBack(Page& page, PagePosition& position, RecordingTableElement& element,
                  std::uint32_t& crossings);
    // Item by item, through the base's caller-page walks.
    bool stepForward(Page& page, PagePosition& position, RecordingTableElement& element,
                     std::uint32_t& crossings);
    bool stepPrevious(Page& page, PagePosition& position, RecordingTableElement& element,
                      std::uint32_t& crossings);
    void collectSection(std::uint32_t sectionID, foundation::BitMask32 mask,
                        const foundation::Interval& interval, std::vector<RecordingTableElement>& list);
    bool sectionWithPending(std::uint32_t sectionID, RecordingSection& out) REQUIRES(_mutex);
    bool isOpenTail(const RecordingTableElement& element, const RecordingSection& section) const;
    // After an overwrite before id: drops the writer state that names freed entries or pages.
    void forgetDroppedRecording(std::uint64_t id);
    std::uint32_t highestSectionID() const REQUIRES(_mutex);
    // The walks of the element searches; the caller holds the lock.
    bool searchForward(const RecordingSection& section, foundation::BitMask32 mask,
                       const foundation::DateTime* time, std::uint64_t afterID, RecordingTableElement& out,
                       bool skipStops) REQUIRES(_mutex);
    bool searchBackward(const RecordingSection& section, foundation::BitMask32 mask,
                        const foundation::DateTime* time, std::uint64_t beforeID, RecordingTableElement& out,
                        PagePosition& position, bool skipStops) REQUIRES(_mutex);

    RecordingTableElement _last;
    foundation::DateTime _lastTime;
    RecordingTableElement _reserved;
    foundation::Mutex _mutex;
    std::map<std::uint32_t, RecordingSection> _sections GUARDED_BY(_mutex);
    PagePosition _runStart;
    PagePosition _lastPosition;
    // The ID of the last timeline item shown: a stop names the last item it ends.
    std::uint64_t _lastItemID = 0;
    // Overwrites so far; the last dropped the timeline items below _lastCut.
    std::uint64_t _cuts = 0;
    std::uint64_t _lastCut = 0;
    // The timeline's date boundaries as the writer met them: the date of the last item of any
    // kind and its ID (writer only), the first ID of that date and the last ID of the date
    // before (also read by readers, under the mutex).
    foundation::Date _seenDate;
    std::uint64_t _seenID = 0;
    std::uint64_t _dateStartID GUARDED_BY(_mutex) = 0;
    std::uint64_t _previousDateLastID GUARDED_BY(_mutex) = 0;
    std::uint32_t _sectionID = 0;
    // Set by reinit: the sections come from the pages read back.
    bool _recovering = false;
    foundation::BitMask32 _lastMask;
    // Where the newest element was written and its page's checksum, for a reader that shows
    // the pending element as if written after it (readers never touch the writer's page).
    PagePosition _lastWritten;
    std::uint32_t _lastWrittenChecksum = 0;
};

}  // namespace storage

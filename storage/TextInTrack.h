#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Interval.h"
#include "foundation/thread/Mutex.h"
#include "storage/PagePosition.h"
#include "storage/TextInElement.h"
#include "storage/Track.h"
#include "storage/util/TrackPageIndex.h"

namespace storage {

// A run of text-in records that follow each other in time on one date.
struct TextInSection {
    foundation::Interval interval;
    PagePosition firstPosition;
    PagePosition lastPosition;  // (0, 0) while the section holds one record
    std::uint64_t firstID = 0;
    std::uint64_t lastID = 0;  // 0 while the section holds one record
    std::uint32_t recordingSectionID = 0;
};

// A paged text search.
struct TextInQuery {
    foundation::Interval interval;
    std::vector<std::string> texts;  // empty: every record with text
    std::uint32_t maxCount = 0;
    std::uint64_t from = 0;  // the id of the last result delivered; 0 for a first search
    bool backward = false;   // newest first, towards earlier records
    bool ignoreCase = false;
};

// The text-in lines ("TEXT"), 128 bytes each, and the sections they form in memory.
//
// A date change or a clock step back ends a run with a stop record ("Date Time Changed",
// source 0, never a search result). Each record links to the first record of its run, a run's
// first record to the stop record before it, so the sections are rebuilt from the pages at init.
// A link must lead to an earlier position in chain order; any other ends the rebuilding at the
// track's first record.
//
// The section list is emptied at close and at init: one storage object may open several
// containers in turn.
class TextInTrack final : public Track {
public:
    static constexpr std::string_view kStopText = "Date Time Changed";

    explicit TextInTrack(Storage& storage) : Track(storage) {}
    ~TextInTrack() override;

    using Track::init;
    using Track::truncateAfter;
    PageType pageType() const override { return PageType::TextIn; }
    std::uint32_t itemSize() const override { return TextInElement::kSize; }
    void init(Storage& storage, bool write, std::uint32_t pageNumber) override;
    bool close(bool flush) override;
    void overwrite(std::uint64_t id) override;
    void truncateAfter(std::uint64_t id, IRecordable& scratch) override;
    virtual PagePosition writeTextIn(TextInElement& element);

    void calendarDates(std::set<foundation::Date>& dates);
    // texts must already be lower case when ignoreCase is set.
    static bool matchesTexts(const TextInElement& element, const std::vector<std::string>& texts,
                             bool ignoreCase);
    // The newest result comes first in both directions.
    void search(const TextInQuery& query, std::uint32_t recordingSectionID,
                std::vector<TextInElement>& results, bool& limited);

    // Every matching line in the interval, oldest first, at most kMaxTextResults; strings are
    // lowered here when ignoreCase is set.
    void searchTexts(const foundation::Interval& interval, const std::vector<std::string>& texts,
                     bool ignoreCase, std::vector<TextInElement>& results);
    static constexpr std::size_t kMaxTextResults = 1000;

    std::vector<TextInSection> sections();
    std::vector<TrackPageIndexEntry> pageIndex() const { return _pageIndex.entries(); }

private:
    void resumeFromLastRecord();
    void rebuildSections();
    // Reads the record a link names when it lies earlier in chain order than from.
    bool followLink(const PagePosition& from, const PagePosition& link, Page& page, TextInElement& element);
    bool readFirstRecord(Page& page, PagePosition& position, TextInElement& element);
    void startSection(const TextInElement& element, const PagePosition& position);
    void updateSection(const TextInElement& element, const PagePosition& position);
    void scanSection(const TextInSection& section, const TextInQuery& query,
                     const std::vector<std::string>& texts, std::vector<TextInElement>& results,
                     bool& limited);
    PagePosition positionOf(std::uint64_t id, bool atOrAfter);

    PagePosition _runLink;
    foundation::DateTime _lastDateTime;
    foundation::Mutex _mutex;
    std::vector<TextInSection> _sections GUARDED_BY(_mutex);
    TrackPageIndex _pageIndex{PageType::TextIn};
};

}  // namespace storage

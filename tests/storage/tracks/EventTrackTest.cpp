// The event track on container files the engine formats: its page index and calendar, kept in
// step by writes and overwrites and rebuilt at open, and the paged event search.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "storage/EventTrack.h"
#include "storage/FileStorage.h"
#include "storage/aio/PosixIo.h"
#include "storage/pager/Page.h"
#include "storage/util/TrackIterator.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/tracks/TrackContainer.h"
#include "tools/strgio/BorrowedIo.h"
#include "tools/strgio/PinnedEnvironment.h"
#include "tools/strgio/RecordingIo.h"

namespace storage::testing {
namespace {

constexpr std::uint32_t kEventPage = 8192;
constexpr std::uint32_t kPerPage = (kEventPage - 128) / 64;

// Recording dates kept by the test, per section, as the recording table would answer them.
class FakeDates final : public IRecordingDates {
public:
    void add(std::uint32_t section, const RecordingDate& date) { _dates[section].push_back(date); }
    std::vector<RecordingDate> allRecordingDates() override {
        std::vector<RecordingDate> all;
        for (const auto& [section, dates] : _dates) {
            all.insert(all.end(), dates.begin(), dates.end());
        }
        return all;
    }
    std::vector<RecordingDate> sectionRecordingDates(std::uint32_t section) override {
        return _dates[section];
    }

private:
    std::map<std::uint32_t, std::vector<RecordingDate>> _dates;
};

class EventContainer : public TrackContainer {
public:
    EventContainer(const std::string& path, FakeDates& dates)
        : TrackContainer(path, {"event test", kEventPage, 64 * kMiB}, [&dates](FileStorage& storage) {
              // Events alone are no recording: the repair of the reopen would delete them.
              storage.setRepairOnOpen(false);
              storage.setTrack(TrackSlot::Event, std::make_unique<EventTrack>(storage, &dates));
          }) {}

    EventTrack& events() { return track<EventTrack>(TrackSlot::Event); }
};

EventElement event(std::uint64_t mediaID, const foundation::DateTime& at, std::uint32_t type = 2,
                   std::uint32_t channel = 1, std::uint8_t eventID = 0, std::uint32_t section = 1) {
    EventElement e;
    e.setMediaID(mediaID);
    e.setDateTime(at);
    e.setType(type);
    e.setChannel(channel);
    e.setEventID(eventID);
    e.setRecordingSectionID(section);
    return e;
}

EventQuery everything(bool next, std::uint32_t maxCount) {
    EventQuery query;
    query.interval = foundation::Interval(at(kDay1, 0), at(kDay2, 86399));
    query.channelMask = foundation::BitMask32(0xFFFFFFFF);
    query.typeMask = foundation::BitMask32(0xFFFFFFFF);
    query.maxCount = maxCount;
    query.next = next;
    query.from = next ? UINT64_MAX : 0;
    return query;
}

std::vector<std::uint64_t> ids(const std::vector<EventElement>& events) {
    std::vector<std::uint64_t> out;
    for (const EventElement& e : events) {
        out.push_back(e.mediaID());
    }
    return out;
}

class EventTrackTest : public ::testing::Test {
protected:
    strgio::PinnedEnvironment _environment;
    TempDir _dir;
    FakeDates _dates;
};

// ---- page index and calendar ----

TEST_F(EventTrackTest, NewTrackHasNoIndexNoCalendarAndFindsNothing) {
    _dates.add(1, {kDay1, 1, 100});
    EventContainer c(_dir.file("a.strg"), _dates);
    EXPECT_TRUE(c.events().pageIndex().empty());
    EXPECT_TRUE(c.events().calendar().empty());
    std::vector<EventElement> results;
    bool limited = true;
    c.events().elements(everything(true, 10), 1, results, false, limited);
    EXPECT_TRUE(results.empty());
}

TEST_F(EventTrackTest, IndexAndCalendarFollowWritesAndAreRebuiltAtOpen) {
    // Day 1 holds media IDs 1..300, day 2 301..600, two events per media ID.
    _dates.add(1, {kDay1, 1, 300});
    _dates.add(1, {kDay2, 301, 600});
    EventContainer c(_dir.file("a.strg"), _dates);
    for (std::uint64_t id = 1; id <= 600; ++id) {
        const foundation::Date& day = id <= 300 ? kDay1 : kDay2;
        c.events().write(event(id, at(day, static_cast<int>(id)), 2, 1, 0));
        c.events().write(event(id, at(day, static_cast<int>(id)), 3, 1, 1));
    }
    const std::vector<TrackPageIndexEntry> written = c.events().pageIndex();
    ASSERT_EQ(written.size(), (1200 + kPerPage - 1) / kPerPage);
    EXPECT_EQ(written.front().firstItemID, 1u);
    EXPECT_EQ(written.back().lastItemID, 600u);
    for (std::size_t i = 1; i < written.size(); ++i) {
        EXPECT_GE(written[i].firstItemID, written[i - 1].lastItemID);
    }
    const std::map<foundation::Date, std::uint64_t> expected{{kDay1, 300}, {kDay2, 600}};
    EXPECT_EQ(c.events().calendar(), expected);

    c.reopen();
    EXPECT_EQ(c.events().pageIndex(), written);
    EXPECT_EQ(c.events().calendar(), expected);
    std::set<foundation::Date> dates;
    c.events().calendarDates(dates);
    EXPECT_EQ(dates, (std::set<foundation::Date>{kDay1, kDay2}));

    // Every lookup lands on an event of the asked media ID.
    Page page(c.storage().superBlock(), c.storage().pageCache());
    for (std::uint64_t id : {1u, 63u, 64u, 250u, 600u}) {
        EventElement found;
        EXPECT_FALSE(c.events().positionAtOrBefore(page, id, found).isNull()) << id;
        EXPECT_EQ(found.mediaID(), id);
        EXPECT_FALSE(c.events().positionAtOrAfter(page, id, found).isNull()) << id;
        EXPECT_EQ(found.mediaID(), id);
    }
    EventElement found;
    EXPECT_TRUE(c.events().positionAtOrAfter(page, 601, found).isNull());
}

TEST_F(EventTrackTest, OverwriteDropsOlderDatesAndIndexEntries) {
    _dates.add(1, {kDay1, 1, 300});
    _dates.add(1, {kDay2, 301, 600});
    EventContainer c(_dir.file("a.strg"), _dates);
    for (std::uint64_t id = 1; id <= 600; ++id) {
        c.events().write(event(id, at(id <= 300 ? kDay1 : kDay2, static_cast<int>(id))));
    }
    c.events().overwrite(400);
    const std::map<foundation::Date, std::uint64_t> expected{{kDay2, 600}};
    EXPECT_EQ(c.events().calendar(), expected);
    const std::vector<TrackPageIndexEntry> index = c.events().pageIndex();
    ASSERT_FALSE(index.empty());
    EXPECT_LE(index.front().firstItemID, 400u);
    EXPECT_GE(index.front().lastItemID, 400u);
    EXPECT_EQ(index.back().lastItemID, 600u);
}

// ---- search ----

struct Recorded {
    std::vector<EventElement> all;
};

// Writes day 1 with events of several types and channels; some share a media ID.
Recorded recordDay(EventTrack& track) {
    Recorded r;
    for (std::uint64_t id = 1; id <= 400; ++id) {
        const int count = id % 7 == 0 ? 3 : 1;
        for (int k = 0; k < count; ++k) {
            const std::uint32_t type = 1 + static_cast<std::uint32_t>((id + k) % 6);
            const std::uint32_t channel = id % 5 == 0 ? 0 : 1u << (id % 4);
            EventElement e =
                event(id, at(kDay1, static_cast<int>(id * 10)), type, channel, static_cast<std::uint8_t>(k));
            track.write(e);
            r.all.push_back(e);
        }
    }
    return r;
}

bool expectedMatch(const EventElement& e, const EventQuery& q) {
    return q.interval.contains(e.dateTime()) &&
           (e.channel() == 0 || (e.channel() & q.channelMask.value()) != 0) && q.typeMask.isSet(e.type());
}

// Pages through the whole search as the playback side does and checks that every matching event
// comes exactly once, in order.
void pageThrough(EventTrack& track, const Recorded& recorded, EventQuery query) {
    std::vector<EventElement> expected;
    for (const EventElement& e : recorded.all) {
        if (expectedMatch(e, query)) {
            expected.push_back(e);
        }
    }
    std::vector<EventElement> delivered;
    bool continueSearch = false;
    for (int round = 0; round < 1000; ++round) {
        std::vector<EventElement> page;
        bool limited = false;
        track.elements(query, 1, page, continueSearch, limited);
        ASSERT_LE(page.size(), query.maxCount);
        if (page.empty()) {
            break;
        }
        // Each page is in ascending media-ID order.
        for (std::size_t i = 1; i < page.size(); ++i) {
            ASSERT_LE(page[i - 1].mediaID(), page[i].mediaID());
        }
        if (query.next) {
            delivered.insert(delivered.begin(), page.begin(), page.end());
            query.last = page.front();
        } else {
            delivered.insert(delivered.end(), page.begin(), page.end());
            query.last = page.back();
        }
        query.from = query.last.mediaID();
        continueSearch = true;
    }
    ASSERT_EQ(delivered.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(delivered[i].mediaID(), expected[i].mediaID()) << i;
        EXPECT_EQ(delivered[i].type(), expected[i].type()) << i;
        EXPECT_EQ(delivered[i].eventID(), expected[i].eventID()) << i;
    }
}

TEST_F(EventTrackTest, PagedSearchDeliversEveryMatchOnceInBothDirections) {
    _dates.add(1, {kDay1, 1, 400});
    EventContainer c(_dir.file("a.strg"), _dates);
    const Recorded recorded = recordDay(c.events());
    struct Case {
        const char* name;
        std::uint32_t channels;
        std::uint32_t types;
        int fromSecond;
        int toSecond;
    };
    const Case cases[] = {
        {"all", 0xFFFFFFFF, 0xFFFFFFFF, 0, 86399},
        {"channel 2 and channel-less events", 1u << 2, 0xFFFFFFFF, 0, 86399},
        {"motion and sensor only", 0xFFFFFFFF, (1u << 2) | (1u << 3), 0, 86399},
        {"an inner interval", 0xFFFFFFFF, 0xFFFFFFFF, 1000, 2500},
    };
    for (const Case& test : cases) {
        for (bool next : {true, false}) {
            for (std::uint32_t maxCount : {7u, 100u, 1000u}) {
                SCOPED_TRACE(std::string(test.name) + (next ? " next " : " previous ") +
                             std::to_string(maxCount));
                EventQuery query = everything(next, maxCount);
                query.channelMask = foundation::BitMask32(test.channels);
                query.typeMask = foundation::BitMask32(test.types);
                query.interval = foundation::Interval(at(kDay1, test.fromSecond), at(kDay1, test.toSecond));
                pageThrough(c.events(), recorded, query);
            }
        }
    }
}

// A section recorded over three days, each longer than an event page. Events repeat their type
// and event ID, as motion events of one camera do, so only the media ID tells two apart.
Recorded recordThreeDays(FakeDates& dates, EventTrack& track) {
    constexpr std::uint64_t kPerDay = kPerPage + 40;
    const foundation::Date days[] = {kDay1, kDay2, foundation::Date(2026, 3, 3)};
    Recorded r;
    for (std::uint64_t day = 0; day < 3; ++day) {
        dates.add(1, {days[day], day * kPerDay + 1, (day + 1) * kPerDay});
        for (std::uint64_t id = day * kPerDay + 1; id <= (day + 1) * kPerDay; ++id) {
            EventElement e =
                event(id, at(days[day], static_cast<int>(id * 10)), 1 + static_cast<std::uint32_t>(id % 3));
            track.write(e);
            r.all.push_back(e);
        }
    }
    return r;
}

// Paged both ways, a continuation point lies before some dates' last IDs and after others':
// each date is scanned from that point on only, and a page ends next to it, so the pages join up
// with no event twice and none left out.
TEST_F(EventTrackTest, PagedSearchOverSeveralDatesDeliversEveryMatchOnce) {
    EventContainer c(_dir.file("a.strg"), _dates);
    const Recorded recorded = recordThreeDays(_dates, c.events());
    c.reopen();
    for (bool next : {false, true}) {
        for (std::uint32_t types : {0xFFFFFFFFu, 1u << 2}) {
            // Pages that end inside a date, that span a whole date, and that hold everything.
            for (std::uint32_t maxCount : {7u, 50u, 200u, 1000u}) {
                SCOPED_TRACE(std::string(next ? "next " : "previous ") + std::to_string(types) + " " +
                             std::to_string(maxCount));
                EventQuery query = everything(next, maxCount);
                query.interval = foundation::Interval(at(kDay1, 0), at(foundation::Date(2026, 3, 3), 86399));
                query.typeMask = foundation::BitMask32(types);
                pageThrough(c.events(), recorded, query);
            }
        }
    }
}

TEST_F(EventTrackTest, FullResultListSetsTheLimitAndAddsNothing) {
    _dates.add(1, {kDay1, 1, 400});
    EventContainer c(_dir.file("a.strg"), _dates);
    recordDay(c.events());
    std::vector<EventElement> results(5, event(9999, at(kDay2, 0)));
    bool limited = false;
    c.events().elements(everything(true, 5), 1, results, false, limited);
    EXPECT_TRUE(limited);
    EXPECT_EQ(ids(results), std::vector<std::uint64_t>(5, 9999));
}

TEST_F(EventTrackTest, ContinuedSearchPastTheOldestEventDeliversNothing) {
    _dates.add(1, {kDay1, 1, 3});
    EventContainer c(_dir.file("a.strg"), _dates);
    for (std::uint64_t id = 1; id <= 3; ++id) {
        c.events().write(event(id, at(kDay1, static_cast<int>(id))));
    }
    EventQuery query = everything(true, 10);
    query.last = event(1, at(kDay1, 1));
    query.from = 1;
    std::vector<EventElement> results;
    bool limited = false;
    c.events().elements(query, 1, results, true, limited);
    EXPECT_TRUE(results.empty());

    query = everything(false, 10);
    query.last = event(3, at(kDay1, 3));
    query.from = 3;
    c.events().elements(query, 1, results, true, limited);
    EXPECT_TRUE(results.empty());
}

// The continuation walk looks for the delivered event by its media ID. IDs fall along a
// backward walk and rise along a forward one, so the walk ends where the ID passes it: a
// continuation from the second date of a section must not read the whole first date looking
// for an event it cannot hold.
TEST_F(EventTrackTest, ContinuationWalkEndsWhereTheMediaIdPassesTheDeliveredEvent) {
    const std::uint64_t firstDay = 30 * kPerPage;
    const std::uint64_t lastId = firstDay + 200;
    _dates.add(1, {kDay1, 1, firstDay});
    _dates.add(1, {kDay2, firstDay + 1, lastId});
    const std::string path = _dir.file("a.strg");
    {
        EventContainer c(path, _dates);
        for (std::uint64_t id = 1; id <= lastId; ++id) {
            const foundation::Date& day = id <= firstDay ? kDay1 : kDay2;
            c.events().write(
                event(id, at(day, static_cast<int>(id % 86400)), 2, 1, static_cast<std::uint8_t>(id)));
        }
        ASSERT_TRUE(c.storage().close(true));
    }
    FileStorage storage;
    std::unique_ptr<IoBackend> file;
    std::unique_ptr<strgio::RecordingIo> counted;
    storage.setHandleOpener([&](const std::string& name, bool) -> std::unique_ptr<IoBackend> {
        file = PosixIo::open(name, PosixIo::Mode::ReadOnly, 512);
        counted = std::make_unique<strgio::RecordingIo>(*file);
        return std::make_unique<strgio::BorrowedIo>(*counted);
    });
    storage.setTrack(TrackSlot::Event, std::make_unique<EventTrack>(storage, &_dates));
    storage.setStorageSize(64 * kMiB);
    ASSERT_TRUE(storage.open(path, StorageAccess::ReadOnly, 0));
    auto& events = dynamic_cast<EventTrack&>(storage.track(TrackSlot::Event));
    for (bool next : {true, false}) {
        SCOPED_TRACE(next ? "next" : "previous");
        EventQuery query = everything(next, 3);
        const std::uint64_t delivered = next ? lastId - 5 : 100;
        query.from = delivered;
        query.last = event(delivered, at(next ? kDay2 : kDay1, static_cast<int>(delivered % 86400)), 2, 1,
                           static_cast<std::uint8_t>(delivered));
        std::vector<EventElement> results;
        bool limited = false;
        const std::uint64_t readsBefore = counted->readCount();
        events.elements(query, 1, results, true, limited);
        EXPECT_EQ(results.size(), 3u);
        EXPECT_TRUE(limited);
        // The first date alone spans 30 pages.
        EXPECT_LT(counted->readCount() - readsBefore, 12u);
    }
}

TEST_F(EventTrackTest, DateRecordIsWidenedToTheEventsOfItsDayAndSection) {
    // The table says day 1 ends at 50, but events of day 1 and section 1 run on to 60; the
    // events above belong to section 2.
    _dates.add(1, {kDay1, 20, 50});
    _dates.add(2, {kDay1, 61, 80});
    EventContainer c(_dir.file("a.strg"), _dates);
    for (std::uint64_t id = 10; id <= 80; ++id) {
        c.events().write(event(id, at(kDay1, static_cast<int>(id)), 2, 1, 0, id <= 60 ? 1 : 2));
    }
    std::vector<EventElement> results;
    bool limited = false;
    c.events().elements(everything(true, 1000), 1, results, false, limited);
    std::vector<std::uint64_t> expected;
    for (std::uint64_t id = 10; id <= 60; ++id) {
        expected.push_back(id);
    }
    EXPECT_EQ(ids(results), expected);
}

// ---- a bad timeline page ----

std::vector<PagePosition> timelinePositions(Storage& storage) {
    std::vector<PagePosition> out;
    TrackIterator iterator(storage, PageType::Event);
    EventElement e;
    for (iterator.toFirst(); iterator.isValid(); iterator.next()) {
        iterator.read(e);
        out.push_back(e.timelinePosition());
    }
    return out;
}

TEST_F(EventTrackTest, BadTimelinePageIsRepointedBackToThePreviousPage) {
    // 300 events over three event pages; event i points into timeline page 10 + i / 50. Event 5
    // also points into the bad page 13, but lies before the previous page's events, so the walk
    // never reaches it.
    constexpr std::uint32_t kBad = 13;
    constexpr std::uint32_t kNext = 99;
    struct Case {
        const char* name;
        std::uint32_t previous;
        bool oldOneRepointed;
    };
    for (const Case& test :
         {Case{"stops at the previous page", kBad - 1, false}, Case{"no previous page", 0, true}}) {
        SCOPED_TRACE(test.name);
        EventContainer c(_dir.file(std::to_string(test.previous) + ".strg"), _dates);
        std::vector<PagePosition> expected;
        for (std::uint32_t i = 0; i < 300; ++i) {
            EventElement e = event(i + 1, at(kDay1, static_cast<int>(i)));
            const std::uint32_t page = i == 5 ? kBad : 10 + i / 50;
            e.setTimelinePosition(PagePosition{page, 128 + 64 * (i % 50)});
            c.events().write(e);
            const bool repointed = page == kBad && (i != 5 || test.oldOneRepointed);
            expected.push_back(PagePosition{repointed ? kNext : page, 128 + 64 * (i % 50)});
        }
        ASSERT_GT(c.events().pageIndex().size(), 2u);
        c.events().changeTimelineInfo(kBad, kNext, test.previous);
        c.reopen();
        EXPECT_EQ(timelinePositions(c.storage()), expected);
    }
}

TEST_F(EventTrackTest, RepointingAnEmptyTrackDoesNothing) {
    EventContainer c(_dir.file("a.strg"), _dates);
    c.events().changeTimelineInfo(13, 99, 12);
    EXPECT_TRUE(c.events().pageIndex().empty());
}

}  // namespace
}  // namespace storage::testing

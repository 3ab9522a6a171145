// The text-in track on container files the engine formats: runs, stop records and sections,
// rebuilt at open from the run links, and the paged text search.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "storage/FileStorage.h"
#include "storage/TextInTrack.h"
#include "storage/util/TrackIterator.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/tracks/TrackContainer.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

// Drives the text-in track through real container files: it writes lines, reopens the file and
// checks the resulting sections, searches and overwriting. A line with a new date or an earlier
// time ends the current section with a stop record and starts another. TextInContainer plugs a new
// TextInTrack into every fresh storage, so a reopen has to rebuild the sections from the file
// alone. It also destroys the old storage with its track, so references from texts() or storage()
// must be fetched again afterwards. Small helpers reduce the track's answers to values that can be
// compared.
constexpr std::uint32_t kTextInPage = 8192;

class TextInContainer : public TrackContainer {
public:
    explicit TextInContainer(const std::string& path)
        : TrackContainer(path, {"text-in test", kTextInPage, 64 * kMiB}, [](FileStorage& storage) {
              // Ownership of the track passes to the storage. This runs inside the base
              // constructor and again on each reopen, before the file is formatted or opened, so
              // it must not use members of this class, which do not exist yet at the first run.
              storage.setTrack(TrackSlot::TextIn, std::make_unique<TextInTrack>(storage));
          }) {}

    // Closes and opens the same file read-only on a fresh object.
    void reopenLooking() { reopen(StorageAccess::ReadOnly); }

    // The cast behind this is to a reference, so a slot holding another type of track ends in
    // std::bad_cast and not in a null pointer.
    TextInTrack& texts() { return track<TextInTrack>(TrackSlot::TextIn); }
};

// Source, channel mask and, by default, section number stay at 1, so a split in these tests comes
// from the date and time of a line.
TextInElement line(std::uint64_t id, const foundation::DateTime& when, const std::string& text,
                   std::uint32_t section = 1) {
    TextInElement e;
    e.setId(id);
    e.setDateTime(when);
    e.setText(text);
    e.setSource(1);
    e.setSectionNumber(section);
    e.setChannelMask(1);
    return e;
}

// Takes the element by value, so temporaries can be passed and any change writeTextIn makes stays
// in the copy.
PagePosition write(TextInTrack& track, TextInElement element) {
    return track.writeTextIn(element);
}

// Of the last position only its being null is kept, so the expected values do not depend on where
// records fall on the pages. A section of a single line is {first, 0, true}: it has no last ID and
// no last position yet.
struct Summary {
    std::uint64_t firstID;
    std::uint64_t lastID;
    bool lastPositionNull;
    friend bool operator==(const Summary&, const Summary&) = default;
};

std::vector<Summary> summary(TextInTrack& track) {
    std::vector<Summary> out;
    for (const TextInSection& s : track.sections()) {
        out.push_back({s.firstID, s.lastID, s.lastPosition.isNull()});
    }
    return out;
}

// Walks the track from its first record, stop records included, which lets a test count them. One
// element is reused for the reads, so each text is copied into a string of its own.
std::vector<std::string> allTexts(Storage& storage) {
    std::vector<std::string> out;
    TrackIterator iterator(storage, PageType::TextIn);
    TextInElement e;
    for (iterator.toFirst(); iterator.isValid(); iterator.next()) {
        iterator.read(e);
        out.emplace_back(e.text());
    }
    return out;
}

// Containers are locals of the test bodies, so they are destroyed before the directory that holds
// their files. _environment is declared first and outlives both.
class TextInTrackTest : public ::testing::Test {
protected:
    strgio::PinnedEnvironment _environment;
    TempDir _dir;
};

TEST_F(TextInTrackTest, DateChangeAndClockStepBackSplitSectionsThatSurviveAReopen) {
    TextInContainer c(_dir.file("a.strg"));
    // Good only until the first reopen below, which destroys this track; from there on c.texts()
    // is asked again.
    TextInTrack& t = c.texts();
    write(t, line(1, at(kDay1, 100), "coffee 1.20"));
    EXPECT_EQ(summary(t), (std::vector<Summary>{{1, 0, true}}));
    write(t, line(2, at(kDay1, 200), "TEA 0.90"));
    write(t, line(3, at(kDay1, 300), "cake 2.50"));
    // Midnight: one stop record, then a new section of one record.
    write(t, line(4, at(kDay2, 10), "coffee 1.30"));
    // The clock steps back on the same day.
    write(t, line(5, at(kDay2, 5), "tea 1.00"));
    write(t, line(6, at(kDay2, 50), "Coffee to go"));
    // Enough lines to run over several pages.
    for (std::uint64_t id = 7; id < 200; ++id) {
        write(t, line(id, at(kDay2, static_cast<int>(id) * 10), "line"));
    }
    // A finished section ends with the ID of the line that opened the next one: ID 4 ends {1, 4}
    // and starts {4, 5}. The step back from second 10 to second 5 then ends that one at 5.
    const std::vector<Summary> expected{{1, 4, false}, {4, 5, false}, {5, 199, false}};
    EXPECT_EQ(summary(t), expected);
    const std::vector<std::string> written = allTexts(c.storage());
    // Three sections have two borders, hence two stop records; the section still being written has
    // none.
    EXPECT_EQ(std::count(written.begin(), written.end(), std::string(TextInTrack::kStopText)), 2);
    ASSERT_GT(t.pageIndex().size(), 2u);

    std::set<foundation::Date> dates;
    t.calendarDates(dates);
    EXPECT_EQ(dates, (std::set<foundation::Date>{kDay1, kDay2}));

    c.reopen();
    EXPECT_EQ(summary(c.texts()), expected);
    // The run continues after the reopen.
    write(c.texts(), line(200, at(kDay2, 5000), "after"));
    // Second 5000 is later than the 1990 of ID 199 and on the same date, so the line extends the
    // section rebuilt at open and does not start a fourth.
    EXPECT_EQ(summary(c.texts()).back(), (Summary{5, 200, false}));
    c.reopen();
    EXPECT_EQ(summary(c.texts()).back(), (Summary{5, 200, false}));
    EXPECT_EQ(summary(c.texts()).size(), 3u);
}

TEST_F(TextInTrackTest, OneRecordSectionAfterAStopSurvivesAReopen) {
    TextInContainer c(_dir.file("a.strg"));
    write(c.texts(), line(1, at(kDay1, 100), "a"));
    write(c.texts(), line(2, at(kDay2, 100), "b"));
    // The second section has one line right behind the stop record and nothing after it. Reopening
    // must still find it, with last ID 0 and a null last position as before.
    const std::vector<Summary> expected{{1, 2, false}, {2, 0, true}};
    EXPECT_EQ(summary(c.texts()), expected);
    c.reopen();
    EXPECT_EQ(summary(c.texts()), expected);
    write(c.texts(), line(3, at(kDay2, 200), "c"));
    // The second line of a section fills in its end: {2, 0, true} becomes {2, 3, false}.
    EXPECT_EQ(summary(c.texts()).back(), (Summary{2, 3, false}));
}

std::vector<std::uint64_t> ids(const std::vector<TextInElement>& results) {
    std::vector<std::uint64_t> out;
    for (const TextInElement& e : results) {
        out.push_back(e.id());
    }
    return out;
}

TEST_F(TextInTrackTest, PagedSearchReturnsNewestFirstAndNeverTheStopRecordOrTheContinuationPoint) {
    TextInContainer c(_dir.file("a.strg"));
    // Day 1: ids 1..100, day 2: ids 101..200; every third line mentions coffee.
    std::vector<std::uint64_t> coffee;
    for (std::uint64_t id = 1; id <= 200; ++id) {
        // The hits are the multiples of 3, 66 of the 200 lines. Even ones are in upper case and
        // odd ones in lower case, 33 of each, which the search with exact case relies on.
        const bool hit = id % 3 == 0;
        const std::string text = hit ? (id % 2 == 0 ? "COFFEE large" : "coffee small") : "tea";
        write(c.texts(), line(id, at(id <= 100 ? kDay1 : kDay2, static_cast<int>(id) * 60), text));
        if (hit) {
            coffee.push_back(id);
        }
    }
    for (bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "backward" : "forward");
        TextInQuery query;
        // Second 86399 is 23:59:59, so the interval covers both days whole.
        query.interval = foundation::Interval(at(kDay1, 0), at(kDay2, 86399));
        query.texts = {"Coffee"};
        query.ignoreCase = true;
        query.maxCount = 10;
        query.backward = backward;
        bool limited = false;
        std::vector<TextInElement> first;
        c.texts().search(query, 0, first, limited);
        ASSERT_EQ(first.size(), 10u);
        EXPECT_TRUE(limited);
        for (std::size_t i = 1; i < first.size(); ++i) {
            EXPECT_GT(first[i - 1].id(), first[i].id());
        }
        // Backward starts at the newest hits, forward at the oldest.
        const std::vector<std::uint64_t> expected =
            backward ? std::vector<std::uint64_t>(coffee.rbegin(), coffee.rbegin() + 10)
                     : std::vector<std::uint64_t>(coffee.rend() - 10, coffee.rend());
        // Backward gives 198, 195 and so on down to 171. Forward picks the ten oldest hits but
        // still lists them newest first, 30 down to 3.
        EXPECT_EQ(ids(first), expected);

        // Continued from the last delivered hit: never that hit again.
        query.from = backward ? first.back().id() : first.front().id();
        std::vector<TextInElement> next;
        c.texts().search(query, 0, next, limited);
        ASSERT_FALSE(next.empty());
        for (const TextInElement& e : next) {
            EXPECT_NE(e.id(), query.from);
            EXPECT_TRUE(backward ? e.id() < query.from : e.id() > query.from);
        }
    }
    // Case matters without ignoreCase; an empty list finds every line but the stop record.
    TextInQuery exact;
    exact.interval = foundation::Interval(at(kDay1, 0), at(kDay2, 86399));
    exact.texts = {"COFFEE"};
    exact.maxCount = 1000;
    bool limited = false;
    std::vector<TextInElement> results;
    c.texts().search(exact, 0, results, limited);
    for (const TextInElement& e : results) {
        EXPECT_EQ(e.text(), "COFFEE large");
    }
    // The limit of 1000 is far above the number of hits, so this counts them all: the 33 multiples
    // of 6.
    EXPECT_EQ(results.size(),
              static_cast<std::size_t>(
                  std::count_if(coffee.begin(), coffee.end(), [](std::uint64_t id) { return id % 2 == 0; })));
    exact.texts.clear();
    results.clear();
    c.texts().search(exact, 0, results, limited);
    // The file also holds one stop record between the two days; a count of 201 would mean it had
    // come through.
    EXPECT_EQ(results.size(), 200u);
}

TEST_F(TextInTrackTest, IntervalSearchFollowsTheSectionsAndStopsAtTheLimit) {
    TextInContainer c(_dir.file("a.strg"));
    for (std::uint64_t id = 1; id <= 1500; ++id) {
        // Each line is stamped with ten times its ID in seconds: IDs 1 to 750 lie at 10 to 7500 on
        // the first day, 751 to 1500 at 7510 to 15000 on the second.
        write(c.texts(),
              line(id, at(id <= 750 ? kDay1 : kDay2, static_cast<int>(id) * 10), id % 2 ? "Beer" : "wine"));
    }
    struct Case {
        const char* name;
        foundation::Interval interval;
        std::vector<std::string> texts;
        bool ignoreCase;
        std::vector<std::uint64_t> expected;
    };
    std::vector<std::uint64_t> innerBeer;
    // Seconds 1000 to 2000 hold IDs 100 to 200, and the odd ones are "Beer", which leaves 101 to
    // 199.
    for (std::uint64_t id = 101; id <= 200; id += 2) {
        innerBeer.push_back(id);
    }
    std::vector<std::uint64_t> dayTwoWine;
    for (std::uint64_t id = 752; id <= 1500; id += 2) {
        dayTwoWine.push_back(id);
    }
    std::vector<std::uint64_t> firstThousand;
    // searchTexts stops at 1000 of the 1500 lines and lists them oldest first, unlike search().
    // The stop record between IDs 750 and 751 takes no place among the thousand.
    for (std::uint64_t id = 1; id <= 1000; ++id) {
        firstThousand.push_back(id);
    }
    const Case cases[] = {
        {"inside one day", foundation::Interval(at(kDay1, 1000), at(kDay1, 2000)), {"beer"}, true, innerBeer},
        {"case kept", foundation::Interval(at(kDay1, 1000), at(kDay1, 2000)), {"beer"}, false, {}},
        {"second day to its end",
         foundation::Interval(at(kDay2, 0), at(kDay2, 86399)),
         {"WINE"},
         true,
         dayTwoWine},
        {"everything, cut at the limit",
         foundation::Interval(at(kDay1, 0), at(kDay2, 86399)),
         {},
         false,
         firstThousand},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<TextInElement> results;
        c.texts().searchTexts(test.interval, test.texts, test.ignoreCase, results);
        EXPECT_EQ(ids(results), test.expected);
    }
}

TEST_F(TextInTrackTest, OverwriteKeepsTheNewestOneLineSection) {
    TextInContainer c(_dir.file("a.strg"));
    for (std::uint64_t id = 1; id <= 300; ++id) {
        write(c.texts(), line(id, at(kDay1, static_cast<int>(id)), "x"));
    }
    // The newest section holds one line, newer than the cut.
    write(c.texts(), line(301, at(kDay2, 1), "newest"));
    c.texts().overwrite(200);
    const std::vector<TextInSection> left = c.texts().sections();
    ASSERT_EQ(left.size(), 2u);
    // The cut need not be exact: some old lines must be gone, but the first section may begin
    // anywhere from ID 2 to 200.
    EXPECT_LE(left[0].firstID, 200u);
    EXPECT_GT(left[0].firstID, 1u);
    // The last ID of this section is still 0, so comparing that with the cut of 200 would take it
    // for old. It has to be judged by its first line.
    EXPECT_EQ(left[1].firstID, 301u);
    TextInQuery query;
    query.interval = foundation::Interval(at(kDay2, 0), at(kDay2, 86399));
    query.maxCount = 10;
    bool limited = false;
    std::vector<TextInElement> results;
    c.texts().search(query, 0, results, limited);
    EXPECT_EQ(ids(results), std::vector<std::uint64_t>{301});
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(TextInTrackTest, LookingOpenRebuildsSectionsWithoutMarkingTheLastLine) {
    const std::string path = _dir.file("a.strg");
    TextInContainer c(path);
    write(c.texts(), line(1, at(kDay1, 1), "a"));
    write(c.texts(), line(2, at(kDay2, 1), "b"));
    const std::vector<Summary> expected{{1, 2, false}, {2, 0, true}};
    c.reopenLooking();
    // Read while the storage is open read-only, to be compared after the sections were asked for
    // and the storage was closed.
    const std::string before = bytesOf(path);
    EXPECT_EQ(summary(c.texts()), expected);
    EXPECT_TRUE(c.storage().close(false));
    EXPECT_EQ(bytesOf(path), before);

    // A writing open marks the last line as seen.
    c.reopen();
    TextInElement last;
    TrackIterator iterator(c.storage(), PageType::TextIn);
    // The last record is the line with ID 2 itself: the stop record lies before it, between the
    // two dates, and opening adds none behind it.
    iterator.toLast();
    ASSERT_TRUE(iterator.isValid());
    iterator.read(last);
    EXPECT_EQ(last.id(), 2u);
    EXPECT_TRUE(last.hasFlag(1));
}

}  // namespace
}  // namespace storage::testing

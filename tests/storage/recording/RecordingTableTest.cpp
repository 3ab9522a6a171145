// The recording table on containers the engine formats and records into through the
// storage's write operations: the elements written at change points, the sections kept in
// memory and rebuilt at open, and the queries over them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "storage/IStorageListener.h"
#include "storage/RecordingTable.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/RecordingSupport.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

// Drives the recording table through a real container: frames with a chosen second and channel
// mask are recorded, and the tests compare the resulting elements, the sections in memory and the
// answers of the queries. Most tests describe time as whole seconds from day 1, midnight; at turns
// these into dates and secondsOf turns dates back. An element with mask 0 is a stop, which closes
// a run. Flushing writes the pending stop, so tests that read the elements flush first, while one
// test leaves the run open on purpose to check what the queries say about it.
constexpr std::uint32_t kPage = 8192;
constexpr int kTen = 36000;  // 10:00:00

// A second counted from day 1, 00:00:00; 86400 is day 2's midnight.
foundation::DateTime at(int second) {
    // The count must not be negative. For 86401 the division gives 1 and the remainder 1, hence
    // day 2, 00:00:01.
    return secondOf(1 + second / 86400, second % 86400);
}

// A step of a test script, carried out by run in list order. A flush uses neither the second nor
// the mask.
struct Step {
    enum Kind { Frame, Flush, Section } kind;
    int second = 0;
    std::uint32_t mask = 0;  // Frame: the channels; Section: the new ID
};

Step frameAt(int second, std::uint32_t mask = 1) {
    return {Step::Frame, second, mask};
}
Step flush() {
    return {Step::Flush, 0, 0};
}
Step section(std::uint32_t id) {
    return {Step::Section, 0, id};
}

// The part of a table element that the scripts predict. IDs and positions are left out, so an
// expected list depends on neither page layout nor numbering.
struct Written {
    int second;
    std::uint32_t mask;
    std::uint32_t section;
    // Memberwise equality lets EXPECT_EQ compare two whole vectors of elements.
    friend bool operator==(const Written&, const Written&) = default;
};

// GoogleTest finds this operator when a comparison fails and prints, for example, (36000, 1, #1)
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Written& w) {
    return out << "(" << w.second << ", " << w.mask << ", #" << w.section << ")";
}

int secondsOf(const foundation::DateTime& t) {
    // Inverse of at: day 2, 00:00:01 gives 1 * 86400 + 1 = 86401. Fractions of a second are
    // dropped.
    return (t.getDay() - 1) * 86400 + t.getHour() * 3600 + t.getMinute() * 60 + t.getSecond();
}

void run(Storage& storage, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        switch (step.kind) {
            case Step::Frame:
                recordFrame(storage, at(step.second), step.mask);
                break;
            case Step::Flush:
                storage.flush();
                break;
            case Step::Section:
                // For this kind of step the mask field holds the section ID, not channels.
                storage.recordingSection(step.mask);
                break;
        }
    }
}

std::vector<Written> written(Storage& storage) {
    std::vector<Written> result;
    // Elements come oldest first, the order in which the expected lists are written.
    for (const RecordingTableElement& e : tableElements(storage)) {
        result.push_back({secondsOf(e.dateTime()), e.mask(), e.recordingSectionID()});
    }
    return result;
}

// Two sections agree in every list they keep.
void expectSameSection(const RecordingSection& a, const RecordingSection& b) {
    EXPECT_EQ(a.sectionID(), b.sectionID());
    // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves this helper
    // alone; the calling test carries on with its next section.
    ASSERT_EQ(a.pages().size(), b.pages().size()) << "section " << a.sectionID();
    for (std::size_t i = 0; i < a.pages().size(); ++i) {
        const SectionPageInfo& x = a.pages()[i];
        const SectionPageInfo& y = b.pages()[i];
        EXPECT_EQ(x.page, y.page);
        // Comparing checksums and offsets as well as times shows that a section rebuilt from disk
        // matches the page bookkeeping kept while recording.
        EXPECT_EQ(x.checksum, y.checksum);
        EXPECT_EQ(x.firstOffset, y.firstOffset);
        EXPECT_EQ(x.lastOffset, y.lastOffset);
        EXPECT_TRUE(x.firstTime.equals(y.firstTime));
        EXPECT_TRUE(x.lastTime.equals(y.lastTime));
        EXPECT_EQ(x.firstID, y.firstID);
        EXPECT_EQ(x.lastID, y.lastID);
    }
    ASSERT_EQ(a.dates().size(), b.dates().size());
    for (std::size_t i = 0; i < a.dates().size(); ++i) {
        EXPECT_TRUE(a.dates()[i].date.equals(b.dates()[i].date));
        EXPECT_EQ(a.dates()[i].firstID, b.dates()[i].firstID) << "date " << i;
        EXPECT_EQ(a.dates()[i].lastID, b.dates()[i].lastID) << "date " << i;
    }
    ASSERT_EQ(a.intervals().size(), b.intervals().size());
    for (std::size_t i = 0; i < a.intervals().size(); ++i) {
        EXPECT_TRUE(a.intervals()[i].equals(b.intervals()[i])) << "interval " << i;
    }
}

// Listener that notes section changes and ignores the other notifications.
class SectionCounter final : public IStorageListener {
public:
    void spaceChanged(Storage&, std::uint32_t, std::uint32_t) override {}
    void formatStarted(Storage&) override {}
    void formatFinished(Storage&) override {}
    void recordingSectionChanged(Storage&, std::uint32_t id) override { sections.push_back(id); }
    void pageSaving(Storage&, Page&, bool) override {}
    void pageSaved(Storage&, Page&, bool) override {}
    void trackRemoved(Storage&, PageType) override {}
    // IDs in order of arrival, repeats included, so a section reported twice shows up as two
    // entries.
    std::vector<std::uint32_t> sections;
};

class RecordingTableTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the scope refers to the
    // environment and must be declared after it, and the directory is gone before either of them.
    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
    TempDir _dir;
};

// ---- the recording state machine ----

struct MachineCase {
    const char* name;
    std::vector<Step> steps;
    // The whole table after the last step, oldest first.
    std::vector<Written> elements;
};

TEST_F(RecordingTableTest, ElementsAreWrittenAtChangePointsAndSectionsSurviveAReopen) {
    // Midnight of day 2 as at counts it, so d2 - 1 is 23:59:59 of day 1.
    const int d2 = 86400;
    // Each script ends with a flush, hence with a stop at the last recorded second. A gap of one
    // second continues the run, while frames at 36000 and 36002 put a stop at 36000 before the new
    // element. Around midnight, frames at 86398 to 86401 give elements at 86398 and 86399 and the
    // stop at 86401; nothing is written at 86400 itself.
    const std::vector<MachineCase> cases = {
        {"items of one second merge their masks",
         {frameAt(kTen, 1), frameAt(kTen, 2), frameAt(kTen + 1, 1), flush()},
         {{kTen, 3, 1}, {kTen + 1, 1, 1}, {kTen + 1, 0, 1}}},
        {"an item one second later writes no stop",
         {frameAt(kTen), frameAt(kTen + 1), flush()},
         {{kTen, 1, 1}, {kTen + 1, 0, 1}}},
        {"an item two seconds later stops at the last second first",
         {frameAt(kTen), frameAt(kTen + 2), flush()},
         {{kTen, 1, 1}, {kTen, 0, 1}, {kTen + 2, 1, 1}, {kTen + 2, 0, 1}}},
        {"a backward step finishes the section and starts the next",
         {frameAt(kTen + 10), frameAt(kTen + 5), flush()},
         {{kTen + 10, 1, 1}, {kTen + 10, 0, 1}, {kTen + 5, 1, 2}, {kTen + 5, 0, 2}}},
        {"an item at the exact second of the last stop starts a section",
         {frameAt(kTen), flush(), frameAt(kTen), flush()},
         {{kTen, 1, 1}, {kTen, 0, 1}, {kTen, 1, 2}, {kTen, 0, 2}}},
        {"a flush and a later second go on in the same section",
         {frameAt(kTen), flush(), frameAt(kTen + 1), flush()},
         {{kTen, 1, 1}, {kTen, 0, 1}, {kTen + 1, 1, 1}, {kTen + 1, 0, 1}}},
        {"a mask change writes the run that ends",
         {frameAt(kTen, 1), frameAt(kTen + 1, 1), frameAt(kTen + 2, 3), frameAt(kTen + 3, 3), flush()},
         {{kTen, 1, 1}, {kTen + 2, 3, 1}, {kTen + 3, 0, 1}}},
        {"midnight writes the old date's last second",
         {frameAt(d2 - 2), frameAt(d2 - 1), frameAt(d2), frameAt(d2 + 1), flush()},
         {{d2 - 2, 1, 1}, {d2 - 1, 1, 1}, {d2 + 1, 0, 1}}},
        {"a section the storage starts",
         {frameAt(kTen), section(7), frameAt(kTen + 5), flush()},
         {{kTen, 1, 1}, {kTen, 0, 1}, {kTen + 5, 1, 7}, {kTen + 5, 0, 7}}},
    };
    int index = 0;
    for (const MachineCase& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingContainer c(_dir.file("m" + std::to_string(index++) + ".strg"), kPage, 8 * kMiB);
        run(c.storage(), test.steps);
        EXPECT_EQ(written(c.storage()), test.elements);
        // Plain auto copies the sections, which keeps the recorded state for comparison after the
        // reopen has replaced the table's own.
        const auto live = c.storage().recordingTable().sections();
        // Reopening makes the table rebuild its sections from the pages on disk; any difference
        // from the live copy means the two ways of building them disagree.
        ASSERT_TRUE(c.reopen());
        const auto loaded = c.storage().recordingTable().sections();
        ASSERT_EQ(live.size(), loaded.size());
        for (const auto& [id, section] : live) {
            // Looking up a missing key with at() would throw, so absence has to end the test here
            // with the ID in the message.
            ASSERT_TRUE(loaded.contains(id)) << id;
            expectSameSection(section, loaded.at(id));
        }
        // Recording goes on in the section of the newest element: after the case with section 7,
        // the reopened storage still answers 7.
        EXPECT_EQ(c.storage().recordingSectionId(), test.elements.back().section);
    }
}

TEST_F(RecordingTableTest, AnEmptyTableStartsAtSectionOneAndReportsItOnce) {
    RecordingContainer c(_dir.file("a.strg"), kPage, 8 * kMiB);
    SectionCounter counter;
    c.storage().addListener(counter);
    // The ID to record under is 1 before anything is written, whereas first and last section
    // answer 0 because the table holds none yet.
    EXPECT_EQ(c.storage().recordingSectionId(), 1u);
    EXPECT_EQ(c.storage().firstSectionID(), 0u);
    EXPECT_EQ(c.storage().recordingTable().lastSectionID(), 0u);
    for (int s = 0; s < 5; ++s) {
        // Seconds 0 to 2 use mask 1, seconds 3 and 4 mask 3. The mask change writes an element but
        // stays within the section, so it must not cause a second report.
        recordFrame(c.storage(), at(kTen + s), s < 3 ? 1 : 3);
    }
    c.storage().flush();
    EXPECT_EQ(counter.sections, std::vector<std::uint32_t>{1});
    EXPECT_EQ(c.storage().firstSectionID(), 1u);
    EXPECT_EQ(c.storage().recordingTable().lastSectionID(), 1u);
    // The counter was declared after the container and is destroyed before it, so it must be
    // removed here or the storage would keep referring to a dead listener.
    c.storage().removeListener(counter);
}

TEST_F(RecordingTableTest, AStopNamesTheLastItemOfItsRun) {
    RecordingContainer c(_dir.file("a.strg"), kPage, 8 * kMiB);
    std::uint64_t last = 0;
    for (int s = 0; s < 4; ++s) {
        // After the loop this is the ID of the fourth frame, the one the stop has to name.
        last = recordFrame(c.storage(), at(kTen + s), 1);
    }
    c.storage().flush();
    const auto elements = tableElements(c.storage());
    // Four consecutive seconds with one mask need two elements: the start of the run and its stop.
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements.back().mask(), 0u);
    EXPECT_EQ(elements.back().id(), last);
    RecordingTable& table = c.storage().recordingTable();
    EXPECT_EQ(table.sectionOfID(last), 1u);
    // An ID past the last recorded item belongs to no section, which is reported as 0.
    EXPECT_EQ(table.sectionOfID(last + 1), 0u);
    EXPECT_TRUE(table.isFirstIDOfSection(elements.front().id()));
    // The stop's ID lies inside the section but does not begin it.
    EXPECT_FALSE(table.isFirstIDOfSection(last));
}

TEST_F(RecordingTableTest, OverwritingEverythingErasesEverySection) {
    RecordingContainer c(_dir.file("a.strg"), kPage, 8 * kMiB);
    // The step from 36005 back to 36001 starts the second section; the gap between 36000 and 36005
    // does not.
    run(c.storage(), {frameAt(kTen), frameAt(kTen + 5), frameAt(kTen + 1), flush()});
    ASSERT_EQ(c.storage().recordingTable().sections().size(), 2u);
    c.storage().overwriteAllTracks();
    EXPECT_TRUE(c.storage().recordingTable().sections().empty());
    EXPECT_EQ(c.storage().firstSectionID(), 0u);
    foundation::Interval interval;
    c.storage().recordedInterval(interval);
    // With no sections left, the interval comes back with both bounds unset.
    EXPECT_TRUE(interval.from().isUnset());
    EXPECT_TRUE(interval.to().isUnset());
}

// A stop names the last item of its run, so a cut between the run's first item and its last
// would keep the stop and drop the run it closes: the table would open with a stop, which the
// check of a look-only open refuses. Whether the recorder's overwrite cuts the table or the
// repair of an open cuts it to the timeline's first item, the stop goes with its run.
TEST_F(RecordingTableTest, ACutInsideARunTakesItsStopWithIt) {
    struct Case {
        const char* name;
        std::uint64_t cut;  // the first ID kept
        bool byRepair;      // else by the table's own overwrite
        // ID of the first element left after the cut. A cut at 3 would leave the stop with ID 4 in
        // front, so that stop goes too and the run starting at 5 comes first. A cut at 1 removes
        // nothing.
        std::uint64_t firstKept;
    } cases[] = {
        {"overwrite before the run", 1, false, 1},
        {"overwrite inside the run", 3, false, 5},
        {"overwrite at the stop's own item", 4, false, 5},
        {"overwrite at the next run", 5, false, 5},
        {"repair to a timeline cut inside the run", 3, true, 5},
        {"repair to a timeline cut at the stop's item", 4, true, 5},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingContainer container(_dir.file("cut" + std::to_string(index++) + ".strg"), kPage, 8 * kMiB);
        // Items 1..4 make one run and its stop (ID 4); items 5 and 6, after a gap, the next.
        run(container.storage(), {frameAt(kTen), frameAt(kTen + 1), frameAt(kTen + 2), frameAt(kTen + 3),
                                  frameAt(kTen + 10), frameAt(kTen + 11), flush()});
        const auto before = tableElements(container.storage());
        // Two runs give start 1, stop 4, start 5 and stop 6. The checks below pin down the stop
        // that the cuts aim at, since the cases mean nothing if it names another item.
        ASSERT_EQ(before.size(), 4u);
        ASSERT_EQ(before[1].mask(), 0u);
        ASSERT_EQ(before[1].id(), 4u);
        // Checks that the table begins with a run, not a stop, and that its newest element is
        // untouched. An ASSERT in here returns from the lambda, not from the test.
        const auto expectOpensWithARun = [&](const char* when) {
            const auto after = tableElements(container.storage());
            ASSERT_FALSE(after.empty()) << when;
            EXPECT_NE(after.front().mask(), 0u) << when;
            EXPECT_EQ(after.front().id(), c.firstKept) << when;
            EXPECT_EQ(after.back().id(), 6u) << when;
        };
        // In the repair cases the table is left as it was, so it still lists items the timeline no
        // longer has until the open below brings the two into line.
        if (c.byRepair) {
            // The timeline alone lost its oldest items, as when a crash cut an overwrite short.
            container.storage().track(TrackSlot::Timeline).overwrite(c.cut);
        } else {
            container.storage().recordingTable().overwrite(c.cut);
            expectOpensWithARun("after the overwrite");
        }
        // For the repair cases this open does the cutting; for the others it must find nothing
        // more to remove.
        ASSERT_TRUE(container.reopen(StorageAccess::Writable, 2));
        expectOpensWithARun("after a repairing open");
        // Has to come after the repairing open, since it checks that the repaired table passes an
        // open that does not repair.
        EXPECT_TRUE(container.reopen(StorageAccess::WritableIfPossible, 0)) << "a look-only open refused it";
    }
}

TEST_F(RecordingTableTest, ReplacedPagesArePointedAtInPlace) {
    RecordingContainer c(_dir.file("a.strg"), kPage, 8 * kMiB);
    // A change point every second: the table runs over several pages.
    for (int s = 0; s < 400; ++s) {
        // Masks 1 and 3 alternate, so each second is a change point and gets its own element.
        recordFrame(c.storage(), at(kTen + s), s % 2 == 0 ? 1 : 3, 64);
    }
    c.storage().flush();
    std::vector<RecordingTableElement> before = tableElements(c.storage());
    // A page holds (8192 - 128) / 64 = 126 elements, so more than 252 of them reach at least a
    // third page.
    ASSERT_GT(before.size(), 2u * (kPage - 128) / 64);
    RecordingTable& table = c.storage().recordingTable();
    // The timeline page of the newest elements is replaced by page 4000: every element back to
    // the first pointing into the page before it follows.
    const std::uint32_t replaced = before.back().position().page;
    // Page of the newest element that does not point into the replaced page, where the walk back
    // through the table may end. It stays 0 if all elements share one timeline page, and the
    // assertion below then fails.
    std::uint32_t stop = 0;
    for (auto it = before.rbegin(); it != before.rend(); ++it) {
        if (it->position().page != replaced) {
            stop = it->position().page;
            break;
        }
    }
    ASSERT_NE(stop, 0u);
    // The elements are changed where they lie: their number and the offsets they hold must stay
    // the same, and just the page number becomes 4000.
    table.replaceTimelinePage(replaced, 4000, stop);
    c.storage().flush();
    const std::vector<RecordingTableElement> after = tableElements(c.storage());
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        const std::uint32_t expected =
            before[i].position().page == replaced ? 4000u : before[i].position().page;
        EXPECT_EQ(after[i].position().page, expected) << i;
        EXPECT_EQ(after[i].position().offset, before[i].position().offset);
    }

    // A replaced page of the table itself: the links within the current page follow it.
    table.replaceTablePage(0, 4001);
    c.storage().flush();
    const std::vector<RecordingTableElement> relinked = tableElements(c.storage());
    // Read after the replacement; the links stored in before tell which elements pointed into this
    // page.
    const std::uint32_t current = table.currentPage()->pageNumber();
    const std::uint32_t previousPage = table.currentPage()->previous();
    bool stopped = false;
    // Goes from newest to oldest. Links inside the current page are expected to name 4001; the
    // first link to the previous page marks the start of the current page, and from there on older
    // elements are skipped.
    for (std::size_t i = relinked.size(); i-- > 0;) {
        if (stopped || before[i].prevPosition().page != current) {
            stopped = stopped || before[i].prevPosition().page == previousPage;
            continue;
        }
        EXPECT_EQ(relinked[i].prevPosition().page, 4001u) << i;
    }
}

// ---- queries ----

std::vector<std::string> slicesText(const std::vector<RecordingTimeSlice>& slices) {
    // Turning slices into text such as "#1 36000-36009 m1" gives readable output when a comparison
    // fails.
    std::vector<std::string> out;
    for (const RecordingTimeSlice& s : slices) {
        out.push_back("#" + std::to_string(s.sectionID) + " " + std::to_string(secondsOf(s.interval.from())) +
                      "-" + std::to_string(secondsOf(s.interval.to())) + " m" +
                      std::to_string(s.mask.value()));
    }
    return out;
}

// Expected text for one slice. It has to keep exactly the format of slicesText, or equal slices
// would compare as different.
std::string span(int from, int to, std::uint32_t mask, std::uint32_t section = 1) {
    return "#" + std::to_string(section) + " " + std::to_string(from) + "-" + std::to_string(to) + " m" +
           std::to_string(mask);
}

TEST_F(RecordingTableTest, TimeSlicesAndSectionsAnswerForAChannelMask) {
    RecordingContainer c(_dir.file("a.strg"), kPage, 8 * kMiB);
    // Run A (mask 1) 10:00:00-10:00:09, a pause, run B (mask 3) 10:00:20-10:00:29, then a
    // backward step to 09:00:00 (section 2, mask 4) for ten seconds.
    std::vector<Step> steps;
    // Run A covers 36000 to 36009. The next frame comes at 36020, so a stop is written at 36009.
    for (int s = 0; s < 10; ++s) {
        steps.push_back(frameAt(kTen + s, 1));
    }
    for (int s = 20; s < 30; ++s) {
        steps.push_back(frameAt(kTen + s, 3));
    }
    for (int s = 0; s < 10; ++s) {
        // From 36029 back to 32400, which is 09:00:00: the backward step makes this section 2,
        // ending at 32409.
        steps.push_back(frameAt(kTen - 3600 + s, 4));
    }
    steps.push_back(flush());
    run(c.storage(), steps);
    Storage& storage = c.storage();

    // One query and its two answers: the slices and the sections expected for the same mask and
    // interval, both bounds included.
    struct SliceCase {
        const char* name;
        std::uint32_t mask;
        int from;
        int to;
        std::vector<std::string> slices;
        std::vector<std::uint32_t> sections;
    };
    // Slices are clipped to the interval asked for but keep the full mask of their run: asking for
    // mask 2 over 36000 to 36040 gives 36020 to 36029 with mask 3. A section is listed when a
    // matching run falls within the interval, not when its overall span merely covers it, so the
    // pause yields neither slice nor section.
    const std::vector<SliceCase> cases = {
        {"inside run A", 1, kTen + 2, kTen + 5, {span(kTen + 2, kTen + 5, 1)}, {1}},
        {"both runs for channel 1",
         1,
         kTen,
         kTen + 40,
         {span(kTen, kTen + 9, 1), span(kTen + 20, kTen + 29, 3)},
         {1}},
        {"mask 2 sees only run B", 2, kTen, kTen + 40, {span(kTen + 20, kTen + 29, 3)}, {1}},
        {"the pause holds nothing", 1, kTen + 12, kTen + 18, {}, {}},
        {"a lone stop gives no slice", 2, kTen + 5, kTen + 15, {}, {}},
        {"the section after the step",
         4,
         kTen - 3600,
         kTen + 40,
         {span(kTen - 3600, kTen - 3591, 4, 2)},
         {2}},
        {"a channel never recorded", 0x8000, kTen - 3600, kTen + 40, {}, {}},
    };
    for (const SliceCase& test : cases) {
        SCOPED_TRACE(test.name);
        const foundation::Interval interval(at(test.from), at(test.to));
        std::vector<RecordingTimeSlice> slices;
        // The query succeeds even when nothing matches; an empty list is the answer then, not a
        // failure.
        ASSERT_TRUE(storage.timeSlices(foundation::BitMask32(test.mask), interval, slices));
        EXPECT_EQ(slicesText(slices), test.slices);
        std::vector<std::uint32_t> sections;
        ASSERT_TRUE(storage.findSections(foundation::BitMask32(test.mask), interval, sections));
        EXPECT_EQ(sections, test.sections);
    }

    foundation::Interval whole;
    storage.recordedInterval(whole);
    // The start comes from section 2 and the end from section 1. Section IDs follow the order of
    // recording, not the clock, so the span has to be taken over both sections.
    EXPECT_EQ(secondsOf(whole.from()), kTen - 3600);
    EXPECT_EQ(secondsOf(whole.to()), kTen + 29);
    std::set<foundation::Date> dates;
    storage.recordedDates(dates);
    // All three runs lie on day 1, and the set holds that date once.
    EXPECT_EQ(dates.size(), 1u);

    RecordingTable& table = storage.recordingTable();
    RecordingSection scratch;
    EXPECT_EQ(table.firstSectionID(), 1u);
    EXPECT_EQ(table.lastSectionID(), 2u);
    EXPECT_EQ(table.nextSection(1, scratch), 2u);
    // Zero ends a walk over the sections, in either direction.
    EXPECT_EQ(table.nextSection(2, scratch), 0u);
    EXPECT_EQ(table.previousSection(2, scratch), 1u);
    EXPECT_EQ(table.previousSection(1, scratch), 0u);
    RecordingTableElement element;
    // Run A ends at 36009, outside an interval that holds nothing but second 36000, so no end is
    // found.
    EXPECT_FALSE(
        table.findRunEnd(1, foundation::BitMask32(1), foundation::Interval(at(kTen), at(kTen)), element));
    // Channel mask 2 passes over run A, and the end found is the stop of run B at 36029.
    ASSERT_TRUE(table.findRunEnd(1, foundation::BitMask32(2), foundation::Interval(at(kTen), at(kTen + 40)),
                                 element));
    EXPECT_EQ(element.mask(), 0u);
    EXPECT_EQ(secondsOf(element.dateTime()), kTen + 29);
    ASSERT_TRUE(table.readSectionStart(2, element));
    EXPECT_EQ(secondsOf(element.dateTime()), kTen - 3600);
    EXPECT_EQ(element.mask(), 4u);
    PagePosition position;
    // Run A is still recording at 36005 but lacks the channel of mask 2, so the seek moves on to
    // the start of run B at 36020.
    ASSERT_TRUE(table.seekInSection(1, foundation::BitMask32(2),
                                    foundation::Interval(at(kTen + 5), at(kTen + 25)), element, position,
                                    true));
    EXPECT_EQ(secondsOf(element.dateTime()), kTen + 20);
    // ID 0 lies before the first item, so the search covers the whole table; run A does not match
    // mask 2 and the first hit is run B with mask 3.
    ASSERT_TRUE(table.findFirstAfterID(0, foundation::BitMask32(2), element, true));
    EXPECT_EQ(element.mask(), 3u);
    // The largest ID turns this into a search from the table's end, which lands in section 2, the
    // one recorded with mask 4.
    ASSERT_TRUE(table.findLastBeforeID(UINT64_MAX, foundation::BitMask32(4), element, true));
    EXPECT_EQ(element.recordingSectionID(), 2u);
}

TEST_F(RecordingTableTest, TheOpenSectionAnswersToItsLastRecordedSecond) {
    RecordingContainer c(_dir.file("a.strg"), kPage, 8 * kMiB);
    for (int s = 0; s < 10; ++s) {
        // The mask stays the same and no second is skipped, so the table gets one element at 36000
        // and the later seconds are known in memory alone.
        recordFrame(c.storage(), at(kTen + s), 1);
    }
    // Nothing flushed: one element written, the last second pending.
    foundation::Interval whole;
    c.storage().recordedInterval(whole);
    EXPECT_EQ(secondsOf(whole.from()), kTen);
    EXPECT_EQ(secondsOf(whole.to()), kTen + 9);
    std::vector<RecordingTimeSlice> slices;
    c.storage().timeSlices(foundation::BitMask32(1), foundation::Interval(at(kTen + 3), at(kTen + 60)),
                           slices);
    // The open run is cut at 36009, the last recorded second, although the query reaches to 36060.
    EXPECT_EQ(slicesText(slices), std::vector<std::string>{span(kTen + 3, kTen + 9, 1)});
    std::vector<foundation::Interval> intervals;
    c.storage().recordedIntervals(intervals);
    ASSERT_EQ(intervals.size(), 1u);
    EXPECT_EQ(secondsOf(intervals[0].to()), kTen + 9);

    RecordingTable& table = c.storage().recordingTable();
    RecordingSection withPending;
    // This call fills a copy that includes the pending second, so it ends at 36009. The map read
    // below holds what has been written and still ends at 36000; code that needs the current end
    // must not take it from the map.
    ASSERT_TRUE(table.section(1, withPending));
    EXPECT_EQ(secondsOf(withPending.lastTime()), kTen + 9);
    EXPECT_EQ(secondsOf(table.sections().at(1).lastTime()), kTen);
    RecordingTableElement end;
    ASSERT_TRUE(
        table.findRunEnd(1, foundation::BitMask32(1), foundation::Interval(at(kTen), at(kTen + 60)), end));
    // No stop is in the table yet, so the end is made up from the pending state: mask 0 at the
    // last recorded second.
    EXPECT_EQ(end.mask(), 0u);
    EXPECT_EQ(secondsOf(end.dateTime()), kTen + 9);
    std::vector<std::uint32_t> sections;
    c.storage().findSections(foundation::BitMask32(1), foundation::Interval(at(kTen + 5), at(kTen + 60)),
                             sections);
    // The one written element, at 36000, lies before the interval; the section is found because
    // its open run reaches 36009.
    EXPECT_EQ(sections, std::vector<std::uint32_t>{1});
}

TEST_F(RecordingTableTest, QueriesOfAnInvalidStorageAnswerNothing) {
    // Not opened, so there is no table to ask. The queries must report failure by returning false,
    // and the section ID falls back to 0.
    FileStorage storage;
    foundation::Interval interval;
    std::set<foundation::Date> dates;
    std::vector<RecordingTimeSlice> slices;
    std::vector<std::uint32_t> sections;
    EXPECT_FALSE(storage.recordedInterval(interval));
    EXPECT_FALSE(storage.recordedDates(dates));
    EXPECT_FALSE(storage.timeSlices(foundation::BitMask32(1), interval, slices));
    EXPECT_FALSE(storage.findSections(foundation::BitMask32(1), interval, sections));
    EXPECT_FALSE(storage.eventCalendar(dates));
    EXPECT_FALSE(storage.textInCalendar(dates));
    EXPECT_EQ(storage.firstSectionID(), 0u);
}

}  // namespace
}  // namespace storage::testing

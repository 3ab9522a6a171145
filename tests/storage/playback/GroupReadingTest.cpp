// Reading a storage group: the member lookups by section, the event search across sections,
// and the multi-storage result set walking the group's sections in order over memory
// containers whose sections were recorded where each case puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "storage/EventElement.h"
#include "storage/EventTrack.h"
#include "storage/StorageGroup.h"
#include "storage/playback/MultiResultSet.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/PlaybackSupport.h"
#include "tests/storage/RecordingSupport.h"

namespace storage::testing {
namespace {

// Spreads recorded sections over several in-memory storages, joins these into one group, and
// compares the group's answers with what the members themselves recorded. Lookups and event
// searches go to the group directly, while walks and jumps go through a result set the group
// creates. The fixture's member list is the source of the expected values, so its order has to
// match the layout's. build() only adds to the fixture, so a test that builds more than once has
// to call reset() in between.
constexpr std::uint32_t kEvery = 0xFFFFFFFF;

// Ends on the day's last second: 24 * 3600 - 1 = 86399.
foundation::Interval wholeDay() {
    return foundation::Interval(secondOf(8, 0), secondOf(8, 86399));
}

struct Layout {
    std::vector<std::vector<std::uint32_t>> members;  // the sections each member records, in order
};

class GroupReadingTest : public ::testing::Test {
protected:
    // SectionMembers recording the sections of the layout; IDs rise across members in section order.
    void build(const Layout& layout, bool events = false) {
        std::uint64_t nextId = 1;
        std::vector<std::uint32_t> all;
        for (const auto& sections : layout.members) {
            all.insert(all.end(), sections.begin(), sections.end());
        }
        // A section number may appear only once in the whole layout. The loop below has no break,
        // so a number listed by two members would stand here twice and be recorded twice by each
        // of them.
        std::sort(all.begin(), all.end());
        for (std::size_t m = 0; m < layout.members.size(); ++m) {
            _members.push_back(std::make_unique<SectionMember>(nextId));
        }
        // Record in section order, each section in its member, IDs continuing.
        for (std::uint32_t section : all) {
            for (std::size_t m = 0; m < layout.members.size(); ++m) {
                const auto& own = layout.members[m];
                if (std::find(own.begin(), own.end(), section) != own.end()) {
                    // A member's own counter knows nothing of the others. With {1, 3} on the first
                    // member and {2} on the second, section 3 would continue from the end of
                    // section 1 and reuse IDs of section 2; raising the counter first places it
                    // after them.
                    _members[m]->storage().raiseTimelineId(nextId);
                    _members[m]->recordSection(section);
                    if (events) {
                        _members[m]->recordEvent(section);
                    }
                    nextId = _members[m]->indexed().back().id + 1;
                }
            }
        }
        for (auto& member : _members) {
            _group->addStorage(&member->storage(), false);
        }
    }
    // A new empty group without members (the group goes first: it listens to them).
    void reset() {
        _group.reset();
        _members.clear();
        _group = std::make_unique<StorageGroup>();
    }
    // Every frame of the group, in section order: (id, section).
    std::vector<std::pair<std::uint64_t, std::uint32_t>> inSectionOrder() {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> frames;
        for (auto& member : _members) {
            for (std::size_t i = 0; i < member->indexed().size(); ++i) {
                // Relies on the member keeping its sections list parallel to indexed(), one
                // section number per frame.
                frames.emplace_back(member->indexed()[i].id, member->sections[i]);
            }
        }
        // The pair holds the ID first, so the default order would ignore sections; this one
        // compares the section, then the ID within it.
        std::sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) {
            return std::tie(a.second, a.first) < std::tie(b.second, b.first);
        });
        return frames;
    }

    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
    std::vector<std::unique_ptr<SectionMember>> _members;
    // Declared last and so destroyed first, while the storages it listens to still exist. The
    // environment and its scope, declared before both, outlive them all.
    std::unique_ptr<StorageGroup> _group = std::make_unique<StorageGroup>();
};

// ---- member lookups ----

TEST_F(GroupReadingTest, SectionLookupsFindTheNearestSectionMemberEachWay) {
    build({{{5, 6}, {8, 9}, {2}}});
    Storage* a = &_members[0]->storage();
    Storage* b = &_members[1]->storage();
    Storage* c = &_members[2]->storage();
    struct Case {
        std::uint32_t section;
        Storage* next;
        Storage* previous;
        Storage* holder;
    };
    // Next and previous look strictly past the given section, even when a member holds it: for 5
    // the next is 6, on the same member a, and the previous is 2, on c. The holder is null for a
    // section in a gap, such as 7, or beyond the ends, such as 1 and 10.
    const std::vector<Case> cases = {
        {7, b, a, nullptr},        {6, b, a, a},       {5, a, c, a},
        {1, c, nullptr, nullptr},  {9, nullptr, b, b}, {2, a, nullptr, c},
        {10, nullptr, b, nullptr},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(_group->nextStorageBySectionID(k.section, StorageGroup::Purpose::Recording), k.next)
            << k.section;
        EXPECT_EQ(_group->previousStorageBySectionID(k.section, StorageGroup::Purpose::Recording), k.previous)
            << k.section;
        EXPECT_EQ(_group->storageBySectionID(k.section, StorageGroup::Purpose::Playback), k.holder)
            << k.section;
    }
    std::uint32_t found = 0;
    // This overload also reports which section matched: member b holds 8 and 9, and the nearer one
    // must come back.
    EXPECT_EQ(_group->nextStorageBySectionID(6, StorageGroup::Purpose::Playback, found), b);
    EXPECT_EQ(found, 8u);
}

TEST_F(GroupReadingTest, AuxiliarySectionMembersCountForPlaybackLookupsOnly) {
    build({{{1, 2}}});
    SectionMember auxiliary(1000);
    auxiliary.recordSection(4);
    _group->addStorage(&auxiliary.storage(), true);
    EXPECT_EQ(_group->nextStorageBySectionID(2, StorageGroup::Purpose::Recording), nullptr);
    EXPECT_EQ(_group->nextStorageBySectionID(2, StorageGroup::Purpose::Playback), &auxiliary.storage());
    EXPECT_EQ(_group->storageBySectionID(4, StorageGroup::Purpose::Recording), nullptr);
    EXPECT_EQ(_group->storageBySectionID(4, StorageGroup::Purpose::Playback), &auxiliary.storage());
    std::vector<std::uint32_t> sections;
    // This search takes no purpose, and the auxiliary member's section 4 is part of its answer.
    ASSERT_TRUE(_group->findSections(foundation::BitMask32(1), wholeDay(), sections));
    EXPECT_EQ(sections, (std::vector<std::uint32_t>{1, 2, 4}));
    std::set<foundation::Date> dates;
    ASSERT_TRUE(_group->recordedDates(dates));
    EXPECT_EQ(dates.size(), 1u);
    // The auxiliary member is a local and dies with the test body, while the fixture's group lives
    // on, so it has to leave the group first.
    _group->removeStorage(&auxiliary.storage());
}

TEST_F(GroupReadingTest, EventSearchWalksSectionsTowardsLowerOnesWhenNextIsSet) {
    // One event at the end of each section, its type naming the section.
    build({{{1, 3}, {2}}}, true);

    EventQuery query;
    query.interval = wholeDay();
    query.channelMask = foundation::BitMask32(kEvery);
    query.typeMask = foundation::BitMask32(kEvery);
    query.maxCount = 10;
    // The start bound goes with the direction: UINT64_MAX for the search towards lower sections, 0
    // for the one towards higher sections further down.
    query.from = UINT64_MAX;
    const auto typesOf = [](const std::vector<EventElement>& events) {
        std::vector<std::uint32_t> types;
        for (const EventElement& event : events) {
            types.push_back(event.type());
        }
        return types;
    };
    // The sections the search went through, from its traces.
    const auto visited = [](const TraceLines& traces) {
        std::vector<std::string> changes;
        for (const std::string& line : traces.lines()) {
            if (line.find("Search Section Change") != std::string::npos) {
                // Looks for the bracket after the word "Change", so one earlier in the line is not
                // taken by mistake. The rest of the line is kept, so the comparison also fails if
                // anything follows the bracket.
                changes.push_back(line.substr(line.find('[', line.find("Change"))));
            }
        }
        return changes;
    };
    std::vector<EventElement> results;
    // Starts as true, so the later check for false proves that the search wrote it: three events
    // are fewer than the limit of 10.
    bool limited = true;
    {
        TraceLines traces;
        query.next = true;
        ASSERT_TRUE(_group->eventElements(query, 3, results, false, limited));
        EXPECT_EQ(visited(traces), (std::vector<std::string>{"[3 -> 2]", "[2 -> 1]"}));
    }
    std::vector<std::uint32_t> types = typesOf(results);
    // Sorted because only the set of events found is checked here; the order of the sections is
    // covered by the traces.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_FALSE(limited);
    {
        TraceLines traces;
        results.clear();
        query.next = false;
        query.from = 0;
        ASSERT_TRUE(_group->eventElements(query, 2, results, false, limited));
        EXPECT_EQ(visited(traces), (std::vector<std::string>{"[2 -> 3]"}));
    }
    types = typesOf(results);
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::uint32_t>{2, 3}));
}

TEST_F(GroupReadingTest, EventSearchStopsOnceMoreThanTheLimitIsHeld) {
    build({{{1, 3}, {2}, {4}}}, true);
    EventQuery query;
    query.interval = wholeDay();
    query.channelMask = foundation::BitMask32(kEvery);
    query.typeMask = foundation::BitMask32(kEvery);
    query.maxCount = 1;
    query.from = UINT64_MAX;
    query.next = true;
    std::vector<EventElement> results;
    bool limited = false;
    ASSERT_TRUE(_group->eventElements(query, 4, results, false, limited));
    // Section 4 gives one event; the search may try one more section, never all four.
    ASSERT_FALSE(results.empty());
    EXPECT_LE(results.size(), 2u);
    // With at most two results, front and back cover them all, so the event of section 4 may stand
    // at either end.
    EXPECT_EQ(results.front().type() == 4 || results.back().type() == 4, true);
    // From section 0 the search starts in the group's current section, which a group holds
    // only after a recording storage was selected: with none it finds nothing.
    results.clear();
    ASSERT_TRUE(_group->eventElements(query, 0, results, false, limited));
    EXPECT_TRUE(results.empty());
}

// ---- the multi-storage result set ----

struct WalkCase {
    const char* name;
    Layout layout;
};

// The cases differ in how often the walk changes member: not at all, once, there and back, and at
// each section in the last one, where the walk goes through the members as first, second, third,
// first, second.
std::vector<WalkCase> walkCases() {
    return {
        {"one storage", {{{1, 2, 3}}}},
        {"sections 1 and 2 on A, 3 on B", {{{1, 2}, {3}}}},
        {"sections 1 and 3 on A, 2 on B", {{{1, 3}, {2}}}},
        {"three members, interleaved", {{{1, 4}, {2, 5}, {3}}}},
    };
}

TEST_F(GroupReadingTest, ForwardAndBackwardWalksPlayTheSectionsInOrderAcrossSectionMembers) {
    for (const WalkCase& c : walkCases()) {
        reset();
        build(c.layout);
        const auto expected = inSectionOrder();
        std::unique_ptr<ResultSet> set = _group->createResultSet();
        // Even a group with a single storage, as in the first case, must give the multi-storage
        // set.
        ASSERT_NE(dynamic_cast<MultiResultSet*>(set.get()), nullptr);

        ASSERT_TRUE(set->open(*_group, false)) << c.name;
        TimelineElement element;
        PagePosition position;
        ASSERT_TRUE(set->currentElement(element, position));
        // Opening already places the cursor on the first frame, so it is taken here; a walk
        // starting with next() would miss it. The section is noted with each ID, so a change of
        // member that comes one frame early or late fails the comparison.
        std::vector<std::pair<std::uint64_t, std::uint32_t>> walked{{element.id(), set->currentSectionID()}};
        std::uint32_t stop = 0;
        while (set->next(foundation::BitMask32(1), element, position, stop)) {
            walked.emplace_back(element.id(), set->currentSectionID());
        }
        EXPECT_EQ(walked, expected) << c.name;

        ASSERT_TRUE(set->openAtEnd(*_group, false)) << c.name;
        ASSERT_TRUE(set->currentElement(element, position));
        walked = {{element.id(), set->currentSectionID()}};
        TraceLines traces;
        stop = 0;
        while (set->previous(foundation::BitMask32(1), element, position, stop)) {
            walked.emplace_back(element.id(), set->currentSectionID());
        }
        // The backward walk collects from the last frame to the first; turned round, it must equal
        // the same list as the forward one.
        std::reverse(walked.begin(), walked.end());
        EXPECT_EQ(walked, expected) << c.name;
    }
}

TEST_F(GroupReadingTest, SteppingBackFromTheGroupsFirstSectionEnds) {
    build({{{5, 7}, {6}}});
    std::unique_ptr<ResultSet> set = _group->createResultSet();
    ASSERT_TRUE(set->open(*_group, false));
    EXPECT_EQ(set->currentSectionID(), 5u);
    // Created after the open, so that the line looked for below comes from the step back.
    TraceLines traces;
    TimelineElement element;
    PagePosition position;
    std::uint32_t stop = 0;
    EXPECT_FALSE(set->previous(foundation::BitMask32(1), element, position, stop));
    const auto lines = traces.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SECTION 5 is the FIRST"), lines.end());
}

TEST_F(GroupReadingTest, SelectingASectionMovesToItsSectionMemberAndZeroDoesNothing) {
    build({{{1, 3}, {2}}});
    std::unique_ptr<ResultSet> set = _group->createResultSet();
    ASSERT_TRUE(set->openAtEnd(*_group, false));
    EXPECT_EQ(set->currentSectionID(), 3u);
    set->changeStorageBySectionID(0);
    EXPECT_EQ(set->currentSectionID(), 3u);
    // Moves from the first member to the second and lands on the last frame of section 2, not its
    // first.
    set->changeStorageBySectionID(2);
    EXPECT_EQ(set->currentSectionID(), 2u);
    TimelineElement element;
    PagePosition position;
    ASSERT_TRUE(set->currentElement(element, position));
    EXPECT_EQ(element.id(), _members[1]->indexed().back().id) << "at the end of section 2, on B";
    // A time in section 1, from the member that holds it.
    FrameList frames;
    // Index 4 has to fall in section 1, which this member records before section 3. The interval
    // starts and ends at that frame's time, so exactly one frame may come back, and the set has to
    // return from the second member to the first.
    const IndexedFrame& target = _members[0]->indexed()[4];
    ASSERT_TRUE(set->jumpToBegin(1, foundation::BitMask32(1), foundation::Interval(target.time, target.time),
                                 frames, position));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].id(), target.id);
    EXPECT_EQ(set->currentSectionID(), 1u);
    // No member holds section 7, so the jump is refused although the time itself was recorded.
    EXPECT_FALSE(set->jumpToBegin(7, foundation::BitMask32(1), foundation::Interval(target.time, target.time),
                                  frames, position));
}

TEST_F(GroupReadingTest, GroupWithoutStoragesOpensToNothing) {
    std::unique_ptr<ResultSet> set = _group->createResultSet();
    EXPECT_FALSE(set->open(*_group, false));
    EXPECT_FALSE(set->openAtEnd(*_group, false));
    TimelineElement element;
    PagePosition position;
    std::uint32_t stop = 0;
    // Stepping stays allowed after both opens were refused: with no storage to stand on, each
    // direction just reports the end.
    EXPECT_FALSE(set->next(foundation::BitMask32(1), element, position, stop));
    EXPECT_FALSE(set->previous(foundation::BitMask32(1), element, position, stop));
}

}  // namespace
}  // namespace storage::testing

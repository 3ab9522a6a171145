// The local client's translations between the control's records and the storage engine's.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/protocol/playback/LocalPlaybackRules.h"

namespace network {
namespace {

// These tests pin the plain functions and two small stateful helpers that turn a control's request
// into a storage message or query, and storage answers into the control's lists. The path,
// message, stop code, event mask and system info tests run tables through one call per row, so a
// new rule there is a new row. TextInPager and LocalEventQuery keep a cursor between calls, so
// their steps build on one another and can't be reordered. Paths are told apart by a raw disk
// prefix first, then by ".strgx" found even in mid-name, and otherwise count as a container, the
// empty path included.
TEST(LocalPathKind, IsTakenFromThePathTextAlone) {
    struct Case {
        const char* path;
        LocalPathKind kind;
    };
    const Case cases[] = {
        {"\\\\.\\PHYSICALDRIVE0", LocalPathKind::kRawDisk},
        {"\\\\.\\PHYSICALDRIVE3", LocalPathKind::kRawDisk},
        {"/backups/a.strgx", LocalPathKind::kGroupFile},
        {"/backups/backup.strgx.old", LocalPathKind::kGroupFile},
        {"\\\\.\\PHYSICALDRIVE1.strgx", LocalPathKind::kRawDisk},
        {"/backups/a.strg", LocalPathKind::kContainer},
        {"/backups/STRGX", LocalPathKind::kContainer},
        {"PHYSICALDRIVE0", LocalPathKind::kContainer},
        {"", LocalPathKind::kContainer},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classifyLocalPath(c.path), c.kind) << c.path;
    }
}

TEST(LocalPlayMessage, FollowsThePlayRequestsType) {
    struct Case {
        std::uint32_t type;
        std::uint32_t direction;
        std::int32_t code;
        std::int32_t direction2;
        std::int32_t speed;
        std::uint32_t section;
        bool interval;
    };
    // Types 7 and 0 stand for types with no row of their own and come out as a pause. A step with
    // direction 0 gives 2, the same as backward, so a direction left unset does not step forward.
    const Case cases[] = {
        {PlayRequest::kPlay, PlayRequest::kForward, storage::PlaybackMessage::kPlay, 1, 4, 0, false},
        {PlayRequest::kPlay, PlayRequest::kBackward, storage::PlaybackMessage::kPlay, 2, 4, 0, false},
        {PlayRequest::kStep, PlayRequest::kForward, storage::PlaybackMessage::kStep, 1, 0, 0, false},
        {PlayRequest::kStep, 0, storage::PlaybackMessage::kStep, 2, 0, 0, false},
        {PlayRequest::kJump, PlayRequest::kForward, storage::PlaybackMessage::kJumpToTime, 1, 0, 4, true},
        {7, PlayRequest::kForward, storage::PlaybackMessage::kPause, 1, 0, 0, false},
        {0, PlayRequest::kBackward, storage::PlaybackMessage::kPause, 2, 0, 0, false},
    };
    const foundation::Interval interval(foundation::DateTime(2026, 1, 2, 3, 4, 5),
                                        foundation::DateTime(2026, 1, 2, 3, 5, 5));
    for (const Case& c : cases) {
        PlayRequest request;
        request.type = c.type;
        request.direction = c.direction;
        // One argument serves two meanings: a play reads the 4 as its speed, a jump reads it as
        // its section, and a step or pause ignores it. That is why each row expects 4 in at most
        // one of the two columns.
        request.argument = 4;
        request.interval = interval;
        request.channelMask = foundation::BitMask32(0x5);
        const storage::PlaybackMessage message = playbackMessageOf(request);
        EXPECT_EQ(message.code, c.code) << c.type;
        EXPECT_EQ(message.direction, c.direction2) << c.type;
        EXPECT_EQ(message.speed, c.speed) << c.type;
        EXPECT_EQ(message.sectionID, c.section) << c.type;
        // Compared with a flag so that the false rows also prove something: only a jump carries
        // the request's interval, and the other messages must leave theirs different from it.
        EXPECT_EQ(message.interval.equals(interval), c.interval) << c.type;
        EXPECT_EQ(message.channelMask.value(), 0x5u) << c.type;
        EXPECT_TRUE(message.position.isNull());
    }
}

TEST(LocalStopCode, MapsThePlayersReasonsWithThePauseFlagsRows) {
    struct Case {
        std::uint32_t reason;
        std::int32_t code;
        int stop;
    };
    // Reasons 2 and 6 depend on the message that was running: they give 4 after a jump but 10
    // after a play, and reason 2 gives 10 after a step too. The rows for 1, 3, 4 and 5 show one
    // fixed stop each, and reasons 0 and 7 fall to 0.
    const Case cases[] = {
        {1, storage::PlaybackMessage::kPlay, 1},   // a pause interrupted it, or refused after a pause
        {6, storage::PlaybackMessage::kPlay, 10},  // refused at the interval's end, pause flag clear
        {2, storage::PlaybackMessage::kPlay, 10},      {2, storage::PlaybackMessage::kJumpToTime, 4},
        {6, storage::PlaybackMessage::kJumpToTime, 4}, {2, storage::PlaybackMessage::kStep, 10},
        {3, storage::PlaybackMessage::kPlay, 2},       {4, storage::PlaybackMessage::kPlay, 5},
        {5, storage::PlaybackMessage::kPlay, 6},  // the medium failed a read: read fail, never unknown
        {5, storage::PlaybackMessage::kStep, 6},       {0, storage::PlaybackMessage::kPlay, 0},
        {7, storage::PlaybackMessage::kPlay, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stopCodeOf(c.reason, c.code), c.stop) << c.reason << " " << c.code;
    }
}

TEST(LocalEventTypes, TranslateBothWays) {
    // The flags are translated bit by bit and then joined: 1 becomes 0x04 and 16 becomes 0x20,
    // which makes 0x24. The order is not a plain shift, since 4 becomes 0x02 while 1 and 2 move up
    // by two places.
    EXPECT_EQ(storageEventMask(1 + 16), 0x24u);
    EXPECT_EQ(storageEventMask(1), 0x04u);
    EXPECT_EQ(storageEventMask(2), 0x08u);
    EXPECT_EQ(storageEventMask(4), 0x02u);
    EXPECT_EQ(storageEventMask(8), 0x10u);
    EXPECT_EQ(storageEventMask(32), 0x40u);
    EXPECT_EQ(storageEventMask(63), 0x7Eu);
    // A flag above the six known ones is dropped, not passed through, so it can't select a stored
    // type by accident.
    EXPECT_EQ(storageEventMask(64), 0u);
    // Indexed by the stored type, and the inverse of the masks above: storage bit n selects type
    // n. Type 2 gives flag 1, and flag 1 gives mask 0x04, which is bit 2. Types 0, 7 and 8 have no
    // flag and yield 0.
    const std::uint8_t flags[] = {0, 4, 1, 2, 8, 16, 32, 0, 0};
    for (std::uint32_t type = 0; type < std::size(flags); ++type) {
        EXPECT_EQ(eventFlagOf(type), flags[type]) << type;
    }
    EXPECT_EQ(eventFlagOf(255), 0);
}

TEST(LocalSystemInfo, TakesExactKeysOfTheDescriptionKeptInEightBits) {
    struct Case {
        std::map<std::string, std::string> description;
        std::array<int, 5> counts;  // camera, audio, third, sensor, alarm
    };
    // A missing key leaves its default of 16, or 1 for the third count. A longer key or one in
    // another case counts as missing. "300" is cut to eight bits, 300 - 256 = 44, and "0" is a
    // real value that must not fall back to 16.
    const Case cases[] = {
        {{}, {16, 16, 1, 16, 16}},
        {{{"VideoInNum", "8"}}, {8, 16, 1, 16, 16}},
        {{{"VideoInNumX", "8"}}, {16, 16, 1, 16, 16}},
        {{{"videoinnum", "8"}}, {16, 16, 1, 16, 16}},
        {{{"VideoInNum", "300"}}, {44, 16, 1, 16, 16}},
        {{{"AudioInNum", "4"}, {"AudioOutNum", "2"}, {"SensorNum", "0"}, {"AlarmNum", "9"}},
         {16, 4, 2, 0, 9}},
    };
    for (const Case& c : cases) {
        const RemoteSystemInfo info = localSystemInfo(c.description);
        EXPECT_EQ(info.cameraCount, c.counts[0]);
        EXPECT_EQ(info.audioCount, c.counts[1]);
        EXPECT_EQ(info.thirdCount, c.counts[2]);
        EXPECT_EQ(info.sensorCount, c.counts[3]);
        EXPECT_EQ(info.alarmCount, c.counts[4]);
        EXPECT_EQ(info.signalType, 0);
        EXPECT_EQ(info.mac, (std::array<std::uint8_t, 6>{}));
    }
}

// Derives the id, section, sequence and text from n, so that a test can tell from any of them
// which element an item came from. The section is 100 + n to keep it apart from the source, which
// is 1 by default.
storage::TextInElement textInAt(int second, int n, std::uint32_t source = 1) {
    storage::TextInElement element;
    element.setDateTime(foundation::DateTime(2026, 12, 14, 12, 0, second));
    element.setId(static_cast<std::uint64_t>(n));
    element.setSource(source);
    element.setSectionNumber(100 + static_cast<std::uint32_t>(n));
    element.setSequence(static_cast<std::uint16_t>(n));
    element.setText("LINE " + std::to_string(n));
    return element;
}

std::vector<std::uint64_t> idsOf(const TextInList& list) {
    std::vector<std::uint64_t> ids;
    for (const TextInListItem& item : list.items) {
        ids.push_back(item.mediaId);
    }
    return ids;
}

// Both ends are included: range(20, 24) holds five ids, the short last page of 25 matches.
std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint64_t> ids;
    for (std::uint64_t id = from; id <= to; ++id) {
        ids.push_back(id);
    }
    return ids;
}

TEST(TextInPager, PagesTwentyFiveMatchesByTenBothWays) {
    // The storage answers oldest first; the pages go latest first. Id n is the nth latest.
    std::vector<storage::TextInElement> matches;
    // Counts down so that the times rise: id 24 lies at second 35 and comes first, id 0 at second
    // 59 and comes last.
    for (int n = 24; n >= 0; --n) {
        matches.push_back(textInAt(59 - n, n));
    }
    TextInPager pager;
    pager.reset(matches);
    // All steps run on one pager, so each row depends on where the row before left the cursor.
    // Going back past the first page gives an empty page that still offers a next one, and the
    // forward step after it returns ids 0 to 9 again instead of skipping to 10.
    struct Step {
        bool forward;
        std::vector<std::uint64_t> ids;
        bool hasPrevious;
        bool hasNext;
    };
    // Forward after a backward page starts right after it.
    const Step steps[] = {
        {true, range(0, 9), false, true},   {true, range(10, 19), true, true},
        {true, range(20, 24), true, false}, {false, range(10, 19), true, true},
        {false, range(0, 9), false, true},  {true, range(10, 19), true, true},
        {false, range(0, 9), false, true},  {false, {}, false, true},
        {true, range(0, 9), false, true},
    };
    int index = 0;
    for (const Step& step : steps) {
        const TextInList page = pager.page(10, step.forward);
        EXPECT_EQ(idsOf(page), step.ids) << "step " << index;
        EXPECT_EQ(page.hasPrevious, step.hasPrevious) << "step " << index;
        EXPECT_EQ(page.hasNext, step.hasNext) << "step " << index;
        ++index;
    }
}

TEST(TextInPager, KeepsTheStoragesOrderWithinOneSecondAndTheItemsOffsets) {
    TextInPager pager;
    // Two seconds with two elements each. The later second leads, but 2 stays before 3 and 1
    // before 4; simply reversing the input would give 4, 3, 2, 1, so the ordering by time has to
    // be stable.
    pager.reset({textInAt(5, 1), textInAt(6, 2), textInAt(6, 3), textInAt(5, 4)});
    const TextInList page = pager.page(10, true);
    EXPECT_EQ(idsOf(page), (std::vector<std::uint64_t>{2, 3, 1, 4}));
    // The item's source word is the stored word at offset 52 (the section), its auxiliary the
    // word at offset 4.
    EXPECT_EQ(page.items[0].source, 102u);
    // The element was stored with source 1 and section 102, so the values are told apart here: the
    // item's source holds the section, and the element's own source ends up in the auxiliary.
    EXPECT_EQ(page.items[0].auxiliary, 1u);
    EXPECT_EQ(page.items[0].sequence, 2);
    EXPECT_STREQ(page.items[0].text.data(), "LINE 2");
    TextInPager empty;
    empty.reset({});
    const TextInList none = empty.page(10, true);
    EXPECT_TRUE(none.items.empty());
    EXPECT_FALSE(none.hasPrevious);
    EXPECT_FALSE(none.hasNext);
}

// The media id and the event id are separate: id is what the paging cursor runs on, while the
// event id is 7 for all. The default type 2 reads back as flag 1.
storage::EventElement eventOf(std::uint64_t id, std::uint32_t section, std::uint32_t type = 2) {
    storage::EventElement element;
    element.setType(type);
    element.setEventID(7);
    element.setChannel(0x3);
    element.setMediaID(id);
    element.setRecordingSectionID(section);
    element.setTimelinePosition({40, 2048});
    return element;
}

TEST(LocalEventQuery, FirstPageAndContinuationsCarryTheirFlagsAndCursor) {
    LocalEventQuery events;
    EventListRequest request;
    request.channelMask = foundation::BitMask32(0xF);
    request.eventMask = 1 + 16;
    request.maxItemCount = 3;
    const storage::EventQuery& query = events.begin(request);
    EXPECT_EQ(query.typeMask.value(), 0x24u);
    // All bits set puts the starting point above the ids used here, so the first page begins at
    // the latest events.
    EXPECT_EQ(query.from, ~std::uint64_t{0});
    EXPECT_TRUE(query.next);
    EXPECT_EQ(query.maxCount, 3u);

    // A full first page: no previous page, a next one may follow.
    const EventList first = events.firstPage({eventOf(10, 2), eventOf(11, 2), eventOf(12, 2)});
    EXPECT_FALSE(first.hasPrevious);
    // Three events for a maximum of three: a full page can't tell whether more follow, so a next
    // page is offered, and the continuation may turn out empty.
    EXPECT_TRUE(first.hasNext);
    ASSERT_EQ(first.items.size(), 3u);
    EXPECT_EQ(first.items[0].type, 1);  // stored motion
    EXPECT_EQ(first.items[0].id, 7);
    EXPECT_EQ(first.items[0].itemId, 10u);
    EXPECT_EQ(first.items[0].position, (MediaPosition{2, 40, 2048}));

    // Forward goes on from the page's first event, towards older ones.
    std::uint32_t section = 0;
    const storage::EventQuery& forward = events.resume(true, section);
    EXPECT_TRUE(forward.next);
    // Pages list ids in rising order, so the first event, 10, is the oldest one and the edge for
    // going further back in time. Its section 2 is handed out through the reference argument.
    EXPECT_EQ(forward.from, 10u);
    EXPECT_EQ(section, 2u);
    const EventList older = events.nextPage({eventOf(4, 1), eventOf(5, 1)}, 3, true);
    EXPECT_TRUE(older.hasPrevious);
    EXPECT_FALSE(older.hasNext);  // fewer than asked for

    // An empty forward continuation: a previous page, no next; its cursor moves below the first.
    const storage::EventQuery& again = events.resume(true, section);
    EXPECT_EQ(again.from, 4u);
    const EventList end = events.nextPage({}, 3, true);
    EXPECT_TRUE(end.hasPrevious);
    EXPECT_FALSE(end.hasNext);
    EXPECT_TRUE(end.items.empty());
    events.resume(false, section);
    EXPECT_EQ(events.query().from, 3u);  // the last event became the first's copy with id - 1
    EXPECT_FALSE(events.query().next);
    EXPECT_EQ(section, 1u);

    // Backward always offers a next page; reaching the first page's mark ends the previous ones.
    const EventList back = events.nextPage({eventOf(10, 2), eventOf(11, 2), eventOf(12, 2)}, 3, false);
    EXPECT_FALSE(back.hasPrevious);
    EXPECT_TRUE(back.hasNext);
    // An empty backward continuation: neither.
    events.resume(false, section);
    EXPECT_EQ(events.query().from, 12u);
    const EventList none = events.nextPage({}, 3, false);
    EXPECT_FALSE(none.hasPrevious);
    EXPECT_FALSE(none.hasNext);
    events.resume(true, section);
    // The mirror of the step from 4 to 3 above: after an empty backward page the cursor sits one
    // past the last event, 12 + 1, so turning round starts from beyond that event.
    EXPECT_EQ(events.query().from, 13u);
}

TEST(LocalEventQuery, AnEmptyFirstPageHasNeitherFlag) {
    LocalEventQuery events;
    EventListRequest request;
    request.maxItemCount = 5;
    events.begin(request);
    const EventList page = events.firstPage({});
    EXPECT_FALSE(page.hasPrevious);
    EXPECT_FALSE(page.hasNext);
    // The request's event mask was left at its default, and the query then selects no stored type.
    EXPECT_EQ(events.query().typeMask.value(), 0u);
}

}  // namespace
}  // namespace network

// The remote playback client as the screen control drives it, against the simulator's playback
// service: the session road, calendars and lists, plays, steps, jumps, the backup agent's
// sequence, text-in frames, storages of old recorders, and replies that break their layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Date.h"
#include "monitor/GpsSentence.h"
#include "tests/network/playback/PlaybackFixture.h"
#include "tools/recsim/VehicleTrack.h"

namespace network {
namespace {

using foundation::BitMask32;
using foundation::Date;
using foundation::DateTime;
using foundation::Interval;
using recsim::microTime;
using testing::frameId;
using Kind = testing::RecordingPlaybackListener::Kind;

// Times are given to the second, so 00:00:00 to 23:59:59 takes in the whole day.
const DateTime kMay1(2013, 5, 1, 0, 0, 0);
const DateTime kMay1End(2013, 5, 1, 23, 59, 59);

// Within namespace network, testing means network::testing, where the fixture lives, and not
// GoogleTest's namespace. The empty class only gives the tests their suite name.
class PlaybackScenario : public testing::PlaybackFixture {};

TEST_F(PlaybackScenario, TheSessionRoadListsTheStoragesAndChangesToTheOneAsked) {
    const int handle = open();
    // The system information is not requested here: it follows the login by itself, and
    // awaitPayload pumps the window until it is there.
    const auto* info = awaitPayload<RemoteSystemInfo>(kPlaybackSystemInfo);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->cameraCount, 16);

    client->requestStorageList();
    const auto* list = awaitPayload<RemoteStorageList>(kPlaybackStorageList);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->flag);
    ASSERT_EQ(list->items.size(), 3U);
    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {"REC0", RemoteStorageItem::kRecord},
        {"RO1", RemoteStorageItem::kReadOnly},
        {"ARC2", RemoteStorageItem::kArchive}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(list->items[i].storageId, expected[i].first);
        EXPECT_EQ(list->items[i].storageType, expected[i].second);
    }
    // Listing the storages does not choose one. The machine stays in kStorageUnknown until a
    // storage change has been confirmed, and that is why openOn() changes the storage before other
    // tests send requests.
    EXPECT_EQ(client->machine().currentId(), PlaybackStateMachine::kStorageUnknown);

    client->changeStorage("RO1");
    ASSERT_NE(control.pumpUntil(kPlaybackStorageChanged, handle), nullptr);
    EXPECT_EQ(client->machine().currentId(), PlaybackStateMachine::kInitial);

    // RO1 holds recordings of 2013-05-01 only.
    client->requestRecordingCalendar();
    const auto* dates = awaitPayload<std::set<Date>>(kPlaybackRecordingCalendar);
    ASSERT_NE(dates, nullptr);
    EXPECT_EQ(*dates, (std::set<Date>{Date(2013, 5, 1)}));
}

TEST_F(PlaybackScenario, CalendarsArePostedAsSortedSetsAndRoutedByTheLastRequest) {
    openOn("REC0");
    const std::set<Date> bothDays = {Date(2013, 5, 1), Date(2013, 5, 2)};

    // The recorder answers 2013-05-02, 05-01, 05-02, 05-01, ...
    client->requestRecordingCalendar();
    const auto* recorded = awaitPayload<std::set<Date>>(kPlaybackRecordingCalendar);
    ASSERT_NE(recorded, nullptr);
    // The doubles and the order of the reply are gone because the payload is a std::set.
    EXPECT_EQ(*recorded, bothDays);

    // Text-in and event calendars share one request type and one reply type, and the reply does
    // not say which it is. The client has to remember which it asked for last, so each reply is
    // awaited here before the next request.
    client->requestTextInCalendar();
    const auto* textIn = awaitPayload<std::set<Date>>(kPlaybackTextInCalendar);
    ASSERT_NE(textIn, nullptr);
    EXPECT_EQ(*textIn, bothDays);
    EXPECT_TRUE(control.messagesOf(kPlaybackEventCalendar).empty());

    client->requestEventCalendar();
    const auto* events = awaitPayload<std::set<Date>>(kPlaybackEventCalendar);
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(*events, bothDays);
    // Still one: the second reply went to the event calendar message and was not posted as a
    // text-in calendar again.
    EXPECT_EQ(control.messagesOf(kPlaybackTextInCalendar).size(), 1U);
}

TEST_F(PlaybackScenario, TheTimeTableIsSortedAndTheSectionListComesOnTheDispatcherThread) {
    openOn("REC0");
    // The recorder lists sections 1, 6, 2, 5, 7 (from 10:00:00, 10:00:30, 10:00:00, 10:00:10, 10:05:00).
    client->requestTimeTable(Interval(kMay1, kMay1End), BitMask32(0xF));
    const auto* slices = awaitPayload<std::vector<TimeSlice>>(kPlaybackTimeTable);
    ASSERT_NE(slices, nullptr);
    std::vector<std::uint32_t> ids;
    for (const TimeSlice& slice : *slices) {
        ids.push_back(slice.sectionId);
    }
    // Sections 1 and 2 both start at 10:00:00 and keep the order they came in; 5 follows at
    // 10:00:10, 6 at 10:00:30 and 7 at 10:05:00.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 5, 6, 7}));

    const Interval minute(DateTime(2013, 5, 1, 10, 0, 0), DateTime(2013, 5, 1, 10, 1, 0));
    client->requestSectionList(minute, BitMask32(0x1));
    // A section list goes to the listener and not to the window as a message, so the test waits on
    // the listener instead of pumping.
    ASSERT_TRUE(listener.waitFor(Kind::kSectionList));
    const auto section = listener.eventsOf(Kind::kSectionList).front();
    EXPECT_EQ(section.sections, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(section.value, 0x1);

    // playStarted runs on the dispatcher thread too; frames on the media dispatcher's.
    client->machine().requestPlay(playOf(minute.from(), DateTime(2013, 5, 1, 10, 0, 1), 0x1));
    // Waiting for the stop ensures that the start and the frames have been recorded before front()
    // is called on their lists.
    ASSERT_TRUE(listener.waitFor(Kind::kStopped));
    const auto started = listener.eventsOf(Kind::kStarted).front();
    const auto frame = listener.eventsOf(Kind::kVideo).front();
    // Three threads are told apart: the test's own, the one that brings section lists and starts,
    // and the one that brings frames. A listener therefore has to expect calls from two threads.
    EXPECT_NE(section.thread, std::this_thread::get_id());
    EXPECT_EQ(section.thread, started.thread);
    EXPECT_NE(frame.thread, started.thread);
}

TEST_F(PlaybackScenario, TextInAndEventListsArePagedTenAtATime) {
    openOn("REC0");
    // 25 items match SALE, latest first: #25 ... #01.
    client->requestTextInList(Interval(kMay1, kMay1End), {"SALE"}, true, 10);
    struct Page {
        bool hasPrevious;
        bool hasNext;
        std::size_t items;
        const char* first;
    };
    // The pages run #25 to #16, #15 to #06 and #05 to #01. Going back from the short last page
    // gives #15 to #06 again, a full page and not one shifted by five.
    const Page pages[] = {
        {false, true, 10, "POS1 SALE #25 TOTAL 34.50"},  // the query's first page
        {true, true, 10, "POS1 SALE #15 TOTAL 24.50"},   // forward
        {true, false, 5, "POS1 SALE #05 TOTAL 14.50"},   // forward
        {true, true, 10, "POS1 SALE #15 TOTAL 24.50"},   // backward
        {false, true, 10, "POS1 SALE #25 TOTAL 34.50"},  // backward
    };
    const bool forward[] = {true, true, false, false};
    for (int i = 0; i < 5; ++i) {
        if (i > 0) {
            // Page 0 answers the query itself, so the direction that leads to page i is at i - 1.
            client->requestTextInListContinue(10, forward[i - 1]);
        }
        // Earlier pages stay among the recorded messages, so the page is picked by its number;
        // asking for the first would return page 0 each time.
        const auto* list = awaitPayload<TextInList>(kPlaybackTextInList, i + 1);
        ASSERT_NE(list, nullptr) << "page " << i;
        EXPECT_EQ(list->hasPrevious, pages[i].hasPrevious) << "page " << i;
        EXPECT_EQ(list->hasNext, pages[i].hasNext) << "page " << i;
        ASSERT_EQ(list->items.size(), pages[i].items) << "page " << i;
        EXPECT_STREQ(list->items.front().text.data(), pages[i].first) << "page " << i;
    }

    // Nine events on 2013-05-01 of REC0 concern cameras 0 to 3; three per page.
    EventListRequest events{Interval(kMay1, kMay1End), BitMask32(0xF), 0x3F, 3};
    client->requestEventList(events);
    // Both continuations are sent without waiting for the page before, so the replies must come in
    // the order of the requests. Nine events at three a page fill the third page exactly, and it
    // must already say that nothing follows.
    client->requestEventListContinue(3, true);
    client->requestEventListContinue(3, true);
    const std::vector<std::pair<bool, bool>> flags = {{false, true}, {true, true}, {true, false}};
    for (int i = 0; i < 3; ++i) {
        const auto* list = awaitPayload<EventList>(kPlaybackEventList, i + 1);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(std::make_pair(list->hasPrevious, list->hasNext), flags[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(list->items.size(), 3U);
    }
    const auto* first = awaitPayload<EventList>(kPlaybackEventList, 1);
    EXPECT_EQ(first->items.front().time, DateTime(2013, 5, 1, 12, 0, 0));
    EXPECT_EQ(first->items.front().type, 2);
}

TEST_F(PlaybackScenario, APlayStartsOnceAndDeliversEveryFrameInOrderUntilTheEndOfTheRequest) {
    openOn("REC0");
    const DateTime from(2013, 5, 1, 10, 0, 0);
    const DateTime to(2013, 5, 1, 10, 1, 0);
    client->machine().requestPlay(playOf(from, to, 0x1));
    ASSERT_TRUE(listener.waitFor(Kind::kStopped));

    EXPECT_EQ(stopReasons(), (std::vector<int>{10}));  // the recorder's end of data
    // A start carries the play type: 1 for a play here, 2 for a step and 3 for a jump in the tests
    // below.
    EXPECT_EQ(valuesOf(Kind::kStarted), (std::vector<int>{1}));
    const auto frames = listener.eventsOf(Kind::kVideo);
    // The expected number comes from the storage the recorder plays from, so the test does not
    // depend on how many frames the recording has.
    const std::int64_t expected =
        storage("REC0").framesBetween(0x1, microTime(2013, 5, 1, 10, 0, 0), microTime(2013, 5, 1, 10, 1, 0));
    ASSERT_EQ(static_cast<std::int64_t>(frames.size()), expected);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The section is in the upper 32 bits and the index plus one in the lower, so frame 0 of
        // section 1 is 0x100000001. A lost, doubled or swapped frame breaks the sequence at its
        // index.
        ASSERT_EQ(frames[i].id, frameId(1, static_cast<std::uint32_t>(i))) << i;
        EXPECT_TRUE(frames[i].positionFrame);
        EXPECT_EQ(frames[i].channel, 0);
        EXPECT_EQ(frames[i].value, 1);  // the speed
    }
    EXPECT_TRUE(frames.front().key);
    // playStarted comes before the request's first frame.
    const auto events = listener.events();
    EXPECT_EQ(events.front().kind, Kind::kStarted);
    // Positions count frames from 1, so the last position's frame number equals the number of
    // frames.
    EXPECT_EQ(client->lastPosition(), (MediaPosition{1, static_cast<std::uint32_t>(expected), 0}));
    EXPECT_EQ(client->currentRequest().type, PlayRequest::kPlay);
}

TEST_F(PlaybackScenario, APauseOfARunningPlayIsReportedAsAUserStop) {
    // At the fixture's pace of 0 the recorder could send the whole minute before the stop reached
    // it, and the reason would be 10 instead of 1.
    simulator->setScenario(0, "play-pace=1");
    openOn("REC0");
    client->machine().requestPlay(
        playOf(DateTime(2013, 5, 1, 10, 0, 0), DateTime(2013, 5, 1, 10, 1, 0), 0x1));
    ASSERT_TRUE(listener.waitFor(Kind::kVideo, 3));
    client->machine().stop();
    ASSERT_TRUE(listener.waitFor(Kind::kStopped));
    EXPECT_EQ(stopReasons(), (std::vector<int>{1}));
    EXPECT_EQ(client->machine().currentId(), PlaybackStateMachine::kStopped);
    // The recorder's own record is checked too, which shows that the stop reached it and was not
    // just reported by the client.
    EXPECT_EQ(simulator->playbackStreams(0).front().stopReason, recsim::kStopUserRequest);
}

TEST_F(PlaybackScenario, StepsGiveOneFrameEachAndBackwardPlayHasANegativeSpeed) {
    openOn("REC0");
    const PlayRequest step =
        playOf(DateTime(2013, 5, 1, 10, 0, 0), DateTime(2013, 5, 1, 10, 1, 0), 0x1, PlayRequest::kStep);
    client->machine().requestPlay(step);
    ASSERT_TRUE(listener.waitFor(Kind::kStopped, 1));
    // The very same request is sent again, yet it yields index 1 and not 0: a step goes on from
    // the last position instead of starting over at the beginning of the interval.
    client->machine().requestPlay(step);
    ASSERT_TRUE(listener.waitFor(Kind::kStopped, 2));
    EXPECT_EQ(stopReasons(), (std::vector<int>{4, 4}));
    EXPECT_EQ(valuesOf(Kind::kStarted), (std::vector<int>{2, 2}));
    auto frames = listener.eventsOf(Kind::kVideo);
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[0].id, frameId(1, 0));
    EXPECT_EQ(frames[1].id, frameId(1, 1));
    EXPECT_EQ(frames[1].value, 0);  // steps have no speed

    // After clearing, waits and lists count from zero again, so the steps above do not mix with
    // the backward play.
    listener.clear();
    client->machine().requestPlay(playOf(DateTime(2013, 5, 1, 10, 0, 0), DateTime(2013, 5, 1, 10, 0, 10), 0x1,
                                         PlayRequest::kPlay, PlayRequest::kBackward, 4));
    ASSERT_TRUE(listener.waitFor(Kind::kStopped));
    EXPECT_EQ(stopReasons(), (std::vector<int>{10}));
    frames = listener.eventsOf(Kind::kVideo);
    ASSERT_EQ(frames.size(), 11U);  // the key frames of 10:00:00 to 10:00:10, latest first
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Key frames are 30 apart, one a second. The first to arrive is 30 * 10 = 300, at
        // 10:00:10, and the last is 0. The play begins at the end of its interval, not where the
        // steps stopped.
        EXPECT_EQ(frames[i].id, frameId(1, static_cast<std::uint32_t>(30 * (10 - i)))) << i;
        EXPECT_TRUE(frames[i].key);
        EXPECT_EQ(frames[i].value, -4);
    }
}

TEST_F(PlaybackScenario, JumpsToAnEventAndToATextInItemPlayTheirFrame) {
    openOn("REC0");
    const Interval tenSeconds(DateTime(2013, 5, 1, 10, 0, 0), DateTime(2013, 5, 1, 10, 0, 10));
    client->requestEventList(EventListRequest{Interval(kMay1, kMay1End), BitMask32(0x1), 0x8, 10});
    const auto* events = awaitPayload<EventList>(kPlaybackEventList);
    ASSERT_NE(events, nullptr);
    ASSERT_EQ(events->items.size(), 1U);  // the TextIn event of 10:00:25
    const EventListItem event = events->items.front();
    // 25 seconds at 30 frames is index 750, and positions count from 1, hence 751.
    EXPECT_EQ(event.position, (MediaPosition{1, 751, 0}));

    client->machine().requestJumpToEvent(event.position, event.channelMask);
    ASSERT_TRUE(listener.waitFor(Kind::kStopped, 1));
    auto frames = listener.eventsOf(Kind::kVideo);
    ASSERT_FALSE(frames.empty());
    // Only the last frame is compared, because a jump may deliver others on the way to its target.
    EXPECT_EQ(frames.back().id, frameId(1, 750));
    EXPECT_TRUE(frames.back().positionFrame);
    EXPECT_EQ(client->currentRequest().type, PlayRequest::kJump);

    // The lower-case word finds the SALE texts because the flag is false; the paging test passes
    // true and spells the word as it is recorded.
    client->requestTextInList(tenSeconds, {"sale"}, false, 10);
    const auto* texts = awaitPayload<TextInList>(kPlaybackTextInList);
    ASSERT_NE(texts, nullptr);
    ASSERT_EQ(texts->items.size(), 5U);  // 10:00:09, :07, :05, :03, :01
    const TextInListItem item = texts->items[2];
    // The list runs backwards in time from id 5005 at 10:00:09, so its third item is 5003 at
    // 10:00:05. At 30 frames a second that is index 150, the frame expected below.
    EXPECT_EQ(item.mediaId, 5003U);
    listener.clear();
    client->machine().requestJumpToMediaId(item.source, item.mediaId, item.channelMask);
    ASSERT_TRUE(listener.waitFor(Kind::kStopped, 1));
    frames = listener.eventsOf(Kind::kVideo);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().id, frameId(1, 150));  // 10:00:05
    EXPECT_EQ(stopReasons(), (std::vector<int>{4}));
    EXPECT_EQ(valuesOf(Kind::kStarted), (std::vector<int>{3}));
}

// What the control's backup agent does: a section list, a jump to the section, and when the
// jump's stop (4) comes, a play of the interval to its end (10).
TEST_F(PlaybackScenario, TheBackupAgentsSequenceEndsWithTheEndOfTheRequest) {
    openOn("REC0");
    const DateTime from(2013, 5, 1, 10, 0, 20);
    const DateTime to(2013, 5, 1, 10, 0, 30);
    client->requestSectionList(Interval(from, to), BitMask32(0x1));
    ASSERT_TRUE(listener.waitFor(Kind::kSectionList));
    const std::vector<std::uint32_t> sections = listener.eventsOf(Kind::kSectionList).front().sections;
    ASSERT_EQ(sections, (std::vector<std::uint32_t>{1}));

    // In a jump the argument is the section number, taken from the list just received. In the play
    // that follows, the same parameter is the speed.
    client->machine().requestPlay(
        playOf(from, to, 0x1, PlayRequest::kJump, PlayRequest::kForward, sections[0], 0));
    ASSERT_TRUE(listener.waitFor(Kind::kStopped, 1));
    ASSERT_EQ(stopReasons(), (std::vector<int>{4}));
    // A pause request and a stop reply have the same type number, so counting requests of this
    // type counts the pauses sent. The count is taken before the play, to show that the play adds
    // exactly one.
    const int pauses = requestsOf(kPacketPlayStopped);
    client->machine().requestPlay(playOf(from, to, 0x1, PlayRequest::kPlay, PlayRequest::kForward, 1, 3));
    ASSERT_TRUE(listener.waitFor(Kind::kStopped, 2));
    EXPECT_EQ(stopReasons(), (std::vector<int>{4, 10}));

    const auto streams = simulator->playbackStreams(0);
    ASSERT_EQ(streams.size(), 2U);
    EXPECT_EQ(streams[0].playType, 3U);
    // Ten seconds at 30 frames make 300, and the frame at the closing second is included.
    EXPECT_EQ(streams[1].frames, 301);  // 10:00:20 to 10:00:30, both ends
    // The pause sent before the play (the jump had played) found nothing running: no answer.
    EXPECT_EQ(requestsOf(kPacketPlayStopped), pauses + 1);
}

TEST_F(PlaybackScenario, AChannelChangeIsToldAtOnceAndThenOnlyTheNewCamerasPlay) {
    simulator->setScenario(0, "play-pace=1");
    openOn("REC0");
    client->machine().requestPlay(
        playOf(DateTime(2013, 5, 1, 10, 0, 0), DateTime(2013, 5, 1, 10, 1, 0), 0x1));
    ASSERT_TRUE(listener.waitFor(Kind::kVideo, 2));

    client->machine().changeChannels(BitMask32(0x4));
    ASSERT_EQ(valuesOf(Kind::kMaskChanged), (std::vector<int>{0x4}));  // before the call returned
    // The count is taken after changeChannels has returned. Frames of the old camera may lie
    // before this index, but none may follow it, even if they were already on their way.
    const std::size_t changedAt = listener.events().size();
    ASSERT_TRUE(listener.waitFor(Kind::kStarted, 2));
    const std::size_t framesBefore = listener.countOf(Kind::kVideo);
    // Waiting for three more frames than there are now makes sure the loop below has frames of the
    // new stream to check.
    ASSERT_TRUE(listener.waitFor(Kind::kVideo, framesBefore + 3));
    client->machine().stop();
    ASSERT_TRUE(listener.waitFor(Kind::kStopped));

    const auto events = listener.events();
    for (std::size_t i = changedAt; i < events.size(); ++i) {
        if (events[i].kind == Kind::kVideo) {
            // Mask 0x4 has bit 2 set, which is channel 2.
            EXPECT_EQ(events[i].channel, 2) << "event " << i;
        }
    }
    // The old stream's end is kept from the listener; the only stop it hears is the one asked for
    // at the end.
    EXPECT_EQ(stopReasons(), (std::vector<int>{1}));  // no stop between the two streams
}

TEST_F(PlaybackScenario, TextInFramesArriveWithTheirTransactionFlagsOrNone) {
    openOn("REC0");
    client->machine().requestPlay(
        playOf(DateTime(2013, 5, 1, 10, 0, 0), DateTime(2013, 5, 1, 10, 0, 10), 0x1));
    ASSERT_TRUE(listener.waitFor(Kind::kStopped));
    const auto texts = listener.eventsOf(Kind::kTextIn);
    ASSERT_EQ(texts.size(), 5U);
    // Items 0 to 4: flags (k / 2) mod 4 on even k (a 112-byte record), none on odd k (108 bytes).
    const std::uint32_t flags[] = {0, 0, 1, 0, 2};
    for (std::size_t k = 0; k < texts.size(); ++k) {
        char expected[64];
        // Item k has number k + 1 and total 10 + k, so k = 4 reads "POS1 SALE #05 TOTAL 14.50".
        std::snprintf(expected, sizeof expected, "POS1 SALE #%02zu TOTAL %zu.50", k + 1, 10 + k);
        EXPECT_EQ(texts[k].text, expected);
        EXPECT_EQ(texts[k].flags, flags[k]) << k;
        EXPECT_EQ(texts[k].id, 5001 + k);
    }
}

// A vehicle recorder's positions reach the listener with the frames they were recorded with, as
// the map panel reads them; a recorder without GPS sends none.
TEST_F(PlaybackScenario, AVehicleRecordersPositionsArriveWithItsFramesAndMoveEverySecond) {
    openOn("REC0");
    client->machine().requestPlay(
        playOf(DateTime(2013, 5, 1, 10, 0, 0), DateTime(2013, 5, 1, 10, 0, 2), 0x1));
    ASSERT_TRUE(listener.waitFor(Kind::kStopped));
    const auto plain = listener.eventsOf(Kind::kVideo);
    ASSERT_FALSE(plain.empty());
    for (const auto& frame : plain) {
        EXPECT_EQ(frame.gpsSentence, "") << frame.id;
    }

    // The switch is set on the open session and takes effect with the next play, without a new
    // login.
    simulator->setScenario(0, "play-gps");
    // The listener is not cleared, so this index separates the frames without GPS from those of
    // the second play, whose end is the second stop.
    const std::size_t before = plain.size();
    // Cameras 0 and 2 from 10:00:10 to 10:00:20: two cameras of one vehicle in one second.
    client->machine().requestPlay(
        playOf(DateTime(2013, 5, 1, 10, 0, 10), DateTime(2013, 5, 1, 10, 0, 20), 0x5));
    ASSERT_TRUE(listener.waitFor(Kind::kStopped, 2));
    const auto frames = listener.eventsOf(Kind::kVideo);
    ASSERT_GT(frames.size(), before);
    // The second alone is a sufficient key because the played interval stays within one minute.
    std::map<int, std::pair<double, double>> fixBySecond;
    std::set<int> cameras;
    for (std::size_t i = before; i < frames.size(); ++i) {
        const auto& frame = frames[i];
        SCOPED_TRACE(frame.gpsSentence);
        // The panel's own reading of the sentence.
        const monitor::SentenceFields fields = monitor::splitSentence(frame.gpsSentence);
        // The fields are indexed below, so a sentence that is too short must end the test here.
        ASSERT_GE(fields.size(), 9u);
        EXPECT_EQ(fields[0], "$GPRMC");
        char time[16];
        std::snprintf(time, sizeof time, "%02d%02d%02d.00", frame.time.getHour(), frame.time.getMinute(),
                      frame.time.getSecond());
        EXPECT_EQ(fields[1], time) << "the frame's own second";
        // The sentence writes degrees and minutes in one number: 3730.0 means 37 degrees and 30
        // minutes, or 37.5 degrees. Field 3 is the latitude and field 5 the longitude.
        const double latitude = monitor::nmeaDegrees(std::stod(fields[3]));
        const double longitude = monitor::nmeaDegrees(std::stod(fields[5]));
        const recsim::TrackFix expected = recsim::trackFix(
            microTime(2013, 5, 1, frame.time.getHour(), frame.time.getMinute(), frame.time.getSecond()));
        // The sentence has a limited number of decimals, so the values are compared within 1e-5
        // degrees, about one metre of latitude.
        EXPECT_NEAR(latitude, expected.latitude, 1e-5);
        EXPECT_NEAR(longitude, expected.longitude, 1e-5);
        // Every camera of the vehicle gives one position for one second.
        const auto [kept, first] = fixBySecond.try_emplace(frame.time.getSecond(), latitude, longitude);
        // try_emplace keeps the position stored first for a second, so each later frame is
        // compared with it, whichever camera came first. Exact comparison works because equal
        // sentences convert to equal numbers.
        EXPECT_EQ(kept->second, std::make_pair(latitude, longitude)) << "camera " << frame.channel;
        cameras.insert(frame.channel);
    }
    EXPECT_EQ(cameras, (std::set<int>{0, 2}));
    // A fix for each second played, each one a second's drive from the one before.
    EXPECT_GE(fixBySecond.size(), 10u);
    // Starting at the second entry is allowed because at least one frame was played, so the map is
    // not empty. The map is ordered by second, which makes neighbours in it neighbours in time.
    for (auto it = std::next(fixBySecond.begin()); it != fixBySecond.end(); ++it) {
        const auto& [lat1, lng1] = std::prev(it)->second;
        const auto& [lat2, lng2] = it->second;
        EXPECT_NE(std::make_pair(lat1, lng1), std::make_pair(lat2, lng2)) << it->first;
    }
}

TEST_F(PlaybackScenario, AnOldRecorderGetsItsStorageListWithoutARequest) {
    simulator->setScenario(0, "version-text=1.1");
    const int handle = open();
    client->requestStorageList();
    const auto* list = awaitPayload<RemoteStorageList>(kPlaybackStorageList);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->items.size(), 1U);
    EXPECT_EQ(list->items[0].storageType, RemoteStorageItem::kRecord);
    EXPECT_EQ(list->items[0].storageId, "");
    EXPECT_EQ(control.pumpUntil(kPlaybackStorageList)->wParam, handle);
    // The list was made up by the client: the recorder never received a request for it.
    EXPECT_EQ(requestsOf(kPacketStorageList), 0);
}

TEST_F(PlaybackScenario, AProduct204RecorderChangesStorageWithoutARequest) {
    simulator->setScenario(0, "product=204");
    const int handle = open();
    client->changeStorage("RO1");
    // Posted before changeStorage returned.
    ASSERT_EQ(control.messagesOf(kPlaybackStorageChanged).size(), 1U);
    EXPECT_EQ(control.messagesOf(kPlaybackStorageChanged).front()->wParam, handle);
    EXPECT_EQ(client->machine().currentId(), PlaybackStateMachine::kInitial);
    client->requestRecordingCalendar();
    ASSERT_NE(awaitPayload<std::set<Date>>(kPlaybackRecordingCalendar), nullptr);
    // The machine still had to reach kInitial for the calendar request to be served, but no
    // storage change went to the recorder.
    EXPECT_EQ(requestsOf(kPacketStorageChange), 0);
}

TEST_F(PlaybackScenario, ASecondOpenOnTheOneChannelDispatcherAnswersMinusOneAndPostsNothing) {
    const int first = open();
    const std::size_t posted = control.recorder.messages.size();
    // The only channel is taken by a session nobody asked to close, so the call fails at once. It
    // must leave no trace: no message, and the first session remains the current one.
    EXPECT_EQ(client->open("127.0.0.1", simulator->playbackPort(0), std::string(recsim::kDefaultUser),
                           std::string(recsim::kDefaultPassword)),
              -1);
    EXPECT_EQ(control.recorder.messages.size(), posted);
    EXPECT_EQ(client->handle(), first);

    // After the close has been reported, a session can be opened again.
    client->close();
    const auto* closed = control.pumpUntil(kPlaybackDisconnected, first);
    ASSERT_NE(closed, nullptr);
    // 301 is the code for a close the client asked for. A session ended by a malformed reply
    // reports a different one.
    EXPECT_EQ(closed->lParam, 301);
    EXPECT_NE(open(), first);
}

// The worker serves an asked close a moment later: an open straight after it waits for the
// channel instead of finding none free.
TEST_F(PlaybackScenario, AnOpenRightAfterAnAskedCloseWaitsForTheChannel) {
    int current = open();
    // Whether the channel is already free depends on timing, so the sequence is repeated to meet
    // both cases.
    for (int round = 0; round < 5; ++round) {
        client->close();
        const int next =
            client->open("127.0.0.1", simulator->playbackPort(0), std::string(recsim::kDefaultUser),
                         std::string(recsim::kDefaultPassword));
        ASSERT_NE(next, -1) << "round " << round;
        // The messages are picked by handle because the end of the old session and the start of
        // the new one are both under way at this point.
        EXPECT_NE(control.pumpUntil(kPlaybackDisconnected, current), nullptr);
        EXPECT_NE(control.pumpUntil(kPlaybackConnected, next), nullptr);
        current = next;
    }
}

// On a dispatcher of two channels a session opened earlier can end after a later one connected:
// its end leaves the later session the one the requests go to.
TEST_F(PlaybackScenario, ALateEndOfAnEarlierSessionKeepsTheCurrentOne) {
    // The client holds a reference to the dispatcher, so it is stopped and deleted before the
    // dispatcher is replaced. The new client has to be started again with the same listener and
    // window, and TearDown then works on the new pair.
    client->stop();
    client.reset();
    dispatcher = std::make_unique<SelectDispatcher>(2, 0, "Playback Dispatcher", 1);
    client = std::make_unique<RemotePlaybackClient>(*dispatcher);
    client->start(&listener, control.window);
    const int earlier = open();
    const int current = open();
    // Opening a second session makes it the current one although the first is still connected.
    // This must hold before the end of the first can prove anything.
    ASSERT_EQ(client->handle(), current);
    client->disconnect(earlier);
    ASSERT_NE(control.pumpUntil(kPlaybackDisconnected, earlier), nullptr);
    EXPECT_EQ(client->handle(), current);
}

TEST_F(PlaybackScenario, FramesTooLargeForTheQueueAreDroppedAndThePlayGoesOn) {
    struct Case {
        const char* switches;
        std::int64_t lost;
        std::size_t bigFrame;
    };
    // The queue holds 512 * 1024 = 524288 bytes. A frame of 300000 fits, while one of 614400
    // cannot, even when the queue is empty. A bigFrame of 0 means there is no large frame to look
    // for.
    const Case cases[] = {
        {"play-big-key-frame=300000", 0, 300000},  // fits the 512 KiB queue
        {"play-big-key-frame=614400", 1, 0},       // does not: dropped and counted
    };
    const DateTime from(2013, 5, 1, 10, 0, 0);
    const DateTime to(2013, 5, 1, 10, 0, 10);
    const std::int64_t all =
        storage("REC0").framesBetween(0x1, microTime(2013, 5, 1, 10, 0, 0), microTime(2013, 5, 1, 10, 0, 10));
    // The client's counter of dropped frames runs on over sessions, so each case compares only the
    // difference.
    std::uint64_t droppedBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches);
        simulator->clearScenario(0);
        simulator->setScenario(0, c.switches);
        listener.clear();
        const int handle = openOn("REC0");
        client->machine().requestPlay(playOf(from, to, 0x1));
        ASSERT_TRUE(listener.waitFor(Kind::kStopped));
        // Dropping a frame does not end the play: it still runs to the recorder's end of data.
        EXPECT_EQ(stopReasons(), (std::vector<int>{10}));
        const auto frames = listener.eventsOf(Kind::kVideo);
        EXPECT_EQ(static_cast<std::int64_t>(frames.size()), all - c.lost);
        EXPECT_EQ(client->droppedFrames() - droppedBefore, static_cast<std::uint64_t>(c.lost));
        droppedBefore = client->droppedFrames();
        if (c.bigFrame != 0) {
            EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                                    [&](const auto& frame) { return frame.dataSize == c.bigFrame; }));
        }
        client->close();
        // The close is awaited so that the next round starts with a free channel and its messages
        // belong to its own session.
        ASSERT_NE(control.pumpUntil(kPlaybackDisconnected, handle), nullptr);
    }
}

TEST_F(PlaybackScenario, AReplyThatBreaksItsLayoutEndsTheSessionAndANewOneWorks) {
    struct Case {
        const char* switches;
        // A plain function pointer takes only lambdas without captures. They manage because kMay1
        // and kMay1End are at namespace scope and playOf is static.
        void (*provoke)(RemotePlaybackClient&);
    };
    const Case cases[] = {
        {"play-overcount=514",
         [](RemotePlaybackClient& c) { c.requestTimeTable(Interval(kMay1, kMay1End), BitMask32(0xF)); }},
        {"play-overcount=530", [](RemotePlaybackClient& c) { c.requestStorageList(); }},
        {"play-overcount=527",
         [](RemotePlaybackClient& c) { c.requestTextInList(Interval(kMay1, kMay1End), {"SALE"}, true, 10); }},
        {"play-overlong-frame",
         [](RemotePlaybackClient& c) {
             c.machine().requestPlay(
                 playOf(DateTime(2013, 5, 1, 10, 0, 0), DateTime(2013, 5, 1, 10, 0, 1), 0x1));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches);
        simulator->clearScenario(0);
        simulator->setScenario(0, c.switches);
        const int handle = openOn("REC0");
        c.provoke(*client);
        // The test never calls close(): the session has to end by itself because of the reply.
        const auto* closed = control.pumpUntil(kPlaybackDisconnected, handle);
        ASSERT_NE(closed, nullptr);
        EXPECT_NE(closed->lParam, 301);
        // The client must have given up the handle and returned to kDisconnected without help,
        // otherwise the next round could not open a session.
        EXPECT_EQ(client->handle(), -1);
        EXPECT_EQ(client->machine().currentId(), PlaybackStateMachine::kDisconnected);
    }
    // The dispatcher serves the next session as if nothing had happened.
    simulator->clearScenario(0);
    openOn("REC0");
    client->machine().requestPlay(
        playOf(DateTime(2013, 5, 1, 10, 0, 0), DateTime(2013, 5, 1, 10, 0, 1), 0x1));
    ASSERT_TRUE(listener.waitFor(Kind::kStopped));
    // The listener has not been cleared since the cases above, so only the latest reason is
    // compared.
    EXPECT_EQ(stopReasons().back(), 10);
}

}  // namespace
}  // namespace network

// What the notification window decides without drawing: the list's rows, the sound's throttle, the frame's
// geometry, the error state, the notification's texts, the drag block, the settings and the single
// instance.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ConnectionItem.h"
#include "app/Setup.h"
#include "app/StringTable.h"
#include "foundation/Utf8.h"
#include "notifier/BalloonText.h"
#include "notifier/CallbackDrag.h"
#include "notifier/CallbackEventList.h"
#include "notifier/FrameGeometry.h"
#include "notifier/InstanceLock.h"
#include "notifier/NotifierErrorState.h"
#include "notifier/NotifierSettings.h"
#include "notifier/SoundThrottle.h"

namespace notifier {
namespace {

// A folder of its own per test, removed afterwards.
class LogicFolder {
public:
    // The name comes from the running test, so an object may be made only inside a test body;
    // outside one, current_test_info() is null.
    LogicFolder() {
        _path = std::filesystem::temp_directory_path() /
                ("notifier-logic-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(_path);
        std::filesystem::create_directories(_path);
    }
    // Runs as well when an ASSERT leaves the test early.
    ~LogicFolder() { std::filesystem::remove_all(_path); }
    const std::filesystem::path& path() const { return _path; }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(_path / name, std::ios::binary) << text;
    }

private:
    std::filesystem::path _path;
};

// The other fields keep their defaults, so the title alone tells events apart.
CallbackEventInfo eventTitled(const std::string& title) {
    CallbackEventInfo event;
    event.eventTitle = title;
    return event;
}

// Oldest first, as the list expects a batch: events(100, 2500) runs from "100" to "2599".
std::vector<CallbackEventInfo> events(int from, int count) {
    std::vector<CallbackEventInfo> batch;
    for (int i = from; i < from + count; ++i) {
        batch.push_back(eventTitled(std::to_string(i)));
    }
    return batch;
}

TEST(CallbackEventList, TheNewestIsOnTopAndTheOldestLeavesAtTheCap) {
    CallbackEventList list;
    // The result tells a view what to update: how many rows left at the bottom and how many came
    // in at the top.
    const auto first = list.add(events(1, 1000));
    EXPECT_EQ(first.removed, 0u);
    EXPECT_EQ(first.inserted, 1000u);
    EXPECT_EQ(list.at(0).eventTitle, "1000");
    EXPECT_EQ(list.at(999).eventTitle, "1");

    // The 1001st event pushes out the bottom row, the oldest.
    const auto next = list.add(events(1001, 1));
    EXPECT_EQ(next.removed, 1u);
    EXPECT_EQ(next.inserted, 1u);
    EXPECT_EQ(list.size(), 1000u);
    EXPECT_EQ(list.at(0).eventTitle, "1001");
    EXPECT_EQ(list.at(999).eventTitle, "2");
}

// Of the 2500 events, "100" to "1599" never get a row and "1600" to "2599" fill the list. They
// count neither as inserted nor as removed; removed covers just the ten rows that were there
// before.
TEST(CallbackEventList, OnlyTheLastThousandOfABatchGetRows) {
    CallbackEventList list;
    list.add(events(1, 10));
    const auto change = list.add(events(100, 2500));
    EXPECT_EQ(change.removed, 10u);
    EXPECT_EQ(change.inserted, 1000u);
    EXPECT_EQ(list.at(0).eventTitle, "2599");
    EXPECT_EQ(list.at(999).eventTitle, "1600");
}

TEST(CallbackEventList, MovingABatchInLeavesTheRowsACopyWould) {
    CallbackEventList copied;
    CallbackEventList moved;
    copied.add(events(1, 10));
    moved.add(events(1, 10));
    std::vector<CallbackEventInfo> batch = events(100, 2500);
    // The copying call must come first, because addMoved takes events out of the batch.
    const auto copiedChange = copied.add(batch);
    const auto movedChange = moved.addMoved(batch);
    EXPECT_EQ(movedChange.removed, copiedChange.removed);
    EXPECT_EQ(movedChange.inserted, copiedChange.inserted);
    ASSERT_EQ(moved.size(), copied.size());
    for (std::size_t row = 0; row < moved.size(); ++row) {
        EXPECT_EQ(moved.at(row), copied.at(row)) << row;
    }
    // Only the events that got rows were taken.
    EXPECT_EQ(batch[1499].eventTitle, "1599");
}

// Serials count from 0 in the order rows are added, so a row's serial equals added() - 1 - row.
// After three events "3" is at row 0 with 3 - 1 - 0 = 2; two more move it to row 2, and 5 - 1 - 2
// is again 2.
TEST(CallbackEventList, ARowKeepsItsSerialAsItMovesDownAndClearDoesNotReuseOne) {
    CallbackEventList list;
    list.add(events(1, 3));
    EXPECT_EQ(list.added(), 3u);
    EXPECT_EQ(list.serial(0), 2u);  // "3"
    EXPECT_EQ(list.serial(2), 0u);  // "1"
    list.add(events(4, 2));
    EXPECT_EQ(list.at(2).eventTitle, "3");
    EXPECT_EQ(list.serial(2), 2u);
    // Of a batch past the cap only the rows count; the serials stay dense down the list.
    list.add(events(100, 1500));
    // 5 earlier rows plus the 1000 that got one, not plus 1500. The bottom row has serial 1005 - 1
    // - 999 = 5 and is the first event kept, 100 + 500 = "600".
    EXPECT_EQ(list.added(), 1005u);
    EXPECT_EQ(list.serial(999), 5u);
    EXPECT_EQ(list.at(999).eventTitle, "600");
    list.clear();
    list.add(events(1, 1));
    // clear() empties the rows but keeps the counter, so a serial remembered from before cannot
    // point to a new row.
    EXPECT_EQ(list.serial(0), 1005u);
}

// The selection belongs to the event, not to the position. Ten events put "8" at row 2, and five
// more on top move it to row 7.
TEST(CallbackEventList, TheSelectionMovesWithItsRowAndGoesWithIt) {
    CallbackEventList list;
    list.add(events(1, 10));
    list.select(2);
    ASSERT_NE(list.selectedEvent(), nullptr);
    EXPECT_EQ(list.selectedEvent()->eventTitle, "8");
    list.add(events(11, 5));
    EXPECT_EQ(list.selected(), 7u);
    EXPECT_EQ(list.selectedEvent()->eventTitle, "8");

    // 7 + 992 = 999, the last row below the cap, so the selection must survive this step and be
    // dropped by the next.
    list.add(events(100, 992));  // eight rows stay: the selected one is the last of them
    EXPECT_EQ(list.selected(), 999u);
    EXPECT_EQ(list.selectedEvent()->eventTitle, "8");
    list.add(events(2000, 1));  // now it leaves
    EXPECT_EQ(list.selected(), std::nullopt);
    EXPECT_EQ(list.selectedEvent(), nullptr);

    // A row past the end clears the selection; it is not moved to the nearest row.
    list.select(5000);
    EXPECT_EQ(list.selected(), std::nullopt);
    // A valid selection first, so that clear() has one to drop.
    list.select(0);
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.selected(), std::nullopt);
}

TEST(SoundThrottle, OneSoundPerTwoSecondsAcrossTheTickWrap) {
    struct Step {
        std::uint32_t tick;
        bool plays;
    };
    // The steps share one throttle, so their order matters. Elapsed time is the unsigned
    // difference: from 4294966000 to 200 is 1296 + 200 = 1496 ms. A refused sound does not restart
    // the interval, so 704 is measured from the first start and plays at exactly 2000 ms.
    const Step steps[] = {
        {4294966000u, true},   // the first sound always plays
        {4294967295u, false},  // 1295 ms later
        {200u, false},         // 1496 ms later, across the wrap
        {704u, true},          // 2000 ms after the last start
        {2204u, false},        // 1500 ms
        {3204u, true},         // 2500 ms
    };
    SoundThrottle throttle;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.tick);
        EXPECT_EQ(throttle.tryStart(step.tick), step.plays);
    }
}

TEST(FrameGeometry, PlaceButtonByAlignment) {
    const FrameRect design{0, 0, 800, 600};
    struct Case {
        FrameRect layout;
        FrameAlignment alignment;
        int width;
        int height;
        FramePoint expected;
    };
    // The first alignment number acts on x, the second on y. With 0 the design position stays.
    // With 2 the distance to the far edge stays, so a window 224 wider and 168 taller moves {760,
    // 550} to {984, 718}. A vertical 1 centres: (701 - 30) / 2 = 335, rounded down. A horizontal 1
    // leaves x as it was.
    const Case cases[] = {
        {{10, 5, 20, 20}, {0, 0}, 800, 600, {10, 5}},
        {{10, 5, 20, 20}, {0, 0}, 1200, 900, {10, 5}},
        {{760, 5, 20, 20}, {2, 0}, 800, 600, {760, 5}},
        {{760, 5, 20, 20}, {2, 0}, 1000, 600, {960, 5}},  // stays 40 px from the right edge
        {{10, 550, 60, 30}, {0, 2}, 800, 700, {10, 650}},
        {{760, 550, 20, 30}, {2, 2}, 1024, 768, {984, 718}},
        {{10, 550, 60, 30}, {0, 1}, 800, 701, {10, 335}},
        {{10, 5, 20, 20}, {1, 0}, 1000, 600, {10, 5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(placeButton(c.layout, c.alignment, c.width, c.height, design), c.expected)
            << c.layout.x << "," << c.layout.y << " in " << c.width << "x" << c.height;
    }
}

TEST(FrameGeometry, TheTopBandMovesAndTheCornerResizesUnlessMaximised) {
    struct Case {
        FramePoint point;
        bool maximised;
        FrameHit expected;
    };
    // The points sit on both sides of each limit. The band is 28 high, so y 27 is in it and 28 is
    // not. The corner is 16 by 16 in an 800 by 600 window, so it begins at {784, 584}, and x 783
    // misses it. Maximised, the band has a result of its own and the corner is ordinary client
    // area.
    const Case cases[] = {
        {{400, 0}, false, FrameHit::Caption},
        {{400, 27}, false, FrameHit::Caption},
        {{400, 28}, false, FrameHit::Client},
        {{400, 10}, true, FrameHit::MaximisedCaption},
        {{799, 599}, false, FrameHit::BottomRightCorner},
        {{784, 584}, false, FrameHit::BottomRightCorner},
        {{783, 599}, false, FrameHit::Client},
        {{799, 599}, true, FrameHit::Client},
        {{-1, 5}, false, FrameHit::Client},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hitTestFrame(c.point, 800, 600, 28, 16, 16, c.maximised), c.expected)
            << c.point.x << "," << c.point.y;
    }
}

// Texts with placeholders for the port, the reason and the count, short enough for whole suffixes
// to be compared.
app::StringTable errorTexts() {
    app::StringTable texts;
    texts.parse(
        "[IDS_CALLBACK_NOT_BOUND]\n\"not receiving on port %d: %s\"\n"
        "[IDS_CALLBACK_LOG_FAILED]\n\"log: %s\"\n"
        "[IDS_CALLBACK_EVENTS_LOST]\n\"%d lost\"\n");
    return texts;
}

TEST(NotifierErrorState, EachConditionShowsWhileItLastsAndAnnouncesOncePerStreak) {
    const app::StringTable texts = errorTexts();
    NotifierErrorState state;
    EXPECT_FALSE(state.any());
    EXPECT_EQ(state.suffix(texts), "");

    // The calls return true just when a streak begins, which is when the caller should announce
    // it. The reason contains "%s" on purpose: it must be inserted as it is and not be filled as a
    // further placeholder.
    EXPECT_TRUE(state.bindFailed(10110, "Address already in use %s"));
    EXPECT_FALSE(state.bindFailed(10110, "Address already in use %s"));
    EXPECT_EQ(state.suffix(texts), " - not receiving on port 10110: Address already in use %s");

    EXPECT_TRUE(state.logFailed("disk full", 0));
    EXPECT_FALSE(state.logFailed("disk full", 0));
    // Conditions that hold together are joined in a fixed order, the port before the log, each
    // with " - " in front.
    EXPECT_EQ(state.suffix(texts),
              " - not receiving on port 10110: Address already in use %s - log: disk full");

    // Each condition ends by its own success call; any() turns false when both are gone.
    state.bindSucceeded();
    state.logWorked(0);
    EXPECT_FALSE(state.any());
    EXPECT_TRUE(state.bindFailed(10111, "again"));  // a new streak
    state.bindSucceeded();

    // The argument is a running total, not the number lost since the last call. A higher total
    // than last time means a loss, an equal one ends the streak.
    EXPECT_FALSE(state.eventsLost(0));
    EXPECT_TRUE(state.eventsLost(5));
    EXPECT_FALSE(state.eventsLost(9));  // the same streak
    EXPECT_FALSE(state.eventsLost(9));  // it ends: nothing new was lost
    EXPECT_TRUE(state.eventsLost(12));  // a new one
    // The text shows the total of 12, not the 3 lost since the last call. The port error was
    // cleared above and no longer appears.
    EXPECT_EQ(state.suffix(texts), " - 12 lost");
}

// A log that fails in bursts is announced once; a new streak needs a minute of working log.
TEST(NotifierErrorState, ALogFailureIsAnnouncedAgainOnlyAfterAMinuteOfWorkingLog) {
    // announced is read for failures alone; in a working step its value has no effect.
    struct Step {
        std::uint32_t tick;
        bool works;
        bool announced;  // for a failure
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    constexpr std::uint32_t kMinute = NotifierErrorState::kLogRecoveryMs;
    // The limit is inclusive: a failure exactly one minute after the first success is announced,
    // one a millisecond earlier is not. A failure in between discards the time counted so far. In
    // the wrap case the sum passes 2^32 and unsigned arithmetic carries it round. In the last case
    // 1010 - 1000 looks like 10 ms, so the recovery already confirmed by the write at 1000 +
    // kMinute has to be remembered, not worked out again from the ticks.
    const Case cases[] = {
        {"bursts with one good row between",
         {{0, false, true},
          {100, false, false},
          {5000, true, false},
          {6000, false, false},
          {20000, true, false},
          {21000, false, false},
          {50000, true, false},
          {60000, false, false}}},
        {"a minute of working log, then failing anew",
         {{0, false, true},
          {1000, true, false},
          {1000 + kMinute - 1, true, false},
          {1000 + kMinute, false, true}}},
        {"a minute counted from the first success, without writes between",
         {{0, false, true},
          {1000, true, false},
          {1000 + kMinute, false, true},
          {1000 + kMinute + 1, false, false}}},
        {"a failure between restarts the minute",
         {{0, false, true},
          {1000, true, false},
          {30000, false, false},
          {31000, true, false},
          {31000 + kMinute - 1, false, false}}},
        {"across the tick's wrap",
         {{0xFFFFF000u, false, true}, {0xFFFFF100u, true, false}, {0xFFFFF100u + kMinute, false, true}}},
        // The failure comes a whole wrap of the tick later, 10 ms after the tick the log began
        // to work again.
        {"a quiet spell as long as the tick's wrap after a minute's writes",
         {{0, false, true}, {1000, true, false}, {1000 + kMinute, true, false}, {1010, false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each case, as streaks carry over from step to step.
        NotifierErrorState state;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.tick);
            if (step.works) {
                state.logWorked(step.tick);
                // One success ends the failing state at once, although the next announcement still
                // waits for the full minute. What is shown and what is announced follow separate
                // rules.
                EXPECT_FALSE(state.logFailing());
            } else {
                EXPECT_EQ(state.logFailed("disk full", step.tick), step.announced);
                EXPECT_TRUE(state.logFailing());
            }
        }
    }
}

TEST(BalloonText, TheAddressFillsTheTokenAndTheCutsKeepWholeCharacters) {
    // Just the %s is replaced. The %d in the pattern and the %n in the address stay as text, so
    // neither string may be used as a printf format.
    const BalloonText plain = makeBalloonText("Event from %s (%d)", "Callback", "10.0.0.1%n");
    EXPECT_EQ(plain.text, "Event from 10.0.0.1%n (%d)");
    EXPECT_EQ(plain.title, "Callback");

    // 255 units of text, then a character of two units: it does not fit whole, so it goes.
    const std::string emoji = "\xF0\x9F\x98\x80";
    const BalloonText cut =
        makeBalloonText(std::string(255, 'a') + "%s", std::string(63, 't') + emoji, emoji);
    EXPECT_EQ(cut.text, std::string(255, 'a'));
    EXPECT_EQ(cut.title, std::string(63, 't'));

    // Bytes that are not UTF-8 can arrive as an address. The test asks for a valid result and
    // leaves the replacement open.
    const BalloonText bad = makeBalloonText("from %s", "T", "\xFF\xFE");
    EXPECT_TRUE(foundation::isValidUtf8(bad.text));
}

TEST(CallbackDrag, TheBlockIsAKindThreeItemWithTheSiteAndTheTime) {
    CallbackEventInfo event;
    event.siteAddress = "192.168.0.9";
    event.sitePort = 10101;
    event.dateTime = foundation::DateTime(2020, 2, 29, 23, 59, 58);
    const std::vector<std::uint8_t> block = makeCallbackDragBlock(event);
    // Guards the begin() + 8 below, which would run past the end of a shorter block.
    ASSERT_GE(block.size(), 8u);
    const std::vector<std::uint8_t> header(block.begin(), block.begin() + 8);
    // The header is compared byte for byte as well as read back, since a change made to writer and
    // reader alike would still pass the round trip.
    EXPECT_EQ(header, (std::vector<std::uint8_t>{0x82, 0x00, 0x4B, 0xFF, 3, 0, 0, 0}));

    app::ConnectionItem receiver;
    ASSERT_TRUE(receiver.readFrom(block));
    // The cast gives null for an item of another kind, so it also checks which kind the reader
    // built.
    const auto* item = dynamic_cast<const app::ConnectionCallbackItem*>(receiver.getItem());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->_site.getName(), "Callback");
    EXPECT_EQ(item->_site.getAddress(), "192.168.0.9");
    // The event carries one port. It becomes the live port, and playback and setup follow as the
    // next two numbers.
    EXPECT_EQ(item->_site.getLivePort(), 10101);
    EXPECT_EQ(item->_site.getPlaybackPort(), 10102);
    EXPECT_EQ(item->_site.getSetupPort(), 10103);
    EXPECT_EQ(item->_site.getPassword(), "");
    EXPECT_EQ(item->_dateTime.date().word(), event.dateTime.date().word());
    EXPECT_EQ(item->_dateTime.time().word(), event.dateTime.time().word());
}

TEST(NotifierSettings, ThePortAndAutoRunAlwaysTheOthersByTheirFlags) {
    // Declared before the setup, so it is destroyed after it and the database file is no longer in
    // use when the folder goes.
    LogicFolder folder;
    app::SetupDefaults defaults;
    app::Setup setup(defaults);
    setup.open((folder.path() / "setup.db").string());
    setup.table().setInt("callback/Port", 20000);
    setup.table().setInt("callback/AutoRunnable", 1);
    setup.table().setInt("display/DateFormat", 3);
    setup.table().setInt("display/TimeFormat", 1);
    setup.table().setInt("display/Language", 1041);
    // Supplies the values of settings whose flag is not set. The 0 and 1033 expected below come
    // from here, not from the database.
    const NotifierSettings before;

    // This flag selects none of the display settings, yet the port and the auto-run are read,
    // since they do not depend on the flags.
    const NotifierSettings audio = readNotifierSettings(setup, 0x10000, before);
    EXPECT_EQ(audio.port, 20000);
    EXPECT_TRUE(audio.autoRun);
    EXPECT_EQ(audio.dateFormat, 0);
    EXPECT_EQ(audio.language, 1033);

    // The flag 0x2 covers the date and time formats but not the language. The call starts from
    // before again, so nothing carries over from the earlier result.
    const NotifierSettings display = readNotifierSettings(setup, 0x2, before);
    EXPECT_EQ(display.dateFormat, 3);
    EXPECT_EQ(display.timeFormat, 1);
    EXPECT_EQ(display.language, 1033);

    // -1 has all bits set and therefore selects every setting.
    const NotifierSettings all = readNotifierSettings(setup, -1, before);
    EXPECT_EQ(all.language, 1041);
    EXPECT_EQ(all.dateFormat, 3);
}

TEST(NotifierSettings, OnlyAPortARecorderCanSendToIsReceivedOn) {
    EXPECT_EQ(receivePort(10110), 10110);
    EXPECT_EQ(receivePort(65535), 65535);
    EXPECT_EQ(receivePort(0), std::nullopt);
    EXPECT_EQ(receivePort(-1), std::nullopt);
    // Cut to 16 bits this would be 10110, a usable port, so the range has to be checked before the
    // number is narrowed.
    EXPECT_EQ(receivePort(65536 + 10110), std::nullopt);
}

TEST(InstanceLock, OneHolderAtATimeAndTheLockGoesWithIt) {
    LogicFolder folder;
    const auto path = folder.path() / "torvo-callback2.lock";
    {
        InstanceLock first(path);
        EXPECT_TRUE(first.held());
        // Both objects live in one process, so the lock must exclude a second holder there too; a
        // POSIX record lock, which belongs to the process, would let it in.
        InstanceLock second(path);
        EXPECT_FALSE(second.held());
    }
    // The block's end destroyed the first holder, and that alone must free the lock for the same
    // path.
    InstanceLock again(path);
    EXPECT_TRUE(again.held());
    // A lock held elsewhere is a normal answer through held(); a path where no lock file can be
    // made is an error and throws.
    EXPECT_THROW(InstanceLock(folder.path() / "missing" / "x.lock"), InstanceLockException);
}

}  // namespace
}  // namespace notifier

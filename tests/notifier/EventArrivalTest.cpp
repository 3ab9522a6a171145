// What an arriving turn of events does, without the window: which events get rows and log
// records, when the turn sounds and when it is announced, and what the end still logs. The
// window's own tests drive the same table through datagrams and the inbox.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/StringTable.h"
#include "notifier/CallbackEventList.h"
#include "notifier/EventArrival.h"
#include "notifier/EventInbox.h"

namespace notifier {
namespace {

// Builds one event with the same recorder, port and time for all tests, so events differ only in
// type, title and address. The title tells the rows and log records apart, and the address shows
// up in the announcement.
CallbackEventInfo event(int type, const std::string& title, const std::string& address = "10.0.0.1") {
    CallbackEventInfo info;
    info.dvrName = "Recorder";
    info.siteAddress = address;
    info.sitePort = 10101;
    info.eventType = type;
    info.eventTitle = title;
    info.dateTime = foundation::DateTime(2011, 1, 16, 9, 5, 3);
    return info;
}

// count events of type 2 titled by their number from first on.
std::vector<CallbackEventInfo> numbered(int first, int count) {
    // The titles continue across calls: numbered(0, 1000) ends at "999" and numbered(1000, 500)
    // runs from "1000" to "1499".
    std::vector<CallbackEventInfo> events;
    for (int i = first; i < first + count; ++i) {
        events.push_back(event(2, std::to_string(i)));
    }
    return events;
}

std::vector<std::string> titles(int first, int count) {
    std::vector<std::string> all;
    for (int i = first; i < first + count; ++i) {
        all.push_back(std::to_string(i));
    }
    return all;
}

// Reads through event(), so it works both for records that refer to a row and for records that
// hold their own event. For the former it has to run before another turn moves the rows.
std::vector<std::string> loggedTitles(const std::vector<CallbackLog>& logs) {
    std::vector<std::string> all;
    for (const CallbackLog& log : logs) {
        all.push_back(log.event().eventTitle);
    }
    return all;
}

struct TurnCase {
    std::vector<CallbackEventInfo> events;
    bool onScreen;
    // Milliseconds on the injected clock.
    std::uint32_t now;
    // What the turn must answer.
    std::size_t added;
    bool sound;
    // Empty when the turn must not be announced.
    std::optional<std::string> balloonText;
    std::vector<std::string> logged;  // oldest first
};

struct ArrivalCase {
    const char* name;
    std::vector<TurnCase> turns;
    std::vector<std::string> rowsAfter;  // newest first; only the first rows when shorter
    std::size_t rowCount;
};

// The table's text still holds the placeholder, while the cases spell out the finished sentence,
// so filling in the address is tested too.
const char* const kArrivedFrom = "An event has arrived from %s.";

class EventArrivalTest : public ::testing::Test {
protected:
    // The two texts are parsed from a string here, so the expected announcement does not depend on
    // a language file.
    void SetUp() override {
        texts.parse(
            "[IDS_CALLBACK]\n\"Event notification\"\n"
            "[IDS_CALLBACK_ARRIVED_FROM]\n\"" +
            std::string(kArrivedFrom) + "\"\n");
    }

    app::StringTable texts;
};

TEST_F(EventArrivalTest, EachTurnGetsItsRowsSoundAnnouncementAndLogRecords) {
    // In the clock case 2500 is silent, 1500 ms after the sound at 1000. 3500 sounds again because
    // 2500 ms have passed since that sound; counted from the silent turn it would be only 1000 ms,
    // so a silent turn must not restart the wait. In the last case the turns at 1100 and 1200 are
    // silent but still announced, so the announcement does not depend on the sound.
    const std::vector<ArrivalCase> cases = {
        {"types from 100 on are dropped, the rest become rows newest first and are logged once",
         {{{event(1, "first", "10.0.0.5"), event(100, "not an event", "10.0.0.5"),
            event(17, "odd type", "10.0.0.6")},
           true,
           1000,
           2,
           true,
           std::nullopt,
           {"first", "odd type"}}},
         {"odd type", "first"},
         2},
        {"a turn of foreign types only does nothing, and leaves the sound to the next turn",
         {{{event(100, "a"), event(250, "b")}, false, 1000, 0, false, std::nullopt, {}},
          {{event(1, "c")}, true, 1100, 1, true, std::nullopt, {"c"}}},
         {"c"},
         1},
        {"the sound waits two seconds on the injected clock",
         {{{event(1, "a")}, true, 1000, 1, true, std::nullopt, {"a"}},
          {{event(1, "b")}, true, 2500, 1, false, std::nullopt, {"b"}},
          {{event(1, "c")}, true, 3500, 1, true, std::nullopt, {"c"}}},
         {"c", "b", "a"},
         3},
        {"the list keeps the latest thousand and a flood sounds once",
         {{numbered(0, 1000), true, 1000, 1000, true, std::nullopt, titles(0, 1000)},
          {numbered(1000, 500), true, 1010, 500, false, std::nullopt, titles(1000, 500)}},
         {"1499", "1498"},
         1000},
        {"announced only while not on screen, with the newest event's address",
         {{{event(1, "seen", "10.0.0.1")}, true, 1000, 1, true, std::nullopt, {"seen"}},
          {{event(1, "minimised", "10.0.0.2")},
           false,
           1100,
           1,
           false,
           "An event has arrived from 10.0.0.2.",
           {"minimised"}},
          {{event(1, "older", "10.0.0.3"), event(1, "hidden", "10.0.0.4")},
           false,
           1200,
           2,
           false,
           "An event has arrived from 10.0.0.4.",
           {"older", "hidden"}},
          {{event(1, "shown", "10.0.0.5")}, true, 1300, 1, false, std::nullopt, {"shown"}}},
         {"shown", "hidden", "older", "minimised", "seen"},
         5},
    };
    for (const ArrivalCase& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackEventList rows;
        // Rows and sound clock start afresh for each case and are shared by the turns within it.
        EventArrival arrival(rows, texts);
        for (std::size_t index = 0; index < c.turns.size(); ++index) {
            SCOPED_TRACE("turn " + std::to_string(index));
            const TurnCase& t = c.turns[index];
            const EventArrival::Turn turn = arrival.arrive(t.events, t.onScreen, t.now);
            EXPECT_EQ(turn.added, t.added);
            EXPECT_EQ(turn.sound, t.sound);
            // Stops the test on a mismatch, because the block below dereferences t.balloonText
            // whenever the turn has a balloon.
            ASSERT_EQ(turn.balloon.has_value(), t.balloonText.has_value());
            if (turn.balloon) {
                EXPECT_EQ(turn.balloon->text, *t.balloonText);
                EXPECT_EQ(turn.balloon->title, "Event notification");
            }
            // Logged before the next turn moves the rows, as the window does.
            EXPECT_EQ(loggedTitles(turn.logs), t.logged);
        }
        // The count is exact even where rowsAfter names only the top rows: in the flood case 1500
        // events arrive, 1000 rows remain and two titles are compared.
        EXPECT_EQ(rows.size(), c.rowCount);
        for (std::size_t row = 0; row < c.rowsAfter.size(); ++row) {
            EXPECT_EQ(rows.at(row).eventTitle, c.rowsAfter[row]) << "row " << row;
        }
    }
}

TEST_F(EventArrivalTest, ATurnsRecordsAreTheRowsEventsNotCopies) {
    CallbackEventList rows;
    EventArrival arrival(rows, texts);
    const EventArrival::Turn turn = arrival.arrive({event(1, "a"), event(2, "b")}, true, 1000);
    ASSERT_EQ(turn.logs.size(), 2u);
    // Rows are newest first and records oldest first, so the first record belongs to row 1.
    // Comparing addresses proves that the record refers to the row itself.
    EXPECT_EQ(&turn.logs[0].event(), &rows.at(1));
    EXPECT_EQ(&turn.logs[1].event(), &rows.at(0));
}

TEST_F(EventArrivalTest, AFullInboxTurnFitsTheRows) {
    CallbackEventList rows;
    EventArrival arrival(rows, texts);
    // The records refer to rows, so a list shorter than one batch would drop rows that this turn's
    // records still need. Reading title "0" below checks that the oldest event of the batch is
    // still in place.
    const EventArrival::Turn turn = arrival.arrive(numbered(0, EventInbox::kBatch), true, 1000);
    EXPECT_EQ(turn.added, EventInbox::kBatch);
    EXPECT_EQ(turn.logs.size(), EventInbox::kBatch);
    EXPECT_EQ(turn.logs.front().event().eventTitle, "0");
}

TEST(EventArrivalEnd, TheEndLogsWhatTheInboxStillHeldWithoutForeignTypes) {
    const std::vector<CallbackLog> logs =
        EventArrival::atEnd({event(1, "a"), event(2, "b"), event(100, "skipped"), event(99, "last")});
    EXPECT_EQ(loggedTitles(logs), (std::vector<std::string>{"a", "b", "last"}));
    // No row keeps them any more: each record holds its event.
    for (const CallbackLog& log : logs) {
        // The loop takes each record by reference, so this compares the address event() returns
        // with the record's own member.
        EXPECT_EQ(&log.event(), &log.info);
    }
}

}  // namespace
}  // namespace notifier

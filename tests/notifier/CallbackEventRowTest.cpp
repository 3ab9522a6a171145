// The texts of an event's row and the event type table.
#include <gtest/gtest.h>

#include <string>

#include "app/StringTable.h"
#include "foundation/Utf8.h"
#include "notifier/CallbackDatagram.h"
#include "notifier/CallbackEventRow.h"
#include "notifier/CallbackEventType.h"

namespace notifier {
namespace {

// Checks how an event becomes the five texts of a list row. A type number leads to a string key
// and an icon, the key to a text in the string table, and the date and time to a formatted text or
// a placeholder. Most tests build an event, by parsing a datagram or by setting fields, and pass
// it to makeCallbackEventRow with this small table, which holds texts for types 1 and 16 only.
app::StringTable typeTexts() {
    app::StringTable texts;
    texts.parse("[IDS_MOTION]\n\"Motion\"\n[IDS_NO_STORAGE]\n\"No storage\"\n");
    return texts;
}

TEST(CallbackEventType, MapsTheTableAndNothingElse) {
    struct Row {
        int type;
        const char* key;
        int icon;
    };
    // The known types have gaps, so the number is no index into this list. The other rows try both
    // sides of the known range, -1 and 17, a far value, and the smallest int, written as a
    // subtraction because 2147483648 does not fit an int.
    const Row rows[] = {{0, "IDS_SENSOR", 2},
                        {1, "IDS_MOTION", 3},
                        {4, "IDS_SMART_DISK_BAD", 7},
                        {8, "IDS_RECORD_DISK_FULL", 6},
                        {13, "IDS_PANIC", 1},
                        {15, "IDS_VIDEO_IN", 12},
                        {16, "IDS_NO_STORAGE", 9},
                        {17, "", 0},
                        {-1, "", 0},
                        {100, "", 0},
                        {-2147483647 - 1, "", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(callbackEventTypeKey(row.type), row.key);
        EXPECT_EQ(callbackEventTypeIcon(row.type), row.icon);
    }
}

TEST(CallbackEventRow, WorkedExampleGivesItsFiveTexts) {
    const CallbackEventInfo event =
        parseCallbackDatagram("Front Door,1,41,x,Cam 1,0,131793168,726071,192.168.0.5,10101,M", "127.0.0.1");
    const app::StringTable texts = typeTexts();
    struct Format {
        int date;
        int time;
        const char* text;
    };
    // One moment in three date formats. The hour is 11 on both the 12-hour and the 24-hour clock,
    // so only the AM suffix tells time format 0 from time format 1.
    for (const Format& format : {Format{0, 0, "2011-01-16 11:20:55 AM"}, Format{8, 1, "16/01/2011 11:20:55"},
                                 Format{5, 0, "01/16/2011 11:20:55 AM"}}) {
        const CallbackEventRow row = makeCallbackEventRow(event, texts, format.date, format.time);
        EXPECT_EQ(row.texts[0], "192.168.0.5");
        EXPECT_EQ(row.texts[1], "Front Door");
        EXPECT_EQ(row.texts[2], format.text);
        // Type 1 maps to IDS_MOTION, whose entry in the table is this text.
        EXPECT_EQ(row.texts[3], "Motion");
        EXPECT_EQ(row.texts[4], "Cam 1");
    }
}

TEST(CallbackEventRow, OutOfRangeDateOrTimeGivesThePlaceholder) {
    struct RowCase {
        std::uint32_t date;
        std::uint32_t time;
        bool formattable;
    };
    // Dates are packed as year << 16 | month << 8 | day and times as hour << 16 | minute << 8 |
    // second. Each failing time is one past its limit: hour 24, minute 60, second 60. The leap
    // year pair differs only in the year.
    const RowCase cases[] = {
        {0, 0, false},                            // an empty datagram
        {2011u << 16 | 255u << 8 | 1, 0, false},  // junk month
        {2011u << 16 | 2 << 8 | 29, 0, false},    // no 29 February in 2011
        {2012u << 16 | 2 << 8 | 29, 0, true},
        {2011u << 16 | 1 << 8 | 0, 0, false},
        {2011u << 16 | 1 << 8 | 1, 24u << 16, false},
        {2011u << 16 | 1 << 8 | 1, 60u << 8, false},
        {2011u << 16 | 1 << 8 | 1, 60u, false},
        {2011u << 16 | 12 << 8 | 31, 23u << 16 | 59u << 8 | 59u, true},
        {0xFFFFFFFF, 0, false},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.date) + " " + std::to_string(c.time));
        // fromWord takes the packed value as it is, which lets the test hold dates that no
        // calendar has.
        const foundation::DateTime value(foundation::Date::fromWord(c.date),
                                         foundation::Time::fromWord(c.time));
        EXPECT_EQ(isFormattableDateTime(value), c.formattable);
        const std::string text = callbackDateTimeText(value, 0, 1);
        if (c.formattable) {
            EXPECT_NE(text[0], '#');
        } else {
            // The placeholder shows both raw words in decimal, so two zero words give "#0 0" and
            // the values received stay readable.
            EXPECT_EQ(text, "#" + std::to_string(c.date) + " " + std::to_string(c.time));
        }
    }
}

// The cut counts UTF-16 units and keeps 255. For the name, 254 letters and one euro sign make 255,
// so the second sign goes. For the title, 253 letters and an emoji of two units make 255, so the
// "c" goes.
TEST(CallbackEventRow, DecodesAndCutsWithoutSplittingCharacters) {
    CallbackEventInfo event;
    // The byte 0xFF cannot occur in UTF-8; the row must show U+FFFD in its place.
    event.siteAddress = "10.0.0.\xff";
    event.dvrName = std::string(254, 'a') + "\xe2\x82\xac\xe2\x82\xac";  // 254 + two euro signs
    event.eventTitle = std::string(253, 'b') +
                       "\xf0\x9f\x98\x80"
                       "c";  // an emoji is two units
    event.eventType = 16;
    const app::StringTable texts = typeTexts();
    const CallbackEventRow row = makeCallbackEventRow(event, texts, 0, 0);
    EXPECT_EQ(row.texts[0], "10.0.0.\xef\xbf\xbd");
    EXPECT_EQ(row.texts[1], std::string(254, 'a') + "\xe2\x82\xac");
    EXPECT_EQ(row.texts[4], std::string(253, 'b') + "\xf0\x9f\x98\x80");
    EXPECT_EQ(row.texts[3], "No storage");
    // With Whole the same name keeps both euro signs, so the limit belongs to the default mode and
    // not to the decoding.
    const CallbackEventRow whole = makeCallbackEventRow(event, texts, 0, 0, RowTextCut::Whole);
    EXPECT_EQ(whole.texts[1], event.dvrName);
    for (const std::string& text : row.texts) {
        EXPECT_TRUE(foundation::isValidUtf8(text));
    }
}

TEST(CallbackEventRow, UnknownTypeHasNoText) {
    CallbackEventInfo event;
    event.eventType = 99;
    EXPECT_EQ(makeCallbackEventRow(event, typeTexts(), 0, 0).texts[3], "");
}

}  // namespace
}  // namespace notifier

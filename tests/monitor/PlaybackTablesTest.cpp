// What the main window makes of the control's playback answers before a panel or menu sees
// them: event icons, storage texts, the storage menu's choice and numbering, and calendar days.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/StringTable.h"
#include "control/automation/OleDate.h"
#include "foundation/Exception.h"
#include "monitor/PlaybackTables.h"
#include "monitor/StorageChoice.h"

namespace monitor {
namespace {

using foundation::Date;
using foundation::DateTime;

// Feeds small tables of inputs to the lookups and the storage choice, and compares what comes back
// with expected values written out by hand. The menu texts come from string tables parsed out of
// literals, so the expected strings don't depend on any installed language. Each table row carries
// a name or its input into the failure message, since one loop runs them all. The storage tests
// give a list to a choice first and then query it, because selection, numbering and marks all
// follow from that list.
app::StringTable languageOf(std::string_view file) {
    app::StringTable texts;
    texts.parse(file);
    return texts;
}

const app::StringTable& storageTexts() {
    // Parsed once, at the first call, and kept for the whole run, so the returned reference stays
    // valid in every test that uses it.
    static const app::StringTable texts = languageOf(
        "[IDS_RECORD_STORAGE]\n\"<record>\"\n[IDS_READONLY_STORAGE]\n\"<read-only>\"\n"
        "[IDS_ARCHIVE_STORAGE]\n\"<archive>\"\n[IDS_UNKNOWN_STORAGE]\n\"<unknown>\"\n");
    return texts;
}

TEST(EventIcons, EachEventTypeGetsItsIconAndAnythingElseTheFirst) {
    // The types with an icon of their own are single bits, and the mapping isn't monotonic: 16
    // gives 6 while 32 gives 5. A combination such as 3 (1 and 2 together) matches no single type
    // and falls back to icon 0, as do 0, -1, 64 and 128.
    const std::vector<std::pair<std::int32_t, int>> cases = {
        {1, 2}, {2, 1}, {4, 3}, {8, 4}, {16, 6}, {32, 5}, {64, 0}, {0, 0}, {3, 0}, {-1, 0}, {128, 0},
    };
    for (const auto& [type, icon] : cases) {
        EXPECT_EQ(eventIcon(type), icon) << "event type " << type;
    }
}

TEST(StorageTypes, EachTypeGetsItsKeyAndAnyOtherTheUnknownOne) {
    // Just 0, 1 and 2 have their own key. The value right after them, a negative one and a far one
    // all have to end at the unknown key.
    const std::vector<std::pair<std::int32_t, std::string_view>> cases = {
        {0, "IDS_RECORD_STORAGE"},  {1, "IDS_READONLY_STORAGE"}, {2, "IDS_ARCHIVE_STORAGE"},
        {3, "IDS_UNKNOWN_STORAGE"}, {-1, "IDS_UNKNOWN_STORAGE"}, {99, "IDS_UNKNOWN_STORAGE"},
    };
    for (const auto& [type, key] : cases) {
        EXPECT_EQ(storageTypeKey(type), key) << "type " << type;
    }
    // Covers the second step, from key to text: type 2 gives IDS_ARCHIVE_STORAGE, which this table
    // turns into "<archive>".
    EXPECT_EQ(storageTypeText(2, storageTexts()), "<archive>");
}

TEST(StorageMenu, TheLastRecordStorageIsChosenAndReadOnlyStoragesAreNumberedInListOrder) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> types;
        std::size_t chosen;
        std::vector<std::string> items;
        bool menuEnabled;
    };
    // Numbers count the read-only storages alone, not list positions: types 1, 0, 1 give
    // "<read-only> 1" and "<read-only> 2" although the second stands at index 2. With types 0, 1,
    // 0, 2 the record storages are at 0 and 2, so index 2 is chosen. A single entry leaves nothing
    // to choose, hence the disabled menu.
    const std::vector<Case> cases = {
        {"one storage", {1}, 0, {"<read-only> 1"}, false},
        {"read-only, record, read-only", {1, 0, 1}, 1, {"<read-only> 1", "<record>", "<read-only> 2"}, true},
        {"no record storage: the first", {2, 1, 3}, 0, {"<archive>", "<read-only> 1", "<unknown>"}, true},
        {"two record storages: the last",
         {0, 1, 0, 2},
         2,
         {"<record>", "<read-only> 1", "<record>", "<archive>"},
         true},
        {"an unknown type", {7, 1}, 0, {"<unknown>", "<read-only> 1"}, true},
    };
    for (const Case& c : cases) {
        std::vector<StorageEntry> entries;
        for (std::size_t i = 0; i < c.types.size(); ++i) {
            // The identifier repeats the position, so the check on the current identifier shows
            // that it belongs to the chosen index.
            entries.push_back({"storage" + std::to_string(i), c.types[i]});
        }
        StorageChoice choice;
        choice.setList(entries);
        EXPECT_EQ(choice.selected(), c.chosen) << c.name;
        EXPECT_EQ(choice.current().id, "storage" + std::to_string(c.chosen)) << c.name;
        EXPECT_EQ(choice.isMenuEnabled(), c.menuEnabled) << c.name;
        std::vector<std::string> items;
        for (std::size_t i = 0; i < choice.entries().size(); ++i) {
            items.push_back(choice.itemText(i, storageTexts()));
            EXPECT_EQ(choice.itemState(i), i == c.chosen ? 6 : 0) << c.name << ", item " << i;
        }
        // Comparing the whole vector also catches a missing or an extra item.
        EXPECT_EQ(items, c.items) << c.name;
    }
}

TEST(StorageMenu, TheNumbersStayAfterALanguageChangeAndAChoice) {
    StorageChoice choice;
    choice.setList({{"a", 1}, {"b", 0}, {"c", 1}});
    // The list alone would choose index 1, its only record storage; this moves the choice to a
    // read-only one.
    choice.select(2);
    // The table is passed with each text request, so the same choice answers in another language
    // without its list being set again. Two keys are enough, as the list holds only types 0 and 1.
    const app::StringTable other =
        languageOf("[IDS_RECORD_STORAGE]\n\"Aufnahme\"\n[IDS_READONLY_STORAGE]\n\"Nur lesen\"\n");
    EXPECT_EQ(choice.itemText(0, other), "Nur lesen 1");
    EXPECT_EQ(choice.itemText(1, other), "Aufnahme");
    // Still 2: the number comes from the place among the read-only storages, whichever item is
    // selected.
    EXPECT_EQ(choice.itemText(2, other), "Nur lesen 2");
    EXPECT_EQ(choice.current().id, "c");
    EXPECT_EQ(choice.itemState(2), kStorageItemMarked);
    EXPECT_EQ(choice.itemState(1), kStorageItemUnmarked);
}

TEST(StorageMenu, AnEmptyIdentifierIsListedAndANewListChoosesAfresh) {
    StorageChoice choice;
    // An empty identifier is a valid entry, and as the record storage here it is even the chosen
    // one.
    choice.setList({{"", 0}, {"x", 1}});
    EXPECT_EQ(choice.entries().size(), 2u);
    EXPECT_EQ(choice.current().id, "");
    choice.select(1);
    // The earlier selection of "x" doesn't count any more; "z" is chosen because it is the record
    // storage of the new list.
    choice.setList({{"y", 1}, {"z", 0}});
    EXPECT_EQ(choice.selected(), 1u);
    EXPECT_EQ(choice.current().id, "z");
}

TEST(StorageMenu, AnEmptyListHasNoCurrentStorageAndNoIndexOutsideTheListIsChosen) {
    StorageChoice choice;
    choice.setList({});
    EXPECT_TRUE(choice.empty());
    EXPECT_FALSE(choice.isMenuEnabled());
    EXPECT_THROW(choice.current(), foundation::Exception);
    choice.setList({{"a", 0}, {"b", 1}});
    // Two entries allow the indexes 0 and 1, so 2 is the first one outside.
    EXPECT_THROW(choice.select(2), foundation::Exception);
    EXPECT_THROW(choice.itemText(2, storageTexts()), foundation::Exception);
    // The refused selection leaves the earlier choice in place.
    EXPECT_EQ(choice.selected(), 0u);
}

TEST(CalendarDays, DaysAreOrderedOnceEachAndValuesWithoutACalendarFormAreLeftOut) {
    struct Case {
        const char* name;
        std::vector<DateTime> times;
        std::set<Date> days;
    };
    // The time of day is dropped: 8:00 and 0:00 on 9 May make one day, and 23:59:59 on 1 May stays
    // on 1 May. An unset value is skipped without losing the days around it.
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"out of order, a day twice",
         {DateTime(2013, 5, 9, 8, 0, 0), DateTime(2013, 5, 1, 23, 59, 59), DateTime(2013, 5, 9, 0, 0, 0)},
         {Date(2013, 5, 1), Date(2013, 5, 9)}},
        {"an unset value among days",
         {DateTime::unset(), DateTime(2012, 12, 31, 0, 0, 0)},
         {Date(2012, 12, 31)}},
        {"only unset values", {DateTime::unset(), DateTime::unset()}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(calendarDays(std::span<const DateTime>(c.times)), c.days) << c.name;
    }
}

TEST(CalendarDays, TheControlsDatesAreConvertedAndThoseOutOfRangeLeftOut) {
    // 41395 is 2013-05-01; 41395.75 its 18:00; 1e9 lies beyond the year 9999.
    const std::vector<velmora::OleDate> dates = {41395.75, 41396.0, 1e9, 41395.0, -1e9};
    const std::set<Date> days = calendarDays(std::span<const velmora::OleDate>(dates));
    // Five values leave two days: 41395.75 and 41395.0 both fall on 1 May, 41396.0 is 2 May, and
    // 1e9 and -1e9 are dropped.
    EXPECT_EQ(days, (std::set<Date>{Date(2013, 5, 1), Date(2013, 5, 2)}));
}

}  // namespace
}  // namespace monitor

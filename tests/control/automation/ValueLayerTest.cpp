/*
 * Pins down the conversions between the control's own values and what an automation host sees: OLE
 * dates, integers and texts taken from Variants, array elements and texts received from a
 * recorder. Dates and recorder texts run through tables of named cases, the date table in both
 * directions. The common rule is that a value without an exact place in the target type is refused
 * or reported as unset, while damaged text is repaired and delivered.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "control/DataObjects.h"
#include "control/automation/Coerce.h"
#include "control/automation/OleDate.h"
#include "control/automation/Variant.h"

namespace velmora {
namespace {

using foundation::DateTime;

struct DateCase {
    const char* name;
    DateTime value;
    // Empty when the calendar value has no OLE form; the test then expects toOleDate() to refuse
    // it.
    std::optional<double> date;
};

// gtest finds this through the type's namespace and prints the case name in place of raw bytes.
void PrintTo(const DateCase& c, std::ostream* os) {
    *os << c.name;
}

class OleDateTable : public testing::TestWithParam<DateCase> {};

TEST_P(OleDateTable, ConvertsBothWays) {
    const DateCase& c = GetParam();
    const std::optional<OleDate> date = toOleDate(c.value);
    ASSERT_EQ(date.has_value(), c.date.has_value());
    // Both sides are empty here, so there is nothing to convert back.
    if (!date) {
        return;
    }
    EXPECT_DOUBLE_EQ(*date, *c.date);
    const DateTime back = dateTimeOf(*date);
    EXPECT_TRUE(back.equals(c.value))
        << back.getYear() << "-" << back.getMonth() << "-" << back.getDay() << " " << back.getHour() << ":"
        << back.getMinute() << ":" << back.getSecond();
}

// Days count from 1899-12-30, so 1 January 1900 is 2. Before the epoch the whole part counts
// backwards while the fraction still runs forward through the day: noon on 29 December 1899 is day
// -1 with fraction .5, written -1.5. Years below 100 and impossible calendar days have no date.
INSTANTIATE_TEST_SUITE_P(
    Dates, OleDateTable,
    testing::Values(DateCase{"Epoch", DateTime(1899, 12, 30, 0, 0, 0), 0.0},
                    DateCase{"NewYear1900", DateTime(1900, 1, 1, 0, 0, 0), 2.0},
                    DateCase{"NoonBeforeEpoch", DateTime(1899, 12, 29, 12, 0, 0), -1.5},
                    DateCase{"LastSecond", DateTime(9999, 12, 31, 23, 59, 59), 2958465.0 + 86399.0 / 86400.0},
                    DateCase{"FirstDay", DateTime(100, 1, 1, 0, 0, 0), -657434.0},
                    DateCase{"Year99", DateTime(99, 12, 31, 0, 0, 0), std::nullopt},
                    DateCase{"Unset", DateTime(), std::nullopt},
                    DateCase{"Month13", DateTime(2020, 13, 1, 0, 0, 0), std::nullopt},
                    DateCase{"February30", DateTime(2021, 2, 30, 0, 0, 0), std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(OleDate, TimeBuiltInFloatingPointReadsItsOwnSecond) {
    // 12:00:05 summed the way a host script builds it lands a hair below the second.
    const double date = 45000.0 + 12.0 / 24.0 + 5.0 / 86400.0;
    const DateTime value = dateTimeOf(date);
    EXPECT_EQ(value.getHour(), 12);
    EXPECT_EQ(value.getMinute(), 0);
    EXPECT_EQ(value.getSecond(), 5);
    // Just below midnight rounds up into the next day, on both sides of the epoch.
    EXPECT_TRUE(dateTimeOf(1.0 - 1e-9).equals(DateTime(1899, 12, 31, 0, 0, 0)));
    // The value is -1.999999999: day -1, 29 December, with nearly the whole day gone. Rounding to
    // the second carries it forward to the 30th, not back to the 28th.
    EXPECT_TRUE(dateTimeOf(-1.0 - (1.0 - 1e-9)).equals(DateTime(1899, 12, 30, 0, 0, 0)));
}

TEST(OleDate, ValuesWithoutCalendarFormAreUnset) {
    // -657434 is the first valid day and 2958465 the last, so the two plain numbers lie one day
    // outside each end. NaN, infinity and 1e300 would not survive a conversion to a whole day
    // number.
    for (double date : {std::nan(""), double(INFINITY), -657435.0, 2958466.0, 1e300}) {
        EXPECT_TRUE(dateTimeOf(date).isUnset()) << date;
    }
}

TEST(Coerce, IntegersConvertOnlyWhenTheyFit) {
    // The lowest I2 still fits; the range check must include its bounds, as it does for the
    // largest UI4 below.
    EXPECT_EQ(coerce::toI2(Variant::i4(-32768)), std::optional<std::int16_t>(-32768));
    EXPECT_FALSE(coerce::toI2(Variant::i4(40000)).has_value());
    EXPECT_FALSE(coerce::toUI4(Variant::i4(-1)).has_value());
    EXPECT_EQ(coerce::toUI4(Variant::i8(0xFFFFFFFF)), std::optional<std::uint32_t>(0xFFFFFFFFu));
    // Texts and reals are refused for integers even when their value would fit, so 1.0 does not
    // pass as 1.
    EXPECT_FALSE(coerce::toI4(Variant::str("1")).has_value());
    EXPECT_FALSE(coerce::toI4(Variant::r8(1.0)).has_value());
    EXPECT_EQ(coerce::toI4(Variant::boolean(true)), std::optional<std::int32_t>(-1));
    EXPECT_EQ(coerce::toDate(Variant::r8(2.5)), std::optional<double>(2.5));
    // An empty Variant counts as empty text, while a text with a NUL inside ends there.
    EXPECT_EQ(coerce::toText(Variant()), std::optional<std::string>(""));
    EXPECT_EQ(coerce::toText(Variant::str(std::string("ab\0cd", 5))), std::optional<std::string>("ab"));
}

TEST(SafeArray, KeepsItsElementTypeAndItsObjects) {
    auto array =
        makeRef<SafeArray>(VarType::Date, std::vector<Variant>{Variant::date(1.0), Variant::date(2.0)});
    // Refused for its type, as a Date array takes Dates only. The next put fails on its index: two
    // elements end at 1.
    EXPECT_FALSE(array->put(0, Variant::i4(3)));
    EXPECT_FALSE(array->put(2, Variant::date(3.0)));
    EXPECT_TRUE(array->put(1, Variant::date(3.0)));
    EXPECT_EQ(array->at(1).real(), std::optional<double>(3.0));
}

// Texts from a recorder reach the host repaired, and limits cut whole characters.
struct TextCase {
    const char* name;
    std::string received;
    std::string delivered;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class RecorderTextTable : public testing::TestWithParam<TextCase> {};

TEST_P(RecorderTextTable, ReachesTheFaceAsValidUtf8) {
    auto info = makeRef<ComTextInInfo>();
    info->setText(GetParam().received);
    EXPECT_EQ(info->Text(), GetParam().delivered);
    Variant text;
    // Reads the same text by its member number, so both ways out are known to give the repaired
    // form.
    ASSERT_EQ(info->get(3, text), HResult::Ok);
    EXPECT_EQ(*text.text(), GetParam().delivered);
}

// U+FFFD, the Unicode replacement character, as UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

// A cut-off sequence becomes one replacement, but C0 AF becomes two, because C0 can never start a
// character and AF is then a stray continuation byte. The literal is split before "B" since B
// would otherwise be read as part of the hex escape. The limit of 63 counts UTF-16 units: the euro
// sign takes three bytes but one unit, so it fits as the 63rd and the "y" after it is dropped.
INSTANTIATE_TEST_SUITE_P(
    Texts, RecorderTextTable,
    testing::Values(TextCase{"Plain", "PLATE 12", "PLATE 12"},
                    TextCase{"Truncated", "AB\xE2\x82", "AB" + kReplacement},
                    TextCase{"Overlong",
                             "A\xC0\xAF"
                             "B",
                             "A" + kReplacement + kReplacement + "B"},
                    // 61 units and a pair: the pair would end at unit 63, so it stays.
                    TextCase{"PairAtLimit", std::string(61, 'x') + "\xF0\x9F\x98\x80",
                             std::string(61, 'x') + "\xF0\x9F\x98\x80"},
                    // 62 units and a pair: the pair would need units 63 and 64 and is cut whole.
                    TextCase{"PairOverLimit", std::string(62, 'x') + "\xF0\x9F\x98\x80",
                             std::string(62, 'x')},
                    TextCase{"ThreeByteAtLimit",
                             std::string(62, 'x') + "\xE2\x82\xAC"
                                                    "y",
                             std::string(62, 'x') + "\xE2\x82\xAC"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(RecorderText, SystemDescriptionStopsAtItsEndAndIsRepaired) {
    network::RemoteSystemInfo record;
    // The byte FF never occurs in UTF-8, so it has to come out as one replacement character.
    std::string text = "DVR \xFF";
    std::copy(text.begin(), text.end(), record.text);
    auto info = makeRef<ComRemoteSystemInfo>();
    info->setInfo(record);
    EXPECT_EQ(info->Description(), "DVR " + kReplacement);
    // A description that fills all 32 bytes has no terminator of its own.
    std::fill(std::begin(record.text), std::end(record.text), 'D');
    // The field's size has to bound the read here, or the description would run on into whatever
    // follows it in memory.
    info->setInfo(record);
    EXPECT_EQ(info->Description(), std::string(32, 'D'));
}

}  // namespace
}  // namespace velmora

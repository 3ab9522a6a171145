// The datagram parser as a table of sent bytes and the record they must give.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "notifier/CallbackDatagram.h"

namespace notifier {
namespace {

// Runs the datagram parser over a table of raw byte strings and compares each parsed field with an
// expected record. The table covers separators, blanks, number limits and the 0x1F byte. Two
// further tests check the calendar reading of the packed date and time words, and the length
// limit. Rows are independent of one another, so a new case needs only a new entry.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Rows fill this by position, so the order of the members matters. Members a row leaves out keep
// these defaults, which are also what the parser must give for fields missing from the datagram.
// The fourth datagram field, "x" in the rows, has no member here.
struct Expected {
    std::string name{};
    std::int32_t type = 0;
    // One more than the number sent: 41 gives 42 and -1 gives 0. At the maximum it stays there
    // instead of overflowing. A missing field gives 0, but a field without digits reads as 0 and
    // so gives 1.
    std::int32_t id = 0;
    std::string title{};
    std::int32_t channel = 0;
    std::uint32_t date = 0;
    std::uint32_t time = 0;
    std::string address{};
    std::int32_t sitePort = 0;
    std::string mac{};
};

struct Case {
    const char* what;
    // A std::string rather than a C string, so that a row can carry a zero byte with an explicit
    // length.
    std::string bytes;
    Expected expected;
};

std::vector<Case> cases() {
    const std::string example =
        "Front Door,1,41,x,Cam 1,0,131793168,726071,192.168.0.5,10101,00-11-22-33-44-55";
    const Expected exampleRecord{
        "Front Door", 1, 42, "Cam 1", 0, 131793168, 726071, "192.168.0.5", 10101, "00-11-22-33-44-55"};
    // Literals with \x1f are split where a hex digit follows, because the escape would otherwise
    // swallow it: "\x1fB" is one escape, not 0x1F and a B.
    return {
        {"worked example", example, exampleRecord},
        {"one blank is an empty name", " ,5", {"", 5}},
        {"two blanks stay", "  ,5", {"  ", 5}},
        {"a run of commas is one separator", "A,,3", {"A", 3}},
        {"leading commas are skipped", ",,,A,3", {"A", 3}},
        {"zero bytes", "", {}},
        {"commas only", ",,,,,", {}},
        {"id -1 gives 0", "A,1,-1", {"A", 1, 0}},
        {"missing id gives 0", "A,1", {"A", 1, 0}},
        {"time keeps its low 24 bits",
         "A,1,1,x,T,0,0," + std::to_string(0x7F0B1437),
         {"A", 1, 2, "T", 0, 0, 0x0B1437}},
        {"0x1F in the name is a comma",
         "A\x1f"
         "B,1",
         {"A,B", 1}},
        {"0x1F alone as the name", "\x1f,1", {",", 1}},
        {"0x1F in the title is a comma",
         "A,1,1,x,C\x1f"
         "D",
         {"A", 1, 2, "C,D"}},
        {"0x1F in the address stays",
         "A,1,1,x,T,0,0,0,1\x1f"
         "2,7,M\x1f",
         {"A", 1, 2, "T", 0, 0, 0,
          "1\x1f"
          "2",
          7, "M\x1f"}},
        {"a zero byte ends the text", std::string("A,1,1\0,x,T", 11), {"A", 1, 2}},
        {"too large saturates", "A,2147483648", {"A", kMax}},
        {"too small saturates", "A,-2147483649", {"A", kMin}},
        {"thirty digits saturate", "A,123456789012345678901234567890", {"A", kMax}},
        {"id at the maximum stays", "A,1,2147483647", {"A", 1, kMax}},
        {"id past the maximum stays", "A,1,99999999999", {"A", 1, kMax}},
        {"blanks and a plus sign", "A,\t+5", {"A", 5}},
        {"digits up to a letter", "A,12abc", {"A", 12}},
        {"no digits", "A,abc,abc", {"A", 0, 1}},
        {"a twelfth field is ignored", example + ",extra", exampleRecord},
        {"negative date kept as sent", "A,1,1,x,T,0,-1,0", {"A", 1, 2, "T", 0, 0xFFFFFFFF, 0}},
    };
}

TEST(CallbackDatagram, ParsesEachCaseOfTheTable) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const CallbackEventInfo event = parseCallbackDatagram(c.bytes, "127.0.0.1");
        const Expected& e = c.expected;
        EXPECT_EQ(event.dvrName, e.name);
        EXPECT_EQ(event.eventType, e.type);
        EXPECT_EQ(event.eventID, e.id);
        EXPECT_EQ(event.eventTitle, e.title);
        EXPECT_EQ(event.channel, e.channel);
        // The packed words are compared, not calendar fields, because some rows hold values that
        // are no date, such as -1 kept as 0xFFFFFFFF.
        EXPECT_EQ(event.dateTime.date().word(), e.date);
        EXPECT_EQ(event.dateTime.time().word(), e.time);
        EXPECT_EQ(event.siteAddress, e.address);
        EXPECT_EQ(event.sitePort, e.sitePort);
        EXPECT_EQ(event.siteMACAddress, e.mac);
        EXPECT_EQ(event.fromIP, "127.0.0.1");
    }
}

TEST(CallbackDatagram, WorkedExampleGivesTheCalendarFields) {
    const CallbackEventInfo event =
        parseCallbackDatagram("Front Door,1,41,x,Cam 1,0,131793168,726071,192.168.0.5,10101,M", "10.0.0.1");
    // 131793168 is 0x07DB0110: 0x07DB is 2011, then month 1 and day 0x10, or 16. 726071 is
    // 0x0B1437: hour 11, minute 20, second 55.
    EXPECT_EQ(event.dateTime.getYear(), 2011);
    EXPECT_EQ(event.dateTime.getMonth(), 1);
    EXPECT_EQ(event.dateTime.getDay(), 16);
    EXPECT_EQ(event.dateTime.getHour(), 11);
    EXPECT_EQ(event.dateTime.getMinute(), 20);
    EXPECT_EQ(event.dateTime.getSecond(), 55);
}

TEST(CallbackDatagram, ReadsAtMost1023Bytes) {
    // The last field of a longer text would be cut at byte 1023, never read past.
    std::string text = "A,1,1,x," + std::string(1200, 't');
    const CallbackEventInfo event = parseCallbackDatagram(text, "");
    // The prefix "A,1,1,x," takes 8 of the 1023 bytes, so 1015 of the 1200 letters remain.
    EXPECT_EQ(event.eventTitle.size(), 1023u - 8u);
}

}  // namespace
}  // namespace notifier

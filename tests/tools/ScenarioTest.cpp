/*
 * Checks how applySwitches turns a comma-separated text into the fields of a Scenario. One table
 * pairs accepted texts with a condition on the result, a second lists texts that must be refused,
 * and the last test applies two texts in a row. Each row starts from a new Scenario, so one row
 * cannot hide the effect of another. The refusals also show that a text takes effect as a whole or
 * not at all.
 */
#include "tools/recsim/Scenario.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace recsim {
namespace {

struct GoodCase {
    const char* text;
    // A condition, not a complete expected Scenario, so a row names just the fields that matter to
    // its switch.
    std::function<bool(const Scenario&)> holds;
};

TEST(Scenario, ReadsEverySwitch) {
    // Rows for the same switch show its different forms. Lengths may be decimal or hexadecimal:
    // 1048577 and 0x100001 are the same number. A bare "silence" sets silentNow, while one with
    // seconds sets silenceAfter instead. "unterminated-string" gives Moment::kLoggedIn both alone
    // and with "fin".
    const GoodCase cases[] = {
        {"protocol-name=QBNX", [](const Scenario& s) { return s.protocolName == "QBNX"; }},
        {"version=2", [](const Scenario& s) { return s.version == 2 && !s.compatible; }},
        {"version=-1,compatible", [](const Scenario& s) { return s.version == -1 && s.compatible == true; }},
        {"compatible=no", [](const Scenario& s) { return s.compatible == false; }},
        {"channel-full", [](const Scenario& s) { return s.channelFull; }},
        {"login-code=0", [](const Scenario& s) { return s.loginCode == 0; }},
        {"login-code=5", [](const Scenario& s) { return s.loginCode == 5; }},
        {"silence", [](const Scenario& s) { return s.silentNow && !s.silenceAfter; }},
        {"silence=2.5", [](const Scenario& s) { return !s.silentNow && s.silenceAfter == 2.5; }},
        {"payload-length=0x100000", [](const Scenario& s) { return s.payloadLength == 0x100000; }},
        {"payload-length=1048577", [](const Scenario& s) { return s.payloadLength == 0x100001; }},
        {"payload-length=-1", [](const Scenario& s) { return s.payloadLength == -1; }},
        {"payload-length=0xFFFFFFFF", [](const Scenario& s) { return s.payloadLength == 0xFFFFFFFF; }},
        {"bad-magic", [](const Scenario& s) { return s.badMagic == Moment::kLoggedIn; }},
        {"bad-magic=handshake", [](const Scenario& s) { return s.badMagic == Moment::kHandshake; }},
        {"cut-fin", [](const Scenario& s) { return s.cutFin; }},
        {"unterminated-string", [](const Scenario& s) { return s.unterminatedString == Moment::kLoggedIn; }},
        {"unterminated-string=fin",
         [](const Scenario& s) { return s.unterminatedString == Moment::kLoggedIn; }},
        {"unterminated-string=handshake",
         [](const Scenario& s) { return s.unterminatedString == Moment::kHandshake; }},
        {"option-length=2:4,option-length=3:0",
         [](const Scenario& s) { return s.optionLength.at(2) == 4 && s.optionLength.at(3) == 0; }},
        {"option-slack=5:3", [](const Scenario& s) { return s.optionSlack.at(5) == 3; }},
        {"profile-count=20", [](const Scenario& s) { return s.profileCount == 20; }},
        {"all-profiles", [](const Scenario& s) { return s.allProfiles; }},
        {"no-option=4,no-option=13",
         [](const Scenario& s) {
             // The switch names one option at a time, so repeating it builds up the set.
             return s.omittedOptions == std::set<int>{4, 13};
         }},
        {"product=204,no-option=5",
         [](const Scenario& s) { return s.productCode == 204u && s.omittedOptions.contains(5); }},
        {"slow-reader", [](const Scenario& s) { return s.slowReader; }},
        {"fin=-3:going: away:65535",
         [](const Scenario& s) {
             // The reason ends at the first colon and the value begins after the last one, so the
             // text between them may contain a colon itself.
             return s.fin && s.fin->reason == -3 && s.fin->text == "going: away" && s.fin->value == 65535;
         }},
        {"fin=1::0", [](const Scenario& s) { return s.fin && s.fin->text.empty(); }},
        {"unknown-type=300,unknown-type=8",
         [](const Scenario& s) {
             // The types keep the order in which they were given; 300 is not sorted behind 8.
             return s.unknownTypes == std::vector<int>{300, 8};
         }},
        {"close-after=0", [](const Scenario& s) { return s.closeAfter == 0.0; }},
        {"reset-after=1.5", [](const Scenario& s) { return s.resetAfter == 1.5; }},
        {"probe-every=0.05", [](const Scenario& s) { return s.probeEvery == 0.05; }},
    };
    for (const GoodCase& c : cases) {
        Scenario scenario;
        // A throw ends the whole test here, since the condition below would then judge a scenario
        // that the switches never shaped.
        ASSERT_NO_THROW(applySwitches(scenario, c.text)) << c.text;
        EXPECT_TRUE(c.holds(scenario)) << c.text;
    }
}

TEST(Scenario, RefusesBadTextsAndKeepsTheScenarioAsItWas) {
    // Many rows lie one step outside a range: 256 and -1 for login-code, 128 for version, 65536
    // for the value of fin. A protocol name of three or five characters is refused, as four are
    // needed. "fin=1:text" lacks the second colon and so has no value. Zero is refused for
    // probe-every, though close-after accepts it above.
    const char* bad[] = {
        "",
        "login-code=4,",
        ",login-code=4",
        "no-such-switch",
        "login-code",
        "login-code=256",
        "login-code=-1",
        "login-code=4x",
        "login-code=",
        "protocol-name=QBN",
        "protocol-name=QBNPX",
        "version=128",
        "compatible=maybe",
        "channel-full=yes",
        "payload-length=0x100000000",
        "payload-length=-2147483649",
        "bad-magic=later",
        "unterminated-string=logged-in",
        "option-length=2",
        "option-length=2:65536",
        "option-slack=256:1",
        "profile-count=256",
        "product=4294967296",
        "fin=1:text",
        "fin=128:x:0",
        "fin=1:x:65536",
        "unknown-type=65536",
        "close-after=-1",
        "close-after=3601",
        "close-after=nan",
        "reset-after=",
        "probe-every=0",
        "silence=soon",
    };
    for (const char* text : bad) {
        Scenario scenario;
        // A value set beforehand shows whether a refused text disturbs earlier settings.
        applySwitches(scenario, "login-code=3");
        // The valid slow-reader comes first, so switches applied one by one while reading would
        // leave slowReader set after the throw. The prefix also turns the empty row into a text
        // ending in a comma, and ",login-code=4" into one with an empty switch in the middle.
        EXPECT_THROW(applySwitches(scenario, std::string("slow-reader,") + text), ScenarioException) << text;
        EXPECT_EQ(scenario.loginCode, 3) << text;
        EXPECT_FALSE(scenario.slowReader) << text;
    }
}

TEST(Scenario, LaterSwitchesReplaceOrAddToEarlierOnes) {
    Scenario scenario;
    applySwitches(scenario, "login-code=3,no-option=4,unknown-type=300");
    // The second login-code replaces the first, while no-option and unknown-type add to what the
    // first text left.
    applySwitches(scenario, "login-code=5,no-option=5,unknown-type=301");
    EXPECT_EQ(scenario.loginCode, 5);
    EXPECT_EQ(scenario.omittedOptions, (std::set<int>{4, 5}));
    EXPECT_EQ(scenario.unknownTypes, (std::vector<int>{300, 301}));
}

}  // namespace
}  // namespace recsim

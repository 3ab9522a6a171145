// The monitoring program's command line: what the notification program, the program's own
// secondary copies and a user at a shell hand it.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "monitor/CommandLineInfo.h"

namespace monitor {
namespace {

using ServiceMode = CommandLineInfo::ServiceMode;
using WindowMode = CommandLineInfo::WindowMode;
using RunMode = CommandLineInfo::RunMode;

CommandLineInfo parsed(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "torvo2");
    CommandLineInfo info;
    info.parse(arguments);
    return info;
}

struct Case {
    const char* what;
    std::vector<const char*> arguments;
    std::function<void(const CommandLineInfo&)> check;
};

TEST(MonitorCommandLine, DefaultsWithoutArguments) {
    const CommandLineInfo info = parsed({});
    EXPECT_EQ(info.runMode(), RunMode::none);
    EXPECT_EQ(info.serviceMode(), ServiceMode::none);
    EXPECT_EQ(info.windowMode(), WindowMode::normal);
    EXPECT_FALSE(info.secondaryMonitor());
    EXPECT_EQ(info.camera(), 0);
    EXPECT_EQ(info.layout(), 16);
    EXPECT_EQ(info.sitePort(), 0);
    EXPECT_TRUE(info.time().isUnset());
    EXPECT_TRUE(info.user().empty());
    EXPECT_TRUE(info.storageFile().empty());
    EXPECT_TRUE(info.warnings().empty());
}

TEST(MonitorCommandLine, SwitchesValuesAndPlainArguments) {
    const Case cases[] = {
        {"capitals select the same switch and value",
         {"/SERVICE:Live"},
         [](const CommandLineInfo& info) { EXPECT_EQ(info.serviceMode(), ServiceMode::live); }},
        {"a dash introduces a switch as a slash does",
         {"-service:playback", "-window:MAX", "-Monitor:Secondary", "-run:slave"},
         [](const CommandLineInfo& info) {
             EXPECT_EQ(info.serviceMode(), ServiceMode::playback);
             EXPECT_EQ(info.windowMode(), WindowMode::max);
             EXPECT_TRUE(info.secondaryMonitor());
             EXPECT_EQ(info.runMode(), RunMode::slave);
         }},
        {"a value compares whole",
         {"/service:lively", "/window:maximum", "/monitor:secondaryx"},
         [](const CommandLineInfo& info) {
             EXPECT_EQ(info.serviceMode(), ServiceMode::none);
             EXPECT_EQ(info.windowMode(), WindowMode::normal);
             EXPECT_FALSE(info.secondaryMonitor());
         }},
        {"a later switch wins",
         {"/service:playback", "/service:live", "/user:a", "/user:b"},
         [](const CommandLineInfo& info) {
             EXPECT_EQ(info.serviceMode(), ServiceMode::live);
             EXPECT_EQ(info.user(), "b");
         }},
        {"a name that only begins like a switch is no switch",
         {"/userx:Operator"},
         [](const CommandLineInfo& info) { EXPECT_EQ(info.user(), ""); }},
        {"user: with nothing after it leaves the user empty",
         {"/user:"},
         [](const CommandLineInfo& info) { EXPECT_EQ(info.user(), ""); }},
        {"texts are copied as they stand, blanks and slashes included",
         {"/user:Night Shift/2", "/siteid:0f8fad5b-d9cb-469f-a165-70867728950e", "/sitemac:00:11:22:33:44:55",
          "/sitename:Gate", "/siteaddr:127.0.0.1", "/siteuser:viewer", "/SITEPORT:9000"},
         [](const CommandLineInfo& info) {
             EXPECT_EQ(info.user(), "Night Shift/2");
             EXPECT_EQ(info.siteId(), "0f8fad5b-d9cb-469f-a165-70867728950e");
             EXPECT_EQ(info.siteMac(), "00:11:22:33:44:55");
             EXPECT_EQ(info.siteName(), "Gate");
             EXPECT_EQ(info.siteAddress(), "127.0.0.1");
             EXPECT_EQ(info.siteUser(), "viewer");
             EXPECT_EQ(info.sitePort(), 9000);
         }},
        {"camera 1 is screen camera 0",
         {"/camera:1"},
         [](const CommandLineInfo& info) { EXPECT_EQ(info.camera(), 0); }},
        {"camera without a number is -1",
         {"/camera:"},
         [](const CommandLineInfo& info) { EXPECT_EQ(info.camera(), -1); }},
        {"the smallest camera number does not overflow",
         {"/camera:-2147483648"},
         [](const CommandLineInfo& info) { EXPECT_EQ(info.camera(), INT_MIN); }},
        {"a layout that is no tile count is stored unchanged",
         {"/layout:7"},
         [](const CommandLineInfo& info) { EXPECT_EQ(info.layout(), 7); }},
        {"numbers read their leading digits as atoi does",
         {"/x:12px", "/y: -7", "/cx:+640", "/cy:abc", "/siteport:99999999999999"},
         [](const CommandLineInfo& info) {
             EXPECT_EQ(info.x(), 12);
             EXPECT_EQ(info.y(), -7);
             EXPECT_EQ(info.cx(), 640);
             EXPECT_EQ(info.cy(), 0);
             EXPECT_EQ(info.sitePort(), INT_MAX);
         }},
        {"a quoted time, its quotes still there",
         {"/time:\"2012-03-04 05:06:07\""},
         [](const CommandLineInfo& info) {
             EXPECT_EQ(info.time(), foundation::DateTime(2012, 3, 4, 5, 6, 7));
         }},
        {"an unquoted time in one argument, as the notification program sends it",
         {"/time:2012-03-04 05:06:07"},
         [](const CommandLineInfo& info) {
             EXPECT_EQ(info.time(), foundation::DateTime(2012, 3, 4, 5, 6, 7));
         }},
        {"a day that does not exist leaves the time unset",
         {"/time:2012-02-30 10:00:00"},
         [](const CommandLineInfo& info) { EXPECT_TRUE(info.time().isUnset()); }},
        {"a date without its time leaves the time unset",
         {"/time:2012-03-04"},
         [](const CommandLineInfo& info) { EXPECT_TRUE(info.time().isUnset()); }},
        {"an hour past 23 leaves the time unset",
         {"/time:2012-03-04 24:00:00"},
         [](const CommandLineInfo& info) { EXPECT_TRUE(info.time().isUnset()); }},
        {"29 February of a leap year is a moment",
         {"/time:2012-02-29 23:59:59"},
         [](const CommandLineInfo& info) {
             EXPECT_EQ(info.time(), foundation::DateTime(2012, 2, 29, 23, 59, 59));
         }},
        {"a bad time after a good one keeps the good one",
         {"/time:2012-03-04 05:06:07", "/time:2012-13-01 00:00:00"},
         [](const CommandLineInfo& info) {
             EXPECT_EQ(info.time(), foundation::DateTime(2012, 3, 4, 5, 6, 7));
         }},
        {"a storage file in capitals opens in storage mode",
         {"/service:live", "/data/Day.STRGX"},
         [](const CommandLineInfo& info) {
             EXPECT_EQ(info.storageFile(), "/data/Day.STRGX");
             EXPECT_EQ(info.serviceMode(), ServiceMode::storageFile);
         }},
        {"a name ending in strg2 is ignored",
         {"day.strg2"},
         [](const CommandLineInfo& info) {
             EXPECT_EQ(info.storageFile(), "");
             EXPECT_EQ(info.serviceMode(), ServiceMode::none);
         }},
        {"strg without a dot before it is accepted",
         {"daystrg"},
         [](const CommandLineInfo& info) { EXPECT_EQ(info.storageFile(), "daystrg"); }},
        {"the last plain storage argument wins",
         {"first.strg", "second.strgx"},
         [](const CommandLineInfo& info) { EXPECT_EQ(info.storageFile(), "second.strgx"); }},
        {"an absolute Linux path is a plain argument, not a switch",
         {"/home/u/x.strg"},
         [](const CommandLineInfo& info) {
             EXPECT_EQ(info.storageFile(), "/home/u/x.strg");
             EXPECT_EQ(info.serviceMode(), ServiceMode::storageFile);
             EXPECT_EQ(info.user(), "");
         }},
        {"a known name after the slash makes a switch, whatever follows it",
         {"/user:x/../day.strg"},
         [](const CommandLineInfo& info) {
             EXPECT_EQ(info.user(), "x/../day.strg");
             EXPECT_EQ(info.storageFile(), "");
         }},
        {"an unknown switch is ignored",
         {"/unknown:x", "-v"},
         [](const CommandLineInfo& info) {
             EXPECT_EQ(info.serviceMode(), ServiceMode::none);
             EXPECT_TRUE(info.warnings().empty());
         }},
        {"the password files are kept as paths",
         {"/passwd-file:/run/user/1000/pw", "/SitePasswd-File:site pw.txt"},
         [](const CommandLineInfo& info) {
             EXPECT_EQ(info.passwordFile(), "/run/user/1000/pw");
             EXPECT_EQ(info.sitePasswordFile(), "site pw.txt");
             EXPECT_TRUE(info.warnings().empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(parsed(c.arguments));
    }
}

TEST(MonitorCommandLine, PasswordsOnTheCommandLineAreIgnoredWithAWarning) {
    const CommandLineInfo info =
        parsed({"/user:Operator", "/passwd:secret", "/sitepasswd:other", "-PASSWD:x"});
    EXPECT_EQ(info.user(), "Operator");
    EXPECT_EQ(info.passwordFile(), "");
    EXPECT_EQ(info.sitePasswordFile(), "");
    ASSERT_EQ(info.warnings().size(), 1u);
    EXPECT_EQ(info.warnings().front(), "password switches are ignored; use /passwd-file:");
}

TEST(MonitorCommandLine, TheLoginForgetsTheCredentialsAfterUsingThem) {
    CommandLineInfo info = parsed({"/user:Operator", "/passwd-file:/tmp/pw", "/siteuser:viewer"});
    info.forgetCredentials();
    EXPECT_EQ(info.user(), "");
    EXPECT_EQ(info.passwordFile(), "");
    EXPECT_EQ(info.siteUser(), "viewer");
}

}  // namespace
}  // namespace monitor

// The command line's recorder: the rules in their order on the recorded connect-site message,
// a stored site's login lent only to its own address and port, and the site user's password
// file, over a real site table in a kit folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Site.h"
#include "monitor/CommandLineConnect.h"
#include "monitor/CommandLineInfo.h"
#include "tests/monitor/KitFolder.h"
#include "tests/monitor/ModeWindowRecord.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/Scripted.h"
#include "tests/support/monitor/TestTables.h"

namespace monitor {
namespace {

using testing::MessageRecord;

class CommandLineConnectTest : public ::testing::Test {
protected:
    CommandLineConnectTest() {
        gate = store("Gate", "127.0.0.1", 9000, 9001, "00:11:22:33:44:55", "admin", "gatepw");
        yard = store("Yard", "10.0.0.5", 7000, 7001, "AA:BB:CC:DD:EE:FF", "", "");
    }

    std::string store(const char* name, const char* address, int live, int playback, const char* mac,
                      const char* user, const char* password) {
        auto site = std::make_unique<app::Site>();
        site->setName(name);
        site->setAddress(address);
        site->setPorts(live, playback, live + 2);
        site->setMac(mac);
        site->setAccount(user, password, true);
        const std::string id = site->getId().text();
        EXPECT_TRUE(tables.sites.add(std::move(site)));
        return id;
    }

    // Connects from a command line of these switches; the one message sent, if any.
    std::optional<MessageRecord::Received> connect(const std::vector<std::string>& arguments,
                                                   MainMode mode = MainMode::live) {
        CommandLineInfo commandLine;
        for (const std::string& argument : arguments) {
            commandLine.parseArgument(argument);
        }
        MessageRecord window;
        CommandLineConnect connect(commandLine, tables.sites, window, boxes, "TORVO");
        const bool sent = connect.connectFromCommandLine(mode);
        EXPECT_EQ(sent, !window.received.empty());
        EXPECT_LE(window.received.size(), 1u);
        if (window.received.empty()) {
            return std::nullopt;
        }
        EXPECT_EQ(window.received[0].id, messageId(MainMessage::connectSite));
        return window.received[0];
    }

    std::string passwordFile(const std::string& text, mode_t mode = 0600) {
        const std::string path = tables.file("site-password.txt");
        std::ofstream(path) << text << "\n";
        ::chmod(path.c_str(), mode);
        return path;
    }

    testing::TestTables tables{testing::kitFolder()};
    testing::ScriptedMessageBoxes boxes;
    std::string gate;
    std::string yard;
};

TEST_F(CommandLineConnectTest, TheRulesAreTriedInOrderAndTheFirstSiteWins) {
    const std::string unknownId = app::Site().getId().text();
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* name;  // null: nothing is sent
        const char* address;
        int livePort;
    };
    const std::vector<Case> cases{
        {"a stored identifier", {"/siteid:" + gate, "/sitemac:AA:BB:CC:DD:EE:FF"}, "Gate", "127.0.0.1", 9000},
        {"not an identifier text, then the MAC",
         {"/siteid:gate", "/sitemac:AA:BB:CC:DD:EE:FF"},
         "Yard",
         "10.0.0.5",
         7000},
        {"an identifier no site has, then the MAC",
         {"/siteid:" + unknownId, "/sitemac:00:11:22:33:44:55"},
         "Gate",
         "127.0.0.1",
         9000},
        {"a MAC in another case, then name, address and port",
         {"/sitemac:aa:bb:cc:dd:ee:ff", "/sitename:New", "/siteaddr:192.0.2.1", "/siteport:80"},
         "New",
         "192.0.2.1",
         80},
        {"an unknown MAC and no name", {"/sitemac:00:00:00:00:00:00"}, nullptr, nullptr, 0},
        {"no port", {"/sitename:New", "/siteaddr:192.0.2.1"}, nullptr, nullptr, 0},
        {"no address", {"/sitename:New", "/siteport:80"}, nullptr, nullptr, 0},
        {"a port no socket has",
         {"/sitename:New", "/siteaddr:192.0.2.1", "/siteport:70000"},
         nullptr,
         nullptr,
         0},
        {"a negative port", {"/sitename:New", "/siteaddr:192.0.2.1", "/siteport:-9000"}, nullptr, nullptr, 0},
        {"nothing", {}, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sent = connect(c.arguments);
        if (c.name == nullptr) {
            EXPECT_FALSE(sent.has_value());
            continue;
        }
        ASSERT_TRUE(sent.has_value());
        EXPECT_EQ(sent->site->getName(), c.name);
        EXPECT_EQ(sent->site->getAddress(), c.address);
        EXPECT_EQ(sent->site->getLivePort(), c.livePort);
        EXPECT_EQ(sent->lParam, static_cast<std::intptr_t>(ConnectPurpose::live));
    }
}

TEST_F(CommandLineConnectTest, AStoredSiteComesWholeWithItsLogin) {
    const auto sent = connect({"/siteid:" + gate}, MainMode::playback);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->site->getId().text(), gate);
    EXPECT_EQ(sent->site->getUser(), "admin");
    EXPECT_EQ(sent->site->getPassword(), "gatepw");
    EXPECT_EQ(sent->site->getPlaybackPort(), 9001);
    EXPECT_EQ(sent->lParam, static_cast<std::intptr_t>(ConnectPurpose::playback));
}

TEST_F(CommandLineConnectTest, ANewSitesPortIsTheModesAndTheTimeTravelsWithIt) {
    const auto sent = connect(
        {"/sitename:Notified", "/siteaddr:192.0.2.7", "/siteport:9101", "/time:\"2012-03-04 05:06:07\""},
        MainMode::playback);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->site->getPlaybackPort(), 9101);
    EXPECT_EQ(sent->site->getLivePort(), app::Site().getLivePort());
    EXPECT_EQ(sent->site->getCameraCount(), 16);
    EXPECT_TRUE(sent->time.equals(foundation::DateTime(2012, 3, 4, 5, 6, 7)));
    EXPECT_TRUE(sent->site->getUser().empty());
}

// A command line (also one the notification program writes from a datagram) names a recorder;
// it must not borrow a stored site's password for an address or port the stored site does not
// have, and a name is anyone's to type.
TEST_F(CommandLineConnectTest, AStoredLoginGoesOnlyToItsOwnAddressAndPortOfTheMode) {
    struct Case {
        const char* name;
        const char* address;
        const char* port;
        MainMode mode;
        bool lent;
    };
    for (const Case& c : {
             Case{"Gate", "127.0.0.2", "9000", MainMode::live, false},
             Case{"Gate", "127.0.0.1", "9001", MainMode::live, false},
             Case{"Gate", "127.0.0.1", "9000", MainMode::playback, false},
             Case{"Gate", "127.0.0.1 ", "9000", MainMode::live, false},
             Case{"Anything", "127.0.0.1", "9000", MainMode::live, true},
             Case{"Gate", "127.0.0.1", "9000", MainMode::live, true},
             Case{"Other", "127.0.0.1", "9001", MainMode::playback, true},
         }) {
        SCOPED_TRACE(std::string(c.name) + " at " + c.address + ":" + c.port);
        const auto sent = connect({std::string("/sitename:") + c.name, std::string("/siteaddr:") + c.address,
                                   std::string("/siteport:") + c.port},
                                  c.mode);
        ASSERT_TRUE(sent.has_value());
        EXPECT_EQ(sent->site->getName(), c.name);
        EXPECT_NE(sent->site->getId().text(), gate) << "a new site, not the stored one";
        EXPECT_EQ(sent->site->getUser(), c.lent ? "admin" : "");
        EXPECT_EQ(sent->site->getPassword(), c.lent ? "gatepw" : "");
    }
}

TEST_F(CommandLineConnectTest, ASiteUserLogsInWithThePasswordFile) {
    const auto sent = connect({"/sitename:Gate", "/siteaddr:127.0.0.1", "/siteport:9000", "/siteuser:viewer",
                               "/sitepasswd-file:" + passwordFile("v1ew")});
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->site->getUser(), "viewer");
    EXPECT_EQ(sent->site->getPassword(), "v1ew") << "the given user's own password, not the stored site's";
    EXPECT_TRUE(sent->site->isAutoLogin());
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(CommandLineConnectTest, ASitePasswordFileOthersCanReadIsRefusedWithAWarning) {
    boxes.answer(MessageAnswer::ok);
    const auto sent = connect({"/sitename:Gate", "/siteaddr:127.0.0.1", "/siteport:9000", "/siteuser:viewer",
                               "/sitepasswd-file:" + passwordFile("v1ew", 0644)});
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->site->getUser(), "viewer");
    EXPECT_EQ(sent->site->getPassword(), "");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::warning);
}

}  // namespace
}  // namespace monitor

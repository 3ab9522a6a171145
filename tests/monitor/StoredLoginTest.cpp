// A stored recorder's login goes only to that recorder: every way a site arrives from outside
// the site table (a drop of each kind, the command line, the notification program's launch)
// with the stored site's identifier or name and the same or another address and port of the
// mode. The stored password reaches the connect message only when both match.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ConnectionItem.h"
#include "app/SiteContainer.h"
#include "app/SiteSecrets.h"
#include "app/User.h"
#include "monitor/CommandLineConnect.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/ConnectionDrop.h"
#include "notifier/LaunchCommand.h"
#include "seams/MessageBoxes.h"
#include "tests/monitor/DropRecords.h"
#include "tests/support/TemporaryFolder.h"

namespace monitor {
namespace {

using app::ConnectionItem;
using testing::DropListenerLog;
using testing::DropWindow;

constexpr const char* kStoredAddress = "10.0.0.5";
constexpr const char* kForeignAddress = "203.0.113.66";
constexpr int kLivePort = 7000;
constexpr int kPlaybackPort = 7001;
constexpr int kForeignPort = 9999;

class NoBoxes final : public MessageBoxes {
public:
    MessageAnswer show(MessageIcon, std::string_view, std::string_view, MessageButtons) override {
        ADD_FAILURE() << "no box was expected";
        return MessageAnswer::ok;
    }
};

// What arrives: the stored address or another, the stored port of the mode or another.
struct Arrival {
    bool sameAddress;
    bool samePort;
    std::string label() const {
        return std::string(sameAddress ? "same address" : "other address") + ", " +
               (samePort ? "same port" : "other port");
    }
};

const Arrival kArrivals[] = {{true, true}, {true, false}, {false, true}, {false, false}};

class StoredLoginTest : public ::testing::Test {
protected:
    StoredLoginTest() {
        EXPECT_TRUE(sites.open((folder.path() / "app.db").string()));
        auto gate = std::make_unique<app::Site>();
        gate->setName("Gate");
        gate->setAddress(kStoredAddress);
        gate->setPorts(kLivePort, kPlaybackPort, 7002);
        gate->setAccount("admin", "gatepw", true);
        stored = *gate;
        EXPECT_TRUE(sites.add(std::move(gate)));
    }

    // Gate as a block would carry it: its identifier and name, the arrival's address and the
    // arrival's port in the mode's place (the other ports as stored).
    app::Site arriving(const Arrival& arrival, MainMode arrivalMode) const {
        app::Site site = stored;
        site.setAccount("admin", "", true);
        site.setAddress(arrival.sameAddress ? kStoredAddress : kForeignAddress);
        if (!arrival.samePort) {
            if (arrivalMode == MainMode::live) {
                site.setPorts(kForeignPort, kPlaybackPort, 7002);
            } else {
                site.setPorts(kLivePort, kForeignPort, 7002);
            }
        }
        return site;
    }

    // The site of the one connect message a drop of kind sends, or nothing.
    std::optional<app::Site> dropped(int kind, const app::Site& site, MainMode dropMode) {
        mode = dropMode;
        window.received.clear();
        ConnectionDrop drop({&listener, window, sites, [this] { return mode; },
                             [] { return app::User::kRemoteLive | app::User::kRemotePlayback; }});
        if (!drop.drop(testing::blockOf(kind, site), 1, 1) || window.received.size() != 1) {
            return std::nullopt;
        }
        return window.received[0].site;
    }

    // The site of the connect message the command line's arguments send, or nothing.
    std::optional<app::Site> fromCommandLine(const std::vector<std::string>& arguments, MainMode lineMode) {
        CommandLineInfo commandLine;
        for (const std::string& argument : arguments) {
            commandLine.parseArgument(argument);
        }
        window.received.clear();
        CommandLineConnect connect(commandLine, sites, window, boxes, "TORVO");
        if (!connect.connectFromCommandLine(lineMode) || window.received.size() != 1) {
            return std::nullopt;
        }
        return window.received[0].site;
    }

    static void expectLogin(const std::optional<app::Site>& site, bool lent) {
        ASSERT_TRUE(site.has_value()) << "no connect message";
        if (lent) {
            EXPECT_EQ(site->getUser(), "admin");
            EXPECT_EQ(site->getPassword(), "gatepw");
            EXPECT_TRUE(site->isAutoLogin());
        } else {
            EXPECT_EQ(site->getPassword(), "");
            EXPECT_FALSE(site->isAutoLogin()) << "the login dialog must ask";
        }
    }

    foundation::testing::TemporaryFolder folder;
    app::SiteSecrets secrets{(folder.path() / "key" / "site.key").string()};
    app::SiteContainer sites{secrets};
    app::Site stored;
    DropListenerLog listener;
    DropWindow window;
    NoBoxes boxes;
    MainMode mode = MainMode::live;
};

TEST_F(StoredLoginTest, ADropTakesTheStoredLoginOnlyWhenAddressAndPortOfTheModeMatch) {
    struct KindMode {
        int kind;
        MainMode mode;
        bool lends;  // whether the kind ever takes a stored login
    };
    const KindMode kinds[] = {
        {ConnectionItem::kSite, MainMode::live, true},
        {ConnectionItem::kSite, MainMode::playback, true},
        {ConnectionItem::kSiteCamera, MainMode::live, true},
        {ConnectionItem::kCallback, MainMode::live, true},
        {ConnectionItem::kCallback, MainMode::playback, true},
        {ConnectionItem::kAutoSite, MainMode::live, false},
        {ConnectionItem::kAutoSite, MainMode::playback, false},
        {ConnectionItem::kAutoSiteCamera, MainMode::live, false},
    };
    for (const KindMode& one : kinds) {
        for (const Arrival& arrival : kArrivals) {
            SCOPED_TRACE("kind " + std::to_string(one.kind) +
                         (one.mode == MainMode::live ? " live, " : " playback, ") + arrival.label());
            const std::optional<app::Site> site = dropped(one.kind, arriving(arrival, one.mode), one.mode);
            ASSERT_TRUE(site.has_value());
            if (one.lends) {
                expectLogin(site, arrival.sameAddress && arrival.samePort);
            } else {
                EXPECT_EQ(site->getPassword(), "") << "a discovered recorder never takes a stored password";
            }
            // The connection goes where the block said, whatever login it took.
            EXPECT_EQ(site->getAddress(), arrival.sameAddress ? kStoredAddress : kForeignAddress);
        }
    }
}

TEST_F(StoredLoginTest, TheCommandLineTakesTheStoredLoginOnlyWhenAddressAndPortOfTheModeMatch) {
    for (const MainMode lineMode : {MainMode::live, MainMode::playback}) {
        for (const Arrival& arrival : kArrivals) {
            SCOPED_TRACE(std::string(lineMode == MainMode::live ? "live, " : "playback, ") + arrival.label());
            const int storedPort = lineMode == MainMode::live ? kLivePort : kPlaybackPort;
            const std::optional<app::Site> site = fromCommandLine(
                {"/sitename:Gate",
                 std::string("/siteaddr:") + (arrival.sameAddress ? kStoredAddress : kForeignAddress),
                 "/siteport:" + std::to_string(arrival.samePort ? storedPort : kForeignPort)},
                lineMode);
            expectLogin(site, arrival.sameAddress && arrival.samePort);
        }
    }
}

TEST_F(StoredLoginTest, TheNotifiersLaunchTakesTheStoredLoginOnlyWhenAddressAndPortOfTheModeMatch) {
    for (const notifier::LaunchService service :
         {notifier::LaunchService::Live, notifier::LaunchService::Playback}) {
        for (const Arrival& arrival : kArrivals) {
            const bool live = service == notifier::LaunchService::Live;
            SCOPED_TRACE(std::string(live ? "live, " : "playback, ") + arrival.label());
            notifier::CallbackEventInfo event;
            event.dvrName = "Gate";
            event.siteAddress = arrival.sameAddress ? kStoredAddress : kForeignAddress;
            // The event names the live port; the launch adds 1 for playback.
            event.sitePort = arrival.samePort ? kLivePort : kForeignPort;
            event.dateTime = foundation::DateTime(2026, 12, 18, 7, 0, 0);
            const std::optional<app::Site> site = fromCommandLine(
                notifier::makeLaunchArguments(event, service), live ? MainMode::live : MainMode::playback);
            expectLogin(site, arrival.sameAddress && arrival.samePort);
        }
    }
}

}  // namespace
}  // namespace monitor

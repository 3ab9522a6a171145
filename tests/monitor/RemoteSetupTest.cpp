// Where the setup menu's remote setup of the current camera leads: the connection dialog when
// the camera has nothing to set up, else the site the table or the discovered sites know by the
// recorder's identifier, else a new site whose setup port follows the connected port, refused
// where that port would lie past 65535; over a real site table and the fake control.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Site.h"
#include "monitor/RemoteSetup.h"
#include "seams/PanelSlots.h"
#include "tests/monitor/KitFolder.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/TestTables.h"

namespace monitor {
namespace {

using SetupKind = RemoteSetupTarget::Kind;

// The discovered sites: a copy of each known site by identifier; every search is logged.
class DiscoveredSites final : public IDiscoveredTree {
public:
    std::optional<app::Site> findSite(std::string_view siteId) override {
        searched.emplace_back(siteId);
        const auto found = known.find(std::string(siteId));
        return found != known.end() ? std::optional<app::Site>(found->second) : std::nullopt;
    }
    void updateSiteState(const app::Site&) override {}
    std::map<std::string, app::Site> known;
    std::vector<std::string> searched;
};

class RemoteSetupTest : public ::testing::Test {
protected:
    static constexpr std::int16_t kCamera = 5;

    RemoteSetupTest() {
        control.setCamera(kCamera);
        control.setResult("Connected", 1);
        auto site = std::make_unique<app::Site>();
        site->setName("Stored");
        site->setPorts(9000, 9001, 9002);
        storedId = site->getId().text();
        EXPECT_TRUE(tables.sites.add(std::move(site)));
        app::Site found;
        found.setName("Discovered");
        discoveredId = found.getId().text();
        discovered.known.emplace(discoveredId, found);
    }

    // The camera's recorder answers with this port and identifier.
    RemoteSetupTarget target(MainMode mode, int port, const std::string& siteId = "") {
        control.setSiteInfo(kCamera,
                            {"Yard", "127.0.0.1", static_cast<std::int16_t>(port), 3, "Door", siteId});
        return remoteSetupTarget(control, mode, tables.sites, &discovered);
    }

    testing::FakeVelmora control;
    testing::TestTables tables{testing::kitFolder()};
    DiscoveredSites discovered;
    std::string storedId;
    std::string discoveredId;
};

TEST_F(RemoteSetupTest, ACameraWithNothingToSetUpLeadsToTheConnectionDialog) {
    control.setResult("Connected", 0);
    EXPECT_EQ(target(MainMode::live, 9000).kind, SetupKind::connectionDialog);
    EXPECT_TRUE(control.callsStartingWith("GetLiveSiteInfo").empty());
    EXPECT_TRUE(discovered.searched.empty());
    // Still connecting is something to set up.
    control.setResult("Connecting", 1);
    EXPECT_EQ(target(MainMode::live, 9000).kind, SetupKind::site);
    EXPECT_EQ(control.callsStartingWith("GetLiveSiteInfo"), std::vector<std::string>{"GetLiveSiteInfo(5)"});
    // A playback session that names no port: no site is looked for.
    const std::size_t searches = discovered.searched.size();
    EXPECT_EQ(target(MainMode::playback, 0).kind, SetupKind::connectionDialog);
    EXPECT_EQ(discovered.searched.size(), searches);
}

TEST_F(RemoteSetupTest, TheTableThenTheDiscoveredSitesKnowTheRecorderFirst) {
    const RemoteSetupTarget stored = target(MainMode::live, 40000, storedId);
    ASSERT_EQ(stored.kind, SetupKind::site);
    EXPECT_EQ(stored.site.getId().text(), storedId);
    EXPECT_EQ(stored.site.getSetupPort(), 9002) << "the stored site keeps its own setup port";
    EXPECT_TRUE(discovered.searched.empty());

    const RemoteSetupTarget found = target(MainMode::playback, 7001, discoveredId);
    ASSERT_EQ(found.kind, SetupKind::site);
    EXPECT_EQ(found.site.getName(), "Discovered");
    EXPECT_EQ(control.callsStartingWith("GetPlaybackSiteInfo"),
              std::vector<std::string>{"GetPlaybackSiteInfo(5)"});
}

TEST_F(RemoteSetupTest, AnUnknownRecorderGetsANewSiteWhoseSetupPortFollowsTheConnectedOne) {
    struct Case {
        const char* what;
        MainMode mode;
        int port;  // as the recorder listens, 0 to 65535
        std::optional<int> setupPort;
    };
    const Case cases[] = {
        {"live: two past the live port", MainMode::live, 9000, 9002},
        {"playback: one past the playback port", MainMode::playback, 9001, 9002},
        {"a port past 32767, which the control hands out negative", MainMode::live, 40000, 40002},
        {"the highest setup port", MainMode::live, 65533, 65535},
        {"live past 65535", MainMode::live, 65534, std::nullopt},
        {"playback past 65535", MainMode::playback, 65535, std::nullopt},
        {"playback at the highest", MainMode::playback, 65534, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RemoteSetupTarget made = target(c.mode, c.port, "0f0e0d0c-0b0a-0908-0706-050403020100");
        if (!c.setupPort) {
            EXPECT_EQ(made.kind, SetupKind::portOutOfRange);
            continue;
        }
        ASSERT_EQ(made.kind, SetupKind::site);
        EXPECT_EQ(made.site.getName(), "Yard");
        EXPECT_EQ(made.site.getAddress(), "127.0.0.1");
        EXPECT_EQ(made.site.getSetupPort(), *c.setupPort);
        EXPECT_NE(made.site.getId().text(), storedId);
    }
    EXPECT_EQ(discovered.searched.size(), std::size(cases)) << "each looked among the discovered sites first";
}

}  // namespace
}  // namespace monitor

// The window's helpers around the screen control, on the fake control: the calls made in one
// fixed way, the site information with its unsigned port, the drop relay's answers passed on
// unchanged, and the PTZ, DVR status and text-in panels filled from the site table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Authorizer.h"
#include "app/Site.h"
#include "app/User.h"
#include "monitor/ControlWrapper.h"
#include "monitor/PanelUpdates.h"
#include "tests/monitor/KitFolder.h"
#include "tests/monitor/PanelRecords.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/TestTables.h"

namespace monitor {
namespace {

using testing::DvrPanelRecord;
using testing::FakeVelmora;
using testing::PtzPanelRecord;
using testing::TextInPanelRecord;

TEST(ControlHelpers, TheSignBoardShowsForOneSecondAndTheTextInCalendarIsCameraZeros) {
    FakeVelmora control;
    // The comparison below is against the whole log, so anything the fake has logged by now must
    // go first.
    control.clearCalls();
    showSignBoard(control, "1x1");
    requestTextInCalendar(control);
    // Comparing the full list also catches an extra or swapped call. The one second reaches the
    // control as 1000 milliseconds, and the text-in calendar is asked for camera 0.
    EXPECT_EQ(control.calls(),
              (std::vector<std::string>{"ShowSignBoard(\"1x1\", 1000)", "RequestTextInCalendar(0)"}));
}

TEST(ControlHelpers, SiteInfoReadsTheControlsSixteenBitPortAsUnsigned) {
    FakeVelmora control;
    struct Case {
        // The control reports the port in a signed 16-bit value, so ports from 32768 up arrive
        // negative. Adding 65536 gives them back: -25536 becomes 40000 and -1 becomes 65535, while
        // 9000 and 0 pass as they are.
        std::int16_t reported;
        std::uint16_t port;
    };
    for (const Case& c : {Case{9000, 9000}, Case{-25536, 40000}, Case{-1, 65535}, Case{0, 0}}) {
        // The fake answers both the live and the playback question from this one record, so the
        // two helpers can be held to the same port.
        control.setSiteInfo(3, {"Gate", "127.0.0.1", c.reported, 2, "Door", "id"});
        const SiteInfo live = getLiveSiteInfo(control, 3);
        const SiteInfo playback = getPlaybackSiteInfo(control, 3);
        EXPECT_EQ(live.port, c.port);
        EXPECT_EQ(playback.port, c.port);
        EXPECT_EQ(live.siteName, "Gate");
        EXPECT_EQ(live.address, "127.0.0.1");
        EXPECT_EQ(live.siteCamera, 2);
        EXPECT_EQ(live.cameraTitle, "Door");
        EXPECT_EQ(live.siteId, "id");
    }
    // The log runs on through the four cases, so four entries mean that each helper asked the
    // control exactly once per case.
    EXPECT_EQ(control.callsStartingWith("GetLiveSiteInfo(3)").size(), 4u);
    EXPECT_EQ(control.callsStartingWith("GetPlaybackSiteInfo(3)").size(), 4u);
}

TEST(ControlHelpers, TheDropRelayPassesEachReportAndAnswersTheControlsResultsUnchanged) {
    FakeVelmora control;
    control.clearCalls();
    ControlDropRelay relay(control);
    // A result is set by the name of the call and answers the calls that follow. A positive and a
    // negative value show that the relay alters neither.
    control.setResult("CameraDragging", 7);
    control.setResult("DragStopped", -1);
    relay.SiteDragging(10, -20);
    EXPECT_EQ(relay.CameraDragging(30, 40), 7);
    EXPECT_EQ(relay.DragStopped(true, 50, 60), -1);
    // The second answer differs from the first, so a relay that remembered -1 would fail here.
    // 32767 is the largest value a 16-bit result can hold.
    control.setResult("DragStopped", 32767);
    EXPECT_EQ(relay.DragStopped(false, 0, 0), 32767);
    EXPECT_EQ(control.calls(),
              (std::vector<std::string>{"SiteDragging(10, -20)", "CameraDragging(30, 40)",
                                        "DragStopped(true, 50, 60)", "DragStopped(false, 0, 0)"}));
}

// One stored site with three named cameras, one user with the PTZ and live rights, and 5 as the
// control's current camera: the state from which each panel test starts.
class PanelUpdatesTest : public ::testing::Test {
protected:
    // The members, updates among them, are built before this body runs. The site, the login and
    // the camera therefore arrive later, and an update has to look them up when it is called.
    PanelUpdatesTest() {
        auto site = std::make_unique<app::Site>();
        site->setName("Gate");
        site->setAddress("127.0.0.1");
        site->setDescription("North gate");
        site->setVersion("");
        site->setCounts(3, 0, 0, 0);
        site->setCameraName(0, "Door");
        site->setCameraName(1, "Yard");
        site->setCameraName(2, "Road");
        // The id is copied while site still owns the object; after the move two lines down the
        // pointer is null.
        gateId = site->getId().text();
        EXPECT_TRUE(tables.sites.add(std::move(site)));
        login(app::User::kRemotePtz | app::User::kRemoteLive);
        control.setCamera(5);
    }

    // The name is built from the rights, so a second login with other rights adds another user and
    // makes that one current. ThePtzPanelNeedsThePtzRight relies on this to replace the
    // constructor's user.
    void login(std::uint32_t rights) {
        auto user = std::make_unique<app::User>();
        user->setName("u" + std::to_string(rights));
        user->setAuthority(rights);
        user->setPassword("pw", app::PasswordCost::minimum());
        // Copied before the move, because the login needs the name after the table has taken the
        // user.
        const std::string name = user->getName();
        EXPECT_TRUE(tables.users.add(std::move(user)));
        EXPECT_EQ(authorizer.login(name, "pw"), app::Authorizer::kLoggedIn);
    }

    // Declaration order matters from here down: authorizer and updates are built from the members
    // above them, and destruction runs in reverse, so they go before what they were given.
    testing::TestTables tables{testing::kitFolder()};
    app::Authorizer authorizer{tables.users, app::PasswordCost::minimum()};
    FakeVelmora control;
    std::string gateId;
    PtzPanelRecord ptz;
    DvrPanelRecord dvr;
    TextInPanelRecord textIn;
    HostedPanel<IPtzPanel> ptzSlot{&ptz, nullptr};
    HostedPanel<IDvrPanel> dvrSlot{&dvr, nullptr};
    HostedPanel<ITextInPanel> textInSlot{&textIn, nullptr};
    // One list for all three panels; the callback ignores the widget, so only the order of the
    // updates tells whose entry is whose.
    std::vector<std::string> enabled;
    PanelUpdates updates{control,
                         tables.sites,
                         authorizer,
                         tables.texts(),
                         {ptzSlot, dvrSlot, textInSlot},
                         [this](QWidget*, bool on) { enabled.push_back(on ? "on" : "off"); }};
};

TEST_F(PanelUpdatesTest, AStoredSiteGivesItsDescriptionVersionAndCameraNames) {
    control.setSiteInfo(5, {"Gate", "127.0.0.1", 9000, 1, "Door", gateId});
    updates.updatePtzPanel(true);
    updates.updateDvrPanel(true);
    updates.updateTextInPanel(true);
    // The record joins name, address, description and a last field with bars. For the PTZ and
    // text-in panels that field is the camera title, for the DVR panel the version.
    EXPECT_EQ(ptz.log, std::vector<std::string>{"setSiteInfo Gate|127.0.0.1|North gate|Door"});
    EXPECT_EQ(dvr.log, std::vector<std::string>{"setSiteInfo Gate|127.0.0.1|North gate|N/A"});
    EXPECT_EQ(dvr.cameraNames, (std::vector<std::string>{"Door", "Yard", "Road"}));
    EXPECT_EQ(textIn.log, std::vector<std::string>{"setSiteInfo Gate|127.0.0.1|North gate|Door"});
    EXPECT_EQ(enabled, (std::vector<std::string>{"on", "on", "on"}));
    // The PTZ and DVR panels each ask for the live site, the text-in panel for the playback site,
    // and all ask about the current camera, 5.
    EXPECT_EQ(control.callsStartingWith("GetLiveSiteInfo"),
              (std::vector<std::string>{"GetLiveSiteInfo(5)", "GetLiveSiteInfo(5)"}));
    EXPECT_EQ(control.callsStartingWith("GetPlaybackSiteInfo"),
              std::vector<std::string>{"GetPlaybackSiteInfo(5)"});
}

TEST_F(PanelUpdatesTest, ARecorderTheTableDoesNotHoldShowsAutoDetection) {
    const std::string autoDetection = tables.texts().getString("IDS_AUTO_DETECTION");
    // Without this check a text missing from the table would compare equal to itself below and the
    // test would prove nothing.
    ASSERT_NE(autoDetection, app::StringTable::kMissing);
    // Among the ids are text that is no id and the id of a site just made but not added to the
    // table; the lookup must end the same way for both.
    for (const std::string& id : {std::string("not-an-id"), app::Site().getId().text(), std::string()}) {
        SCOPED_TRACE(id);
        ptz.log.clear();
        dvr.log.clear();
        control.setSiteInfo(5, {"Found", "192.0.2.9", 9000, 0, "Cam", id});
        updates.updatePtzPanel(true);
        updates.updateDvrPanel(true);
        EXPECT_EQ(ptz.log, std::vector<std::string>{"setSiteInfo Found|" + autoDetection + "||Cam"});
        EXPECT_EQ(dvr.log, std::vector<std::string>{"setSiteInfo Found|" + autoDetection + "||N/A"});
        // An assertion rather than an expectation, since front and back may not be called on an
        // empty list. The default names count from one, CAM1 to CAM16.
        ASSERT_EQ(dvr.cameraNames.size(), 16u);
        EXPECT_EQ(dvr.cameraNames.front(), "CAM1");
        EXPECT_EQ(dvr.cameraNames.back(), "CAM16");
    }
}

TEST_F(PanelUpdatesTest, InactivePanelsAreClearedAndDisabled) {
    updates.updatePtzPanel(false);
    updates.updateDvrPanel(false);
    updates.updateTextInPanel(false);
    EXPECT_EQ(ptz.log, std::vector<std::string>{"clear"});
    EXPECT_EQ(dvr.log, std::vector<std::string>{"clearSiteInfo"});
    EXPECT_EQ(textIn.log, std::vector<std::string>{"clearSiteInfo"});
    EXPECT_EQ(enabled, (std::vector<std::string>{"off", "off", "off"}));
    // The prefix covers the live and the playback question: clearing a panel needs nothing from
    // the control.
    EXPECT_TRUE(control.callsStartingWith("Get").empty());
}

TEST_F(PanelUpdatesTest, AClearedDvrPanelIsClearedAgainButNotDisabledAndRepaintedAgain) {
    control.setSiteInfo(5, {"Gate", "127.0.0.1", 9000, 1, "Door", gateId});
    updates.updateDvrPanel(false);
    updates.updateDvrPanel(false);
    updates.updateDvrPanel(true);
    updates.updateDvrPanel(false);
    updates.updateDvrPanel(false);
    EXPECT_EQ(dvr.log, (std::vector<std::string>{"clearSiteInfo", "clearSiteInfo",
                                                 "setSiteInfo Gate|127.0.0.1|North gate|N/A", "clearSiteInfo",
                                                 "clearSiteInfo"}));
    // Five updates give five panel calls but three entries here. The first clear disables, the
    // second finds the panel already cleared, the site enables it, and of the last two clears only
    // the first disables again.
    EXPECT_EQ(enabled, (std::vector<std::string>{"off", "on", "off"}));
}

TEST_F(PanelUpdatesTest, ThePtzPanelNeedsThePtzRight) {
    login(app::User::kRemoteLive);
    control.setSiteInfo(5, {"Gate", "127.0.0.1", 9000, 1, "Door", gateId});
    // The panel is asked for as active and the site is stored, so the missing right alone turns
    // the update into a clear and a disable.
    updates.updatePtzPanel(true);
    EXPECT_EQ(ptz.log, std::vector<std::string>{"clear"});
    EXPECT_EQ(enabled, std::vector<std::string>{"off"});
}

TEST_F(PanelUpdatesTest, AnEmptySlotIsLeftAlone) {
    const HostedPanel<IPtzPanel> noPtz;
    const HostedPanel<IDvrPanel> noDvr;
    const HostedPanel<ITextInPanel> noTextIn;
    // A second object over the same control and tables, whose callback would leave an entry if an
    // empty slot were enabled or disabled.
    PanelUpdates empty(control, tables.sites, authorizer, tables.texts(), {noPtz, noDvr, noTextIn},
                       [this](QWidget*, bool) { enabled.push_back("called"); });
    empty.updatePtzPanel(true);
    empty.updateDvrPanel(true);
    empty.updateTextInPanel(true);
    EXPECT_TRUE(enabled.empty());
    EXPECT_TRUE(control.callsStartingWith("Get").empty());
}

}  // namespace
}  // namespace monitor

// The trees' rules without their windows: icons from a camera mask, the menu's graying by tree,
// icon, mode and rights, the camera items a recorder shows (never past the 16 names), and the
// item a pick gives, with discovered recorders that were never resolved refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ConnectionItem.h"
#include "app/Site.h"
#include "app/User.h"
#include "foundation/BitMask.h"
#include "monitor/TreeRules.h"
#include "seams/ZeroconfService.h"
#include "tests/monitor/FakeDnsSd.h"

namespace monitor {
namespace {

using testing::FakeDnsSd;

constexpr std::uint32_t kLiveRight = app::User::kRemoteLive;
constexpr std::uint32_t kPlaybackRight = app::User::kRemotePlayback;
constexpr std::uint32_t kSetupRight = app::User::kSetup;

// The mask 0x5 has bits 0 and 2 set, so cameras 0 and 2 get icon 5 and the other four get icon 4.
// A recorder's icon starts from 0 with an empty mask and from 2 with cameras in it, and the second
// argument adds one to either.
TEST(TreeRulesTest, IconsFollowTheCameraMask) {
    const foundation::BitMask32 mask(0x5);
    EXPECT_EQ(recorderIcon(mask, false), 2);
    EXPECT_EQ(recorderIcon(mask, true), 3);
    EXPECT_EQ(recorderIcon(foundation::BitMask32(), false), 0);
    EXPECT_EQ(recorderIcon(foundation::BitMask32(), true), 1);
    std::vector<int> cameras;
    for (int camera = 0; camera < 6; ++camera) {
        cameras.push_back(cameraIcon(mask, camera));
    }
    EXPECT_EQ(cameras, (std::vector<int>{5, 4, 5, 4, 4, 4}));
}

// Connect depends on the right for the current mode, on the icon and on the tree; edit and remove
// follow the setup right, except in the discovered tree, where both stay gray even with all
// rights. Favorites connect only from icon 0 in live mode, while a site or a discovered recorder
// with icon 0 can also connect in playback.
TEST(TreeRulesTest, TheMenuIsGrayedByTreeIconModeAndRights) {
    struct MenuCase {
        TreeKind tree;
        int icon;
        MainMode mode;
        std::uint32_t rights;
        TreeMenuState state;  // connect, edit, remove
    };
    const MainMode live = MainMode::live;
    const MainMode playback = MainMode::playback;
    const std::uint32_t all = kLiveRight | kPlaybackRight | kSetupRight;
    // The fifth row as an example: live mode asks for the live right, which is missing, so connect
    // is gray, while the setup right keeps edit and remove usable. The sixth row mirrors it for
    // playback. Each of these rows differs from an allowed one in one respect, so a failure points
    // to the condition that broke.
    const std::vector<MenuCase> cases = {
        {TreeKind::sites, 0, live, all, {true, true, true}},
        {TreeKind::sites, 1, playback, all, {true, true, true}},
        {TreeKind::sites, 2, live, all, {false, true, true}},
        {TreeKind::sites, 3, live, all, {false, true, true}},
        {TreeKind::sites, 0, live, kPlaybackRight | kSetupRight, {false, true, true}},
        {TreeKind::sites, 0, playback, kLiveRight | kSetupRight, {false, true, true}},
        {TreeKind::sites, 0, live, kLiveRight, {true, false, false}},
        {TreeKind::favorites, 0, live, all, {true, true, true}},
        {TreeKind::favorites, 1, live, all, {false, true, true}},
        {TreeKind::favorites, 2, live, all, {false, true, true}},
        {TreeKind::favorites, 0, playback, all, {false, true, true}},
        {TreeKind::favorites, 0, live, kSetupRight, {false, true, true}},
        {TreeKind::discovered, 0, live, all, {true, false, false}},
        {TreeKind::discovered, 0, playback, all, {true, false, false}},
        {TreeKind::discovered, 2, live, all, {false, false, false}},
        {TreeKind::discovered, 0, playback, kLiveRight, {false, false, false}},
        {TreeKind::sites, 0, live, 0, {false, false, false}},
    };
    for (const MenuCase& one : cases) {
        SCOPED_TRACE("tree " + std::to_string(static_cast<int>(one.tree)) + " icon " +
                     std::to_string(one.icon) + " mode " + std::to_string(static_cast<int>(one.mode)) +
                     " rights " + std::to_string(one.rights));
        const TreeMenuState state = treeMenuState(one.tree, one.icon, one.mode, one.rights);
        EXPECT_EQ(state.connect, one.state.connect);
        EXPECT_EQ(state.edit, one.state.edit);
        EXPECT_EQ(state.remove, one.state.remove);
    }
}

// The count is held at both ends: 40 gives 16 and -2 gives 0, so a caller can loop up to the
// result without checking it again.
TEST(TreeRulesTest, AStoredSiteShowsAtMostItsSixteenNamedCameras) {
    app::Site site;
    for (const auto& [count, shown] :
         std::vector<std::pair<int, int>>{{16, 16}, {4, 4}, {0, 0}, {40, 16}, {-2, 0}}) {
        // The other three counts stay at 16 for every row, so the result can only follow the
        // first.
        site.setCounts(count, 16, 16, 16);
        EXPECT_EQ(shownCameras(site), shown) << count;
    }
}

// An empty camera argument picks the recorder as a whole, and a number picks that camera. The site
// has no cameras by its counts, yet camera 7 is still picked below, so pickStoredSite does not
// check the number against the count.
TEST(TreeRulesTest, AStoredSitesItemIsKindZeroAndItsCameraKindFour) {
    app::Site site;
    site.setName("Gate");
    site.setCounts(0, 0, 0, 0);
    const std::unique_ptr<app::ConnectionItem> recorder = pickStoredSite(site, std::nullopt);
    // This must stop the test on a mismatch, because the static_cast below is only valid for an
    // item of this kind.
    ASSERT_EQ(recorder->getKind(), app::ConnectionItem::kSite);
    EXPECT_EQ(static_cast<const app::ConnectionSiteItem&>(*recorder)._site.getName(), "Gate");
    const std::vector<std::uint8_t> block = recorder->toBlock();
    // The block of a recorder picked as a whole ends in eight bytes of 0xFF.
    EXPECT_EQ(std::vector<std::uint8_t>(block.end() - 8, block.end()), std::vector<std::uint8_t>(8, 0xFF));

    const std::unique_ptr<app::ConnectionItem> camera = pickStoredSite(site, 7);
    ASSERT_EQ(camera->getKind(), app::ConnectionItem::kSiteCamera);
    EXPECT_EQ(static_cast<const app::ConnectionSiteCameraItem&>(*camera)._siteCamera, 7);
    EXPECT_EQ(static_cast<const app::ConnectionSiteCameraItem&>(*camera)._screenCamera, 0);
}

// Builds discovered records directly, without a browser. The tests own the records they get, so
// these are destroyed before the fake, the table and the waiter they were made with.
class DiscoveredPickTest : public ::testing::Test {
protected:
    // With resolve set, the record is resolved once from a scripted answer whose TXT record holds
    // the one item given as v; without it, v is not used at all. The resolve is expected to
    // succeed for interface 0 too.
    std::unique_ptr<ZeroconfService> service(std::uint32_t interfaceIndex, bool resolve,
                                             std::string v = "v=4") {
        auto made = std::make_unique<ZeroconfService>(ResolveTools{api, waiter, std::chrono::milliseconds(1)},
                                                      interfaceIndex, "Rec");
        if (resolve) {
            fake.resolveScript = {testing::ResolveAnswer{0, "rec.local.", 9000, testing::txtRecord({v})}};
            EXPECT_TRUE(made->resolve());
        }
        return made;
    }
    FakeDnsSd fake;
    dnssd::DnsSdApi api = FakeDnsSd::table();
    testing::CountingWaiter waiter;
};

// An item is given only if the record was resolved and has an interface. When it is refused, a
// pick of the recorder itself answers noSiteInfo, and a pick of one of its cameras answers
// nothing.
TEST_F(DiscoveredPickTest, OnlyAResolvedRecorderIsConnectedOrDragged) {
    using Outcome = DiscoveredPick::Outcome;
    struct PickCase {
        const char* behaviour;
        std::uint32_t interfaceIndex;
        bool resolved;
        std::optional<int> camera;
        Outcome outcome;
        // A kind of -1 marks a case that must give no item.
        int kind;
    };
    const std::vector<PickCase> cases = {
        {"a resolved recorder", 1, true, std::nullopt, Outcome::item, app::ConnectionItem::kAutoSite},
        {"a camera of a resolved recorder", 1, true, 2, Outcome::item, app::ConnectionItem::kAutoSiteCamera},
        {"a recorder never resolved", 1, false, std::nullopt, Outcome::noSiteInfo, -1},
        {"a recorder without an interface", 0, true, std::nullopt, Outcome::noSiteInfo, -1},
        {"a camera of a recorder without an interface", 0, true, 2, Outcome::nothing, -1},
    };
    for (const PickCase& one : cases) {
        SCOPED_TRACE(one.behaviour);
        // The record is a temporary that is destroyed at the end of this statement, so the item is
        // examined below after its record has gone.
        const DiscoveredPick pick = pickDiscovered(*service(one.interfaceIndex, one.resolved), one.camera);
        EXPECT_EQ(pick.outcome, one.outcome);
        ASSERT_EQ(pick.item != nullptr, one.kind >= 0);
        if (pick.item) {
            EXPECT_EQ(pick.item->getKind(), one.kind);
        }
    }
}

TEST_F(DiscoveredPickTest, ARecorderBeingResolvedGivesTheWarningAndItsCamerasNothing) {
    // The record has already been resolved once, so the refusals below come from the second
    // resolve being under way and not from a lack of site information.
    const std::unique_ptr<ZeroconfService> recorder = service(1, true);
    std::vector<DiscoveredPick::Outcome> during;
    waiter.duringPass = [&] {
        during.push_back(pickDiscovered(*recorder, std::nullopt).outcome);
        during.push_back(pickDiscovered(*recorder, 1).outcome);
        waiter.duringPass = nullptr;
    };
    // The empty first entry is a wake that brings no answer, which keeps the resolve waiting while
    // the callback makes its two picks.
    fake.resolveScript = {std::nullopt, testing::ResolveAnswer{}};
    EXPECT_TRUE(recorder->resolve());
    EXPECT_EQ(during, (std::vector<DiscoveredPick::Outcome>{DiscoveredPick::Outcome::noSiteInfo,
                                                            DiscoveredPick::Outcome::nothing}));
}

TEST_F(DiscoveredPickTest, ADiscoveredRecorderShowsItsVHeldToSixteenAndNoneWithoutIt) {
    // The last item has no v and shows no cameras. The number therefore comes from the TXT record
    // itself and not from the site's camera count, which falls back to 16 when the record is
    // empty.
    for (const auto& [v, shown] : std::vector<std::pair<std::string, int>>{
             {"v=4", 4}, {"v=999", 16}, {"v=0", 0}, {"v=-3", 0}, {"a=2", 0}}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(shownCameras(*service(1, true, v)), shown);
    }
    // Nothing was resolved here, so there is no v to read and no camera is shown.
    EXPECT_EQ(shownCameras(*service(1, false)), 0);
}

}  // namespace
}  // namespace monitor

// The drop target's decisions over blocks from any process: the table of kinds 0 to 5 by mode
// and rights (what is offered on entering and over the screen, what the control is told, which
// message a drop sends with which lParam), the blocks that are refused whole (a bad magic,
// unknown kinds, every cut of a valid block, site cameras out of range), and the login a
// dropped stored site takes from the real site table instead of the block.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ConnectionItem.h"
#include "app/SiteContainer.h"
#include "app/SiteSecrets.h"
#include "app/User.h"
#include "monitor/ConnectionDrop.h"
#include "monitor/ControlWrapper.h"
#include "platform/UiLoop.h"
#include "seams/MainMessages.h"
#include "tests/monitor/DropRecords.h"
#include "tests/support/TemporaryFolder.h"

namespace monitor {
namespace {

using app::ConnectionItem;

using testing::blockOf;
using testing::DropListenerLog;
using testing::DropWindow;
using testing::kTile;

// The two rights are bits: they are joined with | to hold both and tested with & against the one a
// mode needs.
constexpr std::uint32_t kLive = app::User::kRemoteLive;
constexpr std::uint32_t kPlayback = app::User::kRemotePlayback;

// Here the decisions are called directly with raw bytes, without a widget or Qt events, so moving
// and dropping can be tested even where entering was refused. Each test builds its drop with
// target() and then reads listener and window, which record across calls until they are cleared.
class ConnectionDropTest : public ::testing::Test {
protected:
    ConnectionDropTest() { EXPECT_TRUE(sites.open((folder.path() / "app.db").string())); }

    // The lambdas capture this, so later changes to mode and rights reach a drop already built,
    // and the drop must not outlive the fixture. A null listener is a valid argument and stands
    // for a screen without a control.
    ConnectionDrop target(IConnectionDropListener* withListener) {
        return ConnectionDrop(
            {withListener, window, sites, [this] { return mode; }, [this] { return rights; }});
    }

    // The folder must exist before secrets and sites, which keep their files in it, and must be
    // removed after them; the declaration order gives both.
    foundation::testing::TemporaryFolder folder;
    app::SiteSecrets secrets{(folder.path() / "key" / "site.key").string()};
    app::SiteContainer sites{secrets};
    DropListenerLog listener;
    DropWindow window;
    MainMode mode = MainMode::live;
    std::uint32_t rights = kLive | kPlayback;
};

TEST_F(ConnectionDropTest, EachKindIsOfferedAndSentByModeAndRights) {
    // A row describes the outcome when the right for its mode is held; the loop below turns every
    // expectation into a refusal when it is not. An empty message means that nothing is sent, and
    // lParam is 0 for live and 1 for playback.
    struct DropCase {
        int kind;
        MainMode mode;
        bool entered;         // the move offered on entering
        const char* onEnter;  // the listener's call on entering, "" none
        bool over;            // the move offered over the screen
        const char* onOver;   // the listener's call over the screen
        std::optional<MainMessage> message;
        std::intptr_t lParam;
    };
    const MainMode live = MainMode::live;
    const MainMode playback = MainMode::playback;
    // Kinds 0 to 3 tell the listener once, on entering, and nothing while moving. Kinds 4 and 5
    // ask for a tile both times, since the tile changes with the point. Kinds 2, 4 and 5 have no
    // playback form.
    const std::vector<DropCase> cases = {
        {0, live, true, "site 10,20", true, "", MainMessage::connectSite, 0},
        {0, playback, true, "site 10,20", true, "", MainMessage::connectSite, 1},
        {1, live, true, "site 10,20", true, "", MainMessage::connectDiscoveredSite, 0},
        {1, playback, true, "site 10,20", true, "", MainMessage::connectDiscoveredSite, 1},
        {2, live, true, "site 10,20", true, "", MainMessage::connectFavorite, 0},
        {2, playback, false, "", false, "", std::nullopt, 0},
        {3, live, true, "site 10,20", true, "", MainMessage::connectNotifiedSite, 0},
        {3, playback, true, "site 10,20", true, "", MainMessage::connectNotifiedSite, 1},
        {4, live, true, "camera 10,20", true, "camera 10,20", MainMessage::connectSiteCamera, 0},
        {4, playback, false, "", false, "", std::nullopt, 0},
        {5, live, true, "camera 10,20", true, "camera 10,20", MainMessage::connectDiscoveredSiteCamera, 0},
        {5, playback, false, "", false, "", std::nullopt, 0},
    };
    // Four sets of rights over twelve rows give 48 rounds, among them the user with no rights at
    // all.
    for (const std::uint32_t held : {kLive, kPlayback, kLive | kPlayback, 0u}) {
        for (const DropCase& one : cases) {
            SCOPED_TRACE("kind " + std::to_string(one.kind) + " mode " +
                         std::to_string(static_cast<int>(one.mode)) + " rights " + std::to_string(held));
            mode = one.mode;
            rights = held;
            // The mode picks the right that counts. In live mode with only kPlayback held the mask
            // gives 0, so even kind 0 is refused.
            const bool allowed = (held & (one.mode == live ? kLive : kPlayback)) != 0;
            // Both logs belong to the fixture and would otherwise carry the previous round's
            // entries into this one.
            listener.calls.clear();
            window.received.clear();
            ConnectionDrop drop = target(&listener);
            const std::vector<std::uint8_t> block = blockOf(one.kind);

            EXPECT_EQ(drop.dragEnter(block, 10, 20), allowed && one.entered);
            EXPECT_EQ(drop.dragOver(block, 10, 20), allowed && one.over);
            // Both calls use the point 10,20, so a camera kind is expected twice with the same
            // text and a site kind once.
            std::vector<std::string> expected;
            if (allowed && *one.onEnter != '\0') {
                expected.push_back(one.onEnter);
            }
            if (allowed && *one.onOver != '\0') {
                expected.push_back(one.onOver);
            }
            EXPECT_EQ(listener.calls, expected);

            listener.calls.clear();
            const bool sent = drop.drop(block, 30, 40);
            // The listener hears of the drop whenever the right is held, even if the kind is then
            // refused: kind 2 in playback gives "dropped 30,40" but no message. This lets the
            // control end its drag display either way.
            EXPECT_EQ(listener.calls,
                      allowed ? std::vector<std::string>{"dropped 30,40"} : std::vector<std::string>{});
            // These two are fatal because the checks below index the first message.
            ASSERT_EQ(sent, allowed && one.message.has_value());
            ASSERT_EQ(window.received.size(), sent ? 1u : 0u);
            if (sent) {
                EXPECT_EQ(window.received[0].id, messageId(*one.message));
                EXPECT_EQ(window.received[0].lParam, one.lParam);
                EXPECT_EQ(window.received[0].kind, one.kind);
                if (one.kind >= ConnectionItem::kSiteCamera) {
                    EXPECT_EQ(window.received[0].siteCamera, 3);
                    EXPECT_EQ(window.received[0].screenCamera, kTile);
                }
            }

            listener.calls.clear();
            // Leaving is reported in every round, also without rights and after a refused
            // entering, so the control can always clear what it shows.
            drop.dragLeave();
            EXPECT_EQ(listener.calls, std::vector<std::string>{"stopped 0,0"});
        }
    }
}

TEST_F(ConnectionDropTest, WithoutAListenerOnlyWhatNeedsNoTileIsDropped) {
    ConnectionDrop drop = target(nullptr);
    // Entering with a site is refused because there is no control to tell, while moving over the
    // screen has nothing to ask and is still offered.
    EXPECT_FALSE(drop.dragEnter(blockOf(0), 1, 1));
    EXPECT_TRUE(drop.dragOver(blockOf(0), 1, 1));
    EXPECT_FALSE(drop.dragEnter(blockOf(4), 1, 1));
    EXPECT_FALSE(drop.dragOver(blockOf(4), 1, 1));
    drop.dragLeave();
    // A site needs no tile, so its drop goes through even though its entering was refused.
    EXPECT_TRUE(drop.drop(blockOf(0), 1, 1));
    EXPECT_FALSE(drop.drop(blockOf(4), 1, 1));  // no tile: -1
    EXPECT_FALSE(drop.drop(blockOf(5), 1, 1));
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].id, messageId(MainMessage::connectSite));
}

TEST_F(ConnectionDropTest, ACameraDroppedBesideEveryTileSendsNothing) {
    // A drop takes its tile from what DragStopped answers, without a drag before it, and -1 from
    // there means no tile was hit.
    struct NoTile final : IConnectionDropListener {
        void SiteDragging(std::int32_t, std::int32_t) override {}
        std::int16_t CameraDragging(std::int32_t, std::int32_t) override { return -1; }
        std::int16_t DragStopped(bool, std::int32_t, std::int32_t) override { return -1; }
    } noTile;
    ConnectionDrop drop = target(&noTile);
    EXPECT_FALSE(drop.drop(blockOf(4), 1, 1));
    EXPECT_FALSE(drop.drop(blockOf(5), 1, 1));
    // The same -1 does not hold back a site, which is not bound to a tile.
    EXPECT_TRUE(drop.drop(blockOf(3), 1, 1));
    EXPECT_EQ(window.received.size(), 1u);
}

TEST_F(ConnectionDropTest, BlocksThatDoNotHoldTogetherAreRefusedWhole) {
    const std::vector<std::uint8_t> valid = blockOf(4);
    std::vector<std::vector<std::uint8_t>> refused;
    std::vector<std::uint8_t> badMagic = valid;
    // Flipping all eight bits is certain to change the byte, whatever it held.
    badMagic[0] ^= 0xFF;
    refused.push_back(badMagic);
    for (const std::uint8_t kind : {std::uint8_t{6}, std::uint8_t{0xFF}}) {  // 6 and -1
        std::vector<std::uint8_t> unknown = blockOf(0);
        // Bytes 4 to 7 hold the kind, lowest byte first. Filling with 0 and then writing 6 gives
        // 6; filling with 0xFF gives -1, which catches a check that tests only the upper end.
        std::fill(unknown.begin() + 4, unknown.begin() + 8, kind == 6 ? 0 : 0xFF);
        unknown[4] = kind;
        refused.push_back(unknown);
    }
    // Every proper prefix is tried, from the empty block to one byte short, so each field is cut
    // at each of its bytes and no read may run past the end.
    for (std::size_t length = 0; length < valid.size(); ++length) {
        refused.emplace_back(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length));
    }
    // One step beyond each end of the range 0 to 15.
    for (const std::int32_t siteCamera : {16, -1}) {
        app::ConnectionSiteCameraItem camera;
        camera._siteCamera = siteCamera;
        refused.push_back(camera.toBlock());
    }
    ConnectionDrop drop = target(&listener);
    for (const std::vector<std::uint8_t>& block : refused) {
        SCOPED_TRACE(block.size());
        EXPECT_EQ(drop.readItem(block), nullptr);
        EXPECT_FALSE(drop.dragEnter(block, 1, 1));
        EXPECT_FALSE(drop.dragOver(block, 1, 1));
        // An unreadable block stops before the listener is told, unlike a readable one whose kind
        // the mode refuses.
        EXPECT_FALSE(drop.drop(block, 1, 1));
    }
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_TRUE(window.received.empty());
    // The untouched block still reads, so the refusals above come from the changes made to it.
    EXPECT_NE(drop.readItem(valid), nullptr);
}

TEST_F(ConnectionDropTest, AStoredSiteOrCameraTakesItsLoginFromTheTableNeverFromTheBlock) {
    auto stored = std::make_unique<app::Site>();
    stored->setName("Gate");
    stored->setAccount("admin", "gatepw", true);
    // Copied before the move below hands the stored site to the table; the blocks are made from
    // this copy.
    const app::Site copy = *stored;
    ASSERT_TRUE(sites.add(std::move(stored)));
    app::Site unknown;
    unknown.setAccount("guest", "", false);

    struct LoginCase {
        int kind;
        // A reference, so copy and unknown must outlive the table of cases.
        const app::Site& site;
        const char* user;
        const char* password;
        bool autoLogin;
    };
    // Kinds 0, 3 and 4 arrive with the stored password. Kinds 1 and 5 keep the user and the
    // automatic login but have no password, even though a site of that name is stored. The last
    // row is a site the table does not hold: its user "guest" comes from the block, with an empty
    // password.
    const std::vector<LoginCase> cases = {
        {0, copy, "admin", "gatepw", true}, {4, copy, "admin", "gatepw", true},
        {1, copy, "admin", "", true},       {5, copy, "admin", "", true},
        {3, copy, "admin", "gatepw", true}, {0, unknown, "guest", "", false},
    };
    ConnectionDrop drop = target(&listener);
    for (const LoginCase& one : cases) {
        SCOPED_TRACE(one.kind);
        window.received.clear();
        // Fatal, because the arrived site is read through the first message, and that reference
        // holds only until the next round clears the log.
        ASSERT_TRUE(drop.drop(blockOf(one.kind, one.site), 1, 1));
        ASSERT_EQ(window.received.size(), 1u);
        const app::Site& arrived = *window.received[0].site;
        EXPECT_EQ(arrived.getName(), one.site.getName());
        EXPECT_EQ(arrived.getUser(), one.user);
        EXPECT_EQ(arrived.getPassword(), one.password);
        EXPECT_EQ(arrived.isAutoLogin(), one.autoLogin);
    }
}

}  // namespace
}  // namespace monitor

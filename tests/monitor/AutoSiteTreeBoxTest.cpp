// The discovered-recorder tree fed by the browser over the fake DNS-SD table: sorted items,
// one per name and interface, lost ones deleted by both; a selection resolves and shows the
// cameras of "v" held to 16, a failed resolve shows none; the window finds and updates resolved
// recorders by site identifier.
#include <gtest/gtest.h>

#include <QTreeWidgetItem>
#include <string>
#include <vector>

#include "app/Site.h"
#include "monitor/qt/AutoSiteTreeBox.h"
#include "seams/Zeroconf.h"
#include "seams/ZeroconfService.h"
#include "seams/ZeroconfServiceBrowser.h"
#include "tests/monitor/FakeDnsSd.h"

namespace monitor {
namespace {

using testing::BrowseAnswer;
using testing::FakeDnsSd;
using testing::ResolveAnswer;

// An answer with this flag adds a recorder, and one without it, written as 0 in the tests, takes
// it away.
constexpr dnssd::DNSServiceFlags kAdd = dnssd::kDNSServiceFlagsAdd;
// Marks an answer that others follow, so in each batch the last one goes without it.
constexpr dnssd::DNSServiceFlags kMore = dnssd::kDNSServiceFlagsMoreComing;

// Joins a real browser and a real tree over the scripted DNS-SD table. Tests queue answers, let
// the browser process them and then look at the tree's items.
class AutoSiteTreeBoxTest : public ::testing::Test {
protected:
    AutoSiteTreeBoxTest() {
        browser.addListener(tree);
        EXPECT_TRUE(browser.start());
    }
    // Unregisters the tree while both objects still exist, since the members are destroyed only
    // after this body.
    ~AutoSiteTreeBoxTest() override { browser.removeListener(tree); }

    // The answers are only queued until processResult reads them, after which the tree can be
    // checked without an event loop.
    void announce(const std::vector<BrowseAnswer>& answers) {
        fake.announce(answers);
        EXPECT_TRUE(browser.processResult());
    }
    // Lists the items in the tree's order as name@interface, so that two items with the same name
    // can be told apart.
    std::vector<std::string> roots() const {
        std::vector<std::string> texts;
        for (int index = 0; index < tree.topLevelItemCount(); ++index) {
            const QTreeWidgetItem* item = tree.topLevelItem(index);
            texts.push_back(item->text(0).toStdString() + "@" +
                            std::to_string(AutoSiteTreeBox::serviceOf(*item)->interfaceIndex()));
        }
        return texts;
    }
    // Returns the first item with that name whatever its interface, so it suits only names
    // announced once, and null when there is none.
    QTreeWidgetItem* root(const std::string& text) const {
        for (int index = 0; index < tree.topLevelItemCount(); ++index) {
            if (tree.topLevelItem(index)->text(0).toStdString() == text) {
                return tree.topLevelItem(index);
            }
        }
        return nullptr;
    }

    FakeDnsSd fake;
    Zeroconf zeroconf{FakeDnsSd::table()};
    testing::CountingWaiter waiter;
    AutoSiteTreeBox tree;
    // Declared last because it is built on the two members above, and so it is also destroyed
    // first.
    ZeroconfServiceBrowser browser{zeroconf, waiter, std::chrono::milliseconds(1)};
};

TEST_F(AutoSiteTreeBoxTest, RecordersAreFoundAndLostByNameAndInterface) {
    announce({{kAdd | kMore, 1, "Yard"}, {kAdd | kMore, 1, "Twin"}, {kAdd, 2, "Twin"}});
    EXPECT_EQ(roots(), (std::vector<std::string>{"Twin@1", "Twin@2", "Yard@1"}));
    // Only the Twin on interface 2 goes, and the one on interface 1 stays.
    announce({{0, 2, "Twin"}});
    EXPECT_EQ(roots(), (std::vector<std::string>{"Twin@1", "Yard@1"}));
    // Yard is known on interface 1 only, so a loss on interface 3 matches no item and changes
    // nothing.
    announce({{0, 3, "Yard"}});
    EXPECT_EQ(roots(), (std::vector<std::string>{"Twin@1", "Yard@1"}));
}

TEST_F(AutoSiteTreeBoxTest, SelectingARecorderResolvesItAndShowsItsCameras) {
    announce({{kAdd | kMore, 1, "Four"}, {kAdd | kMore, 1, "Many"}, {kAdd, 1, "Silent"}});
    struct SelectCase {
        const char* name;
        std::deque<std::optional<ResolveAnswer>> script;
        int cameras;
    };
    // The announced count v decides the number of children: 4 gives 4, and 999 is cut to 16. The
    // empty script gives the resolve no answer, so Silent gets none.
    const std::vector<SelectCase> cases = {
        {"Four", {ResolveAnswer{0, "four.local.", 9000, testing::txtRecord({"v=4"})}}, 4},
        {"Many", {ResolveAnswer{0, "many.local.", 9000, testing::txtRecord({"v=999"})}}, 16},
        {"Silent", {}, 0},
    };
    for (const SelectCase& one : cases) {
        SCOPED_TRACE(one.name);
        // Must be in place before the selection, because the children are expected as soon as
        // setCurrentItem returns.
        fake.resolveScript = one.script;
        tree.setCurrentItem(root(one.name));
        EXPECT_EQ(root(one.name)->childCount(), one.cameras);
    }
    EXPECT_EQ(root("Four")->child(3)->text(0), QStringLiteral("CAM4"));
    EXPECT_EQ(tree.itemImage(root("Four")->child(0)), 4);
}

TEST_F(AutoSiteTreeBoxTest, TheWindowFindsAndUpdatesResolvedRecorders) {
    announce({{kAdd | kMore, 1, "Four"}, {kAdd, 1, "Never"}});
    fake.resolveScript = {ResolveAnswer{0, "four.local.", 9000, testing::txtRecord({"v=4"})}};
    tree.setCurrentItem(root("Four"));
    ZeroconfService& four = *AutoSiteTreeBox::serviceOf(*root("Four"));
    // Never selected and so never resolved, which is why findSite must not return it even though
    // its item is in the tree.
    const ZeroconfService& never = *AutoSiteTreeBox::serviceOf(*root("Never"));
    ASSERT_TRUE(four.resolved());

    const std::optional<app::Site> found = tree.findSite(four.site().getId().text());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->getAddress(), "four.local.");
    EXPECT_FALSE(tree.findSite(never.site().getId().text()).has_value());

    app::Site live = *found;
    // 0x2 sets bit 1, the second camera, the same index as the name set below. The copy keeps the
    // identifier of the site found, and by that the tree knows which item to update.
    live._cameraMask = foundation::BitMask32(0x2);
    live.setCameraName(1, "Gate");
    tree.updateSiteState(live);
    // Read through the reference taken before the update, so the tree must have changed the
    // service it already had and not replaced it.
    EXPECT_TRUE(four.site()._cameraMask.isSet(1));
    EXPECT_EQ(tree.itemImage(root("Four")), 2);
    EXPECT_EQ(tree.itemImage(root("Four")->child(1)), 5);
    EXPECT_EQ(root("Four")->child(1)->text(0), QStringLiteral("Gate"));
}

}  // namespace
}  // namespace monitor

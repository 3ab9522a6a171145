// The trees' menus and drags over real site and favorite tables in a temporary folder and the
// fake DNS-SD table: the menu's graying by icon, mode and rights as the tree shows it, Connect
// sending the copied record, a drag carrying the block of the caret item (a camera as kind 4
// with its index, a site without cameras as kind 0), a discovered recorder never resolved
// answering "IDS_NO_GAIN_SITEINFO", and an edition without drags dragging nothing.
#include <gtest/gtest.h>

#include <QMimeData>
#include <QTreeWidgetItem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ConnectionItem.h"
#include "app/Favorite.h"
#include "app/FavoriteContainer.h"
#include "app/Site.h"
#include "app/SiteContainer.h"
#include "app/SiteSecrets.h"
#include "app/User.h"
#include "app/ui/ConnectionDrag.h"
#include "app/ui/PopupMenu.h"
#include "monitor/qt/AutoSiteTreeBox.h"
#include "monitor/qt/FavoriteTreeBox.h"
#include "monitor/qt/SiteTreeBox.h"
#include "seams/MainMessages.h"
#include "seams/Zeroconf.h"
#include "seams/ZeroconfServiceBrowser.h"
#include "tests/monitor/DropRecords.h"
#include "tests/monitor/FakeDnsSd.h"
#include "tests/support/TemporaryFolder.h"

namespace monitor {
// Named, since the test sources are compiled together.
namespace tree_menus_test {
namespace {

using app::User;

// The menu as the operator met it: which of Connect, Edit and Remove could be chosen.
struct SeenMenu {
    bool connect = false;
    bool edit = false;
    bool remove = false;
    // Lets a test compare all three flags in one expectation.
    bool operator==(const SeenMenu&) const = default;
};

// Joins the three trees to one set of switches and records. A test sets mode, rights, dragEnabled
// and choose, then opens a menu or begins a drag; the hooks installed by the constructor write
// what came of it to seen, menus, dragged and formats, while commands end in window, edits,
// removes or warnings.
class TreeMenusTest : public ::testing::Test {
protected:
    // Opens both tables on fresh files, then replaces each tree's menu and drag hooks, so that no
    // popup or drag loop waits for a pointer.
    TreeMenusTest() {
        EXPECT_TRUE(sites.open((folder.path() / "app.db").string()));
        EXPECT_TRUE(favorites.open((folder.path() / "favorites.db").string()));
        for (ConnectionTreeBox* tree :
             std::initializer_list<ConnectionTreeBox*>{&siteTree, &favoriteTree, &autoTree}) {
            tree->setPicks(picks());
            // Gives the rows a fixed area to lie in, since menuOf aims at an item's rectangle.
            tree->resize(300, 400);
            // Plays the operator: notes which commands could be chosen, then answers with the
            // position of the one in choose.
            tree->trackMenu = [this](app::PopupMenu& menu, QPoint) {
                // Cleared for each menu, so a command the menu lacks reads as not choosable.
                seen = SeenMenu{};
                menus += 1;
                for (int index = 0; index < menu.count(); ++index) {
                    const app::PopupMenuItem& item = *menu.getItem(index, true);
                    // The conditional chain below yields a reference to one of four flags, and the
                    // assignment goes to that flag; an item with another id writes to ignored.
                    const bool choosable = (item.flags & app::PopupMenuItem::disabled) == 0;
                    (item.id == ConnectionTreeBox::kConnect  ? seen.connect
                     : item.id == ConnectionTreeBox::kEdit   ? seen.edit
                     : item.id == ConnectionTreeBox::kRemove ? seen.remove
                                                             : ignored) = choosable;
                }
                // The position is returned even for a grayed item, so it is left to the tree to
                // refuse it.
                for (int index = 0; index < menu.count(); ++index) {
                    if (menu.getItem(index, true)->id == choose) {
                        return index;
                    }
                }
                // No item has the wanted id, which stands for a menu closed without a choice.
                return -1;
            };
            // Adds one entry per drag, an empty one if the data holds no connection block, so the
            // size of dragged counts the drags.
            tree->runDrag = [this](const QMimeData& data) {
                const std::optional<QByteArray> block = app::connectionBlockOf(data);
                dragged.push_back(block ? std::vector<std::uint8_t>(block->begin(), block->end())
                                        : std::vector<std::uint8_t>());
                formats = data.formats().size();
            };
        }
        autoBrowser.addListener(autoTree);
        EXPECT_TRUE(autoBrowser.start());
    }
    // The destructor's body runs before the members are destroyed, so the browser and the tree
    // both still exist when they are parted.
    ~TreeMenusTest() override { autoBrowser.removeListener(autoTree); }

    // The fields are filled by position, so their order must match TreePicks. The lambdas read the
    // fixture when they are called, so a test can change mode, rights or dragEnabled after the
    // trees are set up. The text lookup returns the key itself.
    TreePicks picks() {
        return TreePicks{
            window,
            [this] { return mode; },
            [this] { return rights; },
            [this] { edits += 1; },
            [this] { removes += 1; },
            [this](std::string_view key) { warnings.emplace_back(key); },
            [this] { return dragEnabled; },
            [](std::string_view key) { return QString::fromUtf8(key.data(), static_cast<int>(key.size())); },
            app::LnfStyle{}};
    }

    // Adds a site with the given number of cameras and returns a copy for later comparison. The
    // copy is taken before the add, because the pointer is empty once moved.
    app::Site store(const std::string& name, int cameras) {
        auto site = std::make_unique<app::Site>();
        site->setName(name);
        site->setAddress("10.0.0.5");
        site->setCounts(cameras, 16, 16, 16);
        site->setAccount("operator", "secret", false);
        const app::Site copy = *site;
        EXPECT_TRUE(sites.add(std::move(site)));
        return copy;
    }

    // The kind and site camera of a dragged block, as the drop target reads it.
    static std::pair<int, int> kindOf(const std::vector<std::uint8_t>& block) {
        // Reads the block back through a fresh ConnectionItem. An unreadable block gives {-1, -1};
        // a readable one whose item is no site camera gives its kind with -1, so a plain site is
        // {kSite, -1}.
        app::ConnectionItem receiver;
        if (!receiver.readFrom(std::span<const std::uint8_t>(block))) {
            return {-1, -1};
        }
        const auto* camera = dynamic_cast<const app::ConnectionSiteCameraBase*>(receiver.getItem());
        return {receiver.getKind(), camera != nullptr ? camera->_siteCamera : -1};
    }

    // Opens the menu of the item and chooses the command.
    void menuOf(ConnectionTreeBox& tree, QTreeWidgetItem* item, int command = -1) {
        // Set before the menu opens, because the hook reads it during openMenu. With the default
        // of -1 the menu is opened for its graying alone. The item needs a visible row, so a
        // camera's site must be expanded first.
        choose = command;
        tree.openMenu(tree.visualItemRect(item).center());
    }

    // Declared first and so destroyed last, after the tables whose files lie in it.
    foundation::testing::TemporaryFolder folder;
    app::SiteSecrets secrets{(folder.path() / "key" / "site.key").string()};
    app::SiteContainer sites{secrets};
    app::FavoriteContainer favorites;
    testing::DropWindow window;
    MainMode mode = MainMode::live;
    std::uint32_t rights = User::kAllRights;
    bool dragEnabled = true;
    int edits = 0;
    int removes = 0;
    // Counts opened menus, which lets a test prove that none came up.
    int menus = 0;
    int choose = -1;
    bool ignored = false;
    SeenMenu seen;
    std::vector<std::string> warnings;
    std::vector<std::vector<std::uint8_t>> dragged;
    qsizetype formats = 0;

    testing::FakeDnsSd fake;
    Zeroconf zeroconf{testing::FakeDnsSd::table()};
    testing::CountingWaiter waiter;
    // The trees are declared after the tables and the window, and so are destroyed before them.
    SiteTreeBox siteTree{sites};
    FavoriteTreeBox favoriteTree{favorites};
    AutoSiteTreeBox autoTree;
    ZeroconfServiceBrowser autoBrowser{zeroconf, waiter, std::chrono::milliseconds(1)};
};

// Sets icon, mode and rights by hand for each case, so no real connection is needed to reach a
// state.
TEST_F(TreeMenusTest, TheMenuIsGrayedByIconModeAndRights) {
    const app::Site yard = store("Yard", 2);
    auto favorite = std::make_unique<app::Favorite>();
    favorite->setName("Lobby");
    ASSERT_TRUE(favorites.add(std::move(favorite)));
    // The tree was built before the site was added and nothing reloads it here, so the row appears
    // through the container's own change.
    QTreeWidgetItem* site = siteTree.topLevelItem(0);
    QTreeWidgetItem* fav = favoriteTree.topLevelItem(0);
    constexpr std::uint32_t kLive = User::kRemoteLive;
    constexpr std::uint32_t kPlayback = User::kRemotePlayback;
    constexpr std::uint32_t kSetup = User::kSetup;
    // The icon stands for the item's state: for a site 0 is idle, 2 live and 3 live while
    // expanded; for a favorite 0 is idle and 1 active.
    struct Case {
        const char* name;
        ConnectionTreeBox* tree;
        QTreeWidgetItem* item;
        int icon;
        MainMode mode;
        std::uint32_t rights;
        SeenMenu menu;
    };
    // Connect needs an idle icon and the right of the current mode, and a favorite cannot connect
    // in playback even with that right. Edit and Remove follow the setup right alone: the case
    // with only the playback right expects {true, false, false}.
    const std::vector<Case> cases{
        {"idle site, live, all", &siteTree, site, 0, MainMode::live, kLive | kSetup, {true, true, true}},
        {"live site", &siteTree, site, 2, MainMode::live, kLive | kSetup, {false, true, true}},
        {"live site expanded", &siteTree, site, 3, MainMode::live, kLive | kSetup, {false, true, true}},
        {"no live right", &siteTree, site, 0, MainMode::live, kPlayback | kSetup, {false, true, true}},
        {"playback right", &siteTree, site, 0, MainMode::playback, kPlayback, {true, false, false}},
        {"no playback right", &siteTree, site, 0, MainMode::playback, kLive | kSetup, {false, true, true}},
        {"favorite, live", &favoriteTree, fav, 0, MainMode::live, kLive | kSetup, {true, true, true}},
        {"active favorite", &favoriteTree, fav, 1, MainMode::live, kLive | kSetup, {false, true, true}},
        {"favorite, playback",
         &favoriteTree,
         fav,
         0,
         MainMode::playback,
         kPlayback | kSetup,
         {false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.tree->setItemImage(c.item, c.icon, c.icon);
        mode = c.mode;
        rights = c.rights;
        menuOf(*c.tree, c.item);
        EXPECT_EQ(seen, c.menu);
    }
    // Camera items have no menu.
    site->setExpanded(true);
    // The current item shows that the click did land on the camera, so the unchanged count means
    // no menu rather than a missed row.
    const int before = menus;
    menuOf(siteTree, site->child(0));
    EXPECT_EQ(siteTree.currentItem(), site->child(0));
    EXPECT_EQ(menus, before);
    EXPECT_EQ(yard.getName(), "Yard");
}

TEST_F(TreeMenusTest, ConnectSendsTheCopiedRecordAndEditAndRemoveReachTheWindow) {
    const app::Site yard = store("Yard", 2);
    auto favorite = std::make_unique<app::Favorite>();
    favorite->setName("Lobby");
    ASSERT_TRUE(favorites.add(std::move(favorite)));

    // The site is connected once in each mode, because the message carries the mode in lParam: 1
    // for playback, 0 for live.
    mode = MainMode::playback;
    menuOf(siteTree, siteTree.topLevelItem(0), ConnectionTreeBox::kConnect);
    mode = MainMode::live;
    menuOf(siteTree, siteTree.topLevelItem(0), ConnectionTreeBox::kConnect);
    menuOf(favoriteTree, favoriteTree.topLevelItem(0), ConnectionTreeBox::kConnect);
    // The messages stand in the order of the three menu calls: site in playback, site in live,
    // favorite in live.
    ASSERT_EQ(window.received.size(), 3u);
    EXPECT_EQ(window.received[0].id, messageId(MainMessage::connectSite));
    EXPECT_EQ(window.received[0].lParam, 1);
    EXPECT_EQ(window.received[0].site->getId(), yard.getId());
    EXPECT_EQ(window.received[0].site->getUser(), "operator");
    EXPECT_EQ(window.received[1].lParam, 0);
    EXPECT_EQ(window.received[2].id, messageId(MainMessage::connectFavorite));
    EXPECT_EQ(window.received[2].kind, app::ConnectionItem::kFavorite);
    EXPECT_EQ(window.received[2].lParam, 0);

    menuOf(siteTree, siteTree.topLevelItem(0), ConnectionTreeBox::kEdit);
    menuOf(favoriteTree, favoriteTree.topLevelItem(0), ConnectionTreeBox::kRemove);
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(removes, 1);
    // A grayed command does nothing.
    rights = User::kRemoteLive;
    // The rights now lack setup. The hook still answers with the position of Edit, so the count
    // staying at 1 shows that the tree itself refused.
    menuOf(siteTree, siteTree.topLevelItem(0), ConnectionTreeBox::kEdit);
    EXPECT_EQ(edits, 1);
}

TEST_F(TreeMenusTest, ADragCarriesTheCaretItemsBlockUnderThePrivateTypeOnly) {
    store("Yard", 3);
    const app::Site empty = store("Annex", 0);
    auto favorite = std::make_unique<app::Favorite>();
    favorite->setName("Lobby");
    ASSERT_TRUE(favorites.add(std::move(favorite)));
    // Annex was stored second but takes row 0, which leaves Yard at row 1; the check of the text
    // below guards this order.
    QTreeWidgetItem* yard = siteTree.topLevelItem(1);
    ASSERT_EQ(yard->text(0).toStdString(), "Yard (10.0.0.5)");

    struct Case {
        ConnectionTreeBox* tree;
        QTreeWidgetItem* item;
        std::pair<int, int> kind;
    };
    // The third camera of Yard, child 2, must arrive as site camera 2; the two sites and the
    // favorite carry no camera and give -1.
    for (const Case& c : std::vector<Case>{
             {&siteTree, yard->child(2), {app::ConnectionItem::kSiteCamera, 2}},
             {&siteTree, yard, {app::ConnectionItem::kSite, -1}},
             {&siteTree, siteTree.topLevelItem(0), {app::ConnectionItem::kSite, -1}},
             {&favoriteTree, favoriteTree.topLevelItem(0), {app::ConnectionItem::kFavorite, -1}}}) {
        // Emptied for each case, so that a size of 1 means exactly one drag.
        dragged.clear();
        // The drag takes the current item, not the one under the pointer, so selecting it is
        // enough.
        c.tree->setCurrentItem(c.item);
        c.tree->beginDrag();
        ASSERT_EQ(dragged.size(), 1u);
        // A single format means that no plain text or other type travels with the block.
        EXPECT_EQ(formats, 1);
        EXPECT_EQ(kindOf(dragged[0]), c.kind) << c.item->text(0).toStdString();
    }
    // The site without cameras has a menu too.
    menuOf(siteTree, siteTree.topLevelItem(0), ConnectionTreeBox::kConnect);
    // The drags above posted nothing to the window, so this connect is its first message.
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].site->getId(), empty.getId());

    dragEnabled = false;
    dragged.clear();
    siteTree.beginDrag();
    // The hook adds an entry even for data without a block, so an empty list means that no drag
    // was started.
    EXPECT_TRUE(dragged.empty());
}

TEST_F(TreeMenusTest, ADiscoveredRecorderNeverResolvedIsNeitherConnectedNorDragged) {
    fake.announce({{dnssd::kDNSServiceFlagsAdd, 1, "Recorder One"}});
    ASSERT_TRUE(autoBrowser.processResult());
    ASSERT_EQ(autoTree.topLevelItemCount(), 1);
    // Selecting it resolves it; the fake never answers, so the recorder stays unresolved.
    menuOf(autoTree, autoTree.topLevelItem(0), ConnectionTreeBox::kConnect);
    autoTree.setCurrentItem(autoTree.topLevelItem(0));
    autoTree.beginDrag();
    // One warning comes from the Connect command and one from the drag.
    EXPECT_EQ(warnings, (std::vector<std::string>{"IDS_NO_GAIN_SITEINFO", "IDS_NO_GAIN_SITEINFO"}));
    EXPECT_TRUE(window.received.empty());
    EXPECT_TRUE(dragged.empty());
    // Edit and Remove stay grayed.
    EXPECT_FALSE(seen.edit);
    // The fixture's default of all rights was in force, so the graying comes from the item being a
    // discovered one, not from a lacking right.
    EXPECT_FALSE(seen.remove);
}

TEST_F(TreeMenusTest, AResolvedDiscoveredRecorderConnectsAndItsCamerasDragAsKind5) {
    fake.announce({{dnssd::kDNSServiceFlagsAdd, 1, "Recorder One"}});
    ASSERT_TRUE(autoBrowser.processResult());
    // The answer must be in place before the item is selected, because the selection starts the
    // resolve. Its text record, v=4, leads to the four camera items expected below.
    fake.resolveScript = {testing::ResolveAnswer{0, "rec1.local.", 9000, testing::txtRecord({"v=4"})}};
    autoTree.setCurrentItem(autoTree.topLevelItem(0));
    QTreeWidgetItem* recorder = autoTree.topLevelItem(0);
    ASSERT_EQ(recorder->childCount(), 4);
    mode = MainMode::playback;
    // The playback right alone is enough for Connect here, as the mode is playback too.
    rights = User::kRemotePlayback;
    menuOf(autoTree, recorder, ConnectionTreeBox::kConnect);
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].id, messageId(MainMessage::connectDiscoveredSite));
    EXPECT_EQ(window.received[0].lParam, 1);
    EXPECT_EQ(window.received[0].site->getAddress(), "rec1.local.");

    // The fourth camera has index 3, and the block must carry that same index.
    autoTree.setCurrentItem(recorder->child(3));
    autoTree.beginDrag();
    ASSERT_EQ(dragged.size(), 1u);
    // The cast makes the expected pair one of two ints, the type kindOf returns.
    EXPECT_EQ(kindOf(dragged[0]), std::make_pair(static_cast<int>(app::ConnectionItem::kAutoSiteCamera), 3));
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace tree_menus_test
}  // namespace monitor

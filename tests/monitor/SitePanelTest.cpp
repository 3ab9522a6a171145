// The site panel's Add, Edit and Remove on the main window over the fake control: the setup
// dialogs and the removal's question answered from scripts, the records stored in the real site
// and favorite tables and read back from their file by the sqlite3 shell, the trees following
// them; the three buttons enabled by tab, the setup right, the row count and the tree's
// selection.
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Favorite.h"
#include "app/FavoriteContainer.h"
#include "app/LanguageIdentifier.h"
#include "app/Setup.h"
#include "app/Site.h"
#include "app/SiteContainer.h"
#include "app/StringTable.h"
#include "app/User.h"
#include "app/UserContainer.h"
#include "app/oem/Oem.h"
#include "app/oem/OemIdentifier.h"
#include "app/ui/Buttons.h"
#include "app/ui/Lists.h"
#include "app/ui/PopupMenu.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/SitePanel.h"
#include "monitor/qt/RecordTreeBox.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "seams/MainMessages.h"
#include "tests/foundation/SqliteShell.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/FakeControlWindow.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/Scripted.h"
#include "tests/support/monitor/WindowSeams.h"

namespace monitor::site_panel_test {

using foundation::testing::sqliteShell;
using Dialog = testing::ScriptedDialogHost::Dialog;

// The kit the fixture hands to its base class; its root is the TORVO_FIXTURES_DIR macro, so the
// tests do not depend on the working directory.
const std::filesystem::path kPanelKit = std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";

// What a case selects in the tab's tree before the command.
enum class Pick { nothing, record, camera, forgotten };

// Records go in through the program's own singleton containers, commands through the window's
// onCommand, and the results are read from the database file as well as from the trees. The base
// class supplies the window, the scripted dialogs and boxes, the fake control and the folder. A
// test calls make() before the helpers that reach through the window.
class SitePanelTest : public ::testing::Test, protected testing::FakeControlWindow {
protected:
    SitePanelTest() : testing::FakeControlWindow(kPanelKit) {}

    // The window on the fake control, the administrator logged in from a password file, the site
    // panel shown.
    Torvo2Dlg& make() {
        // The window must be started first: the next line already dereferences it.
        startWindow();
        window->setSitePanelVisible(true);
        return *window;
    }

    // Stores a site through the table and returns a copy with the same identifier, by which
    // callers find its row and its tree item. The two cameras by default matter to Pick::camera,
    // which selects the second one.
    app::Site storeSite(const std::string& name, int cameras = 2) {
        auto site = std::make_unique<app::Site>();
        site->setName(name);
        site->setAddress("127.0.0.1");
        site->setCounts(cameras, 0, 0, 0);
        // Copied before the add, because the move leaves the pointer empty and the container owns
        // the record from then on.
        const app::Site copy = *site;
        EXPECT_TRUE(app::SiteContainer::getInstance().add(std::move(site)));
        return copy;
    }
    // Works as storeSite does, the copy again taken before the move; a favorite has no address, so
    // its item shows the bare name.
    app::Favorite storeFavorite(const std::string& name) {
        auto favorite = std::make_unique<app::Favorite>();
        favorite->setName(name);
        const app::Favorite copy = *favorite;
        EXPECT_TRUE(app::FavoriteContainer::getInstance().add(std::move(favorite)));
        return copy;
    }
    // A stored record of the tab's table, its identifier and its item's text.
    std::pair<foundation::UniqueID, std::string> storeRecord(int tab, const std::string& name) {
        if (tab == kSiteTreeTab) {
            return {storeSite(name).getId(), name + " (127.0.0.1)"};
        }
        return {storeFavorite(name).getId(), name};
    }

    // Adds the tab's number to the first tab command's identifier, so the tab commands must follow
    // one another in the order of the tab numbers.
    void showTab(int tab) { window->onCommand(static_cast<int>(commandId(Command::siteTreeTab)) + tab); }
    // Goes straight to the window's command handler and not through the button, so a disabled
    // button does not hold the command back: the cases that expect nothing to happen test the
    // command's own checks.
    void command(Command sent) { window->onCommand(static_cast<int>(commandId(sent))); }
    bool enabled(Command button) const {
        return window->button(static_cast<int>(commandId(button)))->isEnabled();
    }

    // The cast's result is dereferenced at once, so the tab must be one whose tree is a
    // RecordTreeBox; the tests ask for the site and the favorite tab.
    RecordTreeBox& tree(int tab) const { return *dynamic_cast<RecordTreeBox*>(window->tree(tab)); }
    // Selects what the case picks of the record's item in the tab's tree, through the tree as a
    // click would; a forgotten record's item stays in the tree while its table forgets it.
    void pick(int tab, Pick what, const foundation::UniqueID& id) {
        // A failed ASSERT in this helper returns from the helper alone; the test is marked failed
        // but goes on with its next line.
        RecordTreeBox& records = tree(tab);
        QTreeWidgetItem* item = records.findItem(id);
        ASSERT_NE(item, nullptr);
        switch (what) {
            case Pick::nothing:
                records.clearSelection();
                return;
            case Pick::record:
                records.setCurrentItem(item);
                return;
            case Pick::camera:
                // The child at index 1 is taken below, so the site needs two cameras at least;
                // storeSite's default gives exactly two.
                ASSERT_GT(item->childCount(), 1);
                item->setExpanded(true);
                records.setCurrentItem(item->child(1));
                return;
            case Pick::forgotten:
                // Selected while the table still knows the record, then erased from the cache, so
                // the command meets a selected item whose record cannot be looked up any more.
                records.setCurrentItem(item);
                if (tab == kSiteTreeTab) {
                    forget(app::SiteContainer::getInstance(), id);
                } else {
                    forget(app::FavoriteContainer::getInstance(), id);
                }
                return;
        }
    }
    // Erases the record from the table's cache directly instead of through remove(), so the tree
    // is not told and the row stays in the file. The Edit test relies on both: the item can still
    // be selected, and the old name is still read back afterwards. One template serves both
    // containers, as each keeps a _cache keyed by identifier under a _cacheMutex.
    template <class Container>
    static void forget(Container& table, const foundation::UniqueID& id) {
        // The cache is shared state, so even a test that reaches into it holds the table's own
        // lock while erasing.
        foundation::MutexLock lock(table._cacheMutex);
        table._cache.erase(id);
    }

    // The logged-in administrator's rights changed in the users table, and the settings' users
    // notice sent, as the user setup page does.
    void setRights(std::uint32_t rights) {
        // Finds the user by name, changes a copy and stores it through update(), so the cached
        // record is not altered behind the table's back. The notice comes last, when the new
        // rights are already in the table for whoever reads them on hearing it.
        app::UserContainer& users = app::UserContainer::getInstance();
        std::optional<app::User> administrator;
        {
            // The lock covers just the search and the copy; the inner block ends it before
            // update() works on the same table.
            foundation::MutexLock lock(users._cacheMutex);
            for (const auto& [id, user] : users._cache) {
                if (user->getName() == "Administrator") {
                    administrator = *user;
                }
            }
        }
        ASSERT_TRUE(administrator.has_value());
        administrator->setAuthority(rights);
        ASSERT_TRUE(users.update(*administrator));
        app::Setup::getInstance().notifyListeners(app::Setup::kUsers);
    }

    // Reads the database file and not the container's cache, so a record that was changed in
    // memory alone does not pass for a stored one.
    std::string stored(const std::string& sql) const {
        return sqliteShell((folder.path() / "app.db").string(), sql);
    }
    // The system log's rows of stored sites and favorites, "level|type|name" one to a line.
    std::string storedChanges() const {
        // As the tests below expect them, 61 is a site added, 62 a site changed, 63 a favorite
        // added and 64 a favorite changed. Sorting by id gives the rows a fixed order, so a test
        // can compare the whole answer as one string.
        return sqliteShell(
            (folder.path() / "system.log").string(),
            "SELECT level || '|' || type || '|' || message FROM log WHERE type BETWEEN 61 AND 64 "
            "ORDER BY id;");
    }
    // The table's name for the SQL texts the tests put together; like storeRecord, it takes any
    // tab but the site tab for favorites.
    static std::string tableOf(int tab) { return tab == kSiteTreeTab ? "sites" : "favorites"; }
    static Dialog dialogOf(int tab) {
        return tab == kSiteTreeTab ? Dialog::siteSetup : Dialog::favoriteSetup;
    }
    // Reads the text from the string table in use, so an expected message does not depend on which
    // language is loaded.
    std::string text(std::string_view key) const {
        return app::LanguageIdentifier::getInstance().getStringTable().getString(key);
    }
};

// The panel's trees are narrow: an empty or short tree shows no scroll bar, a long one the bar it
// scrolls with, and a name the tree cuts shows whole in the tooltip, which a whole name lacks.
TEST_F(SitePanelTest, TheTreesShowBarsOnlyToScrollAndCutNamesWholeInATooltip) {
    Torvo2Dlg& dlg = make();
    RecordTreeBox& sitesTree = tree(kSiteTreeTab);
    const app::AttachedBars& bars = sitesTree.bars();
    ASSERT_NE(bars.vertical(), nullptr);
    // isVisibleTo asks whether the bar would show if the main window did, so the check does not
    // need the window itself on the screen. A bar that does not exist counts as not shown.
    const auto shown = [&dlg](const QWidget* bar) { return bar != nullptr && bar->isVisibleTo(&dlg); };
    // Lets pending layout and show events run first; without this the checks for hidden bars could
    // pass merely because nothing had been laid out yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sitesTree.isVisibleTo(&dlg));
    EXPECT_FALSE(shown(bars.vertical()));
    EXPECT_FALSE(shown(bars.horizontal()));
    EXPECT_FALSE(shown(bars.corner()));

    const app::Site whole = storeSite("Gate");
    const app::Site cut = storeSite("The warehouse at the far end of the northern loading yard");
    QCoreApplication::processEvents();
    // Sends the tooltip event to the viewport by hand, at the middle of the item's rectangle, so
    // no mouse movement or hover delay is involved. sendEvent returns after the event was handled,
    // so the tooltip can be read straight away; an empty string means that none is visible.
    const auto tipOver = [&sitesTree](const QTreeWidgetItem* item) {
        const QPoint at = sitesTree.visualItemRect(item).center();
        QHelpEvent help(QEvent::ToolTip, at, sitesTree.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(sitesTree.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    const QTreeWidgetItem* cutItem = sitesTree.findItem(cut.getId());
    const QTreeWidgetItem* wholeItem = sitesTree.findItem(whole.getId());
    ASSERT_NE(cutItem, nullptr);
    ASSERT_NE(wholeItem, nullptr);
    EXPECT_FALSE(sitesTree.isTextCut(*wholeItem));
    // The whole name is asked about before the cut one: the tooltip is shared by the application,
    // and one left over from the cut name could still be visible here.
    EXPECT_EQ(tipOver(wholeItem), "");
    EXPECT_TRUE(sitesTree.isTextCut(*cutItem));
    EXPECT_EQ(tipOver(cutItem), "The warehouse at the far end of the northern loading yard (127.0.0.1)");

    // More sites than the tree holds: the vertical bar shows; the panel hidden, no bar.
    for (int i = 0; i < 60; ++i) {
        storeSite("Site " + std::to_string(i));
    }
    // Runs the event loop until the bar shows and returns as soon as it does; the 20000
    // milliseconds are reached only on failure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(bars.vertical()); }, 20000));
    dlg.setSitePanelVisible(false);
    // Checked without waiting: hiding the panel must take the bar with it at once.
    EXPECT_FALSE(shown(bars.vertical()));
    dlg.setSitePanelVisible(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(bars.vertical()); }, 20000));
}

// Runs the Add command for both tables with OK and with Cancel, and compares the dialog that ran,
// the file, the tree and the system log.
TEST_F(SitePanelTest, AddStoresTheDialogsNewRecordOnOkAndNothingOnCancel) {
    make();
    struct Case {
        const char* name;
        int tab;
        bool ok;
    };
    const Case cases[] = {
        {"Added site OK", kSiteTreeTab, true},
        {"Added site Cancel", kSiteTreeTab, false},
        {"Added favorite OK", kFavoriteTreeTab, true},
        {"Added favorite Cancel", kFavoriteTreeTab, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showTab(c.tab);
        const std::string name = c.name;
        // The answer is queued before the command, because the dialog runs inside the command. The
        // script fills in the name on Cancel too, so a record stored in spite of the Cancel would
        // be found by that name below.
        if (c.tab == kSiteTreeTab) {
            dialogs.answerSiteSetup(c.ok, [&name](app::Site& added) {
                added.setName(name);
                added.setAddress("127.0.0.1");
            });
        } else {
            dialogs.answerFavoriteSetup(c.ok, [&name](app::Favorite& added) { added.setName(name); });
        }
        command(Command::treeAdd);
        // Stops the test before back() is called on an empty list.
        ASSERT_FALSE(dialogs.runs().empty());
        EXPECT_EQ(dialogs.runs().back().dialog, dialogOf(c.tab));
        EXPECT_TRUE(dialogs.runs().back().isNew);
        // The case's name is also the record's name and differs from case to case, so the count is
        // 1 after OK and 0 after Cancel whatever the earlier cases stored.
        EXPECT_EQ(stored("SELECT count(*) FROM " + tableOf(c.tab) + " WHERE name = '" + name + "';"),
                  c.ok ? "1" : "0");
        const QString label = QString::fromStdString(c.tab == kSiteTreeTab ? name + " (127.0.0.1)" : name);
        EXPECT_EQ(tree(c.tab).findItems(label, Qt::MatchExactly).size(), c.ok ? 1 : 0);
    }
    // A leftover answer would mean that a scripted dialog was never opened.
    EXPECT_EQ(dialogs.unanswered(), 0u);
    EXPECT_TRUE(boxes.shown().empty());
    // The system log records each stored addition with its name, and nothing for a Cancel.
    EXPECT_EQ(storedChanges(), "3|61|Added site OK\n3|63|Added favorite OK");
}

TEST_F(SitePanelTest, AnAddedFavoriteHoldsTheStoredSiteOfEachCameraConnectingOrConnected) {
    make();
    const foundation::UniqueID gate = storeSite("Gate").getId();
    const foundation::UniqueID yard = storeSite("Yard").getId();
    // This identifier is never put into the sites table; it stands for a recorder the program
    // shows but has not stored.
    const foundation::UniqueID unstored;
    // Cameras 0, 3 and 20 show stored sites; 5 a recorder the table does not hold, 9 one whose
    // identifier does not parse.
    control.setSiteInfo(0, {"Gate", "127.0.0.1", 9000, 1, "Door", gate.text()});
    control.setSiteInfo(3, {"Yard", "127.0.0.1", 9000, 0, "Road", yard.text()});
    control.setSiteInfo(5, {"Far", "127.0.0.2", 9000, 2, "Hall", unstored.text()});
    control.setSiteInfo(9, {"Odd", "127.0.0.3", 9000, 0, "Roof", "not an identifier"});
    control.setSiteInfo(20, {"Gate", "127.0.0.1", 9000, 3, "Lane", gate.text()});
    // Tile: the site and its camera.
    using Tiles = std::map<int, std::pair<foundation::UniqueID, int>>;
    // Tile 0 is expected to hold Gate with camera 1, tile 3 Yard with camera 0 and tile 20 Gate
    // with camera 3, as set on the control above. Tiles 5 and 9 are left out, since no stored site
    // belongs to them.
    const Tiles shown{{0, {gate, 1}}, {3, {yard, 0}}, {20, {gate, 3}}};
    struct Case {
        const char* name;
        bool connecting;
        bool connected;
        int maxCameras;
        Tiles filled;
    };
    // Either state alone is enough to fill the tiles. With 16 cameras the tiles 0 to 15 count, so
    // 0 and 3 stay and 20 drops out; with 64 it is included.
    const Case cases[] = {
        {"neither connecting nor connected", false, false, 64, {}},
        {"connecting", true, false, 64, shown},
        {"connected", false, true, 64, shown},
        {"connected, 16 cameras", false, true, 16, {{0, {gate, 1}}, {3, {yard, 0}}}},
    };
    showTab(kFavoriteTreeTab);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control.setResult("Connecting", c.connecting ? 1 : 0);
        control.setResult("Connected", c.connected ? 1 : 0);
        control.setMaxCameraCount(static_cast<std::int16_t>(c.maxCameras));
        std::optional<app::Favorite> offered;
        // Copies the favorite as the dialog receives it, then cancels, so what the command
        // prepared is seen without a record being stored, and the next case starts from the same
        // empty table.
        dialogs.answerFavoriteSetup(false, [&offered](app::Favorite& added) { offered = added; });
        command(Command::treeAdd);
        ASSERT_TRUE(offered.has_value());
        // Walks over the unfilled tiles as well, so a site put into a wrong tile is noticed too.
        for (int tile = 0; tile < app::Favorite::kTiles; ++tile) {
            SCOPED_TRACE(tile);
            if (const auto site = c.filled.find(tile); site != c.filled.end()) {
                EXPECT_EQ(offered->getTileSite(tile), site->second.first);
                EXPECT_EQ(offered->getTileCamera(tile), site->second.second);
            } else {
                // An unfilled tile is checked against the three identifiers in play, the unstored
                // one included; what it holds instead is left open.
                EXPECT_NE(offered->getTileSite(tile), gate);
                EXPECT_NE(offered->getTileSite(tile), yard);
                EXPECT_NE(offered->getTileSite(tile), unstored);
            }
        }
    }
    // Four Adds ended with Cancel, so the table must still be empty.
    EXPECT_EQ(stored("SELECT count(*) FROM favorites;"), "0");
    // The last case left the control connected; both answers go back to 0 before the fixture is
    // taken down.
    control.setResult("Connecting", 0);
    control.setResult("Connected", 0);
}

// Edits a fresh record in each case and checks that the dialog ran for that very record and that
// its row changed on OK alone. With no selection, a camera selected or a record the table has
// forgotten, no dialog may open.
TEST_F(SitePanelTest, EditRunsTheDialogOnACopyOfTheSelectedRecordAndStoresItOnOk) {
    make();
    struct Case {
        const char* name;
        int tab;
        Pick pick;
        bool ok;
        bool dialogRuns;
        bool renamed;
    };
    const Case cases[] = {
        {"Site OK", kSiteTreeTab, Pick::record, true, true, true},
        {"Site Cancel", kSiteTreeTab, Pick::record, false, true, false},
        {"Site nothing selected", kSiteTreeTab, Pick::nothing, true, false, false},
        {"Site camera item", kSiteTreeTab, Pick::camera, true, false, false},
        {"Site no longer stored", kSiteTreeTab, Pick::forgotten, true, false, false},
        {"Favorite OK", kFavoriteTreeTab, Pick::record, true, true, true},
        {"Favorite Cancel", kFavoriteTreeTab, Pick::record, false, true, false},
        {"Favorite nothing selected", kFavoriteTreeTab, Pick::nothing, true, false, false},
        {"Favorite no longer stored", kFavoriteTreeTab, Pick::forgotten, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showTab(c.tab);
        const auto [id, label] = storeRecord(c.tab, c.name);
        pick(c.tab, c.pick, id);
        const std::size_t runs = dialogs.runs().size();
        // Filled in by the dialog's script, so it shows which record the command handed over.
        std::optional<foundation::UniqueID> edited;
        // An answer is queued just where a dialog is expected; otherwise it would stay behind,
        // serve a later case and spoil the count of unanswered ones at the end.
        if (c.dialogRuns && c.tab == kSiteTreeTab) {
            dialogs.answerSiteSetup(c.ok, [&edited](app::Site& site) {
                edited = site.getId();
                site.setName(site.getName() + " renamed");
            });
        } else if (c.dialogRuns) {
            dialogs.answerFavoriteSetup(c.ok, [&edited](app::Favorite& favorite) {
                edited = favorite.getId();
                favorite.setName(favorite.getName() + " renamed");
            });
        }
        command(Command::treeEdit);
        // Compares with the count taken before the command, since the runs of earlier cases stay
        // in the list.
        ASSERT_EQ(dialogs.runs().size(), runs + (c.dialogRuns ? 1 : 0));
        if (c.dialogRuns) {
            EXPECT_EQ(dialogs.runs().back().dialog, dialogOf(c.tab));
            EXPECT_FALSE(dialogs.runs().back().isNew);
            ASSERT_TRUE(edited.has_value());
            EXPECT_EQ(*edited, id);
        }
        // Looks the row up by identifier, so the new name must be in the same row and not in a
        // second one: "Site OK" becomes "Site OK renamed", while "Site Cancel" keeps its name
        // although the script had changed it in the dialog.
        EXPECT_EQ(stored("SELECT name FROM " + tableOf(c.tab) + " WHERE id = '" + id.text() + "';"),
                  std::string(c.name) + (c.renamed ? " renamed" : ""));
    }
    EXPECT_EQ(dialogs.unanswered(), 0u);
    EXPECT_TRUE(boxes.shown().empty());
    // The system log records each stored change with the new name, and nothing else.
    EXPECT_EQ(storedChanges(), "3|62|Site OK renamed\n3|64|Favorite OK renamed");
}

// Removes with yes, with no and with nothing removable selected. Where no record is selected no
// question may appear, so those cases queue no answer.
TEST_F(SitePanelTest, RemoveAsksWithTheItemsLabelAndRemovesTheRecordOnlyOnYes) {
    make();
    struct Case {
        const char* name;
        int tab;
        Pick pick;
        std::optional<MessageAnswer> answer;  // nothing: no question
        bool removed;
    };
    const Case cases[] = {
        {"Site yes", kSiteTreeTab, Pick::record, MessageAnswer::yes, true},
        {"Site no", kSiteTreeTab, Pick::record, MessageAnswer::no, false},
        {"Site nothing selected", kSiteTreeTab, Pick::nothing, std::nullopt, false},
        {"Site camera item", kSiteTreeTab, Pick::camera, std::nullopt, false},
        {"Favorite yes", kFavoriteTreeTab, Pick::record, MessageAnswer::yes, true},
        {"Favorite no", kFavoriteTreeTab, Pick::record, MessageAnswer::no, false},
        {"Favorite nothing selected", kFavoriteTreeTab, Pick::nothing, std::nullopt, false},
    };
    const std::string program = app::OemIdentifier::getInstance().getOem()->getName();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showTab(c.tab);
        const auto [id, label] = storeRecord(c.tab, c.name);
        pick(c.tab, c.pick, id);
        const std::size_t asked = boxes.shown().size();
        if (c.answer) {
            boxes.answer(*c.answer);
        }
        command(Command::treeRemove);
        // Must hold before back() is read below: with no new question the last box would belong to
        // an earlier case.
        ASSERT_EQ(boxes.shown().size(), asked + (c.answer ? 1 : 0));
        if (c.answer) {
            const testing::ScriptedMessageBoxes::Shown& question = boxes.shown().back();
            EXPECT_EQ(question.text, app::substituteToken(text("IDS_CONFIRM_REMOVE_WITH_ARG0"), label));
            EXPECT_EQ(question.icon, MessageIcon::question);
            EXPECT_EQ(question.buttons, MessageButtons::yesNo);
            EXPECT_EQ(question.title, program);
        }
        EXPECT_EQ(stored("SELECT count(*) FROM " + tableOf(c.tab) + " WHERE id = '" + id.text() + "';"),
                  c.removed ? "0" : "1");
        // The tree has to agree with the file: the item is gone exactly when the row is.
        EXPECT_EQ(tree(c.tab).findItem(id) == nullptr, c.removed);
    }
    EXPECT_EQ(boxes.unanswered(), 0u);
    EXPECT_TRUE(dialogs.runs().empty());
}

// Opens each tree's own menu on a record and chooses Edit or Remove, then expects the same dialog
// or question the buttons bring up.
TEST_F(SitePanelTest, TheTreesMenusEditAndRemoveRunTheButtonsCommands) {
    make();
    struct Case {
        const char* name;
        int tab;
        int menuCommand;
        bool dialogRuns;
        bool asks;
    };
    const Case cases[] = {
        {"Site by menu, edit", kSiteTreeTab, ConnectionTreeBox::kEdit, true, false},
        {"Site by menu, remove", kSiteTreeTab, ConnectionTreeBox::kRemove, false, true},
        {"Favorite by menu, edit", kFavoriteTreeTab, ConnectionTreeBox::kEdit, true, false},
        {"Favorite by menu, remove", kFavoriteTreeTab, ConnectionTreeBox::kRemove, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showTab(c.tab);
        const auto [id, label] = storeRecord(c.tab, c.name);
        RecordTreeBox& records = tree(c.tab);
        // Takes the place of the user's choice in the popup: it looks for the entry with the
        // case's command and returns its index, or -1 if the menu has no such entry.
        records.trackMenu = [&c](app::PopupMenu& menu, QPoint) {
            for (int index = 0; index < menu.count(); ++index) {
                if (menu.getItem(index, true)->id == c.menuCommand) {
                    return index;
                }
            }
            return -1;
        };
        const std::size_t runs = dialogs.runs().size();
        const std::size_t asked = boxes.shown().size();
        // Cancel and no end the command without changing the record; what counts here is that the
        // dialog or the question came up.
        if (c.dialogRuns) {
            dialogs.answer(dialogOf(c.tab), false);
        } else {
            boxes.answer(MessageAnswer::no);
        }
        // The case picks no item beforehand; the menu is opened at the middle of the record's
        // rectangle, as a right click there would.
        records.openMenu(records.visualItemRect(records.findItem(id)).center());
        EXPECT_EQ(dialogs.runs().size(), runs + (c.dialogRuns ? 1 : 0));
        EXPECT_EQ(boxes.shown().size(), asked + (c.asks ? 1 : 0));
        // The hook holds a reference to the case, and the tree outlives the test's array of cases,
        // so it is taken off again.
        records.trackMenu = nullptr;
    }
    EXPECT_EQ(dialogs.unanswered(), 0u);
    EXPECT_EQ(boxes.unanswered(), 0u);
}

// Add depends on the tab and the setup right, Edit and Remove also on a selected record: a
// selected camera leaves Add enabled but not the other two.
TEST_F(SitePanelTest, TheButtonsFollowTheTabTheSetupRightAndTheTreesSelection) {
    make();
    const std::map<int, foundation::UniqueID> records{{kSiteTreeTab, storeSite("Gate").getId()},
                                                      {kFavoriteTreeTab, storeFavorite("Lobby").getId()}};
    constexpr std::uint32_t kAll = app::User::kAllRights;
    // Clears the setup bit and keeps the others, so a disabled button can be put down to that one
    // right.
    constexpr std::uint32_t kNoSetup = app::User::kAllRights & ~app::User::kSetup;
    struct Case {
        const char* name;
        int tab;
        std::uint32_t rights;
        Pick pick;
        bool add;
        bool editRemove;
    };
    const Case cases[] = {
        {"site item", kSiteTreeTab, kAll, Pick::record, true, true},
        {"camera item", kSiteTreeTab, kAll, Pick::camera, true, false},
        {"nothing selected in the site tree", kSiteTreeTab, kAll, Pick::nothing, true, false},
        {"site item without the setup right", kSiteTreeTab, kNoSetup, Pick::record, false, false},
        {"favorite item", kFavoriteTreeTab, kAll, Pick::record, true, true},
        {"nothing selected in the favorite tree", kFavoriteTreeTab, kAll, Pick::nothing, true, false},
        {"favorite item without the setup right", kFavoriteTreeTab, kNoSetup, Pick::record, false, false},
        {"discovered tab", kDiscoveredTreeTab, kAll, Pick::nothing, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew in every case, so rights taken away by one case do not carry over into the
        // next.
        setRights(c.rights);
        showTab(c.tab);
        // The selection is changed last: the tree's notice alone brings the buttons up to date.
        if (c.tab != kDiscoveredTreeTab) {
            // Picks the opposite first, so that the second pick really changes the selection: for
            // a record or a camera the tree goes from nothing to the item, for nothing from the
            // record to no selection. The map has no entry for the discovered tab and at() would
            // throw for it, hence the condition around both picks.
            pick(c.tab, c.pick == Pick::nothing ? Pick::record : Pick::nothing, records.at(c.tab));
            pick(c.tab, c.pick, records.at(c.tab));
        }
        EXPECT_EQ(enabled(Command::treeAdd), c.add);
        EXPECT_EQ(enabled(Command::treeEdit), c.editRemove);
        EXPECT_EQ(enabled(Command::treeRemove), c.editRemove);
    }
}

// Tests both sides of the limit: with 999 rows Add still opens its dialog, with 1000 it does not.
// The discovered tab has no Add at any count.
TEST_F(SitePanelTest, AddDoesNothingInTheDiscoveredTabNorWithAThousandRows) {
    make();
    // Fills both tables to one row below the limit, so a single further record reaches it.
    for (int row = 0; row < 999; ++row) {
        storeSite("Site " + std::to_string(row), 1);
        storeFavorite("Favorite " + std::to_string(row));
    }
    ASSERT_EQ(stored("SELECT count(*) FROM sites;"), "999");
    ASSERT_EQ(stored("SELECT count(*) FROM favorites;"), "999");
    struct Case {
        const char* name;
        int tab;
        bool thousandth;  // one more row stored first
        bool asks;
    };
    // The order matters, because the tables are not emptied between cases: the cases with 999 rows
    // must run before the thousandth record is stored.
    const Case cases[] = {
        {"999 sites", kSiteTreeTab, false, true},
        {"999 favorites", kFavoriteTreeTab, false, true},
        {"discovered tab", kDiscoveredTreeTab, false, false},
        {"1000 sites", kSiteTreeTab, true, false},
        {"1000 favorites", kFavoriteTreeTab, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.thousandth) {
            storeRecord(c.tab, "The thousandth");
            EXPECT_EQ(stored("SELECT count(*) FROM " + tableOf(c.tab) + ";"), "1000");
        }
        showTab(c.tab);
        EXPECT_EQ(enabled(Command::treeAdd), c.asks);
        const std::size_t runs = dialogs.runs().size();
        if (c.asks) {
            // Cancelled, so the table stays at 999 rows and the later case brings it to exactly
            // 1000.
            dialogs.answer(dialogOf(c.tab), false);
        }
        // Sent even where the button was just found disabled: the command itself must refuse as
        // well.
        command(Command::treeAdd);
        EXPECT_EQ(dialogs.runs().size(), runs + (c.asks ? 1 : 0));
    }
    EXPECT_EQ(dialogs.unanswered(), 0u);
    // The refusal is silent: no message box comes up at the limit or in the discovered tab.
    EXPECT_TRUE(boxes.shown().empty());
}

}  // namespace monitor::site_panel_test

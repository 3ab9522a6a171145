// The connection dialog and its pages through real Qt input over real tables: the tabs of each
// mode, the buttons over pages, rights and rows, the hand-over to the main window (the dialog
// hidden first), removing and adding through the tables (read back by the sqlite3 shell), the
// column fit, and the backup and storage pages over a scripted storage source.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "app/ConnectionItem.h"
#include "app/User.h"
#include "app/ui/Lists.h"
#include "dialogs/qt/ConnectPages.h"
#include "dialogs/qt/ConnectionDialog.h"
#include "seams/IResolveWaiter.h"
#include "seams/ZeroconfService.h"
#include "tests/dialogs/DialogsFixture.h"
#include "tests/support/ShellRun.h"
#include "tests/support/monitor/Scripted.h"

namespace monitor {
namespace {

using app::User;

// The main window's side of the hand-over: what it was sent, and whether the dialog still
// showed when it was.
class RecordingWindow final : public platform::IUiMessageHandler {
public:
    // A copy of what one message carried, taken inside handleMessage, so a test can check it after
    // the click returns without touching the message's pointers again.
    struct Received {
        std::uint32_t id = 0;
        std::intptr_t lParam = 0;
        bool dialogVisible = false;
        std::string siteName;  // connectSite, connectFavorite: the item's name
        std::string path;      // openBackupFile, openStorage
    };

    // The id decides how wParam is read: as a site item, as a favorite item, or, for other ids, as
    // a std::string holding a path. A message with another kind of payload needs its own branch
    // before the last one, or the cast would read the wrong type.
    void handleMessage(platform::UiMessage& message) override {
        // Visibility is sampled at the moment of the call. Read after the click it would prove
        // nothing, because the dialog has ended by then whichever order was used.
        Received received{message.id, message.lParam, dialog != nullptr && dialog->isVisible(), {}, {}};
        if (message.id == messageId(MainMessage::connectSite))
            received.siteName =
                reinterpret_cast<const app::ConnectionSiteItem*>(message.wParam)->_site.getName();
        else if (message.id == messageId(MainMessage::connectFavorite))
            received.siteName =
                reinterpret_cast<const app::ConnectionFavoriteItem*>(message.wParam)->_favorite.getName();
        else
            received.path = *reinterpret_cast<const std::string*>(message.wParam);
        received_.push_back(received);
    }

    // Not owned. open() points it at the newest dialog; while it is null, dialogVisible is
    // recorded as false, so a dialog built without open() cannot prove that it was hidden.
    QWidget* dialog = nullptr;
    std::vector<Received> received_;
};

// Holds the scripted surroundings of a dialog as members, so they outlive the dialogs a test keeps
// in local variables. A test sets the members, opens a dialog through open(), drives it by mouse
// or key, and reads the lists, the boxes and window.received_.
class ConnectionDialogTest : public testing::DialogsFixture {
protected:
    ConnectionDialogTest() { tables.tables.openData(); }

    // Names carry three digits so that text order equals storing order: n = 7 gives 1007, and
    // dropping the first character leaves "007". That holds up to n = 999; n = 1000 would give
    // "000" again. The ASSERT ends only this helper, not the calling test.
    void storeSites(int count, std::string_view prefix = "Site ") {
        for (int n = 0; n < count; ++n) {
            auto site = std::make_unique<app::Site>();
            site->setName(std::string(prefix) + std::to_string(1000 + n).substr(1));
            site->setAddress("10.0.0.1");
            site->setPorts(9000, 9001, 9002);
            ASSERT_TRUE(tables.sites.add(std::move(site)));
        }
    }

    // The values are positional and must keep the order of ConnectionServices. The null pointer
    // takes the place of the discovery browser. The callbacks capture the fixture, so they answer
    // with the members as they stand when called, not as they stood when the dialog was built.
    dialogs::ConnectionServices services() {
        return {tables.sites,
                tables.favorites,
                tables.texts(),
                tables.oem,
                boxes,
                files,
                window,
                nullptr,
                [this](std::string_view pattern) {
                    // Each query is recorded before it is answered, so a test can check both the
                    // text of the pattern and that no query was made. An empty pattern gets the
                    // disks, any other the backups.
                    patterns.emplace_back(pattern);
                    return pattern.empty() ? disks : backups;
                },
                [this] { return authority; },
                [this](app::Site& site, bool isNew) { return editSite ? editSite(site, isNew) : false; },
                {}};
    }

    // The window learns of the dialog before it shows, so a hand-over at any later point finds it.
    // The caller owns the result; a temporary as in tabKeys(*open(0)) lives to the end of that
    // statement.
    std::unique_ptr<dialogs::ConnectionDialog> open(int mode) {
        auto dialog = std::make_unique<dialogs::ConnectionDialog>(mode, services());
        window.dialog = dialog.get();
        dialog->show();
        return dialog;
    }

    // Reads the page key stored with each tab, because the position of a tab is not its key: in
    // mode 1 the tab at index 1 carries key 2, as there is no favorites tab before it.
    static std::vector<int> tabKeys(const dialogs::ConnectionDialog& dialog) {
        std::vector<int> keys;
        for (int tab = 0; tab < dialog.tabs()->count(); ++tab)
            keys.push_back(dialog.tabs()->tabBar()->tabData(tab).toInt());
        return keys;
    }

    // The order is add, edit, remove, connect; the expected vectors in the tests rely on it.
    static std::vector<bool> buttons(const dialogs::ConnectionDialog& dialog) {
        return {dialog.addButton()->isEnabled(), dialog.editButton()->isEnabled(),
                dialog.removeButton()->isEnabled(), dialog.connectButton()->isEnabled()};
    }

    // Replaces the selection by real clicks. Control is held so that each click adds its row where
    // a plain click would drop the ones before; an empty list of rows just clears. The rows must
    // be scrolled into view, since the click goes to the row's place in the viewport.
    static void select(dialogs::ConnectPage& page, std::initializer_list<int> rows) {
        app::SortableListCtrl& list = *page.list();
        list.clearSelection();
        for (const int row : rows) {
            QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier,
                              list.visualItemRect(list.topLevelItem(row)).center());
        }
    }

    // Texts run from the top row down as the list holds them now, so the result shows the sort
    // order as well as the content.
    static QStringList column(const dialogs::ConnectPage& page, int column) {
        QStringList texts;
        for (int row = 0; row < page.list()->itemCount(); ++row)
            texts << page.list()->itemText(row, column);
        return texts;
    }

    // A separate process reads the database file, so the count reflects what has reached the disk,
    // not what the container holds in memory. The shell's line end stays in the result, hence
    // "2\n" in the comparisons.
    std::string sqlCount(const std::string& table) const {
        return support::testing::commandOutput("sqlite3 '" + tables.file("app.db") +
                                               "' 'select count(*) from " + table + "'");
    }

    // Set it before open() when a test needs a user with fewer rights.
    std::uint32_t authority = User::kAllRights;
    // Stands in for the site editor: it may change the site and returns whether the edit was
    // accepted. Left empty, it counts as not accepted, so a test that adds a site must set it.
    std::function<bool(app::Site&, bool)> editSite;
    testing::ScriptedMessageBoxes boxes;
    testing::ScriptedFileChooser files;
    RecordingWindow window;
    std::vector<LocalStorageEntry> backups;
    std::vector<LocalStorageEntry> disks;
    std::vector<std::string> patterns;
};

// The numbers are page keys: 1 is the favorites page, which only mode 0 has, and 3 and 4 are the
// backup and storage pages, which only mode 1 has.
TEST_F(ConnectionDialogTest, EachModeHasItsTabsAndNoFavoritesOutsideLiveView) {
    EXPECT_EQ(tabKeys(*open(0)), (std::vector<int>{0, 1, 2}));
    const auto playback = open(1);
    EXPECT_EQ(tabKeys(*playback), (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(playback->tabs()->tabText(1), dialogs::languageText(tables.texts(), "IDS_AUTO_DETECTION"));
    // page() gives null for a page the mode lacks, so a test may dereference it only for a key
    // that mode has.
    EXPECT_EQ(playback->page(dialogs::ConnectPageKey::favorite), nullptr);
    EXPECT_EQ(tabKeys(*open(2)), (std::vector<int>{0, 2}));
    EXPECT_EQ(open(2)->page(dialogs::ConnectPageKey::favorite), nullptr);
}

TEST_F(ConnectionDialogTest, TheButtonsFollowTheCurrentPageTheRightsAndTheSelection) {
    storeSites(3);
    const auto dialog = open(0);
    dialogs::ConnectPage& sites = *dialog->page(dialogs::ConnectPageKey::site);
    EXPECT_EQ(buttons(*dialog), (std::vector<bool>{true, true, true, true})) << "opened on the first row";
    // Without a selected row only Add stays on, since it needs no row to work on.
    select(sites, {});
    EXPECT_EQ(buttons(*dialog), (std::vector<bool>{true, false, false, false}));
    select(sites, {1});
    EXPECT_EQ(buttons(*dialog), (std::vector<bool>{true, true, true, true}));
    // The site page still has row 1 selected here. Edit, Remove and Connect go off because the
    // favorites page has no selection of its own.
    dialog->tabs()->setCurrentIndex(1);
    EXPECT_EQ(dialog->currentKey(), dialogs::ConnectPageKey::favorite);
    EXPECT_EQ(buttons(*dialog), (std::vector<bool>{true, false, false, false})) << "the favorites' own state";
    // Discovered recorders cannot be added, edited or removed here even with full rights, and
    // Connect is off because nothing is listed.
    dialog->tabs()->setCurrentIndex(2);
    EXPECT_EQ(buttons(*dialog), (std::vector<bool>{false, false, false, false}));
    // Coming back restores the buttons without a new click, because the site page kept its
    // selection while another tab was in front.
    dialog->tabs()->setCurrentIndex(0);
    EXPECT_EQ(buttons(*dialog), (std::vector<bool>{true, true, true, true}));

    // With live viewing alone a selected site can be connected but the list cannot be changed; on
    // the empty favorites page not even Connect is left.
    authority = User::kRemoteLive;
    const auto viewer = open(0);
    select(*viewer->page(dialogs::ConnectPageKey::site), {0});
    EXPECT_EQ(buttons(*viewer), (std::vector<bool>{false, false, false, true}));
    viewer->tabs()->setCurrentIndex(1);
    EXPECT_EQ(buttons(*viewer), (std::vector<bool>{false, false, false, false}));

    // The reverse case: setup rights open the three list buttons, while Connect in mode 2 asks for
    // a right that live viewing does not include.
    authority = User::kSetup | User::kRemoteLive;
    const auto setup = open(2);
    select(*setup->page(dialogs::ConnectPageKey::site), {0});
    EXPECT_EQ(buttons(*setup), (std::vector<bool>{true, true, true, false})) << "no remote-setup right";
}

// The operator starts in the list: its first row selected and the focus in it, so Enter
// connects at once; an empty list has nothing to select and still takes the focus.
TEST_F(ConnectionDialogTest, TheDialogOpensOnTheFirstRowWithTheFocusInTheList) {
    // The first round runs before any site is stored, so the same three modes are seen with an
    // empty list and then with rows.
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        const auto empty = open(mode);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(empty.get()));
        // QApplication::focusWidget() names a widget only while a window of the application is
        // active, so the dialog is activated and waited for before the focus is checked.
        empty->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(empty.get()));
        EXPECT_EQ(QApplication::focusWidget(), empty->page(dialogs::ConnectPageKey::site)->list());
        EXPECT_EQ(empty->page(dialogs::ConnectPageKey::site)->firstSelected(), -1);
    }
    storeSites(3);
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        const auto dialog = open(mode);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        dialogs::ConnectPage& sites = *dialog->page(dialogs::ConnectPageKey::site);
        EXPECT_EQ(QApplication::focusWidget(), sites.list());
        EXPECT_EQ(sites.list()->selectedCount(), 1);
        EXPECT_EQ(sites.firstSelected(), 0);
        // The current row is checked apart from the selection: the arrow keys move from the
        // current row, so a selected row that is not current would make them start elsewhere.
        EXPECT_EQ(sites.list()->currentIndex().row(), 0);
        EXPECT_TRUE(dialog->connectButton()->isEnabled());
    }
    // Enter from the list connects the selected row.
    window.received_.clear();
    const auto dialog = open(0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    // No row is clicked first, so the key acts on the selection the dialog made by itself.
    QTest::keyClick(dialog->page(dialogs::ConnectPageKey::site)->list(), Qt::Key_Return);
    ASSERT_EQ(window.received_.size(), 1u);
    EXPECT_EQ(window.received_[0].siteName,
              column(*dialog->page(dialogs::ConnectPageKey::site), 0)[0].toStdString());
}

// The fixture's user has full rights, so it is the number of rows alone that turns Add off; with 3
// sites the same user finds it enabled.
TEST_F(ConnectionDialogTest, AThousandSitesKeepAddDisabledForASetupUser) {
    storeSites(1000);
    const auto dialog = open(0);
    EXPECT_EQ(dialog->page(dialogs::ConnectPageKey::site)->list()->itemCount(), 1000);
    EXPECT_FALSE(dialog->addButton()->isEnabled());
}

TEST_F(ConnectionDialogTest, ConnectHidesTheDialogBeforeTheMainWindowRunsAndEndsWithOk) {
    storeSites(3);
    const auto dialog = open(2);
    select(*dialog->page(dialogs::ConnectPageKey::site), {2});
    QTest::mouseClick(dialog->connectButton(), Qt::LeftButton);
    ASSERT_EQ(window.received_.size(), 1u);
    EXPECT_EQ(window.received_[0].id, messageId(MainMessage::connectSite));
    // lParam is the mode of the dialog, not the row. Both are 2 here; the backup test tells them
    // apart, where row 3 in mode 1 sends 1.
    EXPECT_EQ(window.received_[0].lParam, 2);
    EXPECT_EQ(window.received_[0].siteName, "Site 002");
    EXPECT_FALSE(window.received_[0].dialogVisible);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(ConnectionDialogTest, ThreeSelectedSitesGoAfterOneConfirmationAndLeaveTheTable) {
    storeSites(5);
    const auto dialog = open(0);
    dialogs::ConnectPage& page = *dialog->page(dialogs::ConnectPageKey::site);
    select(page, {1, 2, 4});
    // The answer is scripted ahead because the box is raised and answered inside the mouse click
    // that follows.
    boxes.answer(MessageAnswer::yes);
    QTest::mouseClick(dialog->removeButton(), Qt::LeftButton);
    // One box for three rows: the question is asked for the selection as a whole, with the text
    // for several sites.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, tables.texts().getString("IDS_CONFIRM_REMOVE_SITES"));
    EXPECT_EQ(column(page, 0), (QStringList{"Site 000", "Site 003"}));
    EXPECT_EQ(sqlCount("sites"), "2\n");
    // The removed rows took the selection with them and no neighbour was selected in their place,
    // so only Add remains.
    EXPECT_EQ(buttons(*dialog), (std::vector<bool>{true, false, false, false}));
}

TEST_F(ConnectionDialogTest, AnAddedSiteIsAppendedUnsortedUntilAHeaderClick) {
    // The prefix makes the stored names sort after "A first", so the new row standing last can
    // only come from appending, not from sorting.
    storeSites(3, "M ");
    editSite = [](app::Site& site, bool isNew) {
        EXPECT_TRUE(isNew);
        site.setName("A first");
        site.setAddress("10.0.0.7");
        return true;
    };
    const auto dialog = open(0);
    dialogs::ConnectPage& page = *dialog->page(dialogs::ConnectPageKey::site);
    QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    EXPECT_EQ(column(page, 0), (QStringList{"M 000", "M 001", "M 002", "A first"}));
    EXPECT_EQ(sqlCount("sites"), "4\n");
    // The click goes to the header's viewport at column 0's place in it, which is where Qt handles
    // the mouse for a header.
    QHeaderView& header = *page.list()->header();
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {},
                      QPoint(header.sectionViewportPosition(0) + 5, header.height() / 2));
    // The start sorted by name ascending, so the click sorts the other way.
    EXPECT_EQ(column(page, 0), (QStringList{"M 002", "M 001", "M 000", "A first"}));
}

TEST_F(ConnectionDialogTest, AnAddTheTableRefusesShowsTheFailureAndAddsNoRow) {
    // A table of its own with room for 3 sites, in its own file. It is declared before the dialog
    // that refers to it, so it is destroyed after it.
    app::SiteContainer capped(tables.secrets, 3);
    ASSERT_TRUE(capped.open(tables.file("capped.db")));
    for (int n = 0; n < 3; ++n) {
        auto site = std::make_unique<app::Site>();
        site->setName("Kept " + std::to_string(n));
        ASSERT_TRUE(capped.add(std::move(site)));
    }
    editSite = [](app::Site& site, bool) {
        site.setName("Fourth");
        return true;
    };
    // The usual services are taken apart only to put the capped table in the place of the sites;
    // the rest stays shared with the fixture.
    dialogs::ConnectionServices parts = services();
    dialogs::ConnectionDialog dialog(0, {capped,
                                         parts.favorites,
                                         parts.texts,
                                         parts.oem,
                                         parts.boxes,
                                         parts.files,
                                         parts.mainWindow,
                                         nullptr,
                                         parts.storage,
                                         parts.authority,
                                         parts.editSite,
                                         {}});
    dialog.show();
    boxes.answer(MessageAnswer::ok);
    QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 1u);
    // The editor accepted the site, so the refusal comes from the table. The box must name the
    // site that was not stored, and the list must stay at 3 rows.
    EXPECT_NE(boxes.shown()[0].text.find("Fourth"), std::string::npos);
    EXPECT_EQ(dialog.page(dialogs::ConnectPageKey::site)->list()->itemCount(), 3);
    capped.close();
}

// Starts at 29 rows and removes one: at 28 the last column takes back exactly the width of one
// scroll bar. Comparing the two widths keeps the test free of the font and the dialog's size.
TEST_F(ConnectionDialogTest, TheLastColumnLeavesScrollRoomFrom29Rows) {
    storeSites(29);
    const auto dialog = open(0);
    app::SortableListCtrl& list = *dialog->page(dialogs::ConnectPageKey::site)->list();
    const int with29 = list.columnWidth(2);
    select(*dialog->page(dialogs::ConnectPageKey::site), {0});
    boxes.answer(MessageAnswer::yes);
    QTest::mouseClick(dialog->removeButton(), Qt::LeftButton);
    ASSERT_EQ(list.itemCount(), 28);
    EXPECT_EQ(list.columnWidth(2) - with29,
              list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &list));
}

// services() passes no browser, and the page must still exist and open without one.
TEST_F(ConnectionDialogTest, NoBrowserKeepsTheDiscoveredListDisabledAndEmpty) {
    const auto dialog = open(0);
    const dialogs::ConnectPage& page = *dialog->page(dialogs::ConnectPageKey::autoSite);
    EXPECT_FALSE(page.list()->isEnabled());
    EXPECT_EQ(page.list()->itemCount(), 0);
}

// A waiter no record here reaches: these records are never resolved.
class UnusedWaiter final : public IResolveWaiter {
public:
    void beginResolve() override {}
    void endResolve() override {}
    // Returns at once with a default result, so nothing could block on it.
    Wake waitReadable(int, std::chrono::milliseconds) override { return Wake{}; }
};

TEST_F(ConnectionDialogTest, ALostRecorderTakesTheRowOfItsOwnRecordNotTheFirstOfItsName) {
    const dnssd::DnsSdApi api{};
    UnusedWaiter waiter;
    const ResolveTools tools{api, waiter, std::chrono::milliseconds(100)};
    // Two records share the name "Rec" and differ in the number beside it, so only the record
    // itself tells them apart. They are declared before the dialog because its page keeps pointers
    // to them.
    ZeroconfService onThree(tools, 3, "Rec");
    ZeroconfService alpha(tools, 2, "Alpha");
    ZeroconfService onTwo(tools, 2, "Rec");
    const auto dialog = open(0);
    auto& page = static_cast<dialogs::ConnectAutoSitePage&>(*dialog->page(dialogs::ConnectPageKey::autoSite));
    ZeroconfService* const found[] = {&onThree, &alpha, &onTwo};
    page.onServicesFound(found);
    EXPECT_EQ(column(page, 0), (QStringList{"Alpha", "Rec", "Rec"}));

    // The second row of the name is lost, so a match by name alone would take the first.
    ZeroconfService* const second = page.serviceOf(2);
    ZeroconfService* const kept = second == &onThree ? &onTwo : &onThree;
    ZeroconfService* const lost[] = {second};
    page.onServicesLost(lost);
    ASSERT_EQ(column(page, 0), (QStringList{"Alpha", "Rec"}));
    // The texts would look right even if the wrong row had gone, so the pointer behind the
    // remaining row is compared.
    EXPECT_EQ(page.serviceOf(1), kept) << "the row left holds the record the browser keeps";
    ZeroconfService* const alsoLost[] = {&alpha};
    page.onServicesLost(alsoLost);
    EXPECT_EQ(column(page, 0), (QStringList{"Rec"}));
}

TEST_F(ConnectionDialogTest, TheBackupPageListsSizesAndPeriodsOfAnEscapedFolder) {
    using foundation::DateTime;
    // Sizes step by 1000 and sit on the borders: 999 stays in bytes, 1000 becomes 1.0KB, and
    // 1'500'000'000 becomes 1.5GB. The unset end time of the second file shows as a dash.
    backups = {
        {"a.strg", 1'500'000'000, DateTime(2012, 3, 14, 9, 0, 0), DateTime(2012, 3, 14, 10, 0, 0), {}},
        {"b.strg", 1000, DateTime(2012, 3, 14, 9, 0, 0), DateTime::unset(), {}},
        {"c.strg", 999, DateTime(2012, 3, 14, 9, 0, 0), DateTime(2012, 3, 14, 10, 0, 0), {}},
        {"d.strgx", 1'000'000'000'000, DateTime(2012, 3, 14, 9, 0, 0), DateTime(2012, 3, 14, 10, 0, 0), {}}};
    const auto dialog = open(1);
    dialog->tabs()->setCurrentIndex(2);
    auto& page = static_cast<dialogs::ConnectBackupPage&>(*dialog->page(dialogs::ConnectPageKey::backup));
    files.answer(testing::ScriptedFileChooser::Kind::chooseFolder, "/tmp/cam[1] *");
    QTest::mouseClick(page.browseButton(), Qt::LeftButton);
    // The folder's own bracket and star are escaped so that they match literally, while the star
    // before .strg stays a wildcard. The closing bracket and the space need no escape.
    ASSERT_EQ(patterns, (std::vector<std::string>{"/tmp/cam\\[1] \\*/*.strg"}));
    EXPECT_EQ(page.folderEdit()->text(), "/tmp/cam[1] *");
    EXPECT_EQ(column(page, 1), (QStringList{"1.5GB", "1.0KB", "999B", "1.0TB"}));
    EXPECT_TRUE(column(page, 2)[1].endsWith(" ~ -"));

    select(page, {3});
    QTest::mouseClick(dialog->connectButton(), Qt::LeftButton);
    ASSERT_EQ(window.received_.size(), 1u);
    EXPECT_EQ(window.received_[0].id, messageId(MainMessage::openBackupFile));
    // The path joins the folder as chosen with the file name; had the escaped pattern been reused,
    // the backslashes would end up in a path that names no such folder.
    EXPECT_EQ(window.received_[0].path, "/tmp/cam[1] */d.strgx");
    EXPECT_EQ(window.received_[0].lParam, 1);
    EXPECT_FALSE(window.received_[0].dialogVisible);
}

TEST_F(ConnectionDialogTest, TheStorageTabLoadsWhenFirstBroughtForwardAndNotAgain) {
    using foundation::DateTime;
    // The last value is the disk number. The second entry has none and must get no row.
    disks = {{"/dev/sdz", 1'500'000'000, DateTime(2012, 3, 14, 9, 0, 0), DateTime(2012, 3, 14, 10, 0, 0), 1},
             {"unlisted", 1000, DateTime(2012, 3, 14, 9, 0, 0), DateTime(2012, 3, 14, 10, 0, 0), {}}};
    const auto dialog = open(1);
    auto& page = static_cast<dialogs::ConnectStoragePage&>(*dialog->page(dialogs::ConnectPageKey::storage));
    EXPECT_EQ(page.list()->itemCount(), 0);
    // Opening the dialog does not query the storage, so the disks are not read for an operator who
    // never visits this tab.
    EXPECT_TRUE(patterns.empty());
    dialog->tabs()->setCurrentIndex(3);
    EXPECT_EQ(column(page, 0), (QStringList{"Disk 1"}));
    // The same 1'500'000'000 bytes read 1.5GB on the backup page; this page shows whole gigabytes.
    EXPECT_EQ(column(page, 1), (QStringList{"1GB"}));
    dialog->tabs()->setCurrentIndex(0);
    dialog->tabs()->setCurrentIndex(3);
    // The second visit keeps the rows of the first; only the reload button below asks again.
    EXPECT_EQ(page.reloads(), 1);
    QTest::mouseClick(page.reloadButton(), Qt::LeftButton);
    EXPECT_EQ(page.reloads(), 2);

    select(page, {0});
    QTest::mouseClick(dialog->connectButton(), Qt::LeftButton);
    ASSERT_EQ(window.received_.size(), 1u);
    EXPECT_EQ(window.received_[0].id, messageId(MainMessage::openStorage));
    // The path is built from the disk number 1, not from the entry's own name /dev/sdz.
    EXPECT_EQ(window.received_[0].path, "\\\\.\\PHYSICALDRIVE1");
    EXPECT_EQ(window.received_[0].lParam, 1);
}

}  // namespace
}  // namespace monitor

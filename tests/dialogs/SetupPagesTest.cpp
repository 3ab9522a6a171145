// The setup dialog's system, display and sequence pages through real Qt input over a real
// settings file and data file, read back by the sqlite3 shell: the duration checks (nothing
// stored on a refusal), the secondary monitor over a fixed set of screens, the overlay rule and
// the defaults, the restart notice, the preview at a fixed moment, the listeners told per group,
// a store held by another program (a python3 child inside BEGIN IMMEDIATE), the sequence
// list's adds, removes and moves with what a save rewrites, and the setup dialog's OK over the
// real pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "app/ui/DisplayServices.h"
#include "app/ui/Fonts.h"
#include "dialogs/DialogClock.h"
#include "dialogs/ProductInfo.h"
#include "dialogs/qt/AuthoritySetupPage.h"
#include "dialogs/qt/DialogText.h"
#include "dialogs/qt/DisplaySetupPage.h"
#include "dialogs/qt/SequenceSetupPage.h"
#include "dialogs/qt/SetupDialog.h"
#include "dialogs/qt/SystemSetupPage.h"
#include "tests/dialogs/DialogsFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ShellRun.h"
#include "tests/support/monitor/Scripted.h"

namespace monitor {
namespace {

using support::testing::commandOutput;

// count screens side by side, the first primary.
class FixedScreens final : public app::IScreenProvider {
public:
    explicit FixedScreens(int count) : _count(count) {}
    // Screen n starts at x = 1920 * n, so two screens sit at 0 and 1920 and touch without a gap.
    // The primary flag goes to n == 0, and a count of 0 gives an empty list.
    std::vector<app::ScreenEntry> screens() const override {
        std::vector<app::ScreenEntry> list;
        for (int n = 0; n < _count; ++n)
            list.push_back({QRect(1920 * n, 0, 1920, 1080), n == 0});
        return list;
    }
    QRect frameOf(const QWidget& window) const override { return window.frameGeometry(); }
    void moveWindow(QWidget& window, QPoint topLeft) const override { window.move(topLeft); }

private:
    int _count;
};

class RecordingListener final : public app::ISetupListener {
public:
    void onSetupChanged(int flags) override { told.push_back(flags); }
    // Grows in the order the groups are told and is not reset by a save, so a test with several
    // saves compares the whole history unless it clears the vector itself.
    std::vector<int> told;
};

// A program without a version note, beside control revision 7.
dialogs::ProductInfo::Inputs productInputs() {
    dialogs::ProductInfo::Inputs inputs;
    // No program can be read at this path, so the version shown keeps zeros in its first three
    // places and takes its last from the control revision: 0.0.0.7.
    inputs.executablePath = "/nonexistent";
    inputs.controlRevision = 7;
    return inputs;
}

// Owns the settings store, the scripted message boxes and the screens that the pages are built on.
// Tests change the inputs first and build a page afterwards, because a page shows the values it
// found when it was built.
class SetupPagesTest : public testing::DialogsFixture {
protected:
    // A busy time-out short enough that a held file fails the save at once.
    static constexpr int kShortBusyMs = 100;

    SetupPagesTest() {
        store.open(tables.file("setup.db"));
        store.addListener(&listener);
        tables.tables.openData();
    }
    // The listener is declared after the store and so is destroyed before it. Taking it out here
    // keeps the store from holding a pointer to a dead object.
    ~SetupPagesTest() override { store.removeListener(&listener); }

    // Replaces the object that services() dereferences and destroys the earlier one. Call it
    // before building a page, and let a page built on the earlier screens go first.
    void useScreens(int count) {
        monitors = std::make_unique<app::MultiMonitor>(std::make_unique<FixedScreens>(count));
    }

    dialogs::SetupPageServices services() {
        // Positional initialization: the order must match the members of SetupPageServices. The
        // monitors pointer is dereferenced at each call, so the result belongs to the screens set
        // at that moment.
        return {store,           tables.texts(), boxes,        *monitors,        product,
                tables.language, fonts,          tables.sites, tables.favorites, tables.sequences};
    }

    // Reads through a separate process, so a test sees what reached the file and not what the
    // store holds in memory. The SQL stands inside double quotes on the command line, so its own
    // literals must use single quotes.
    std::string sqlite(const std::string& file, const std::string& sql) const {
        return commandOutput("sqlite3 '" + tables.file(file) + "' \"" + sql + "\"");
    }
    // A missing key and an empty value both come back as an empty string, so a test that has to
    // tell them apart needs settingsDump() instead.
    std::string storedValue(const std::string& key) const {
        std::string value = sqlite("setup.db", "select value from setup where key = '" + key + "'");
        // The shell ends a row with a line break, which has to go before the value can be compared
        // with a plain literal.
        if (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }
    // The whole file as SQL text. Comparing two dumps shows a change in any setting, not just in
    // the one a test is looking at.
    std::string settingsDump() const { return sqlite("setup.db", ".dump"); }

    // Sends key events instead of calling setText(), which would bypass the edit's validator.
    // Characters the edit refuses are dropped on the way, and an empty text leaves the edit
    // cleared.
    static void retype(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    std::string rangeMessage() const { return "Enter an integer between 5 and 3600."; }

    // Returns a copy of the stored site so that tests can compare its id with the target of a
    // sequence step.
    app::Site storeSite(std::string_view name) {
        auto site = std::make_unique<app::Site>();
        site->setName(name);
        site->setAddress("10.0.0.1");
        site->setPorts(9000, 9001, 9002);
        // The copy has to be taken before the move below, which leaves the pointer null.
        app::Site copy = *site;
        EXPECT_TRUE(tables.sites.add(std::move(site)));
        return copy;
    }
    // Works like storeSite(): the returned copy keeps the id after ownership has gone to the
    // table.
    app::Favorite storeFavorite(std::string_view name) {
        auto favorite = std::make_unique<app::Favorite>();
        favorite->setName(name);
        app::Favorite copy = *favorite;
        EXPECT_TRUE(tables.favorites.add(std::move(favorite)));
        return copy;
    }

    // Built with the short busy time-out, so a save against a locked file gives up after about a
    // tenth of a second instead of stalling the test.
    app::Setup store{tables.defaults, kShortBusyMs};
    RecordingListener listener;
    testing::ScriptedMessageBoxes boxes;
    // One screen unless a test calls useScreens(), so the secondary monitor list is disabled by
    // default.
    std::unique_ptr<app::MultiMonitor> monitors =
        std::make_unique<app::MultiMonitor>(std::make_unique<FixedScreens>(1));
    dialogs::ProductInfo product{tables.oem, productInputs()};
    app::FontFactory fonts;
};

// Rows' texts of the sequence list, top to bottom.
std::vector<std::string> rowTexts(const dialogs::SequenceSetupPage& page) {
    std::vector<std::string> texts;
    // Reads the view's model and not the page's steps, so a test can check rows and steps against
    // each other and notice when they drift apart.
    const QAbstractItemModel& rows = *page.list()->model();
    for (int row = 0; row < rows.rowCount(); ++row)
        texts.push_back(rows.index(row, 0).data().toString().toStdString());
    return texts;
}

// A click on the box's mark, which is what takes clicks in a box wider than its text.
void clickBox(QCheckBox* box) {
    // The point depends on the box's laid-out height, so callers show the page before clicking.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

std::vector<int> selectedRowsOf(const dialogs::SequenceSetupPage& page) {
    std::vector<int> rows;
    for (const QModelIndex& index : page.list()->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // The selection model reports rows in the order of its ranges, not from top to bottom. Sorting
    // makes the result comparable with a literal list.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void selectRows(dialogs::SequenceSetupPage& page, std::initializer_list<int> rows) {
    // The Select flag below adds to the selection and does not replace it, so rows left over from
    // an earlier step must be cleared first.
    page.list()->clearSelection();
    for (int row : rows)
        page.list()->selectionModel()->select(page.list()->model()->index(row, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

TEST_F(SetupPagesTest, TheSystemPageShowsTheProductAndTheVersionWithoutItsBuildLabel) {
    dialogs::SystemSetupPage page(services());
    EXPECT_EQ(page.productEdit()->text().toStdString(), product.productLine());
    EXPECT_EQ(page.versionEdit()->text(), "0.0.0.7");
    EXPECT_TRUE(page.productEdit()->isReadOnly());
    EXPECT_TRUE(page.reconnectBox()->isChecked());
    EXPECT_EQ(page.durationEdit()->text(), "10");
}

// The two duration edits: out of range refused with the range message and nothing stored, the
// bounds stored, digits only when typed or pasted.
TEST_F(SetupPagesTest, DurationsOutsideFiveTo3600AreRefusedAndNothingIsStored) {
    // Both pages live at the same time over one store, one listener and one set of boxes. The
    // group told therefore shows which of them did the saving.
    dialogs::SystemSetupPage system(services());
    dialogs::SequenceSetupPage sequence(services());
    struct PageCase {
        app::AbstractTabPage* page;
        QLineEdit* edit;
        const char* key;
        int group;
    };
    const PageCase pages[] = {
        {&system, system.durationEdit(), "system/EventPopupDuration", app::Setup::kSystem},
        {&sequence, sequence.durationEdit(), "sequence/Duration", app::Setup::kSequence},
    };
    // A valid change on the same page as the bad duration. The refused saves must not store it
    // either, while the first accepted save does, which the check for "0" at the end confirms.
    system.reconnectBox()->setChecked(false);
    for (const PageCase& c : pages) {
        // Taken once per page, because by the second round the file already holds what the system
        // page stored.
        const std::string before = settingsDump();
        // One below the lower bound, one above the upper, nothing at all, and a number too large
        // for 32 bits.
        for (const char* text : {"4", "3601", "", "99999999999"}) {
            retype(c.edit, text);
            // Makes sure the edit took the text as typed. Otherwise the refusal could come from
            // dropped keys and not from the check in save().
            ASSERT_EQ(c.edit->text(), text);
            // The message appears inside save(), so its answer has to be queued beforehand.
            boxes.answer(MessageAnswer::ok);
            EXPECT_FALSE(c.page->save()) << c.key << " " << text;
            ASSERT_FALSE(boxes.shown().empty());
            EXPECT_EQ(boxes.shown().back().text, rangeMessage()) << c.key << " " << text;
            EXPECT_EQ(boxes.shown().back().icon, MessageIcon::warning);
        }
        EXPECT_EQ(settingsDump(), before) << c.key;
        EXPECT_TRUE(listener.told.empty()) << c.key;

        for (const char* text : {"5", "3600"}) {
            retype(c.edit, text);
            EXPECT_TRUE(c.page->save()) << c.key << " " << text;
            EXPECT_EQ(storedValue(c.key), text);
        }
        // One entry for each of the two accepted saves and none for the four refused ones.
        // Clearing it afterwards gives the next page an empty history.
        EXPECT_EQ(listener.told, (std::vector<int>{c.group, c.group}));
        listener.told.clear();

        // Typed keys are judged one at a time: x, the minus sign and the point are dropped, and
        // the digits 3, 6, 0, 0 remain.
        retype(c.edit, "3x6-0.0");
        EXPECT_EQ(c.edit->text(), "3600") << "digits only";
        c.edit->clear();
        // A paste is judged as one piece, unlike typing, so the leading 12 does not get through
        // either.
        QGuiApplication::clipboard()->setText(QStringLiteral("12 ab"));
        QTest::keyClick(c.edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(c.edit->text(), "") << "a paste with more than digits is refused whole";
        QGuiApplication::clipboard()->setText(QStringLiteral("120"));
        QTest::keyClick(c.edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(c.edit->text(), "120");
    }
    EXPECT_EQ(storedValue("system/LiveReconnectable"), "0");
    EXPECT_EQ(boxes.unanswered(), 0u);
}

TEST_F(SetupPagesTest, OneScreenDisablesTheSecondaryMonitorAndStoresZeroTwoStoreTheChoice) {
    store.table().setInt("system/SecondaryMonitor", 2);
    {
        // The block ends the page's life before useScreens(2) below destroys the monitor object it
        // was built with.
        useScreens(1);
        dialogs::SystemSetupPage page(services());
        EXPECT_FALSE(page.secondaryList()->isEnabled());
        EXPECT_FALSE(page.secondaryLabel()->isEnabled());
        // The stored 2 is not shown while there is one screen. The list still keeps its four
        // entries and is merely disabled.
        EXPECT_EQ(page.secondaryList()->currentIndex(), 0);
        EXPECT_EQ(page.secondaryList()->count(), 4);
        // A disabled list is saved as well: its index 0 overwrites the stored 2, which is why the
        // test writes 2 again before the next page.
        ASSERT_TRUE(page.save());
        EXPECT_EQ(storedValue("system/SecondaryMonitor"), "0");
    }
    store.table().setInt("system/SecondaryMonitor", 2);
    useScreens(2);
    dialogs::SystemSetupPage page(services());
    EXPECT_TRUE(page.secondaryList()->isEnabled());
    EXPECT_EQ(page.secondaryList()->currentIndex(), 2);
    // Entry 3 is accepted with two screens, so the choice is not limited to the number of screens
    // present.
    page.secondaryList()->setCurrentIndex(3);
    ASSERT_TRUE(page.save());
    EXPECT_EQ(storedValue("system/SecondaryMonitor"), "3");
    page.resetDefaults();
    EXPECT_EQ(page.secondaryList()->currentIndex(), 0);
    EXPECT_EQ(storedValue("system/SecondaryMonitor"), "3") << "defaults change only the controls";
}

TEST_F(SetupPagesTest, OverlayFollowsAccelerationAndKeepsItsMarkAndDefaultChecksAllFour) {
    dialogs::DisplaySetupPage page(services());
    page.show();
    for (QCheckBox* box :
         {page.aspectRatioBox(), page.alphaBlendingBox(), page.accelerationBox(), page.overlayBox()})
        EXPECT_TRUE(box->isChecked());
    // Turning acceleration off disables the overlay box without clearing it, so turning it on
    // again brings back the earlier choice.
    clickBox(page.accelerationBox());
    EXPECT_FALSE(page.accelerationBox()->isChecked());
    EXPECT_FALSE(page.overlayBox()->isEnabled());
    EXPECT_TRUE(page.overlayBox()->isChecked()) << "the mark stays";
    clickBox(page.accelerationBox());
    EXPECT_TRUE(page.overlayBox()->isEnabled());

    // The order matters: overlay is clicked before acceleration, because clearing acceleration
    // disables the overlay box and a click on a disabled box does nothing. Swapped, the overlay
    // mark would stay and the reset would have less to restore.
    for (QCheckBox* box :
         {page.aspectRatioBox(), page.alphaBlendingBox(), page.overlayBox(), page.accelerationBox()})
        clickBox(box);
    EXPECT_FALSE(page.overlayBox()->isEnabled());
    page.resetDefaults();
    for (QCheckBox* box :
         {page.aspectRatioBox(), page.alphaBlendingBox(), page.accelerationBox(), page.overlayBox()})
        EXPECT_TRUE(box->isChecked());
    // The reset has to restore the enabled state along with the mark, since the box was disabled
    // just before.
    EXPECT_TRUE(page.overlayBox()->isEnabled());
    // No save took place in this test, so the file must still hold the value it had before the
    // clicks.
    EXPECT_EQ(storedValue("display/VideoAcceleration"), "1");
}

TEST_F(SetupPagesTest, OnlyAccelerationOrOverlayChangesShowTheRestartNoticeOnce) {
    dialogs::DisplaySetupPage page(services());
    page.show();
    // Alpha blending takes effect without a restart, so this save must pass without a message and
    // needs no queued answer.
    clickBox(page.alphaBlendingBox());
    ASSERT_TRUE(page.save());
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(storedValue("display/AlphaBlending"), "0");

    clickBox(page.overlayBox());
    boxes.answer(MessageAnswer::ok);
    ASSERT_TRUE(page.save());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, tables.texts().getString("IDS_SETUP_NEED_TO_RESTART"));
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::information);
    EXPECT_EQ(storedValue("display/VideoOverlay"), "0");

    // The comparison is with the values stored by the previous save, not with those the page
    // opened with. Overlay is still off, but that is no longer a change.
    ASSERT_TRUE(page.save());
    EXPECT_EQ(boxes.shown().size(), 1u) << "saved again unchanged: no notice";
    EXPECT_EQ(listener.told,
              (std::vector<int>{app::Setup::kDisplay, app::Setup::kDisplay, app::Setup::kDisplay}));
}

TEST_F(SetupPagesTest, ThePreviewShowsTheClocksMomentInTheChosenFormats) {
    // The clock is shared by the whole process. The setter hands back the one it replaces, which
    // is put back at the end so that later tests do not run at this fixed moment.
    const dialogs::DialogClock previous =
        dialogs::setDialogClock([] { return foundation::DateTime(2025, 12, 31, 14, 15, 0); });
    {
        dialogs::DisplaySetupPage page(services());
        // 14:15 appears as 02:15 PM in the first time format. The preview follows each list change
        // at once, before anything is saved.
        EXPECT_EQ(page.previewEdit()->text(), "2025-12-31  02:15:00 PM");
        page.dateList()->setCurrentIndex(6);
        EXPECT_EQ(page.previewEdit()->text(), "31-12-2025  02:15:00 PM");
        page.timeList()->setCurrentIndex(1);
        EXPECT_EQ(page.previewEdit()->text(), "31-12-2025  14:15:00");
        ASSERT_TRUE(page.save());
        EXPECT_EQ(storedValue("display/DateFormat"), "6");
        EXPECT_EQ(storedValue("display/TimeFormat"), "1");
    }
    dialogs::setDialogClock(previous);
}

TEST_F(SetupPagesTest, ANewLanguageIsSwitchedToAndToldAfterTheDisplayGroup) {
    dialogs::DisplaySetupPage page(services());
    // Kept for the last check: switching the language must not retranslate a page that is already
    // open.
    const QString accelerationText = page.accelerationBox()->text();
    ASSERT_EQ(page.languageList()->count(), 2);
    EXPECT_EQ(page.languageList()->itemData(0).toUInt(), 1033u);
    EXPECT_EQ(page.languageList()->itemData(1).toUInt(), 1041u);
    EXPECT_EQ(page.languageList()->currentIndex(), 0);

    // Saved with the language untouched, so the display group is told alone.
    ASSERT_TRUE(page.save());
    EXPECT_EQ(listener.told, (std::vector<int>{app::Setup::kDisplay}));

    // Listeners hear of the display group first and of the language second, by which time the new
    // display settings are already in the store.
    page.languageList()->setCurrentIndex(1);
    ASSERT_TRUE(page.save());
    EXPECT_EQ(listener.told,
              (std::vector<int>{app::Setup::kDisplay, app::Setup::kDisplay, app::Setup::kLanguage}));
    EXPECT_EQ(tables.language.getLcid(), 1041u);
    EXPECT_EQ(fonts.currentSlot(), app::FontFactory::slotOf(1041));
    EXPECT_EQ(storedValue("display/Language"), "1041");
    EXPECT_EQ(page.accelerationBox()->text(), accelerationText) << "the page keeps its texts";
}

TEST_F(SetupPagesTest, AStoredLanguageWithoutAFileIsWrittenBackUnchanged) {
    store.table().setInt("display/Language", 1042);
    dialogs::DisplaySetupPage page(services());
    // The list has no entry for 1042, so nothing is selected. Saving must then keep the stored
    // number and neither fall back to the first entry nor tell a language change.
    EXPECT_EQ(page.languageList()->currentIndex(), -1);
    ASSERT_TRUE(page.save());
    EXPECT_EQ(storedValue("display/Language"), "1042");
    EXPECT_EQ(listener.told, (std::vector<int>{app::Setup::kDisplay}));
    EXPECT_EQ(tables.language.getLcid(), 1033u);
}

// Another program inside a write transaction past the busy time-out: each page shows the store's
// reason, stores nothing and tells no listener.
TEST_F(SetupPagesTest, ASettingsFileHeldByAnotherProgramFailsTheSaveWithItsReason) {
    dialogs::SystemSetupPage system(services());
    dialogs::DisplaySetupPage display(services());
    dialogs::SequenceSetupPage sequence(services());
    // The edits are made before the lock is taken, so each page has something to store. Alpha
    // blending is used for the display page because acceleration or overlay could bring up the
    // restart notice and upset the message count.
    system.reconnectBox()->setChecked(false);
    retype(system.durationEdit(), "20");
    display.alphaBlendingBox()->setChecked(false);
    retype(sequence.durationEdit(), "30");
    const std::string before = settingsDump();

    // With isolation_level=None the Python module starts no transactions of its own, so BEGIN
    // IMMEDIATE takes the write lock and keeps it during the sleep. The flush is needed because
    // output to a pipe is buffered, and the test would otherwise wait for a line that never comes.
    recsim::testing::ChildProcess holder({PYTHON3_EXECUTABLE, "-c",
                                          "import sqlite3, sys, time\n"
                                          "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                          "c.execute('BEGIN IMMEDIATE')\n"
                                          "print('locked', flush=True)\n"
                                          "time.sleep(3600)\n",
                                          tables.file("setup.db")});
    // The saves may start only when the lock is held. Without this wait they could win the race
    // and succeed.
    ASSERT_EQ(holder.readLine(), "locked");

    for (app::AbstractTabPage* page :
         std::initializer_list<app::AbstractTabPage*>{&system, &display, &sequence}) {
        const std::size_t shown = boxes.shown().size();
        boxes.answer(MessageAnswer::ok);
        EXPECT_FALSE(page->save());
        ASSERT_EQ(boxes.shown().size(), shown + 1);
        const std::string& text = boxes.shown().back().text;
        // rfind() with position 0 can match at the start only, so this is a prefix test. The
        // reason itself is checked by the word "locked" that SQLite uses.
        EXPECT_EQ(text.rfind("Could not save: ", 0), 0u) << text;
        EXPECT_NE(text.find("locked"), std::string::npos) << text;
    }
    EXPECT_TRUE(listener.told.empty());
    // The dump works while the child still holds its transaction, because BEGIN IMMEDIATE keeps
    // out other writers but not readers.
    EXPECT_EQ(settingsDump(), before);
    EXPECT_EQ(storedValue("system/LiveReconnectable"), "1");
}

// Adds records to the setup fixture for the tests that need sites and favorites to put into a
// sequence.
class SequencePageTest : public SetupPagesTest {
protected:
    // Sites "b", "A", "c" and favorites "Y", "x", stored in that order.
    void storeRecords() {
        // Stored out of order so that sorting shows. "Y" and "x" also tell a sort that ignores
        // case from one by character code, which would put "Y" first.
        for (const char* name : {"b", "A", "c"})
            sites.push_back(storeSite(name));
        for (const char* name : {"Y", "x"})
            favorites.push_back(storeFavorite(name));
    }

    // Index 0 is the group of sites and index 1 the group of favorites.
    QTreeWidgetItem* group(dialogs::SequenceSetupPage& page, int index) {
        return page.tree()->topLevelItem(index);
    }

    // Kept in stored order, not tree order: sites[1] is "A", the first in the tree, and
    // favorites[0] is "Y", the last.
    std::vector<app::Site> sites;
    std::vector<app::Favorite> favorites;
};

TEST_F(SequencePageTest, TheTreeHoldsEachGroupSortedAndStartsCollapsed) {
    storeRecords();
    dialogs::SequenceSetupPage page(services());
    page.show();
    ASSERT_EQ(page.tree()->topLevelItemCount(), 2);
    EXPECT_EQ(group(page, 0)->text(0), dialogs::languageText(tables.texts(), "IDS_SITE"));
    EXPECT_EQ(group(page, 1)->text(0), dialogs::languageText(tables.texts(), "IDS_FAVORITE"));
    EXPECT_FALSE(group(page, 0)->isExpanded());
    std::vector<std::string> names;
    for (int n = 0; n < group(page, 0)->childCount(); ++n)
        names.push_back(group(page, 0)->child(n)->text(0).toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c"}));
    // With no row selected there is nothing to move, so both buttons start disabled.
    EXPECT_FALSE(page.upButton()->isEnabled());
    EXPECT_FALSE(page.downButton()->isEnabled());
}

TEST_F(SequencePageTest, AddingAGroupAppendsItsRecordsInTreeOrderAndAddAllEverySiteThenEveryFavorite) {
    storeRecords();
    dialogs::SequenceSetupPage page(services());
    page.show();
    // A group as the current item stands for all its children, while a single child adds just
    // itself, as the second half of the test shows.
    page.tree()->setCurrentItem(group(page, 0));
    QTest::mouseClick(page.addButton(), Qt::LeftButton);
    EXPECT_EQ(rowTexts(page), (std::vector<std::string>{"A", "b", "c"}));
    EXPECT_TRUE(page.isModified());
    const std::vector<app::Sequence> steps = page.steps();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].getType(), app::Sequence::kSite);
    // The first step points to "A", which was stored second, hence sites[1]. The second is "b",
    // stored first.
    EXPECT_EQ(steps[0].getTarget(), sites[1].getId());
    EXPECT_EQ(steps[1].getTarget(), sites[0].getId());

    // Child 1 is "Y", because the favorites are sorted as x, Y.
    page.tree()->setCurrentItem(group(page, 1)->child(1));
    QTest::mouseClick(page.addButton(), Qt::LeftButton);
    EXPECT_EQ(rowTexts(page).back(), "Y");
    EXPECT_EQ(page.steps().back().getType(), app::Sequence::kFavorite);
    EXPECT_EQ(page.steps().back().getTarget(), favorites[0].getId());

    QTest::mouseClick(page.removeAllButton(), Qt::LeftButton);
    EXPECT_TRUE(rowTexts(page).empty());
    QTest::mouseClick(page.addAllButton(), Qt::LeftButton);
    EXPECT_EQ(rowTexts(page), (std::vector<std::string>{"A", "b", "c", "x", "Y"}));
    EXPECT_EQ(page.steps().size(), 5u);
}

TEST_F(SequencePageTest, AddingAnEmptyGroupAddsNothingButCountsAsAChange) {
    // There is a site but no favorite, so group 1 exists without children.
    storeSite("Gate");
    dialogs::SequenceSetupPage page(services());
    page.show();
    page.tree()->setCurrentItem(group(page, 1));
    QTest::mouseClick(page.addButton(), Qt::LeftButton);
    EXPECT_TRUE(rowTexts(page).empty());
    EXPECT_TRUE(page.isModified());
}

TEST_F(SequencePageTest, MovesCarryRowsStepsAndSelectionTogether) {
    storeRecords();
    // Steps in the order A, b, c, x, Y. The checks below use indexes into this list: start[0] is
    // "A" and start[4] is "Y".
    std::vector<app::Sequence> start;
    for (const app::Site& site : {sites[1], sites[0], sites[2]})
        start.emplace_back(app::Sequence::kSite, site.getId());
    for (const app::Favorite& favorite : {favorites[1], favorites[0]})
        start.emplace_back(app::Sequence::kFavorite, favorite.getId());
    // Stored before the page is built, so the page opens with these rows and counts as unmodified.
    ASSERT_TRUE(tables.sequences.setAll(start));
    dialogs::SequenceSetupPage page(services());
    page.show();
    ASSERT_EQ(rowTexts(page), (std::vector<std::string>{"A", "b", "c", "x", "Y"}));
    EXPECT_FALSE(page.upButton()->isEnabled());

    // The buttons are enabled by having a selection, not by whether it can move: rows 0 and 1 are
    // already at the top, and the click changes nothing.
    selectRows(page, {0, 1});
    EXPECT_TRUE(page.upButton()->isEnabled());
    EXPECT_TRUE(page.downButton()->isEnabled());
    QTest::mouseClick(page.upButton(), Qt::LeftButton);
    selectRows(page, {4});
    QTest::mouseClick(page.downButton(), Qt::LeftButton);
    EXPECT_EQ(rowTexts(page), (std::vector<std::string>{"A", "b", "c", "x", "Y"})) << "at the ends: nothing";
    EXPECT_FALSE(page.isModified()) << "nothing moved";

    // "b" and "c" both pass "A", and the selection goes with them from rows 1 and 2 to rows 0 and
    // 1.
    selectRows(page, {1, 2});
    QTest::mouseClick(page.upButton(), Qt::LeftButton);
    EXPECT_EQ(rowTexts(page), (std::vector<std::string>{"b", "c", "A", "x", "Y"}));
    EXPECT_EQ(selectedRowsOf(page), (std::vector<int>{0, 1}));
    EXPECT_EQ(page.steps(), (std::vector<app::Sequence>{start[1], start[2], start[0], start[3], start[4]}));
    EXPECT_TRUE(page.isModified());

    // Row 0 cannot move and holds its place. Rows 2 and 3 close up behind it, so "A" and "x" pass
    // the unselected "c" and the selection becomes 0, 1, 2.
    selectRows(page, {0, 2, 3});
    QTest::mouseClick(page.upButton(), Qt::LeftButton);
    EXPECT_EQ(rowTexts(page), (std::vector<std::string>{"b", "A", "x", "c", "Y"}));
    EXPECT_EQ(selectedRowsOf(page), (std::vector<int>{0, 1, 2}));

    // Uses the selection left by the move before. The block of rows 0 to 2 goes down by one, which
    // brings "c" to the top.
    QTest::mouseClick(page.downButton(), Qt::LeftButton);
    EXPECT_EQ(rowTexts(page), (std::vector<std::string>{"c", "b", "A", "x", "Y"}));
    EXPECT_EQ(selectedRowsOf(page), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(page.steps()[0], start[2]);

    page.list()->clearSelection();
    EXPECT_FALSE(page.upButton()->isEnabled());
    EXPECT_FALSE(page.downButton()->isEnabled());
}

TEST_F(SequencePageTest, RemovingThreeSelectedRowsRemovesTheirThreeSteps) {
    storeRecords();
    dialogs::SequenceSetupPage page(services());
    page.show();
    QTest::mouseClick(page.addAllButton(), Qt::LeftButton);
    const std::vector<app::Sequence> start = page.steps();
    // Rows with gaps between them: taking one out shifts those below, so a removal that used
    // outdated row numbers would hit the wrong steps. A, c and Y go, and b and x stay.
    selectRows(page, {0, 2, 4});
    QTest::mouseClick(page.removeButton(), Qt::LeftButton);
    EXPECT_EQ(rowTexts(page), (std::vector<std::string>{"b", "x"}));
    EXPECT_EQ(page.steps(), (std::vector<app::Sequence>{start[1], start[3]}));
}

TEST_F(SequencePageTest, SavingWithoutChangesRewritesNoRowsButTellsTheSequenceGroup) {
    storeRecords();
    // A step whose target id belongs to no stored site, as remains after a site is deleted. The
    // page lists it as "(removed)".
    const app::Sequence gone(app::Sequence::kSite, foundation::UniqueID::generate());
    ASSERT_TRUE(tables.sequences.setAll({app::Sequence(app::Sequence::kSite, sites[2].getId()), gone,
                                         app::Sequence(app::Sequence::kFavorite, favorites[1].getId())}));
    const std::string rows = sqlite("app.db", "select rowid, id, type, target_id from sequences");
    // The hash covers the whole file, so even a rewrite that left the same rows behind would
    // probably show, beside the comparison of rowids and ids.
    const std::string file = support::testing::sha256Of(tables.file("app.db"));
    {
        dialogs::SequenceSetupPage page(services());
        EXPECT_EQ(rowTexts(page), (std::vector<std::string>{"c", "(removed)", "x"}));
        ASSERT_TRUE(page.save());
    }
    EXPECT_EQ(support::testing::sha256Of(tables.file("app.db")), file);
    EXPECT_EQ(sqlite("app.db", "select rowid, id, type, target_id from sequences"), rows);
    // The group is told even though the steps were unchanged, because the page was still saved.
    EXPECT_EQ(listener.told, (std::vector<int>{app::Setup::kSequence}));

    dialogs::SequenceSetupPage page(services());
    // Moving "x" up over the removed step gives the page a change, so this save does write the
    // rows.
    selectRows(page, {2});
    QTest::mouseClick(page.upButton(), Qt::LeftButton);
    ASSERT_TRUE(page.save());
    const std::string moved = sqlite("app.db", "select type, target_id from sequences order by rowid");
    // Rowid order is the sequence order, and type 0 is a site and 1 a favorite. The rows are
    // therefore "c", then "x", then the step without a site.
    EXPECT_EQ(moved, "0|" + sites[2].getId().text() + "\n1|" + favorites[1].getId().text() + "\n0|" +
                         gone.getTarget().text() + "\n")
        << "the step without its site is kept";
}

TEST_F(SequencePageTest, ASequenceTheTableRefusesIsReportedAndTheStoredOneStays) {
    storeRecords();
    ASSERT_TRUE(tables.sequences.setAll({app::Sequence(app::Sequence::kSite, sites[0].getId())}));
    const std::string rows = sqlite("app.db", "select rowid, id, type, target_id from sequences");
    dialogs::SequenceSetupPage page(services());
    page.show();
    QTest::mouseClick(page.addAllButton(), Qt::LeftButton);
    // A closed table refuses the new sequence, while the file stays readable for the shell. It is
    // closed after the page was built and edited, so the page still has its rows to save.
    tables.sequences.close();
    boxes.answer(MessageAnswer::ok);
    EXPECT_FALSE(page.save());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Could not save: " + tables.texts().getString("IDS_SEQUENCE"));
    EXPECT_EQ(sqlite("app.db", "select rowid, id, type, target_id from sequences"), rows);
    EXPECT_TRUE(listener.told.empty());
}

// The setup dialog over the four real pages: an invalid sequence duration on OK leaves the system
// and display pages stored and told, the sequence page's duration and list unstored, and the
// dialog open on the sequence page; a valid duration then stores the sequence too.
TEST_F(SequencePageTest, AnInvalidSequenceDurationOnOkStoresTheEarlierPagesAndKeepsTheDialogOnIt) {
    // The system log and the user table are handed to the dialog and the user page below, so they
    // are opened before either is built.
    tables.tables.openLogs();
    ASSERT_TRUE(tables.tables.openUsers());
    storeRecords();
    testing::ScriptedFileChooser files;
    dialogs::SetupPages pages;
    pages.system = std::make_unique<dialogs::SystemSetupPage>(services());
    pages.display = std::make_unique<dialogs::DisplaySetupPage>(services());
    pages.sequence = std::make_unique<dialogs::SequenceSetupPage>(services());
    pages.user = std::make_unique<dialogs::AuthoritySetupPage>(
        dialogs::UserDialogServices{tables.users, tables.texts(), tables.oem, boxes});
    dialogs::SetupDialog dialog(std::move(pages), {store, tables.systemLog, tables.texts(), files, boxes});
    dialog.show();
    // The dialog owns the pages after the move, so they are fetched back from it. A cast to a
    // reference throws if a page is not at the expected index.
    auto& system = dynamic_cast<dialogs::SystemSetupPage&>(*dialog.page(0));
    auto& display = dynamic_cast<dialogs::DisplaySetupPage&>(*dialog.page(1));
    auto& sequence = dynamic_cast<dialogs::SequenceSetupPage&>(*dialog.page(2));

    clickBox(system.reconnectBox());
    retype(system.durationEdit(), "20");
    // The page has to be the visible one before its box is clicked, so the test changes tabs as a
    // user would.
    dialog.tabBar()->setCurrentIndex(1);
    clickBox(display.alphaBlendingBox());
    display.dateList()->setCurrentIndex(6);
    dialog.tabBar()->setCurrentIndex(2);
    sequence.tree()->setCurrentItem(group(sequence, 0));
    QTest::mouseClick(sequence.addButton(), Qt::LeftButton);
    retype(sequence.durationEdit(), "3601");
    // The state before OK, to be compared afterwards. No sequence has been stored yet, so the
    // steps read as an empty string.
    const std::string duration = storedValue("sequence/Duration");
    const std::string steps = sqlite("app.db", "select rowid, type, target_id from sequences");

    boxes.answer(MessageAnswer::ok);
    // Sets a known result first, so that an OK which wrongly accepted the dialog would show as
    // Accepted.
    dialog.setResult(QDialog::Rejected);
    QTest::mouseClick(dialog.button(dialogs::SetupDialog::kOk), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, rangeMessage());
    EXPECT_EQ(dialog.tabBar()->currentIndex(), 2);
    for (int index = 0; index < dialogs::SetupDialog::kPageCount; ++index)
        EXPECT_EQ(dialog.page(index)->isVisible(), index == 2) << index;
    // The pages are saved in tab order and the run stops at the first refusal. What the earlier
    // pages stored is not taken back.
    EXPECT_EQ(listener.told, (std::vector<int>{app::Setup::kSystem, app::Setup::kDisplay}));
    EXPECT_EQ(storedValue("system/LiveReconnectable"), "0");
    EXPECT_EQ(storedValue("system/EventPopupDuration"), "20");
    EXPECT_EQ(storedValue("display/AlphaBlending"), "0");
    EXPECT_EQ(storedValue("display/DateFormat"), "6");
    EXPECT_EQ(storedValue("sequence/Duration"), duration);
    EXPECT_EQ(sqlite("app.db", "select rowid, type, target_id from sequences"), steps);
    EXPECT_EQ(steps, "");

    retype(sequence.durationEdit(), "30");
    QTest::mouseClick(dialog.button(dialogs::SetupDialog::kOk), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(boxes.shown().size(), 1u);
    // The second OK saves all pages again, not just the one that failed. System (1) and display
    // (2) are told a second time, followed by the sequence group (4).
    EXPECT_EQ(listener.told, (std::vector<int>{1, 2, 1, 2, 4}));
    EXPECT_EQ(storedValue("sequence/Duration"), "30");
    // The three sites added before the first OK were kept on the page through the refusal.
    EXPECT_EQ(sqlite("app.db", "select count(*) from sequences"), "3\n");
}

}  // namespace
}  // namespace monitor

// The favorite dialog through real Qt input over real tables: the slot rows as the sites stand,
// the in-place site and camera lists (what each choice writes into the caller's Favorite, which
// one opens, when they close), and OK's name rules.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "dialogs/qt/DialogText.h"
#include "dialogs/qt/FavoriteSetupDialog.h"
#include "dialogs/qt/FavoriteSetupListCtrl.h"
#include "tests/dialogs/DialogsFixture.h"
#include "tests/support/monitor/Scripted.h"

namespace monitor {
namespace {

using List = dialogs::FavoriteSetupListCtrl;

class FavoriteSetupDialogTest : public testing::DialogsFixture {
protected:
    FavoriteSetupDialogTest() { tables.tables.openData(); }

    foundation::UniqueID storeSite(std::string_view name, int cameras = 16) {
        auto site = std::make_unique<app::Site>();
        site->setName(name);
        site->setAddress("10.0.0.1");
        site->setPorts(9000, 9001, 9002);
        site->setCounts(cameras, cameras, cameras, cameras);
        const foundation::UniqueID id = site->getId();
        EXPECT_TRUE(tables.sites.add(std::move(site)));
        return id;
    }

    void storeFavorite(std::string_view name) {
        auto favorite = std::make_unique<app::Favorite>();
        favorite->setName(name);
        EXPECT_TRUE(tables.favorites.add(std::move(favorite)));
    }

    dialogs::FavoriteDialogServices services() {
        return {tables.sites, tables.favorites, tables.texts(), boxes};
    }

    QString text(std::string_view key) const { return dialogs::languageText(tables.texts(), key); }

    static void click(List& list, int row, int column) {
        list.scrollToItem(list.topLevelItem(row));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.cellRect(row, column).center());
    }

    // Chooses entry index of an open drop list from the keyboard, as a user would.
    static void choose(QComboBox& combo, int index) {
        combo.setCurrentIndex(index > 0 ? index - 1 : 1);
        QTest::keyClick(&combo, index > 0 ? Qt::Key_Down : Qt::Key_Up);
    }

    static bool pressOk(dialogs::FavoriteSetupDialog& dialog) {
        dialog.setResult(QDialog::Rejected);
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        return dialog.result() == QDialog::Accepted;
    }

    testing::ScriptedMessageBoxes boxes;
};

TEST_F(FavoriteSetupDialogTest, SlotsOfUnknownSitesShowNaAndTheirCameraCellOpensNothing) {
    storeSite("Gate");
    app::Favorite favorite;
    favorite.setTile(5, foundation::UniqueID::generate(), 7);
    dialogs::FavoriteSetupDialog dialog(favorite, true, services());
    dialog.show();
    List& list = *dialog.slotList();
    ASSERT_EQ(list.topLevelItemCount(), 64);
    for (int row = 0; row < 64; ++row) {
        EXPECT_EQ(list.topLevelItem(row)->text(List::numberColumn), QString::number(row + 1));
        EXPECT_EQ(list.topLevelItem(row)->text(List::siteColumn), text("IDS_NA"));
        EXPECT_TRUE(list.topLevelItem(row)->text(List::cameraColumn).isEmpty());
    }
    EXPECT_EQ(favorite.getTileCamera(5), 0) << "a slot whose site is gone gets camera 0";
    click(list, 5, List::cameraColumn);
    EXPECT_FALSE(list.cameraCombo()->isVisible());
    EXPECT_FALSE(list.siteCombo()->isVisible());
    EXPECT_EQ(list.currentRow(), 5);
}

TEST_F(FavoriteSetupDialogTest, TheSiteListIsSortedWithNaFirstAndAChoiceStoresThatSite) {
    const auto delta = storeSite("Delta");
    const auto alpha = storeSite("alpha");
    const auto charlie = storeSite("Charlie");
    const auto bravo = storeSite("bravo");
    app::Favorite favorite;
    dialogs::FavoriteSetupDialog dialog(favorite, true, services());
    dialog.show();
    List& list = *dialog.slotList();
    QComboBox& sites = *list.siteCombo();
    const QStringList expected{text("IDS_NA"), "alpha", "bravo", "Charlie", "Delta"};
    ASSERT_EQ(sites.count(), expected.size());
    for (int entry = 0; entry < sites.count(); ++entry)
        EXPECT_EQ(sites.itemText(entry), expected[entry]);
    EXPECT_EQ(list.siteIds()[1], alpha);
    EXPECT_EQ(list.siteIds()[4], delta);
    EXPECT_EQ(list.siteIds()[2], bravo);
    EXPECT_EQ(list.siteIds()[3], charlie);
    EXPECT_EQ(tables.sites.find(list.siteIds()[0]), nullptr) << "IDS_NA's identifier names no site";

    click(list, 2, List::siteColumn);
    ASSERT_TRUE(sites.isVisible());
    EXPECT_EQ(sites.geometry(), list.cellRect(2, List::siteColumn).adjusted(1, 1, -1, -1));
    choose(sites, 3);
    EXPECT_TRUE(favorite.getTileSite(2).equals(charlie));
    EXPECT_EQ(list.topLevelItem(2)->text(List::siteColumn), "Charlie");
    EXPECT_FALSE(sites.isVisible());
    ASSERT_TRUE(list.cameraCombo()->isVisible()) << "the camera list opens at once";
    EXPECT_EQ(list.cameraCombo()->currentIndex(), 0);
    EXPECT_EQ(list.topLevelItem(2)->text(List::cameraColumn), "1.CAM1");

    choose(*list.cameraCombo(), 4);
    EXPECT_EQ(favorite.getTileCamera(2), 4);
    EXPECT_EQ(list.topLevelItem(2)->text(List::cameraColumn), "5.CAM5");
    EXPECT_FALSE(list.cameraCombo()->isVisible());
}

// Enter in an open cell list ends that cell's edit with the entry shown, as a choice would; the
// dialog stays open.
TEST_F(FavoriteSetupDialogTest, EnterInACellsListEndsTheCellNotTheDialog) {
    const auto gate = storeSite("Gate");
    app::Favorite favorite;
    favorite.setTile(3, gate, 2);
    dialogs::FavoriteSetupDialog dialog(favorite, true, services());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    List& list = *dialog.slotList();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        dialog.setResult(QDialog::Rejected);
        // The camera cell: its list ends on the entry shown.
        click(list, 3, List::cameraColumn);
        ASSERT_TRUE(list.cameraCombo()->isVisible());
        list.cameraCombo()->setCurrentIndex(5);
        QTest::keyClick(list.cameraCombo(), key);
        EXPECT_FALSE(list.cameraCombo()->isVisible());
        EXPECT_EQ(favorite.getTileCamera(3), 5);
        EXPECT_EQ(list.topLevelItem(3)->text(List::cameraColumn), "6.CAM6");
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        // The site cell: its choice opens the camera list, as a chosen site does.
        click(list, 3, List::siteColumn);
        ASSERT_TRUE(list.siteCombo()->isVisible());
        QTest::keyClick(list.siteCombo(), key);
        EXPECT_FALSE(list.siteCombo()->isVisible());
        EXPECT_TRUE(favorite.getTileSite(3).equals(gate));
        EXPECT_TRUE(list.cameraCombo()->isVisible());
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        list.cameraCombo()->hide();
    }
}

TEST_F(FavoriteSetupDialogTest, ASiteChangeKeepsTheCameraAndNaEmptiesTheSlotForGood) {
    const auto gate = storeSite("Gate");
    const auto yard = storeSite("Yard");
    app::Favorite favorite;
    favorite.setTile(0, gate, 6);
    {
        dialogs::FavoriteSetupDialog dialog(favorite, false, services());
        dialog.show();
        List& list = *dialog.slotList();
        EXPECT_EQ(list.topLevelItem(0)->text(List::cameraColumn), "7.CAM7");
        click(list, 0, List::siteColumn);
        EXPECT_EQ(list.siteCombo()->currentText(), "Gate") << "the cell's site is preselected";
        choose(*list.siteCombo(), 2);
        EXPECT_TRUE(favorite.getTileSite(0).equals(yard));
        EXPECT_EQ(favorite.getTileCamera(0), 6);
        EXPECT_EQ(list.topLevelItem(0)->text(List::cameraColumn), "7.CAM7");
        EXPECT_EQ(list.cameraCombo()->currentIndex(), 6);

        click(list, 0, List::siteColumn);
        choose(*list.siteCombo(), 0);
        EXPECT_EQ(tables.sites.find(favorite.getTileSite(0)), nullptr);
        EXPECT_EQ(list.topLevelItem(0)->text(List::siteColumn), text("IDS_NA"));
        EXPECT_TRUE(list.topLevelItem(0)->text(List::cameraColumn).isEmpty());
        EXPECT_FALSE(list.cameraCombo()->isVisible());
        dialog.cancelButton()->click();
    }
    dialogs::FavoriteSetupDialog again(favorite, false, services());
    again.show();
    EXPECT_EQ(again.slotList()->topLevelItem(0)->text(List::siteColumn), text("IDS_NA"));
    EXPECT_TRUE(again.slotList()->topLevelItem(0)->text(List::cameraColumn).isEmpty());
}

// The titles say what the dialog does; the system log keeps "Favorite added" and "Favorite
// changed" for the events.
TEST_F(FavoriteSetupDialogTest, TheTitleSaysAddOrEditInTheKitsWords) {
    for (const bool isNew : {true, false}) {
        app::Favorite favorite;
        dialogs::FavoriteSetupDialog dialog(favorite, isNew, services());
        EXPECT_EQ(dialog.windowTitle().toStdString(), isNew ? "Add Favorite" : "Edit Favorite");
        EXPECT_NE(dialog.windowTitle(), text(isNew ? "IDS_ADD_FAVORITE" : "IDS_EDIT_FAVORITE"));
    }
}

TEST_F(FavoriteSetupDialogTest, ACameraBeyondItsSitesCountBecomesTheFirst) {
    const auto small = storeSite("Small", 4);
    app::Favorite favorite;
    favorite.setTile(1, small, 9);
    dialogs::FavoriteSetupDialog dialog(favorite, false, services());
    dialog.show();
    EXPECT_EQ(favorite.getTileCamera(1), 0);
    EXPECT_EQ(dialog.slotList()->topLevelItem(1)->text(List::cameraColumn), "1.CAM1");
    click(*dialog.slotList(), 1, List::cameraColumn);
    EXPECT_EQ(dialog.slotList()->cameraCombo()->count(), 4);
}

TEST_F(FavoriteSetupDialogTest, ScrollingClosesTheOpenList) {
    storeSite("Gate");
    app::Favorite favorite;
    dialogs::FavoriteSetupDialog dialog(favorite, true, services());
    dialog.show();
    List& list = *dialog.slotList();
    click(list, 0, List::siteColumn);
    ASSERT_TRUE(list.siteCombo()->isVisible());
    QScrollBar& bar = *list.verticalScrollBar();
    ASSERT_GT(bar.maximum(), 0);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bar.width() / 2, bar.height() - bar.width() / 2));
    EXPECT_GT(bar.value(), 0);
    EXPECT_FALSE(list.siteCombo()->isVisible());
    EXPECT_FALSE(list.cameraCombo()->isVisible());
}

TEST_F(FavoriteSetupDialogTest, AnEmptyNameDisablesOkAndADuplicateInOtherCaseIsRefused) {
    storeFavorite("Lobby");
    app::Favorite favorite;
    dialogs::FavoriteSetupDialog dialog(favorite, true, services());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), text("IDS_ADD_FAVORITE_TITLE"));
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    QTest::keyClicks(dialog.nameEdit(), "LOBBY");
    ASSERT_TRUE(dialog.okButton()->isEnabled());
    boxes.answer(MessageAnswer::ok);
    EXPECT_FALSE(pressOk(dialog));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, tables.texts().getString("IDS_ENTER_DIFFERENT_FAVORITE_NAME"));
    EXPECT_TRUE(favorite.getName().empty());

    QTest::keyClicks(dialog.nameEdit(), " 2");
    dialog.layoutList()->setCurrentIndex(4);
    ASSERT_TRUE(pressOk(dialog));
    EXPECT_EQ(favorite.getName(), "LOBBY 2");
    EXPECT_EQ(favorite.getLayout(), 4);
}

}  // namespace
}  // namespace monitor

/*
 * Drives a drop box with mouse and key events on real windows, and checks the geometry of the list
 * it opens, the row it ends up with and the notifications its recording parent collects. The
 * fixture places the box so that the room below it is known to the pixel, and rows of 18 pixels
 * turn that room into a row count. Tests fill the box first, because a box without rows opens no
 * list.
 */
#include <QFont>

#include "app/ui/DropBox.h"
#include "tests/app/ControlsTestSupport.h"

namespace app {
namespace {

using testing::inWindow;
using testing::RecordingParent;
using testing::solidImage;

struct DropBoxTest : ::testing::Test {
    void SetUp() override {
        style.image(3) = &drop;
        style.color(0) = 0xFF000000;
        style.color(1) = 0xFFFFFFFF;
        style.color(2) = 0xFF00FF00;
        listFont.setPixelSize(17);  // rows of 18 pixels
        listStyle.font(6) = &listFont;
        barStyle.image(0) = &track;
        for (int key = 1; key <= 9; ++key) {
            barStyle.image(key) = &track;
        }
        parent.grabbing = false;
        // The parent's top at 100, the box's offset of 81 and its height of 20 put the box's
        // bottom at 201; the parent's top plus its height of 300 gives 400.
        parent.setGeometry(100, 100, 400, 300);
        // The box's bottom 200 pixels above the window's bottom: B = 201, D = 400.
        box.create(20, 81, 150, &parent, 5, style, listStyle, barStyle);
        parent.showAndWait();
    }
    void fill(int rows) {
        for (int row = 0; row < rows; ++row) {
            // The third argument comes back from data(): row 4 carries 504, which can be confused
            // neither with its index nor with the 0 of no choice.
            box.insertItem(row, QStringLiteral("row %1").arg(row), 500 + row);
        }
    }

    // The styles hold the addresses of these images and the font, so they are declared first and
    // outlive them. The box comes after its parent and is destroyed before it; a QWidget deletes
    // the children it still has, and this one is not on the heap.
    QImage drop = solidImage(16, 20, 0xFF808080);
    QImage track = solidImage(12, 12, 0xFF303030);
    QFont listFont{QStringLiteral("DejaVu Sans")};
    LnfStyle style;
    LnfStyle listStyle;
    LnfStyle barStyle;
    RecordingParent parent;
    DropBox box;
};

TEST_F(DropBoxTest, OpensTheWholeRowsThatFitAboveTheWindowsBottom) {
    EXPECT_EQ(box.height(), 20);
    // 150 of box width less the 16 of the drop image leaves the button at 134.
    EXPECT_EQ(box.button()->pos(), QPoint(134, 0));
    fill(20);
    ASSERT_EQ(box.list()->rowHeight(), 18);
    ASSERT_EQ(box.mapToGlobal(QPoint(0, box.height())).y(), 201);
    QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, inWindow(box, {30, 10}));
    ASSERT_TRUE(box.dropList()->isVisible());
    // x is 100 + 20, and y is 200, one pixel above the box's bottom at 201. Eleven rows take 198
    // of the height of 199; a twelfth would need 216.
    EXPECT_EQ(box.dropList()->geometry(), QRect(120, 200, 150, 199));
    EXPECT_EQ(box.list()->height(), 198) << "11 rows of 18";
    EXPECT_EQ(box.list()->width() + box.list()->bars().verticalWidth(), 150);
    EXPECT_EQ(parent.notifications(), 0) << "opening chooses nothing";
}

TEST_F(DropBoxTest, EnterChoosesTheSelectedRowOnce) {
    fill(20);
    box.open();
    ASSERT_TRUE(box.dropList()->isVisible());
    box.list()->selectRow(4);
    QTest::keyClick(box.dropList()->windowHandle(), Qt::Key_Return);
    EXPECT_FALSE(box.dropList()->isVisible());
    EXPECT_EQ(box.selected(), 4);
    EXPECT_EQ(box.text(), QStringLiteral("row 4"));
    EXPECT_EQ(box.data(), 504);
    ASSERT_EQ(parent.notifications(), 1);
    EXPECT_EQ(parent.delivered.back().id, 5);
}

TEST_F(DropBoxTest, AClickOnARowChoosesItAndAClickOutsideDoesNot) {
    fill(5);
    box.open();
    QWindow* popup = box.dropList()->windowHandle();
    // Negative coordinates lie outside the popup, so this click closes the list without a choice.
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(-30, -30));
    EXPECT_FALSE(box.dropList()->isVisible());
    EXPECT_EQ(parent.notifications(), 0);

    box.open();
    const QRect row = box.list()->visualItemRect(box.list()->topLevelItem(2));
    // visualItemRect answers in the viewport's coordinates, while the click needs those of the
    // popup.
    QTest::mouseClick(popup, Qt::LeftButton, {}, box.list()->viewport()->mapTo(box.dropList(), row.center()));
    EXPECT_FALSE(box.dropList()->isVisible());
    EXPECT_EQ(box.selected(), 2);
    EXPECT_EQ(parent.notifications(), 1);
}

TEST_F(DropBoxTest, TheDropButtonOpensTheList) {
    fill(3);
    QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, inWindow(*box.button(), {8, 10}));
    // Runs pending events, so a list opened from a posted event is seen too.
    QCoreApplication::processEvents();
    EXPECT_TRUE(box.dropList()->isVisible());
    EXPECT_EQ(box.list()->height(), 54) << "all 3 rows fit";
}

TEST_F(DropBoxTest, NoRowsNoList) {
    box.open();
    EXPECT_FALSE(box.dropList()->isVisible());
    QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, inWindow(*box.button(), {8, 10}));
    QCoreApplication::processEvents();
    EXPECT_FALSE(box.dropList()->isVisible());
}

TEST_F(DropBoxTest, SetCurSelOutsideTheRowsLeavesNoChoice) {
    fill(20);
    EXPECT_EQ(box.setCurSel(7), 7);
    EXPECT_EQ(box.text(), QStringLiteral("row 7"));
    // The index asked for is returned even when no such row exists, and the parent is notified for
    // it as well, hence 2 below.
    EXPECT_EQ(box.setCurSel(99), 99);
    EXPECT_EQ(parent.notifications(), 2);
    EXPECT_EQ(box.selected(), -1);
    EXPECT_TRUE(box.text().isEmpty());
    EXPECT_EQ(box.data(), 0);
}

}  // namespace
}  // namespace app

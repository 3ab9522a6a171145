/*
 * Tests the tree, the report list, the sortable list and the image box by sending real mouse
 * events and reading painted pixels. Fixtures give each element a colour of its own, so that a
 * single pixel tells what was drawn there. Controls are created on a recording parent, which
 * collects their notices, and events are processed before geometry or pixels are read wherever a
 * layout is still pending. Sorting is compared with an order computed by a separate Python script.
 */
#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScrollBar>
#include <filesystem>
#include <memory>
#include <set>

#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/ImageBox.h"
#include "app/ui/Lists.h"
#include "tests/app/ControlsTestSupport.h"

namespace app {
namespace {

using testing::FakeTimers;
using testing::inWindow;
using testing::RecordingParent;
using testing::solidImage;

// Pixels are matched exactly against these values, so two elements that share a window need
// different colours for a check to tell them apart.
constexpr QRgb background = 0xFF000000;
constexpr QRgb topText = 0xFFFF0000;
constexpr QRgb deeperText = 0xFF0000FF;
constexpr QRgb frameColour = 0xFF00FF00;
constexpr QRgb gridColour = 0xFFFFFF00;

// Square 15-pixel images for a bar and its corner. The number 15 in the geometry and drag
// calculations below comes from their size.
struct BarImages {
    QImage track = solidImage(15, 15, 0xFF303030);
    QImage arrow = solidImage(15, 15, 0xFF808080);
    QImage thumb = solidImage(15, 15, 0xFFC0C0C0);
    QImage corner = solidImage(15, 15, 0xFF405060);

    // The style points at this object's images instead of copying them, so the object has to
    // outlive whatever still draws with the style.
    LnfStyle style() const {
        LnfStyle style;
        style.image(0) = &track;
        for (int key = 1; key <= 8; ++key) {
            style.image(key) = &arrow;
        }
        style.image(9) = &thumb;
        style.image(13) = &corner;
        return style;
    }
};

// The size is in pixels, not points, so it does not vary with the screen's resolution; the
// expected row height of 17 rests on it.
QFont pixelFont(int pixels) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    return font;
}

// QRect's right and bottom are the last pixels inside it, hence the <= in both loops; an empty
// rectangle gives false. Only an exact match counts, so a blended pixel at a glyph's edge is not
// taken for the text colour. The area must lie within the image.
bool containsColour(const QImage& image, const QRect& area, QRgb colour) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) == colour) {
                return true;
            }
        }
    }
    return false;
}

// Four 16 × 16 frames, each its own colour, so the shown image index can be read from a pixel.
ImageList fourImages() {
    QImage strip(64, 16, QImage::Format_ARGB32);
    const QRgb colours[] = {0xFF102030, 0xFF203040, 0xFF304050, 0xFF405060};
    // Frame n starts at x = 16n, so frame 2 fills x 32 to 47 with its colour.
    for (int frame = 0; frame < 4; ++frame) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                strip.setPixel(frame * 16 + x, y, colours[frame]);
            }
        }
    }
    return ImageList(strip, 16, 16, 4);
}

// ---- the tree ----

struct TreeBoxTest : ::testing::Test {
    // The image list is set before items that refer to its indices are added, and the window is
    // shown last, when the tree is complete. Of the three items only site has a child, so it is
    // the one whose icon can toggle.
    void SetUp() override {
        style.color(0) = background;
        style.color(1) = topText;
        style.color(2) = deeperText;
        style.color(3) = 0xFF808000;
        style.color(4) = 0xFFFFFFFF;
        style.color(5) = frameColour;
        style.font(8) = &font;
        const LnfStyle bar = bars.style();
        tree.create(10, 10, 200, 100, &parent, 7, style, &bar, &bar);
        tree.setImageList(&images);
        site = tree.insertItem(QStringLiteral("HHHH"), nullptr, 0, 0);
        camera = tree.insertItem(QStringLiteral("HHHH"), site, 2, 2);
        other = tree.insertItem(QStringLiteral("HHHH"), nullptr, 0, 0);
        parent.showAndWait();
    }
    // Takes a point in the viewport's coordinates, as visualItemRect and iconRect return it, and
    // converts it to the window's, where the event is sent.
    void click(QPoint inViewport) {
        QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, inWindow(*tree.viewport(), inViewport));
    }

    // Order matters here: members are destroyed from last to first, so the tree goes before its
    // parent and before the font and images it draws with. A parent destroyed first would try to
    // delete the tree, which is a member and not a heap object.
    QFont font = pixelFont(16);
    BarImages bars;
    ImageList images = fourImages();
    LnfStyle style;
    RecordingParent parent;
    TreeBox tree;
    QTreeWidgetItem* site = nullptr;
    QTreeWidgetItem* camera = nullptr;
    QTreeWidgetItem* other = nullptr;
};

TEST_F(TreeBoxTest, ViewAndItsBarsFillTheCreatedRectangle) {
    // The bars are taken out of the created 200 × 100: 200 - 15 = 185 and 100 - 15 = 85. Each bar
    // is one pixel longer than the view, 86 and 186, and so reaches one pixel into the corner
    // piece at (195, 95).
    EXPECT_EQ(tree.geometry(), QRect(10, 10, 185, 85));
    ASSERT_NE(tree.bars().vertical(), nullptr);
    ASSERT_NE(tree.bars().horizontal(), nullptr);
    ASSERT_NE(tree.bars().corner(), nullptr);
    EXPECT_EQ(tree.bars().vertical()->geometry(), QRect(195, 10, 15, 86));
    EXPECT_EQ(tree.bars().horizontal()->geometry(), QRect(10, 95, 186, 15));
    EXPECT_EQ(tree.bars().corner()->geometry(), QRect(195, 95, 15, 15));
    EXPECT_EQ(tree.bars().vertical()->controlId(), 4096);
    EXPECT_EQ(tree.bars().horizontal()->controlId(), 4097);
    EXPECT_EQ(tree.bars().corner()->controlId(), 4098);
    // The totals count the view together with its bars, 185 + 15 and 85 + 15, which gives back the
    // size passed to create.
    EXPECT_EQ(tree.totalWidth(), 200);
    EXPECT_EQ(tree.totalHeight(), 100);
    EXPECT_FALSE(tree.verticalScrollBar()->isVisible());
    EXPECT_FALSE(tree.horizontalScrollBar()->isVisible());

    // The bars are placed in the parent's coordinates, so they have to follow the view: a move by
    // (20, 30) takes the vertical bar from x 195 to 215 and the corner from y 95 to 125.
    tree.move(30, 40);
    EXPECT_EQ(tree.bars().vertical()->pos(), QPoint(215, 40));
    EXPECT_EQ(tree.bars().corner()->pos(), QPoint(215, 125));
    tree.hide();
    EXPECT_FALSE(tree.bars().vertical()->isVisible());
    EXPECT_FALSE(tree.bars().corner()->isVisible());
    tree.show();
    EXPECT_TRUE(tree.bars().horizontal()->isVisible());
}

TEST_F(TreeBoxTest, ClickOnAParentsIconTogglesItAndMovesItsImage) {
    const QRect icon = tree.iconRect(site);
    ASSERT_FALSE(icon.isEmpty());
    click(icon.center());
    EXPECT_TRUE(site->isExpanded());
    // Expanding moves both the normal and the selected image from 0 to 1, and folding the item
    // brings 0 back.
    EXPECT_EQ(tree.itemImage(site), 1);
    EXPECT_EQ(tree.itemSelectedImage(site), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(tree.grab().toImage().pixel(icon.center()), 0xFF203040u) << "image 1 shown";
    click(icon.center());
    EXPECT_FALSE(site->isExpanded());
    EXPECT_EQ(tree.itemImage(site), 0);
}

TEST_F(TreeBoxTest, ClickOnALabelSelectsWithOneNotice) {
    const QRect label = tree.visualItemRect(other);
    // Twelve pixels right of the icon the click falls on the label, so it selects the item and
    // does not count as a click on the icon.
    click(QPoint(tree.iconRect(other).right() + 12, label.center().y()));
    EXPECT_TRUE(other->isSelected());
    ASSERT_EQ(parent.notifications(), 1);
    EXPECT_EQ(parent.delivered.back().id, 7);
    EXPECT_EQ(parent.delivered.back().code, NotifyEvent::changed);
}

TEST_F(TreeBoxTest, FrameAndTextColoursByLevel) {
    // A child of a folded item has no rectangle, and a search in an empty area finds nothing, so
    // site is opened before the camera's row is examined.
    site->setExpanded(true);
    tree.clearSelection();
    QCoreApplication::processEvents();
    const QImage shown = tree.grab().toImage();
    EXPECT_EQ(shown.pixel(0, 60), frameColour);
    EXPECT_EQ(shown.pixel(60, 0), frameColour);
    // One pixel is cut from the top and bottom of each row, which keeps the neighbouring row out
    // of the colour search.
    const QRect top = tree.visualItemRect(site).adjusted(0, 1, 0, -1);
    const QRect child = tree.visualItemRect(camera).adjusted(0, 1, 0, -1);
    EXPECT_TRUE(containsColour(shown, top, topText));
    EXPECT_FALSE(containsColour(shown, top, deeperText));
    EXPECT_TRUE(containsColour(shown, child, deeperText));
    EXPECT_FALSE(containsColour(shown, child, topText));
}

// ---- the list ----

// Rows whose texts and images stay with their owner, who counts what the list asks of it.
class CountingRows : public IReportRows {
public:
    // The set keeps each row number once however many of its columns are drawn, so it tells which
    // rows were asked for, not how often. It is mutable because this method is const.
    QString rowText(int row, int column) const override {
        asked.insert(row);
        return QStringLiteral("%1 R%2 C%3").arg(prefix).arg(row).arg(column);
    }
    // Every third row has image 1 and the others have -1 for none: row 3 gives 1, row 4 gives -1.
    int rowImage(int row) const override { return row % 3 == 0 ? 1 : -1; }

    QString prefix = QStringLiteral("old");
    mutable std::set<int> asked;
};

// Unlike the tree's fixture, SetUp only fills the style. Each test creates the list itself,
// because header and bars are chosen in that call.
struct ListBoxTest : ::testing::Test {
    void SetUp() override {
        style.color(0) = background;
        style.color(1) = topText;
        style.color(2) = 0xFF808000;
        style.color(3) = 0xFFFFFFFF;
        style.color(4) = gridColour;
        style.color(5) = frameColour;
        style.font(6) = &font;
        parent.grabbing = false;
    }
    // Null bar styles leave the list without bars of its own. The columns end at x = 100 and x =
    // 180, which the pixel checks below rely on.
    void create(bool withBars = true) {
        const LnfStyle bar = bars.style();
        list.create(10, 10, 300, 200, &parent, 9, 0, style, nullptr, withBars ? &bar : nullptr,
                    withBars ? &bar : nullptr);
        list.insertColumn(0, QStringLiteral("A"), 100);
        list.insertColumn(1, QStringLiteral("B"), 80);
        parent.showAndWait();
    }
    // The data value 1000 + row stays with its row, so a row can still be recognised after others
    // before it are deleted.
    void fill(int rows) {
        for (int row = 0; row < rows; ++row) {
            list.insertItem(row, QStringLiteral("HHHH %1").arg(row));
            list.setItemData(row, 1000 + row);
        }
        // The view lays out its rows with a delay; this lets it finish before a test asks for
        // their rectangles.
        QCoreApplication::processEvents();
    }
    void clickRow(int row) {
        const QRect rect = list.visualItemRect(list.topLevelItem(row));
        QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {},
                          inWindow(*list.viewport(), rect.center()));
    }

    QFont font = pixelFont(16);
    BarImages bars;
    LnfStyle style;
    RecordingParent parent;
    CountingRows owner;  // outlives the list, which reads it
    ListBox list;
};

TEST_F(ListBoxTest, EachSelectedStateChangeNotifiesOnce) {
    create();
    fill(10);
    clickRow(3);
    // Notices are counted per row whose state changes, not per click, and the count keeps growing:
    // 1 after the first click, then 1 + 2 = 3.
    EXPECT_EQ(parent.notifications(), 1);
    clickRow(5);
    EXPECT_EQ(parent.notifications(), 3) << "the deselection of 3 and the selection of 5";
    EXPECT_EQ(list.getLastSelectedItem(), 5);
    EXPECT_EQ(list.selectedCount(), 1);
    QTest::mouseMove(parent.windowHandle(),
                     inWindow(*list.viewport(), list.visualItemRect(list.topLevelItem(7)).center()));
    list.repaint();
    (void)list.grab();
    EXPECT_EQ(parent.notifications(), 3) << "hover and drawing send nothing";
    EXPECT_TRUE(list.topLevelItem(5)->isSelected()) << "drawing keeps the selection";
}

TEST_F(ListBoxTest, EmptyListDrawsLinesAtTheRowPitch) {
    create();
    EXPECT_EQ(list.rowHeight(), 17);
    const QImage shown = list.grab().toImage();
    const int x = 50;
    // The line under row n is at y = 17n + 16, so the loop visits 16, 33, 50 and so on up to 169.
    // Column x = 50 is well clear of the vertical line at 100.
    for (int y = 16; y < 180; y += 17) {
        EXPECT_EQ(shown.pixel(x, y), gridColour) << "y " << y;
        EXPECT_EQ(shown.pixel(x, y + 1), background) << "y " << y + 1;
    }
    EXPECT_EQ(shown.pixel(0, 50), frameColour);
    EXPECT_EQ(shown.pixel(50, 0), frameColour);
}

TEST_F(ListBoxTest, WithoutAHeaderOneVerticalLineAtTheFirstColumnsEdge) {
    create();
    ASSERT_TRUE(list.isHeaderHidden());
    const QImage shown = list.grab().toImage();
    std::vector<int> lines;
    // Row y = 5 lies above the first horizontal line at 16, so only vertical lines can match, and
    // x = 0 is left out because the frame is there. Column B also ends inside the view, at 180,
    // but gets no line.
    for (int x = 1; x < shown.width(); ++x) {
        if (shown.pixel(x, 5) == gridColour) {
            lines.push_back(x);
        }
    }
    EXPECT_EQ(lines, std::vector<int>{100});
}

TEST_F(ListBoxTest, RowsAreRowHeightHighWithAndWithoutImages) {
    create();
    fill(3);
    EXPECT_EQ(list.rowHeight(), 17);
    EXPECT_EQ(list.visualItemRect(list.topLevelItem(1)).height(), 17);
    const ImageList images(solidImage(40, 20, 0xFF102030), 20, 20, 2);
    list.setSmallImageList(&images);
    // The taller of text and image decides, plus one pixel: images 20 high give 21, where the text
    // alone gave 17.
    EXPECT_EQ(list.rowHeight(), 21);
    QCoreApplication::processEvents();
    EXPECT_EQ(list.visualItemRect(list.topLevelItem(1)).height(), 21);
}

TEST_F(ListBoxTest, ATextTooWideIsElidedForItsColumnsWidthOnly) {
    create(false);
    list.insertItem(0, QStringLiteral("HHHHHHHHHHHHHHHHHHHHHHHHHHHHHH"));
    // Finds the rightmost text-coloured pixel in row 0, or -1 if there is none. The row's
    // rectangle is in viewport coordinates and the grab shows the whole list, so the viewport's y
    // is added.
    const auto textRight = [&] {
        const QImage shown = list.grab().toImage();
        const QRect row = list.visualItemRect(list.topLevelItem(0));
        int right = -1;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                if (shown.pixel(x, y + list.viewport()->y()) == topText) {
                    right = std::max(right, x);
                }
            }
        }
        return right;
    };
    const int narrow = textRight();
    EXPECT_GT(narrow, 50);
    EXPECT_LT(narrow, 100) << "elided within column A";
    // Wider, the column shows the whole text, not the elided one it drew before.
    list.setColumnWidth(0, 280);
    QCoreApplication::processEvents();
    EXPECT_GT(textRight(), 150);
    list.setColumnWidth(0, 100);
    QCoreApplication::processEvents();
    // Back at 100 pixels the text must end exactly where it did at first, so how it is shortened
    // depends on the present width and not on the widths before.
    EXPECT_EQ(textRight(), narrow);
}

TEST_F(ListBoxTest, DisabledListDrawsGreyText) {
    create();
    fill(1);
    // Two pixels are cut at the bottom, one of them the grid line that closes the row, so only the
    // row's own content is searched.
    const QRect row = list.visualItemRect(list.topLevelItem(0)).adjusted(0, 1, 0, -2);
    EXPECT_TRUE(containsColour(list.grab().toImage(), row, topText));
    list.setEnabled(false);
    const QImage shown = list.grab().toImage();
    // No colour in the style has this grey, so it can only come from the way the list draws itself
    // when disabled.
    EXPECT_TRUE(containsColour(shown, row, 0xFF808080));
    EXPECT_FALSE(containsColour(shown, row, topText));
}

TEST_F(ListBoxTest, OwnBarScrollsRowsByDragAndHeldArrow) {
    // The fake timers come before create so that the timer used by the bar's arrow is found among
    // those they made.
    FakeTimers timers;
    create();
    fill(200);
    VerticalScrollBar* bar = list.bars().vertical();
    ASSERT_NE(bar, nullptr);
    QScrollBar* native = list.verticalScrollBar();
    ASSERT_GT(native->maximum(), 0);

    QWindow* window = parent.windowHandle();
    const QRect thumb = bar->thumb();
    // The thumb is held 3 pixels below its top edge and the move keeps that offset, so its top
    // should arrive at wantedEdge.
    QTest::mousePress(window, Qt::LeftButton, {}, inWindow(*bar, {7, thumb.y() + 3}));
    const int wantedEdge = thumb.y() + 40;
    QTest::mouseMove(window, inWindow(*bar, {7, wantedEdge + 3}));
    // The thumb's top can travel the bar's height less two 15-pixel arrows and the thumb itself.
    // For example, with a bar 186 high and a thumb of 20 that is 136; a top edge at 55 and a
    // maximum of 190 then give 40 * 190 / 136 = 55, rounded down.
    const int movable = bar->height() - (15 + thumb.height() + 15);
    const int expected = (wantedEdge - 15) * native->maximum() / movable;
    QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow(*bar, {7, wantedEdge + 3}));
    EXPECT_EQ(native->value(), expected);
    // The native bar counts in rows, not pixels, so its value is also the index of the first row
    // shown.
    EXPECT_EQ(list.indexOfTopLevelItem(list.itemAt(5, 2)), expected) << "the first row shown";

    native->setValue(0);
    QTest::mousePress(window, Qt::LeftButton, {}, inWindow(*bar->secondArrow(), {7, 7}));
    // The timer is picked up after the press, as the latest one made, and ticked by hand, so the
    // test does not wait for real time.
    testing::FakeTimer* timer = timers.made.back();
    for (int tick = 0; tick < 5; ++tick) {
        ASSERT_TRUE(timer->tick());
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow(*bar->secondArrow(), {7, 7}));
    // Press, five ticks and release move five rows in all; an extra step on the press or the
    // release would show as six.
    EXPECT_EQ(native->value(), 5);
    EXPECT_EQ(list.indexOfTopLevelItem(list.itemAt(5, 2)), 5);
}

TEST_F(ListBoxTest, RowOperations) {
    create(false);
    fill(5);
    EXPECT_EQ(list.itemCount(), 5);
    EXPECT_TRUE(list.setItemText(2, 1, QStringLiteral("second")));
    EXPECT_EQ(list.itemText(2, 1), QStringLiteral("second"));
    // Row 9 does not exist among the five, so the call reports false; deleteItem(7) below does the
    // same.
    EXPECT_FALSE(list.setItemText(9, 0, QStringLiteral("none")));
    EXPECT_EQ(list.itemData(4), 1004);
    // Starting from -1 searches from the first row on; true as the second argument accepts
    // selected rows only, and -1 means none was found.
    EXPECT_EQ(list.getNextItem(-1, false), 0);
    EXPECT_EQ(list.getNextItem(-1, true), -1);
    EXPECT_EQ(list.getLastSelectedItem(), -1);
    list.selectRow(2);
    EXPECT_EQ(list.getNextItem(-1, true), 2);
    EXPECT_EQ(list.currentItem(), list.topLevelItem(2));
    EXPECT_TRUE(list.deleteItem(0));
    EXPECT_FALSE(list.deleteItem(7));
    // Rows move up after a deletion: the old row 1 with data 1001 is now row 0, and the text
    // "second" is found in row 1 from here on.
    EXPECT_EQ(list.itemData(0), 1001);
    EXPECT_EQ(list.insertColumn(0, QStringLiteral("first"), 40), 0);
    EXPECT_EQ(list.itemText(1, 2), QStringLiteral("second")) << "texts move right with a column";
    EXPECT_EQ(list.columnWidth(0), 40);
    EXPECT_TRUE(list.deleteColumn(0));
    EXPECT_EQ(list.itemText(1, 1), QStringLiteral("second"));
    list.deleteAllItems();
    EXPECT_EQ(list.itemCount(), 0);
}

TEST_F(ListBoxTest, OwnerDataRowsAreAskedForOnlyWhileOnScreen) {
    create(false);
    static const ImageList images(solidImage(32, 16, 0xFF102030), 16, 16, 2);  // outlives the list
    list.setSmallImageList(&images);
    list.setOwnerData(&owner);
    list.setItemCountEx(1000);
    QCoreApplication::processEvents();
    ASSERT_EQ(list.itemCount(), 1000);

    // Earlier layout or painting may already have asked for rows, so the record is emptied to
    // leave only what this grab asks for.
    owner.asked.clear();
    const QImage shown = list.grab().toImage();
    ASSERT_FALSE(owner.asked.empty());
    // The set is ordered, so its first and last entries are the lowest and highest rows asked for.
    // About 11 full rows fit, and the bound of 20 leaves some room while still ruling out a walk
    // through all 1000.
    EXPECT_EQ(*owner.asked.begin(), 0);
    EXPECT_LT(*owner.asked.rbegin(), 20) << "a page is 200 / 17 rows";
    const QRect first = list.visualItemRect(list.topLevelItem(0));
    EXPECT_TRUE(containsColour(shown, first, topText));
    EXPECT_TRUE(containsColour(shown, first, 0xFF102030)) << "row 0 shows image 1";
    const QRect second = list.visualItemRect(list.topLevelItem(1));
    EXPECT_FALSE(containsColour(shown, second, 0xFF102030)) << "row 1 has no image";

    // What the owner answers now is what the list reads and paints.
    owner.prefix = QStringLiteral("new");
    list.redrawItems();
    // Row 999 is far off the screen, so reading a text by row goes to the owner whether or not the
    // row was ever painted.
    EXPECT_EQ(list.itemText(999, 1), QStringLiteral("new R999 C1"));
    EXPECT_EQ(list.itemImage(3), 1);
    EXPECT_EQ(list.itemImage(4), -1);

    // Rows come and go at the bottom; the selection keeps its row number while it exists.
    list.selectRow(2);
    list.setItemCountEx(1005);
    EXPECT_EQ(list.itemCount(), 1005);
    EXPECT_EQ(list.getNextItem(-1, true), 2);
    EXPECT_EQ(list.itemText(1004, 0), QStringLiteral("new R1004 C0"));
    // With three rows left, selected row 2 is the last one and stays selected; cutting to two
    // removes it, and the selection goes with it.
    list.setItemCountEx(3);
    EXPECT_EQ(list.itemCount(), 3);
    EXPECT_EQ(list.getNextItem(-1, true), 2);
    list.setItemCountEx(2);
    EXPECT_EQ(list.getNextItem(-1, true), -1);
    list.setItemCountEx(0);
    EXPECT_EQ(list.itemCount(), 0);
}

// The notification window's list: a header from images, both bars, rows added one at a time
// and painted at once, before the view's delayed layout ran. The paint that first needs the
// scroll bar must not change any widget's state while it paints.
TEST_F(ListBoxTest, GrowingPastAPageRowByRowPaintsWithoutAWarning) {
    struct Case {
        const char* name;
        bool ownerData;
    };
    // Both kinds of rows go through the same steps, each with a new window and list, so the second
    // case starts empty too.
    for (const Case& c : {Case{"owner data", true}, Case{"items", false}}) {
        SCOPED_TRACE(c.name);
        const QImage headerImage = solidImage(4, 20, 0xFF101010);
        LnfStyle header;
        for (int key = 0; key < 4; ++key) {
            header.image(key) = &headerImage;
        }
        const LnfStyle bar = bars.style();
        RecordingParent window;
        window.grabbing = false;
        ListBox grown;
        grown.create(10, 10, 300, 200, &window, 9, 0, style, &header, &bar, &bar);
        grown.insertColumn(0, QStringLiteral("A"), 100);
        grown.insertColumn(1, QStringLiteral("B"), 150);
        if (c.ownerData) {
            grown.setOwnerData(&owner);
        }
        window.showAndWait();
        // Counts the full rows in one page; going five beyond it makes the loop cross the point
        // where a scroll bar is first needed.
        const int perPage = grown.viewport()->height() / grown.rowHeight();
        // Collecting starts after the window is shown, so only warnings raised while the list
        // grows are reported as failures.
        testing::QtWarnings warnings;
        for (int rows = 1; rows <= perPage + 5; ++rows) {
            if (c.ownerData) {
                grown.setItemCountEx(rows);
            } else {
                grown.insertItem(0, QStringLiteral("row %1").arg(rows));
            }
            // The repaint has to come before the events are processed, because it paints at once
            // with the layout still pending. The other way round the layout would be settled first
            // and the case under test would never occur.
            grown.viewport()->repaint();
            QCoreApplication::processEvents();
        }
        for (const QString& warning : warnings.seen) {
            ADD_FAILURE() << warning.toStdString();
        }
        // What the paints left alone is settled afterwards.
        VerticalScrollBar* vertical = grown.bars().vertical();
        EXPECT_TRUE(vertical->firstArrow()->isEnabled());
        // The 30 is the two 15-pixel arrows; a thumb filling all the space between them would mean
        // there is nothing to scroll.
        EXPECT_LT(vertical->thumb().height(), vertical->height() - 30) << "the thumb shows a page of more";
        EXPECT_FALSE(grown.bars().horizontal()->firstArrow()->isEnabled()) << "the columns fit";
    }
}

TEST_F(ListBoxTest, HeaderTakesImageZerosHeight) {
    const QImage left = solidImage(4, 22, 0xFF101010);
    const QImage right = solidImage(4, 22, 0xFF202020);
    const QImage fillImage = solidImage(8, 22, 0xFF303030);
    const QImage divider = solidImage(2, 22, 0xFF404040);
    // Four different colours show which image lands where: key 0 at the left end, key 2 behind and
    // beyond the columns, key 3 as the divider. All are 22 high, so the rows start at y = 21.
    LnfStyle header;
    header.image(0) = &left;
    header.image(1) = &right;
    header.image(2) = &fillImage;
    header.image(3) = &divider;
    header.color(5) = 0xFFFFFFFF;
    list.create(10, 10, 300, 200, &parent, 9, 0, style, &header, nullptr, nullptr);
    list.insertColumn(0, QStringLiteral("Name"), 100);
    parent.showAndWait();
    ASSERT_NE(list.listHeader(), nullptr);
    EXPECT_EQ(list.listHeader()->height(), 22);
    EXPECT_EQ(list.viewport()->y(), 21) << "the rows start on the header's last pixel row";
    const QImage shown = list.listHeader()->grab().toImage();
    EXPECT_EQ(shown.pixel(1, 10), 0xFF101010u);
    EXPECT_EQ(shown.pixel(101, 10), 0xFF404040u) << "the divider at the column's right edge";
    // The only column ends at 100, so x = 200 shows the fill that continues to the right of it.
    EXPECT_EQ(shown.pixel(200, 10), 0xFF303030u);
}

TEST_F(ListBoxTest, KitHeaderIsAsHighAsItsImageZero) {
    const Lnf kit(std::filesystem::path(TORVO_FIXTURES_DIR) / "kit" / "lnf" / "default");
    const QImage* headerImage = kit.getImage(lnf_ids::images::kHeaderFirst);
    ASSERT_NE(headerImage, nullptr);
    LnfStyle header;
    // One kit image serves as both the left end and the fill, the next id is the divider, and key
    // 1 stays unset. The expected height is read from the image, so the test holds if the kit's
    // header changes size.
    header.image(0) = headerImage;
    header.image(2) = headerImage;
    header.image(3) = kit.getImage(lnf_ids::images::kHeaderFirst + 1);
    list.create(10, 10, 300, 200, &parent, 9, 0, style, &header, nullptr, nullptr);
    list.insertColumn(0, QStringLiteral("Name"), 100);
    parent.showAndWait();
    EXPECT_EQ(list.listHeader()->height(), headerImage->height());
    EXPECT_EQ(list.viewport()->y(), headerImage->height() - 1);
}

// ---- sorting ----

std::vector<int> oracleOrder(const std::vector<QString>& texts, bool ascending) {
    // The texts and the direction go to the script as JSON on its standard input. It answers with
    // an array in which entry n is the original index of the row that belongs at place n.
    QJsonArray array;
    for (const QString& text : texts) {
        array.append(text);
    }
    QProcess python;
    python.start(QStringLiteral(TORVO_PYTHON3), {QString::fromUtf8(TORVO_SORT_ORACLE)});
    python.write(QJsonDocument(QJsonObject{{"texts", array}, {"ascending", ascending}}).toJson());
    // Closing the channel marks the end of the input; a script that reads to the end would
    // otherwise keep waiting.
    python.closeWriteChannel();
    // A script that fails or prints nothing usable leaves the order empty, which the caller
    // catches by checking for 200 entries.
    EXPECT_TRUE(python.waitForFinished(60000));
    std::vector<int> order;
    for (const QJsonValue value : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        order.push_back(value.toInt());
    }
    return order;
}

TEST(SortableListCtrlTest, RowOrderEqualsTheReferenceQuicksort) {
    const QString words[] = {QStringLiteral("alpha"),  QStringLiteral("Alpha"), QStringLiteral("beta"),
                             QStringLiteral("B"),      QStringLiteral(""),      QStringLiteral("alp"),
                             QStringLiteral("\u00e9"), QStringLiteral("Z"),     QStringLiteral("z")};
    std::vector<QString> texts;
    for (int row = 0; row < 200; ++row) {
        // Spreads nine words over 200 rows: row 0 gets word 0, row 1 word 7 and row 13 word (91 +
        // 1) % 9 = 2. Each word is repeated many times, so the order among equal texts is compared
        // as well.
        texts.push_back(words[(row * 7 + row / 13) % 9]);
    }
    for (const bool ascending : {true, false}) {
        // Each direction starts from a new list in the original order. A quicksort does not keep
        // equal texts in their earlier order, so sorting an already sorted list could end
        // differently from the reference.
        SortableListCtrl list;
        list.insertColumn(0, QStringLiteral("name"), 80);
        list.insertColumn(1, QStringLiteral("row"), 40);
        for (int row = 0; row < 200; ++row) {
            list.insertItem(row, texts[static_cast<std::size_t>(row)]);
            // The original row number is stored both as text and as data, so the checks below can
            // tell whether a row's cells and data moved together.
            list.setItemText(row, 1, QString::number(row));
            list.setItemData(row, row);
        }
        list.sort(0, ascending);
        const std::vector<int> expected = oracleOrder(texts, ascending);
        ASSERT_EQ(expected.size(), 200u);
        for (int row = 0; row < 200; ++row) {
            const int original = expected[static_cast<std::size_t>(row)];
            EXPECT_EQ(list.itemData(row), original) << "row " << row << (ascending ? " up" : " down");
            EXPECT_EQ(list.itemText(row, 1), QString::number(original));
            EXPECT_EQ(list.itemText(row, 0), texts[static_cast<std::size_t>(original)]);
        }
    }
}

TEST(SortableListCtrlTest, HeaderClicksSortUpThenDownAndMarkOneColumn) {
    RecordingParent parent;
    SortableListCtrl list(&parent);
    list.setGeometry(0, 0, 300, 200);
    list.insertColumn(0, QStringLiteral("a"), 100);
    list.insertColumn(1, QStringLiteral("b"), 100);
    for (int row = 0; row < 4; ++row) {
        // Column a holds 3, 2, 1, 0 from the top and column b holds 0, 1, 0, 1.
        list.insertItem(row, QString::number(3 - row));
        list.setItemText(row, 1, QString::number(row % 2));
    }
    parent.showAndWait();
    struct Case {
        int column;
        bool ascending;
        QString first;
    };
    // The cases build on each other: a further click on the same column reverses the order, and a
    // click on another column starts upwards again, whatever direction the previous one had.
    const Case cases[] = {{0, true, QStringLiteral("0")},
                          {0, false, QStringLiteral("3")},
                          {0, true, QStringLiteral("0")},
                          {1, true, QStringLiteral("0")}};
    QHeaderView* header = list.header();
    for (const Case& one : cases) {
        // The click lands 20 pixels inside the section, away from its edges, where a press would
        // begin resizing the column.
        const QPoint at(header->sectionViewportPosition(one.column) + 20, header->height() / 2);
        QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, inWindow(*header->viewport(), at));
        EXPECT_EQ(list.sortColumn(), one.column);
        EXPECT_EQ(list.ascending(), one.ascending);
        EXPECT_EQ(header->sortIndicatorSection(), one.column);
        EXPECT_EQ(header->sortIndicatorOrder(), one.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        EXPECT_EQ(list.itemText(0, one.column), one.first) << "column " << one.column;
    }
    list.insertItem(0, QStringLiteral("9"));
    EXPECT_EQ(list.itemText(0, 0), QStringLiteral("9")) << "later rows wait for the next sort";
}

// ---- the image box ----

struct ImageBoxTest : ::testing::Test {
    // Colour 1 fills the box where it has no image, and colour 2 draws its outline.
    void SetUp() override {
        style.color(1) = 0xFF112233;
        style.color(2) = 0xFF445566;
    }
    LnfStyle style;
    RecordingParent parent;
    ImageBox box;
};

TEST_F(ImageBoxTest, KeepsItsOwnCopyOfTheImage) {
    box.create(5, 5, 40, 30, &parent, 3, style);
    auto image = std::make_unique<QImage>(solidImage(40, 30, 0xFFABCDEF));
    box.setImage(image.get());
    // The source is painted black and then freed, so a box that had kept only the pointer could
    // not show the old colour.
    image->fill(0xFF000000);
    image.reset();
    const QImage shown = box.grab().toImage();
    EXPECT_EQ(shown.pixel(20, 15), 0xFFABCDEFu);
    EXPECT_EQ(shown.pixel(0, 0), 0xFF445566u);

    // A null image empties the box: the middle falls back to the fill colour while the outline
    // stays, as the far corner (39, 29) shows.
    box.setImage(nullptr);
    const QImage cleared = box.grab().toImage();
    EXPECT_EQ(cleared.pixel(20, 15), 0xFF112233u);
    EXPECT_EQ(cleared.pixel(39, 29), 0xFF445566u);
}

TEST_F(ImageBoxTest, ImageZeroFixesTheSize) {
    const QImage shown = solidImage(15, 12, 0xFF102030);
    style.image(0) = &shown;
    box.create(5, 5, 40, 30, &parent, 3, style);
    // Image 0 of the style overrides the 40 × 30 passed to create, so the last pixel of the box is
    // (14, 11).
    EXPECT_EQ(box.size(), QSize(15, 12));
    EXPECT_EQ(box.grab().toImage().pixel(14, 11), 0xFF102030u) << "no outline over image 0";
}

}  // namespace
}  // namespace app

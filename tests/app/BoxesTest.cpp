/*
 * Checks the text box, the setup dialog base and the tab page base by what they put on screen:
 * pixels of grabbed images, widget rectangles and stacking order. Colours are compared exactly, so
 * the style gives background, text and frame distinct ones. The dialog tests depend on call order,
 * since the layout starts to follow the dialog's size with initDialog().
 */
#include <QFont>
#include <QPushButton>

#include "app/ui/DialogBases.h"
#include "app/ui/TextBox.h"
#include "tests/app/ControlsTestSupport.h"

namespace app {
namespace {

using testing::RecordingParent;

constexpr QRgb textColour = 0xFFFFFFFF;
constexpr QRgb boxFrameColour = 0xFF00FF00;

// Scans from the top and returns the first row with an exact match, or -1 if the colour is absent.
// Blended edge pixels of antialiased text do not count.
int firstRowWith(const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour) {
                return y;
            }
        }
    }
    return -1;
}

TEST(TextBoxTest, TextMovesDownToTheMiddleAndTheFrameLiesOutside) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    LnfStyle style;
    style.color(0) = 0xFF000000;
    style.color(1) = textColour;
    style.color(2) = boxFrameColour;
    style.font(3) = &font;
    RecordingParent parent;
    TextBox box;
    box.create(20, 20, 120, 24, &parent, 4, style);
    box.setText(QStringLiteral("HHHH"));
    parent.showAndWait();
    EXPECT_EQ(box.textOffset(), 2);
    const int placed = firstRowWith(box.grab().toImage(), textColour);
    // Without margins the text sits at the top, which gives a baseline. The difference of the two
    // rows is then the offset alone, whatever blank space the font leaves above its letters.
    box.setTextMargins(0, 0, 0, 0);
    const int atTop = firstRowWith(box.grab().toImage(), textColour);
    ASSERT_GE(atTop, 0);
    EXPECT_EQ(placed - atTop, 2);

    const QImage window = parent.grab().toImage();
    // The box covers x 20 to 139 and y 20 to 43, so a frame drawn outside it lies at 19 on the
    // left and top, 140 on the right and 44 below.
    EXPECT_EQ(window.pixel(19, 19), boxFrameColour);
    EXPECT_EQ(window.pixel(80, 19), boxFrameColour);
    EXPECT_EQ(window.pixel(140, 30), boxFrameColour);
    EXPECT_EQ(window.pixel(80, 44), boxFrameColour);
    EXPECT_EQ(window.pixel(20, 20), 0xFF000000u) << "the edit covers the rest of the frame";
}

std::unique_ptr<QWidget> anchorAt(int top) {
    auto anchor = std::make_unique<QPushButton>(QStringLiteral("OK"));
    anchor->setGeometry(300, top, 80, 24);
    return anchor;
}

TEST(SetupDialogTest, TabsFillTheDialogAboveTheButtonRow) {
    AbstractSetupDialog dialog(anchorAt(260));
    dialog.resize(400, 300);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QRect before = dialog.tabs()->geometry();
    const auto resized = [&](int width, int height) {
        dialog.resize(width, height);
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog.size(), QSize(width, height));
        return dialog.tabs()->geometry();
    };
    EXPECT_EQ(resized(420, 320), before) << "resizes before initDialog change nothing";
    resized(400, 300);
    dialog.initDialog();
    EXPECT_TRUE(dialog.isInitialised());
    // The margin is 6: the width is 400 - 12 = 388, and the height is 260 - 6 - 6 = 248, ending 6
    // above the anchor button's top.
    EXPECT_EQ(dialog.tabs()->geometry(), QRect(6, 6, 388, 248));
    EXPECT_EQ(resized(500, 300), QRect(6, 6, 488, 248));
}

TEST(TabPageTest, TakesThePlaceholdersPlaceDirectlyUnderIt) {
    QWidget dialog;
    dialog.resize(400, 300);
    QWidget before(&dialog);
    QWidget placeholder(&dialog);
    placeholder.setGeometry(10, 40, 300, 200);
    QWidget after(&dialog);
    AbstractTabPage page;
    page.create(&dialog, &placeholder);
    EXPECT_EQ(page.geometry(), QRect(10, 40, 300, 200));
    const QObjectList children = dialog.children();
    const auto at = [&](const QObject* child) { return children.indexOf(const_cast<QObject*>(child)); };
    // Qt keeps sibling widgets in stacking order, lowest first, so an index one smaller means
    // directly beneath.
    EXPECT_EQ(at(&page) + 1, at(&placeholder)) << "directly under the placeholder";
    EXPECT_TRUE(page.save());
    page.resetDefaults();
    page.load();
    page.setParent(nullptr);
}

}  // namespace
}  // namespace app

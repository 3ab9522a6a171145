/*
 * Two tests that paint real controls with images from the kit fixture and compare the result with
 * those images pixel by pixel. Each fills a style under the control's own image keys, creates the
 * control on a recording parent and shows that parent before it sends mouse input or reads pixels.
 */
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/Buttons.h"
#include "app/ui/ScrollBar.h"
#include "tests/app/ControlsTestSupport.h"

namespace app {
namespace {

namespace ids = lnf_ids;

using testing::inWindow;
using testing::RecordingParent;

// The look is loaded on the first call and kept until the program ends, so the image pointers the
// styles take from it stay valid in both tests.
const Lnf& kit() {
    static const Lnf lnf(std::filesystem::path(TORVO_FIXTURES_DIR) / "kit" / "lnf" / "default");
    return lnf;
}

TEST(KitControls, ButtonWithOnlyImageZeroShowsTheKitImageInEveryState) {
    const QImage* normal = kit().getImage(ids::images::kButtonNormal);
    ASSERT_NE(normal, nullptr);
    LnfStyle style;
    style.image(0) = normal;
    RecordingParent parent;
    ImageButton button;
    button.create(4, 4, &parent, 1, style);
    parent.showAndWait();
    EXPECT_EQ(button.size(), normal->size());
    // Expected and grabbed images are both brought to RGB32, so a difference in storage format
    // alone cannot fail the comparison.
    const QImage expected = normal->convertToFormat(QImage::Format_RGB32);
    auto shows = [&] { return button.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    QWindow* window = parent.windowHandle();
    EXPECT_EQ(shows(), expected) << "normal";
    QTest::mouseMove(window, QPoint(300, 200));
    QTest::mouseMove(window, inWindow(button, {5, 5}));
    EXPECT_TRUE(button.isHover());
    EXPECT_EQ(shows(), expected) << "hover";
    QTest::mousePress(window, Qt::LeftButton, {}, inWindow(button, {5, 5}));
    EXPECT_EQ(shows(), expected) << "pressed";
    QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow(button, {5, 5}));
    button.setEnabled(false);
    EXPECT_EQ(shows(), expected) << "disabled";
}

TEST(KitControls, ScrollBarIsAsWideAsItsTrackImageAndPaintsItsArrowsIntoItsBuffer) {
    LnfStyle style;
    // Control keys count from 0 while kit ids count from kScrollBarFirst: key 8 is id
    // kScrollBarFirst + 8.
    for (int key = 0; key < ids::images::kScrollBarCount; ++key) {
        style.image(key) = kit().getImage(ids::images::kScrollBarFirst + key);
    }
    RecordingParent parent;
    VerticalScrollBar bar;
    bar.create(0, 0, 120, &parent, 1, style);
    parent.showAndWait();
    EXPECT_EQ(bar.width(), style.image(0)->width());
    QImage canvas(bar.size(), QImage::Format_RGB32);
    {
        QPainter painter(&canvas);
        bar.paint(painter);
    }
    // Nothing to scroll: the arrows are disabled, the second showing the bar's image 8.
    ASSERT_FALSE(bar.secondArrow()->isEnabled());
    const QImage arrow = style.image(8)->convertToFormat(QImage::Format_RGB32);
    // The second arrow ends flush with the bar's bottom: with a bar 120 high, an arrow 15 high
    // would be cut out from y = 105.
    const QImage bottom = canvas.copy(QRect(QPoint(0, bar.height() - arrow.height()), arrow.size()));
    EXPECT_EQ(bottom, arrow);
}

}  // namespace
}  // namespace app

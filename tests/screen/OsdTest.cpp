#include "screen/DrawingContexts.h"
#include "screen/Osd.h"
#include "tests/screen/ScreenFixture.h"

namespace screen {
namespace {

std::unique_ptr<DrawingContext> blackContext(QSize size = QSize(64, 48)) {
    auto context = makeDrawingContext(2, size, nullptr);
    context->init();
    return context;
}

QImage frameOf(const DrawingContext& context) {
    QImage copy;
    context.readFrame([&](const QImage& f) { copy = f.copy(); });
    return copy;
}

TEST(PaintableResourcesTest, MissingIdsAnswerNullAndAreNotInserted) {
    PaintableResources resources;
    resources.setColour(3, 0xFF123456);
    EXPECT_EQ(resources.colour(3), 0xFF123456u);
    EXPECT_EQ(resources.colour(4), 0u);
    EXPECT_EQ(resources.image(9), nullptr);
    EXPECT_EQ(resources.font(8), nullptr);
    EXPECT_EQ(resources.imageList(11), nullptr);
    const PaintableResources copy = resources;
    EXPECT_EQ(copy.colour(3), 0xFF123456u);
}

TEST(ImageListTest, CutsTheStripAndMakesTheKeyTransparent) {
    const ImageList list(makeConnectingStrip(), QSize(16, 16), imageKey);
    ASSERT_EQ(list.count(), 8);
    EXPECT_EQ(list.frameSize(), QSize(16, 16));
    EXPECT_EQ(qAlpha(list.frame(0).pixel(0, 0)), 0);
    EXPECT_EQ(ImageList(makeLoadingStrip(), QSize(32, 32), imageKey).count(), 12);
    EXPECT_EQ(makeSpeedPictures().size(), 14u);
    EXPECT_EQ(makeSpeedPictures()[5].size(), QSize(80, 20));
}

TEST(TextOsdTest, RendersAgainOnlyWhenSomethingChanges) {
    auto context = blackContext();
    PaintableResources resources;
    resources.setColour(0, 0xFFFFFFFF);
    resources.setColour(1, 0xFF000000);
    TextOSD text(resources, StringFormat{});
    text.setRect(QRect(2, 2, 60, 20));
    text.setText(QStringLiteral("Cam 1"));
    text.setVisible(true);
    for (int i = 0; i < 5; ++i) {
        text.draw(*context);
    }
    EXPECT_EQ(text.renderCount(), 1);
    text.setText(QStringLiteral("Cam 1"));
    text.setRect(QRect(2, 2, 60, 20));
    text.draw(*context);
    EXPECT_EQ(text.renderCount(), 1);
    text.setText(QStringLiteral("Cam 2"));
    text.draw(*context);
    text.setRect(QRect(3, 2, 60, 20));
    text.draw(*context);
    text.setFormat(StringFormat{StringAlignment::Center, StringAlignment::Far});
    text.draw(*context);
    EXPECT_EQ(text.renderCount(), 4);
}

TEST(TextOsdTest, CachedTextEqualsTheContextsHaloText) {
    QFont font(QStringLiteral("DejaVu Sans"), 12);
    font.setStyleStrategy(QFont::NoAntialias);
    PaintableResources resources;
    resources.setColour(0, 0xFFFFFFFF);
    resources.setColour(1, 0xFFFF0000);
    resources.setFont(2, font);
    const StringFormat format{StringAlignment::Center, StringAlignment::Far};
    TextOSD text(resources, format);
    text.setRect(QRect(5, 5, 50, 30));
    text.setText(QStringLiteral("12:34"));
    text.setVisible(true);
    auto cached = blackContext();
    text.draw(*cached);
    auto direct = blackContext();
    direct->drawShadowedString(QRect(5, 5, 50, 30), QStringLiteral("12:34"), 0xFFFFFFFF, 0xFFFF0000, &font,
                               format);
    EXPECT_EQ(frameOf(*cached), frameOf(*direct));
}

TEST(IconOsdTest, WithoutImageOrHiddenDrawsNothing) {
    auto context = blackContext();
    IconOSD icon;
    icon.setVisible(true);
    icon.setImage(nullptr, imageKey);
    icon.draw(*context);
    const QImage ptz = makePtzIcon();
    IconOSD hidden;
    hidden.setImage(&ptz, imageKey);
    hidden.draw(*context);
    EXPECT_EQ(frameOf(*context), frameOf(*blackContext()));
    hidden.setVisible(true);
    hidden.draw(*context);
    EXPECT_NE(frameOf(*context), frameOf(*blackContext()));
    EXPECT_EQ(hidden.rect().size(), QSize(16, 16));
}

// The animator's pass, called directly: the thread is never started.
TEST(OsdAnimatorTest, StepsFramesZeroToSevenAndBackToZero) {
    OsdAnimator animator("seam");
    auto context = blackContext();
    auto list = std::make_shared<const ImageList>(makeConnectingStrip(), QSize(16, 16), imageKey);
    AnimatedIconOSD display(animator);
    display.setImageList(list);
    display.setRect(QRect(10, 10, 16, 16));
    display.setVisible(true);
    animator.setContext(context.get());
    for (int step = 0; step < 9; ++step) {
        EXPECT_EQ(display.frame(), step % 8);
        ASSERT_TRUE(animator.step());
        // What the pass drew is the frame it showed.
        auto expected = blackContext();
        expected->drawImage(QRect(10, 10, 16, 16), &list->frame(step % 8), imageKey, 255);
        EXPECT_EQ(frameOf(*context), frameOf(*expected)) << step;
    }
    EXPECT_EQ(display.frame(), 1);
    animator.setContext(nullptr);
}

TEST(OsdAnimatorTest, NoContextOrNothingVisibleMeetsNoDisplay) {
    OsdAnimator animator("seam");
    AnimatedIconOSD display(animator);
    display.setImageList(std::make_shared<const ImageList>(makeConnectingStrip(), QSize(16, 16), imageKey));
    display.setVisible(true);
    EXPECT_FALSE(animator.step()) << "no context";
    EXPECT_EQ(display.frame(), 0);
    auto context = blackContext();
    animator.setContext(context.get());
    display.setVisible(false);
    EXPECT_FALSE(animator.step());
    display.setVisible(true);
    EXPECT_TRUE(animator.step());
    animator.setContext(nullptr);
}

TEST(OsdAnimatorTest, DestroyedDisplaysLeaveTheAnimator) {
    OsdAnimator animator("seam");
    auto context = blackContext();
    animator.setContext(context.get());
    {
        AnimatedIconOSD display(animator);
        display.setImageList(
            std::make_shared<const ImageList>(makeConnectingStrip(), QSize(16, 16), imageKey));
        display.setVisible(true);
        EXPECT_TRUE(animator.step());
    }
    EXPECT_FALSE(animator.step());
    animator.setContext(nullptr);
}

}  // namespace
}  // namespace screen

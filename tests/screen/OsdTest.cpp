/*
 * Tests on-screen display items by drawing them into small in-memory contexts and comparing the
 * resulting frames pixel by pixel. Expected pictures come from a fresh context or from a plain
 * QPainter, so a cached or animated drawing is always held against a direct one. Text items are
 * also checked for how often they render, and animated icons are advanced by calling the
 * animator's step() from the test. An animated display is met by a step only while it is visible
 * and its context is attached, and each test detaches the context before it is destroyed.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "screen/DrawingContexts.h"
#include "screen/Osd.h"
#include "screen/TextPainting.h"
#include "tests/screen/ScreenFixture.h"

namespace screen {
namespace {

// Every call gives a separate, initialised context, so one can be drawn on while another serves as
// the untouched or expected picture.
std::unique_ptr<DrawingContext> blackContext(QSize size = QSize(64, 48)) {
    auto context = makeDrawingContext(2, size, nullptr);
    context->init();
    return context;
}

QImage frameOf(const DrawingContext& context) {
    QImage copy;
    // The frame is lent for the length of the callback. copy() gives the result its own pixels, so
    // later drawing on the context cannot change it.
    context.readFrame([&](const QImage& f) { copy = f.copy(); });
    return copy;
}

// Where two frames first differ by more than the tolerance in a channel, for the failure
// message; empty when they agree.
std::string firstDifferenceBeyond(const QImage& actual, const QImage& expected, int tolerance = 0) {
    // Checked first, because the loops take their bounds from the actual image and would otherwise
    // read outside a smaller expected one.
    if (actual.size() != expected.size()) {
        return "sizes differ";
    }
    // Alpha is left out of the comparison; each colour channel is judged separately, not their
    // sum.
    const auto near = [tolerance](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
               std::abs(qBlue(a) - qBlue(b)) <= tolerance;
    };
    for (int row = 0; row < actual.height(); ++row) {
        for (int column = 0; column < actual.width(); ++column) {
            if (!near(actual.pixel(column, row), expected.pixel(column, row))) {
                // The longest message, with two eleven-character integers and two eight-digit
                // colours, is about 55 characters, so it fits.
                char text[96];
                std::snprintf(text, sizeof text, "at %d,%d: %08X, expected %08X", column, row,
                              actual.pixel(column, row), expected.pixel(column, row));
                return text;
            }
        }
    }
    return {};
}

TEST(PaintableResourcesTest, MissingIdsAnswerNullAndAreNotInserted) {
    PaintableResources resources;
    resources.setColour(3, 0xFF123456);
    EXPECT_EQ(resources.colour(3), 0xFF123456u);
    // A missing colour answers 0, which is fully transparent black, so callers need no separate
    // test for presence.
    EXPECT_EQ(resources.colour(4), 0u);
    EXPECT_EQ(resources.image(9), nullptr);
    EXPECT_EQ(resources.font(8), nullptr);
    EXPECT_EQ(resources.imageList(11), nullptr);
    // The copy is const, so the lookup must also work without changing the container.
    const PaintableResources copy = resources;
    EXPECT_EQ(copy.colour(3), 0xFF123456u);
}

TEST(ImageListTest, CutsTheStripAndMakesTheKeyTransparent) {
    const ImageList list(makeConnectingStrip(), QSize(16, 16), imageKey);
    ASSERT_EQ(list.count(), 8);
    EXPECT_EQ(list.frameSize(), QSize(16, 16));
    // The strip's corner holds the key colour, which the list turns into alpha 0 when it cuts the
    // frames.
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
    // Setting equal values must not discard the cached rendering, so the count stays at 1 after
    // the next draw.
    text.setText(QStringLiteral("Cam 1"));
    text.setRect(QRect(2, 2, 60, 20));
    text.draw(*context);
    EXPECT_EQ(text.renderCount(), 1);
    text.setText(QStringLiteral("Cam 2"));
    text.draw(*context);
    // Moving the rectangle by one pixel counts as a change even though its size is the same. With
    // the new text before it and the new format after it, that makes 1 + 3 = 4 renderings.
    text.setRect(QRect(3, 2, 60, 20));
    text.draw(*context);
    text.setFormat(StringFormat{StringAlignment::Center, StringAlignment::Far});
    text.draw(*context);
    EXPECT_EQ(text.renderCount(), 4);
}

// The halo text as the tile's cache held it before it was cut to its painted pixels: the whole
// rectangle rendered into a transparent image, drawn over the frame by a painter.
QImage paintedThroughAPainter(const QRect& rect, const QString& text, const QFont& font,
                              const StringFormat& format, int times) {
    // The image has the size of the frame, so text coordinates stay the same and whatever a
    // rectangle puts outside the frame is cut off here.
    QImage rendered(64, 48, QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is read as a source below.
        QPainter painter(&rendered);
        paintShadowedString(painter, rect, text, 0xFFFFFFFF, 0xFFFF0000, font, format);
    }
    QImage frame(64, 48, QImage::Format_RGB32);
    frame.fill(0xFF000000u);
    QPainter painter(&frame);
    for (int i = 0; i < times; ++i) {
        painter.drawImage(0, 0, rendered);
    }
    return frame;
}

// The cached rendering, cut to its painted pixels and blended into the frame, drawn once and
// twice (its translucent edges blend again after every picture), against a painter's: inside the
// frame and cut by each edge, unantialiased (then also equal to the context's own halo text)
// and antialiased. The cache rasterises the line once and composes the halo from its coverage, so
// where two antialiased glyphs overlap, their coverage is united before it is blended and a
// channel may differ by one from the painter's glyph-by-glyph blending.
TEST(TextOsdTest, CachedTextEqualsTheContextsHaloText) {
    QFont sharp(QStringLiteral("DejaVu Sans"), 12);
    // Without antialiasing a pixel is either covered or not, so glyph edges have no partial
    // coverage to blend.
    sharp.setStyleStrategy(QFont::NoAntialias);
    const QFont smooth(QStringLiteral("DejaVu Sans"), 9);
    // Slanted bold glyphs overlap their neighbours, so some pixels take two glyphs' coverage.
    const QFont overlapping(QStringLiteral("DejaVu Sans"), 11, QFont::Bold, true);
    struct Case {
        QRect rect;
        StringFormat format;
        QString text;
    };
    const StringFormat timeFormat{StringAlignment::Center, StringAlignment::Far};
    const StringFormat titleFormat{};
    const StringFormat noteFormat{StringAlignment::Near, StringAlignment::Near, true};
    for (const QFont& font : {sharp, smooth, overlapping}) {
        // The frame is 64 by 48. The rectangle at -6,-4 is cut on the left and top, the one at
        // 20,30 reaches 70 by 60 and is cut on the right and bottom, and the one at 30,2 is cut on
        // the right alone. The one at 0,0 fills the frame exactly.
        for (const Case& c :
             {Case{QRect(5, 5, 50, 30), timeFormat, QStringLiteral("12:34")},
              Case{QRect(-6, -4, 50, 30), titleFormat, QStringLiteral("Camera 10")},
              Case{QRect(20, 30, 50, 30), timeFormat, QStringLiteral("2024-05-01 10:00:00")},
              Case{QRect(30, 2, 40, 20), titleFormat, QStringLiteral("Wide title text")},
              Case{QRect(0, 0, 64, 48), titleFormat, QStringLiteral("\u00C5gy|")},
              Case{QRect(1, 10, 62, 30), titleFormat, QStringLiteral("fffWAVAW//")},
              Case{QRect(2, 2, 60, 44), noteFormat, QStringLiteral("3 Disconnected Trying again shortly.")},
              Case{QRect(-6, 20, 50, 40), noteFormat, QStringLiteral("/a/long/path/of/no/blanks.strg")}}) {
            const std::string where =
                c.text.toStdString() + " at " + std::to_string(c.rect.x()) + "," + std::to_string(c.rect.y());
            PaintableResources resources;
            resources.setColour(0, 0xFFFFFFFF);
            resources.setColour(1, 0xFFFF0000);
            resources.setFont(2, font);
            TextOSD text(resources, c.format);
            text.setRect(c.rect);
            text.setText(c.text);
            text.setVisible(true);
            auto cached = blackContext();
            const int tolerance = &font == &sharp ? 0 : 1;
            text.draw(*cached);
            // An empty string means agreement; otherwise the failure message shows the first
            // differing pixel and both colours.
            EXPECT_EQ(
                firstDifferenceBeyond(frameOf(*cached),
                                      paintedThroughAPainter(c.rect, c.text, font, c.format, 1), tolerance),
                "")
                << where;
            if (&font == &sharp) {
                auto direct = blackContext();
                direct->drawShadowedString(c.rect, c.text, 0xFFFFFFFF, 0xFFFF0000, &font, c.format);
                EXPECT_EQ(firstDifferenceBeyond(frameOf(*cached), frameOf(*direct)), "") << where;
            }
            // Draws over the first picture without clearing it, so the reference has to blend its
            // rendering twice as well.
            text.draw(*cached);
            EXPECT_EQ(
                firstDifferenceBeyond(frameOf(*cached),
                                      paintedThroughAPainter(c.rect, c.text, font, c.format, 2), tolerance),
                "")
                << where << ", twice";
        }
    }
}

TEST(IconOsdTest, WithoutImageOrHiddenDrawsNothing) {
    auto context = blackContext();
    IconOSD icon;
    icon.setVisible(true);
    icon.setImage(nullptr, imageKey);
    // Visible but without an image, this must leave the frame black and must not fail on the null
    // pointer.
    icon.draw(*context);
    const QImage ptz = makePtzIcon();
    IconOSD hidden;
    hidden.setImage(&ptz, imageKey);
    hidden.draw(*context);
    // Both icons were drawn on the same context, so one comparison with a fresh frame covers the
    // missing image and the hidden icon.
    EXPECT_EQ(frameOf(*context), frameOf(*blackContext()));
    hidden.setVisible(true);
    hidden.draw(*context);
    EXPECT_NE(frameOf(*context), frameOf(*blackContext()));
    // No rectangle was set, so the size comes from the image.
    EXPECT_EQ(hidden.rect().size(), QSize(16, 16));
}

// The animator's pass, called directly: the thread is never started.
TEST(OsdAnimatorTest, StepsFramesZeroToSevenAndBackToZero) {
    OsdAnimator animator("seam");
    auto context = blackContext();
    auto list = std::make_shared<const ImageList>(makeConnectingStrip(), QSize(16, 16), imageKey);
    // Declared after the animator and the context, so it is destroyed before both of the objects
    // it was built on.
    AnimatedIconOSD display(animator, *context);
    display.setImageList(list);
    display.setRect(QRect(10, 10, 16, 16));
    display.setVisible(true);
    animator.attach(context.get());
    for (int step = 0; step < 9; ++step) {
        // Read before the pass, frame() is the picture about to be drawn; the pass draws it and
        // then advances. Nine passes show 0 to 7 and then 0 again.
        EXPECT_EQ(display.frame(), step % 8);
        ASSERT_TRUE(animator.step());
        // What the pass drew is the frame it showed.
        auto expected = blackContext();
        // Drawn on a new black context, so equality also shows that nothing of the previous frame
        // is left behind.
        expected->drawImage(QRect(10, 10, 16, 16), &list->frame(step % 8), imageKey, 255);
        EXPECT_EQ(frameOf(*context), frameOf(*expected)) << step;
    }
    // Nine steps from 0 over eight frames leave 9 % 8 = 1.
    EXPECT_EQ(display.frame(), 1);
    animator.detach(context.get());
}

TEST(OsdAnimatorTest, NoContextOrNothingVisibleMeetsNoDisplay) {
    OsdAnimator animator("seam");
    auto context = blackContext();
    AnimatedIconOSD display(animator, *context);
    display.setImageList(std::make_shared<const ImageList>(makeConnectingStrip(), QSize(16, 16), imageKey));
    display.setVisible(true);
    // step() reports whether it met a display to draw. A pass that meets none also leaves the
    // frame number alone.
    EXPECT_FALSE(animator.step()) << "its context not attached";
    EXPECT_EQ(display.frame(), 0);
    animator.attach(context.get());
    display.setVisible(false);
    EXPECT_FALSE(animator.step());
    display.setVisible(true);
    EXPECT_TRUE(animator.step());
    animator.detach(context.get());
}

TEST(OsdAnimatorTest, DestroyedDisplaysLeaveTheAnimator) {
    OsdAnimator animator("seam");
    auto context = blackContext();
    animator.attach(context.get());
    {
        // The inner scope destroys the display while its context is still attached. The next step
        // then returns false, which shows that the display took itself off the animator and no
        // dangling entry is visited.
        AnimatedIconOSD display(animator, *context);
        display.setImageList(
            std::make_shared<const ImageList>(makeConnectingStrip(), QSize(16, 16), imageKey));
        display.setVisible(true);
        EXPECT_TRUE(animator.step());
    }
    EXPECT_FALSE(animator.step());
    animator.detach(context.get());
}

}  // namespace
}  // namespace screen

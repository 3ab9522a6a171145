/*
 * Checks the drawing contexts that makeDrawingContext returns for a mode number, by drawing into a
 * small frame and comparing its pixels with an independent result. A test makes a context, calls
 * init so that a frame exists, draws, and takes a snapshot through readFrame. What it expects
 * comes from the colour formula, from a QPainter on an image of the same size, from swscale or
 * from ffmpeg. Later tests cover the presenter, which is told what to repaint, replacement of the
 * frame on resize, the frame's single buffer, and nested painters.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "screen/DrawingContexts.h"
#include "screen/Presenter.h"
#include "tests/screen/QtTestEnvironment.h"
#include "tests/screen/YuvPictures.h"
#include "tests/support/TraceCapture.h"

namespace screen {
namespace {

using testing::OwnedPicture;
using testing::sampleIndex;

// Many tests spell this size out as 64 and 48 in loops and rectangles, so a change here has to be
// carried through to them.
constexpr QSize frameSize(64, 48);
constexpr Argb white = 0xFFFFFFFF;
constexpr Argb black = 0xFF000000;

class RecordingPresenter final : public IPresenter {
public:
    void invalidate(const QRect& rect) override {
        std::lock_guard lock(_mutex);
        _rects.push_back(rect);
    }
    // Returns a copy made under the lock, so the caller can go through it while further rectangles
    // are being recorded.
    std::vector<QRect> rects() const {
        std::lock_guard lock(_mutex);
        return _rects;
    }

private:
    // Mutable because the const rects() has to lock it too.
    mutable std::mutex _mutex;
    std::vector<QRect> _rects;
};

QImage snapshot(const DrawingContext& context) {
    QImage copy;
    // The deep copy matters. Plain assignment would share the pixel buffer with the frame, so the
    // next drawing could detach from it or show up in the snapshot.
    context.readFrame([&](const QImage& frame) { copy = frame.copy(); });
    return copy;
}

QByteArray frameHash(const DrawingContext& context) {
    // Kept in a local because the byte view below does not own the pixels. An equal hash is taken
    // to mean that the frame's bytes are all the same.
    const QImage image = snapshot(context);
    return QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()),
        QCryptographicHash::Sha256);
}

// The bounding box of the pixels that are not `background`, and how many there are.
struct Painted {
    // Stays a null rectangle while nothing is found. Uniting it with the first pixel gives just
    // that pixel, so no special start value is needed.
    QRect box;
    int count = 0;
};

// The background has to carry alpha 0xFF, as pixel() reports it for opaque formats. Something
// drawn in exactly the background colour is not counted.
Painted paintedPixels(const QImage& image, QRgb background) {
    Painted painted;
    for (int row = 0; row < image.height(); ++row) {
        for (int column = 0; column < image.width(); ++column) {
            if (image.pixel(column, row) != background) {
                painted.box |= QRect(column, row, 1, 1);
                ++painted.count;
            }
        }
    }
    return painted;
}

// Returns a context that is ready to draw, and many tests count on its frame being black at first.
// A test that needs the state before init calls makeDrawingContext itself.
std::unique_ptr<DrawingContext> makeContext(int mode, IPresenter* presenter = nullptr) {
    auto context = makeDrawingContext(mode, frameSize, presenter);
    context->init();
    return context;
}

// Compares each colour channel on its own and leaves alpha out.
void expectNear(QRgb actual, QRgb expected, int tolerance, const std::string& where) {
    EXPECT_NEAR(qRed(actual), qRed(expected), tolerance) << where;
    EXPECT_NEAR(qGreen(actual), qGreen(expected), tolerance) << where;
    EXPECT_NEAR(qBlue(actual), qBlue(expected), tolerance) << where;
}

// Where two frames first differ, for the failure message; empty when they are equal.
std::string firstDifference(const QImage& actual, const QImage& expected) {
    // Checked first because the loops below read both images at the same coordinates.
    if (actual.size() != expected.size()) {
        return "sizes differ";
    }
    for (int row = 0; row < actual.height(); ++row) {
        for (int column = 0; column < actual.width(); ++column) {
            if (actual.pixel(column, row) != expected.pixel(column, row)) {
                // The longest text, with two 11-character numbers and two 8-digit colours, is 55
                // characters, so 96 bytes suffice.
                char text[96];
                std::snprintf(text, sizeof text, "at %d,%d: %08X, expected %08X", column, row,
                              actual.pixel(column, row), expected.pixel(column, row));
                return text;
            }
        }
    }
    return {};
}

// ---- personalities ----

struct Personality {
    int mode;
    int pixelFormat;
    // The text that getName() must return for a failure in this mode.
    const char* exceptionName;
    // Side of the square painted by a fill of 5 by 5. Modes 2 and 7 include the right and bottom
    // edge and so give 6.
    int fillSide;
};

class PersonalityTest : public ::testing::TestWithParam<Personality> {};

// A separate context for each operation keeps their pixels apart.
TEST_P(PersonalityTest, FillOutlineAndClearExtents) {
    const Personality& p = GetParam();
    const QRect rect(10, 10, 5, 5);

    auto filled = makeContext(p.mode);
    filled->fillRectangle(rect, white);
    const Painted fill = paintedPixels(snapshot(*filled), black);
    EXPECT_EQ(fill.box, QRect(10, 10, p.fillSide, p.fillSide));
    EXPECT_EQ(fill.count, p.fillSide * p.fillSide);

    auto outlined = makeContext(p.mode);
    outlined->drawRectangle(rect, white);
    const Painted outline = paintedPixels(snapshot(*outlined), black);
    // The outline runs from x to x + width inclusive, so it is 6 wide in each of these modes, even
    // where the fill is 5.
    EXPECT_EQ(outline.box, QRect(10, 10, 6, 6));
    // Four sides of 6 pixels share their corners: 24 - 4 = 20 pixels.
    EXPECT_EQ(outline.count, 6 * 4 - 4);

    auto cleared = makeContext(p.mode);
    cleared->fillRectangle(QRect(0, 0, 64, 48), white);
    cleared->clear(rect);
    // The roles are swapped here: the frame is white, so the pixels that clear() turned black are
    // the ones counted.
    const Painted clear = paintedPixels(snapshot(*cleared), white);
    EXPECT_EQ(clear.box, QRect(10, 10, p.fillSide, p.fillSide));
    EXPECT_EQ(clear.count, p.fillSide * p.fillSide);
}

TEST_P(PersonalityTest, EmptyRectanglesPaintNothing) {
    auto context = makeContext(GetParam().mode);
    const QByteArray before = frameHash(*context);
    // Emptiness has to be judged on the rectangle as given. In modes 2 and 7 the extra edge would
    // otherwise turn a 0 by 4 fill into one of 1 by 5.
    for (const QRect& rect : {QRect(5, 5, 0, 4), QRect(5, 5, 4, 0), QRect(5, 5, -3, 4)}) {
        context->fillRectangle(rect, white);
        context->drawRectangle(rect, white);
        context->clear(rect);
    }
    EXPECT_EQ(frameHash(*context), before);
}

TEST_P(PersonalityTest, PixelFormatAndExceptionClass) {
    const Personality& p = GetParam();
    // At 4 bytes a pixel this frame would take 160,000,000,000 bytes, so making it fails. The
    // context itself can still be built and tells its pixel format before init is called.
    auto context = makeDrawingContext(p.mode, QSize(200000, 200000), nullptr);
    EXPECT_EQ(context->pixelFormat(), p.pixelFormat);
    try {
        context->init();
        FAIL() << "a frame too large for memory was made";
    } catch (const DrawingContextException& failure) {
        EXPECT_STREQ(failure.getName(), p.exceptionName);
    }
}

// Each source pixel must become a block of 2 by 2 without blending at the borders. Column 3 of row
// 1, for example, takes colours[0 * 2 + 1], the green one.
TEST_P(PersonalityTest, BitmapTwoByTwoStretchesToFourByFour) {
    auto context = makeContext(GetParam().mode);
    QImage bitmap(2, 2, QImage::Format_RGB32);
    const QRgb colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    for (int i = 0; i < 4; ++i) {
        bitmap.setPixel(i % 2, i / 2, colours[i]);
    }
    context->drawBitmap(QRect(8, 8, 4, 4), &bitmap, 255);
    const QImage frame = snapshot(*context);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(frame.pixel(8 + column, 8 + row), colours[(row / 2) * 2 + column / 2])
                << column << "," << row;
        }
    }
    // The bitmap covers exactly its rectangle, also in the modes whose fills reach one pixel
    // further.
    EXPECT_EQ(paintedPixels(frame, black).box, QRect(8, 8, 4, 4));
}

// Fills and outlines are written into the frame's rows directly; a painter's fills on a frame of
// the same size are the oracle for every extent, clipped at each edge of the frame. The outline is
// its four sides, x to x + width and y to y + height (a cosmetic pen drops the far corner when the
// frame cuts the near one; the outline keeps it).
TEST_P(PersonalityTest, FillsAndOutlinesGiveThePaintersPixels) {
    // 0 or 1: how far this mode's fill goes beyond the rectangle's width and height.
    const int edge = GetParam().fillSide - 5;
    // The rectangles cross each edge of the frame, cover it whole or miss it. The last one's fill
    // stays outside, but its outline, moved by one, runs from -8 to 0 and so touches the single
    // pixel at 0,0.
    for (const QRect& rect :
         {QRect(10, 10, 5, 5), QRect(0, 0, 1, 1), QRect(3, 7, 1, 9), QRect(3, 7, 9, 1), QRect(-4, -3, 10, 8),
          QRect(58, 40, 20, 20), QRect(-10, 20, 100, 3), QRect(30, -10, 2, 100), QRect(-20, -20, 104, 88),
          QRect(64, 48, 5, 5), QRect(-9, -9, 8, 8)}) {
        const std::string where = std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " +
                                  std::to_string(rect.width()) + "x" + std::to_string(rect.height());
        QImage expected(frameSize, QImage::Format_RGB32);
        expected.fill(black);
        {
            QPainter painter(&expected);
            painter.fillRect(QRect(rect.x(), rect.y(), rect.width() + edge, rect.height() + edge),
                             QColor(0xFF3060C0u));
            // Moved by one pixel, so that part of the outline lies on the fill and part of it
            // beside the fill.
            const QRect outline = rect.adjusted(1, 1, 1, 1);
            const int left = outline.x(), top = outline.y();
            const int right = left + outline.width(), bottom = top + outline.height();
            // A QRect made from two points includes both of them, so a side from left to right is
            // width + 1 pixels long.
            for (const QRect side : {QRect(QPoint(left, top), QPoint(right, top)),
                                     QRect(QPoint(left, bottom), QPoint(right, bottom)),
                                     QRect(QPoint(left, top), QPoint(left, bottom)),
                                     QRect(QPoint(right, top), QPoint(right, bottom))}) {
                painter.fillRect(side, QColor(0xFFF0A010u));
            }
        }
        auto context = makeContext(GetParam().mode);
        // Drawn in the same order as in the expected image, since the outline overwrites the fill
        // where they meet.
        context->fillRectangle(rect, 0x003060C0u);  // the colour's alpha is dropped
        context->drawRectangle(rect.adjusted(1, 1, 1, 1), 0xFFF0A010u);
        EXPECT_EQ(firstDifference(snapshot(*context), expected), "") << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PersonalityTest,
                         ::testing::Values(Personality{0, 2, "DirectDrawException", 5},
                                           Personality{1, 2, "DirectDrawException", 5},
                                           Personality{2, 8, "GdiException", 6},
                                           Personality{7, 8, "GdiException", 6}),
                         [](const auto& param) { return "Mode" + std::to_string(param.param.mode); });

// Numbers outside the table, such as 11 and -1, answer 0 bytes, as format 0 does.
TEST(BytesPerPixelTest, Table) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 2}, {2, 2},  {4, 2},  {5, 1}, {7, 2},
                                         {8, 3}, {9, 4}, {10, 4}, {11, 0}, {-1, 0}};
    for (const auto& [format, bytes] : cases) {
        EXPECT_EQ(bytesPerPixel(format), bytes) << format;
    }
}

// ---- pictures ----

class DrawImageDataTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one starts with its own untouched
    // mode 2 frame.
    std::unique_ptr<DrawingContext> context = makeContext(2);
};

TEST_F(DrawImageDataTest, FormatOtherThanYv12LeavesTheFrame) {
    // Something visible is painted first, so that a call which cleared its target would be noticed
    // as well as one that drew.
    context->fillRectangle(QRect(3, 3, 20, 20), 0xFF336699);
    const QByteArray before = frameHash(*context);
    OwnedPicture picture(16, 16);
    picture.randomise(1);
    for (int format : {0, 2, 4, 7, 8}) {
        context->drawImageData(QRect(0, 0, 64, 48), picture.planes(), format);
    }
    EXPECT_EQ(frameHash(*context), before);
}

TEST_F(DrawImageDataTest, OneToOneEqualsTheTableFormula) {
    OwnedPicture picture(18, 10);  // a width that is not a multiple of 4
    picture.randomise(2);
    context->drawImageData(QRect(3, 5, 18, 10), picture.planes(), 1);
    const QImage frame = snapshot(*context);
    for (int row = 0; row < 10; ++row) {
        for (int column = 0; column < 18; ++column) {
            // The picture's top-left pixel lands at 3,5 and its rows run downwards, unlike the
            // bottom-up 24-bit output of convertYuv420ToRgb24.
            ASSERT_EQ(frame.pixel(3 + column, 5 + row), 0xFF000000 | picture.rgbAt(column, row))
                << column << "," << row;
        }
    }
    EXPECT_EQ(paintedPixels(frame, black).box & QRect(0, 0, 64, 48), paintedPixels(frame, black).box);
    // Nothing may be painted outside the target. The check is containment, not equality, because
    // black picture pixels can make the box smaller.
    EXPECT_TRUE(QRect(3, 5, 18, 10).contains(paintedPixels(frame, black).box));
}

TEST_F(DrawImageDataTest, ScaledOutputResamplesTheOneToOneOutputByTheRule) {
    OwnedPicture picture(22, 14);
    picture.randomise(3);
    // From 22 by 14, the sizes cover shrinking to about a third, exact halving, enlarging, and a
    // target that is wider but lower than the source.
    for (const QSize target : {QSize(7, 5), QSize(11, 7), QSize(40, 30), QSize(64, 48), QSize(23, 13)}) {
        // A new context for each size, so that no pixels of a previous, larger target are left
        // behind.
        auto scaled = makeContext(2);
        scaled->drawImageData(QRect(QPoint(0, 0), target), picture.planes(), 1);
        const QImage frame = snapshot(*scaled);
        for (int row = 0; row < target.height(); ++row) {
            for (int column = 0; column < target.width(); ++column) {
                const int sx = sampleIndex(column, target.width(), picture.width);
                const int sy = sampleIndex(row, target.height(), picture.height);
                ASSERT_EQ(frame.pixel(column, row), 0xFF000000 | picture.rgbAt(sx, sy))
                    << target.width() << "x" << target.height() << " at " << column << "," << row;
            }
        }
    }
}

TEST_F(DrawImageDataTest, PaddedStrideGivesTheSameFrame) {
    OwnedPicture picture(20, 12);
    picture.randomise(4);
    context->drawImageData(QRect(2, 2, 37, 29), picture.planes(), 1);
    const QByteArray tight = frameHash(*context);
    // The paddings are even, because a chroma row uses half of the luma stride.
    for (int padding : {2, 12, 44}) {
        auto padded = makeContext(2);
        // The restrided picture is a temporary that lives to the end of this statement, so its
        // planes stay valid for the whole call.
        padded->drawImageData(QRect(2, 2, 37, 29), picture.restrided(padding).planes(), 1);
        EXPECT_EQ(frameHash(*padded), tight) << padding;
    }
}

// Clipping must not change which samples are taken. With the target at -5,-3, the frame's pixel
// 0,0 is the target's column 5, row 3, and is sampled as such instead of restarting at the
// picture's corner.
TEST_F(DrawImageDataTest, RectanglePartlyOutsideWritesOnlyItsVisiblePart) {
    OwnedPicture picture(16, 12);
    picture.randomise(5);
    for (const QRect rect : {QRect(-5, -3, 30, 20), QRect(50, 40, 30, 20), QRect(-10, 20, 100, 10)}) {
        auto clipped = makeContext(2);
        clipped->fillRectangle(QRect(0, 0, 64, 48), 0xFF123456);
        clipped->drawImageData(rect, picture.planes(), 1);
        const QImage frame = snapshot(*clipped);
        for (int row = 0; row < 48; ++row) {
            for (int column = 0; column < 64; ++column) {
                // Pixels outside the target keep the fill colour, so a write beyond the clip shows
                // up as well.
                QRgb expected = 0xFF123456;
                if (rect.contains(column, row)) {
                    const int sx = sampleIndex(column - rect.x(), rect.width(), 16);
                    const int sy = sampleIndex(row - rect.y(), rect.height(), 12);
                    expected = 0xFF000000 | picture.rgbAt(sx, sy);
                }
                ASSERT_EQ(frame.pixel(column, row), expected) << column << "," << row;
            }
        }
    }
}

TEST_F(DrawImageDataTest, OddZeroAndShortPicturesDrawNothingAndAreTraced) {
    const QByteArray before = frameHash(*context);
    // Has to exist before the first drawing call, since the lines it gathers are counted at the
    // end.
    foundation::testing::TraceCapture trace;
    struct Case {
        int width, height, padding;
        // How many bytes are cut from the end of the luma plane after the picture is made.
        std::size_t lumaCut;
    };
    // A width of 15 gets padding 1, so its stride of 16 is even and the odd width is what remains
    // to refuse. The last case has valid sizes but 127 of the 128 luma bytes it needs.
    for (const Case c : {Case{15, 8, 1, 0}, Case{16, 7, 0, 0}, Case{0, 8, 0, 0}, Case{16, 0, 0, 0},
                         Case{1, 1, 1, 0}, Case{16, 8, 0, 1}}) {
        OwnedPicture picture(c.width, c.height, c.padding);
        picture.fill(200, 100, 100);
        YuvPlanes planes = picture.planes();
        // Shortens the view alone; the picture's own bytes stay as they are.
        planes.y = planes.y.first(planes.y.size() - c.lumaCut);
        context->drawImageData(QRect(0, 0, 32, 32), planes, 1);
    }
    EXPECT_EQ(frameHash(*context), before);
    // One line for each of the six refused pictures: a refusal is neither silent nor reported
    // twice.
    EXPECT_EQ(trace.lines().size(), 6u);
}

TEST_F(DrawImageDataTest, StrideShorterThanARowIsRefused) {
    OwnedPicture picture(16, 8);
    picture.fill(200, 100, 100);
    YuvPlanes planes = picture.planes();
    // 14 is less than the width of 16, so rows would overlap. The plane is still long enough for
    // that stride, 7 * 14 + 16 = 114 of 128 bytes, so the length check alone would not catch it.
    planes.lumaStride = 14;
    const QByteArray before = frameHash(*context);
    context->drawImageData(QRect(0, 0, 32, 32), planes, 1);
    EXPECT_EQ(frameHash(*context), before);
}

TEST_F(DrawImageDataTest, EmptyTargetDrawsNothing) {
    OwnedPicture picture(16, 8);
    picture.fill(200, 100, 100);
    const QByteArray before = frameHash(*context);
    // The last target is not empty in itself but lies wholly outside the 64 by 48 frame, so its
    // visible part is empty.
    for (const QRect rect :
         {QRect(0, 0, 0, 10), QRect(0, 0, 10, 0), QRect(0, 0, -1, -1), QRect(100, 100, 5, 5)}) {
        context->drawImageData(rect, picture.planes(), 1);
    }
    EXPECT_EQ(frameHash(*context), before);
}

// swscale's point sampler with full chroma interpolation, on nominal content.
TEST_F(DrawImageDataTest, NominalContentIsWithinTwoOfSwscale) {
    constexpr int width = 64, height = 48;
    OwnedPicture picture(width, height);
    picture.randomise(6, 16, 235, 16, 240);
    context->drawImageData(QRect(0, 0, width, height), picture.planes(), 1);
    const QImage frame = snapshot(*context);

    // Source and target sizes are equal, so nothing is scaled and just the colour arithmetic is
    // compared. BGRA names the byte order in memory, which is why blue is read from index 0 below.
    SwsContext* sws =
        sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA,
                       SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
    const std::uint8_t* source[3] = {picture.y.data(), picture.u.data(), picture.v.data()};
    const int sourceStrides[3] = {width, width / 2, width / 2};
    std::uint8_t* destination[1] = {bgra.data()};
    const int destinationStrides[1] = {width * 4};
    sws_scale(sws, source, sourceStrides, 0, height, destination, destinationStrides);
    // Freed before the pixel checks, because a failing ASSERT leaves the function at once and
    // would leak the context.
    sws_freeContext(sws);

    int beyondOne = 0;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const QRgb ours = frame.pixel(column, row);
            const std::uint8_t* theirs = &bgra[(static_cast<std::size_t>(row) * width + column) * 4];
            const int differences[3] = {qBlue(ours) - theirs[0], qGreen(ours) - theirs[1],
                                        qRed(ours) - theirs[2]};
            for (int difference : differences) {
                ASSERT_LE(std::abs(difference), 2) << column << "," << row;
                // Differences above 2 have already ended the test, so this counts the samples that
                // are off by exactly 2. One among 64 * 48 * 3 = 9216 is accepted.
                beyondOne += std::abs(difference) > 1 ? 1 : 0;
            }
        }
    }
    EXPECT_LE(beyondOne, 1) << "samples more than 1 apart";
}

// ---- images, bitmaps, texts ----

// A frame of varied opaque pixels, copied in through a GDI bitmap copy.
QImage noiseFrame(std::uint32_t seed) {
    QImage frame(frameSize, QImage::Format_RGB32);
    for (int row = 0; row < frame.height(); ++row) {
        for (int column = 0; column < frame.width(); ++column) {
            // Unsigned arithmetic wraps around, so a seed gives the same frame on any platform.
            // The lowest byte is shifted out below, as the low bits of such a generator repeat
            // after short periods.
            seed = seed * 1664525u + 1013904223u;
            frame.setPixel(column, row, 0xFF000000u | (seed >> 8));
        }
    }
    return frame;
}

std::unique_ptr<DrawingContext> contextShowing(const QImage& frame) {
    auto context = makeContext(2);
    // At one to one with alpha 255 the bitmap replaces the frame's pixels, so the context starts
    // with exactly the picture the painter's copy starts with.
    context->drawBitmap(QRect(QPoint(0, 0), frameSize), &frame, 255);
    return context;
}

// Premultiplied pixels of every kind: transparent and opaque runs (which the blit skips and copies
// four at a time) and translucent ones of any alpha, in rows of odd lengths.
QImage premultipliedSprite(QSize size, std::uint32_t seed) {
    QImage sprite(size, QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < size.height(); ++row) {
        for (int column = 0; column < size.width(); ++column) {
            seed = seed * 1664525u + 1013904223u;
            // Gives runs of four columns that shift by one run per row. Row 0 starts with four
            // transparent pixels, then four opaque ones, then eight of random alpha; row 1 starts
            // with the opaque run.
            const int kind = (column / 4 + row) % 4;
            const int alpha = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<int>(seed >> 24);
            // A premultiplied channel must not exceed its alpha, hence the remainder by alpha + 1:
            // with alpha 100 the result lies between 0 and 100. Transparent pixels have all
            // channels at 0.
            const auto channel = [&](int shift) { return alpha == 0 ? 0 : (seed >> shift) % (alpha + 1); };
            sprite.setPixel(column, row,
                            qRgba(static_cast<int>(channel(0)), static_cast<int>(channel(8)),
                                  static_cast<int>(channel(16)), alpha));
        }
    }
    return sprite;
}

TEST(DrawPremultipliedImageTest, BlendsAsThePainterDoesAndClipsAtTheFrameEdges) {
    const QImage background = noiseFrame(7);
    const QImage sprite = premultipliedSprite(QSize(21, 13), 11);
    // The sprite is 21 wide, so at x = -21 it ends just left of the frame and at x = 64 it starts
    // just right of it. Both must leave the frame unchanged.
    for (const QPoint at : {QPoint(5, 6), QPoint(-7, -4), QPoint(50, 40), QPoint(-3, 30), QPoint(60, -12),
                            QPoint(64, 10), QPoint(-21, 0), QPoint(0, 0)}) {
        QImage expected = background.copy();
        {
            // The painter lives in its own block, so that it has finished with the image before
            // the image is compared.
            QPainter painter(&expected);
            painter.drawImage(at, sprite);
        }
        auto context = contextShowing(background);
        context->drawPremultipliedImage(at, sprite);
        EXPECT_EQ(firstDifference(snapshot(*context), expected), "") << at.x() << "," << at.y();
    }
}

TEST(DrawPremultipliedImageTest, OtherFormatsAreConvertedFirst) {
    const QImage background = noiseFrame(3);
    QImage straight(9, 5, QImage::Format_ARGB32);
    // A straight-alpha pixel whose red, 200, is larger than its alpha, 128. Blended as if it were
    // premultiplied it would come out far too bright, so a missing conversion is caught.
    straight.fill(qRgba(200, 100, 50, 128));
    QImage expected = background.copy();
    {
        QPainter painter(&expected);
        painter.drawImage(QPoint(2, 3), straight);
    }
    auto context = contextShowing(background);
    context->drawPremultipliedImage(QPoint(2, 3), straight);
    EXPECT_EQ(firstDifference(snapshot(*context), expected), "");
}

// An opaque drawImage one to one is blitted directly; the key-masked image through a painter is
// the oracle, clipped at the frame's edges and from a part of the source.
TEST(DrawImageTest, OneToOneKeyedImageGivesThePaintersPixels) {
    const QImage background = noiseFrame(5);
    QImage image(premultipliedSprite(QSize(19, 11), 13).convertToFormat(QImage::Format_ARGB32));
    for (int row = 0; row < image.height(); ++row) {
        for (int column = 0; column < image.width(); column += 3) {
            // Puts the key colour into every third column, so keyed pixels fall among transparent,
            // opaque and translucent ones.
            image.setPixel(column, row, 0xFFFF00FFu);
        }
    }
    QImage masked = image.copy();
    for (int row = 0; row < masked.height(); ++row) {
        for (int column = 0; column < masked.width(); ++column) {
            // The key is matched on colour alone, with alpha left out, in the same way as
            // drawImage is expected to do it.
            if ((masked.pixel(column, row) & 0x00FFFFFFu) == 0x00FF00FFu) {
                masked.setPixel(column, row, 0);
            }
        }
    }
    struct Case {
        // Both rectangles have the same size in each case, so nothing is scaled.
        QRect rect, source;
    };
    for (const Case c :
         {Case{QRect(4, 4, 19, 11), image.rect()}, Case{QRect(-5, 40, 19, 11), image.rect()},
          Case{QRect(50, -3, 19, 11), image.rect()}, Case{QRect(10, 10, 7, 6), QRect(3, 2, 7, 6)}}) {
        QImage expected = background.copy();
        {
            QPainter painter(&expected);
            painter.drawImage(c.rect, masked.convertToFormat(QImage::Format_ARGB32_Premultiplied), c.source);
        }
        auto context = contextShowing(background);
        context->drawImage(c.rect, &image, c.source, 0xFFFF00FFu, 255);
        EXPECT_EQ(firstDifference(snapshot(*context), expected), "") << c.rect.x() << "," << c.rect.y();
    }
}

TEST(DrawImageTest, AnImageOfOnlyTheKeyColourDrawsNothing) {
    auto context = makeContext(0);
    // In mode 0 this leaves the last column and row black. That does no harm, because the
    // reference hash is taken afterwards.
    context->fillRectangle(QRect(0, 0, 63, 47), 0xFF202020);
    const QByteArray before = frameHash(*context);
    QImage keyOnly(8, 8, QImage::Format_ARGB32);
    keyOnly.fill(0xFFFF00FF);
    context->drawImage(QRect(4, 4, 8, 8), &keyOnly, 0xFFFF00FF, 255);
    // Drawn at twice the size and with partial alpha, so the key has to be respected when the
    // image is scaled and blended too.
    context->drawImage(QRect(4, 4, 16, 16), &keyOnly, 0x00FF00FF, 128);  // the key's alpha is ignored
    EXPECT_EQ(frameHash(*context), before);
}

TEST(DrawImageTest, KeyPixelsAreSkippedAndOthersDrawn) {
    auto context = makeContext(2);
    context->fillRectangle(QRect(0, 0, 63, 47), 0xFF202020);
    QImage image(4, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, 0xFFFF00FF);
    image.setPixel(1, 0, 0xFF00FF00);
    image.setPixel(2, 0, 0xFFFF00FE);  // one unit off the key: drawn
    image.setPixel(3, 0, 0xFFFF00FF);
    context->drawImage(QRect(10, 10, 4, 1), &image, 0xFFFF00FF, 255);
    const QImage frame = snapshot(*context);
    EXPECT_EQ(frame.pixel(10, 10), 0xFF202020u);
    EXPECT_EQ(frame.pixel(11, 10), 0xFF00FF00u);
    EXPECT_EQ(frame.pixel(12, 10), 0xFFFF00FEu);
    EXPECT_EQ(frame.pixel(13, 10), 0xFF202020u);
}

// The opacity in effect is the product of the pixel's alpha and the call's alpha. With 0x80 and
// 100 it is 128 / 255 * 100 / 255 = 0.197, so red 200 over 30 gives about 63.
TEST(DrawImageTest, AlphaScalesThePixelsOwnAlpha) {
    struct Case {
        QRgb pixel;
        int alpha;
    };
    for (const Case c :
         {Case{0xFFC86432, 128}, Case{0xFFC86432, 255}, Case{0x80C86432, 255}, Case{0x80C86432, 100}}) {
        auto context = makeContext(1);
        const QRgb background = 0xFF1E3C5A;
        context->fillRectangle(QRect(0, 0, 63, 47), background);
        QImage image(6, 6, QImage::Format_ARGB32);
        image.fill(c.pixel);
        context->drawImage(QRect(20, 20, 6, 6), &image, 0xFFFF00FF, c.alpha);
        const double a = qAlpha(c.pixel) / 255.0 * c.alpha / 255.0;
        const auto mix = [&](int source, int destination) {
            return static_cast<int>(source * a + destination * (1 - a) + 0.5);
        };
        const QRgb expected =
            qRgb(mix(qRed(c.pixel), qRed(background)), mix(qGreen(c.pixel), qGreen(background)),
                 mix(qBlue(c.pixel), qBlue(background)));
        // Read from inside the 6 by 6 square, away from its borders. One step of tolerance allows
        // for rounding to 8 bits.
        expectNear(snapshot(*context).pixel(22, 22), expected, 1, std::to_string(c.alpha));
    }
}

// The white frame must not shine through. Red 200 at alpha 128 becomes 200 * 128 / 255 = 100 over
// black, while blending with the white behind it would give about 227.
TEST(DrawBitmapTest, AlphaOfTheBitmapIsFlattenedOverBlack) {
    auto context = makeContext(2);
    context->fillRectangle(QRect(0, 0, 63, 47), white);
    QImage bitmap(4, 4, QImage::Format_ARGB32);
    bitmap.fill(qRgba(200, 100, 50, 128));
    context->drawBitmap(QRect(4, 4, 4, 4), &bitmap, 255);
    expectNear(snapshot(*context).pixel(5, 5), qRgb(200 * 128 / 255, 100 * 128 / 255, 50 * 128 / 255), 1,
               "flat");
}

TEST(DrawBitmapTest, ConstantAlphaBlendsWithTheFrame) {
    for (int mode : {0, 2}) {
        auto context = makeContext(mode);
        context->fillRectangle(QRect(0, 0, 63, 47), qRgb(10, 250, 90));
        QImage bitmap(3, 3, QImage::Format_RGB32);
        bitmap.fill(qRgb(240, 20, 130));
        context->drawBitmap(QRect(4, 4, 6, 6), &bitmap, 100);
        // Adding 127 rounds the division to the nearest value: red is (240 * 100 + 10 * 155 + 127)
        // / 255 = 100.
        const auto mix = [](int s, int d) { return (s * 100 + d * 155 + 127) / 255; };
        expectNear(snapshot(*context).pixel(6, 6), qRgb(mix(240, 10), mix(20, 250), mix(130, 90)), 1,
                   std::to_string(mode));
    }
}

TEST(DrawShadowedStringTest, HaloIsTheGlyphsOnePixelDilationInTheShadowColour) {
    QFont font(QStringLiteral("DejaVu Sans"), 14);
    // Without antialiasing a pixel either has the full text colour or is untouched, which lets the
    // plain drawing serve as an exact mask of the glyphs.
    font.setStyleStrategy(QFont::NoAntialias);
    const QRect rect(4, 4, 56, 40);
    const QString text = QStringLiteral("Hxg");
    const QRgb textColour = 0xFFFFFFFF, shadow = 0xFFFF0000;
    StringFormat centred{StringAlignment::Center, StringAlignment::Center};

    // Uses the same font, rectangle and alignment as the shadowed drawing, so the glyphs have to
    // fall on the same pixels in both.
    auto plain = makeContext(2);
    plain->drawString(rect, text, textColour, &font, &centred);
    auto haloed = makeContext(2);
    haloed->drawShadowedString(rect, text, textColour, shadow, &font, centred);

    const QImage glyphs = snapshot(*plain), drawn = snapshot(*haloed);
    int glyphCount = 0, haloCount = 0;
    for (int row = 0; row < 48; ++row) {
        for (int column = 0; column < 64; ++column) {
            const bool glyph = glyphs.pixel(column, row) == textColour;
            bool nearGlyph = false;
            // Looks at the 3 by 3 block around the pixel, so diagonal neighbours belong to the
            // halo too.
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const QPoint at(column + dx, row + dy);
                    // The bounds test must come first, since neighbours of the frame's edge pixels
                    // lie outside the image.
                    nearGlyph |= glyphs.rect().contains(at) && glyphs.pixel(at) == textColour;
                }
            }
            // Text wins over shadow, so the halo must not cover neighbouring glyphs.
            const QRgb expected = glyph ? textColour : nearGlyph ? shadow : black;
            ASSERT_EQ(drawn.pixel(column, row), expected) << column << "," << row;
            glyphCount += glyph;
            haloCount += nearGlyph && !glyph;
        }
    }
    // Without these minimum counts, two blank frames would agree and the test would pass with no
    // text drawn.
    EXPECT_GT(glyphCount, 20);
    EXPECT_GT(haloCount, glyphCount / 2);
}

TEST(DrawShadowedStringTest, LongTextIsElidedWithinItsRectangle) {
    auto context = makeContext(2);
    context->drawShadowedString(QRect(10, 10, 40, 20), QStringLiteral("a very long camera title indeed"),
                                white, 0xFF00FF00, nullptr, StringFormat{});
    const Painted painted = paintedPixels(snapshot(*context), black);
    EXPECT_GT(painted.count, 0);
    // The allowed area is the rectangle grown by one pixel on each side, from 40 by 20 to 42 by
    // 22, because the halo reaches one pixel beyond the glyphs.
    EXPECT_TRUE(QRect(9, 9, 42, 22).contains(painted.box)) << painted.box.x() << "," << painted.box.width();
}

TEST(DrawStringTest, DefaultFontIsSegoeUiOrTheGenericSans) {
    auto context = makeContext(2);
    // QFontInfo tells which family was really matched on this machine, whereas the font itself
    // just repeats the one asked for.
    const QFontInfo info(context->font());
    EXPECT_EQ(context->font().pointSize(), 9);
    EXPECT_TRUE(info.family() == "Segoe UI" || info.family() == "DejaVu Sans") << info.family().toStdString();
    context->drawString(QRect(2, 2, 30, 40), QStringLiteral("word wrapped text"), white, nullptr, nullptr);
    const Painted painted = paintedPixels(snapshot(*context), black);
    EXPECT_TRUE(QRect(2, 2, 30, 40).contains(painted.box));
    // Painted pixels taller than one line of the font can only come from text that was wrapped.
    EXPECT_GT(painted.box.height(), QFontMetrics(context->font()).height());  // wrapped to several lines
}

// ---- frame, presenter, stream ----

TEST(MakeImageStreamTest, PngDecodedByFfmpegEqualsTheFrame) {
    auto context = makeContext(0);
    OwnedPicture picture(32, 24);
    picture.randomise(8);
    context->drawImageData(QRect(0, 0, 64, 48), picture.planes(), 1);
    context->drawShadowedString(QRect(0, 0, 64, 20), QStringLiteral("Cam 1"), white, black, nullptr,
                                StringFormat{});
    QByteArray png;
    ASSERT_TRUE(context->makeImageStream(png, "image/png"));
    QByteArray jpeg;
    // Of the two types tried here PNG is accepted, while JPEG has to be refused by the return
    // value.
    EXPECT_FALSE(context->makeImageStream(jpeg, "image/jpeg"));

    QTemporaryDir folder;
    const QString path = folder.filePath("f.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
    // Closing flushes the data, so ffmpeg reads a complete file.
    file.close();
    const std::string command =
        "ffmpeg -v error -i '" + path.toStdString() + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // One byte more than the 9216 expected: if the decoder delivers too much, `got` becomes 9217
    // and the check fails instead of cutting the output off unseen.
    std::vector<std::uint8_t> decoded(64 * 48 * 3 + 1);
    const std::size_t got = fread(decoded.data(), 1, decoded.size(), pipe);
    // pclose waits for ffmpeg and returns its status, so a decoding error is reported here before
    // any pixels are compared.
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_EQ(got, 64u * 48 * 3);
    const QImage frame = snapshot(*context);
    for (int i = 0; i < 64 * 48; ++i) {
        const QRgb pixel = frame.pixel(i % 64, i / 64);
        ASSERT_EQ(decoded[i * 3], qRed(pixel)) << i;
        ASSERT_EQ(decoded[i * 3 + 1], qGreen(pixel)) << i;
        ASSERT_EQ(decoded[i * 3 + 2], qBlue(pixel)) << i;
    }
}

TEST(ResizeTest, SameSizeWithANewPresenterKeepsThePixels) {
    // Declared before the context, so both presenters outlive it.
    RecordingPresenter first, second;
    auto context = makeContext(1, &first);
    context->fillRectangle(QRect(5, 5, 10, 10), 0xFF445566);
    context->update(QRect(5, 5, 10, 10));
    const QByteArray before = frameHash(*context);
    // The size is unchanged, so the frame must survive and just the presenter is swapped.
    context->resize(frameSize, &second);
    EXPECT_EQ(frameHash(*context), before);
    context->update(QRect(60, 40, 10, 10));  // clipped to the frame
    context->update();
    // The first presenter got its single update before the swap and nothing since. This also shows
    // that fillRectangle does not notify the presenter by itself.
    ASSERT_EQ(first.rects().size(), 1u);
    // 60,40 with size 10 by 10 is cut at the frame's 64 by 48, which leaves 4 by 8. An update
    // without a rectangle reports the whole frame.
    EXPECT_EQ(second.rects(), (std::vector<QRect>{QRect(60, 40, 4, 8), QRect(0, 0, 64, 48)}));
}

TEST(ResizeTest, NewSizeMakesANewBlackFrameAndANullPresenterKeepsTheOld) {
    RecordingPresenter presenter;
    auto context = makeContext(2, &presenter);
    context->fillRectangle(QRect(0, 0, 63, 47), white);
    // Null here means that the presenter given before stays in use, not that there is none.
    context->resize(QSize(30, 20), nullptr);
    EXPECT_EQ(context->size(), QSize(30, 20));
    const QImage frame = snapshot(*context);
    EXPECT_EQ(frame.size(), QSize(30, 20));
    EXPECT_EQ(paintedPixels(frame, black).count, 0);
    context->update();
    // One rectangle, in the new size: the resize itself sends no notification.
    EXPECT_EQ(presenter.rects(), (std::vector<QRect>{QRect(0, 0, 30, 20)}));
}

TEST(ResizeTest, EmptySizeLeavesNoFrameAndDrawingDoesNothing) {
    auto context = makeContext(0);
    // A zero width is enough to leave the context without a frame. The calls that follow must then
    // do nothing or answer false, not throw.
    context->resize(QSize(0, 10), nullptr);
    OwnedPicture picture(16, 8);
    context->drawImageData(QRect(0, 0, 16, 8), picture.planes(), 1);
    context->fillRectangle(QRect(0, 0, 5, 5), white);
    EXPECT_FALSE(context->getDC());
    QByteArray png;
    EXPECT_FALSE(context->makeImageStream(png, "image/png"));
}

// Every kind of drawing, direct or through a painter, and every read leave the frame in its one
// buffer: a copy-on-write detach would copy the whole frame and draw into the copy.
TEST(FrameBufferTest, DrawingAndReadingNeverCopyTheFrame) {
    auto context = makeContext(2);
    // Reads the address through constBits(), which does not detach. The pointer serves for
    // comparison and is not followed.
    const auto buffer = [&] {
        const uchar* bits = nullptr;
        context->readFrame([&](const QImage& frame) { bits = frame.constBits(); });
        return bits;
    };
    const uchar* first = buffer();
    QByteArray png;
    EXPECT_TRUE(context->makeImageStream(png, "image/png"));
    OwnedPicture picture(16, 8);
    QImage icon(6, 6, QImage::Format_ARGB32);
    icon.fill(0x80FF8040u);
    context->drawImageData(QRect(0, 0, 32, 16), picture.planes(), 1);
    context->fillRectangle(QRect(2, 2, 8, 8), white);
    context->drawRectangle(QRect(2, 2, 8, 8), black);
    // The same icon is drawn unscaled and opaque, then enlarged with partial alpha, and lastly as
    // a premultiplied image that has to be converted first, so that different drawing paths are
    // covered.
    context->drawImage(QRect(10, 10, 6, 6), &icon, 0xFFFF00FFu, 255);
    context->drawImage(QRect(10, 10, 12, 12), &icon, 0xFFFF00FFu, 100);
    context->drawPremultipliedImage(QPoint(3, 3), icon);
    context->drawShadowedString(QRect(0, 20, 60, 20), QStringLiteral("text"), white, black, nullptr,
                                StringFormat{});
    // A detach would have moved the frame to a newly allocated buffer while the old one was still
    // shared, and the address would differ.
    EXPECT_EQ(buffer(), first);
}

TEST(GetDcTest, NestedPaintersShareTheOnePainterAndRestoreItsState) {
    auto context = makeContext(2);
    {
        // Kept in an inner block, so that the painter is released before the snapshot below reads
        // the frame.
        ScopedPainter outer = context->getDC();
        ASSERT_TRUE(outer);
        outer->setPen(Qt::green);
        context->fillRectangle(QRect(0, 0, 3, 3), white);  // nested: the same painter, saved and restored
        // Drawing while a painter is held must leave that painter's pen as its holder set it;
        // otherwise the point below would take another colour.
        EXPECT_EQ(outer->pen().color(), QColor(Qt::green));
        outer->drawPoint(20, 20);
    }
    const QImage frame = snapshot(*context);
    EXPECT_EQ(frame.pixel(1, 1), white);
    EXPECT_EQ(frame.pixel(20, 20), 0xFF00FF00u);
    // Made without init, so there is no frame to paint on and the returned painter tests as false.
    EXPECT_FALSE(makeDrawingContext(0, frameSize, nullptr)->getDC()) << "no frame before init";
}

}  // namespace
}  // namespace screen

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <memory>
#include <vector>

#include "control/qt/RemoteSetupDialog.h"
#include "tests/screen/WidgetsTestEnvironment.h"

namespace velmora {
namespace {

class DroppingInput final : public ISetupInput {
public:
    void sendNetworkInput(const network::NetworkInput&) override {}
};

// The control's view, painted plain red so that what the overlay lets through shows.
class RedView final : public QWidget {
public:
    RedView() { resize(400, 300); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0xFF, 0, 0)); }
};

constexpr QRgb red = 0xFFFF0000;
constexpr QRgb blue = 0xFF0000FF;
constexpr QRgb key = RemoteSetupDialog::defaultKeyColour;

QImage filled(QSize size, QRgb colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Every pixel of the rectangle of the image has that colour.
bool allOf(const QImage& image, const QRect& rect, QRgb colour) {
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (image.pixel(x, y) != colour) {
                return false;
            }
        }
    }
    return true;
}

class RemoteSetupDialogTest : public ::testing::Test {
protected:
    DroppingInput input;
    platform::WindowAlphaBlender blender{std::make_unique<platform::QtWindowSystem>()};
    RedView view;
    RemoteSetupDialog dialog{input, &view, blender};
};

// Pieces land only on the recorder's screen, even when a kept canvas is larger than it.
TEST_F(RemoteSetupDialogTest, PiecesAreClippedToTheScreenSizeNotToAKeptCanvas) {
    ASSERT_TRUE(dialog.setCanvasSize(200, 200));
    ASSERT_TRUE(dialog.setCanvasSize(100, 100));
    ASSERT_EQ(dialog.canvas().size(), QSize(200, 200));
    dialog.drawPiece(filled(QSize(50, 50), blue), 80, 80);
    dialog.drawPiece(filled(QSize(20, 20), blue), 150, 150);
    dialog.drawPiece(filled(QSize(20, 20), blue), -10, -10);
    const QImage canvas = dialog.canvas();
    EXPECT_TRUE(allOf(canvas, QRect(80, 80, 20, 20), blue));
    EXPECT_TRUE(allOf(canvas, QRect(100, 80, 100, 120), key));
    EXPECT_TRUE(allOf(canvas, QRect(80, 100, 20, 100), key));
    EXPECT_TRUE(allOf(canvas, QRect(0, 0, 10, 10), blue));
    EXPECT_EQ(canvas.pixel(10, 10), key);
}

TEST_F(RemoteSetupDialogTest, TheCanvasOnlyGrowsAndIsClearedToTheKeyColourEachTime) {
    ASSERT_TRUE(dialog.canvas().isNull());
    ASSERT_TRUE(dialog.setCanvasSize(1024, 768));
    EXPECT_EQ(dialog.canvasSize(), QSize(1024, 768));
    EXPECT_EQ(dialog.canvas().size(), QSize(1024, 768));
    dialog.drawPiece(filled({64, 64}, blue), 900, 700);
    EXPECT_EQ(dialog.canvas().pixel(950, 750), blue);

    // Smaller in both directions: the canvas stays, cleared.
    ASSERT_TRUE(dialog.setCanvasSize(800, 600));
    EXPECT_EQ(dialog.canvasSize(), QSize(800, 600));
    const QImage kept = dialog.canvas();
    EXPECT_EQ(kept.size(), QSize(1024, 768));
    EXPECT_TRUE(allOf(kept, kept.rect(), key));

    // Higher than the kept canvas: a new one of exactly the size asked.
    ASSERT_TRUE(dialog.setCanvasSize(1024, 800));
    EXPECT_EQ(dialog.canvasSize(), QSize(1024, 800));
    const QImage grown = dialog.canvas();
    EXPECT_EQ(grown.size(), QSize(1024, 800));
    EXPECT_TRUE(allOf(grown, grown.rect(), key));
}

TEST_F(RemoteSetupDialogTest, ARecordersImpossibleSizeIsRefusedAndTheCanvasKept) {
    ASSERT_TRUE(dialog.setCanvasSize(320, 240));
    dialog.drawPiece(filled({10, 10}, blue), 0, 0);
    const QSize refused[] = {{0, 240},
                             {320, 0},
                             {-1, 240},
                             {320, -5},
                             {4097, 240},
                             {320, 4097},
                             {-2147483647 - 1, 1},
                             {2147483647, 2147483647}};
    for (const QSize size : refused) {
        EXPECT_FALSE(dialog.setCanvasSize(size.width(), size.height()))
            << size.width() << "x" << size.height();
        EXPECT_EQ(dialog.canvasSize(), QSize(320, 240));
        EXPECT_EQ(dialog.canvas().size(), QSize(320, 240));
        EXPECT_EQ(dialog.canvas().pixel(5, 5), blue);
    }
    EXPECT_TRUE(dialog.setCanvasSize(4096, 1));
}

TEST_F(RemoteSetupDialogTest, PiecesAreClippedToTheCanvasAndDroppedWithoutOne) {
    dialog.drawPiece(filled({10, 10}, blue), 0, 0);  // no canvas yet
    EXPECT_TRUE(dialog.canvas().isNull());

    ASSERT_TRUE(dialog.setCanvasSize(100, 50));
    dialog.drawPiece(filled({30, 30}, blue), 90, 40);
    dialog.drawPiece(filled({30, 30}, blue), -20, -20);
    const QImage canvas = dialog.canvas();
    EXPECT_TRUE(allOf(canvas, QRect(90, 40, 10, 10), blue));
    EXPECT_TRUE(allOf(canvas, QRect(0, 0, 10, 10), blue));
    EXPECT_EQ(canvas.pixel(89, 40), key);
    EXPECT_EQ(canvas.pixel(10, 10), key);
}

TEST_F(RemoteSetupDialogTest, HiddenUntilShownAndCentredInTheView) {
    ASSERT_TRUE(dialog.setCanvasSize(201, 101));
    dialog.drawPiece(filled({10, 10}, blue), 0, 0);
    EXPECT_TRUE(dialog.isHidden());
    dialog.centreInView();
    EXPECT_EQ(dialog.geometry(), QRect(99, 99, 201, 101));  // (400 - 201) / 2, (300 - 101) / 2
    dialog.showBlended();
    EXPECT_FALSE(dialog.isHidden());
    EXPECT_EQ(view.focusWidget(), &dialog);
    EXPECT_TRUE(blender.isRegistered(&dialog));
}

// The overlay at (100, 100) over the red view: a blue piece on a key-colour canvas.
class RemoteSetupPaintTest : public RemoteSetupDialogTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dialog.setCanvasSize(200, 100));
        dialog.drawPiece(filled({50, 40}, blue), 20, 10);
        dialog.centreInView();
        ASSERT_EQ(dialog.geometry(), QRect(100, 100, 200, 100));
        dialog.showBlended();
        view.show();
    }
    QImage grab() { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// What 229/255 of the overlay's colour over red gives, one channel.
int blended(int over, int under) {
    return (over * 229 + under * (255 - 229) + 127) / 255;
}

TEST_F(RemoteSetupPaintTest, LayeredTheKeyColourShowsTheViewAndTheRestIsBlendedAt229) {
    blender.setAlpha(200);  // a global alpha other than the dialog's own
    ASSERT_TRUE(dialog.isLayered());
    const QImage shot = grab();
    EXPECT_TRUE(allOf(shot, QRect(100, 100, 20, 100), red));  // canvas left of the piece: key colour
    EXPECT_TRUE(allOf(shot, QRect(170, 150, 130, 50), red));
    EXPECT_EQ(shot.pixel(99, 99), red);  // outside the overlay
    const QRgb piece = shot.pixel(100 + 40, 100 + 30);
    EXPECT_NEAR(qRed(piece), blended(0, 255), 1);
    EXPECT_NEAR(qGreen(piece), 0, 1);
    EXPECT_NEAR(qBlue(piece), blended(255, 0), 1);
    for (const QPoint at : {QPoint(120, 110), QPoint(169, 149)}) {  // the piece's corners
        EXPECT_EQ(shot.pixel(at), piece) << at.x() << "," << at.y();
    }
}

TEST_F(RemoteSetupPaintTest, MadeWhileLayeredItStartsLayered) {
    blender.setAlpha(150);
    RemoteSetupDialog other(input, &view, blender);
    EXPECT_TRUE(other.isLayered());
    blender.setAlpha(255);
    EXPECT_FALSE(other.isLayered());
}

TEST_F(RemoteSetupPaintTest, NotLayeredTheKeyColourIsDarkGreyAndTheRestOpaque) {
    blender.setAlpha(255);
    ASSERT_FALSE(dialog.isLayered());
    const QImage shot = grab();
    EXPECT_TRUE(allOf(shot, QRect(100, 100, 20, 100), RemoteSetupDialog::unlayeredBackground));
    EXPECT_TRUE(allOf(shot, QRect(120, 110, 50, 40), blue));
    EXPECT_EQ(shot.pixel(299, 199), RemoteSetupDialog::unlayeredBackground);
    EXPECT_EQ(shot.pixel(300, 200), red);
}

TEST_F(RemoteSetupPaintTest, AWidgetLargerThanTheCanvasShowsTheBackgroundBeyondIt) {
    blender.setAlpha(255);
    dialog.setGeometry(100, 100, 250, 150);
    const QImage shot = grab();
    EXPECT_TRUE(allOf(shot, QRect(300, 100, 50, 150), RemoteSetupDialog::unlayeredBackground));
    EXPECT_TRUE(allOf(shot, QRect(100, 200, 250, 50), RemoteSetupDialog::unlayeredBackground));
}

// Whatever format the decoder gave, the menu shows what the canvas holds: the key colour as the
// view below (layered) or dark grey (not layered), every other pixel as drawn. Opaque pieces
// are copied as they are, others are blended over the key colour first.
TEST_F(RemoteSetupPaintTest, EveryPieceShowsAsTheCanvasHoldsIt) {
    QImage striped(60, 30, QImage::Format_RGB32);  // a decoder's opaque picture, with key pixels
    striped.fill(QColor(0x20, 0x80, 0x40));
    for (int y = 0; y < 30; ++y) {
        striped.setPixel(y % 60, y, key);
        striped.setPixel(59, y, key);
    }
    QImage indexed = striped.convertToFormat(QImage::Format_Indexed8);
    const QImage halfBlue = filled({40, 20}, qRgba(0, 0, 0xFF, 0x80));
    const QImage pieces[] = {striped, indexed, halfBlue};
    for (const bool layered : {false, true}) {
        for (const QImage& piece : pieces) {
            ASSERT_TRUE(dialog.setCanvasSize(200, 100));
            dialog.drawPiece(piece, 30, 40);
            dialog.drawPiece(piece, 190, 90);  // clipped
            blender.setAlpha(layered ? 200 : 255);
            const QImage shot = grab();
            const QImage canvas = dialog.canvas();
            for (int y = 0; y < 100; ++y) {
                for (int x = 0; x < 200; ++x) {
                    const QRgb drawn = canvas.pixel(x, y);
                    const bool isKey = (drawn & 0xFFFFFF) == (key & 0xFFFFFF);
                    const QRgb got = shot.pixel(100 + x, 100 + y);
                    if (isKey) {
                        ASSERT_EQ(got, layered ? red : RemoteSetupDialog::unlayeredBackground)
                            << piece.format() << " at " << x << "," << y;
                    } else if (!layered) {
                        ASSERT_EQ(got, drawn | 0xFF000000) << piece.format() << " at " << x << "," << y;
                    } else {
                        ASSERT_NEAR(qBlue(got), blended(qBlue(drawn), 0), 1) << x << "," << y;
                        ASSERT_NEAR(qRed(got), blended(qRed(drawn), 255), 1) << x << "," << y;
                    }
                }
            }
        }
    }
}

// Counts the dialog's paints and the area each covered.
class PaintCounter final : public QObject {
public:
    std::vector<QRegion> painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

// A recorder draws its menu in many small pieces: those drawn before the UI thread next runs
// its events are shown together, by one paint.
TEST_F(RemoteSetupPaintTest, PiecesDrawnTogetherAreShownByOnePaint) {
    blender.setAlpha(255);
    QCoreApplication::processEvents();
    PaintCounter counter;
    dialog.installEventFilter(&counter);
    QRegion drawn;
    for (int y = 0; y < 100; y += 10) {
        for (int x = 0; x < 200; x += 10) {
            dialog.drawPiece(filled({10, 10}, blue), x, y);
            drawn += QRect(x, y, 10, 10);
        }
    }
    QElapsedTimer guard;  // a hang guard only: the paint is waited for as an event
    guard.start();
    while (counter.painted.empty() && guard.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_EQ(counter.painted.size(), 1u);
    EXPECT_TRUE(counter.painted.front().contains(drawn.boundingRect()));
    dialog.removeEventFilter(&counter);
}

}  // namespace
}  // namespace velmora

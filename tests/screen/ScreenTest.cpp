/*
 * Checks the Screen's tile geometry, paging, marking, colours, picture gating, time texts, resets,
 * swaps and notes through its public calls. A test builds a Screen with make(), puts tiles into a
 * known state, and then compares tile states, recorded rectangles or pixels of a copied frame.
 * Pixel checks rely on the fixture's distinct colours and on a picture whose fill turns into pure
 * green, so one pixel tells a picture from a background. Tiles count from 0, and the selected
 * camera decides which page of them is visible.
 */
#include <QFontMetrics>
#include <QGuiApplication>

#include "screen/TimePatterns.h"
#include "tests/screen/ScreenFixture.h"

namespace screen {
namespace {

using testing::OwnedPicture;
using testing::ScreenFixture;
namespace colours = testing;

// Walks all tiles, not just those below the camera count, so unused tiles on the last page are
// listed too. The result ascends, which lets it be compared directly with range().
std::vector<int> visibleTiles(const Screen& screen) {
    std::vector<int> visible;
    for (int i = 0; i < Screen::tileCount; ++i) {
        if (screen.tile(i).isVisible()) {
            visible.push_back(i);
        }
    }
    return visible;
}

// Both ends are included: range(16, 31) gives 16 values. It is empty when last is below first.
std::vector<int> range(int first, int last) {
    std::vector<int> values;
    for (int i = first; i <= last; ++i)
        values.push_back(i);
    return values;
}

using ScreenLayoutTest = ScreenFixture;

// An outline reaches one pixel past its rectangle's width and height, which is why the last column
// and row are a pixel smaller: tile 1 starts at 400 and is 399 wide, so its right line falls on
// 799. Tile 0's right line falls on 0 + 400, the same column as tile 1's left line.
TEST_F(ScreenLayoutTest, EightHundredBySixHundredInLayoutOne) {
    make(QSize(800, 600), 4, 1);
    EXPECT_EQ(screen->tile(0).rect(), QRect(0, 0, 400, 300));
    EXPECT_EQ(screen->tile(1).rect(), QRect(400, 0, 399, 300));
    EXPECT_EQ(screen->tile(2).rect(), QRect(0, 300, 400, 299));
    EXPECT_EQ(screen->tile(3).rect(), QRect(400, 300, 399, 299));
    // The outlines share lines and the last ones end on the frame's last pixel.
    const QImage image = frame();
    EXPECT_EQ(image.pixel(799, 599), colours::border);
    EXPECT_EQ(image.pixel(400, 150), colours::border);
}

// Layout 3 shows 16 tiles a page, so camera 20 is on page 20 / 16 = 1, which starts at tile 16.
// Selecting also moves the mark from tile 0 to tile 20.
TEST_F(ScreenLayoutTest, SelectingOnAnotherPageShowsThatPage) {
    make(QSize(640, 480), 64, 3);
    EXPECT_EQ(visibleTiles(*screen), range(0, 15));
    screen->selectCamera(20);
    EXPECT_EQ(visibleTiles(*screen), range(16, 31));
    EXPECT_EQ(screen->selected(), 20);
    EXPECT_TRUE(screen->tile(20).state().marked);
    EXPECT_FALSE(screen->tile(0).state().marked);
}

TEST_F(ScreenLayoutTest, LayoutNineIsFourByFour) {
    make(QSize(640, 480), 64, 9, 20);
    EXPECT_EQ(visibleTiles(*screen), range(16, 31));
    // Tile 21 is the sixth on the page starting at 16, so it sits in column 1, row 1 of a grid
    // with 160x120 cells. Layout 3 must give the same rectangle.
    EXPECT_EQ(screen->tile(21).rect(), QRect(160, 120, 160, 120));
    make(QSize(640, 480), 64, 3, 20);
    EXPECT_EQ(screen->tile(21).rect(), QRect(160, 120, 160, 120));
}

// Layout 6 is 7x7, so the second page runs from 49 to 97 although the cameras end at 63. The tiles
// from 64 on must show neither texts nor anything left from the green pictures that page one drew
// in the same frame area.
TEST_F(ScreenLayoutTest, SecondPageOfLayoutSixShowsUnusedTilesAsBackground) {
    make(QSize(700, 700), 64, 6);
    // Page one full of pictures, then the second page.
    OwnedPicture picture(16, 16);
    picture.fill(145, 54, 34);  // green
    for (int i = 0; i < 49; ++i) {
        connectVideo(i);
        screen->drawCameraImage(i, picture.planes());
    }
    EXPECT_EQ(pixel(centre(48)), 0xFF00FF00u);
    screen->selectCamera(50);
    EXPECT_EQ(visibleTiles(*screen), range(49, 97));
    // The first unused tile, one in the middle and the last one of the page.
    for (int i : {64, 80, 97}) {
        const CameraLayer::State state = screen->tile(i).state();
        EXPECT_EQ(state.status, 0);
        EXPECT_FALSE(state.titleVisible || state.timeVisible || state.disconnectedVisible ||
                     state.connectingVisible);
        EXPECT_EQ(pixel(centre(i)), colours::background) << i;
        EXPECT_EQ(pixel(screen->tile(i).rect().topLeft()), colours::border) << i;
    }
    // The last real camera keeps status 1, which separates it from the unused tiles with status 0.
    EXPECT_EQ(screen->tile(63).state().status, 1);
}

// Lowering the count to 16 puts tile 20 back to the unused status 0. A count of 65 is ignored and
// leaves 64 in force, and with 64 cameras the highest index that can be selected is 63.
TEST_F(ScreenLayoutTest, CameraCountAboveSixtyFourChangesNothing) {
    make(QSize(640, 480), 64, 3);
    screen->setCameraCount(16);
    EXPECT_EQ(screen->tile(20).state().status, 0);
    screen->setCameraCount(64);
    EXPECT_EQ(screen->cameraCount(), 64);
    screen->setCameraCount(65);
    EXPECT_EQ(screen->cameraCount(), 64);
    screen->selectCamera(63);
    EXPECT_EQ(screen->selected(), 63);
    screen->selectCamera(64);
    EXPECT_EQ(screen->selected(), 63);
}

// Eight columns do not fit into 5 pixels, nor eight rows into 3, so tiles without any area occur.
// Drawing, an empty frame and a null presenter must all be survived; the one value compared is the
// frame size after the last resize.
TEST_F(ScreenLayoutTest, FrameSmallerThanTheGridDrawsNothingOutside) {
    make(QSize(5, 3), 64, 7);
    OwnedPicture picture(16, 16);
    picture.fill(145, 54, 34);
    connectVideo(0);
    screen->drawCameraImage(0, picture.planes());
    screen->resize(QSize(0, 0), nullptr);
    screen->resize(QSize(9, 9), nullptr);
    screen->setLayout(0);
    EXPECT_EQ(frame().size(), QSize(9, 9));
}

TEST_F(ScreenLayoutTest, CameraAtAnswersTheVisibleTileUnderThePoint) {
    make(QSize(800, 600), 8, 1);
    EXPECT_EQ(screen->cameraAt(QPoint(450, 350)), 3);
    // Row 299 is the last one of tile 1, whose rectangle covers y 0 to 299, and column 400 is its
    // first.
    EXPECT_EQ(screen->cameraAt(QPoint(400, 299)), 1);
    screen->selectCamera(5);
    // Selecting camera 5 turns to the page with tiles 4 to 7, so the same point now hits 7 instead
    // of 3.
    EXPECT_EQ(screen->cameraAt(QPoint(450, 350)), 7);
    EXPECT_EQ(screen->cameraAt(QPoint(900, 10)), -1);
}

using ScreenMarkingTest = ScreenFixture;

TEST_F(ScreenMarkingTest, MarkingOneTileUnmarksTheOthersAcrossTheRing) {
    make(QSize(640, 480), 16, 3);
    EXPECT_TRUE(screen->tile(0).state().marked);
    screen->markCamera(9);
    for (int i = 0; i < Screen::tileCount; ++i) {
        EXPECT_EQ(screen->tile(i).state().marked, i == 9) << i;
    }
    // One pixel in from the corner lies just inside the outline, where the mark's border is drawn;
    // the corner itself belongs to the ordinary border.
    EXPECT_EQ(pixel(screen->tile(9).rect().topLeft() + QPoint(1, 1)), colours::markedBorder);
    EXPECT_EQ(pixel(screen->tile(0).rect().topLeft() + QPoint(1, 1)), colours::background);
    screen->markCamera(97);  // the walk wraps round from the last tile
    EXPECT_FALSE(screen->tile(9).state().marked);
    screen->unmarkAll();
    EXPECT_TRUE(screen->tile(97).state().marked) << "unmarkAll stops at the camera count";
    // Marking visits every tile, so it also clears 97, which unmarkAll leaves alone because only
    // 16 cameras are set. Tile 3 is below the count, so the next unmarkAll leaves nothing marked.
    screen->markCamera(3);
    screen->unmarkAll();
    for (int i = 0; i < Screen::tileCount; ++i) {
        EXPECT_FALSE(screen->tile(i).state().marked) << i;
    }
}

// Gives each tile a different condition and reads them all from one frame: tile 0 is marked as the
// default selection, 1 is covert, 2 has status 3 and 3 has the drag over it.
TEST_F(ScreenMarkingTest, BackgroundBorderAndDragColours) {
    make(QSize(400, 400), 4, 1);
    connectVideo(1);
    screen->setCovert(1, 1);
    screen->setCameraStatus(3, 2);
    screen->setDragOver(3);
    const QImage image = frame();
    EXPECT_EQ(image.pixel(centre(0)), colours::background);
    EXPECT_EQ(image.pixel(centre(1)), colours::covertBackground);
    EXPECT_EQ(image.pixel(centre(2)), colours::lossBackground);
    EXPECT_EQ(image.pixel(screen->tile(0).rect().topLeft()), colours::border);
    EXPECT_EQ(image.pixel(screen->tile(0).rect().topLeft() + QPoint(1, 1)), colours::markedBorder);
    EXPECT_EQ(image.pixel(screen->tile(3).rect().topLeft() + QPoint(1, 1)), colours::dragBorder);
    EXPECT_EQ(image.pixel(screen->tile(1).rect().topLeft() + QPoint(1, 1)), colours::background);
    screen->clearDragOver();
    EXPECT_EQ(pixel(screen->tile(3).rect().topLeft() + QPoint(1, 1)), colours::background);
    screen->setDragHover(true);
    // The hover border runs along the edge of the whole frame, here its right column and bottom
    // row. Switching it off must bring back the tile outlines it covered.
    EXPECT_EQ(pixel(QPoint(399, 100)), colours::dragBorder);
    EXPECT_EQ(pixel(QPoint(100, 399)), colours::dragBorder);
    screen->setDragHover(false);
    EXPECT_EQ(pixel(QPoint(399, 100)), colours::border);
}

// One combination of tile settings and whether a picture may appear under it.
struct Gate {
    int status, connection, covert;
    bool drawn;
};

class DrawCameraImageGateTest : public ScreenFixture, public ::testing::WithParamInterface<Gate> {};

TEST_P(DrawCameraImageGateTest, PicturesOnlyForConnectedVisibleUncovertVideo) {
    const Gate& gate = GetParam();
    make(QSize(320, 240), 8, 1);
    screen->setCameraStatus(gate.status, 1);
    screen->setConnectionState(gate.connection, 1);
    screen->setCovert(gate.covert, 1);
    OwnedPicture picture(16, 16);
    picture.fill(145, 54, 34);
    screen->drawCameraImage(1, picture.planes());
    // Comparing the two booleans checks both directions: green must appear when the gate is open
    // and must be absent when it is closed.
    EXPECT_EQ(pixel(centre(1)) == 0xFF00FF00u, gate.drawn);
    EXPECT_EQ(screen->tile(1).state().pictureShown, gate.drawn);
    screen->drawCameraImage(5, picture.planes());  // on another page: not visible
    EXPECT_FALSE(screen->tile(5).state().pictureShown);
}

// The first row is the one that draws. Each other row changes a single field of it, so a failing
// row names the condition that was not respected.
INSTANTIATE_TEST_SUITE_P(Gates, DrawCameraImageGateTest,
                         ::testing::Values(Gate{2, 3, 0, true}, Gate{1, 3, 0, false}, Gate{3, 3, 0, false},
                                           Gate{2, 2, 0, false}, Gate{2, 0, 0, false}, Gate{2, 3, 1, false},
                                           Gate{2, 3, 2, false}));

using ScreenTimeTest = ScreenFixture;

TEST_F(ScreenTimeTest, DateOnlyOnTilesWiderThanOneHundredForty) {
    const foundation::DateTime time(2024, 3, 5, 12, 34, 56);
    // With one tile, its width is the frame width minus 1: a 141 pixel frame gives a 140 pixel
    // tile with the time alone, and 142 gives 141, just enough for the date as well.
    for (const auto& [frameWidth, text] :
         {std::pair{141, "12:34:56"}, std::pair{142, "2024-03-05 12:34:56"}}) {
        make(QSize(frameWidth, 100), 1, 0);
        ASSERT_EQ(screen->tile(0).rect().width(), frameWidth - 1);
        screen->setCameraTime(time, 0);
        EXPECT_EQ(screen->tile(0).state().timeText.toStdString(), text);
    }
    TimePatterns::set("%d/%m/%y", "%H.%M");
    screen->setCameraTime(time, 0);
    EXPECT_EQ(screen->tile(0).state().timeText.toStdString(), "05/03/24 12.34");
    // The patterns are shared beyond this Screen, so the ones the loop expected are put back;
    // otherwise later tests would get the changed format.
    TimePatterns::set("%Y-%m-%d", "%H:%M:%S");
    screen->setCameraTime(foundation::DateTime::unset(), 0);
    EXPECT_TRUE(screen->tile(0).state().timeText.isEmpty());
}

TEST_F(ScreenTimeTest, CovertLevelOneRepaintsTheTimeAndLevelTwoHidesIt) {
    make(QSize(640, 480), 4, 1);
    connectVideo(2);
    screen->setCameraTitle(2, QStringLiteral("Gate"));
    screen->setPtzAvailable(true, 2);
    screen->setCovert(1, 2);
    // Drops the rectangles recorded during setup, so that what follows comes from the time change
    // alone: exactly one update, covering the whole tile.
    presenter.clear();
    screen->setCameraTime(foundation::DateTime(2024, 1, 1, 0, 0, 1), 2);
    EXPECT_EQ(presenter.rects(), std::vector<QRect>{screen->tile(2).rect()});
    CameraLayer::State state = screen->tile(2).state();
    EXPECT_TRUE(state.timeVisible && state.ptzVisible && state.titleVisible);
    EXPECT_EQ(state.titleText, QStringLiteral("Gate"));
    OwnedPicture picture(16, 16);
    picture.fill(145, 54, 34);
    screen->drawCameraImage(2, picture.planes());
    // Covert level 1 still refuses the picture, although the tile is connected and keeps its title
    // and time.
    EXPECT_EQ(pixel(centre(2)), colours::covertBackground);

    screen->setCovert(2, 2);
    state = screen->tile(2).state();
    EXPECT_FALSE(state.timeVisible || state.ptzVisible);
    // At level 2 the title gives way to the tile's number counted from 1, so tile 2 shows 3. With
    // the time hidden, a new time must not cause any update.
    EXPECT_EQ(state.titleText, QStringLiteral("3"));
    presenter.clear();
    screen->setCameraTime(foundation::DateTime(2024, 1, 1, 0, 0, 2), 2);
    EXPECT_TRUE(presenter.rects().empty());
}

// The flags to reset with, followed by the values the tile must have afterwards.
struct ResetCase {
    int flags;
    int status, connection, covert;
    bool ptz, voice;
    const char* title;
};

class ResetFlagsTest : public ScreenFixture, public ::testing::WithParamInterface<ResetCase> {};

// First moves every compared field away from its default, so that a field which is reset can be
// told from one which is left alone. With 0x01, for example, status falls from 2 to 1 while
// connection stays 3 and the title stays Yard.
TEST_P(ResetFlagsTest, EachFlagResetsItsField) {
    const ResetCase& c = GetParam();
    make(QSize(320, 240), 4, 1);
    connectVideo(2);
    screen->setCovert(1, 2);
    screen->setPtzAvailable(true, 2);
    screen->setVoiceAvailable(true, 2);
    screen->setCameraTitle(2, QStringLiteral("Yard"));
    screen->resetCamera(c.flags, 2);
    const CameraLayer::State state = screen->tile(2).state();
    EXPECT_EQ(state.status, c.status);
    EXPECT_EQ(state.connectionState, c.connection);
    EXPECT_EQ(state.covert, c.covert);
    EXPECT_EQ(state.ptzAvailable, c.ptz);
    EXPECT_EQ(state.voiceAvailable, c.voice);
    EXPECT_EQ(state.title.toStdString(), c.title);
    EXPECT_TRUE(state.time.isUnset());
}

// The first six rows set one flag each. The last combines them, 0x07 + 0x70 = 0x77, and expects
// all the defaults together, including the title 3 for tile 2.
INSTANTIATE_TEST_SUITE_P(Flags, ResetFlagsTest,
                         ::testing::Values(ResetCase{0x01, 1, 3, 1, true, true, "Yard"},
                                           ResetCase{0x02, 2, 0, 1, true, true, "Yard"},
                                           ResetCase{0x04, 2, 3, 0, true, true, "Yard"},
                                           ResetCase{0x10, 2, 3, 1, false, true, "Yard"},
                                           ResetCase{0x20, 2, 3, 1, true, false, "Yard"},
                                           ResetCase{0x40, 2, 3, 1, true, true, "3"},
                                           ResetCase{0x77, 1, 0, 0, false, false, "3"}));

TEST_F(ScreenFixture, SwapExchangesStatesAndRefreshesBoth) {
    make(QSize(320, 240), 4, 1);
    connectVideo(0);
    screen->setCameraTitle(0, QStringLiteral("A"));
    screen->setCameraTitle(3, QStringLiteral("B"));
    screen->setConnectionState(2, 3);
    screen->swapCameras(0, 3);
    EXPECT_EQ(screen->cameraTitle(0), QStringLiteral("B"));
    EXPECT_EQ(screen->cameraTitle(3), QStringLiteral("A"));
    EXPECT_EQ(screen->tile(3).state().status, 2);
    // The connecting display follows the state: connection state 2 was set on tile 3 and must now
    // show on tile 0 only.
    EXPECT_TRUE(screen->tile(0).state().connectingVisible);
    EXPECT_FALSE(screen->tile(3).state().connectingVisible);
    // With 4 cameras the last valid index is 3, so this swap is refused as a whole and tile 0
    // keeps its title.
    screen->swapCameras(0, 4);  // beyond the camera count
    EXPECT_EQ(screen->cameraTitle(0), QStringLiteral("B"));
}

TEST_F(ScreenFixture, ResizeKeepsTheLayoutAndRefreshesEveryTile) {
    make(QSize(320, 240), 4, 1);
    testing::RecordingPresenter other;
    screen->resize(QSize(640, 480), &other);
    EXPECT_EQ(screen->tile(3).rect(), QRect(320, 240, 319, 239));
    // The presenter passed to resize takes over the updates, and the last one it receives covers
    // the whole new frame.
    EXPECT_EQ(other.rects().back(), QRect(0, 0, 640, 480));
    EXPECT_EQ(pixel(QPoint(639, 479)), colours::border);
}

}  // namespace
}  // namespace screen

namespace screen::testing {
namespace {

// Why a tile waits is a sentence or two: on a small tile it goes on in the lines the tile holds
// (the last one elided when more follows) and never reaches past the tile's border. The pixels
// the note changes, against the same tile without it, tell where it was drawn.
TEST_F(ScreenFixture, ATilesNoteWrapsInsideTheTile) {
    const QString note = QStringLiteral("No remote site is running at this address. Trying again shortly.");
    struct Case {
        QSize size;
        int layout;
        bool filled;  // the note is longer than the tile holds
    };
    // Tile 9 lies inside the grid in all three cases, at 160x120, 80x60 and 40x30 pixels, so text
    // running over its border would change a neighbour's pixels instead of being cut off by the
    // frame.
    for (const Case& c :
         {Case{QSize(640, 480), 3, false}, Case{QSize(640, 480), 7, true}, Case{QSize(320, 240), 7, true}}) {
        make(c.size, 64, c.layout);
        const int n = 9;
        screen->setConnectionState(CameraLayer::kDisconnected, n);
        const QImage without = frame();
        screen->setCameraNote(n, note);
        const QImage with = frame();
        const QRect tile = screen->tile(n).rect();
        const std::string where = std::to_string(tile.width()) + "x" + std::to_string(tile.height());
        // Leaves out the outline: a note pixel on the border already counts as outside.
        const QRect inside = tile.adjusted(1, 1, -1, -1);
        // These starting values leave bottom below top when no pixel differs, which the assertion
        // after the loops reports as a note that was not drawn.
        int top = with.height(), bottom = -1, outside = 0;
        for (int y = 0; y < with.height(); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                if (with.pixel(x, y) == without.pixel(x, y))
                    continue;
                if (!inside.contains(x, y))
                    ++outside;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        EXPECT_EQ(outside, 0) << where;
        ASSERT_GE(bottom, top) << where << ": the note drew nothing";
        const int spacing = QFontMetrics(screen->context().font()).lineSpacing();
        // Leading is needed between lines but not after the last one, so it is added back before
        // dividing. With a height of 60, a spacing of 15 and a leading of 1, that is 57 / 15 = 3
        // lines.
        const int lines = (tile.height() - 4 + QFontMetrics(screen->context().font()).leading()) / spacing;
        if (c.filled) {
            // A note that fills the tile must reach its last line: with 3 lines at a spacing of
            // 15, the changed rows must span more than 30 pixels.
            EXPECT_GT(bottom - top, (std::max(lines, 1) - 1) * spacing) << where << ", " << lines << " lines";
        }
        // Where two lines fit, a span above one line spacing proves that the text wrapped, also in
        // the case where the note does not fill the tile.
        if (lines >= 2) {
            EXPECT_GT(bottom - top, spacing) << where << ": one line only";
        }
    }
}

}  // namespace
}  // namespace screen::testing

/*
 * Drives the image, colour, check and radio buttons with simulated mouse input and checks two
 * results: the commands their parent receives and the pixels they show. Input goes to the parent's
 * window rather than to the button, so Qt's own hit testing, hover and mouse grab take part. Each
 * visual state has its own flat colour, which lets one pixel tell which state was drawn. The last
 * tests cover the shared drawing helpers and the timer. Tests that send input must show the parent
 * first, because its window handle receives the events.
 */
#include <QPainter>
#include <QTimerEvent>

#include "app/ui/Buttons.h"
#include "platform/qt/Timer.h"
#include "tests/app/ControlsTestSupport.h"

namespace app {
namespace {

using testing::FakeTimers;
using testing::inWindow;
using testing::RecordingParent;
using testing::solidImage;

constexpr QRgb normalColour = 0xFF102030;
constexpr QRgb hoverColour = 0xFF405060;
constexpr QRgb pressedColour = 0xFF708090;
constexpr QRgb disabledColour = 0xFFA0B0C0;

// Four images of one size, one for each button state. style() hands out the addresses of these
// members, so the object has to outlive the use of the style it returns.
struct ButtonImages {
    QImage normal = solidImage(40, 20, normalColour);
    QImage hover = solidImage(40, 20, hoverColour);
    QImage pressed = solidImage(40, 20, pressedColour);
    QImage disabled = solidImage(40, 20, disabledColour);

    LnfStyle style() const {
        LnfStyle style;
        style.image(0) = &normal;
        style.image(1) = &hover;
        style.image(2) = &pressed;
        style.image(3) = &disabled;
        return style;
    }
};

// Renders the control afresh and reads its middle pixel. With flat state images that pixel
// identifies the state, without depending on the edges.
QRgb centreOf(QWidget& control) {
    const QImage shown = control.grab().toImage();
    return shown.pixel(shown.width() / 2, shown.height() / 2);
}

// Member order matters here: the button is declared last and so destroyed first, while its parent,
// its images and the fake timers still exist. If the parent went first, it would delete a child
// that is a plain member and not on the heap.
struct ButtonTest : ::testing::Test {
    void SetUp() override {
        button.create(10, 10, &parent, 42, images.style());
        parent.showAndWait();
    }
    QWindow* window() { return parent.windowHandle(); }
    QPoint centre() { return inWindow(button, QPoint(20, 10)); }
    // Given in the button's own coordinates: (200, 100) lies well beyond its 40 by 20 area.
    QPoint outside() { return inWindow(button, QPoint(200, 100)); }

    FakeTimers timers;
    ButtonImages images;
    RecordingParent parent;
    ImageButton button;
};

TEST_F(ButtonTest, ClickPostsOneCommandDeliveredAfterTheRelease) {
    QTest::mousePress(window(), Qt::LeftButton, {}, centre());
    EXPECT_TRUE(button.isPressed());
    EXPECT_EQ(parent.commands(), 0) << "nothing on press";
    QTest::mouseRelease(window(), Qt::LeftButton, {}, centre());
    // No event loop is run here by the test itself; the posted command has arrived by the time
    // mouseRelease returns.
    ASSERT_EQ(parent.delivered.size(), 1u);
    const testing::Delivered& click = parent.delivered[0];
    EXPECT_TRUE(click.command);
    EXPECT_EQ(click.id, 42);
    EXPECT_EQ(click.code, 0);
    EXPECT_EQ(click.sender, &button);
    EXPECT_FALSE(click.duringInput) << "posted, so the event loop delivers it after the release";
    EXPECT_FALSE(button.isPressed());
}

// The ticks count as the clicks, and the release adds a command just when no tick came before it.
// So 0 ticks give 1 command, 1 tick gives 1 and 4 ticks give 4: a short press on a repeating
// button still acts as one click.
TEST_F(ButtonTest, HeldRepeatButtonPostsPerTickAndNoneOnRelease) {
    struct Case {
        int ticks;
        int commands;
    };
    for (const Case& each : {Case{0, 1}, Case{1, 1}, Case{4, 4}}) {
        parent.delivered.clear();
        button.setRepeatInterval(50);
        QTest::mousePress(window(), Qt::LeftButton, {}, centre());
        ASSERT_FALSE(timers.made.empty());
        // Looked up again after the press in each case, as the newest timer made is the one that
        // drives the repeat.
        testing::FakeTimer* timer = timers.made.back();
        EXPECT_EQ(timer->interval, 50);
        EXPECT_EQ(timer->id(), 256);
        for (int tick = 0; tick < each.ticks; ++tick) {
            ASSERT_TRUE(timer->tick());
        }
        // Delivers what the ticks posted while the button is still held, before the release can
        // influence the count.
        QCoreApplication::processEvents();
        QTest::mouseRelease(window(), Qt::LeftButton, {}, centre());
        EXPECT_EQ(parent.commands(), each.commands) << each.ticks << " ticks";
        EXPECT_FALSE(timer->isActive()) << "the release stops the repeat";
        EXPECT_FALSE(button.isPressed());
    }
}

TEST_F(ButtonTest, PressMovedOffAndReleasedElsewherePostsNothing) {
    // An interval of 0 is a plain button without repeat. The timer check is limited to 50, since
    // the plain button has no repeat to stop.
    for (const int repeat : {0, 50}) {
        parent.delivered.clear();
        button.setRepeatInterval(repeat);
        // The previous pass left the pointer outside, so it is brought back over the button before
        // the press.
        QTest::mouseMove(window(), centre());
        QTest::mousePress(window(), Qt::LeftButton, {}, centre());
        QTest::mouseMove(window(), outside());
        EXPECT_FALSE(button.isPressed()) << "leaving cancels the click";
        QTest::mouseRelease(window(), Qt::LeftButton, {}, outside());
        EXPECT_EQ(parent.commands(), 0) << "repeat " << repeat;
        if (repeat > 0) {
            EXPECT_FALSE(timers.made.back()->isActive());
        }
    }
}

TEST_F(ButtonTest, SendOnPressSendsDuringThePressWhileShownPressed) {
    // In this mode the parent handles the command inside the press itself. The button must look
    // pressed during that call, but is already unpressed when mousePress returns, so the later
    // move and release have nothing left to finish.
    button.setSendOnPress(true);
    QTest::mousePress(window(), Qt::LeftButton, {}, centre());
    ASSERT_EQ(parent.delivered.size(), 1u);
    EXPECT_TRUE(parent.delivered[0].duringInput) << "sent, not posted";
    // The picture recorded at delivery, not one taken now: a fresh grab would come after the
    // pressed state has ended.
    const QImage& shown = parent.delivered[0].shown;
    EXPECT_EQ(shown.pixel(20, 10), pressedColour);
    EXPECT_FALSE(button.isPressed());
    QTest::mouseMove(window(), outside());
    QTest::mouseRelease(window(), Qt::LeftButton, {}, outside());
    EXPECT_EQ(parent.commands(), 1) << "nothing more on release";
}

// The second press of a double click counts as a click of its own. If the button ignored
// double-click events, quick clicking would lose commands and the count would be 1.
TEST_F(ButtonTest, DoubleClickPostsTwoCommands) {
    QTest::mouseDClick(window(), Qt::LeftButton, {}, centre());
    QTest::mouseRelease(window(), Qt::LeftButton, {}, centre());
    EXPECT_EQ(parent.commands(), 2);
}

TEST_F(ButtonTest, StatesPaintTheirImagesAndDisabledPostsNothing) {
    EXPECT_EQ(centreOf(button), normalColour);
    // Qt drops a move to where the pointer already is, so it starts elsewhere.
    QTest::mouseMove(window(), outside());
    QTest::mouseMove(window(), centre());
    EXPECT_TRUE(button.isHover());
    EXPECT_EQ(centreOf(button), hoverColour);
    QTest::mousePress(window(), Qt::LeftButton, {}, centre());
    EXPECT_EQ(centreOf(button), pressedColour);
    QTest::mouseRelease(window(), Qt::LeftButton, {}, centre());
    // Drops the command of the click just made, so the count of 0 below speaks for the disabled
    // button alone.
    parent.delivered.clear();

    button.setEnabled(false);
    EXPECT_EQ(centreOf(button), disabledColour);
    QTest::mouseClick(window(), Qt::LeftButton, {}, centre());
    EXPECT_EQ(parent.commands(), 0);
}

// The button keeps its own set of style entries from create(), so neither swapping an entry nor
// resetting the whole style reaches it. The red image itself stays alive and unchanged throughout,
// so this does not show that an image may be destroyed while a button uses it.
TEST(ImageButtonStyle, StyleChangedByItsOwnerAfterCreateLeavesTheButtonAlone) {
    RecordingParent parent;
    const QImage red = solidImage(10, 10, 0xFFFF0000);
    const QImage blue = solidImage(10, 10, 0xFF0000FF);
    LnfStyle style;
    style.image(0) = &red;
    ImageButton button;
    button.create(0, 0, &parent, 1, style);
    style.image(0) = &blue;
    style = LnfStyle();
    EXPECT_EQ(button.grab().toImage().pixel(5, 5), 0xFFFF0000u);
}

TEST(CheckButtons, CheckButtonShowsPressedWhileChecked) {
    ButtonImages images;
    RecordingParent parent;
    ImageCheckButton button;
    button.create(0, 0, &parent, 3, images.style());
    parent.showAndWait();
    // Setting the check from code posts nothing: the two setChecked calls and the one click below
    // add up to a single command.
    button.setChecked(true);
    EXPECT_EQ(centreOf(button), pressedColour);
    // Enters and then leaves the button, since it is the leaving that could wrongly put back the
    // normal image.
    QTest::mouseMove(parent.windowHandle(), inWindow(button, {30, 10}));
    QTest::mouseMove(parent.windowHandle(), QPoint(300, 200));
    EXPECT_EQ(centreOf(button), pressedColour) << "leaving keeps a checked button pressed";
    button.setChecked(false);
    EXPECT_EQ(centreOf(button), normalColour);

    QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, inWindow(button, {20, 10}));
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(parent.commands(), 1);
    EXPECT_EQ(centreOf(button), pressedColour);
}

// The radio kinds differ only in their drawing: each is made as its own kind is, showing the
// image buttons' colours for its states.
struct RadioLooks {
    ButtonImages images;
    // Filled by a lambda called on the spot, using the image buttons' colours in the same slots 0
    // to 3. That lets one typed test compare both kinds against the same constants.
    LnfStyle colours = [] {
        LnfStyle style;
        style.color(0) = normalColour;
        style.color(1) = hoverColour;
        style.color(2) = pressedColour;
        style.color(3) = disabledColour;
        return style;
    }();

    void create(ImageRadioButton& button, int x, QWidget* parent, int id) {
        button.create(x, 0, parent, id, images.style());
    }
    // The colour kind has no image to take its size from, so 40 by 20 is passed here. It matches
    // the images, which keeps the click points valid for both overloads.
    void create(ColorRadioButton& button, int x, QWidget* parent, int id) {
        button.create(x, 0, 40, 20, parent, id, colours);
    }
};

template <class Radio>
class RadioButtons : public ::testing::Test {};
using RadioKinds = ::testing::Types<ImageRadioButton, ColorRadioButton>;
// Runs the typed test once for each radio kind; the create() overload is picked by the type of the
// button.
TYPED_TEST_SUITE(RadioButtons, RadioKinds);

TYPED_TEST(RadioButtons, RingOfFiveKeepsOneCheckedAndTheCheckedOneIgnoresClicks) {
    RadioLooks looks;
    RecordingParent parent;
    std::vector<std::unique_ptr<TypeParam>> ring;
    for (int i = 0; i < 5; ++i) {
        ring.push_back(std::make_unique<TypeParam>());
        // Steps of 50 leave a gap of 10 between buttons 40 wide, so a click at (20, 10) hits
        // exactly one of them.
        looks.create(*ring.back(), i * 50, &parent, 100 + i);
    }
    // Linking needs a second loop because a button's successor must exist first. The last one
    // wraps round, (4 + 1) % 5 = 0, which closes the ring. The links are raw pointers; the vector
    // owns the buttons.
    for (int i = 0; i < 5; ++i) {
        ring[i]->setNext(ring[(i + 1) % 5].get());
    }
    parent.showAndWait();
    ring[0]->setChecked(true);
    auto checkedCount = [&] {
        int count = 0;
        for (const auto& button : ring) {
            count += button->isChecked() ? 1 : 0;
        }
        return count;
    };
    // Member 0 starts checked and the order never clicks the member that is checked at that
    // moment, so five clicks give five commands. The order jumps both ways, so unchecking has to
    // work all round the ring.
    for (const int clicked : {3, 1, 4, 0, 2}) {
        QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, inWindow(*ring[clicked], {20, 10}));
        EXPECT_TRUE(ring[clicked]->isChecked());
        EXPECT_EQ(checkedCount(), 1) << "after " << clicked;
    }
    EXPECT_EQ(parent.commands(), 5);
    // Unlike a check button, a checked radio button does not toggle off, as that would leave the
    // ring with none checked.
    QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, inWindow(*ring[2], {20, 10}));
    EXPECT_EQ(parent.commands(), 5) << "clicking the checked member does nothing";
    EXPECT_TRUE(ring[2]->isChecked());
    QTest::mouseMove(parent.windowHandle(), QPoint(300, 200));
    EXPECT_EQ(centreOf(*ring[2]), pressedColour) << "leaving keeps the checked member pressed";
    EXPECT_EQ(centreOf(*ring[0]), normalColour);

    // A press left by moving off an unchecked member shows it unpressed again, and posts nothing.
    QTest::mouseMove(parent.windowHandle(), inWindow(*ring[1], {20, 10}));
    QTest::mousePress(parent.windowHandle(), Qt::LeftButton, {}, inWindow(*ring[1], {20, 10}));
    EXPECT_EQ(centreOf(*ring[1]), pressedColour);
    QTest::mouseMove(parent.windowHandle(), QPoint(300, 200));
    QTest::mouseRelease(parent.windowHandle(), Qt::LeftButton, {}, QPoint(300, 200));
    EXPECT_EQ(centreOf(*ring[1]), normalColour);
    EXPECT_FALSE(ring[1]->isChecked());
    EXPECT_EQ(parent.commands(), 5);

    // A chain ending in null is walked to its end.
    ring[4]->setNext(nullptr);
    // Member 2 is still checked. The walk starts at member 4, whose next is now null, so it ends
    // at once without reaching 2, and both stay checked. With the ring closed it would have gone
    // 0, 1, 2 and unchecked it.
    ring[4]->setChecked(true);
    EXPECT_EQ(checkedCount(), 2) << "members before the chain's start are not reached";
}

// The smallest ring: two buttons that point at each other. After the click the pointer still rests
// on the second one, so its colour also shows that checked takes precedence over hover.
TEST(CheckButtons, ColorRadioButtonsUncheckTheirRing) {
    RecordingParent parent;
    LnfStyle style;
    style.color(0) = 0xFF000080;
    style.color(2) = 0xFF008000;
    ColorRadioButton first;
    ColorRadioButton second;
    first.create(0, 0, 40, 20, &parent, 1, style);
    second.create(50, 0, 40, 20, &parent, 2, style);
    first.setNext(&second);
    second.setNext(&first);
    parent.showAndWait();
    first.setChecked(true);
    QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, inWindow(second, {20, 10}));
    EXPECT_TRUE(second.isChecked());
    EXPECT_FALSE(first.isChecked());
    EXPECT_EQ(centreOf(second), 0xFF008000u) << "checked shows the pressed background";
    EXPECT_EQ(centreOf(first), 0xFF000080u);
}

TEST(CheckButtons, CheckBoxTogglesAndPostsOnEachCompleteClick) {
    std::vector<QImage> images;
    // The red values run 10, 30, 50 up to 150, so a pixel tells which of the eight images was
    // drawn.
    for (int key = 0; key < 8; ++key) {
        images.push_back(solidImage(12, 12, qRgb(10 + key * 20, 0, 0)));
    }
    LnfStyle style;
    // Addresses are taken in a second loop, once the vector has stopped growing; a push_back that
    // reallocates would leave earlier pointers dangling.
    for (int key = 0; key < 8; ++key) {
        style.image(key) = &images[static_cast<std::size_t>(key)];
    }
    RecordingParent parent;
    ImageCheckBox box;
    box.create(0, 0, 100, 20, &parent, 9, style);
    parent.showAndWait();
    // Row 10 falls inside a 12-pixel image whether it is drawn at the top of the 20-pixel box or
    // centred in it.
    const QPoint inside = inWindow(box, {6, 10});
    auto imageShown = [&] { return box.grab().toImage().pixel(6, 10); };
    EXPECT_EQ(imageShown(), images[0].pixel(0, 0));
    QTest::mouseMove(parent.windowHandle(), inside);
    EXPECT_EQ(imageShown(), images[1].pixel(0, 0));
    QTest::mousePress(parent.windowHandle(), Qt::LeftButton, {}, inside);
    EXPECT_EQ(imageShown(), images[2].pixel(0, 0));
    QTest::mouseRelease(parent.windowHandle(), Qt::LeftButton, {}, inside);
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(imageShown(), images[5].pixel(0, 0)) << "checked hover";
    EXPECT_EQ(parent.commands(), 1);
    QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, inside);
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(parent.commands(), 2);

    QTest::mousePress(parent.windowHandle(), Qt::LeftButton, {}, inside);
    QTest::mouseMove(parent.windowHandle(), QPoint(300, 200));
    QTest::mouseRelease(parent.windowHandle(), Qt::LeftButton, {}, QPoint(300, 200));
    EXPECT_FALSE(box.isChecked()) << "a press taken away is no click";
    EXPECT_EQ(parent.commands(), 2);

    // The checked box uses slots of its own: hover was 5 above, and disabled is 7 here.
    box.setChecked(true);
    box.setEnabled(false);
    EXPECT_EQ(imageShown(), images[7].pixel(0, 0));
}

// The two colour conversions treat alpha differently. gdiColor discards the top byte and makes the
// colour opaque, so 0x12345678 becomes 0xFF345678 and a missing colour becomes black. gdiplusColor
// keeps the alpha, 0x12 in the example, so a missing colour paints nothing.
TEST(ControlBase, MissingColourFillsBlackOpaqueAndNothingTranslucent) {
    RecordingParent parent;
    LnfStyle style;  // no colours at all
    ColorButton button;
    button.create(0, 0, 20, 20, &parent, 1, style);
    QImage canvas = solidImage(20, 20, 0xFF00FF00);
    {
        // The inner scope ends the painter before the canvas is read or filled again.
        QPainter painter(&canvas);
        button.paint(painter);
    }
    EXPECT_EQ(canvas.pixel(10, 10), 0xFF00FF00u) << "the antialiased path leaves the pixels";
    canvas.fill(0xFF00FF00);
    {
        QPainter painter(&canvas);
        painter.fillRect(canvas.rect(), gdiColor(style.color(5)));
    }
    EXPECT_EQ(canvas.pixel(10, 10), 0xFF000000u) << "the opaque path fills black";
    EXPECT_EQ(gdiColor(0x12345678).rgba(), 0xFF345678u);
    EXPECT_EQ(gdiplusColor(0x12345678).alpha(), 0x12);
}

TEST(ControlBase, DrawBitmapCopiesStretchesAndShowsTransparencyMagenta) {
    QImage source(4, 2, QImage::Format_ARGB32);
    // Row 0 is red and row 1 green, rising by 60 per column, so a shifted, swapped or blended
    // pixel gives a different value. The last pixel of row 1 is then made fully transparent.
    for (int x = 0; x < 4; ++x) {
        source.setPixel(x, 0, qRgb(x * 60, 0, 0));
        source.setPixel(x, 1, qRgb(0, x * 60, 0));
    }
    source.setPixel(3, 1, 0x00000000);

    QImage canvas = solidImage(16, 8, 0xFF000000);
    {
        QPainter painter(&canvas);
        drawBitmap(painter, &source, QRect(2, 3, 4, 2));
    }
    // Column 3 is left out because its lower pixel is the transparent one, which lands at (2 + 3,
    // 3 + 1) = (5, 4) and is checked separately.
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(canvas.pixel(2 + x, 3), source.pixel(x, 0));
        EXPECT_EQ(canvas.pixel(2 + x, 4), source.pixel(x, 1));
    }
    EXPECT_EQ(canvas.pixel(5, 4), 0xFFFF00FFu) << "transparent comes out magenta";

    canvas.fill(0xFF000000);
    {
        QPainter painter(&canvas);
        // Smoothing is switched on beforehand to show that drawBitmap does not follow the
        // painter's hint. Enlarged four times, columns 0 to 3 must repeat source column 0, columns
        // 4 to 7 column 1, and so on, with no blended values between.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        drawBitmap(painter, &source, QRect(0, 0, 16, 8));
    }
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(canvas.pixel(x, 0), source.pixel(x / 4, 0)) << "stretched whole, no smoothing, x " << x;
    }
    EXPECT_EQ(canvas.pixel(15, 7), 0xFFFF00FFu);

    canvas.fill(0xFF123456);
    QPainter painter(&canvas);
    // Both kinds of missing image, a null pointer and an empty QImage, leave the canvas as it was.
    drawBitmap(painter, nullptr, canvas.rect());
    const QImage null;
    drawBitmap(painter, &null, canvas.rect());
    // This painter shares the scope with the check, so it is ended by hand before the pixel is
    // read.
    painter.end();
    EXPECT_EQ(canvas.pixel(0, 0), 0xFF123456u);
}

// Counts the timer events it receives.
class TimerWindow final : public QObject {
public:
    int events = 0;

protected:
    void timerEvent(QTimerEvent*) override { ++events; }
};

// Timers are stopped before a start, by destruction while running, and twice in a row. The zero
// count after destruction means something because the same window then does receive events from
// the second timer.
TEST(ControlBase, StoppingAStoppedTimerIsHarmlessAndDestroyingARunningOneStopsIt) {
    TimerWindow window;
    platform::Timer timer(256);
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    {
        platform::Timer running(258);
        ASSERT_TRUE(running.start(&window, 0));
        EXPECT_TRUE(running.isActive());
    }
    // A zero-interval timer fires on every pass of the loop; the destroyed one must not.
    for (int pass = 0; pass < 20; ++pass) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(window.events, 0);
    ASSERT_TRUE(timer.start(&window, 0));
    while (window.events == 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    timer.stop();
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    EXPECT_TRUE(ImageButton::registerWindowClass());
}

}  // namespace
}  // namespace app

/*
 * Checks which network records the setup dialog sends for key and mouse events. The fixture lays a
 * 200 by 100 dialog over a plain widget and hands it synthetic Qt events directly, so no real
 * keyboard or pointer takes part. What the dialog sends reaches RecordingInput, which turns each
 * NetworkInput into a five-number Sent. A test then takes the list and compares it with records
 * built by key() and mouse(). Taking empties the list, so a comparison covers only the events
 * since the previous take.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <memory>
#include <ostream>
#include <vector>

#include "control/qt/RemoteSetupDialog.h"
#include "tests/screen/WidgetsTestEnvironment.h"

namespace velmora {
namespace {

using network::NetworkInput;

// A record as the recorder reads it: device, action, then key code and character or button
// and position.
struct Sent {
    // For a key, a is the key code, b the character and c stays 0; for the mouse, a is the button
    // and b and c are x and y. Left pressed is thus {kKey, 0, 7, 0, 0}.
    int device, action, a, b, c;
    bool operator==(const Sent&) const = default;
};

// GoogleTest prints the records of a failed comparison with this. It must stay in the namespace of
// Sent, where argument-dependent lookup finds it; otherwise a mismatch shows as raw bytes.
std::ostream& operator<<(std::ostream& out, const Sent& s) {
    return out << (s.device == NetworkInput::kKey     ? "key "
                   : s.device == NetworkInput::kMouse ? "mouse "
                                                      : "? ")
               << s.action << " " << s.a << " " << s.b << " " << s.c;
}

// In the expectations below, action 0 is a key's press and 1 its release.
Sent key(int action, int code, int character) {
    return {NetworkInput::kKey, action, code, character, 0};
}

// Actions 2 and 3 are the press and the release; the left button goes as 1 and the right one as 3.
Sent mouse(int action, int button, int x, int y) {
    return {NetworkInput::kMouse, action, button, x, y};
}

// Stands in for the setup client and its logged-in session.
class RecordingInput final : public ISetupInput {
public:
    void sendNetworkInput(const NetworkInput& input) override {
        // The fields the key and mouse forms leave out stay zero.
        EXPECT_EQ(input.third, 0);
        EXPECT_EQ(input.fourth, 0);
        // Sent has no room for the other form's fields, so each branch checks that they are zero
        // before they are dropped.
        if (input.kind == NetworkInput::kKey) {
            EXPECT_EQ(input.button, 0);
            EXPECT_EQ(input.x, 0);
            EXPECT_EQ(input.y, 0);
            sent.push_back(key(input.action, input.keyCode, input.character));
        } else {
            EXPECT_EQ(input.keyCode, 0);
            EXPECT_EQ(input.character, 0);
            sent.push_back(mouse(input.action, input.button, input.x, input.y));
        }
    }
    std::vector<Sent> take() { return std::exchange(sent, {}); }
    std::vector<Sent> sent;
};

class SetupInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(400, 300);
        ASSERT_TRUE(dialog.setCanvasSize(200, 100));
        // The dialog lands at (100, 100) in the view, but the tests give positions in its own
        // coordinates: x from 0 to 199 and y from 0 to 99 are inside.
        dialog.centreInView();
        dialog.showBlended();
        view.show();
    }

    // Whether the dialog took the event (an ignored one would reach the control's view).
    bool press(int qtKey, const QString& text = {}, bool autoRepeat = false) {
        QKeyEvent event(QEvent::KeyPress, qtKey, Qt::NoModifier, text, autoRepeat);
        // sendEvent returns only after the handlers have run, so the event can live on the stack
        // and its accepted flag can be read at once.
        QApplication::sendEvent(&dialog, &event);
        return event.isAccepted();
    }
    bool release(int qtKey, bool autoRepeat = false) {
        QKeyEvent event(QEvent::KeyRelease, qtKey, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(&dialog, &event);
        return event.isAccepted();
    }
    bool button(QEvent::Type type, Qt::MouseButton which, QPoint at) {
        // Qt reports the buttons still down after the event: the pressed one is among them, the
        // released one no longer is.
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(which);
        QMouseEvent event(type, QPointF(at), QPointF(dialog.mapToGlobal(at)), which, held, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &event);
        return event.isAccepted();
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&dialog, &event);
    }

    RecordingInput input;
    platform::WindowAlphaBlender blender{std::make_unique<platform::QtWindowSystem>()};
    QWidget view;
    // Declared last because it is built from the three members above. It is also destroyed first,
    // which takes it out of the view before the view deletes its remaining children.
    RemoteSetupDialog dialog{input, &view, blender};
};

// Delete and Backspace arrive with text, yet must go as key codes with character 0. F1 and Shift
// have neither a code nor text: they send nothing but must still be accepted, or they would reach
// the view.
TEST_F(SetupInputTest, KeysFollowTheRecordersTable) {
    struct Case {
        const char* name;
        int qtKey;
        QString text;
        std::vector<Sent> onPress, onRelease;
    };
    const Case cases[] = {
        {"Delete", Qt::Key_Delete, "\x7f", {key(0, 1, 0)}, {key(1, 1, 0)}},
        {"Backspace", Qt::Key_Backspace, "\b", {key(0, 2, 0)}, {key(1, 2, 0)}},
        {"Up", Qt::Key_Up, "", {key(0, 5, 0)}, {key(1, 5, 0)}},
        {"Down", Qt::Key_Down, "", {key(0, 6, 0)}, {key(1, 6, 0)}},
        {"Left", Qt::Key_Left, "", {key(0, 7, 0)}, {key(1, 7, 0)}},
        {"Right", Qt::Key_Right, "", {key(0, 8, 0)}, {key(1, 8, 0)}},
        // Enter, Home and End go as a pair when let go; Enter types a carriage return first.
        {"Home", Qt::Key_Home, "", {}, {key(0, 3, 0), key(1, 3, 0)}},
        {"End", Qt::Key_End, "", {}, {key(0, 4, 0), key(1, 4, 0)}},
        {"Enter", Qt::Key_Return, "\r", {key(0, 0, 13)}, {key(0, 9, 0), key(1, 9, 0)}},
        {"keypad Enter", Qt::Key_Enter, "\r", {key(0, 0, 13)}, {key(0, 9, 0), key(1, 9, 0)}},
        // Other keys send what they type, a character below 255 as it is, any other as 0.
        {"a", Qt::Key_A, "a", {key(0, 0, 'a')}, {}},
        {"e acute", Qt::Key_Eacute, QString(QChar(0xE9)), {key(0, 0, 0xE9)}, {}},
        {"y diaeresis", Qt::Key_ydiaeresis, QString(QChar(0xFF)), {key(0, 0, 0)}, {}},
        {"euro", Qt::Key_unknown, QString(QChar(0x20AC)), {key(0, 0, 0)}, {}},
        {"Escape", Qt::Key_Escape, "\x1b", {key(0, 0, 27)}, {}},
        {"F1", Qt::Key_F1, "", {}, {}},
        {"Shift", Qt::Key_Shift, "", {}, {}},
    };
    // Press and release are taken separately, so a record sent at the wrong moment fails: for Home
    // the press must leave the list empty and the release must give both records.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(press(c.qtKey, c.text));
        EXPECT_EQ(input.take(), c.onPress);
        EXPECT_TRUE(release(c.qtKey));
        EXPECT_EQ(input.take(), c.onRelease);
    }
}

TEST_F(SetupInputTest, AHeldKeyRepeatsItsPressAndIsReleasedOnce) {
    press(Qt::Key_Left);
    press(Qt::Key_Left, {}, true);
    release(Qt::Key_Left, true);  // the windowing system's repeat, not the user letting go
    press(Qt::Key_Left, {}, true);
    release(Qt::Key_Left);
    // Five events give four records: the first press, its two repeats and the final release. The
    // repeated release in the middle adds none.
    EXPECT_EQ(input.take(), (std::vector<Sent>{key(0, 7, 0), key(0, 7, 0), key(0, 7, 0), key(1, 7, 0)}));
}

TEST_F(SetupInputTest, AClickInsideSendsThePressAndTheReleaseWhereTheyHappened) {
    EXPECT_TRUE(button(QEvent::MouseButtonPress, Qt::LeftButton, {10, 20}));
    EXPECT_TRUE(button(QEvent::MouseButtonRelease, Qt::LeftButton, {10, 20}));
    EXPECT_EQ(input.take(), (std::vector<Sent>{mouse(2, 1, 10, 20), mouse(3, 1, 10, 20)}));
    EXPECT_FALSE(dialog.releasePending());

    // (199, 0) and (150, 99) lie on the last column and the bottom row, still inside, so the
    // release keeps its own position instead of the press's.
    button(QEvent::MouseButtonPress, Qt::RightButton, {199, 0});
    button(QEvent::MouseButtonRelease, Qt::RightButton, {150, 99});
    EXPECT_EQ(input.take(), (std::vector<Sent>{mouse(2, 3, 199, 0), mouse(3, 3, 150, 99)}));
}

TEST_F(SetupInputTest, APressNotReleasedHereIsReleasedAtItsPlaceOnceThePointerIsOverTheView) {
    button(QEvent::MouseButtonPress, Qt::LeftButton, {10, 20});
    EXPECT_TRUE(dialog.releasePending());
    leave();
    leave();
    // Leaving is reported three times, twice as an event and once by a direct call, yet only one
    // release may go out.
    dialog.onMouseLeave();
    EXPECT_EQ(input.take(), (std::vector<Sent>{mouse(2, 1, 10, 20), mouse(3, 1, 10, 20)}));
    EXPECT_FALSE(dialog.releasePending());
    EXPECT_EQ(dialog.lastMouseInput().action, 3);
}

TEST_F(SetupInputTest, AfterACompleteRightClickLeavingSendsNothing) {
    button(QEvent::MouseButtonPress, Qt::RightButton, {30, 40});
    button(QEvent::MouseButtonRelease, Qt::RightButton, {30, 40});
    // Drops the two records of the click, so that the final check sees only what leaving adds.
    input.take();
    leave();
    dialog.onMouseLeave();
    EXPECT_TRUE(input.take().empty());
}

TEST_F(SetupInputTest, AReleaseOutsideTheMenuGoesToThePressPosition) {
    // Qt hands the release to the widget that took the press, wherever the pointer is.
    button(QEvent::MouseButtonPress, Qt::LeftButton, {10, 20});
    // This point is left of the dialog and below it. The record must carry (10, 20) instead, and
    // the leave that follows must not send a second release.
    button(QEvent::MouseButtonRelease, Qt::LeftButton, {-30, 250});
    leave();
    EXPECT_EQ(input.take(), (std::vector<Sent>{mouse(2, 1, 10, 20), mouse(3, 1, 10, 20)}));
}

TEST_F(SetupInputTest, TheSecondClickOfADoubleClickIsAPressAndOtherButtonsSendNothing) {
    button(QEvent::MouseButtonPress, Qt::LeftButton, {5, 6});
    button(QEvent::MouseButtonRelease, Qt::LeftButton, {5, 6});
    // Qt delivers this event in place of the second press. If it were not sent as action 2, the
    // recorder would get a release with no press before it.
    button(QEvent::MouseButtonDblClick, Qt::LeftButton, {5, 6});
    button(QEvent::MouseButtonRelease, Qt::LeftButton, {5, 6});
    EXPECT_EQ(input.take(), (std::vector<Sent>{mouse(2, 1, 5, 6), mouse(3, 1, 5, 6), mouse(2, 1, 5, 6),
                                               mouse(3, 1, 5, 6)}));

    // Taken all the same, so that a click on the menu never starts a drag in the view.
    EXPECT_TRUE(button(QEvent::MouseButtonPress, Qt::MiddleButton, {5, 6}));
    EXPECT_TRUE(button(QEvent::MouseButtonRelease, Qt::MiddleButton, {5, 6}));
    EXPECT_TRUE(input.take().empty());
}

}  // namespace
}  // namespace velmora

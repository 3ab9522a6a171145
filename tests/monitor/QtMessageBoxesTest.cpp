// The message boxes' Qt form: the button pressed is the answer, and closing a box answers what
// its buttons make of a close.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <vector>

#include "app/LanguageIdentifier.h"
#include "monitor/qt/QtMessageBoxes.h"
#include "tests/monitor/KitFolder.h"

namespace monitor {
namespace {

// Copies of what the box showed, taken while it was open, since the checks run after show() has
// returned.
struct Seen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Waits for the modal box, notes what it shows, then presses press (NoButton: closes it).
void pressWhenShown(QMessageBox::StandardButton press, Seen& seen) {
    // Must be called before show(): the zero timer waits until an event loop runs, and that is the
    // modal loop inside show(). The reference to seen is used at that point, so the caller's
    // object has to live until show() returns.
    QTimer::singleShot(0, [press, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The loop may turn before the box is up, so the call schedules itself again for the next
        // pass.
        if (box == nullptr) {
            pressWhenShown(press, seen);
            return;
        }
        // Read before anything is pressed, because the press ends the box.
        seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
        if (press == QMessageBox::NoButton) {
            box->reject();
        } else {
            // The button pressed must be one the box has, since button() answers null for others.
            box->button(press)->click();
        }
    });
}

TEST(QtMessageBoxes, TheButtonPressedIsTheAnswer) {
    struct Case {
        MessageButtons buttons;
        QMessageBox::StandardButton press;
        MessageAnswer answer;
    };
    const Case cases[] = {
        {MessageButtons::ok, QMessageBox::Ok, MessageAnswer::ok},
        {MessageButtons::okCancel, QMessageBox::Cancel, MessageAnswer::cancel},
        {MessageButtons::yesNo, QMessageBox::Yes, MessageAnswer::yes},
        {MessageButtons::yesNo, QMessageBox::No, MessageAnswer::no},
        {MessageButtons::yesNoCancel, QMessageBox::Cancel, MessageAnswer::cancel},
    };
    QtMessageBoxes boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.press));
        Seen seen;
        pressWhenShown(c.press, seen);
        EXPECT_EQ(boxes.show(MessageIcon::question, "Disconnect all sites?", "Torvo2", c.buttons), c.answer);
        // Shows that the button belonged to the set the box was asked for.
        EXPECT_TRUE(seen.buttons.testFlag(c.press));
    }
}

TEST(QtMessageBoxes, ShowsItsTextTitleAndIconInUtf8) {
    QtMessageBoxes boxes;
    Seen seen;
    pressWhenShown(QMessageBox::Ok, seen);
    // The first literal is split after \xBC because the b of "ber" is a hexadecimal digit and
    // would be read as part of the escape. Joined again, the bytes are the UTF-8 form of the text
    // expected below.
    boxes.show(MessageIcon::error,
               "Kamera \xC3\xBC"
               "ber der T\xC3\xBCr",
               "Torvo2 \xE2\x80\x94 Fehler", MessageButtons::ok);
    EXPECT_EQ(seen.text, QString::fromUtf8("Kamera über der Tür"));
    EXPECT_EQ(seen.title, QString::fromUtf8("Torvo2 — Fehler"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// The buttons speak the program's language, not Qt's English.
TEST(QtMessageBoxes, TheButtonsTakeTheirTextsFromTheLanguageFile) {
    app::LanguageIdentifier& languages = app::LanguageIdentifier::getInstance();
    // The language object is shared by the whole process, so the current language is noted here
    // and put back at the end.
    const std::uint32_t before = languages.getLcid();
    languages.init((testing::kitFolder() / "lang").string());
    struct Case {
        std::uint32_t lcid;
        MessageButtons buttons;
        std::vector<QString> captions;
    };
    // The numbers are Windows language identifiers, 1041 for Japanese and 1033 for English.
    // Captions are listed in the order the lambda below asks for buttons: Yes, No, OK, Cancel.
    const Case cases[] = {
        {1041,
         MessageButtons::yesNoCancel,
         {QString::fromUtf8("はい"), QString::fromUtf8("いいえ"), QString::fromUtf8("キャンセル")}},
        {1041, MessageButtons::ok, {QStringLiteral("OK")}},
        {1033, MessageButtons::yesNo, {QStringLiteral("Yes"), QStringLiteral("No")}},
    };
    QtMessageBoxes boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lcid);
        languages.setLanguage(c.lcid);
        std::vector<QString> shown;
        QTimer::singleShot(0, [&shown] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (const QMessageBox::StandardButton which :
                 {QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok, QMessageBox::Cancel}) {
                // A standard button the box lacks comes back as null and is skipped, so an extra
                // or absent button changes the list as surely as a wrong caption. The order is
                // that of this loop, not of the layout on screen.
                if (QAbstractButton* button = box->button(which))
                    shown.push_back(button->text());
            }
            box->reject();
        });
        boxes.show(MessageIcon::question, "Quit?", "Torvo2", c.buttons);
        EXPECT_EQ(shown, c.captions);
    }
    // If no language was set before, the identifier noted is 0, and English is chosen instead.
    languages.setLanguage(before != 0 ? before : 1033);
}

TEST(QtMessageBoxes, ClosingABoxAnswersWhatItsButtonsMakeOfAClose) {
    QtMessageBoxes boxes;
    Seen seen;
    pressWhenShown(QMessageBox::NoButton, seen);
    EXPECT_EQ(boxes.show(MessageIcon::question, "Quit?", "Torvo2", MessageButtons::yesNo), MessageAnswer::no);
    // Each call serves a single box, so the second box needs its own. With Yes and No a close
    // means No; where Cancel exists it means Cancel.
    pressWhenShown(QMessageBox::NoButton, seen);
    EXPECT_EQ(boxes.show(MessageIcon::warning, "Save?", "Torvo2", MessageButtons::yesNoCancel),
              MessageAnswer::cancel);
}

}  // namespace
}  // namespace monitor

// The go-to-time dialog: the clock's time of day at the start, the picker's pattern by the time
// format, the constructor's day whatever the picker's date holds, and Cancel.
#include <gtest/gtest.h>

#include <QDate>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include "app/AppConstants.h"
#include "dialogs/DialogClock.h"
#include "dialogs/qt/GotoTimeDialog.h"
#include "tests/dialogs/DialogsFixture.h"

namespace monitor {
namespace {

using foundation::Date;
using foundation::DateTime;
using foundation::Time;

class GotoTimeDialogTest : public testing::DialogsFixture {
protected:
    GotoTimeDialogTest() {
        previousClock = dialogs::setDialogClock([] { return DateTime(2030, 1, 2, 14, 15, 7); });
    }
    ~GotoTimeDialogTest() override {
        dialogs::setDialogClock(previousClock);
        app::AppConstants::getInstance().timeFormat = 0;
    }

    // Runs the dialog modally and presses the button once it shows.
    static bool run(dialogs::GotoTimeDialog& dialog, QPushButton* button,
                    const std::function<void()>& before = {}) {
        QTimer::singleShot(0, &dialog, [&dialog, button, before] {
            if (before)
                before();
            QTest::mouseClick(button, Qt::LeftButton);
            (void)dialog;
        });
        return dialog.runModal();
    }

    dialogs::DialogClock previousClock;
    const Date day{2012, 3, 14};
};

TEST_F(GotoTimeDialogTest, OkAtOnceAnswersTheDayWithTheClocksTime) {
    dialogs::GotoTimeDialog dialog(day, tables.texts());
    EXPECT_TRUE(run(dialog, dialog.okButton()));
    EXPECT_EQ(dialog.getDateTime(), DateTime(day, Time(14, 15, 7)));
    EXPECT_EQ(dialog.getDateTime().getUtcOffset(), 0);
    EXPECT_EQ(dialog.windowTitle(), "Go to Time");
    EXPECT_FALSE(dialog.timeEdit()->calendarPopup());
}

TEST_F(GotoTimeDialogTest, ThePickersPatternFollowsTheTimeFormat) {
    const std::pair<int, QString> cases[] = {{0, "02:15:07 PM"}, {1, "14:15:07"}};
    for (const auto& [format, shown] : cases) {
        app::AppConstants::getInstance().timeFormat = format;
        dialogs::GotoTimeDialog dialog(day, tables.texts());
        EXPECT_EQ(dialog.timeEdit()->text(), shown) << format;
    }
}

TEST_F(GotoTimeDialogTest, ThePickersDateNeverChangesTheAnsweredDay) {
    dialogs::GotoTimeDialog dialog(day, tables.texts());
    ASSERT_TRUE(run(dialog, dialog.okButton(), [&dialog] {
        dialog.timeEdit()->setDateTime(QDateTime(QDate(2020, 7, 8), QTime(9, 8, 7)));
    }));
    EXPECT_EQ(dialog.getDateTime(), DateTime(day, Time(9, 8, 7)));
}

TEST_F(GotoTimeDialogTest, CancelAnswersTheConstructionTime) {
    dialogs::GotoTimeDialog dialog(day, tables.texts());
    EXPECT_FALSE(
        run(dialog, dialog.cancelButton(), [&dialog] { dialog.timeEdit()->setTime(QTime(1, 2, 3)); }));
    EXPECT_EQ(dialog.getDateTime(), DateTime(day, Time(14, 15, 7)));
}

// The operator types a whole time over the shown one, in the current time format, as the
// backup dialog's time fields take it.
TEST_F(GotoTimeDialogTest, ATimeTypedOverTheShownOneIsTheTimeAnswered) {
    struct Case {
        int format;
        const char* typed;
        Time answered;
    };
    const Case cases[] = {{0, "10:00:00 AM", Time(10, 0, 0)}, {0, "10:00:16 PM", Time(22, 0, 16)},
                          {0, "09:30:05 am", Time(9, 30, 5)}, {1, "10:00:16", Time(10, 0, 16)},
                          {1, "23:59:59", Time(23, 59, 59)},  {1, "00:00:00", Time(0, 0, 0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        app::AppConstants::getInstance().timeFormat = c.format;
        dialogs::GotoTimeDialog dialog(day, tables.texts());
        ASSERT_TRUE(run(dialog, dialog.okButton(), [&dialog, &c] {
            QTimeEdit* edit = dialog.timeEdit();
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromUtf8(c.typed));
        }));
        EXPECT_EQ(dialog.getDateTime(), DateTime(day, c.answered)) << dialog.timeEdit()->text().toStdString();
    }
}

TEST_F(GotoTimeDialogTest, ItMeasures137By39DialogUnitsOfTahoma9) {
    dialogs::GotoTimeDialog dialog(day, tables.texts());
    const app::DialogUnits units(QFont(QStringLiteral("Tahoma"), 9));
    EXPECT_EQ(dialog.size(), units.toPixels(QSize(137, 39)));
}

}  // namespace
}  // namespace monitor

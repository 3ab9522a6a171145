// The calendar search panel made by PanelFactory, driven through real Qt input over the kit's
// look: its notices to the main window, the month buttons, the section menu, reset, the close
// button, the tooltip, the language, the snapshot and what it paints.
#include <gtest/gtest.h>

#include <utility>

#include "app/AppConstants.h"

#include <QBuffer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "app/Setup.h"
#include "app/lnf/LnfIds.h"
#include "dialogs/DialogClock.h"
#include "dialogs/qt/CalendarSearchPanel.h"
#include "dialogs/qt/PanelFactory.h"
#include "platform/HeadlessUiLoop.h"
#include "seams/MainMessages.h"
#include "tests/dialogs/DialogsFixture.h"
#include "tests/support/monitor/Scripted.h"

namespace monitor {
namespace {

using foundation::BitMask32;
using foundation::Date;
using foundation::DateTime;
using foundation::Interval;
using foundation::Time;
using testing::Notice;

const Date kPanelDay(2012, 3, 14);

// Makes a recording on the panel's day. The last argument is a camera mask, so 0b10 stands for
// camera 2.
TimeSliceEntry panelSlice(std::uint32_t section, Time from, Time to, std::uint32_t cameras) {
    return {section, Interval(DateTime(kPanelDay, from), DateTime(kPanelDay, to)), BitMask32(cameras)};
}

class CalendarPanelTest : public testing::DialogsFixture {
protected:
    // The order matters: the clock is replaced before the panel is made, and the parent is shown
    // and exposed before a test sends input, since the clicks go through the parent's window.
    CalendarPanelTest() {
        previousClock = dialogs::setDialogClock([] { return DateTime(2012, 3, 20, 12, 0, 0); });
        parent.show();
        hosted = factory.createCalendarSearchPanel(&parent, loop);
        panel = static_cast<dialogs::CalendarSearchPanel*>(hosted.panel);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    // The dialog clock is shared by the whole process, so the old one is put back for the tests
    // that follow.
    ~CalendarPanelTest() override { dialogs::setDialogClock(previousClock); }

    // Presses and releases the left button at a point of a child, through the parent's window.
    void click(QWidget* child, QPoint at) {
        // The events go to the window and not to the child, so Qt finds the target itself, as with
        // a real mouse. The child must be inside parent for mapTo to work.
        QWindow* window = parent.windowHandle();
        const QPoint point = child->mapTo(&parent, at);
        QTest::mousePress(window, Qt::LeftButton, {}, point);
        QTest::mouseRelease(window, Qt::LeftButton, {}, point);
        // Delivers what the click posted, so the notices are complete when this returns.
        QCoreApplication::sendPostedEvents();
    }
    std::vector<int> codes() const {
        std::vector<int> all;
        for (const Notice& notice : parent.notices)
            all.push_back(notice.code);
        return all;
    }
    // A pixel of the grid at a time of day, in the summary row.
    QPoint gridPoint(Time time, int row = -1) {
        dialogs::TimeTableModel& model = panel->table().model();
        // Under the header come 21 pixels of summary row and then 13 for each camera row. The
        // added 10 and 6 aim near the middle of a row: row 0 is hit at header + 27.
        const int y = row < 0 ? model.headerHeight() + 10 : model.headerHeight() + 21 + 13 * row + 6;
        return QPoint(model.pixelOf(time), y);
    }

    dialogs::DialogClock previousClock;
    platform::HeadlessUiLoop loop;
    testing::NoticeParent parent;
    testing::ScriptedMessageBoxes boxes;
    // Built from boxes, so it has to be declared after it.
    dialogs::PanelFactory factory{boxes, &lnf, &tables.texts(), &tables.setup};
    HostedPanel<ICalendarSearchPanel> hosted;
    // A child of parent, which deletes it; the fixture does not own it through this pointer.
    dialogs::CalendarSearchPanel* panel = nullptr;
};

TEST_F(CalendarPanelTest, AMarkedDateIsCheckedAndNoticedOnce) {
    panel->setRecordedDays({kPanelDay, Date(2012, 3, 15)}, kPanelDay);
    // Marking the days and checking the date happen in one call, and the main window still hears
    // of it only once.
    EXPECT_EQ(parent.notices, (std::vector<Notice>{{2304, 256}}));
    EXPECT_FALSE(panel->needsCalendar());
    EXPECT_EQ(panel->getSelectedDate(), kPanelDay);
    int checked = 0;
    for (int cell = 0; cell < dialogs::CalendarModel::kCells; ++cell) {
        if (panel->calendar().dayButton(cell).isChecked()) {
            ++checked;
            EXPECT_EQ(panel->calendar().dayButton(cell).text(), "14");
        }
    }
    EXPECT_EQ(checked, 1);
}

TEST_F(CalendarPanelTest, AnUnsetDateOrAnUnmarkedDayNoticesNothing) {
    panel->setRecordedDays({kPanelDay}, Date::unset());
    EXPECT_TRUE(parent.notices.empty());
    // The calendar turns to May, but no day is checked there and so no notice goes out.
    panel->calendar().selectDate(Date(2012, 5, 1));
    EXPECT_EQ(panel->calendar().getMonth(), 5);
    EXPECT_TRUE(parent.notices.empty());
}

TEST_F(CalendarPanelTest, PressingTheCheckedDayAgainSendsNothing) {
    panel->setRecordedDays({kPanelDay, Date(2012, 3, 15)}, kPanelDay);
    // Drops the notice sent for the first selection, so that what follows is due to the clicks
    // alone.
    parent.notices.clear();
    const dialogs::CalendarModel& model = panel->calendar().model();
    int cell14 = -1, cell15 = -1;
    for (int cell = 0; cell < dialogs::CalendarModel::kCells; ++cell) {
        if (model.cells()[static_cast<std::size_t>(cell)].day == 14)
            cell14 = cell;
        if (model.cells()[static_cast<std::size_t>(cell)].day == 15)
            cell15 = cell;
    }
    dialogs::CalendarDayButton& checked = panel->calendar().dayButton(cell14);
    click(&checked, QPoint(5, 5));
    // Quick presses on a button arrive as a double click, a different event from a press, so this
    // is tried as well as the single click.
    QTest::mouseDClick(parent.windowHandle(), Qt::LeftButton, {}, checked.mapTo(&parent, QPoint(5, 5)));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(parent.notices.empty());

    click(&panel->calendar().dayButton(cell15), QPoint(5, 5));
    EXPECT_EQ(parent.notices, (std::vector<Notice>{{2304, 256}}));
    EXPECT_EQ(panel->getSelectedDate(), Date(2012, 3, 15));
    // Choosing the 15th has to release the 14th, as the calendar holds one checked day at a time.
    EXPECT_FALSE(checked.isChecked());
}

TEST_F(CalendarPanelTest, ThePreviousMonthOfJanuaryIsDecemberAndHoldingItSteps) {
    panel->setRecordedDays({Date(2012, 1, 10)}, Date(2012, 1, 10));
    click(&panel->previousMonthButton(), QPoint(3, 3));
    EXPECT_EQ(std::pair(panel->calendar().getYear(), panel->calendar().getMonth()), std::pair(2011, 12));
    EXPECT_EQ(panel->titleText().toStdString().find("2011") != std::string::npos, true);

    QWindow* window = parent.windowHandle();
    const QPoint at = panel->previousMonthButton().mapTo(&parent, QPoint(3, 3));
    // The button is held down here, which the click helper cannot do because it releases at once.
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    app::testing::FakeTimer* repeat = nullptr;
    // Every timer made is looked through, because others may exist. The wanted one is running and
    // belongs to the button being held.
    for (app::testing::FakeTimer* timer : timers.made) {
        if (timer->isActive() && timer->window() == &panel->previousMonthButton())
            repeat = timer;
    }
    ASSERT_NE(repeat, nullptr);
    EXPECT_EQ(repeat->interval, 200);
    for (int tick = 0; tick < 4; ++tick) {
        // The fake timer is fired by hand, so the test does not wait for the 200 ms interval.
        ASSERT_TRUE(repeat->tick());
        QCoreApplication::sendPostedEvents();
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    QCoreApplication::sendPostedEvents();
    // Four ticks lead from December 2011 back to August 2011, so the press and release around them
    // add no fifth step.
    EXPECT_EQ(std::pair(panel->calendar().getYear(), panel->calendar().getMonth()), std::pair(2011, 8));
}

class SectionsTest : public CalendarPanelTest {
protected:
    // The day is selected before its slices are set. Sections 3 and 7 overlap from 10:30 to 11:00,
    // so a click at 10:45 hits both, while section 9 stands alone.
    SectionsTest() {
        panel->setRecordedDays({kPanelDay}, kPanelDay);
        panel->timeTable().setTimeSlices({panelSlice(3, Time(10, 0, 0), Time(11, 0, 0), 0b1),
                                          panelSlice(7, Time(10, 30, 0), Time(12, 0, 0), 0b10),
                                          panelSlice(9, Time(15, 0, 0), Time(16, 0, 0), 0b1)},
                                         kPanelDay);
        parent.notices.clear();
    }
    // Chooses the menu's item at index once the menu shows; -1 dismisses it.
    void answerMenu(int index, const std::function<void()>& first = {}) {
        // Set before the click that opens the menu, since that click does not return until the
        // menu is closed. The index and the callback are copied because answerMenu has returned by
        // the time they are used.
        QTimer::singleShot(0, [this, index, first] {
            if (first)
                first();
            app::PopupMenu& menu = panel->sectionMenu();
            QWidget* window = menu.window();
            ASSERT_NE(window, nullptr);
            menuTexts.clear();
            for (int item = 0; item < menu.count(); ++item)
                menuTexts.push_back(menu.getItem(item, true)->text);
            if (index < 0) {
                QTest::keyClick(window, Qt::Key_Escape);
                // Closes the menu by hand if Escape has left its window open, as the click under
                // test would otherwise keep waiting.
                if (menu.window() != nullptr)
                    window->close();
            } else {
                const QRect item = menu.getItem(index, true)->rect;
                QTest::mouseClick(window, Qt::LeftButton, {}, item.center());
            }
        });
    }
    std::vector<QString> menuTexts;
};

TEST_F(SectionsTest, AClickOverTwoSectionsAsksAndPlaysTheChosenOne) {
    answerMenu(1);
    int& timeFormat = app::AppConstants::getInstance().timeFormat;
    // The time format is a setting shared by the whole process. It is set to 1 for the 24-hour
    // entries and put back straight after the click.
    const int previous = std::exchange(timeFormat, 1);
    click(&panel->table(), gridPoint(Time(10, 45, 0)));
    timeFormat = previous;
    // Each entry names its recording's times, so overlapping recordings can be told apart.
    EXPECT_EQ(menuTexts, (std::vector<QString>{"1  10:00:00 - 11:00:00", "2  10:30:00 - 12:00:00"}));
    EXPECT_EQ(codes(), (std::vector<int>{257}));
    // The numbers in the menu are positions, not section ids: the entry at index 1 reads "2" and
    // stands for section 7.
    EXPECT_EQ(panel->timeTable().selectedSection(), 7u);
    EXPECT_EQ(panel->selectionKind(), ICalendarSearchPanel::kSection);
    // The expected time is read back from the clicked pixel, because a click can only be as exact
    // as the table's seconds per pixel.
    EXPECT_EQ(panel->selectedTime(), panel->table().model().timeAt(gridPoint(Time(10, 45, 0)).x()));
}

TEST_F(SectionsTest, ADismissedMenuSendsNothing) {
    answerMenu(-1);
    click(&panel->table(), gridPoint(Time(10, 45, 0)));
    EXPECT_TRUE(parent.notices.empty());
    // 0 stands for no section selected, so dismissing the menu leaves no trace of the hit.
    EXPECT_EQ(panel->timeTable().selectedSection(), 0u);
}

TEST_F(SectionsTest, AResetWhileTheMenuIsOpenSendsNothing) {
    // The reset runs while the menu is up, and the second entry is clicked afterwards. That late
    // choice belongs to a day that has been cleared and must be dropped.
    answerMenu(1, [this] { panel->reset(false); });
    click(&panel->table(), gridPoint(Time(10, 45, 0)));
    EXPECT_TRUE(parent.notices.empty());
    EXPECT_EQ(panel->timeTable().selectedSection(), 0u);
}

TEST_F(SectionsTest, BeginningEndAndSelectedTimeChooseWithoutAMenu) {
    // Both sections cover the same hour, so the beginning and the end each match two. The first
    // request takes section 3 and the second takes 7, with no menu.
    panel->timeTable().setTimeSlices({panelSlice(3, Time(10, 0, 0), Time(11, 0, 0), 0b1),
                                      panelSlice(7, Time(10, 0, 0), Time(11, 0, 0), 0b10)},
                                     kPanelDay);
    panel->timeTable().goToBeginning();
    EXPECT_EQ(panel->timeTable().selectedSection(), 3u);
    EXPECT_EQ(panel->selectionKind(), ICalendarSearchPanel::kBeginning);
    panel->timeTable().goToEnd();
    EXPECT_EQ(panel->timeTable().selectedSection(), 7u);
    EXPECT_EQ(panel->selectionKind(), ICalendarSearchPanel::kEnd);
    EXPECT_EQ(codes(), (std::vector<int>{257, 257}));

    // The exact second: at 11:00:00 one section... both end there; one second later none.
    panel->timeTable().setTimeSlices({panelSlice(3, Time(10, 0, 0), Time(10, 30, 0), 0b1),
                                      panelSlice(7, Time(10, 30, 1), Time(11, 0, 0), 0b10)},
                                     kPanelDay);
    panel->timeTable().selectTime(DateTime(kPanelDay, Time(10, 30, 1)));
    EXPECT_EQ(panel->timeTable().selectedSection(), 7u);  // a zoom step would have found both
    EXPECT_EQ(panel->selectionKind(), ICalendarSearchPanel::kGoToTime);
    EXPECT_EQ(panel->getCurrentDateTime(), DateTime(kPanelDay, Time(10, 30, 1)));
    // The selected time is rounded down to the table's step of 180 seconds, so 10:30:01 becomes
    // 10:30:00. The current time keeps the exact second that was asked for.
    EXPECT_EQ(panel->getSelectedDateTime(), DateTime(kPanelDay, Time(10, 30, 0)));
}

TEST_F(SectionsTest, AHitOnNoSectionSendsNotFound) {
    // Another day chosen while the table still shows the day before: the hit's search runs on
    // the chosen date, where no section lies.
    panel->setRecordedDays({kPanelDay, kPanelDay.plusDays(1)}, kPanelDay.plusDays(1));
    parent.notices.clear();
    click(&panel->table(), gridPoint(Time(10, 45, 0)));
    // The hit is answered with code 260 in place of 257, and no section gets selected.
    EXPECT_EQ(codes(), (std::vector<int>{260}));
    EXPECT_EQ(panel->timeTable().selectedSection(), 0u);
}

TEST_F(CalendarPanelTest, ResetWithReloadLeavesOnlyReloadEnabled) {
    panel->setRecordedDays({kPanelDay}, kPanelDay);
    // Enabled first, so that its disabled state below is known to come from the reset.
    panel->enableGoToTime(true);
    panel->reset(true);
    EXPECT_TRUE(panel->reloadButton().isEnabled());
    EXPECT_FALSE(panel->goToTimeButton().isEnabled());
    EXPECT_FALSE(panel->needsCalendar());
    for (int cell = 0; cell < dialogs::CalendarModel::kCells; ++cell) {
        EXPECT_FALSE(panel->calendar().dayButton(cell).isEnabled());
    }
    EXPECT_TRUE(panel->getSelectedDate().isUnset());
    panel->reset(false);
    EXPECT_FALSE(panel->reloadButton().isEnabled());
    // The argument decides how the panel recovers: reset(true) offers the reload button and asks
    // for no calendar, while reset(false) makes the panel want a calendar again.
    EXPECT_TRUE(panel->needsCalendar());
}

TEST_F(CalendarPanelTest, TheCloseButtonPostsTheHideMessageOnly) {
    struct Handler final : platform::IUiMessageHandler {
        void handleMessage(platform::UiMessage& message) override {
            seen.push_back({message.id, message.wParam, message.lParam});
        }
        std::vector<std::tuple<std::uint32_t, std::intptr_t, std::intptr_t>> seen;
    } handler;
    loop.setHandler(&handler);
    click(&panel->closeButton(), QPoint(3, 3));
    // The hide message is posted and not sent, so it reaches the handler only when the loop is
    // pumped. pumpOne returns false once nothing is left.
    while (loop.pumpOne(std::chrono::milliseconds(0))) {
    }
    // The handler is a local, so the loop has to let go of it before the test ends.
    loop.setHandler(nullptr);
    EXPECT_EQ(handler.seen, (std::vector<std::tuple<std::uint32_t, std::intptr_t, std::intptr_t>>{
                                {messageId(MainMessage::hideSearchPanels), 1, 0}}));
    EXPECT_TRUE(parent.notices.empty());
}

TEST_F(CalendarPanelTest, TheReloadAndGoToButtonsNotice) {
    // Goes first, because it enables the reload button but disables the go-to button, which the
    // next line turns on.
    panel->reset(true);
    panel->enableGoToTime(true);
    click(&panel->reloadButton(), QPoint(3, 3));
    click(&panel->goToTimeButton(), QPoint(3, 3));
    EXPECT_EQ(codes(), (std::vector<int>{258, 259}));
}

TEST_F(CalendarPanelTest, TheTooltipShowsTheTimeUnderThePointerAtOnce) {
    panel->setRecordedDays({kPanelDay}, kPanelDay);
    const QPoint at = gridPoint(Time(10, 30, 0));
    // The pointer goes to the pixel below first, so that the second move is a real change of
    // position.
    QTest::mouseMove(parent.windowHandle(), panel->table().mapTo(&parent, QPoint(at.x(), at.y() + 1)));
    QTest::mouseMove(parent.windowHandle(), panel->table().mapTo(&parent, at));
    QCoreApplication::processEvents();
    dialogs::PanelTooltip& tip = panel->tooltip();
    EXPECT_TRUE(tip.isVisible());
    // At 180 seconds a pixel, 10:30:00 is 37800 / 180 = column 210 exactly, so no rounding shows
    // in the text.
    EXPECT_EQ(tip.text(), "10:30:00");
    EXPECT_EQ(tip.palette().color(QPalette::Window).rgb(), app::gdiColor(lnf.getColor(1)).rgb());
    EXPECT_EQ(tip.palette().color(QPalette::WindowText).rgb(), app::gdiColor(lnf.getColor(2)).rgb());
}

// A settings listener that counts its calls.
class CountingListener final : public app::ISetupListener {
public:
    void onSetupChanged(int) override { ++calls; }
    int calls = 0;
};

TEST_F(CalendarPanelTest, OnlyTheLanguageFlagRetextsAndTheGonePanelHearsNothing) {
    CountingListener counting;
    tables.setup.addListener(&counting);
    const QString before = panel->tooltip().toolText(&panel->reloadButton());
    tables.setup.notifyListeners(0x2);
    EXPECT_EQ(panel->tooltip().toolText(&panel->reloadButton()), before);
    // A planted text makes a rewrite visible. Without it, a panel that set the same words again on
    // flag 0x2 would look like one that did nothing.
    panel->tooltip().setToolText(&panel->reloadButton(), "stale");
    tables.setup.notifyListeners(0x2);
    EXPECT_EQ(panel->tooltip().toolText(&panel->reloadButton()), "stale");
    tables.setup.notifyListeners(0x20000);
    EXPECT_EQ(panel->tooltip().toolText(&panel->reloadButton()), before);

    // Deleting a child also takes it off its parent's list, so parent does not delete it a second
    // time.
    delete panel;  // the parent's child
    counting.calls = 0;
    // -1 has all flags set, the language one included, so a panel still registered would be called
    // after its deletion. The count of one shows that the notification did go out.
    tables.setup.notifyListeners(-1);
    EXPECT_EQ(counting.calls, 1);
    // This listener ends with the test, before the fixture's setup does, so it must be removed.
    tables.setup.removeListener(&counting);
}

TEST_F(CalendarPanelTest, TheSnapshotShowsPngBytesAndGarbageClearsIt) {
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The panel takes the encoded PNG file and not raw pixels, hence the picture saved through the
    // buffer.
    panel->setSnapshot(std::vector<std::uint8_t>(png.begin(), png.end()));
    ASSERT_NE(panel->snapshotBox().image(), nullptr);
    EXPECT_EQ(panel->snapshotBox().image()->size(), QSize(8, 6));
    // Bytes that cannot be decoded remove the picture shown before instead of leaving it in place.
    panel->setSnapshot({1, 2, 3, 4});
    EXPECT_EQ(panel->snapshotBox().image(), nullptr);
}

TEST_F(CalendarPanelTest, TheZoomButtonsAndTheScrollBarFollowTheLevel) {
    dialogs::TimeTable& table = panel->table();
    // The widest view: 86400 seconds / 180 = 480 pixels hold the whole day, so there is nothing to
    // zoom out to or to scroll.
    EXPECT_EQ(table.secondsPerPixel(), 180);
    EXPECT_FALSE(table.zoomOutButton().isEnabled());
    EXPECT_TRUE(table.zoomInButton().isEnabled());
    EXPECT_FALSE(table.scrollBar().isEnabled());
    click(&table.zoomInButton(), QPoint(2, 2));
    EXPECT_EQ(table.secondsPerPixel(), 60);
    EXPECT_TRUE(table.zoomOutButton().isEnabled());
    EXPECT_TRUE(table.scrollBar().isEnabled());
    EXPECT_EQ(table.scrollInfo(Qt::Horizontal).max, 1440);
    // At 60 seconds a pixel the day is 1440 pixels long and 480 of them are in view, which gives a
    // last scroll position of 961.
    EXPECT_EQ(table.scrollLimit(Qt::Horizontal), 1440 - 480 + 1);
    click(&table.zoomOutButton(), QPoint(2, 2));
    EXPECT_EQ(table.secondsPerPixel(), 180);
    EXPECT_EQ(table.scrollInfo(Qt::Horizontal).page, 481);
}

TEST_F(CalendarPanelTest, WhatTheTablePaints) {
    panel->setRecordedDays({kPanelDay}, kPanelDay);
    panel->timeTable().setTimeSlices({panelSlice(3, Time(10, 0, 0), Time(11, 0, 0), 0b1)}, kPanelDay);
    dialogs::TimeTable& table = panel->table();
    dialogs::TimeTableModel& model = table.model();
    // Noon is clear of the 10:00 to 11:00 recording, so the cursor hides no part of the bar that
    // is measured.
    model.setCursor(Time(12, 0, 0));
    const QImage shot = table.grab().toImage();
    // The camera row's bar: its first and last columns hold the bar's colour, the columns
    // beside them the band's.
    const dialogs::TimeTableModel::Bar cameraBar = model.bars().back();
    const int y = cameraBar.rect.y + cameraBar.rect.height / 2;
    const QRgb barColour = lnf.getImage(app::lnf_ids::images::kTimeTableCameraBar)->pixel(0, 0);
    // The alpha bits are forced on, so that only the colour is compared. Testing the first and
    // last columns together with their outer neighbours fixes the bar's width to the pixel.
    EXPECT_EQ(shot.pixel(cameraBar.rect.x, y), barColour | 0xFF000000u);
    EXPECT_EQ(shot.pixel(cameraBar.rect.x + cameraBar.rect.width - 1, y), barColour | 0xFF000000u);
    EXPECT_NE(shot.pixel(cameraBar.rect.x - 1, y), barColour | 0xFF000000u);
    EXPECT_NE(shot.pixel(cameraBar.rect.x + cameraBar.rect.width, y), barColour | 0xFF000000u);
    // The cursor's fill and an hour line of the grid.
    const int x = model.pixelOf(Time(12, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(x, model.headerHeight() + 10)),
              app::gdiColor(lnf.getColor(app::lnf_ids::colors::kDayButtonChecked)));
    const int hourX = model.pixelOf(Time(6, 0, 0));
    // 06:00 in camera row 8 is far from the recording and the cursor, so only the grid line can
    // give this pixel its colour.
    EXPECT_EQ(QColor(shot.pixel(hourX, model.headerHeight() + 21 + 13 * 8 + 6)),
              app::gdiColor(lnf.getColor(app::lnf_ids::colors::kTimeTableGrid)));
}

// The simulator's day: two cameras recorded the same twenty seconds, and the end request puts
// the cursor on their last second. At 180 s a pixel the bars are one column, the cursor's: the
// diamond covers the summary bar whole and the dotted line leaves only some of the camera bars'
// pixels. Zoomed in through the button the cursor keeps its column and the bars show left of it.
TEST_F(CalendarPanelTest, AShortRecordingIsOneColumnUnderTheEndCursorUntilZoomedIn) {
    panel->setRecordedDays({kPanelDay}, kPanelDay);
    panel->timeTable().setTimeSlices({panelSlice(3, Time(9, 0, 0), Time(9, 0, 20), 0b10),
                                      panelSlice(4, Time(9, 0, 0), Time(9, 0, 20), 0b1)},
                                     kPanelDay);
    panel->timeTable().goToEnd();
    dialogs::TimeTable& table = panel->table();
    dialogs::TimeTableModel& model = table.model();
    ASSERT_EQ(model.cursor(), Time(9, 0, 20));
    const QRgb cameraColour =
        lnf.getImage(app::lnf_ids::images::kTimeTableCameraBar)->pixel(0, 0) | 0xFF000000u;
    const QRgb summaryColour =
        lnf.getImage(app::lnf_ids::images::kTimeTableSummaryBar)->pixel(0, 0) | 0xFF000000u;
    // The bar's pixels that still show its colour.
    const auto shownPixels = [&](const QImage& shot, const dialogs::TimeTableModel::Bar& bar, int x) {
        int shown = 0;
        for (int y = bar.rect.y; y < bar.rect.y + bar.rect.height; ++y)
            shown += shot.pixel(x, y) == (bar.summary ? summaryColour : cameraColour) ? 1 : 0;
        return shown;
    };

    const int cursorX = model.pixelOf(model.cursor());
    QImage shot = table.grab().toImage();
    ASSERT_EQ(model.bars().size(), 4u);  // the summary row keeps both slices
    for (const dialogs::TimeTableModel::Bar& bar : model.bars()) {
        SCOPED_TRACE(bar.rect.y);
        EXPECT_EQ(bar.rect.x, cursorX);
        // 09:00:00 and 09:00:20 are 32400 and 32420 seconds, and both divided by 180 fall in
        // column 180. The cursor stands in that same column.
        EXPECT_EQ(bar.rect.width, 1);
        const int shown = shownPixels(shot, bar, bar.rect.x);
        if (bar.summary) {
            EXPECT_EQ(shown, 0);
        } else {
            EXPECT_GT(shown, 0);
            EXPECT_LT(shown, bar.rect.height);
        }
    }

    // Starts at 1 because the table is already on its first level, so one click fewer than the
    // number of levels reaches the last.
    for (int level = 1; level < dialogs::TimeTableModel::kZoomLevels; ++level)
        click(&table.zoomInButton(), QPoint(2, 2));
    ASSERT_EQ(table.secondsPerPixel(), 5);
    EXPECT_EQ(model.pixelOf(model.cursor()), cursorX);
    shot = table.grab().toImage();
    ASSERT_EQ(model.bars().size(), 4u);
    for (const dialogs::TimeTableModel::Bar& bar : model.bars()) {
        SCOPED_TRACE(bar.rect.y);
        // At 5 seconds a pixel the 20 seconds before the cursor are 4 columns. The bar is 5 wide
        // because the columns of its first and last second both count.
        EXPECT_EQ(bar.rect.x, cursorX - 4);
        EXPECT_EQ(bar.rect.width, 5);
        // The diamond's left corner reaches the bar's first column only in its middle row.
        EXPECT_EQ(shownPixels(shot, bar, bar.rect.x), bar.rect.height - (bar.summary ? 1 : 0));
        // The diamond grows by a row on each side per column, so it hides 1 pixel of the summary
        // bar and then 3. The camera bars lose none here, as the dotted line keeps to the cursor's
        // column.
        EXPECT_EQ(shownPixels(shot, bar, bar.rect.x + 1), bar.rect.height - (bar.summary ? 3 : 0));
    }
}

TEST_F(CalendarPanelTest, AHiddenChildIsNotPainted) {
    // The place is noted while the button is visible, so both pictures are cut from the same spot.
    const QRect place = panel->goToTimeButton().geometry();
    const QImage shown = panel->grab().toImage().copy(place);
    panel->goToTimeButton().hide();
    const QImage hidden = panel->grab().toImage().copy(place);
    EXPECT_NE(shown, hidden);
    const QImage background =
        lnf.getImage(app::lnf_ids::images::kCalendarPanelMiddle)->copy(0, place.y(), 1, 1);
    // The top row of the cut-out lies at the panel's y of place.y(), the row taken from the
    // background image. Column 0 of that image serves for any x, and the alpha bits are forced on
    // as they are not part of the comparison.
    EXPECT_EQ(hidden.pixel(place.width() / 2, 0) | 0xFF000000u, background.pixel(0, 0) | 0xFF000000u);
}

}  // namespace
}  // namespace monitor

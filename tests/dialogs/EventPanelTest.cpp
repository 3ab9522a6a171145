// The event search panel through real Qt input over the kit's look: the date box's rule for the
// type, camera and all boxes, the search button, the masks, the result rows and their notices,
// and the edition without G-sensor events.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QWindow>

#include "dialogs/qt/EventSearchPanel.h"
#include "dialogs/qt/PanelFactory.h"
#include "platform/HeadlessUiLoop.h"
#include "tests/dialogs/DialogsFixture.h"
#include "tests/support/monitor/Scripted.h"

namespace monitor {
namespace {

using foundation::Date;
using foundation::DateTime;
using foundation::Time;
using testing::Notice;

const Date kDay(2024, 3, 9);

class EventPanelTest : public testing::DialogsFixture {
protected:
    explicit EventPanelTest(bool gSensorEvents = true) {
        parent.show();
        panel = std::make_unique<dialogs::EventSearchPanel>(loop, &lnf, tables.texts(), tables.setup,
                                                            gSensorEvents);
        panel->create(0, 0, 720, 270, &parent, dialogs::EventSearchPanel::kPanelId);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }

    // Presses and releases the left button in a child, through the parent's window.
    void click(QWidget& child) {
        QWindow* window = parent.windowHandle();
        const QPoint point = child.mapTo(&parent, QPoint(child.width() / 2, child.height() / 2));
        QTest::mousePress(window, Qt::LeftButton, {}, point);
        QTest::mouseRelease(window, Qt::LeftButton, {}, point);
        QCoreApplication::sendPostedEvents();
    }

    std::vector<int> codes() const {
        std::vector<int> all;
        for (const Notice& notice : parent.notices)
            all.push_back(notice.code);
        return all;
    }

    platform::HeadlessUiLoop loop;
    testing::NoticeParent parent;
    std::unique_ptr<dialogs::EventSearchPanel> panel;
};

TEST_F(EventPanelTest, ADateEnablesTheCountsCamerasAndAllTicksAllSixteen) {
    EXPECT_FALSE(panel->allBox().isEnabled());
    panel->setCameraCount(4);
    panel->setDates({Date(2024, 3, 8), kDay});
    EXPECT_EQ(panel->getSelectedDate(), kDay);
    EXPECT_FALSE(panel->needsCalendar());
    for (int camera = 1; camera <= 16; ++camera)
        EXPECT_EQ(panel->cameraBox(camera).isEnabled(), camera <= 4) << camera;
    EXPECT_TRUE(panel->allBox().isEnabled());
    click(panel->allBox());
    for (int camera = 1; camera <= 16; ++camera)
        EXPECT_TRUE(panel->cameraBox(camera).isChecked()) << camera;
    EXPECT_EQ(panel->getChannelMask(), 0xFFFFu);
    EXPECT_FALSE(panel->searchButton().isEnabled()) << "no type yet";
}

TEST_F(EventPanelTest, SearchNeedsATypeAndAnswersTheMasks) {
    panel->setCameraCount(4);
    panel->setDates({kDay});
    click(panel->cameraBox(3));
    click(panel->typeBox(dialogs::EventType::motion));
    ASSERT_TRUE(panel->searchButton().isEnabled());
    click(panel->typeBox(dialogs::EventType::motion));
    EXPECT_FALSE(panel->searchButton().isEnabled()) << "the last type unticked";
    click(panel->typeBox(dialogs::EventType::motion));
    parent.notices.clear();
    click(panel->searchButton());
    EXPECT_EQ(parent.notices, (std::vector<Notice>{{2305, 512}}));
    EXPECT_EQ(panel->getChannelMask(), 0x4u);
    EXPECT_EQ(panel->getEventMask(), 0x1u);
}

TEST_F(EventPanelTest, RowsFollowThePageAndTheButtonsTheFlagsAsGiven) {
    panel->setDates({kDay});
    const DateTime first(kDay, Time(9, 15, 0));
    panel->setEvents({EventEntry{2, first, 0}, EventEntry{3, DateTime(kDay, Time(10, 0, 0)), 0xFFFFFFFF},
                      EventEntry{1, DateTime(kDay, Time::unset()), 7}},
                     false, true);
    EXPECT_FALSE(panel->nextButton().isEnabled());
    EXPECT_TRUE(panel->previousButton().isEnabled());
    ASSERT_EQ(panel->resultList().itemCount(), 3);
    EXPECT_TRUE(panel->resultList().itemText(0, 0).startsWith("  01   "));
    EXPECT_TRUE(panel->resultList().itemText(1, 0).startsWith("  4294967296   "));
    EXPECT_EQ(panel->resultList().itemImage(1), 3);
    EXPECT_EQ(panel->selectedRow(), -1);
    EXPECT_EQ(panel->getCurrentDateTime(), DateTime(kDay, Time::unset()));

    parent.notices.clear();
    panel->resultList().selectRow(0);
    EXPECT_EQ(parent.notices, (std::vector<Notice>{{2305, 516}}));
    EXPECT_EQ(panel->selectedRow(), 0);
    EXPECT_EQ(panel->getCurrentDateTime(), first);
    panel->resultList().selectRow(2);
    EXPECT_TRUE(panel->getCurrentDateTime().time().isUnset());

    parent.notices.clear();
    panel->reset(true);
    EXPECT_EQ(panel->resultList().itemCount(), 0);
    EXPECT_EQ(panel->selectedRow(), -1);
    EXPECT_TRUE(parent.notices.empty()) << "the panel's own clearing is no jump";
    EXPECT_TRUE(panel->reloadButton().isEnabled());
    EXPECT_FALSE(panel->needsCalendar());
    EXPECT_FALSE(panel->dateBox().isEnabled());
}

TEST_F(EventPanelTest, AnEmptyDaySetLeavesOnlyReload) {
    panel->setDates({});
    EXPECT_TRUE(panel->reloadButton().isEnabled());
    EXPECT_FALSE(panel->needsCalendar());
    EXPECT_TRUE(panel->getSelectedDate().isUnset());
    EXPECT_FALSE(panel->typeBox(dialogs::EventType::motion).isEnabled());
}

class EventPanelWithoutGSensorTest : public EventPanelTest {
protected:
    EventPanelWithoutGSensorTest() : EventPanelTest(false) {}
};

TEST_F(EventPanelWithoutGSensorTest, TheGSensorBoxIsHiddenAndNeverInTheMask) {
    panel->setCameraCount(16);
    panel->setDates({kDay});
    EXPECT_FALSE(panel->typeBox(dialogs::EventType::gSensor).isVisible());
    EXPECT_FALSE(panel->typeBox(dialogs::EventType::gSensor).isEnabled());
    for (int times = 0; times < 3; ++times)
        click(panel->allBox());
    for (dialogs::EventType type :
         {dialogs::EventType::sensor, dialogs::EventType::motion, dialogs::EventType::videoLoss,
          dialogs::EventType::textIn, dialogs::EventType::panic})
        click(panel->typeBox(type));
    EXPECT_FALSE(panel->typeBox(dialogs::EventType::gSensor).isChecked());
    EXPECT_EQ(panel->getEventMask(), 0x1Fu);
}

TEST_F(EventPanelTest, TheFactoryMakesTheRealPanel) {
    testing::ScriptedMessageBoxes boxes;
    dialogs::PanelFactory factory{boxes, &lnf, &tables.texts(), &tables.setup};
    HostedPanel<IEventSearchPanel> hosted = factory.createEventSearchPanel(&parent, loop);
    ASSERT_NE(dynamic_cast<dialogs::EventSearchPanel*>(hosted.panel), nullptr);
    EXPECT_TRUE(hosted.panel->needsCalendar());
}

}  // namespace
}  // namespace monitor

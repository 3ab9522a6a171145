// The text-in search panel through real Qt input over the kit's look: the button table as texts
// are typed, added and removed, the text limit, the search notice, the rows and the reset.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include "dialogs/qt/PanelFactory.h"
#include "dialogs/qt/TextInSearchPanel.h"
#include "platform/HeadlessUiLoop.h"
#include "tests/dialogs/DialogsFixture.h"
#include "tests/support/monitor/Scripted.h"

namespace monitor {
namespace {

using foundation::Date;
using foundation::DateTime;
using foundation::Time;
using testing::Notice;

const Date kTextInDay(2024, 3, 9);

// Puts a real panel inside a shown parent window, so the tests drive it with window-level mouse
// events. The members are built in declaration order: boxes stands before factory because factory
// is constructed from it, and hosted comes after factory and is destroyed before it.
class TextInPanelTest : public testing::DialogsFixture {
protected:
    // The parent must be shown and exposed before a test runs, because click() sends its events to
    // the parent's window handle, which a widget lacks until its native window exists.
    TextInPanelTest() {
        parent.show();
        hosted = factory.createTextInSearchPanel(&parent, loop);
        panel = dynamic_cast<dialogs::TextInSearchPanel*>(hosted.panel);
        EXPECT_NE(panel, nullptr);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }

    // Sends press and release to the top-level window at the child's centre, so Qt itself decides
    // which widget gets them, as with a real mouse. Posted events are delivered before returning,
    // so a caller can check the result at once.
    void click(QWidget& child) {
        QWindow* window = parent.windowHandle();
        const QPoint point = child.mapTo(&parent, QPoint(child.width() / 2, child.height() / 2));
        QTest::mousePress(window, Qt::LeftButton, {}, point);
        QTest::mouseRelease(window, Qt::LeftButton, {}, point);
        QCoreApplication::sendPostedEvents();
    }

    // Types the text into the text box and presses add.
    void addText(const QString& text) {
        QTest::keyClicks(&panel->textBox(), text);
        click(panel->addButton());
    }

    platform::HeadlessUiLoop loop;
    testing::NoticeParent parent;
    testing::ScriptedMessageBoxes boxes;
    dialogs::PanelFactory factory{boxes, &lnf, &tables.texts(), &tables.setup};
    HostedPanel<ITextInSearchPanel> hosted;
    dialogs::TextInSearchPanel* panel = nullptr;
};

TEST_F(TextInPanelTest, TheFifthTextStopsTheBoxAndRemovingOneFreesIt) {
    EXPECT_FALSE(panel->addButton().isEnabled());
    QTest::keyClicks(&panel->textBox(), "A");
    EXPECT_TRUE(panel->addButton().isEnabled());
    click(panel->addButton());
    EXPECT_TRUE(panel->textBox().text().isEmpty()) << "adding clears the box";
    EXPECT_FALSE(panel->addButton().isEnabled());
    // These four texts after the first "A" bring the list to its limit of five. They also show
    // that blanks around a text are kept and that a repeated "A" counts as a text of its own.
    for (const char* text : {" B ", "A", "D", "E"})
        addText(text);
    EXPECT_EQ(panel->getSearchTexts(), (std::vector<std::string>{"A", " B ", "A", "D", "E"}));
    EXPECT_FALSE(panel->textBox().isEnabled());
    EXPECT_FALSE(panel->addButton().isEnabled());
    EXPECT_FALSE(panel->removeButton().isEnabled());
    // Row 1 is " B ". Removal goes by row and not by value, so both "A" entries survive, and four
    // texts open the box again.
    panel->textList().selectRow(1);
    EXPECT_TRUE(panel->removeButton().isEnabled());
    click(panel->removeButton());
    EXPECT_EQ(panel->getSearchTexts(), (std::vector<std::string>{"A", "A", "D", "E"}));
    EXPECT_TRUE(panel->textBox().isEnabled());
}

TEST_F(TextInPanelTest, TheTextBoxKeepsSixtyThreeUnits) {
    QTest::keyClicks(&panel->textBox(), QString(64, QLatin1Char('x')));
    EXPECT_EQ(panel->textBox().text().size(), 63);
}

TEST_F(TextInPanelTest, SearchNeedsADateAndATextAndAResetKeepsTheTexts) {
    panel->setDates({kTextInDay});
    EXPECT_FALSE(panel->searchButton().isEnabled());
    addText("PLATE");
    ASSERT_TRUE(panel->searchButton().isEnabled());
    // Notices pile up in the parent, so they are cleared before each action whose exact list is
    // compared.
    parent.notices.clear();
    click(panel->searchButton());
    EXPECT_EQ(parent.notices, (std::vector<Notice>{{2306, 768}}));

    // The two flags end as an enabled next button and a disabled previous button.
    panel->setTextIns(
        {TextInEntry{foundation::BitMask32(1), DateTime(kTextInDay, Time(9, 0, 59)), "PLATE 12"}}, true,
        false);
    ASSERT_EQ(panel->resultList().itemCount(), 1);
    EXPECT_FALSE(panel->resultList().itemText(0, 0).contains("2024"));
    EXPECT_TRUE(panel->resultList().itemText(0, 0).endsWith("  PLATE 12"));
    EXPECT_TRUE(panel->nextButton().isEnabled());
    EXPECT_FALSE(panel->previousButton().isEnabled());
    parent.notices.clear();
    panel->resultList().selectRow(0);
    EXPECT_EQ(parent.notices, (std::vector<Notice>{{2306, 772}}));
    // The answer keeps the seconds of the entry, 59 here.
    EXPECT_EQ(panel->getCurrentDateTime(), DateTime(kTextInDay, Time(9, 0, 59)));

    // The reset drops the day and the rows but keeps "PLATE". Search is therefore disabled for
    // want of a date alone, and setting the day again is enough to enable it.
    panel->reset(false);
    EXPECT_EQ(panel->getSearchTexts(), (std::vector<std::string>{"PLATE"}));
    EXPECT_EQ(panel->resultList().itemCount(), 0);
    EXPECT_TRUE(panel->dateBox().isEnabled());
    EXPECT_FALSE(panel->searchButton().isEnabled());
    panel->setDates({kTextInDay});
    EXPECT_TRUE(panel->searchButton().isEnabled()) << "a new day searches with the same texts";
}

// A page of rows more than the list shows scrolls by the list's own vertical bar, which stays
// inside the panel at every width the window gives it.
TEST_F(TextInPanelTest, TheResultListKeepsItsVerticalBarInsideThePanelAtEveryWidth) {
    std::vector<TextInEntry> entries;
    // The modulo keeps the seconds within 0 to 59, so row 60 carries the same time as row 0.
    for (int i = 0; i < 100; ++i)
        entries.push_back({foundation::BitMask32(1), DateTime(kTextInDay, Time(10, 0, i % 60)), "row"});
    panel->setTextIns(entries, false, false);
    app::ListBox& list = panel->resultList();
    for (const int width : {800, 1280, 1920}) {
        SCOPED_TRACE(width);
        panel->resize(width, panel->height());
        // Delivers the layout requests the resize may have posted, so the geometry read below
        // belongs to the new width.
        QCoreApplication::sendPostedEvents();
        const QWidget* bar = list.bars().vertical();
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->isVisibleTo(panel));
        EXPECT_GT(bar->width(), 0);
        // QRect::right() is the last pixel inside the rectangle, so at width 800 the bar must end
        // at 799. For the same reason the next check adds 1 to the list's right edge to get the
        // bar's x.
        EXPECT_EQ(bar->geometry().right(), width - 1) << "the bar ends at the panel's right edge";
        EXPECT_EQ(list.geometry().right() + 1, bar->x()) << "the bar stands right of the rows";
        EXPECT_EQ(list.totalWidth(), width - dialogs::TextInSearchPanel::kResultListLeft);
        EXPECT_LE(list.columnWidth(0), list.viewport()->width());
    }
    EXPECT_GT(list.verticalScrollBar()->maximum(), 0) << "more rows than the list shows";
}

}  // namespace
}  // namespace monitor

// The text-in panel over the kit's look, with the real list: the lines its list shows in both
// directions, the wide column, the click that stops and restarts following, the list's size
// with the panel, and the site box's texts with a raw recorder disk.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <vector>

#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "monitor/qt/QtText.h"
#include "monitor/qt/TextInPanel.h"
#include "tests/monitor/KitFolder.h"
#include "tests/support/monitor/TestTables.h"

namespace monitor {
namespace {

// Each test drives a real TextInPanel on a shown owner widget and reads the outcome back from its
// list, its intake or its site texts. Lines enter through addLine, and clicks go to the list's
// viewport as mouse events. No event loop runs, so the fixture delivers posted events itself after
// creating the panel and after each click, as the resize test does after resizing.
class TextInPanelTest : public ::testing::Test {
protected:
    TextInPanelTest() {
        owner.resize(320, 520);
        owner.show();
        panel.create(0, 310, 0, 512, &owner);
        QCoreApplication::sendPostedEvents();
    }

    std::vector<QString> rows() const {
        std::vector<QString> texts;
        for (int i = 0; i < panel.list()->itemCount(); ++i) {
            texts.push_back(panel.list()->itemText(i, 0));
        }
        return texts;
    }

    // The point is in viewport coordinates, the same system visualItemRect uses, so an item's
    // rectangle can be passed on without conversion.
    void click(QPoint at) {
        QTest::mouseClick(panel.list()->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::sendPostedEvents();
    }

    testing::TestTables tables{testing::kitFolder(), false};
    app::Lnf lnf{tables.folder.path() / "lnf" / "default"};
    std::vector<std::string> log;
    QWidget owner;
    // Declared last, the panel is destroyed first, while the look, the log and the owner it was
    // given still exist. Keep this order when adding members.
    TextInPanel panel{{&lnf, tables.texts(), [this](std::string_view line) { log.emplace_back(line); }}};
};

TEST_F(TextInPanelTest, TheListShowsRecordingOrderInBothDirections) {
    const QString separator(51, QLatin1Char('-'));
    const std::vector<QString> picture{separator, "L1", "L2", "L3", separator};
    panel.addLine("L1", true, false);
    panel.addLine("L2", false, false);
    panel.addLine("L3", false, true);
    EXPECT_EQ(rows(), picture);
    // The change of order must empty the list by itself: without that, the three lines below would
    // be added to the five rows already there and the comparison would fail.
    panel.setOrder(false);
    panel.addLine("L3", false, true);
    panel.addLine("L2", false, false);
    panel.addLine("L1", true, false);
    EXPECT_EQ(rows(), picture);
}

TEST_F(TextInPanelTest, TheListIsPlacedAndALongLineWidensItsColumnUntilAReset) {
    EXPECT_EQ(panel.list()->geometry().topLeft(), TextInPanel::kListRect.topLeft());
    // The narrow width is measured rather than written down, so the check after the reset compares
    // with whatever the panel started with.
    const int narrow = panel.list()->columnWidth(0);
    EXPECT_LT(narrow, 287);
    // The true end flag puts a separator after the line, so the last row shows whether separators
    // widened too: 95 dashes instead of 51.
    panel.addLine(std::string(40, 'x'), false, true);
    EXPECT_EQ(panel.list()->columnWidth(0), TextInPanel::kWideColumn);
    EXPECT_EQ(rows().back(), QString(95, QLatin1Char('-')));
    panel.reset();
    EXPECT_EQ(panel.list()->columnWidth(0), narrow);
    EXPECT_EQ(panel.list()->itemCount(), 0);
}

TEST_F(TextInPanelTest, AClickOnALineStopsFollowingAndAClickOnNoLineResumes) {
    for (int i = 0; i < 3; ++i) {
        panel.addLine("line" + std::to_string(i), false, false);
    }
    const QRect first = panel.list()->visualItemRect(panel.list()->topLevelItem(0));
    click(first.center());
    EXPECT_EQ(panel.list()->getLastSelectedItem(), 0);
    EXPECT_FALSE(panel.intake()->following());
    // Three short rows leave the bottom of the viewport empty, so a point two pixels above its
    // edge hits no item. Adding enough rows to fill the view would break this.
    click(QPoint(first.center().x(), panel.list()->viewport()->height() - 2));
    EXPECT_EQ(panel.list()->getLastSelectedItem(), -1);
    EXPECT_TRUE(panel.intake()->following());
}

TEST_F(TextInPanelTest, TheListGrowsWithThePanelBeyondItsDesign) {
    const int designed = lnf.getLayout(app::lnf_ids::layouts::kToolPanel).height;
    // A missing layout height would make the resize below meaningless, so the test stops here.
    ASSERT_GT(designed, 0);
    panel.resize(310, designed + 100);
    QCoreApplication::sendPostedEvents();
    const QRect box(panel.list()->geometry().topLeft(),
                    QSize(panel.list()->totalWidth(), panel.list()->totalHeight()));
    // All 100 added pixels must go to the list's height; the panel's width stays 310, so the
    // list's width must not move.
    EXPECT_EQ(box.height(), TextInPanel::kListRect.height() + 100);
    EXPECT_EQ(box.width(), TextInPanel::kListRect.width());
}

TEST_F(TextInPanelTest, ARawRecorderDiskShowsItsNumber) {
    // Unescaped, the address reads \\.\PHYSICALDRIVE1, and its final 1 becomes "Disk 1". Matching
    // only the end leaves the label before the colon free to vary.
    panel.setSiteInfo("Bus 7", "\\\\.\\PHYSICALDRIVE1", "depot", "CAM 1");
    const auto texts = panel.siteTexts();
    EXPECT_TRUE(texts[1].endsWith(QStringLiteral(" : Disk 1"))) << texts[1].toStdString();
    EXPECT_TRUE(texts[0].endsWith(QStringLiteral(" : Bus 7")));
    panel.setSiteInfo("Bus 7", "/dev/null-not-a-disk", "", "");
    EXPECT_TRUE(panel.siteTexts()[1].endsWith(QStringLiteral(" : /dev/null-not-a-disk")));
    // A row is added first so that the empty list afterwards proves clearSiteInfo removes lines as
    // well as texts.
    panel.addLine("x", false, false);
    panel.clearSiteInfo();
    EXPECT_EQ(panel.list()->itemCount(), 0);
    EXPECT_TRUE(panel.siteTexts()[0].endsWith(QStringLiteral(" : ")));
}

}  // namespace
}  // namespace monitor

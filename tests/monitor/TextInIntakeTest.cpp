// The text-in intake over a plain list: recording order in both directions with the recorder's
// separators, the 1000-line list that follows or holds, the held lines' cap and its log lines,
// the backlog check, the wide column, and the lines a fast play drops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/TextInIntake.h"
#include "tests/monitor/TextInRows.h"

namespace monitor {
namespace {

using Rows = std::vector<std::string>;
using testing::TextInRows;

const std::string kNarrow(51, '-');
const std::string kWide(95, '-');

class TextInIntakeTest : public ::testing::Test {
protected:
    // Lines "0".."count-1" in recording order, arriving in the intake's order.
    void fill(int count) {
        for (int i = 0; i < count; ++i) {
            intake.addLine(std::to_string(intake.forward() ? i : count - 1 - i), false, false);
        }
    }

    TextInRows list;
    std::vector<std::string> log;
    TextInIntake intake{list, [this](std::string_view line) { log.emplace_back(line); }};
};

TEST_F(TextInIntakeTest, BothDirectionsReadInRecordingOrderWithTheSeparators) {
    const Rows picture{kNarrow, "L1", "L2", "L3", kNarrow};
    intake.addLine("L1", true, false);
    intake.addLine("L2", false, false);
    intake.addLine("L3", false, true);
    EXPECT_EQ(list.rows, picture);
    EXPECT_EQ(list.scroll, TextInRows::Scroll::bottom);

    intake.setOrder(false);
    EXPECT_TRUE(list.rows.empty());
    intake.addLine("L3", false, true);
    intake.addLine("L2", false, false);
    intake.addLine("L1", true, false);
    EXPECT_EQ(list.rows, picture);
    EXPECT_EQ(list.scroll, TextInRows::Scroll::top);
}

TEST_F(TextInIntakeTest, AFullFollowingListLosesItsOldestLine) {
    struct EndsCase {
        bool forward;
        Rows ends;  // first and last row after the new line
    };
    for (const EndsCase& c : {EndsCase{true, {"1", "new"}}, EndsCase{false, {"new", "998"}}}) {
        SCOPED_TRACE(c.forward);
        intake.setOrder(c.forward);
        intake.reset();
        fill(1000);
        ASSERT_EQ(list.count(), 1000);
        intake.addLine("new", false, false);
        EXPECT_EQ(list.count(), 1000);
        EXPECT_EQ((Rows{list.rows.front(), list.rows.back()}), c.ends);
    }
}

TEST_F(TextInIntakeTest, ASelectedLineHoldsNewLinesUntilAClickOnNoLine) {
    fill(1000);
    list.selected = 999;
    intake.onClick();
    EXPECT_FALSE(intake.following());
    list.scroll = TextInRows::Scroll::none;
    for (int i = 0; i < 3; ++i) {
        intake.addLine("held" + std::to_string(i), false, false);
    }
    EXPECT_EQ(list.count(), 1000);
    EXPECT_EQ(intake.heldCount(), 3u);
    EXPECT_EQ(list.scroll, TextInRows::Scroll::none);  // the view stays

    list.selected = -1;
    intake.onClick();
    EXPECT_TRUE(intake.following());
    EXPECT_EQ(intake.heldCount(), 0u);
    ASSERT_EQ(list.count(), 1003);  // held lines go in without the 1000-line check
    EXPECT_EQ((Rows(list.rows.end() - 3, list.rows.end())), (Rows{"held0", "held1", "held2"}));
    EXPECT_EQ(list.scroll, TextInRows::Scroll::bottom);
}

TEST_F(TextInIntakeTest, TheBacklogCheckMakesRoomAboveTheSelectionAndFollowsAgain) {
    fill(1000);
    list.selected = 2;
    intake.onClick();
    for (const char* line : {"a", "b", "c"}) {
        intake.addLine(line, false, false);
    }
    EXPECT_EQ(intake.heldCount(), 3u);
    // The fourth arrival finds more held lines than rows above the selection: those rows go,
    // the held lines come in, and the full list then trims its top as it follows.
    intake.addLine("d", false, false);
    EXPECT_EQ(intake.heldCount(), 0u);
    EXPECT_TRUE(intake.following());
    EXPECT_EQ(list.selected, -1);
    EXPECT_EQ(list.count(), 1000);
    EXPECT_EQ(list.rows.front(), "4");
    EXPECT_EQ((Rows(list.rows.end() - 4, list.rows.end())), (Rows{"a", "b", "c", "d"}));
}

TEST_F(TextInIntakeTest, HeldLinesAreCappedAndTheDroppedOnesCounted) {
    // Separators fill the list to 1002 rows, so a selection on the last row is never overtaken
    // by the held lines and only the cap bounds them.
    fill(999);
    intake.addLine("last", true, true);
    ASSERT_EQ(list.count(), 1002);
    list.selected = 1001;
    intake.onClick();
    for (int i = 0; i < 5000; ++i) {
        intake.addLine("line" + std::to_string(i), false, false);
    }
    EXPECT_EQ(intake.heldCount(), 1000u);
    EXPECT_EQ(intake.droppedCount(), 4000u);
    ASSERT_EQ(log.size(), 1u);

    list.selected = -1;
    intake.onClick();
    EXPECT_EQ(list.rows.back(), "line4999");
    EXPECT_EQ(list.rows[1002], "line4000");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("4000"), std::string::npos) << log[1];
    EXPECT_EQ(intake.droppedCount(), 0u);
}

TEST_F(TextInIntakeTest, ALongLineWidensTheColumnAndSeparatorsUntilAReset) {
    intake.addLine("short", true, false);
    intake.addLine(std::string(40, 'x'), false, false);
    intake.addLine("after", true, false);
    EXPECT_TRUE(list.wide);
    EXPECT_EQ(list.rows, (Rows{kNarrow, "short", std::string(40, 'x'), kWide, "after"}));
    intake.reset();
    EXPECT_FALSE(list.wide);
    EXPECT_TRUE(list.rows.empty());
    intake.addLine("again", true, false);
    EXPECT_EQ(list.rows, (Rows{kNarrow, "again"}));
}

TEST_F(TextInIntakeTest, ThirtyOneCodePointsStayNarrowHoweverManyBytes) {
    std::string text;
    for (int i = 0; i < 31; ++i) {
        text += "\xC3\xA9";  // 62 bytes
    }
    intake.addLine(text, false, false);
    EXPECT_FALSE(list.wide);
    intake.addLine(text + "e", false, false);
    EXPECT_TRUE(list.wide);
}

TEST_F(TextInIntakeTest, FastPlayDropsLinesUnlessAJumpWasAskedFor) {
    struct SuppressCase {
        bool suppressed;
        bool jump;
        bool shown;
        bool jumpAfter;
    };
    for (const SuppressCase& c :
         {SuppressCase{false, false, true, false}, SuppressCase{true, false, false, false},
          SuppressCase{true, true, true, true}, SuppressCase{false, true, true, false}}) {
        SCOPED_TRACE(::testing::Message() << c.suppressed << c.jump);
        intake.reset();
        intake.setSuppressed(c.suppressed);
        intake.setJumpRequested(c.jump);
        intake.addLine("line", false, false);
        EXPECT_EQ(list.count(), c.shown ? 1 : 0);
        EXPECT_EQ(intake.jumpRequested(), c.jumpAfter);
    }
}

TEST_F(TextInIntakeTest, BackwardPlayKeepsTheReadRowsInViewWhileNotFollowing) {
    intake.setOrder(false);
    fill(10);
    list.selected = 5;
    intake.onClick();
    list.scroll = TextInRows::Scroll::none;
    intake.addLine("older", true, true);
    EXPECT_EQ(list.linesDown, 3);  // one line down per inserted row
    EXPECT_EQ(list.rows[list.selected], "5");
}

TEST_F(TextInIntakeTest, AnOrderChangeEmptiesAndASameOrderOnlyFollows) {
    fill(3);
    list.selected = 1;
    intake.onClick();
    intake.setOrder(true);
    EXPECT_EQ(list.count(), 3);
    EXPECT_TRUE(intake.following());
    intake.setOrder(false);
    EXPECT_EQ(list.count(), 0);
}

}  // namespace
}  // namespace monitor

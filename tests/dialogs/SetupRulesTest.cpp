// The setup pages' rules without a window: the duration edits' reading, the secondary-monitor
// choice, the restart notice, the date and time preview, the language written back, and the
// sequence moves with their barrier.
#include <gtest/gtest.h>

#include "app/StringTable.h"
#include "dialogs/SetupRules.h"

namespace monitor {
namespace {

TEST(SetupNumberRule, ReadsASignedIntegerAndRefusesTheRestWithTheBoundsInTheMessage) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    // An empty value stands for a refusal. "0010" is read as decimal 10, not octal. 4294967301 is
    // 2^32 + 5 and would pass as 5 if it were cut to 32 bits, so the overflow has to be noticed
    // before the range check.
    const Case cases[] = {
        {"5", 5},     {"3600", 3600},
        {"0010", 10}, {"+42", 42},
        {"4", {}},    {"3601", {}},
        {"", {}},     {"99999999999", {}},
        {"-5", {}},   {"4294967301", {}},
        {"12a", {}},  {" 12", {}},
        {"-", {}},    {"99999999999999999999999", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialogs::rangeChecked(c.text, 5, 3600).value, c.value) << '"' << c.text << '"';

    // An empty text counts as the number 0. It is refused in the table above just because 0 lies
    // below 5, and here the range includes it.
    EXPECT_EQ(dialogs::rangeChecked("", 0, 10).value, 0) << "an empty edit reads 0";
    EXPECT_EQ(dialogs::rangeChecked("-7", -10, 10).value, -7);
    // The largest 32-bit int is still read, and one more is refused instead of wrapping to a
    // negative number.
    EXPECT_EQ(dialogs::rangeChecked("2147483647", 0, 2147483647).value, 2147483647);
    EXPECT_EQ(dialogs::rangeChecked("2147483648", 0, 2147483647).value, std::nullopt);

    app::StringTable texts;
    // The two placeholders take the lower and the upper bound in that order.
    texts.parse("[IDS_ENTER_INTEGER_BETWEEN]\n\"Enter an integer between %s and %s.\"\n");
    EXPECT_EQ(dialogs::rangeChecked("4", 5, 3600).message(texts), "Enter an integer between 5 and 3600.");
}

TEST(SecondaryMonitorRule, OneScreenOrNoneChoosesNothingAndAnUnknownValueFallsBack) {
    EXPECT_FALSE(dialogs::secondaryMonitorSelectable(0));
    EXPECT_FALSE(dialogs::secondaryMonitorSelectable(1));
    EXPECT_TRUE(dialogs::secondaryMonitorSelectable(2));
    // The first argument is the number of screens and the second the stored value. With fewer than
    // two screens the stored value is ignored, and otherwise 0 to 3 are kept while 4 and -1 become
    // 0.
    EXPECT_EQ(dialogs::secondaryMonitorSelection(1, 2), 0);
    EXPECT_EQ(dialogs::secondaryMonitorSelection(0, 3), 0);
    EXPECT_EQ(dialogs::secondaryMonitorSelection(2, 2), 2);
    EXPECT_EQ(dialogs::secondaryMonitorSelection(3, 3), 3);
    EXPECT_EQ(dialogs::secondaryMonitorSelection(2, 4), 0);
    EXPECT_EQ(dialogs::secondaryMonitorSelection(2, -1), 0);
}

TEST(DisplayRules, OnlyAccelerationAndOverlayNeedARestart) {
    EXPECT_FALSE(dialogs::displayNeedsRestart(true, true, true, true));
    EXPECT_TRUE(dialogs::displayNeedsRestart(true, true, false, true));
    EXPECT_TRUE(dialogs::displayNeedsRestart(true, true, true, false));
    // The arguments are two pairs of acceleration and overlay, compared with each other. This row
    // would need no restart if each setting's two values stood side by side.
    EXPECT_TRUE(dialogs::displayNeedsRestart(false, false, true, true));
}

TEST(DisplayRules, PreviewJoinsTheChosenDateAndTimePatternsWithTwoSpaces) {
    const foundation::DateTime at(2025, 12, 31, 14, 15, 0);
    EXPECT_EQ(dialogs::dateTimePreview(at, 6, 1), "31-12-2025  14:15:00");
    EXPECT_EQ(dialogs::dateTimePreview(at, 0, 0), "2025-12-31  02:15:00 PM");
    EXPECT_EQ(dialogs::dateTimePreview(at, 5, 1), "12/31/2025  14:15:00");
    // The date and time indexes fall back separately to their first pattern, so stored numbers
    // beyond the lists still give a preview.
    EXPECT_EQ(dialogs::dateTimePreview(at, 42, 7), dialogs::dateTimePreview(at, 0, 0))
        << "an unknown index is the first";
}

TEST(DisplayRules, NoChosenLanguageWritesTheStoredOneBack) {
    // A chosen language wins over the stored one. Without a choice the stored number comes back
    // even if no entry matches it.
    EXPECT_EQ(dialogs::languageToStore(1041u, 1033), 1041);
    EXPECT_EQ(dialogs::languageToStore(std::nullopt, 1042), 1042);
}

struct MoveCase {
    const char* name;
    bool up;
    std::vector<int> selected;
    int rows;
    // order[n] is the old row that ends up at position n. Moving rows 1 and 2 up gives 1, 2, 0, 3,
    // 4: old row 1 is now on top.
    std::vector<int> order;
    std::vector<int> newSelection;
    bool moved;
};

TEST(SequenceMoves, WalkTheSelectionBehindABarrier) {
    // For a move up the barrier starts at row 0, and a selected row standing at it stays and
    // pushes it on by one. With 0, 2, 3 selected, row 0 stays, 2 goes to 1 and 3 goes to 2. Moving
    // down mirrors this from the last row.
    const MoveCase cases[] = {
        {"top block stays", true, {0, 1}, 5, {0, 1, 2, 3, 4}, {0, 1}, false},
        {"block moves up", true, {1, 2}, 5, {1, 2, 0, 3, 4}, {0, 1}, true},
        {"top stays, the rest close up", true, {0, 2, 3}, 5, {0, 2, 3, 1, 4}, {0, 1, 2}, true},
        {"scattered rows each move", true, {1, 3}, 5, {1, 0, 3, 2, 4}, {0, 2}, true},
        {"last row up", true, {4}, 5, {0, 1, 2, 4, 3}, {3}, true},
        {"last row down stays", false, {4}, 5, {0, 1, 2, 3, 4}, {4}, false},
        {"bottom block stays", false, {3, 4}, 5, {0, 1, 2, 3, 4}, {3, 4}, false},
        {"block moves down", false, {2, 3}, 5, {0, 1, 4, 2, 3}, {3, 4}, true},
        {"bottom stays, the rest close up", false, {1, 2, 4}, 5, {0, 3, 1, 2, 4}, {2, 3, 4}, true},
        {"first row down", false, {0}, 3, {1, 0, 2}, {1}, true},
        {"nothing selected", true, {}, 3, {0, 1, 2}, {}, false},
        {"out of range and repeats ignored", true, {-1, 2, 2, 9}, 3, {0, 2, 1}, {1}, true},
        {"empty list", false, {0}, 0, {}, {}, false},
    };
    for (const MoveCase& c : cases) {
        const dialogs::RowMove move =
            c.up ? dialogs::moveUp(c.selected, c.rows) : dialogs::moveDown(c.selected, c.rows);
        EXPECT_EQ(move.order, c.order) << c.name;
        EXPECT_EQ(move.selected, c.newSelection) << c.name;
        EXPECT_EQ(move.moved, c.moved) << c.name;
    }
}

TEST(SequenceMoves, UpThenDownOfAMovedBlockRestoresTheOrder) {
    // The block starts below row 0, so it has room to go up. A block already at the top would stay
    // there and then move down, and the order would not be restored.
    const std::vector<int> selected{2, 3, 4};
    const dialogs::RowMove up = dialogs::moveUp(selected, 8);
    const dialogs::RowMove down = dialogs::moveDown(up.selected, 8);
    std::vector<int> composed(8);
    for (int n = 0; n < 8; ++n)
        composed[n] = up.order[down.order[n]];
    EXPECT_EQ(composed, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(down.selected, selected);
}

}  // namespace
}  // namespace monitor

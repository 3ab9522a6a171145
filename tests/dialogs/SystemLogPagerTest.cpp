// The system log's pages by row id: the counts against the rows themselves, the page edges of
// the page sizes the dialog uses, and entries logged between two commands.
#include <gtest/gtest.h>

#include "dialogs/SystemLogPager.h"
#include "tests/dialogs/SystemLogFixture.h"

namespace monitor {
namespace {

using testing::idsDown;
using testing::idsOf;
using testing::SystemLogFile;

// Takes the pager through its commands and compares each page with the row ids, page text and
// flags it should have. stateOf gathers these into one PagerState after a command, so that a page
// can be compared as a whole, and idsDown writes out the expected ids, newest first. The log file
// is made before the pager, which reads from its logger. The first test checks the logger's own
// counts against the rows it hands out, without a pager.
struct PagerState {
    std::vector<int> ids;
    std::string text;
    bool newer = false;
    bool older = false;
};

PagerState stateOf(const dialogs::SystemLogPager& pager) {
    return {idsOf(pager.rows()), pager.pageText(), pager.hasNewer(), pager.hasOlder()};
}

TEST(SystemLogPager, CountsAgreeWithTheRowsThemselvesAlsoAtTheCap) {
    SystemLogFile file(0, 50);
    for (int step = 0; step < 120; ++step) {
        file.add(3, 1, "");
        std::vector<app::SystemLog> all;
        // Id 0 is below every row id and 1000 is above the cap of 50, so this copies all the rows
        // the logger holds.
        file.logger.copyNewer(0, 1000, all);
        ASSERT_EQ(file.logger.cachedCount(), all.size()) << step;
        // The ids asked about lie below all the rows, at both ends, in the middle and past the
        // end, since a count is most easily off by one at an edge.
        for (const int afterId :
             {0, all.front().getRowId() - 1, all.front().getRowId(), all[all.size() / 2].getRowId(),
              all.back().getRowId(), all.back().getRowId() + 5}) {
            const auto expected = static_cast<std::size_t>(
                std::count_if(all.begin(), all.end(),
                              [afterId](const app::SystemLog& row) { return row.getRowId() > afterId; }));
            EXPECT_EQ(file.logger.countNewer(afterId), expected) << step << " after " << afterId;
        }
    }
    // 120 entries were added under a cap of 50, so ids 71 to 120 are left; the ids keep rising
    // while old rows drop out.
    EXPECT_EQ(file.logger.cachedCount(), 50u);
}

TEST(SystemLogPager, AnEmptyLogIsOnePageOfNothing) {
    SystemLogFile file(0);
    dialogs::SystemLogPager pager(file.logger);
    // The four commands run one after another on the same pager, so stepping and jumping in an
    // empty log must each leave it at the same empty page.
    for (void (dialogs::SystemLogPager::*command)() :
         {&dialogs::SystemLogPager::first, &dialogs::SystemLogPager::older, &dialogs::SystemLogPager::last,
          &dialogs::SystemLogPager::newer}) {
        (pager.*command)();
        const PagerState state = stateOf(pager);
        EXPECT_TRUE(state.ids.empty());
        EXPECT_EQ(state.text, "1 / 0 (0)");
        EXPECT_FALSE(state.newer);
        EXPECT_FALSE(state.older);
    }
}

TEST(SystemLogPager, PagesEndWhereTheSizesSay) {
    struct Case {
        int count;
        PagerState first;
        PagerState last;
    };
    // 1000 is one full page, for which first and last are the same; 1001 leaves one row for the
    // last page and 2500 leaves 500.
    const Case cases[] = {
        {1000,
         {idsDown(1000, 1), "1 / 1 (1000)", false, false},
         {idsDown(1000, 1), "1 / 1 (1000)", false, false}},
        {1001, {idsDown(1001, 2), "1 / 2 (1001)", false, true}, {{1}, "2 / 2 (1001)", true, false}},
        {2500,
         {idsDown(2500, 1501), "1 / 3 (2500)", false, true},
         {idsDown(500, 1), "3 / 3 (2500)", true, false}},
    };
    for (const Case& c : cases) {
        SystemLogFile file(c.count);
        dialogs::SystemLogPager pager(file.logger);
        pager.first();
        const PagerState first = stateOf(pager);
        EXPECT_EQ(first.ids, c.first.ids) << c.count;
        EXPECT_EQ(first.text, c.first.text);
        EXPECT_EQ(first.newer, c.first.newer);
        EXPECT_EQ(first.older, c.first.older);
        pager.last();
        const PagerState last = stateOf(pager);
        EXPECT_EQ(last.ids, c.last.ids) << c.count;
        EXPECT_EQ(last.text, c.last.text);
        EXPECT_EQ(last.newer, c.last.newer);
        EXPECT_EQ(last.older, c.last.older);
    }
}

TEST(SystemLogPager, StepsOlderAndNewerWalkTheWholeLogOnce) {
    SystemLogFile file(2500);
    dialogs::SystemLogPager pager(file.logger);
    pager.last();
    pager.newer();
    // Going newer from the short last page, 500 to 1, gives the full page right above it, not the
    // 1000 rows nearest the end.
    EXPECT_EQ(idsOf(pager.rows()), idsDown(1500, 501));
    EXPECT_EQ(pager.pageText(), "2 / 3 (2500)");
    pager.first();
    std::vector<int> walked = idsOf(pager.rows());
    while (pager.hasOlder()) {
        pager.older();
        const std::vector<int> page = idsOf(pager.rows());
        walked.insert(walked.end(), page.begin(), page.end());
    }
    // One comparison covers both faults: a repeated row or a skipped one would make the joined ids
    // differ from 2500 down to 1.
    EXPECT_EQ(walked, idsDown(2500, 1));
    EXPECT_EQ(pager.pageText(), "3 / 3 (2500)");
}

TEST(SystemLogPager, EntriesLoggedBetweenCommandsNeitherRepeatNorSkip) {
    SystemLogFile file(2500);
    dialogs::SystemLogPager pager(file.logger);
    pager.first();
    for (int i = 0; i < 10; ++i) {
        file.add(3, 4, "late " + std::to_string(i));
    }
    // The page is found from the oldest id shown, 1501, so it starts at 1500 although ten rows
    // have come in on top.
    pager.older();
    EXPECT_EQ(idsOf(pager.rows()), idsDown(1500, 501));
    EXPECT_EQ(pager.pageText(), "2 / 3 (2510)");
    EXPECT_TRUE(pager.hasNewer());
    pager.newer();
    EXPECT_EQ(idsOf(pager.rows()), idsDown(2500, 1501));
    // Still page 1, though ten newer rows exist: they do not fill a page of 1000. That is why
    // hasNewer is true here while the page number is already 1.
    EXPECT_EQ(pager.pageText(), "1 / 3 (2510)");
    EXPECT_TRUE(pager.hasNewer());
    pager.newer();
    // The last step shows just the ten late rows and is not filled up with older ones, which would
    // repeat rows already seen.
    EXPECT_EQ(idsOf(pager.rows()), idsDown(2510, 2501));
    EXPECT_EQ(pager.pageText(), "1 / 3 (2510)");
    EXPECT_FALSE(pager.hasNewer());
}

TEST(SystemLogPager, AnOlderPagePushedOutByTheCapShowsTheOldestLeft) {
    SystemLogFile file(25, 25);
    dialogs::SystemLogPager pager(file.logger);
    pager.first();
    ASSERT_FALSE(pager.hasOlder());
    for (int i = 0; i < 30; ++i) {
        file.add(3, 1, "");
    }
    pager.older();
    // The pager had shown ids 25 to 1. 30 more entries under a cap of 25 push out ids 1 to 30, so
    // nothing older than that page is left and the rows that remain, 55 to 31, are shown instead
    // of an empty page.
    EXPECT_EQ(idsOf(pager.rows()), idsDown(55, 31));
    EXPECT_EQ(pager.pageText(), "1 / 1 (25)");
}

}  // namespace
}  // namespace monitor

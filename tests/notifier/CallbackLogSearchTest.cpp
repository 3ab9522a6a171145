// The log viewer's search and paging over a log made by CallbackLogger, apart from its window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "notifier/CallbackLogSearch.h"
#include "notifier/CallbackLogger.h"

namespace notifier {
namespace {

using foundation::Date;
using foundation::DateTime;
using foundation::Time;

// Searches a real log file through CallbackLogSearch and checks which events each page holds,
// newest first. Each test writes its events with logEvents, calls search with optional bounds, and
// then more for the next older page; a page holds at most 1000 entries and replaces the one
// before. The fixture gives each test its own folder and also resets the remembered bounds, which
// are shared by the whole process.
class CallbackLogSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs and other tests out of this folder;
        // remove_all clears what an aborted run with the same id left.
        folder = std::filesystem::temp_directory_path() /
                 ("notifier-search-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        logger.open((folder / "callback.log").string());
        // An earlier test in this process may have changed the shared bounds. This sets them from
        // midnight of the given day up to the given moment.
        LogSearchBounds::getInstance().setUp(DateTime(2011, 1, 16, 11, 20, 55));
    }
    void TearDown() override {
        // The logger lets go of its file before the folder is deleted.
        logger.close();
        std::filesystem::remove_all(folder);
    }

    // Logs one event per entry of dateTimes, with eventID its position from 1.
    void logEvents(const std::vector<DateTime>& dateTimes) {
        std::vector<CallbackLog> logs;
        logs.reserve(dateTimes.size());
        for (std::size_t i = 0; i < dateTimes.size(); ++i) {
            CallbackEventInfo event;
            event.dvrName = "Recorder";
            event.eventID = static_cast<std::int32_t>(i + 1);
            event.dateTime = dateTimes[i];
            logs.emplace_back(event);
        }
        // Pointers are taken only once logs is complete, since a vector that grows may move its
        // elements. Logging them in one call also spares a separate write per event in the tests
        // with thousands of rows.
        std::vector<const foundation::ILoggable*> records;
        for (const CallbackLog& log : logs) {
            records.push_back(&log);
        }
        logger.log(records);
    }

    std::filesystem::path folder;
    CallbackLogger logger;
};

const DateTime kDay(2011, 1, 16, 12, 0, 0);

TEST_F(CallbackLogSearchTest, OpenBoundsPageThroughTheWholeLogNewestFirst) {
    // 2500 events make pages of 1000, 1000 and 500. They start at ids 2500, 1500 and 500, and
    // index 0 is the newest of the current page each time.
    logEvents(std::vector<DateTime>(2500, kDay));
    CallbackLogSearch search(logger);
    EXPECT_EQ(search.search(std::nullopt, std::nullopt), 1000);
    EXPECT_TRUE(search.moreEnabled());
    EXPECT_EQ(search.at(0).info.eventID, 2500);
    EXPECT_EQ(search.more(), 1000);
    EXPECT_TRUE(search.moreEnabled());
    EXPECT_EQ(search.at(0).info.eventID, 1500);
    EXPECT_EQ(search.more(), 500);
    // A page that is not full proves that nothing older is left, so more is switched off.
    EXPECT_FALSE(search.moreEnabled());
    EXPECT_EQ(search.at(499).info.eventID, 1);
    EXPECT_FALSE(LogSearchBounds::getInstance().from.has_value());
    EXPECT_FALSE(LogSearchBounds::getInstance().to.has_value());
}

TEST_F(CallbackLogSearchTest, MoreReachesTheOldestOfSparseMatches) {
    std::vector<DateTime> dateTimes;
    for (int i = 0; i < 10000; ++i) {
        // Every seventh event matches, i = 0, 7, up to 9996, which makes 1429: a full page and
        // then 429. The matches are spread over the whole log, so paging must count matching rows
        // and not rows passed over.
        dateTimes.push_back(i % 7 == 0 ? kDay : DateTime(2012, 6, 1, 0, 0, 0));
    }
    logEvents(dateTimes);
    CallbackLogSearch search(logger);
    const DateTime from(2011, 1, 16, 0, 0, 0);
    const DateTime to(2011, 1, 16, 23, 59, 59);
    EXPECT_EQ(search.search(from, to), 1000);
    EXPECT_TRUE(search.moreEnabled());
    EXPECT_EQ(search.more(), 429);
    EXPECT_FALSE(search.moreEnabled());
    EXPECT_EQ(search.at(428).info.eventID, 1) << "the oldest matching row";
}

TEST_F(CallbackLogSearchTest, BothBoundsAreInclusiveToTheSecond) {
    const DateTime from(2011, 1, 16, 10, 0, 0);
    const DateTime to(2011, 1, 17, 9, 30, 15);
    // Ids 1 and 5 lie one second outside the range, ids 2 and 4 exactly on its ends. Both bounds
    // keep 2, 3 and 4; dropping one bound lets in the outsider on that side, which makes 4.
    logEvents({DateTime(2011, 1, 16, 9, 59, 59), from, DateTime(2011, 1, 16, 23, 0, 0), to,
               DateTime(2011, 1, 17, 9, 30, 16)});
    CallbackLogSearch search(logger);
    ASSERT_EQ(search.search(from, to), 3);
    EXPECT_EQ(search.at(0).info.eventID, 4);
    EXPECT_EQ(search.at(1).info.eventID, 3);
    EXPECT_EQ(search.at(2).info.eventID, 2);
    EXPECT_EQ(search.search(from, std::nullopt), 4);
    EXPECT_EQ(search.search(std::nullopt, to), 4);
}

TEST_F(CallbackLogSearchTest, OpenBoundsFindJunkAndNegativeDates) {
    // The first date word is 0 and the second, 0xFFFF0101, is negative when read as a signed
    // number. Without bounds no date comparison may hide either of them.
    logEvents({DateTime(Date::fromWord(0), Time::fromWord(0)),
               DateTime(Date::fromWord(0xFFFF0101), Time(1, 2, 3)), kDay});
    CallbackLogSearch search(logger);
    EXPECT_EQ(search.search(std::nullopt, std::nullopt), 3);
    // A closed bound compares the stored (signed) words: the negative date is before any date.
    EXPECT_EQ(search.search(std::nullopt, kDay), 3);
    // Zero and the negative word both sort before 2011, so only kDay is left.
    EXPECT_EQ(search.search(DateTime(2011, 1, 1, 0, 0, 0), std::nullopt), 1);
}

TEST_F(CallbackLogSearchTest, ExactlyOnePageLeavesMoreOnAndMoreEmptiesTheList) {
    logEvents(std::vector<DateTime>(1000, kDay));
    CallbackLogSearch search(logger);
    EXPECT_EQ(search.search(std::nullopt, std::nullopt), 1000);
    // A full page cannot show whether older rows exist, so more stays on; the next call finds
    // none, empties the list and switches it off.
    EXPECT_TRUE(search.moreEnabled());
    EXPECT_EQ(search.more(), 0);
    EXPECT_FALSE(search.moreEnabled());
}

TEST_F(CallbackLogSearchTest, OnlyASearchThatFoundEntriesChangesTheRememberedBounds) {
    // A reference to the shared object, so the checks below see what each search changes.
    const LogSearchBounds& bounds = LogSearchBounds::getInstance();
    EXPECT_EQ(bounds.from, DateTime(2011, 1, 16, 0, 0, 0));
    EXPECT_EQ(bounds.to, DateTime(2011, 1, 16, 11, 20, 55));
    logEvents({kDay});
    CallbackLogSearch search(logger);
    // The only event is from 2011, so this search finds nothing and must leave the bounds as they
    // were.
    EXPECT_EQ(search.search(DateTime(2012, 1, 1, 0, 0, 0), std::nullopt), 0);
    EXPECT_EQ(bounds.from, DateTime(2011, 1, 16, 0, 0, 0));
    EXPECT_EQ(bounds.to, DateTime(2011, 1, 16, 11, 20, 55));
    EXPECT_EQ(search.search(DateTime(2011, 1, 1, 0, 0, 0), std::nullopt), 1);
    EXPECT_EQ(bounds.from, DateTime(2011, 1, 1, 0, 0, 0));
    EXPECT_FALSE(bounds.to.has_value());
}

}  // namespace
}  // namespace notifier

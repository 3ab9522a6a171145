/*
 * Checks a log kept in an SQLite table with a cap on its rows, and the readers that page through
 * it. Tests write through EventLog and then query the file with sqliteShell, so the rows are
 * checked without relying on the logger's own answers. A reader starts with first(), which ties it
 * to a log, an order and a filter; fillOlder and fillNewer then move on from the page read last.
 * The count argument goes in as the rows wanted and comes back as the rows read, so it is set
 * again before each call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/DatabaseException.h"
#include "foundation/Exception.h"
#include "foundation/logging/LogReader.h"
#include "tests/foundation/SqliteShell.h"
#include "tests/foundation/TestEventLog.h"

namespace foundation {
namespace {

using testing::EventEntry;
using testing::EventLog;
using testing::EventPage;
using testing::ScratchFolder;
using testing::sqliteShell;
using Ids = std::vector<std::int64_t>;

using namespace testing::sqlite_result;

Ids range(std::int64_t from, std::int64_t to) {  // inclusive, either direction
    Ids ids;
    // The end is tested after the push, so equal bounds give one id and range(5, 1) gives 5, 4, 3,
    // 2, 1.
    for (std::int64_t id = from;; id += from <= to ? 1 : -1) {
        ids.push_back(id);
        if (id == to) {
            break;
        }
    }
    return ids;
}

// The shell's answer, one id a line.
Ids shellIds(const std::string& path, const std::string& query) {
    std::istringstream lines(sqliteShell(path, query));
    Ids ids;
    for (std::string line; std::getline(lines, line);) {
        // stoll throws on a line that does not start with a number, so unexpected shell output
        // fails the test instead of being skipped. An empty answer gives an empty list.
        ids.push_back(std::stoll(line));
    }
    return ids;
}

// GoogleTest builds a new fixture object for each test, so each starts with its own folder and
// with _logged at 0. In a new file the n-th entry therefore gets id n, which is what lets the
// tests write expected ids and notes as plain numbers.
class LoggerTest : public ::testing::Test {
protected:
    // Logs count entries, the n-th (from 1) with kind n % 10.
    void logEntries(Logger& log, int count) {
        for (int i = 0; i < count; ++i) {
            // The number runs on across calls: after logEntries(log, 3) the next call begins with
            // "event 4".
            ++_logged;
            log.log(EventEntry(_logged % 10, "event " + std::to_string(_logged)));
        }
    }
    std::string idsInFile() { return sqliteShell(_path, "SELECT group_concat(id) FROM logs"); }

    ScratchFolder _folder;
    // Uses _folder, so it must stay declared after it: members are initialized in the order of
    // their declaration.
    std::string _path = _folder.file("events.db");
    int _logged = 0;
};

// ---- the capped table

TEST_F(LoggerTest, CapKeepsTheNewestRows) {
    EventLog log(3);
    log.open(_path);
    EXPECT_EQ(log.getRowCount(), 0);
    logEntries(log, 5);
    // Five entries under a cap of 3 push out ids 1 and 2; the ids of the remaining rows do not
    // change.
    EXPECT_EQ(idsInFile(), "3,4,5");
    EXPECT_EQ(log.getRowCount(), 3);
    EXPECT_EQ(sqliteShell(_path, "SELECT note FROM logs WHERE id = 5"), "event 5");
}

TEST_F(LoggerTest, OpenCountsTheRowsAlreadyInTheFile) {
    // Fills the table before any logger sees it, with ids 1 to 10. The cap is then already reached
    // on open, and the next entry must push out id 1; a logger counting just its own inserts would
    // leave 11 rows.
    sqliteShell(_path,
                "CREATE TABLE logs(id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL, note TEXT);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) "
                "INSERT INTO logs(kind, note) SELECT i % 10, 'old' FROM n;");
    EventLog log(10);
    log.open(_path);
    EXPECT_EQ(log.getRowCount(), 10);
    log.log(EventEntry(1, "new"));
    EXPECT_EQ(idsInFile(), "2,3,4,5,6,7,8,9,10,11");
    EXPECT_EQ(log.getRowCount(), 10);
}

TEST_F(LoggerTest, FailingInsertKeepsTheOldestRowTheCountAndTheReaders) {
    EventLog log(3);
    log.open(_path);
    logEntries(log, 3);
    LogReader reader;
    EventPage page;
    int count = 10;
    reader.first(log, page, count, true);
    try {
        // Kind -1 arrives in the table as NULL, as the message below shows, and so breaks the NOT
        // NULL constraint. The log is at its cap here, so making room and inserting have to
        // succeed or fail together.
        log.log(EventEntry(-1, "refused"));
        FAIL();
    } catch (const DatabaseException& e) {
        EXPECT_EQ(e.getCode(), kConstraint);
        EXPECT_STREQ(e.getMessage(), "NOT NULL constraint failed: logs.kind");
    }
    EXPECT_EQ(idsInFile(), "1,2,3");
    EXPECT_EQ(log.getRowCount(), 3);
    count = 10;
    EXPECT_NO_THROW(reader.fillOlder(page, count));  // nothing was logged

    log.log(EventEntry(4, "accepted"));
    // The new row gets id 4: the refused insert used up no id.
    EXPECT_EQ(idsInFile(), "2,3,4");
    EXPECT_EQ(sqliteShell(_path, "SELECT note FROM logs WHERE id = 4"), "accepted");
}

// ---- batches

std::vector<const ILoggable*> pointersTo(const std::vector<EventEntry>& entries) {
    std::vector<const ILoggable*> records;
    for (const EventEntry& entry : entries) {
        records.push_back(&entry);
    }
    return records;
}

TEST_F(LoggerTest, BatchCrossingTheCapKeepsTheNewestRowsInOrder) {
    EventLog log(5);
    log.open(_path);
    logEntries(log, 3);
    std::vector<EventEntry> batch;
    for (int i = 4; i <= 9; ++i) {
        batch.emplace_back(i % 10, "event " + std::to_string(i));
    }
    // The batch of six is itself larger than the cap of 5, so besides rows 1 to 3 its own first
    // record, "event 4", has to go too.
    log.log(pointersTo(batch));
    EXPECT_EQ(idsInFile(), "5,6,7,8,9");
    EXPECT_EQ(sqliteShell(_path, "SELECT group_concat(note, '|') FROM logs"),
              "event 5|event 6|event 7|event 8|event 9");
    EXPECT_EQ(log.getRowCount(), 5);
    log.log(std::vector<const ILoggable*>{});
    EXPECT_EQ(idsInFile(), "5,6,7,8,9") << "an empty batch does nothing";
}

TEST_F(LoggerTest, BatchFailingHalfwayRollsBackAllOfItAndLeavesTheReaders) {
    EventLog log(4);
    log.open(_path);
    logEntries(log, 4);
    LogReader reader;
    EventPage page;
    int count = 2;
    // Newest first with two rows a page: this reads ids 4 and 3, so the next older page is 2 and
    // 1.
    reader.first(log, page, count, false);
    // The third record breaks the table's constraint after two inserts (and two removals of
    // the oldest rows) of the same transaction.
    const std::vector<EventEntry> batch{EventEntry(1, "a"), EventEntry(2, "b"), EventEntry(-1, "refused"),
                                        EventEntry(3, "c")};
    EXPECT_THROW(log.log(pointersTo(batch)), DatabaseException);
    EXPECT_EQ(idsInFile(), "1,2,3,4");
    EXPECT_EQ(log.getRowCount(), 4);
    EXPECT_EQ(sqliteShell(_path, "PRAGMA integrity_check"), "ok");
    count = 2;
    EXPECT_NO_THROW(reader.fillOlder(page, count)) << "the readers were not told of a change";
    EXPECT_EQ(page.ids(count), Ids({2, 1}));

    const std::vector<EventEntry> good{EventEntry(1, "a"), EventEntry(2, "b")};
    log.log(pointersTo(good));
    // Ids 5 and 6 go to this batch although the failed one had inserted two rows: the rollback
    // gave their ids back.
    EXPECT_EQ(idsInFile(), "3,4,5,6");
    count = 2;
    // This batch was committed, so the same reader that went on after the rollback now has to
    // stop.
    EXPECT_THROW(reader.fillOlder(page, count), LogUpdatedException);
}

TEST_F(LoggerTest, LogAndClearNeedAnOpenFile) {
    EventLog log(3);
    try {
        log.log(EventEntry(1, "x"));
        FAIL();
    } catch (const DatabaseException& e) {
        EXPECT_EQ(e.getCode(), kMisuse);
    }
    EXPECT_THROW(log.clear(), DatabaseException);
    log.open(_path);
    logEntries(log, 2);
    log.close();
    // Closing sets the logger's count to 0 but leaves the rows in the file, as the last check
    // shows.
    EXPECT_EQ(log.getRowCount(), 0);
    EXPECT_THROW(log.log(EventEntry(1, "x")), DatabaseException);
    EXPECT_EQ(idsInFile(), "1,2");
}

TEST_F(LoggerTest, ClearEmptiesTheLogAndRemovesALeftoverJournal) {
    EventLog log(10);
    log.open(_path);
    logEntries(log, 5);
    LogReader reader;
    EventPage page;
    int count = 10;
    reader.first(log, page, count, true);
    // The temporary stream is destroyed at the end of this statement, so the journal is written
    // and closed before clear() runs.
    std::ofstream(_path + "-journal") << "left over by a crash";

    log.clear();
    EXPECT_FALSE(std::filesystem::exists(_path + "-journal"));
    EXPECT_EQ(log.getRowCount(), 0);
    EXPECT_EQ(sqliteShell(_path, "SELECT count(*) FROM logs"), "0");
    count = 10;
    // Clearing counts as a change of the log, so a reader started before it is refused just as
    // after a new entry.
    EXPECT_THROW(reader.fillNewer(page, count), LogUpdatedException);

    log.log(EventEntry(1, "after"));
    // Ids begin again at 1 after a clear, unlike after removals by the cap, where they run on.
    EXPECT_EQ(idsInFile(), "1");
    EXPECT_EQ(log.getRowCount(), 1);
}

// ---- readers

TEST_F(LoggerTest, FirstPageShorterThanAskedAnswersFalse) {
    EventLog log(100);
    log.open(_path);
    logEntries(log, 5);
    LogReader reader;
    EventPage page;
    int count = 20;
    EXPECT_FALSE(reader.first(log, page, count, true));
    EXPECT_EQ(count, 5);
    EXPECT_EQ(page.ids(count), range(1, 5));
    EXPECT_EQ(page.at(2).note, "event 3");

    count = 5;
    // True means that the page was filled, not that more rows follow: five wanted and five present
    // answer true.
    EXPECT_TRUE(reader.first(log, page, count, false));
    EXPECT_EQ(page.ids(count), range(5, 1));
    // First and last follow the reader's order, not the size of the ids, so a descending page has
    // the larger id first.
    EXPECT_EQ(reader.getFirstId(), 5);
    EXPECT_EQ(reader.getLastId(), 1);
}

TEST_F(LoggerTest, NegativeCountReadsNothing) {
    EventLog log(100);
    log.open(_path);
    logEntries(log, 5);
    LogReader reader;
    EventPage page;
    int count = -1;
    reader.first(log, page, count, true);
    // A negative count is treated as a request for zero rows and comes back as 0, not as -1.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(page.asked(), 0);
}

TEST_F(LoggerTest, DescendingReaderStepsByTenIdsOnALogWithoutGaps) {
    EventLog log(1000);
    log.open(_path);
    logEntries(log, 100);
    LogReader reader;
    EventPage page;
    int count = 10;
    ASSERT_TRUE(reader.first(log, page, count, false));
    for (int i = 0; i < 5; ++i) {
        count = 10;
        ASSERT_TRUE(reader.fillOlder(page, count));
    }
    // The first page is 100 to 91, and five steps of ten lead to 50 to 41. ASSERT is used up to
    // here because the checks below mean nothing from another place.
    ASSERT_EQ(page.ids(count), range(50, 41));

    count = 10;
    EXPECT_TRUE(reader.fillOlder(page, count));
    EXPECT_EQ(page.ids(count), range(40, 31));
    count = 10;
    // Newer is relative to the page read last, so this returns to 50 to 41 and not to the top of
    // the log. The rows still come in descending order.
    EXPECT_TRUE(reader.fillNewer(page, count));
    EXPECT_EQ(page.ids(count), range(50, 41));
    count = 10;
    EXPECT_TRUE(reader.fillNewer(page, count));
    EXPECT_EQ(page.ids(count), range(60, 51));
}

TEST_F(LoggerTest, ReaderThatIsNotTolerantStopsAfterALogUntilFirstAgain) {
    EventLog log(100);
    log.open(_path);
    logEntries(log, 30);
    LogReader strict;
    LogReader tolerant;
    EventPage page;
    int count = 10;
    strict.first(log, page, count, false);
    count = 10;
    // The last argument makes this reader tolerant: it may go on paging after the log has changed.
    // Both readers now stand at ids 30 to 21.
    tolerant.first(log, page, count, false, {}, true);

    logEntries(log, 1);
    for (int round = 0; round < 2; ++round) {  // every page, not only the next one
        count = 10;
        try {
            strict.fillOlder(page, count);
            FAIL();
        } catch (const LogUpdatedException& e) {
            EXPECT_STREQ(e.getMessage(), "log updated");
            EXPECT_STREQ(e.getName(), "LogUpdatedException");
        }
        count = 10;
        EXPECT_THROW(strict.fillNewer(page, count), LogUpdatedException);
    }

    count = 10;
    EXPECT_TRUE(tolerant.fillOlder(page, count));
    EXPECT_EQ(page.ids(count), range(20, 11));
    count = 10;
    EXPECT_TRUE(tolerant.fillNewer(page, count));
    EXPECT_EQ(page.ids(count), range(30, 21));
    count = 10;
    EXPECT_FALSE(tolerant.fillNewer(page, count));  // the row logged meanwhile
    EXPECT_EQ(page.ids(count), Ids{31});

    count = 10;
    // Calling first() again takes the log as it is now, with id 31 on top, and lifts the refusal
    // for the calls after it.
    EXPECT_TRUE(strict.first(log, page, count, false));
    EXPECT_EQ(page.ids(count), range(31, 22));
    count = 10;
    EXPECT_TRUE(strict.fillOlder(page, count));
    EXPECT_EQ(page.ids(count), range(21, 12));
}

TEST_F(LoggerTest, ReadersOutliveTheirLogger) {
    auto log = std::make_unique<EventLog>(10);
    log->open(_path);
    logEntries(*log, 3);
    auto reader = std::make_unique<LogReader>();
    EventPage page;
    int count = 2;
    reader->first(*log, page, count, true);
    log.reset();  // detaches the reader (ASan checks the reader's later use)
    count = 2;
    try {
        reader->fillNewer(page, count);
        FAIL();
    } catch (const DatabaseException& e) {
        EXPECT_EQ(e.getCode(), kMisuse);
    }
    // The reader goes after its logger, so its destructor must cope with a log that no longer
    // exists.
    reader.reset();
}

TEST_F(LoggerTest, ReaderMovesFromOneLoggerToAnother) {
    EventLog first(10);
    first.open(_path);
    logEntries(first, 3);
    EventLog second(10);
    second.open(_folder.file("second.db"));
    second.log(EventEntry(1, "other"));
    {
        LogReader reader;
        EventPage page;
        int count = 10;
        reader.first(first, page, count, true);
        EXPECT_EQ(count, 3);
        count = 10;
        // Starting on another log has to release the first one. Otherwise the entry logged to it
        // below would make this reader throw, as it is not tolerant.
        reader.first(second, page, count, true);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(page.at(0).note, "other");
        logEntries(first, 1);  // no longer the reader's log
        count = 10;
        EXPECT_NO_THROW(reader.fillNewer(page, count));
    }
    // Both loggers write once more after the reader's end; neither may still try to notify it.
    logEntries(first, 1);  // the reader is gone from both
    second.log(EventEntry(2, "more"));
}

TEST_F(LoggerTest, FilterValuesMustMatchItsPlaceholders) {
    EventLog log(10);
    log.open(_path);
    logEntries(log, 3);
    LogReader reader;
    EventPage page;
    int count = 10;
    try {
        // Two placeholders but one value: the mismatch is reported as an error instead of the
        // missing value being taken as NULL.
        reader.first(log, page, count, true, {"kind = ? AND note = ?", {std::int64_t{1}}});
        FAIL();
    } catch (const DatabaseException& e) {
        EXPECT_EQ(e.getCode(), kRange);
    }
    count = 10;
    // The same reader works again after the failed start. One row matches where ten were wanted,
    // hence false.
    EXPECT_FALSE(reader.first(log, page, count, true, {"note = ?", {std::string("event 2")}}));
    EXPECT_EQ(page.ids(count), Ids{2});
}

// ---- paging a log with gaps, with and without a filter

enum class Walk { First, Older, Newer };

struct PagingCase {
    bool ascending;
    Walk walk;
    bool filtered;
};

std::string pagingCaseName(const ::testing::TestParamInfo<PagingCase>& info) {
    const PagingCase& c = info.param;
    // Indexed by the value of Walk, so the order must match the enum. The case {false,
    // Walk::Older, true} is named "DescendingFillOlderEveryTenthRow".
    static const char* const walks[] = {"First", "FillOlder", "FillNewer"};
    return std::string(c.ascending ? "Ascending" : "Descending") + walks[static_cast<int>(c.walk)] +
           (c.filtered ? "EveryTenthRow" : "AllRows");
}

// One log for the whole table: 1000 rows logged under a cap of 437, so ids 564 to 1000 remain.
class Paging : public ::testing::TestWithParam<PagingCase> {
protected:
    static constexpr int kLogged = 1000;
    static constexpr int kCap = 437;

    // Runs once for the whole suite, which spares each case the 1000 inserts. Sharing works
    // because the cases just read; one that logged or cleared would change the rows the others
    // expect.
    static void SetUpTestSuite() {
        _folder = new ScratchFolder();
        _log = new EventLog(kCap);
        _log->open(_folder->file("paging.db"));
        for (int n = 1; n <= kLogged; ++n) {
            _log->log(EventEntry(n % 10, "event " + std::to_string(n)));
        }
    }
    static void TearDownTestSuite() {
        // The log goes before the folder that holds its file.
        delete _log;
        delete _folder;
    }

    LogFilter filter() const {
        if (!GetParam().filtered) {
            return {};
        }
        // Values are listed in the order of the placeholders. Each note begins with "event ", so
        // kind = 0 alone decides and picks the multiples of ten; the second condition adds a text
        // value to the number.
        return {"kind = ? AND note LIKE ?", {std::int64_t{0}, std::string("event %")}};
    }
    Ids expectedAscending() const {
        // The shell query repeats the conditions of filter() as literals, so the two must be
        // changed together.
        return shellIds(_folder->file("paging.db"),
                        GetParam().filtered
                            ? "SELECT id FROM logs WHERE kind = 0 AND note LIKE 'event %' ORDER BY id"
                            : "SELECT id FROM logs ORDER BY id");
    }

    static ScratchFolder* _folder;
    static EventLog* _log;
};

ScratchFolder* Paging::_folder = nullptr;
EventLog* Paging::_log = nullptr;

// Reads pages with one operation until it answers false. Checks that each page arrives in the
// reader's order and that every page but the last is full; answers the pages.
std::vector<Ids> walk(LogReader& reader, Walk direction, int pageSize, bool ascending) {
    std::vector<Ids> pages;
    // The longest walk here takes 437 rows one at a time, so 2000 rounds are ample, and a reader
    // that never ends becomes a failure instead of a hang.
    for (int guard = 0; guard < 2000; ++guard) {
        EventPage page;
        int count = pageSize;
        const bool full =
            direction == Walk::Older ? reader.fillOlder(page, count) : reader.fillNewer(page, count);
        Ids ids = page.ids(count);
        EXPECT_EQ(full, count == pageSize);
        // Sorted when read backwards means descending. An empty page passes either way.
        EXPECT_TRUE(ascending ? std::is_sorted(ids.begin(), ids.end())
                              : std::is_sorted(ids.rbegin(), ids.rend()));
        // When the rows divide evenly the walk ends on an empty page. Leaving it out makes the
        // last element a page with rows, which the caller relies on when it uses skipped.back().
        if (!ids.empty()) {
            pages.push_back(ids);
        }
        if (!full) {
            // Past the end nothing more comes, and the place stays.
            count = pageSize;
            EventPage after;
            direction == Walk::Older ? reader.fillOlder(after, count) : reader.fillNewer(after, count);
            EXPECT_EQ(count, 0);
            return pages;
        }
    }
    ADD_FAILURE() << "paging did not end";
    return pages;
}

Ids ascendingOf(Ids ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST_P(Paging, PagesJoinIntoExactlyTheMatchingRows) {
    const PagingCase& c = GetParam();
    const Ids expected = expectedAscending();
    // Checks the yardstick itself first. The cap leaves ids from 1000 - 437 + 1 = 564, so the
    // first multiple of ten is 570, and 570 to 1000 in tens makes 44 rows.
    ASSERT_EQ(expected.front(), c.filtered ? 570 : kLogged - kCap + 1);
    ASSERT_EQ(expected.size(), c.filtered ? 44u : static_cast<std::size_t>(kCap));
    Ids expectedInOrder = expected;
    if (!c.ascending) {
        std::reverse(expectedInOrder.begin(), expectedInOrder.end());
    }

    // Page sizes that end on a partial page, on a full page, one row at a time, and all at once.
    for (const int pageSize : {1, 10, 11, 44, 2000}) {
        // For the 44 filtered rows, size 10 gives four full pages and one of 4, size 11 gives
        // exactly four, and size 44 a single full one.
        SCOPED_TRACE("page size " + std::to_string(pageSize));
        LogReader reader;
        EventPage page;
        int count = pageSize;
        const bool full = reader.first(*_log, page, count, c.ascending, filter());
        const Ids firstPage = page.ids(count);
        // With size 2000 the page holds all the rows there are, and the limit keeps the iterator
        // below from running past the end.
        const std::size_t firstSize = std::min<std::size_t>(pageSize, expected.size());
        ASSERT_EQ(firstPage, Ids(expectedInOrder.begin(), expectedInOrder.begin() + firstSize));
        EXPECT_EQ(full, static_cast<std::size_t>(pageSize) <= expected.size());
        if (c.walk == Walk::First) {
            continue;
        }

        // Start at the far end: the oldest page for fillNewer, the newest for fillOlder.
        const Walk toFarEnd = c.walk == Walk::Newer ? Walk::Older : Walk::Newer;
        Ids start = firstPage;
        // An ascending reader begins with the oldest page, which suits a walk to newer rows; a
        // descending one begins with the newest, which suits a walk to older ones. In the two
        // other combinations the reader first has to cross the log.
        const bool startsAtFarEnd = (c.walk == Walk::Newer) == c.ascending;
        if (!startsAtFarEnd) {
            const std::vector<Ids> skipped = walk(reader, toFarEnd, pageSize, c.ascending);
            // Nothing is skipped when the first page already held all the rows; it then remains
            // the start.
            if (!skipped.empty()) {
                start = skipped.back();
            }
        }
        std::vector<Ids> pages = walk(reader, c.walk, pageSize, c.ascending);
        // The walk returns just the pages after the starting one, so that page is put in front.
        // Pages collected toward older rows are then reversed, to run from oldest to newest.
        pages.insert(pages.begin(), start);
        if (c.walk == Walk::Older) {
            std::reverse(pages.begin(), pages.end());
        }
        Ids joined;
        for (const Ids& p : pages) {
            // A descending reader also has its rows reversed within a page, so each page is sorted
            // by itself. Sorting the joined list instead would hide pages that came in the wrong
            // order.
            const Ids sorted = ascendingOf(p);
            joined.insert(joined.end(), sorted.begin(), sorted.end());
        }
        EXPECT_EQ(joined, expected);  // in order: no row twice, none missing
    }
}

// Two orders, three walks and two filter settings give all 12 combinations.
INSTANTIATE_TEST_SUITE_P(
    LogReader, Paging,
    ::testing::Values(PagingCase{true, Walk::First, false}, PagingCase{true, Walk::First, true},
                      PagingCase{true, Walk::Older, false}, PagingCase{true, Walk::Older, true},
                      PagingCase{true, Walk::Newer, false}, PagingCase{true, Walk::Newer, true},
                      PagingCase{false, Walk::First, false}, PagingCase{false, Walk::First, true},
                      PagingCase{false, Walk::Older, false}, PagingCase{false, Walk::Older, true},
                      PagingCase{false, Walk::Newer, false}, PagingCase{false, Walk::Newer, true}),
    pagingCaseName);

}  // namespace
}  // namespace foundation

// The event log on real files, checked through the sqlite3 shell.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Database.h"
#include "foundation/DatabaseException.h"
#include "foundation/Exception.h"
#include "foundation/logging/ILogContainer.h"
#include "foundation/logging/LogReader.h"
#include "notifier/CallbackDatagram.h"
#include "notifier/CallbackLog.h"
#include "notifier/CallbackLogger.h"
#include "tests/support/ShellRun.h"

namespace notifier {
namespace {

// Writes events through CallbackLogger to real database files and reads them back in two ways:
// with the sqlite3 shell, which sees the file independently of the logger, and with LogReader,
// which fills a Page. The tests cover the schema, exact round trips, batches through reused
// buffers, the row cap, a batch that fails midway and the process-wide logger. Each test works on
// one file in its own folder, and the fixture checks that file's integrity at the end.
std::string shell(const std::string& file, const std::string& command) {
    // The path stands in single quotes and the command in double quotes, so a command may hold SQL
    // strings in single quotes but no double quote of its own.
    return support::testing::runShell(std::string(TORVO_SQLITE3_SHELL) + " '" + file + "' \"" + command +
                                      "\"")
        .out;
}

// The container LogReader loads records into. It grows on demand and never shrinks, so after a
// second read the count, not the size of logs, tells which entries are current.
class Page : public foundation::ILogContainer {
public:
    foundation::ILoggable& itemAt(int index) override {
        if (static_cast<std::size_t>(index) >= logs.size()) {
            // Growing may move the records, so a reference returned earlier is good only until a
            // higher index is asked for.
            logs.resize(static_cast<std::size_t>(index) + 1);
        }
        return logs[static_cast<std::size_t>(index)];
    }
    std::vector<CallbackLog> logs;
};

// Gives an event that can be told apart by its eventID alone; the fields not set here keep their
// defaults.
CallbackEventInfo eventNumbered(int id, std::string title = "t") {
    CallbackEventInfo event;
    event.dvrName = "Recorder";
    event.eventID = id;
    event.eventTitle = std::move(title);
    event.siteAddress = "127.0.0.1";
    return event;
}

class CallbackLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("notifier-log-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        file = (folder / "callback.log").string();
    }
    void TearDown() override {
        // Runs after the test body, when loggers local to the test are already destroyed, so it
        // checks the file as they left it.
        EXPECT_EQ(shell(file, "PRAGMA integrity_check;"), "ok\n");
        std::filesystem::remove_all(folder);
    }

    std::vector<std::int32_t> readIds() {
        // Ordered by the row's own id, so the result lists the eventIDs in the order they were
        // logged.
        const std::string out = shell(file, "SELECT eventID FROM logs ORDER BY id;");
        std::vector<std::int32_t> ids;
        std::size_t at = 0;
        // Relies on the shell ending each row with a newline. An empty table prints nothing and
        // gives an empty list.
        while (at < out.size()) {
            const std::size_t end = out.find('\n', at);
            ids.push_back(std::stoi(out.substr(at, end - at)));
            at = end + 1;
        }
        return ids;
    }

    std::filesystem::path folder;
    std::string file;
};

// The schema is compared character for character, so any change to a column, its constraints or
// the spacing of the statement shows up here.
TEST_F(CallbackLoggerTest, CreatesExactlyTheTwoStatements) {
    CallbackLogger logger;
    logger.open(file);
    logger.close();
    // SQLite adds sqlite_sequence itself for the AUTOINCREMENT column.
    EXPECT_EQ(
        shell(file, ".schema"),
        "CREATE TABLE logs (id INTEGER PRIMARY KEY AUTOINCREMENT,dvrName TEXT,fromIP TEXT,date INTEGER NOT "
        "NULL,time INTEGER NOT NULL,eventType INTEGER NOT NULL,eventID INTEGER NOT NULL,eventName "
        "TEXT,eventTitle TEXT,channel INTEGER NOT NULL,siteAddress TEXT,sitePort INTEGER NO "
        "NULL,siteMACAddress TEXT);\n"
        "CREATE TABLE sqlite_sequence(name,seq);\n"
        "CREATE UNIQUE INDEX logs_idx ON logs(id);\n");
}

TEST_F(CallbackLoggerTest, WorkedExampleReadsBackThroughTheShell) {
    CallbackLogger logger;
    logger.open(file);
    logger.log(CallbackLog(parseCallbackDatagram(
        "Front Door,1,41,x,Cam 1,0,131793168,726071,192.168.0.5,10101,M", "127.0.0.1")));
    logger.close();
    // The id is 42 because the parser adds one to the 41 sent. eventName is the last column and
    // prints as nothing after the final bar.
    EXPECT_EQ(shell(file, "SELECT dvrName,eventType,eventID,date,time,eventName FROM logs"),
              "Front Door|1|42|131793168|726071|\n");
    EXPECT_EQ(shell(file, "SELECT fromIP,eventTitle,channel,siteAddress,sitePort,siteMACAddress FROM logs"),
              "127.0.0.1|Cam 1|0|192.168.0.5|10101|M\n");
}

TEST_F(CallbackLoggerTest, TextsAndNumbersRoundTripUnchanged) {
    CallbackEventInfo event;
    // Quotes, percent signs and a piece of SQL would each change the statement or the stored text
    // if values were pasted or formatted into it; they must come back as plain data. The title
    // adds a byte that is not valid UTF-8.
    event.dvrName = "O'Brien %s %q";
    event.eventTitle = "Kamera \xe6\x97\xa5\xe6\x9c\xac \xff bytes";
    event.siteAddress = "127.0.0.1";
    event.siteMACAddress = "'); DROP TABLE logs; --";
    event.fromIP = "127.0.0.1";
    event.eventType = -7;
    event.eventID = 2147483647;
    event.channel = -2147483647 - 1;
    event.sitePort = 65535;
    // The date word has its top bit set, so it must survive the signed column, and the time word
    // fills all 24 bits.
    event.dateTime =
        foundation::DateTime(foundation::Date::fromWord(0xFFFF0000), foundation::Time::fromWord(0xFFFFFF));
    CallbackLogger logger;
    logger.open(file);
    logger.log(CallbackLog(event));
    Page page;
    foundation::LogReader reader;
    // Goes in as the most records wanted and comes back as the number read.
    int count = 10;
    reader.first(logger, page, count, false);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(page.logs[0].info, event);
}

TEST_F(CallbackLoggerTest, ABatchOfBorrowedEventsKeepsEachRowsOwnTexts) {
    // Each row's texts pass through buffers the logger reuses: a long text followed by shorter,
    // empty and zero-holding ones must leave nothing of the one before.
    std::vector<CallbackEventInfo> events;
    // The lengths fall from 300 to 5 to 0, so leftovers of a longer text would show. The third
    // byte string needs its explicit length, or it would end at the zero byte.
    for (const std::string& title : {std::string(300, 'L'), std::string("short"), std::string(),
                                     std::string("a\0b", 3), std::string("z")}) {
        CallbackEventInfo event = eventNumbered(static_cast<int>(events.size()) + 1, title);
        event.dvrName = title + "-name";
        // Set only for the row with the empty title, so this buffer too goes from empty to filled
        // and back to empty.
        event.siteMACAddress = title.empty() ? std::string("00:11:22:33:44:55") : std::string();
        event.fromIP = events.size() % 2 == 0 ? "10.0.0.1" : "";
        events.push_back(event);
    }
    // Each borrowed record refers to an element of events, which must therefore not grow or go
    // away until the batch is logged. The address check shows that no copy was made.
    std::vector<CallbackLog> borrowed;
    for (const CallbackEventInfo& event : events) {
        borrowed.push_back(CallbackLog::borrowing(event));
        EXPECT_EQ(&borrowed.back().event(), &event);
    }
    std::vector<const foundation::ILoggable*> records;
    for (const CallbackLog& log : borrowed) {
        records.push_back(&log);
    }
    CallbackLogger logger;
    logger.open(file);
    logger.log(records);
    logger.log(CallbackLog(events[1]));  // a single row after the batch, through the same buffers

    Page page;
    foundation::LogReader reader;
    int count = 10;
    reader.first(logger, page, count, false);
    // Five rows from the batch and the single one after it.
    ASSERT_EQ(count, 6);
    // The reader pages newest first.
    EXPECT_EQ(page.logs[0].info, events[1]);
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Index 0 is the single row, so the batch follows in reverse: events[4] is at 1 and
        // events[0] at 5.
        EXPECT_EQ(page.logs[5 - i].info, events[i]) << i;
        // A record loaded from the file holds its own event.
        EXPECT_EQ(&page.logs[5 - i].event(), &page.logs[5 - i].info);
    }
}

TEST_F(CallbackLoggerTest, CapRemovesTheLowestIdsOneByOneAndInABatch) {
    CallbackLogger logger(5);
    logger.open(file);
    for (int id = 1; id <= 6; ++id) {
        logger.log(CallbackLog(eventNumbered(id)));
    }
    // The sixth row goes over the cap of 5 and pushes out the first.
    EXPECT_EQ(readIds(), (std::vector<std::int32_t>{2, 3, 4, 5, 6}));
    std::vector<CallbackLog> batch;
    for (int id = 11; id <= 18; ++id) {
        batch.emplace_back(eventNumbered(id));
    }
    std::vector<const foundation::ILoggable*> records;
    for (const CallbackLog& log : batch) {
        records.push_back(&log);
    }
    logger.log(records);
    // Five old rows and eight new ones make 13, of which the newest five stay. The batch is larger
    // than the cap, so its own first three, 11 to 13, go as well.
    EXPECT_EQ(readIds(), (std::vector<std::int32_t>{14, 15, 16, 17, 18}));
    EXPECT_EQ(logger.getRowCount(), 5);
    // Batches below the cap add all of theirs.
    CallbackLogger roomy(100);
    roomy.open((folder / "roomy.log").string());
    roomy.log(records);
    EXPECT_EQ(roomy.getRowCount(), 8);
}

// A logger whose file holds a few pages only, so that a batch of long titles runs out of room
// in the middle.
class SmallFileLogger : public CallbackLogger {
protected:
    void createTable(foundation::Database& database) override {
        CallbackLogger::createTable(database);
        // Set after the base class has made the table. SQLite applies this limit to the connection
        // and does not store it in the file. With pages of 4096 bytes, 16 pages are 65536 bytes:
        // room for three titles of 3000 bytes, but not for forty.
        database.execute("PRAGMA max_page_count = 16;");
    }
};

TEST_F(CallbackLoggerTest, BatchThatFailsHalfwayChangesNothing) {
    SmallFileLogger logger;
    logger.open(file);
    std::vector<CallbackLog> first;
    for (int id = 1; id <= 3; ++id) {
        first.emplace_back(eventNumbered(id, std::string(3000, 'a')));
    }
    std::vector<const foundation::ILoggable*> records;
    for (const CallbackLog& log : first) {
        records.push_back(&log);
    }
    logger.log(records);

    Page page;
    foundation::LogReader reader;
    // Two of the three rows are read, ids 3 and 2, which leaves the reader in front of row 1 for
    // the check after the failure.
    int count = 2;
    ASSERT_TRUE(reader.first(logger, page, count, false));
    const std::vector<std::int32_t> before = readIds();
    const std::string countBefore = shell(file, "SELECT count(*) FROM logs");

    std::vector<CallbackLog> big;
    for (int id = 100; id < 140; ++id) {
        big.emplace_back(eventNumbered(id, std::string(3000, 'b')));
    }
    // The list still points at the first batch, which must not be logged again.
    records.clear();
    for (const CallbackLog& log : big) {
        records.push_back(&log);
    }
    // The early rows of this batch fit before space runs out, so the checks below show that those
    // were undone too.
    EXPECT_THROW(logger.log(records), foundation::DatabaseException);

    EXPECT_EQ(shell(file, "SELECT count(*) FROM logs"), countBefore);
    EXPECT_EQ(readIds(), before);
    // The logger's own count must agree with the file and not include rows that were undone.
    EXPECT_EQ(logger.getRowCount(), 3);
    // The reader was not told of a change, and its next page is the row it had not read.
    count = 2;
    // False means nothing older is left; the one row read is the one the first page stopped
    // before.
    EXPECT_FALSE(reader.fillOlder(page, count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(page.logs[0].info.eventID, 1);
    // The log goes on working after the failure.
    logger.log(CallbackLog(eventNumbered(4)));
    EXPECT_EQ(readIds(), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

TEST_F(CallbackLoggerTest, TheProcessLogLivesInTheCurrentFolder) {
    const std::filesystem::path previous = std::filesystem::current_path();
    // The process-wide logger is never given a path here, so the folder must be changed before its
    // first use decides where the file goes.
    std::filesystem::current_path(folder);
    CallbackLogger& logger = CallbackLogger::getInstance();
    EXPECT_EQ(&logger, &CallbackLogger::getInstance());
    logger.log(CallbackLog(eventNumbered(1)));
    // This logger outlives the test, so it must be closed by hand before the fixture inspects the
    // file and deletes the folder.
    logger.close();
    // The current folder belongs to the whole process; it is restored before this one is deleted,
    // so that later tests do not run in a folder that is gone.
    std::filesystem::current_path(previous);
    EXPECT_EQ(readIds(), std::vector<std::int32_t>{1});
}

}  // namespace
}  // namespace notifier

/*
 * Checks the system and debug logs from two sides: through the loggers' own paging calls, which
 * answer from a cache, and through the sqlite shell, which sees what is really in the database. A
 * logger must be opened before it logs; each entry then goes to table and cache together, and the
 * tests hold the two to the same rows. Covered are the table layout, packed date and time, the row
 * cap, survival of a sudden exit and paging by row id. The last test needs no database and checks
 * how log types map to text keys.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/SystemLogger.h"
#include "tests/app/TableTestSupport.h"

namespace app {
namespace {

using testing::ScratchFolder;
using testing::sqliteShell;

// Logs commit once per row; in memory-backed /dev/shm that costs no disk flush.
class LogTest : public ::testing::Test {
protected:
    // Goes round the logger and its cache, so it shows what another program would find in the
    // file.
    std::string shell(const std::string& file, const std::string& sql) {
        return sqliteShell(_folder.file(file), sql);
    }

    ScratchFolder _folder{"/dev/shm"};
};

std::vector<int> idsOf(const std::vector<SystemLog>& records) {
    std::vector<int> ids;
    for (const SystemLog& record : records) {
        ids.push_back(record.getRowId());
    }
    return ids;
}

TEST_F(LogTest, TablesAndFilesAreMadeAsDeclared) {
    SystemLogger system;
    DebugLogger debug;
    ASSERT_TRUE(system.open(_folder.file("system.log")));
    ASSERT_TRUE(debug.open(_folder.file("debug.log")));
    // Compared character by character, blanks included, since SQLite keeps the text of the CREATE
    // statement as it was given.
    EXPECT_EQ(shell("system.log", ".schema"),
              "CREATE TABLE log (id INTEGER PRIMARY KEY,level INTEGER NOT NULL,date INTEGER NOT NULL,"
              "time INTEGER NOT NULL, type INTEGER NOT NULL,message TEXT);");
    EXPECT_EQ(shell("debug.log", ".schema"),
              "CREATE TABLE debug_log (id INTEGER PRIMARY KEY,date INTEGER NOT NULL,time INTEGER NOT NULL, "
              "message TEXT);");
    EXPECT_EQ(testing::modeOf(_folder.file("system.log")), "600");
    EXPECT_EQ(testing::modeOf(_folder.file("debug.log")), "600");
}

TEST_F(LogTest, EntriesCarryTheClocksDateAndTime) {
    SystemLogger system;
    DebugLogger debug;
    const foundation::DateTime fixed(2026, 12, 14, 20, 49, 7, 3600);
    // A fixed clock makes the stored columns predictable; it has to be set before the first entry
    // is logged.
    system.setClock([&] { return fixed; });
    debug.setClock([&] { return fixed; });
    ASSERT_TRUE(system.open(_folder.file("system.log")));
    ASSERT_TRUE(debug.open(_folder.file("debug.log")));
    // With only a type given, the level is stored as 3 and the message as an empty text, not NULL.
    ASSERT_TRUE(system.log(6));
    // Any level, type and message; the message as it is, quotes and per cents included.
    ASSERT_TRUE(system.log(SystemLog::kError, 75, "Dead's 100%: No remote site is running at this address."));
    ASSERT_TRUE(system.log(SystemLog::kWarning, 90, ""));
    ASSERT_TRUE(debug.log(nullptr));
    ASSERT_TRUE(debug.log("it's 100% %s"));
    // Takes the packed columns apart again. The date is year, month and day shifted by 16, 8 and 0
    // bits: 2026, 12, 14 is stored as 132779022. The time holds hour, minute and second the same
    // way, with the UTC offset above them in quarter hours, so 3600 seconds become 4. quote()
    // doubles the apostrophe in the output only.
    EXPECT_EQ(shell("system.log",
                    "SELECT level, date>>16, (date>>8)&255, date&255, (time>>16)&255, (time>>8)&255, "
                    "time&255, time>>24, type, quote(message) FROM log ORDER BY id"),
              "3|2026|12|14|20|49|7|4|6|''\n"
              "1|2026|12|14|20|49|7|4|75|'Dead''s 100%: No remote site is running at this address.'\n"
              "2|2026|12|14|20|49|7|4|90|''");
    EXPECT_EQ(shell("debug.log", "SELECT quote(message) FROM debug_log ORDER BY id"), "''\n'it''s 100% %s'");
    // Opening loads the stored rows into the cache, so a second logger must give back the same
    // text, time and offset.
    DebugLogger reopened;
    ASSERT_TRUE(reopened.open(_folder.file("debug.log")));
    // The cache is read directly here, so its mutex must be held. Declared after the logger, the
    // lock is released before the logger is destroyed.
    foundation::MutexLock lock(reopened._cacheMutex);
    ASSERT_EQ(reopened._cache.size(), 2u);
    EXPECT_EQ(reopened._cache.rbegin()->second->getMessage(), "it's 100% %s");
    EXPECT_TRUE(reopened._cache.rbegin()->second->getDateTime() == fixed);
    EXPECT_EQ(reopened._cache.rbegin()->second->getDateTime().getUtcOffset(), 3600);
}

TEST_F(LogTest, FullLogDropsItsOldestRowFromTableAndCache) {
    // A cap of 3 rows: after five entries, ids 1 and 2 are gone.
    SystemLogger system(3);
    ASSERT_TRUE(system.open(_folder.file("system.log")));
    for (int type = 1; type <= 5; ++type) {
        ASSERT_TRUE(system.log(type));
    }
    EXPECT_EQ(shell("system.log", "SELECT group_concat(id) FROM (SELECT id FROM log ORDER BY id)"), "3,4,5");
    std::vector<SystemLog> page;
    // Copies rows with an id above 0, oldest first and at most 10, and replaces what the vector
    // held before.
    system.copyNewer(0, 10, page);
    EXPECT_EQ(idsOf(page), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(system.getCount(), 3);

    // A failing insert at the cap keeps the oldest row too.
    shell("system.log",
          "CREATE TRIGGER refuse BEFORE INSERT ON log BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_FALSE(system.log(6));
    EXPECT_EQ(shell("system.log", "SELECT group_concat(id) FROM (SELECT id FROM log ORDER BY id)"), "3,4,5");
    system.copyNewer(0, 10, page);
    EXPECT_EQ(idsOf(page), (std::vector<int>{3, 4, 5}));
    shell("system.log", "DROP TRIGGER refuse;");
    EXPECT_TRUE(system.log(7));
    // The refused entry used up no id: the next one is 6, and row 3 now makes room for it.
    EXPECT_EQ(shell("system.log", "SELECT group_concat(id) FROM (SELECT id FROM log ORDER BY id)"), "4,5,6");

    SystemLogger reopened(3);
    ASSERT_TRUE(reopened.open(_folder.file("system.log")));
    reopened.copyNewer(0, 10, page);
    EXPECT_EQ(idsOf(page), (std::vector<int>{4, 5, 6}));
}

// A commit that does not wait for the disk must still hand every entry over at once: a program
// that dies right after logging keeps them all, in order, in a file only the user can read.
TEST_F(LogTest, EntriesStayWhenTheProgramDiesWithoutClosing) {
    // The child does the logging and ends abruptly; the parent then examines the files it left.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SystemLogger system;
        DebugLogger debug;
        bool logged = system.open(_folder.file("system.log")) && debug.open(_folder.file("debug.log"));
        for (int type : {6, 61, 7})
            logged = system.log(type) && logged;
        logged = debug.log("last words") && logged;
        // Looked at while the log is open, because SQLite removes both side files when the last
        // connection closes normally.
        const bool private600 = testing::modeOf(_folder.file("system.log-wal")) == "600" &&
                                testing::modeOf(_folder.file("system.log-shm")) == "600";
        ::_exit(logged && private600 ? 0 : 1);  // no close, no destructor
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "an entry refused, or the write-ahead files readable by others";

    EXPECT_EQ(shell("system.log", "SELECT group_concat(type) FROM (SELECT type FROM log ORDER BY id)"),
              "6,61,7");
    EXPECT_EQ(shell("debug.log", "SELECT message FROM debug_log"), "last words");
    EXPECT_EQ(shell("system.log", "PRAGMA journal_mode"), "wal");

    SystemLogger reopened;
    ASSERT_TRUE(reopened.open(_folder.file("system.log")));
    ASSERT_TRUE(reopened.log(4));
    reopened.close();
    EXPECT_EQ(testing::modeOf(_folder.file("system.log-wal")), "missing")
        << "folded back at close, no statement keeping the connection";
    // The same logger object can be opened again after close() and appends to the rows already
    // there.
    ASSERT_TRUE(reopened.open(_folder.file("system.log")));
    ASSERT_TRUE(reopened.log(5));
    reopened.close();
    EXPECT_EQ(shell("system.log", "SELECT group_concat(type) FROM (SELECT type FROM log ORDER BY id)"),
              "6,61,7,4,5");
}

TEST_F(LogTest, KeysetPagesNeitherShiftNorRepeat) {
    SystemLogger system;
    ASSERT_TRUE(system.open(_folder.file("system.log")));
    // Ids run from 1 to 2500; odd ids get type 4 and even ones type 6, so 1250 rows are of type 4.
    for (int i = 0; i < 2500; ++i) {
        ASSERT_TRUE(system.log(i % 2 == 0 ? 4 : 6));
    }
    // The quiet pass has to come first, as the other one adds rows that would change its count.
    for (bool loggingBetweenPages : {false, true}) {
        SCOPED_TRACE(loggingBetweenPages ? "logging between pages" : "quiet");
        std::set<int> seen;
        std::vector<std::size_t> sizes;
        int before = SystemLogger::kNewest;
        std::vector<SystemLog> newest;
        const int newestAtStart = system.copyOlder(SystemLogger::kNewest, 1, newest).firstId;
        std::vector<SystemLog> page;
        // Each call returns rows older than the given id, newest first; a count of 0 ends the
        // walk. The pages cover 2500 to 1501, 1500 to 501 and 500 to 1.
        for (LogPage edges = system.copyOlder(before, 1000, page); edges.count > 0;
             edges = system.copyOlder(before, 1000, page)) {
            sizes.push_back(edges.count);
            for (const SystemLog& record : page) {
                EXPECT_TRUE(seen.insert(record.getRowId()).second) << record.getRowId();
            }
            EXPECT_EQ(edges.firstId, page.front().getRowId());
            EXPECT_GT(edges.firstId, edges.lastId);
            // The next page starts from the last id seen, not from an offset. With offsets, the
            // ten rows logged in between would push ten known rows into the next page.
            before = edges.lastId;
            if (loggingBetweenPages) {
                for (int i = 0; i < 10; ++i) {
                    ASSERT_TRUE(system.log(1));
                }
            } else if (sizes.size() == 1) {
                EXPECT_EQ(edges.firstId, newestAtStart);
            }
        }
        // Rows logged meanwhile are newer than the first page and do not push rows between pages.
        EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 1000, 500}));
        EXPECT_EQ(seen.size(), 2500u);
    }
    // A filter pages by matching rows only, so older matches stay reachable.
    std::vector<SystemLog> page;
    const LogPage logins = system.copyOlder(SystemLogger::kNewest, 2000, page,
                                            [](const SystemLog& record) { return record.getType() == 4; });
    EXPECT_EQ(logins.count, 1250u);
    // The oldest match is row 1, reached although the rows logged during the second pass lie above
    // it.
    EXPECT_EQ(logins.lastId, 1);
    const LogPage newer = system.copyNewer(logins.lastId, 3, page);
    EXPECT_EQ(idsOf(page), (std::vector<int>{2, 3, 4}));
    // Going towards newer rows, a page runs upwards, so lastId is its highest id.
    EXPECT_EQ(newer.lastId, 4);
}

TEST(SystemLog, TypesNameTheirKeys) {
    EXPECT_EQ(SystemLog::typeKey(4), "IDS_LOGIN");
    EXPECT_TRUE(SystemLog::appendsMessage(4));
    EXPECT_EQ(SystemLog::typeKey(74), "IDS_DISCONNECTED");
    EXPECT_FALSE(SystemLog::appendsMessage(74));
    EXPECT_EQ(SystemLog::typeKey(75), "IDS_CONNECTION");
    EXPECT_TRUE(SystemLog::appendsMessage(75));
    // Numbers without a key give an empty string and no message, whether they fall in a gap
    // between known types or outside them.
    for (int unknown : {0, 5, 12, 60, 76, -1}) {
        EXPECT_EQ(SystemLog::typeKey(unknown), "") << unknown;
        EXPECT_FALSE(SystemLog::appendsMessage(unknown)) << unknown;
    }
}

}  // namespace
}  // namespace app

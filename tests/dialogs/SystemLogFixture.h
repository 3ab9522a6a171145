#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/SystemLogger.h"
#include "tests/support/ShellRun.h"
#include "tests/support/TemporaryFolder.h"

namespace monitor::testing {

// The date and time every entry the test adds itself carries.
inline foundation::DateTime fixedLogTime() {
    return foundation::DateTime(2026, 12, 16, 21, 30, 5);
}

// A system log file the sqlite3 shell fills in one transaction, opened by a logger with a fixed
// clock. Entry i (its row id) is an information entry of type 75 with the message "entry i",
// on 2026-12-16 at i seconds after 10:00:00.
class SystemLogFile {
public:
    explicit SystemLogFile(int count, int maxCount = app::SystemLogger::kMaxCount) : logger(maxCount) {
        const std::string path = (folder.path() / "system.log").string();
        const std::string sql =
            "CREATE TABLE log (id INTEGER PRIMARY KEY,level INTEGER NOT NULL,date INTEGER NOT NULL,"
            "time INTEGER NOT NULL, type INTEGER NOT NULL,message TEXT);"
            "WITH RECURSIVE n(i) AS (SELECT 1 WHERE " +
            std::to_string(count) + " > 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
            ") INSERT INTO log SELECT i, 3, (2026 << 16) | (12 << 8) | 16, "
            "((10 + i / 3600) << 16) | (((i / 60) % 60) << 8) | (i % 60), 75, 'entry ' || i FROM n;";
        const support::testing::ShellRun made =
            support::testing::runShell("sqlite3 '" + path + "' \"" + sql + "\"");
        EXPECT_EQ(made.status, 0) << made.out;
        logger.setClock(fixedLogTime);
        EXPECT_TRUE(logger.open(path));
    }

    // Adds an entry with the fixed time; answers its row id.
    int add(int level, int type, const std::string& message) {
        EXPECT_TRUE(logger.add(std::make_unique<app::SystemLog>(fixedLogTime(), level, type, message)));
        foundation::MutexLock lock(logger._cacheMutex);
        return logger._cache.rbegin()->first;
    }

    foundation::testing::TemporaryFolder folder{"torvo-syslog"};
    app::SystemLogger logger;
};

// A file's bytes; empty when it cannot be read.
inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The row ids of a page, in its order.
inline std::vector<int> idsOf(const std::vector<app::SystemLog>& rows) {
    std::vector<int> ids;
    for (const app::SystemLog& row : rows) {
        ids.push_back(row.getRowId());
    }
    return ids;
}

// The ids from first down to last, newest first.
inline std::vector<int> idsDown(int first, int last) {
    std::vector<int> ids;
    for (int id = first; id >= last; --id) {
        ids.push_back(id);
    }
    return ids;
}

}  // namespace monitor::testing

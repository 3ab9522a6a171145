/*
 * Has several threads write to one DebugLogger while the test's own thread pages through its
 * cache, then compares the cache with the database. The writers count their failures and report
 * when they are done through atomics, and the pager keeps going until the last has finished. After
 * the join, all 2000 entries must be in the cache under their own ids, and the table must hold
 * exactly the same ids.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/SystemLogger.h"
#include "tests/app/TableTestSupport.h"

namespace app {
namespace {

using testing::ScratchFolder;
using testing::sqliteShell;

// Four threads log while a fifth pages through the cache, as the log dialog does while the
// program writes its debug lines from other threads.
TEST(DebugLoggerThreads, LoggingThreadsAndAPagerShareTheLog) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    ScratchFolder folder("/dev/shm");
    DebugLogger debug;
    ASSERT_TRUE(debug.open(folder.file("debug.log")));
    std::atomic<int> running{kThreads};
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop changes it while the threads run.
        writers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                if (!debug.log(("thread " + std::to_string(t) + " line " + std::to_string(i)).c_str())) {
                    ++failures;
                }
            }
            --running;
        });
    }
    std::size_t pages = 0;
    std::vector<DebugLog> page;
    // The second condition makes sure at least one page is read, even if the writers finish first.
    while (running.load() > 0 || pages == 0) {
        int before = DebugLogger::kNewest;
        for (LogPage edges = debug.copyOlder(before, 100, page); edges.count > 0;
             edges = debug.copyOlder(before, 100, page)) {
            // Each page must end at an older id than the one before; otherwise the walk would not
            // come to an end.
            ASSERT_LT(edges.lastId, before);
            before = edges.lastId;
            ++pages;
        }
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(failures.load(), 0);
    std::set<int> cached;
    {
        // Taken even though the writers have ended, because the cache is read directly.
        foundation::MutexLock lock(debug._cacheMutex);
        for (const auto& [id, record] : debug._cache) {
            cached.insert(id);
            EXPECT_EQ(record->getRowId(), id);
        }
    }
    EXPECT_EQ(cached.size(), 2000u);
    std::string expected;
    // A std::set runs in ascending order, matching the ORDER BY of the query below.
    for (int id : cached) {
        expected += (expected.empty() ? "" : ",") + std::to_string(id);
    }
    EXPECT_EQ(sqliteShell(folder.file("debug.log"),
                          "SELECT group_concat(id) FROM (SELECT id FROM debug_log ORDER BY id)"),
              expected);
}

}  // namespace
}  // namespace app

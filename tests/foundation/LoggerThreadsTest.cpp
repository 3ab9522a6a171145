#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Database.h"
#include "foundation/DatabaseException.h"
#include "foundation/logging/LogReader.h"
#include "tests/foundation/SqliteShell.h"
#include "tests/foundation/TestEventLog.h"

namespace foundation {
namespace {

using testing::EventEntry;
using testing::EventLog;
using testing::EventPage;
using testing::ScratchFolder;

// A writer logs past the cap while a reader pages from another thread: every page the reader
// sees is a whole state of the log, never one between removing the oldest row and inserting the
// new one, and every row count it reads is one the log really had.
TEST(LoggerThreads, ReaderNeverSeesHalfAReplacement) {
    constexpr int kCap = 40;
    constexpr int kLogged = 1500;
    constexpr int kPages = 300;
    ScratchFolder folder("/dev/shm");
    EventLog log(kCap);
    log.open(folder.file("shared.db"));
    log.log(EventEntry(0, "seed"));

    std::atomic<bool> writing{true};
    std::jthread writer([&] {
        for (int n = 2; n <= kLogged; ++n) {
            log.log(EventEntry(n % 10, "event " + std::to_string(n)));
        }
        writing = false;
    });

    LogReader reader;
    int pagesRead = 0;
    for (int round = 0; round < kPages; ++round) {
        EventPage page;
        int count = 2 * kCap;
        reader.first(log, page, count, false, {}, true);
        const std::vector<std::int64_t> ids = page.ids(count);
        ASSERT_FALSE(ids.empty());
        const std::int64_t newest = ids.front();
        ASSERT_EQ(static_cast<std::int64_t>(ids.size()), std::min<std::int64_t>(newest, kCap))
            << "round " << round << ", newest id " << newest;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            ASSERT_EQ(ids[i], newest - static_cast<std::int64_t>(i));
        }
        const std::int64_t rows = log.getRowCount();
        ASSERT_GE(rows, 1);
        ASSERT_LE(rows, kCap);
        ++pagesRead;
    }
    writer.join();
    EXPECT_FALSE(writing);
    EXPECT_EQ(pagesRead, kPages);
    EXPECT_EQ(log.getRowCount(), kCap);
    EXPECT_EQ(testing::sqliteShell(folder.file("shared.db"), "SELECT min(id) || '-' || max(id) FROM logs"),
              std::to_string(kLogged - kCap + 1) + "-" + std::to_string(kLogged));
}

// Another process reads the log (a shared lock held in an open transaction) while a batch
// commits: the commit waits for the reader instead of failing, so the batch is not lost. The
// writer is seen waiting at its commit once its pending lock turns a fresh reader away.
TEST(LoggerThreads, ACommitWaitsForAReaderOfAnotherConnection) {
    ScratchFolder folder("/dev/shm");
    const std::string path = folder.file("read.db");
    EventLog log(100);
    log.open(path);
    log.log(EventEntry(0, "seed"));

    Database reader;
    reader.open(path.c_str(), 0);
    reader.execute("BEGIN; SELECT COUNT(*) FROM logs;");

    std::atomic<bool> done{false};
    std::atomic<bool> logged{false};
    std::jthread writer([&] {
        try {
            log.log(EventEntry(1, "while read"));
            logged = true;
        } catch (const Exception&) {
        }
        done = true;
    });
    bool writerWaits = false;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done && !writerWaits && std::chrono::steady_clock::now() < guard) {
        Database probe;
        probe.open(path.c_str(), 0);
        try {
            probe.execute("SELECT COUNT(*) FROM logs;");
            std::this_thread::yield();
        } catch (const DatabaseException& busy) {
            writerWaits = busy.getCode() == testing::sqlite_result::kBusy;
        }
    }
    reader.execute("COMMIT;");
    writer.join();
    EXPECT_TRUE(writerWaits) << "the commit failed at once instead of waiting";
    EXPECT_TRUE(logged);
    EXPECT_EQ(testing::sqliteShell(path, "SELECT COUNT(*) FROM logs"), "2");
}

}  // namespace
}  // namespace foundation

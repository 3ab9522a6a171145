// Speed of Logger::log once the cap is reached, beside the sqlite3 shell running the same
// statements per row from a script file, on tmpfs (/dev/shm) and on a disk folder
// ($TORVO_BENCH_DISK_DIR, else /var/tmp). Both keep SQLite's defaults, stated in the script:
// rollback journal (DELETE) and synchronous FULL, so each row costs one durable commit.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/Database.h"
#include "foundation/Exception.h"
#include "foundation/RowSet.h"
#include "foundation/Statement.h"
#include "foundation/logging/ILoggable.h"
#include "foundation/logging/Logger.h"

extern char** environ;

namespace {

using namespace foundation;

constexpr int kCap = 10000;
// One event row: a packed date and time, a kind and a text, as the event log keeps them.
constexpr std::int64_t kDate = 2026 << 16 | 12 << 8 | 14;
constexpr std::int64_t kTime = 9 << 16 | 57 << 8 | 56;
constexpr int kKind = 3;
constexpr const char* kNote = "Motion detected on camera 3";

constexpr const char* kTable =
    "CREATE TABLE logs(id INTEGER PRIMARY KEY, date INTEGER, time INTEGER, kind INTEGER, note TEXT);";

struct EventRow final : ILoggable {
    void load(const RowSet&) override {}
};

class EventLog final : public Logger {
public:
    EventLog() : Logger(kCap) {}

protected:
    void createTable(Database& database) override { database.execute(kTable); }
    const char* insertStatement() const override {
        return "INSERT INTO logs(date, time, kind, note) VALUES(?, ?, ?, ?);";
    }
    void bindRecord(const ILoggable&, Statement& insert) const override {
        insert.bindInt64(1, kDate);
        insert.bindInt64(2, kTime);
        insert.bindInt(3, kKind);
        insert.bindText(4, kNote);
    }
};

enum class Place { Tmpfs, Disk };

std::string baseFolder(Place place) {
    if (place == Place::Tmpfs) {
        return "/dev/shm";
    }
    const char* disk = std::getenv("TORVO_BENCH_DISK_DIR");
    return disk != nullptr ? disk : "/var/tmp";
}

class ScratchFolder {
public:
    explicit ScratchFolder(Place place) {
        std::string pattern = baseFolder(place) + "/torvo-logbench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw SystemException(errno);
        }
        _path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    std::string file(const char* name) const { return _path + "/" + name; }

private:
    std::string _path;
};

// A log file whose table is already at the cap.
void makeFullLog(const std::string& path) {
    Database database;
    database.open(path.c_str(), 0);
    database.execute(kTable);
    Statement fill(database,
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                   "INSERT INTO logs(date, time, kind, note) SELECT ?, ?, ?, ? FROM n;");
    fill.bindInt(1, kCap);
    fill.bindInt64(2, kDate);
    fill.bindInt64(3, kTime);
    fill.bindInt(4, kKind);
    fill.bindText(5, kNote);
    fill.execute();
}

std::int64_t rowsIn(const std::string& path) {
    Database database;
    database.open(path.c_str(), 0);
    RowSet count(database, "SELECT count(*) FROM logs;");
    count.next();
    return count.getInt64(0);
}

void BM_Logger_LogAtCap(benchmark::State& state, Place place) {
    const ScratchFolder folder(place);
    const std::string path = folder.file("events.db");
    makeFullLog(path);
    EventLog log;
    log.open(path);
    const EventRow row;
    for (auto _ : state) {
        log.log(row);
    }
    log.close();
    if (rowsIn(path) != kCap) {
        state.SkipWithError("the cap did not hold");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_Logger_LogAtCap, tmpfs, Place::Tmpfs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Logger_LogAtCap, disk, Place::Disk)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The statements our Logger issues for one row once the cap is reached, with the same values.
std::string scriptRow() {
    return "BEGIN IMMEDIATE;\n"
           "DELETE FROM logs WHERE id = (SELECT MIN(id) FROM logs);\n"
           "INSERT INTO logs(date, time, kind, note) VALUES(" +
           std::to_string(kDate) + ", " + std::to_string(kTime) + ", " + std::to_string(kKind) + ", '" +
           kNote +
           "');\n"
           "COMMIT;\n";
}

// Runs the shell on the log with the script; true when it ran to its end.
bool runShell(const std::string& path, const std::string& script) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string read = ".read " + script;
    const char* argv[] = {TORVO_SQLITE3_SHELL, "-batch",     "-bail",      "-init",
                          "/dev/null",         path.c_str(), read.c_str(), nullptr};
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, TORVO_SQLITE3_SHELL, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Each run of the shell logs rowsPerRun rows, enough that its start-up is a small part.
void BM_SqliteShell_LogAtCap(benchmark::State& state, Place place) {
    const int rowsPerRun = place == Place::Tmpfs ? 10000 : 1000;
    const ScratchFolder folder(place);
    const std::string path = folder.file("events.db");
    const std::string script = folder.file("log.sql");
    makeFullLog(path);
    {
        std::ofstream out(script);
        out << "PRAGMA journal_mode=DELETE;\nPRAGMA synchronous=FULL;\n";
        const std::string row = scriptRow();
        for (int i = 0; i < rowsPerRun; ++i) {
            out << row;
        }
    }
    for (auto _ : state) {
        if (!runShell(path, script)) {
            state.SkipWithError("the sqlite3 shell failed");
            break;
        }
    }
    if (rowsIn(path) != kCap) {
        state.SkipWithError("the cap did not hold");
    }
    state.SetItemsProcessed(state.iterations() * rowsPerRun);
}
BENCHMARK_CAPTURE(BM_SqliteShell_LogAtCap, tmpfs, Place::Tmpfs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SqliteShell_LogAtCap, disk, Place::Disk)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The event log beside bare SQLite in the same run: batched inserts, a date-filtered first page
// over 100,000 rows (with the sqlite3 shell as a second peer), and the CSV export beside a plain
// loop and Python's csv module. --smoke logs 2000 rows and asserts no speed.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/LogExport.h"
#include "bench/support/BareEventLog.h"
#include "bench/support/Rounds.h"
#include "foundation/Exception.h"
#include "foundation/logging/ILogContainer.h"
#include "foundation/logging/LogReader.h"
#include "notifier/CallbackLog.h"
#include "notifier/CallbackLogger.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::secondsSince;

// Set by the build. runAll creates the folder before anything is written to it.
const std::filesystem::path kFolder = TORVO_BENCH_DIR;

// A range over a timestamp kept in two columns, with both ends included. The time is compared only
// on the boundary dates; days in between match on the date alone. The six placeholders are filled
// in the order that filterValues returns.
constexpr const char* kFilter =
    "(date > ? OR (date = ? AND time >= ?)) AND (date < ? OR (date = ? AND time <= ?))";

// Event i: one a minute from 2011-01-01 00:00 on, so 100,000 rows span about 70 days.
notifier::CallbackEventInfo eventNumbered(int i) {
    notifier::CallbackEventInfo event;
    event.dvrName = "Recorder " + std::to_string(i % 8 + 1);
    event.fromIP = "127.0.0.1";
    event.siteAddress = "127.0.0.1";
    event.siteMACAddress = "00-1C-7E-00-00-01";
    event.eventTitle = "Camera " + std::to_string(i % 4 + 1);
    event.eventType = i % 3;
    event.eventID = i + 1;
    event.sitePort = 10101;
    const int minutes = i;
    const int day = minutes / 1440;
    // Treats months as 28 days long, so every date is valid and later rows never have an earlier
    // time. Row 14400 is day 10, or 2011-01-11 00:00; day 28 becomes February 1; row 99,999 is day
    // 69, or March 14 at 10:39. The month stays within 12 up to 483,840 rows.
    event.dateTime =
        foundation::DateTime(2011, 1 + day / 28, 1 + day % 28, minutes / 60 % 24, minutes % 60, 0);
    return event;
}

// The journal goes too, because SQLite could otherwise take a leftover one for the rollback
// journal of the new database. Removing a file that doesn't exist is no error here.
void removeFile(const std::filesystem::path& path) {
    std::filesystem::remove(path);
    std::filesystem::remove(path.string() + "-journal");
}

// Returns rows per second. The events and records are built before the clock starts, so the figure
// covers the logging calls. runAll also uses this to fill the database for the searches and then
// ignores the rate.
double loggerBatches(const std::filesystem::path& file, int rows, int batch) {
    removeFile(file);
    notifier::CallbackLogger logger;
    logger.open(file.string());
    std::vector<notifier::CallbackLog> logs;
    for (int i = 0; i < rows; ++i) {
        logs.emplace_back(eventNumbered(i));
    }
    const Clock::time_point start = Clock::now();
    // Holds pointers into logs, which is complete by now. Growing that vector while batches are
    // being logged would leave them dangling.
    std::vector<const foundation::ILoggable*> records;
    for (int at = 0; at < rows; at += batch) {
        records.clear();
        // The minimum cuts the last batch short: 20,000 rows in batches of 256 make 78 full ones
        // and a final one of 32.
        for (int i = at; i < std::min(rows, at + batch); ++i) {
            records.push_back(&logs[static_cast<std::size_t>(i)]);
        }
        logger.log(records);
    }
    return rows / secondsSince(start);
}

double loggerOneByOne(const std::filesystem::path& file, int rows) {
    removeFile(file);
    notifier::CallbackLogger logger;
    logger.open(file.string());
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < rows; ++i) {
        logger.log(notifier::CallbackLog(eventNumbered(i)));
    }
    return rows / secondsSince(start);
}

// A finished statement and an available row are normal results in SQLite, not errors. Anything
// else is thrown with the connection's own message and ends the run in main.
void check(int code, sqlite3* db) {
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        throw foundation::Exception(sqlite3_errmsg(db));
    }
}

double bareBatches(const std::filesystem::path& file, int rows, int batch) {
    removeFile(file);
    std::vector<notifier::CallbackEventInfo> events;
    for (int i = 0; i < rows; ++i) {
        events.push_back(eventNumbered(i));
    }
    // Divides by what bareEventInserts returns, which is taken as seconds. The events are built
    // beforehand, as in loggerBatches.
    return rows / bench::bareEventInserts(file, events, static_cast<std::size_t>(batch));
}

// The page the reader loads into. It hands out references to records that exist already and
// doesn't check the index, so a search must not ask for more than the 1000 it holds.
class Page : public foundation::ILogContainer {
public:
    foundation::ILoggable& itemAt(int index) override { return logs[static_cast<std::size_t>(index)]; }
    std::vector<notifier::CallbackLog> logs{1000};
};

// From day 10 to day 30 of the log: the newest matching 1000 rows are the first page.
const foundation::DateTime kFrom(2011, 1, 11, 0, 0, 0);
const foundation::DateTime kTo(2011, 2, 3, 12, 0, 0);

// Six values in the order of the placeholders in kFilter: the start date twice, then its time, and
// the same for the end. bareSearch binds them by position and shellSearch picks them by index, so
// a change here has to be made in the filter too.
std::vector<foundation::SqlValue> filterValues() {
    const auto date = [](const foundation::DateTime& v) {
        return std::int64_t{static_cast<std::int32_t>(v.date().word())};
    };
    const auto time = [](const foundation::DateTime& v) {
        return std::int64_t{static_cast<std::int32_t>(v.time().word())};
    };
    return {date(kFrom), date(kFrom), time(kFrom), date(kTo), date(kTo), time(kTo)};
}

double readerSearch(const std::filesystem::path& file, int queries, int& rowsRead) {
    notifier::CallbackLogger logger;
    logger.open(file.string());
    Page page;
    foundation::LogReader reader;
    const Clock::time_point start = Clock::now();
    for (int q = 0; q < queries; ++q) {
        // Set afresh for each query, because whatever it holds after the call is taken as the
        // number of rows read.
        int count = 1000;
        reader.first(logger, page, count, false, foundation::LogFilter{kFilter, filterValues()}, true);
        rowsRead = count;
    }
    return queries / secondsSince(start);
}

double bareSearch(const std::filesystem::path& file, int queries, int& rowsRead) {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db);
    // Sorting by id downwards makes the newest matches the first page. The limit is a seventh
    // parameter, bound after the six filter values.
    const std::string sql =
        std::string("SELECT * FROM logs WHERE (") + kFilter + ") ORDER BY id DESC LIMIT ?;";
    sqlite3_stmt* select = nullptr;
    // Prepared once and reused by every query, so the cost of parsing the SQL stays outside the
    // timed loop.
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr), db);
    const std::vector<foundation::SqlValue> values = filterValues();
    const Clock::time_point start = Clock::now();
    std::int64_t sink = 0;
    for (int q = 0; q < queries; ++q) {
        for (int i = 0; i < 6; ++i) {
            // SQLite numbers its parameters from 1, hence the i + 1.
            sqlite3_bind_int64(select, i + 1, std::get<std::int64_t>(values[static_cast<std::size_t>(i)]));
        }
        sqlite3_bind_int(select, 7, 1000);
        int rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            // Read every column, as a loading record does.
            for (int c = 0; c < 13; ++c) {
                sink += sqlite3_column_bytes(select, c) + sqlite3_column_int(select, c);
            }
            ++rows;
        }
        // The statement has to be reset before the next round can bind to it, since SQLite refuses
        // to bind on one that is still being stepped.
        sqlite3_reset(select);
        rowsRead = rows;
    }
    // Computed before the statement and the connection are closed, so the clean-up isn't timed.
    const double rate = queries / secondsSince(start);
    benchmark::DoNotOptimize(sink);
    sqlite3_finalize(select);
    sqlite3_close(db);
    return rate;
}

// Collects what the command prints until end of file. The pointer's deleter calls pclose, which
// also waits for the child, and its exit status is dropped. A command that fails therefore shows
// up as empty or odd output.
std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
        out.append(buffer, got);
    }
    return out;
}

void shellSearch(const std::filesystem::path& file) {
    const std::vector<foundation::SqlValue> v = filterValues();
    // The shell gets plain SQL text, so the values are written in as numbers instead of being
    // bound.
    const auto n = [&](int i) {
        return std::to_string(std::get<std::int64_t>(v[static_cast<std::size_t>(i)]));
    };
    const std::string sql = "SELECT * FROM logs WHERE ((date > " + n(0) + " OR (date = " + n(1) +
                            " AND time >= " + n(2) + ")) AND (date < " + n(3) + " OR (date = " + n(4) +
                            " AND time <= " + n(5) + "))) ORDER BY id DESC LIMIT 1000;";
    // The doubled backslashes leave \n for the shell's printf to expand. Rows go to /dev/null, and
    // grep keeps the timer's line. The SQL is part of printf's format inside single quotes, so it
    // must not contain a percent sign or a single quote.
    const std::string out =
        run("printf '.timer on\\n.output /dev/null\\n" + sql + "\\n.output stdout\\n' | " +
            std::string(TORVO_SQLITE3_SHELL) + " '" + file.string() + "' 2>&1 | grep '^Run Time'");
    std::printf("  sqlite3 shell, same SELECT: %s", out.empty() ? "(no timer line)\n" : out.c_str());
}

std::vector<std::vector<std::string>> exportRows(int count) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < count; ++i) {
        // The name holds a comma and the title holds double quotes, so two of the five fields need
        // quoting in CSV and one of them also needs its quotes doubled.
        rows.push_back({"127.0.0.1", "Recorder " + std::to_string(i % 8 + 1) + ", Gate",
                        "2011-01-16 11:20:55 AM", "Motion", "Camera \"" + std::to_string(i % 4 + 1) + "\""});
    }
    return rows;
}

// Returns a field unchanged unless it holds a comma, a quote or a line break. Otherwise it is
// wrapped in quotes and inner quotes are doubled: Camera "1" becomes "Camera ""1""".
std::string quoted(const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        return field;
    }
    std::string out = "\"";
    for (char c : field) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

void exportFigures(int rows, int rounds) {
    const std::vector<std::vector<std::string>> data = exportRows(rows);
    const std::vector<app::LogExportColumn> columns{
        {"Address", 30}, {"Name", 32}, {"Date/Time", 22}, {"Type", 20}, {"Title", 16}};
    const std::filesystem::path ours = kFolder / "notifier_log_export.csv";
    Clock::time_point start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        app::writeLogExport(ours.string(), app::LogExportForm::Csv, columns, data);
    }
    const double oursRate = rows * rounds / secondsSince(start);
    const std::filesystem::path plain = kFolder / "notifier_log_plain.csv";
    start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        // Opened and closed inside the loop, so each round rewrites the whole file and its final
        // flush is timed.
        std::ofstream out(plain, std::ios::binary | std::ios::trunc);
        out << "Address,Name,Date/Time,Type,Title\r\n";
        for (const std::vector<std::string>& row : data) {
            out << quoted(row[0]) << ',' << quoted(row[1]) << ',' << quoted(row[2]) << ',' << quoted(row[3])
                << ',' << quoted(row[4]) << "\r\n";
        }
    }
    const double plainRate = rows * rounds / secondsSince(start);
    // Comparing the file sizes is a cheap test that both writers did the same work. It doesn't
    // compare the contents.
    std::printf(
        "export, %d rows as CSV: writeLogExport %.0f rows/s, plain loop %.0f rows/s, ratio %.2f (bar "
        "0.8)%s\n",
        rows, oursRate, plainRate, oursRate / plainRate,
        std::filesystem::file_size(ours) == std::filesystem::file_size(plain) ? "" : " (SIZES DIFFER)");
    // The script travels inside a double-quoted shell argument, so the quotes around the camera
    // number are escaped twice: once for C++ and once for the shell. Python builds its rows before
    // starting its own clock, which keeps the start of the interpreter out of the figure.
    const std::string python = run(std::string(TORVO_PYTHON3) +
                                   " -c \"import csv,time,io\n"
                                   "rows=[['127.0.0.1','Recorder %d, Gate'%(i%8+1),'2011-01-16 11:20:55 "
                                   "AM','Motion','Camera \\\"%d\\\"'%(i%4+1)] for i in range(" +
                                   std::to_string(rows) +
                                   ")]\n"
                                   "t=time.perf_counter()\n"
                                   "for r in range(" +
                                   std::to_string(rounds) +
                                   "):\n"
                                   "  with open('" +
                                   (kFolder / "notifier_log_python.csv").string() +
                                   "','w',newline='',encoding='utf-8') as f:\n"
                                   "    w=csv.writer(f)\n"
                                   "    w.writerow(['Address','Name','Date/Time','Type','Title'])\n"
                                   "    w.writerows(rows)\n"
                                   "print('%.0f' % (len(rows)*" +
                                   std::to_string(rounds) + "/(time.perf_counter()-t)))\"");
    std::printf("  python3 csv.writer, same rows: %s rows/s\n", python.substr(0, python.find('\n')).c_str());
}

int runAll(bool smoke) {
    std::filesystem::create_directories(kFolder);
    const int rows = smoke ? 2000 : 20000;
    const double ours = loggerBatches(kFolder / "notifier_log_batches.log", rows, 256);
    const double bare = bareBatches(kFolder / "notifier_log_bare.log", rows, 256);
    const int single = smoke ? 200 : 2000;
    const double oneByOne = loggerOneByOne(kFolder / "notifier_log_single.log", single);
    std::printf(
        "insert, %d events in batches of 256: CallbackLogger %.0f rows/s, bare SQLite %.0f rows/s, ratio "
        "%.2f "
        "(bar 0.7); one commit per row (%d rows): %.0f rows/s\n",
        rows, ours, bare, ours / bare, single, oneByOne);

    const std::filesystem::path big = kFolder / "notifier_log_search.log";
    const int searchRows = smoke ? 2000 : 100000;
    // Fills the database that all three searches read. The date range lies inside the 100,000 rows
    // of a full run, while the 2000 rows of a smoke run end on the second day, before it begins.
    loggerBatches(big, searchRows, 1000);
    int readRows = 0;
    int bareRows = 0;
    const int queries = smoke ? 5 : 200;
    const double reader = readerSearch(big, queries, readRows);
    const double bareQueries = bareSearch(big, queries, bareRows);
    std::printf(
        "search, date-filtered first page over %d rows (%d rows read, bare %d): LogReader %.0f queries/s, "
        "bare SQLite %.0f queries/s, ratio %.2f (bar 0.5)\n",
        searchRows, readRows, bareRows, reader, bareQueries, reader / bareQueries);
    shellSearch(big);

    exportFigures(1000, smoke ? 2 : 200);
    // The exit code depends on both searches finding the same number of rows, not on any speed.
    // The ratios and their bars are printed for the reader.
    return readRows == bareRows ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Smoke mode needs --smoke as the sole argument; any other command line gives the full
        // run.
        return runAll(argc == 2 && std::string(argv[1]) == "--smoke");
    } catch (const foundation::Exception& e) {
        std::fprintf(stderr, "notifier_log: %s\n", e.getMessage());
        return 1;
    }
}

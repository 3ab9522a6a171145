// The system log dialog beside bare peers doing the same work, in dialogs_bench:
//
// - showing a page of 1000 entries from a log of 10,000 (Reload), beside a bare QTreeWidget
//   cleared and filled with the same 1000 rows of four texts;
// - exporting the 10,000 entries as text and as CSV, beside a bare loop that copies the same
//   entries and writes the same bytes, formatted by snprintf, to an std::ofstream.
// The resident memory the dialog adds with its page shown is printed after the ratios.
#include "bench/dialogs_logs.h"

#include <QPushButton>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppConstants.h"
#include "app/StringTable.h"
#include "app/SystemLogger.h"
#include "bench/support/ResidentMemory.h"
#include "dialogs/SystemLogRows.h"
#include "dialogs/qt/SystemLogDialog.h"
#include "foundation/Database.h"
#include "seams/FileChooser.h"
#include "seams/MessageBoxes.h"

namespace bench {
namespace {

namespace fs = std::filesystem;
// Sets the rows the SQL generates, the limit given to copyOlder and the count in the memory
// report, so these stay in step.
constexpr int kEntries = 10000;

// Answers a save request at once with the path set beforehand, so an export runs without a window
// waiting for the user. The path must be set before Export is clicked: saveFile returns a value
// even when it is empty.
class FixedChooser final : public monitor::FileChooser {
public:
    std::optional<std::string> openFile(const monitor::FileChoice&) override { return std::nullopt; }
    std::optional<std::string> saveFile(const monitor::FileChoice&) override { return path; }
    std::optional<std::string> chooseFolder(const std::string&) override { return std::nullopt; }
    std::string path;
};

// Sends the text of a message box to stderr and answers ok, so a message cannot halt the run but
// still shows up in its output.
class NoBoxes final : public monitor::MessageBoxes {
public:
    monitor::MessageAnswer show(monitor::MessageIcon, std::string_view text, std::string_view,
                                monitor::MessageButtons) override {
        // A string_view need not end in a null character, so the length goes in as the precision,
        // which printf takes as an int.
        std::fprintf(stderr, "dialogs_bench: %.*s\n", static_cast<int>(text.size()), text.data());
        return monitor::MessageAnswer::ok;
    }
};

// A log of 10,000 entries written in one transaction, the dialog on it, and the texts of its
// entries as the bare peers take them.
struct LogSetup {
    LogSetup() {
        char pattern[] = "/tmp/dialogs-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        const std::string path = (folder / "system.log").string();
        {
            // The inner block ends the life of this connection before the logger opens the same
            // file.
            foundation::Database database;
            database.open(path.c_str(), 5000);
            // Dates are packed as year, month and day, times as hour, minute and second, with the
            // last two parts in eight bits each. Row 10000 gets level 2, day 5 and time 02:46:40.
            // Levels stay within 1 to 3, and days cycle through 1 to 28, so date order is not id
            // order: id 27 is on day 28 and id 28 on day 1.
            const std::string sql =
                "BEGIN;CREATE TABLE log (id INTEGER PRIMARY KEY,level INTEGER NOT NULL,date INTEGER NOT NULL,"
                "time INTEGER NOT NULL, type INTEGER NOT NULL,message TEXT);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(kEntries) +
                ") INSERT INTO log SELECT i, 1 + i % 3, (2026 << 16) | (12 << 8) | (1 + i % 28), "
                "((i / 3600 % 24) << 16) | ((i / 60 % 60) << 8) | (i % 60), 75, 'Site ' || i FROM n;COMMIT;";
            database.execute(sql.c_str());
        }
        logger.open(path);
        // bareWrite and bareTexts repeat these words as literals. A change here has to be made
        // there too, or the two sides no longer write the same text.
        texts.parse(
            "[IDS_TYPE]\n\"Type\"\n[IDS_DATE]\n\"Date\"\n[IDS_TIME]\n\"Time\"\n[IDS_CONTENTS]\n\"Contents\"\n"
            "[IDS_ERROR]\n\"Error\"\n[IDS_WARNING]\n\"Warning\"\n[IDS_INFORMATION]\n\"Information\"\n"
            "[IDS_CONNECTION]\n\"Connection\"\n");
        std::vector<app::SystemLog> entries;
        logger.copyOlder(app::SystemLogger::kNewest, kEntries, entries);
        const char* date = app::AppConstants::getDateFormat(0);
        const char* time = app::AppConstants::getTimeFormat(0);
        // The rows are formatted here once, so BareTreeFill times the conversion to QString and
        // the filling of the tree, but not the formatting of dates and times.
        for (const app::SystemLog& entry : entries) {
            rows.push_back(dialogs::SystemLogRowTexts::row(texts, entry, date, time));
        }
    }
    ~LogSetup() {
        // The dialog works on the logger, so it goes before the log's folder is deleted.
        dialog.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Makes the dialog on the first call and returns the same one afterwards. The constructor
    // leaves it out so that printLogRatios can measure memory before and after it exists.
    dialogs::SystemLogDialog& open() {
        if (!dialog) {
            dialog = std::make_unique<dialogs::SystemLogDialog>(logger, texts, chooser, boxes);
        }
        return *dialog;
    }

    fs::path folder;
    app::SystemLogger logger;
    app::StringTable texts;
    FixedChooser chooser;
    NoBoxes boxes;
    std::vector<std::array<std::string, 4>> rows;  // newest first
    // Declared after the logger, texts, chooser and boxes it is built on, so it is also destroyed
    // before them.
    std::unique_ptr<dialogs::SystemLogDialog> dialog;
};

// One log and one dialog serve all the timed runs. The benchmarks call this ahead of their loops,
// which keeps the building of the log out of the times.
LogSetup& setup() {
    static LogSetup made;
    return made;
}

void LogPageShow(benchmark::State& state) {
    dialogs::SystemLogDialog& dialog = setup().open();
    for (auto _ : state) {
        // click() runs directly connected slots before it returns, so the reload is inside the
        // timed step. It does nothing on a disabled button, so Reload has to stay enabled between
        // iterations.
        dialog.button(dialogs::SystemLogDialog::kReload)->click();
    }
}

void BareTreeFill(benchmark::State& state) {
    QTreeWidget tree;
    tree.setColumnCount(4);
    tree.resize(800, 500);
    const auto& rows = setup().rows;
    for (auto _ : state) {
        // Deletes the rows of the previous iteration, so replacing a page is timed and not just
        // filling an empty tree.
        tree.clear();
        QList<QTreeWidgetItem*> items;
        // The newest 1000 of the 10,000 rows, as many as the dialog shows on a page. kEntries must
        // not fall below this number.
        for (std::size_t i = 0; i < 1000; ++i) {
            QStringList texts;
            for (const std::string& text : rows[i]) {
                texts.push_back(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
            }
            items.push_back(new QTreeWidgetItem(texts));
        }
        // The items have no parent until this call, which adds them in one batch and makes the
        // tree their owner.
        tree.addTopLevelItems(items);
    }
}

void exportAs(benchmark::State& state, const char* name) {
    LogSetup& made = setup();
    dialogs::SystemLogDialog& dialog = made.open();
    // The chooser is shared by both exports, so the path is set before the first click. Each click
    // in the loop then gets the same file name.
    made.chooser.path = (made.folder / name).string();
    for (auto _ : state) {
        dialog.button(dialogs::SystemLogDialog::kExport)->click();
    }
}

void ExportText(benchmark::State& state) {
    exportAs(state, "ours.txt");
}

void ExportCsv(benchmark::State& state) {
    exportAs(state, "ours.csv");
}

// The entry's four texts as a bare loop formats them: digits by snprintf, the level from an
// array, the one type the log holds with its message.
void bareTexts(const app::SystemLog& entry, char (&date)[16], char (&time)[16], std::string& contents) {
    const foundation::Date day = entry.getDateTime().date();
    const foundation::Time at = entry.getDateTime().time();
    // The arrays are passed by reference, so sizeof gives 16 and not the size of a pointer. A date
    // takes 11 bytes and a time 12, with the closing null.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", day.getYear(), day.getMonth(), day.getDay());
    // Turns 24 hours into 12: 0 becomes 12 AM, 2 stays 02 AM, 12 becomes 12 PM and 13 becomes 01
    // PM.
    const int hour = at.getHour() % 12 == 0 ? 12 : at.getHour() % 12;
    std::snprintf(time, sizeof time, "%02d:%02d:%02d %s", hour, at.getMinute(), at.getSecond(),
                  at.getHour() < 12 ? "AM" : "PM");
    // Assigning and then appending reuses the string's storage from one entry to the next.
    contents = "Connection: ";
    contents += entry.getMessage();
}

void bareWrite(benchmark::State& state, bool csv) {
    // Indexed by the entry's level. The generated log holds only 1 to 3, so the empty first name
    // is just a filler; a new level needs a name here.
    static const char* const kLevels[] = {"", "Error", "Warning", "Information"};
    LogSetup& made = setup();
    const std::string path = (made.folder / (csv ? "bare.csv" : "bare.txt")).string();
    const std::string rule(129, '=');
    char line[1024];
    char date[16];
    char time[16];
    std::string contents;
    std::vector<app::SystemLog> entries;
    for (auto _ : state) {
        // Copying the entries out of the log is part of the timed work, not only the writing.
        made.logger.copyOlder(app::SystemLogger::kNewest, kEntries, entries);
        // Binary mode keeps each \r\n exactly as given. The stream closes at the end of each
        // iteration, so the final flush is timed, and trunc starts the file afresh.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (csv) {
            out << "Type,Date,Time,Contents\r\n";
        } else {
            out << rule << "\r\n";
            // The five leading spaces stand over the "%4d " of the rows. Entry 10000 has five
            // digits and moves its row one place to the right.
            std::snprintf(line, sizeof line, "     %-20s %-20s %-20s %-20s \r\n", "Type", "Date", "Time",
                          "Contents");
            out << line << std::string(129, '-') << "\r\n";
        }
        int number = 0;
        for (const app::SystemLog& entry : entries) {
            bareTexts(entry, date, time, contents);
            const char* level = kLevels[entry.getLevel()];
            // Only the chosen branch is evaluated, so number counts in the text form alone. The
            // CSV fields go out unquoted, which works because the generated texts hold no comma or
            // quote.
            const int n =
                csv ? std::snprintf(line, sizeof line, "%s,%s,%s,%s\r\n", level, date, time, contents.c_str())
                    : std::snprintf(line, sizeof line, "%4d %-20s %-20s %-20s %-20s \r\n", ++number, level,
                                    date, time, contents.c_str());
            // snprintf returns the full length of the row, which equals the bytes in the buffer
            // only while a row is shorter than 1024. These rows are about 100 bytes.
            out.write(line, n);
        }
        if (!csv) {
            out << rule << "\r\n";
        }
    }
}

void BareTextWrite(benchmark::State& state) {
    bareWrite(state, false);
}

void BareCsvWrite(benchmark::State& state) {
    bareWrite(state, true);
}

// Each name must match a string registered below, with the dialog's benchmark first and its bare
// peer second.
constexpr BenchPair kLogPairs[] = {{"LogPageShow", "BareTreeFill", 0.5},
                                   {"ExportText", "BareTextWrite", 0.5},
                                   {"ExportCsv", "BareCsvWrite", 0.5}};

}  // namespace

void registerLogBenchmarks(bool smoke) {
    const std::pair<const char*, void (*)(benchmark::State&)> benchmarks[] = {
        {"LogPageShow", LogPageShow},     {"BareTreeFill", BareTreeFill}, {"ExportText", ExportText},
        {"BareTextWrite", BareTextWrite}, {"ExportCsv", ExportCsv},       {"BareCsvWrite", BareCsvWrite},
    };
    for (const auto& [name, function] : benchmarks) {
        benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(name, function);
        // One iteration handles 1000 or 10,000 entries, so milliseconds suit these better than the
        // nanoseconds used for the other suites here.
        registered->Unit(benchmark::kMillisecond);
        if (smoke) {
            registered->Iterations(2);
        }
    }
}

void printLogRatios(const PairReporter& reporter) {
    reporter.printRatios(kLogPairs, 14, 16, "the bare peer's rate");
    // A separate setup whose dialog does not exist yet. Its log and row texts are in memory before
    // the first reading, so they are not counted as the dialog's. QApplication must still be
    // alive, as open() creates a widget.
    LogSetup fresh;
    const long filled = residentKiB();
    fresh.open();
    std::printf("SystemLogDialog with a page of 1000 of %d entries shown: %ld KiB resident\n", kEntries,
                residentKiB() - filled);
}

}  // namespace bench

// The system log dialog through real clicks: its buttons and page text on the page sizes that
// matter, the entries' texts, the contents column's fit, and the export of every entry, read
// back by python3's csv module and against a golden file.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/AppConstants.h"
#include "app/ui/Lists.h"
#include "dialogs/SystemLogRows.h"
#include "dialogs/qt/SystemLogDialog.h"
#include "tests/dialogs/DialogsFixture.h"
#include "tests/dialogs/SystemLogFixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/monitor/Scripted.h"

namespace monitor {
namespace {

using testing::readAll;
using testing::ScriptedFileChooser;
using testing::ScriptedMessageBoxes;
using testing::SystemLogFile;
using Button = dialogs::SystemLogDialog::Button;
using support::testing::FileSizeLimit;

// Opens the system log dialog on prepared log files, clicks its buttons and compares the list, the
// page label and the exported files with what is expected. Each test first makes a SystemLogFile,
// whose entries come from the sqlite3 shell or from add(), and then opens the dialog on its
// logger. Exports run through exportTo, which answers the scripted file chooser; refusals and
// failures are read from the scripted message boxes. One test leaves the dialog out and compares
// the export's row formatter with the texts of single rows.
class SystemLogDialogTest : public testing::DialogsFixture {
protected:
    // The time format lives in a singleton that outlasts the test. Without this reset, a test that
    // sets it to 1 would change the times in later ones, such as the CSV test, which expects
    // "09:30:05 PM".
    ~SystemLogDialogTest() override { app::AppConstants::getInstance().timeFormat = 0; }

    // The dialog is built on file.logger, so the file must outlive it; the tests declare the file
    // first for that reason. The wait lets the window appear before a test clicks in it or
    // measures its columns.
    std::unique_ptr<dialogs::SystemLogDialog> open(SystemLogFile& file) {
        auto dialog = std::make_unique<dialogs::SystemLogDialog>(file.logger, tables.texts(), chooser, boxes);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    static void click(dialogs::SystemLogDialog& dialog, Button button) {
        QTest::mouseClick(dialog.button(button), Qt::LeftButton);
    }

    // "<<", "<", ">", ">>" enabled, in that order.
    static std::array<bool, 4> paging(const dialogs::SystemLogDialog& dialog) {
        // The names follow time and not page numbers: kForward goes to newer entries and belongs
        // to "<", kBackward goes to older ones and belongs to ">".
        return {dialog.button(Button::kBegin)->isEnabled(), dialog.button(Button::kForward)->isEnabled(),
                dialog.button(Button::kBackward)->isEnabled(), dialog.button(Button::kEnd)->isEnabled()};
    }

    // The columns are level, date, time and contents, so contents is column 3.
    static QString contents(const dialogs::SystemLogDialog& dialog, int row) {
        return dialog.list()->itemText(row, 3);
    }

    // Answers the save dialog with path and runs Export.
    void exportTo(dialogs::SystemLogDialog& dialog, const std::filesystem::path& path) {
        // The answer has to be queued before the click, because the click runs the whole export
        // before it returns. The check for no unanswered choices proves that the dialog really
        // asked for a file.
        chooser.answer(ScriptedFileChooser::Kind::saveFile, path.string());
        click(dialog, Button::kExport);
        EXPECT_EQ(chooser.unanswered(), 0u);
    }

    ScriptedFileChooser chooser;
    ScriptedMessageBoxes boxes;
};

TEST_F(SystemLogDialogTest, ButtonsAndPageTextFollowThePageShown) {
    {
        SystemLogFile file(0);
        auto dialog = open(file);
        EXPECT_EQ(dialog->list()->itemCount(), 0);
        EXPECT_EQ(paging(*dialog), (std::array<bool, 4>{false, false, false, false}));
        // With nothing logged there are zero pages, but the page shown still counts as 1.
        EXPECT_EQ(dialog->pageLabel()->text(), "1 / 0 (0)");
        EXPECT_EQ(dialog->windowTitle(), "System Log");
    }
    {
        // 1000 entries fill one page exactly and leave no button enabled; the next block adds a
        // single entry, which opens a second page.
        SystemLogFile file(1000);
        auto dialog = open(file);
        EXPECT_EQ(dialog->list()->itemCount(), 1000);
        EXPECT_EQ(paging(*dialog), (std::array<bool, 4>{false, false, false, false}));
        EXPECT_EQ(dialog->pageLabel()->text(), "1 / 1 (1000)");
    }
    {
        SystemLogFile file(1001);
        auto dialog = open(file);
        EXPECT_EQ(paging(*dialog), (std::array<bool, 4>{false, false, true, true}));
        click(*dialog, Button::kBackward);
        ASSERT_EQ(dialog->list()->itemCount(), 1);
        // Pages run from newest to oldest, so the one entry left for page 2 of 1001 is the oldest,
        // entry 1.
        EXPECT_EQ(contents(*dialog, 0), "Connection: entry 1");
        EXPECT_EQ(paging(*dialog), (std::array<bool, 4>{true, true, false, false}));
        EXPECT_EQ(dialog->pageLabel()->text(), "2 / 2 (1001)");
    }
    SystemLogFile file(2500);
    auto dialog = open(file);
    EXPECT_EQ(dialog->pageLabel()->text(), "1 / 3 (2500)");
    // 2500 entries make pages of 2500 to 1501, 1500 to 501 and 500 to 1, so the last one holds the
    // 500 left over.
    click(*dialog, Button::kEnd);
    ASSERT_EQ(dialog->list()->itemCount(), 500);
    EXPECT_EQ(contents(*dialog, 0), "Connection: entry 500");
    EXPECT_EQ(contents(*dialog, 499), "Connection: entry 1");
    EXPECT_EQ(dialog->pageLabel()->text(), "3 / 3 (2500)");
    EXPECT_EQ(paging(*dialog), (std::array<bool, 4>{true, true, false, false}));
    click(*dialog, Button::kForward);
    ASSERT_EQ(dialog->list()->itemCount(), 1000);
    EXPECT_EQ(contents(*dialog, 0), "Connection: entry 1500");
    EXPECT_EQ(contents(*dialog, 999), "Connection: entry 501");
    EXPECT_EQ(dialog->pageLabel()->text(), "2 / 3 (2500)");
    EXPECT_EQ(paging(*dialog), (std::array<bool, 4>{true, true, true, true}));

    // Ten entries logged behind the dialog: the next older page starts right after the last
    // entry shown, and the counts take the new ones in.
    for (int i = 0; i < 10; ++i) {
        file.add(3, 75, "late " + std::to_string(i));
    }
    // The page shown ended at entry 501, so the next one starts at 500. A page counted by position
    // would skip 2000 of the 2510 rows and start at 510, showing ten entries twice.
    click(*dialog, Button::kBackward);
    ASSERT_EQ(dialog->list()->itemCount(), 500);
    EXPECT_EQ(contents(*dialog, 0), "Connection: entry 500");
    EXPECT_EQ(dialog->pageLabel()->text(), "3 / 3 (2510)");
    // Reload returns to the first page, where the ten late entries now stand on top, the last one
    // logged first.
    click(*dialog, Button::kReload);
    EXPECT_EQ(contents(*dialog, 0), "Connection: late 9");
    EXPECT_EQ(dialog->pageLabel()->text(), "1 / 3 (2510)");
    EXPECT_EQ(paging(*dialog), (std::array<bool, 4>{false, false, true, true}));
}

TEST_F(SystemLogDialogTest, EntriesShowTheirLevelTypeAndMessage) {
    struct Case {
        int level;
        int type;
        std::string message;
        std::string levelText;
        std::string contents;
    };
    // The cases cover a text with and without a message, types whose message is not shown (5 and
    // 2), and a level (9) and a type (999) that have no text and leave their cell empty. No colon
    // appears where there is no message.
    const Case cases[] = {
        {3, 4, "", "Information", "Login"},
        {3, 4, "Administrator", "Information", "Login: Administrator"},
        {1, 5, "ignored", "Error", ""},
        {2, 2, "ignored", "Warning", "System shut down"},
        {9, 75, "site A", "", "Connection: site A"},
        {0, 999, "", "", ""},
    };
    SystemLogFile file(0);
    for (const Case& c : cases) {
        file.add(c.level, c.type, c.message);
    }
    // Set before the dialog opens, so that its rows read 21:30:05; format 0 would give 09:30:05
    // PM.
    app::AppConstants::getInstance().timeFormat = 1;
    auto dialog = open(file);
    ASSERT_EQ(dialog->list()->itemCount(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        // The list shows the newest entry first while the cases were added in order, so row 0
        // belongs to the last case and row 5 to the first.
        const Case& c = cases[std::size(cases) - 1 - i];
        EXPECT_EQ(dialog->list()->itemText(i, 0).toStdString(), c.levelText) << i;
        EXPECT_EQ(dialog->list()->itemText(i, 1), "2026-12-16") << i;
        EXPECT_EQ(dialog->list()->itemText(i, 2), "21:30:05") << i;
        EXPECT_EQ(contents(*dialog, i).toStdString(), c.contents) << i;
    }
}

// The export's formatter remembers texts and dates between entries: every entry still reads as
// the list's row of it, over levels, types with and without messages, and days seen again.
TEST_F(SystemLogDialogTest, TheExportsFormatterGivesEachEntryItsRowTexts) {
    std::vector<app::SystemLog> entries;
    const int levels[] = {-1, 0, 1, 2, 3, 4, 9};
    const int types[] = {1, 2, 4, 5, 6, 75, 999, -3};
    // The literal is split after \xbc because a hex escape takes in every hex digit that follows,
    // and the "d" of the next word would become part of it.
    const char* const messages[] = {"", "Administrator",
                                    "Kamera S\xc3\xbc"
                                    "d, \"gate\""};
    int n = 0;
    for (const int level : levels) {
        for (const int type : types) {
            for (const char* message : messages) {
                // Spreads the entries over dates that come back: the day is 1, 8, 15 or 22, valid
                // in every month, and the date repeats every 12 entries while the time moves on.
                // For n = 5 this gives 2026-06-08 05:05:25.
                const foundation::DateTime at(2026, 1 + n % 12, 1 + n * 7 % 28, n % 24, n * 13 % 60,
                                              n * 29 % 60);
                entries.emplace_back(at, level, type, message);
                ++n;
            }
        }
    }
    // A DateTime without a value joins the others, so the formatter and the single row must agree
    // on how such a time reads.
    entries.emplace_back(foundation::DateTime(), 3, 4, "unset");
    for (int dateFormat : {0, 5, 8}) {
        for (int timeFormat : {0, 1}) {
            const char* date = app::AppConstants::getDateFormat(dateFormat);
            const char* time = app::AppConstants::getTimeFormat(timeFormat);
            // One formatter takes all the entries, since only then do its remembered texts come
            // into use. Each pair of formats gets a new one, because the formats are given when it
            // is made.
            dialogs::SystemLogRowFormatter formatter(tables.texts(), date, time);
            std::vector<std::string> cells;
            for (const app::SystemLog& entry : entries) {
                formatter.append(entry, cells);
            }
            // append adds four cells per entry to one flat list, so column c of entry i is at 4 *
            // i + c. The size must be right before the loop below reads by that index.
            ASSERT_EQ(cells.size(), 4 * entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const std::array<std::string, 4> row =
                    dialogs::SystemLogRowTexts::row(tables.texts(), entries[i], date, time);
                for (std::size_t column = 0; column < row.size(); ++column) {
                    ASSERT_EQ(cells[4 * i + column], row[column])
                        << i << " " << column << " " << date << time;
                }
            }
        }
    }
}

TEST_F(SystemLogDialogTest, TheContentsColumnFillsTheListLessAScrollBarFrom35Rows) {
    for (const int rows : {34, 35}) {
        SystemLogFile file(rows);
        auto dialog = open(file);
        const app::ReportList& list = *dialog->list();
        int widths = 0;
        for (int column = 0; column < 4; ++column) {
            widths += list.columnWidth(column);
        }
        // From 35 rows on, the columns leave room for the vertical scroll bar; with 34 they use
        // the full width inside the frame.
        const int scrollBar =
            rows >= 35 ? list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &list) : 0;
        // The frame takes its width on the left and on the right, hence twice.
        EXPECT_EQ(widths, list.width() - 2 * list.frameWidth() - scrollBar) << rows;
        EXPECT_GT(list.columnWidth(3), 100) << rows;
    }
}

TEST_F(SystemLogDialogTest, CsvInCapitalsHoldsEveryEntryAsFourFieldsWhateverPageIsShown) {
    SystemLogFile file(2499);
    // Comma, quotes and a line break in one message: each would split or garble the record if the
    // field were not quoted and its inner quotes doubled.
    file.add(2, 75, "a,b \"c\"\nd");
    auto dialog = open(file);
    // The extension in capitals must choose the CSV format just as "csv" does.
    const std::filesystem::path path = file.folder.path() / "LOG.CSV";
    exportTo(*dialog, path);
    EXPECT_TRUE(boxes.shown().empty());
    ASSERT_EQ(chooser.asked().size(), 1u);
    const FileChoice& asked = chooser.asked()[0].choice;
    EXPECT_EQ(asked.defaultExtension, "txt");
    EXPECT_TRUE(asked.overwritePrompt);
    EXPECT_FALSE(asked.mustExist);
    EXPECT_EQ(asked.filter, app::logExportFilter(tables.texts()));

    // An independent reader takes the file apart. newline="" keeps Python from translating line
    // ends, so the break inside the quoted message reaches the csv module as written.
    const support::testing::ShellRun read = support::testing::runShell(
        "python3 -c 'import csv, sys\n"
        "rows = list(csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\")))\n"
        "print(len(rows), sorted(set(len(r) for r in rows)))\n"
        "print(repr(rows[0]))\nprint(repr(rows[1]))\nprint(repr(rows[-1]))' '" +
        path.string() + "'");
    ASSERT_EQ(read.status, 0) << read.out;
    // 2499 + 1 entries and the heading make 2501 records, though the dialog shows only the first
    // 1000 entries. The newest entry follows the heading and entry 1 comes last, at 10:00:01.
    EXPECT_EQ(read.out,
              "2501 [4]\n"
              "['Type', 'Date', 'Time', 'Contents']\n"
              "['Warning', '2026-12-16', '09:30:05 PM', 'Connection: a,b \"c\"\\nd']\n"
              "['Information', '2026-12-16', '10:00:01 AM', 'Connection: entry 1']\n");
}

TEST_F(SystemLogDialogTest, TextExportMatchesTheGoldenFileWithJapaneseTexts) {
    SystemLogFile file(0);
    file.add(1, 1, "");
    file.add(2, 4, "管理者");
    file.add(3, 75, "カメラ1");
    file.add(9, 5, "ignored");
    file.add(3, 74, "");
    auto dialog = open(file);
    const std::filesystem::path path = file.folder.path() / "log.txt";
    exportTo(*dialog, path);
    EXPECT_TRUE(boxes.shown().empty());
    // Both files are read as raw bytes, so line ends and the encoding of the Japanese texts have
    // to match as well.
    EXPECT_EQ(readAll(path),
              readAll(std::filesystem::path(TORVO_SOURCE_DIR) / "tests/dialogs/system-log-export.txt"));
}

TEST_F(SystemLogDialogTest, AFailedOrRefusedExportWritesNothingAndSaysWhy) {
    SystemLogFile file(3);
    auto dialog = open(file);
    const std::filesystem::path folder = file.folder.path();

    boxes.answer(MessageAnswer::ok);
    exportTo(*dialog, folder / "log.dat");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, tables.texts().getString("IDS_EXPORT_UNKNOWN_EXTENSION"));
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::warning);
    EXPECT_FALSE(std::filesystem::exists(folder / "log.dat"));

    // A path under a regular file fails for root too.
    const std::filesystem::path blocker = folder / "blocker";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // export tries the path.
    std::ofstream(blocker) << "a file, not a folder";
    boxes.answer(MessageAnswer::ok);
    exportTo(*dialog, blocker / "log.csv");
    ASSERT_EQ(boxes.shown().size(), 2u);
    const std::string failed = boxes.shown()[1].text;
    const std::string pattern = tables.texts().getString("IDS_EXPORT_FAILED");
    // Only the part of the pattern before %s is fixed; the export fills in what follows, so the
    // reason is looked for separately.
    EXPECT_EQ(failed.substr(0, pattern.find("%s")), pattern.substr(0, pattern.find("%s")));
    EXPECT_NE(failed.find("Not a directory"), std::string::npos) << failed;
    EXPECT_EQ(readAll(blocker), "a file, not a folder");

    // An older file stays as it was when the new export cannot be written whole: a file size
    // limit stops the write for root too.
    const std::filesystem::path keep = folder / "keep.txt";
    std::ofstream(keep) << "older export\r\n";
    const std::string before = support::testing::sha256Of(keep.string());
    {
        // The limit holds for this block only, so the hash and the checks below run without it.
        const FileSizeLimit limit(100);
        boxes.answer(MessageAnswer::ok);
        exportTo(*dialog, keep);
    }
    ASSERT_EQ(boxes.shown().size(), 3u);
    EXPECT_NE(boxes.shown()[2].text.find("keep.txt"), std::string::npos) << boxes.shown()[2].text;
    EXPECT_EQ(support::testing::sha256Of(keep.string()), before);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    // The open log's write-ahead files beside it, and nothing of the failed exports.
    EXPECT_EQ(names, (std::vector<std::string>{"blocker", "keep.txt", "system.log", "system.log-shm",
                                               "system.log-wal"}));
}

}  // namespace
}  // namespace monitor

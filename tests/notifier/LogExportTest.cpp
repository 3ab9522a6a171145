// The shared log export: file forms, extension rule, quoting read back by Python's csv module,
// and failures that leave an earlier file alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/LogExport.h"
#include "app/StringTable.h"
#include "tests/support/ShellRun.h"

namespace app {
namespace {

// Checks the log exporter by writing files into a folder made fresh for each fixture test and
// looking at the bytes on disk. Text output is compared raw through readFile, while CSV output
// mostly goes through readByPython, whose fields come back as hex and are matched against the same
// texts put through hexRow. The wide-table test turns this round: Python writes the expected files
// and the exporter must match them byte for byte. readFile gives an empty string for a file it
// cannot open, which the wide-table test guards against with size checks.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The command is one string for a shell, so callers put quotes around paths and titles themselves.
std::string run(const std::string& command) {
    return support::testing::commandOutput(command);
}

// Lower-case digits match what Python's bytes.hex() prints, so both sides compare as plain
// strings. The loop variable is unsigned because a signed 0xff would shift to a negative index;
// unsigned, it gives digits[15] twice, "ff".
std::string hexOf(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// The widths count characters in the text form and are minimums: a shorter text is padded, a
// longer one pushes the rest of its line to the right. The CSV form writes no padding.
const std::vector<LogExportColumn> kEventColumns{
    {"Address", 30}, {"Name", 32}, {"Date/Time", 22}, {"Type", 20}, {"Title", 16}};

class LogExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs apart, and the test's name keeps the tests of one
        // process apart.
        folder = std::filesystem::temp_directory_path() /
                 ("notifier-export-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run with the same process id may have left files behind, and several tests rely
        // on finding the folder empty.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // The top folder alone gets its rights back here. A test that narrows a subfolder has to
        // widen it again itself, or remove_all cannot delete what is inside.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

// What follows the last dot of the file name decides. "log.csv.txt" is text despite its inner
// ".csv". The dot in "dir.txt/a" belongs to the folder and "a.txt." ends in an empty extension, so
// both give None.
TEST(LogExportForm, FollowsTheLastExtensionInAnyCase) {
    struct Case {
        const char* path;
        LogExportForm form;
    };
    const Case cases[] = {
        {"a.txt", LogExportForm::Text},       {"a.TXT", LogExportForm::Text},
        {"a.csv", LogExportForm::Csv},        {"/x/y/a.CsV", LogExportForm::Csv},
        {"log.csv.txt", LogExportForm::Text}, {"a.log", LogExportForm::None},
        {"a", LogExportForm::None},           {"dir.txt/a", LogExportForm::None},
        {"a.txt.", LogExportForm::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(exportFormOf(c.path), c.form);
    }
}

TEST(LogExportFilter, JoinsTheThreeTextsInQtForm) {
    StringTable texts;
    // The table supplies just the labels; the patterns and the ";;" between the entries come from
    // logExportFilter, so a translated table cannot change which files an entry shows.
    texts.parse(
        "[IDS_TEXT_FILES]\n\"Text files\"\n[IDS_CSV_FILES]\n\"CSV files\"\n[IDS_ALL_FILES]\n\"All files\"\n");
    EXPECT_EQ(logExportFilter(texts), "Text files (*.txt);;CSV files (*.csv);;All files (*.*)");
}

TEST_F(LogExportTest, TextFormEqualsTheGoldenFile) {
    // The second row tells padding by characters from padding by bytes: "Kamera Süd 日本" has 13
    // characters but 18 bytes, so a 32-wide column needs 19 blanks, not 14. The third row has a
    // name wider than its column and an empty type.
    const std::vector<std::vector<std::string>> rows{
        {"127.0.0.1", "Front Door", "2011-01-16 11:20:55 AM", "Motion", "Cam 1"},
        {"127.0.0.1", "Kamera Süd 日本", "2011-01-16 11:21:00 AM", "Sensor", "Tür"},
        {"127.0.0.1", "A very long name that is longer than its thirty-two characters", "#0 0", "", "x"},
    };
    const std::filesystem::path target = folder / "events.txt";
    writeLogExport(target.string(), LogExportForm::Text, kEventColumns, rows);
    EXPECT_EQ(readFile(target),
              readFile(std::filesystem::path(TORVO_NOTIFIER_TEST_DIR) / "export-golden.txt"));
}

// Python's csv module reads every field back, as hex so that no byte is lost on the way.
std::vector<std::vector<std::string>> readByPython(const std::filesystem::path& file) {
    // newline='' stops Python from turning a CRLF inside a quoted field into a bare LF before the
    // csv module sees it. An empty field prints as '-', since an empty string between blanks would
    // be lost in the split below. The script uses single quotes throughout because the shell gets
    // it inside double quotes.
    const std::string script =
        "import csv,sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "    for row in csv.reader(f):\n"
        "        print(' '.join(field.encode('utf-8').hex() or '-' for field in row))\n";
    const std::string out =
        run(std::string(TORVO_PYTHON3) + " -c \"" + script + "\" '" + file.string() + "'");
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    // print ends each row with a newline, which this loop depends on to advance. A blank row gives
    // an empty vector instead of being skipped, so a stray blank line in the export changes the
    // row count.
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        std::vector<std::string> fields;
        std::size_t field = at;
        while (field < end) {
            // The next blank may lie on a later line or not exist, so it is clipped to this line's
            // end. In "61 62\n63 64\n" the second field starts at 3, the next blank is at 8 and
            // the line ends at 5, so the field is "62".
            const std::size_t blank = std::min(out.find(' ', field), end);
            fields.push_back(out.substr(field, blank - field));
            field = blank + 1;
        }
        rows.push_back(fields);
        at = end + 1;
    }
    return rows;
}

// Puts expected texts into the form readByPython returns. The "-" for an empty text must stay the
// same as in the script; it cannot be mistaken for data, as no hex string contains it.
std::vector<std::string> hexRow(const std::vector<std::string>& texts) {
    std::vector<std::string> row;
    for (const std::string& text : texts) {
        row.push_back(text.empty() ? "-" : hexOf(text));
    }
    return row;
}

TEST_F(LogExportTest, CsvFieldsReadBackThroughPython) {
    // Each row carries its own hazards: commas and quotes, leading blanks with a line break inside
    // a field, characters beyond ASCII with an empty field, and a byte that is not valid UTF-8.
    const std::vector<std::vector<std::string>> rows{
        {"127.0.0.1", "Front, Door", "2011-01-16 11:20:55", "Motion", "Cam \"1\", left"},
        {"127.0.0.1", "  leading blanks", "x", "Sensor", "two\r\nlines"},
        {"127.0.0.1", "Kamera Süd 日本", "x", "", "Tür, vorn"},
        {"127.0.0.1", "bad \xff byte", "x", "Video loss", ""},
    };
    // The upper-case extension goes through exportFormOf, so a rule that missed it would yield
    // None and leave no file to read.
    const std::filesystem::path target = folder / "events.CSV";
    writeLogExport(target.string(), exportFormOf(target.string()), kEventColumns, rows);
    const std::vector<std::vector<std::string>> read = readByPython(target);
    // The title row comes before the data, hence one more row than was handed in and the i + 1
    // below.
    ASSERT_EQ(read.size(), rows.size() + 1);
    EXPECT_EQ(read[0], hexRow({"Address", "Name", "Date/Time", "Type", "Title"}));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<std::string> expected = rows[i];
        // Python opens the file with strict decoding, so a raw 0xff would stop the script. Reading
        // this row at all shows that the file is valid UTF-8.
        if (i == 3) {
            expected[1] = "bad \xef\xbf\xbd byte";  // written decoded, the invalid byte as U+FFFD
        }
        ASSERT_EQ(read[i + 1].size(), 5u);
        EXPECT_EQ(read[i + 1], hexRow(expected));
    }
    EXPECT_EQ(readFile(target).substr(0, 3), "Add") << "no byte-order mark";
}

// The bytes a sender can put in a name or title, as the text form writes them: one event, one
// line. The CSV form keeps every text whole, quoted.
TEST_F(LogExportTest, ControlCharactersCannotEndOrForgeALineOfTheTextForm) {
    struct Case {
        std::string sent;
        std::string written;
    };
    // The NUL case passes its length, 3 + 1 + 4 = 8, because a plain literal would end at the NUL.
    // The last case holds a real backslash followed by n and must come out unchanged: backslashes
    // are not doubled, so the escaping cannot be undone reliably. Its literals are split because a
    // hex escape would swallow the following "e" as one more digit.
    const std::vector<Case> cases{
        {"a\rINJECTED", "a\\rINJECTED"},
        {"a\nINJECTED", "a\\nINJECTED"},
        {"a\r\n   2 10.0.0.1 forged", "a\\r\\n   2 10.0.0.1 forged"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\x01start", "\\x01start"},
        {"esc\x1b[2J", "esc\\x1b[2J"},
        {"del\x7f", "del\\x7f"},
        {"next\xc2\x85line", "next\\u0085line"},  // C1 NEL, a line break to some readers
        {"\xc2\xa3 5 K\xc3\xbc\xc3\x9f"
         "e \\n",
         "\xc2\xa3 5 K\xc3\xbc\xc3\x9f"
         "e \\n"},  // not controls
    };
    std::vector<std::vector<std::string>> rows;
    for (const Case& c : cases) {
        // The text is sent as name and as title, so the escaping is checked in a middle column and
        // in the last one.
        rows.push_back({"127.0.0.1", c.sent, "2011-01-16 11:20:55", "Motion", c.sent});
    }
    const std::filesystem::path text = folder / "events.txt";
    writeLogExport(text.string(), LogExportForm::Text, kEventColumns, rows);
    const std::string content = readFile(text);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < content.size();) {
        // Splitting at the CRLF pair leaves a lone CR or LF inside its line, where the byte check
        // further down finds it.
        const std::size_t end = content.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every line ends with CRLF";
        lines.push_back(content.substr(at, end - at));
        at = end + 2;
    }
    // Three lines come before the rows (ruler, titles, ruler) and one ruler closes the table, so
    // ten cases make 14 lines. A forged line would raise the count.
    ASSERT_EQ(lines.size(), cases.size() + 4);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string& line = lines[i + 3];
        // Row numbers are right-aligned in four places: three blanks before 1 to 9, two before 10,
        // then one blank before the first column.
        EXPECT_TRUE(
            line.starts_with(std::string(i < 9 ? "   " : "  ") + std::to_string(i + 1) + " 127.0.0.1"))
            << line;
        EXPECT_NE(line.find(cases[i].written), std::string::npos) << hexOf(line);
        // The first and last places of the text differ just when it occurs more than once in the
        // line.
        EXPECT_NE(line.find(cases[i].written), line.rfind(cases[i].written)) << "name and title both";
        for (const unsigned char byte : line) {
            // Bytes from 0x80 up must pass, as UTF-8 text needs them. An unescaped U+0085 would
            // therefore slip through here, which is why its byte pair is searched for separately
            // below.
            EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << hexOf(line);
        }
        EXPECT_EQ(line.find("\xc2\x85"), std::string::npos);
    }

    const std::filesystem::path csv = folder / "events.csv";
    writeLogExport(csv.string(), LogExportForm::Csv, kEventColumns, rows);
    const std::vector<std::vector<std::string>> read = readByPython(csv);
    ASSERT_EQ(read.size(), rows.size() + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i + 1], hexRow(rows[i]));
    }
}

// Shows that the exporter takes its columns from the caller. In the text form "Information" has 11
// characters, so 9 blanks fill its 20 and a tenth separates it from the date. The last column is
// padded too: 16 characters, then 4 + 1 blanks before the CRLF.
TEST_F(LogExportTest, FourColumnTableOfTheSystemLog) {
    const std::vector<LogExportColumn> columns{{"Type", 20}, {"Date", 20}, {"Time", 20}, {"Contents", 20}};
    const std::vector<std::vector<std::string>> rows{
        {"Information", "2011-01-16", "11:20:55", "Login: admin, ok"}};
    const std::filesystem::path target = folder / "system.csv";
    writeLogExport(target.string(), LogExportForm::Csv, columns, rows);
    const std::vector<std::vector<std::string>> read = readByPython(target);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1], hexRow(rows[0]));
    const std::filesystem::path text = folder / "system.txt";
    writeLogExport(text.string(), LogExportForm::Text, columns, rows);
    EXPECT_NE(readFile(text).find("   1 Information          2011-01-16           11:20:55             "
                                  "Login: admin, ok     \r\n"),
              std::string::npos);
}

// A wide table of many rows, both forms, both ways of handing the rows over, against the bytes
// Python writes for the same texts: padding by characters, escaped controls, repaired bytes and
// RFC 4180 quoting by its csv module.
TEST_F(LogExportTest, AWideTableIsWrittenByteForByteAsPythonWritesIt) {
    // Two samples sit on either side of a 20-wide column's edge, with 20 and 21 characters; both
    // get no padding, just the separating blank. Literals are split after some hex escapes so that
    // a following letter is not read as another hex digit.
    const std::vector<std::string> samples{"Information",
                                           "2026-12-01",
                                           "11:20:55 PM",
                                           "Connection: Site 42",
                                           "",
                                           "Kamera S\xc3\xbc"
                                           "d \xe6\x97\xa5\xe6\x9c\xac",
                                           "comma, here",
                                           "quote \"x\"",
                                           "two\r\nlines",
                                           "tab\there",
                                           "esc\x1b[2J",
                                           "del\x7f",
                                           "next\xc2\x85line",
                                           "bad \xff byte",
                                           "exactly twenty chars",
                                           "twenty-one characters",
                                           "  leading blanks",
                                           std::string(300, 'w')};
    // Widths 0 and 1 and an empty title are the extremes: an empty text in the 0-wide column still
    // writes its separating blank.
    const std::vector<LogExportColumn> columns{{"Type", 20}, {"Date", 10}, {"T", 1},    {"Contents", 30},
                                               {"", 0},      {"Name", 25}, {"Last", 20}};
    constexpr std::size_t kRows = 600;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> cells;
    for (std::size_t row = 0; row < kRows; ++row) {
        rows.emplace_back();
        for (std::size_t column = 0; column < columns.size(); ++column) {
            // The script picks samples by the same formula, so the two must change together. 7
            // shares no factor with the 18 samples, so each column meets all of them within 18
            // rows. Row 1, column 2 gives 7 + 6 = 13, the text with the bad byte.
            const std::string& text = samples[(row * 7 + column * 3) % samples.size()];
            rows.back().push_back(text);
            // The same texts in one flat list, row after row, as writeLogExportCells expects them.
            cells.push_back(text);
        }
    }
    // Text is escaped before it is padded, so the width counts the written characters: a tab takes
    // two of them. The CSV is built from the unescaped texts. The rulers are 129 long whatever the
    // columns add up to. Both files are written in binary so that Python does not alter the line
    // ends.
    const std::string script =
        "import csv,io,sys\n"
        "samples=[bytes.fromhex(h).decode('utf-8','replace') for h in sys.argv[2].split(',')]\n"
        "titles=sys.argv[3].split(',');widths=[int(w) for w in sys.argv[4].split(',')];n=int(sys.argv[5])\n"
        "rows=[[samples[(r*7+c*3)%len(samples)] for c in range(len(titles))] for r in range(n)]\n"
        "def esc(t):\n"
        "  m={'\\r':'\\\\r','\\n':'\\\\n','\\t':'\\\\t'}\n"
        "  return ''.join(m[ch] if ch in m else '\\\\x%02x'%ord(ch) if ord(ch)<32 or ord(ch)==127 "
        "else '\\\\u%04x'%ord(ch) if 128<=ord(ch)<160 else ch for ch in t)\n"
        "def pad(t,w):\n"
        "  t=esc(t);return t+' '*max(0,w-len(t))+' '\n"
        "out=['='*129,'     '+''.join(pad(t,w) for t,w in zip(titles,widths)),'-'*129]\n"
        "out+=['%4d '%(i+1)+''.join(pad(t,w) for t,w in zip(row,widths)) for i,row in enumerate(rows)]\n"
        "out.append('='*129)\n"
        "open(sys.argv[1]+'.txt','wb').write(''.join(l+'\\r\\n' for l in out).encode('utf-8'))\n"
        "b=io.StringIO(newline='');w=csv.writer(b,lineterminator='\\r\\n');w.writerow(titles);w.writerows("
        "rows)\n"
        "open(sys.argv[1]+'.csv','wb').write(b.getvalue().encode('utf-8'))\n";
    std::string hexSamples;
    for (const std::string& sample : samples) {
        // The first sample must not be empty: the string would still be empty at the second one,
        // which would then lose its comma. Later empty samples are fine and appear as two commas
        // in a row.
        hexSamples += (hexSamples.empty() ? "" : ",") + hexOf(sample);
    }
    std::string titles;
    std::string widths;
    for (const LogExportColumn& column : columns) {
        // The first column is told by its address, not by an empty string, since a title may
        // itself be empty.
        titles += (&column == &columns.front() ? "" : ",") + column.title;
        widths += (&column == &columns.front() ? "" : ",") + std::to_string(column.width);
    }
    const std::filesystem::path expected = folder / "python";
    // The unnamed stream closes at the end of this statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(folder / "oracle.py") << script;
    run(std::string(TORVO_PYTHON3) + " '" + (folder / "oracle.py").string() + "' '" + expected.string() +
        "' " + hexSamples + " '" + titles + "' " + widths + " " + std::to_string(kRows));
    const std::string text = readFile(expected.string() + ".txt");
    const std::string csv = readFile(expected.string() + ".csv");
    // A Python run that failed leaves no files, which would read as empty strings. These sizes
    // stop the test here instead of blaming the exporter.
    ASSERT_GT(text.size(), kRows * 129);
    ASSERT_GT(csv.size(), kRows * 20);
    for (const auto& [form, want] :
         {std::pair{LogExportForm::Text, text}, std::pair{LogExportForm::Csv, csv}}) {
        const std::filesystem::path fromRows = folder / "rows.out";
        const std::filesystem::path fromCells = folder / "cells.out";
        // The form comes from the argument, not from the ".out" name. The second round writes over
        // the first round's files, so replacing an existing export is covered as well.
        writeLogExport(fromRows.string(), form, columns, rows);
        writeLogExportCells(fromCells.string(), form, columns, cells);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole files.
        EXPECT_TRUE(readFile(fromRows) == want) << (form == LogExportForm::Text ? "text" : "csv");
        EXPECT_TRUE(readFile(fromCells) == want) << (form == LogExportForm::Text ? "text" : "csv");
    }
}

TEST_F(LogExportTest, CellsThatDoNotFillWholeRowsWriteNothing) {
    const std::filesystem::path target = folder / "partial.csv";
    // Three cells cannot fill a row of five columns, and with no columns at all there is no row
    // length. Both must be refused before a file is created, the temporary one included.
    const std::vector<std::string> cells{"a", "b", "c"};
    EXPECT_THROW(writeLogExportCells(target.string(), LogExportForm::Csv, kEventColumns, cells),
                 LogExportException);
    EXPECT_THROW(writeLogExportCells(target.string(), LogExportForm::Csv, {}, cells), LogExportException);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(LogExportTest, NoFormWritesNothing) {
    for (const char* name : {"events.log", "events"}) {
        const std::filesystem::path target = folder / name;
        // The form None is no error: the call returns without throwing and without touching the
        // folder.
        writeLogExport(target.string(), exportFormOf(target.string()), kEventColumns, {});
        EXPECT_FALSE(std::filesystem::exists(target)) << name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(LogExportTest, LongLinesAreWrittenWhole) {
    const std::string longTitle(5000, 't');
    const std::vector<std::vector<std::string>> rows{{"a", "b", "c", "d", longTitle}};
    const std::filesystem::path target = folder / "long.txt";
    writeLogExport(target.string(), LogExportForm::Text, kEventColumns, rows);
    // 5000 characters in a 16-wide column come out uncut, followed by the separating blank and the
    // line end.
    EXPECT_NE(readFile(target).find(longTitle + " \r\n"), std::string::npos);
}

TEST_F(LogExportTest, FailureNamesThePathAndLeavesTheEarlierFileAlone) {
    const std::vector<std::vector<std::string>> rows{{"a", "b", "c", "d", "e"}};
    // A target that is a folder: the rename fails after the temporary file was written.
    const std::filesystem::path occupied = folder / "taken.txt";
    std::filesystem::create_directory(occupied);
    std::ofstream(occupied / "inside") << "earlier";
    try {
        writeLogExport(occupied.string(), LogExportForm::Text, kEventColumns, rows);
        FAIL() << "no exception";
    } catch (const LogExportException& error) {
        // The message has to carry both the path and the system's reason, so that a user can tell
        // what went wrong and where.
        EXPECT_NE(std::string(error.getMessage()).find(occupied.string()), std::string::npos);
        EXPECT_NE(std::string(error.getMessage()).find("directory"), std::string::npos) << error.getMessage();
    }
    EXPECT_EQ(readFile(occupied / "inside"), "earlier");
    // The one entry left is the taken.txt folder itself.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
        << "the temporary file is removed";

    // A folder without write permission (root writes anyway, so only a user sees this case).
    const std::filesystem::path locked = folder / "locked";
    std::filesystem::create_directory(locked);
    std::ofstream(locked / "old.csv") << "earlier";
    // Read and enter rights remain, so old.csv can still be opened, but no file can be created
    // beside it. old.csv itself stays writable, so the expected failure shows that the export does
    // not write into it directly.
    std::filesystem::permissions(locked,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::geteuid() != 0) {
        EXPECT_THROW(writeLogExport((locked / "old.csv").string(), LogExportForm::Csv, kEventColumns, rows),
                     LogExportException);
        EXPECT_EQ(readFile(locked / "old.csv"), "earlier");
    }
    // Without this, TearDown could not delete old.csv from the folder.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);

    // A folder that does not exist.
    EXPECT_THROW(
        writeLogExport((folder / "missing" / "a.txt").string(), LogExportForm::Text, kEventColumns, rows),
        LogExportException);
}

}  // namespace
}  // namespace app

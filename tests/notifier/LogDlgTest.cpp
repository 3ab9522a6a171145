// The event log viewer on the offscreen platform, over a log made by CallbackLogger; the file
// chooser and the message boxes answer through their seams.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QFileDialog>
#include <QImageReader>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppConstants.h"
#include "app/Setup.h"
#include "app/StringTable.h"
#include "app/lnf/Lnf.h"
#include "notifier/CallbackEventType.h"
#include "notifier/CallbackLogger.h"
#include "notifier/qt/LogDlg.h"
#include "tests/app/ControlsTestSupport.h"

namespace notifier {
namespace {

using foundation::DateTime;

// Answers the export's question for a file name without opening a dialog. With neither answer nor
// real set it returns no file.
class ScriptedChooser : public ExportFileChooser {
public:
    std::optional<QString> chooseSaveFile(QWidget* parent, const QString& filter) override {
        // Kept on both paths, so a test can check the filter the viewer offered.
        lastFilter = filter;
        return real != nullptr ? real->chooseSaveFile(parent, filter) : answer;
    }
    std::optional<QString> answer;
    QString lastFilter;
    // Not owned. Whoever sets it must keep the object alive while exports run.
    ExportFileChooser* real = nullptr;  // when set, the real dialog answers instead
};

// Keeps each message as "kind|caption|text" instead of opening a modal box, which would block the
// test until someone closed it.
class RecordingMessages : public LogDlgMessages {
public:
    void information(QWidget*, const QString& caption, const QString& text) override {
        shown.push_back("information|" + caption + "|" + text);
    }
    void warning(QWidget*, const QString& caption, const QString& text) override {
        shown.push_back("warning|" + caption + "|" + text);
    }
    std::vector<QString> shown;
};

// Serves as the program's start time, which is the upper bound a first opening shows.
const DateTime kStart(2011, 1, 16, 11, 20, 55);
// Noon is later than kStart, so events at kDay fall outside the default bounds. Tests that use it
// must tick the last box or set the bounds themselves.
const DateTime kDay(2011, 1, 16, 12, 0, 0);

class LogDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep test runs at the same time out of each other's folders.
        folder = std::filesystem::temp_directory_path() /
                 ("notifier-logdlg-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an aborted run could otherwise bring old log
        // entries into this test.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        logger.open((folder / "callback.log").string());
        ASSERT_TRUE(texts.load(TORVO_SOURCE_DIR + std::string("/app/lang/English.lng")));
        // The bounds are a singleton that remembers the last successful search. Without this reset
        // one test's search would decide what the next test's dialog shows.
        LogSearchBounds::getInstance().setUp(kStart);
        setup.open((folder / "setup.db").string());
        // Time format 1 is the 24-hour form. Both are fixed here so that no test depends on the
        // settings' defaults.
        setup.table().setInt("display/DateFormat", 0);
        setup.table().setInt("display/TimeFormat", 1);
    }
    void TearDown() override {
        logger.close();
        // Deleting entries needs write permission on the folder that holds them.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(folder);
    }

    // Logs one event per entry, titled by its position from 1.
    void logEvents(const std::vector<DateTime>& dateTimes) {
        // The last entry is the newest in the log, and the viewer lists newest first. After three
        // entries "#3" is therefore the top row, whatever the dates say.
        std::vector<CallbackLog> logs;
        logs.reserve(dateTimes.size());
        for (std::size_t i = 0; i < dateTimes.size(); ++i) {
            CallbackEventInfo event;
            event.siteAddress = "10.0.0.1";
            event.dvrName = "Recorder";
            event.eventType = 2;
            event.eventTitle = "#" + std::to_string(i + 1);
            event.dateTime = dateTimes[i];
            logs.emplace_back(event);
        }
        // The pointers lead into logs, so they are taken only once that vector is complete, and it
        // must stay unchanged until log() returns.
        std::vector<const foundation::ILoggable*> records;
        for (const CallbackLog& log : logs) {
            records.push_back(&log);
        }
        logger.log(records);
    }

    // Each call makes a new dialog over the same log and settings, so a test opens a second one to
    // see which bounds were remembered. The two null pointers take the place of the look and
    // feel's image list and image, which the screenshot test supplies.
    std::unique_ptr<LogDlg> open() {
        return std::make_unique<LogDlg>(logger, setup, texts, "Notifier", nullptr, nullptr, chooser,
                                        messages);
    }

    // Sets date and time separately, because each bound is spread over two pickers.
    static void setBound(QDateEdit* date, QTimeEdit* time, const DateTime& value) {
        date->setDate(QDate(value.date().getYear(), value.date().getMonth(), value.date().getDay()));
        time->setTime(QTime(value.time().getHour(), value.time().getMinute(), value.time().getSecond()));
    }

    // The titles listed, top to bottom.
    static std::vector<std::string> titles(const LogDlg& dialog) {
        std::vector<std::string> listed;
        for (int row = 0; row < dialog.list()->itemCount(); ++row) {
            // Column 4 holds the event title.
            listed.push_back(dialog.list()->itemText(row, 4).toStdString());
        }
        return listed;
    }

    static std::string readFile(const std::filesystem::path& path) {
        // Binary mode keeps the line ends as written, which the tests for "\r\n" need. A file that
        // cannot be opened reads as an empty string, so a check for its beginning then fails.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    std::filesystem::path folder;
    CallbackLogger logger;
    // Must stay above setup, which is constructed from it; members are initialised in the order of
    // their declaration.
    app::SetupDefaults defaults;
    app::Setup setup{defaults};
    app::StringTable texts;
    ScriptedChooser chooser;
    RecordingMessages messages;
};

// The lower bound is midnight of the start day and the upper bound is kStart itself. Nothing is
// searched on opening, so the list is empty and the buttons that need rows are off.
TEST_F(LogDlgTest, FirstOpeningShowsTodayFromMidnightToTheStartTime) {
    const auto dialog = open();
    EXPECT_FALSE(dialog->firstBox()->isChecked());
    EXPECT_FALSE(dialog->lastBox()->isChecked());
    EXPECT_EQ(dialog->fromDate()->date(), QDate(2011, 1, 16));
    EXPECT_EQ(dialog->fromTime()->time(), QTime(0, 0, 0));
    EXPECT_EQ(dialog->toDate()->date(), QDate(2011, 1, 16));
    EXPECT_EQ(dialog->toTime()->time(), QTime(11, 20, 55));
    EXPECT_TRUE(dialog->fromDate()->isEnabled());
    EXPECT_FALSE(dialog->fromDate()->calendarPopup());
    EXPECT_EQ(dialog->list()->itemCount(), 0);
    EXPECT_FALSE(dialog->moreButton()->isEnabled());
    EXPECT_FALSE(dialog->exportButton()->isEnabled());
    EXPECT_FALSE(dialog->printButton()->isEnabled());
    EXPECT_TRUE(dialog->printButton()->isHidden());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Log"));
    EXPECT_EQ(dialog->list()->headerItem()->text(2), QStringLiteral("Date/Time"));
}

// Runs one index past the format table to cover the fallback. A new dialog is opened for each
// index, since opening is what makes the stored settings current.
TEST_F(LogDlgTest, PickerFormatsFollowTheFormatIndexes) {
    for (int index = 0; index <= 9; ++index) {
        setup.table().setInt("display/DateFormat", index);
        setup.table().setInt("display/TimeFormat", index % 2);
        const auto dialog = open();
        EXPECT_EQ(app::AppConstants::getInstance().dateFormat, index) << "the settings become current";
        // The table is asked only for indexes 0 to 8. For 9 the year-month-day form is expected,
        // with its separators quoted as literals in Qt's format syntax.
        const std::string date = index > 8
                                     ? "yyyy'-'MM'-'dd"
                                     : app::toQtPickerFormat(app::AppConstants::getDatePickerFormat(index));
        EXPECT_EQ(dialog->fromDate()->displayFormat().toStdString(), date) << index;
        EXPECT_EQ(dialog->toDate()->displayFormat().toStdString(), date) << index;
        // Even indexes give the 12-hour clock with AM/PM, odd ones the 24-hour clock.
        EXPECT_EQ(dialog->toTime()->displayFormat().toStdString(),
                  index % 2 == 0 ? "hh':'mm':'ss AP" : "HH':'mm':'ss")
            << index;
    }
}

// Each box governs only its own pair of pickers: the first box leaves the upper bound enabled, and
// unticking it brings back the lower bound while the last box stays ticked.
TEST_F(LogDlgTest, CheckBoxesDisableAndEnableTheirPickers) {
    const auto dialog = open();
    dialog->firstBox()->setChecked(true);
    EXPECT_FALSE(dialog->fromDate()->isEnabled());
    EXPECT_FALSE(dialog->fromTime()->isEnabled());
    EXPECT_TRUE(dialog->toDate()->isEnabled());
    dialog->lastBox()->setChecked(true);
    EXPECT_FALSE(dialog->toDate()->isEnabled());
    EXPECT_FALSE(dialog->toTime()->isEnabled());
    dialog->firstBox()->setChecked(false);
    EXPECT_TRUE(dialog->fromDate()->isEnabled());
    EXPECT_TRUE(dialog->fromTime()->isEnabled());
}

TEST_F(LogDlgTest, OpenBoundsPageThroughTheWholeLog) {
    // All events share one time, so the order of the pages can only come from the order of
    // logging. 2500 entries make pages of 1000, 1000 and 500.
    logEvents(std::vector<DateTime>(2500, kDay));
    const auto dialog = open();
    dialog->firstBox()->setChecked(true);
    dialog->lastBox()->setChecked(true);
    QTest::mouseClick(dialog->searchButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->list()->itemCount(), 1000);
    EXPECT_EQ(titles(*dialog).front(), "#2500");
    EXPECT_TRUE(dialog->moreButton()->isEnabled());
    EXPECT_TRUE(dialog->exportButton()->isEnabled());
    EXPECT_EQ(dialog->list()->itemText(0, 0), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(dialog->list()->itemText(0, 3).toStdString(), texts.getString(callbackEventTypeKey(2)));
    EXPECT_EQ(dialog->list()->itemImage(0), callbackEventTypeIcon(2));
    // More replaces the page rather than adding to it: the count stays at 1000 and the top row
    // moves from "#2500" to "#1500".
    QTest::mouseClick(dialog->moreButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->list()->itemCount(), 1000);
    EXPECT_EQ(titles(*dialog).front(), "#1500");
    EXPECT_TRUE(dialog->moreButton()->isEnabled());
    QTest::mouseClick(dialog->moreButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->list()->itemCount(), 500);
    EXPECT_EQ(titles(*dialog).back(), "#1");
    // 500 rows are less than a full page, which shows that the log has been read to its end.
    EXPECT_FALSE(dialog->moreButton()->isEnabled());
    EXPECT_TRUE(messages.shown.empty());

    const auto next = open();
    EXPECT_TRUE(next->firstBox()->isChecked()) << "a found search is remembered";
    EXPECT_TRUE(next->lastBox()->isChecked());
    EXPECT_FALSE(next->fromDate()->isEnabled());
}

// Matches lie between many entries that do not match, so a page has to be filled by matches found
// and not by entries read. Otherwise More could switch off before the oldest match is reached.
TEST_F(LogDlgTest, MoreReachesTheOldestOfSparseMatches) {
    std::vector<DateTime> dateTimes;
    for (int i = 0; i < 7500; ++i) {
        // Every seventh entry matches, i = 0, 7, up to 7497, which makes 1072 matches: one page of
        // 1000 and one of 72. The others are dated 2012, after the upper bound.
        dateTimes.push_back(i % 7 == 0 ? kDay : DateTime(2012, 6, 1, 0, 0, 0));
    }
    logEvents(dateTimes);
    const auto dialog = open();
    dialog->lastBox()->setChecked(true);
    setBound(dialog->fromDate(), dialog->fromTime(), kDay);
    dialog->lastBox()->setChecked(false);
    // Both bounds are the same second. The range is not empty, because both ends are inclusive.
    setBound(dialog->toDate(), dialog->toTime(), kDay);
    dialog->onSearch();
    EXPECT_EQ(dialog->list()->itemCount(), 1000);
    EXPECT_TRUE(dialog->moreButton()->isEnabled());
    dialog->onMore();
    ASSERT_EQ(dialog->list()->itemCount(), 72);
    EXPECT_EQ(titles(*dialog).back(), "#1") << "the oldest match is reachable";
    EXPECT_FALSE(dialog->moreButton()->isEnabled());
}

TEST_F(LogDlgTest, BothBoundsAreInclusiveToTheSecond) {
    const DateTime from(2011, 1, 16, 8, 0, 0);
    const DateTime to(2011, 1, 17, 9, 30, 0);
    // One event a second before the lower bound, one on each bound and one a second after the
    // upper bound. Only "#2" and "#3" may be found.
    logEvents({DateTime(2011, 1, 16, 7, 59, 59), from, to, DateTime(2011, 1, 17, 9, 30, 1)});
    const auto dialog = open();
    setBound(dialog->fromDate(), dialog->fromTime(), from);
    setBound(dialog->toDate(), dialog->toTime(), to);
    dialog->onSearch();
    EXPECT_EQ(titles(*dialog), (std::vector<std::string>{"#3", "#2"}));
    const auto next = open();
    EXPECT_EQ(next->toTime()->time(), QTime(9, 30, 0)) << "the found search's bounds come back";
    EXPECT_EQ(next->toDate()->date(), QDate(2011, 1, 17));
}

// Such dates lie outside any sensible range, so they must turn up when neither bound applies.
TEST_F(LogDlgTest, JunkDatesAreFoundWithBothBoundsOpen) {
    // The unset value's packed words are stored as negative numbers.
    logEvents({DateTime(), DateTime(foundation::Date::fromWord(0), foundation::Time::fromWord(0))});
    const auto dialog = open();
    dialog->firstBox()->setChecked(true);
    dialog->lastBox()->setChecked(true);
    dialog->onSearch();
    EXPECT_EQ(dialog->list()->itemCount(), 2);
    // The zero date was logged last and so comes first. The placeholder shows both packed words as
    // unsigned numbers: 4294967295 is a 32-bit word with all bits set, which reads as -1 when
    // signed.
    EXPECT_EQ(dialog->list()->itemText(0, 2), QStringLiteral("#0 0")) << "the placeholder";
    EXPECT_EQ(dialog->list()->itemText(1, 2), QStringLiteral("#4294967295 4294967295"));
}

TEST_F(LogDlgTest, ExactlyAFullPageLeavesMoreOnAndMoreThenEmptiesTheList) {
    // A page of exactly 1000 rows looks the same whether or not more entries follow, so More stays
    // on. Only the next, empty page shows that the end was reached.
    logEvents(std::vector<DateTime>(1000, kDay));
    const auto dialog = open();
    dialog->firstBox()->setChecked(true);
    dialog->lastBox()->setChecked(true);
    dialog->onSearch();
    EXPECT_TRUE(dialog->moreButton()->isEnabled());
    dialog->onMore();
    EXPECT_EQ(dialog->list()->itemCount(), 0);
    EXPECT_FALSE(dialog->moreButton()->isEnabled());
    EXPECT_FALSE(dialog->exportButton()->isEnabled());
    EXPECT_FALSE(dialog->printButton()->isEnabled());
    // Unlike a search without results, an empty page after More brings no message.
    EXPECT_TRUE(messages.shown.empty()) << "More says nothing";
}

TEST_F(LogDlgTest, NoResultsInformsAndKeepsTheBounds) {
    // Lies before the default lower bound, so the search with untouched bounds finds nothing.
    logEvents({DateTime(2010, 1, 1, 0, 0, 0)});
    const auto dialog = open();
    dialog->onSearch();
    EXPECT_EQ(messages.shown,
              (std::vector<QString>{QStringLiteral("information|Notifier|No entries were found.")}));
    EXPECT_FALSE(dialog->exportButton()->isEnabled());
    const auto next = open();
    EXPECT_EQ(next->toTime()->time(), QTime(11, 20, 55));
    EXPECT_FALSE(next->firstBox()->isChecked());
}

TEST_F(LogDlgTest, ResizeGrowsTheListAndKeepsTheButtonsToTheirEdges) {
    const auto dialog = open();
    // Qt holds back a hidden widget's resize event until it is shown, so the dialog is shown
    // before anything is measured.
    dialog->show();
    const QSize opened = dialog->size();
    // Measured from the right and bottom edges. These distances must stay the same when the dialog
    // grows, while the export button also keeps its left position of 10.
    const int closeRight = dialog->width() - dialog->closeButton()->x();
    const int closeBottom = dialog->height() - dialog->closeButton()->y();
    const int exportBottom = dialog->height() - dialog->exportButton()->y();
    const QRect list = dialog->list()->geometry();
    dialog->resize(opened + QSize(200, 100));
    EXPECT_EQ(dialog->width() - dialog->closeButton()->x(), closeRight);
    EXPECT_EQ(dialog->height() - dialog->closeButton()->y(), closeBottom);
    EXPECT_EQ(dialog->height() - dialog->exportButton()->y(), exportBottom);
    EXPECT_EQ(dialog->exportButton()->x(), 10);
    // The list takes up the whole growth, 200 wide and 100 high, with its top left corner in
    // place.
    EXPECT_EQ(dialog->list()->geometry(), list.adjusted(0, 0, 200, 100));
    // Asks for less than the opening size, which must act as the minimum.
    dialog->resize(opened - QSize(100, 100));
    EXPECT_EQ(dialog->size(), opened) << "no smaller than at opening";
}

// Under a display server the viewer with twenty rows of the kit's look and feel is written to
// the file TORVO_SHOT_PATH names, for a person to look at; without it there is nothing to do.
TEST_F(LogDlgTest, ScreenshotWithTheKitLookAndFeel) {
    const char* shotPath = std::getenv("TORVO_SHOT_PATH");
    if (shotPath == nullptr) {
        GTEST_SKIP() << "no TORVO_SHOT_PATH";
    }
    // Declared before the dialog and so destroyed after it, because the dialog is given images
    // that come from here.
    const app::Lnf lnf(std::filesystem::path(TORVO_FIXTURES_DIR) / "kit" / "lnf" / "default");
    std::vector<CallbackLog> logs;
    for (int i = 0; i < 20; ++i) {
        CallbackEventInfo event;
        event.siteAddress = "192.168.0." + std::to_string(10 + i % 4);
        // Every third name mixes ASCII with other UTF-8 text, written as bytes so that the source
        // file's encoding plays no part.
        event.dvrName =
            i % 3 == 0 ? "Entrance \xE5\x85\xA5\xE5\x8F\xA3" : "Recorder " + std::to_string(1 + i % 4);
        // Twenty rows cover types 0 to 16 once and then repeat 0, 1 and 2, so an icon for each of
        // these types is in the picture.
        event.eventType = i % 17;
        event.eventTitle = "Camera " + std::to_string(1 + i % 16);
        // The remainder applies to the whole product and keeps the seconds valid: row 9 gives 63 %
        // 60 = 3.
        event.dateTime = DateTime(2011, 1, 16, 11, i, 7 * i % 60);
        logs.emplace_back(event);
    }
    for (const CallbackLog& log : logs) {
        logger.log(log);
    }
    LogDlg dialog(logger, setup, texts, "Notifier", lnf.getImageList(1), lnf.getImage(1), chooser, messages);
    dialog.firstBox()->setChecked(true);
    dialog.lastBox()->setChecked(true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.onSearch();
    ASSERT_EQ(dialog.list()->itemCount(), 20);
    std::filesystem::create_directories(std::filesystem::path(shotPath).parent_path());
    ASSERT_TRUE(dialog.grab().save(QString::fromUtf8(shotPath), "PNG"));
    // Reads the size back from the written file. It equals the dialog's size at a device pixel
    // ratio of 1, since grab() makes its picture in device pixels.
    EXPECT_EQ(QImageReader(QString::fromUtf8(shotPath)).size(), dialog.size());
}

class LogDlgExportTest : public LogDlgTest {
protected:
    // Returns a dialog that already lists one event, because Export is off while the list is empty
    // and a click on it would do nothing. The name holds a comma and quotes and the title has 302
    // characters, more than the list shows, so the event also tests quoting and cutting.
    std::unique_ptr<LogDlg> listed() {
        CallbackEventInfo event;
        event.siteAddress = "10.0.0.9";
        event.dvrName = "Gate, \"north\"";
        event.eventType = 3;
        event.eventTitle = std::string(300, 'T') + ",x";
        event.dateTime = kDay;
        logger.log(CallbackLog(event));
        auto dialog = open();
        dialog->firstBox()->setChecked(true);
        dialog->lastBox()->setChecked(true);
        dialog->onSearch();
        return dialog;
    }
};

TEST_F(LogDlgExportTest, ExtensionDecidesTheForm) {
    struct Case {
        const char* name;
        const char* startsWith;  // nullptr: nothing written, a message instead
    };
    // Upper and lower case count the same. Any other extension, or none, writes no file and names
    // the two allowed ones in a message.
    const Case cases[] = {
        {"a.txt", "====="},    {"b.TXT", "====="}, {"c.csv", "Address,"},
        {"d.CSV", "Address,"}, {"e.log", nullptr}, {"noextension", nullptr},
    };
    const auto dialog = listed();
    for (const Case& c : cases) {
        // The recorder keeps messages from earlier cases, and the checks below count only this
        // one's.
        messages.shown.clear();
        const std::filesystem::path path = folder / c.name;
        chooser.answer = QString::fromStdString(path.string());
        QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
        if (c.startsWith == nullptr) {
            EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
            ASSERT_EQ(messages.shown.size(), 1U) << c.name;
            EXPECT_TRUE(messages.shown[0].contains(QStringLiteral(".txt and .csv"))) << c.name;
        } else {
            EXPECT_TRUE(messages.shown.empty()) << c.name;
            EXPECT_TRUE(readFile(path).starts_with(c.startsWith)) << c.name;
        }
    }
    EXPECT_EQ(chooser.lastFilter, QStringLiteral("Text files (*.txt);;CSV files (*.csv);;All files (*.*)"));
}

// The save dialog itself: the filter the operator picks gives a bare name its extension, and
// the extension then decides the form; a typed extension wins over the filter.
TEST_F(LogDlgExportTest, TheChosenFilterGivesABareNameItsExtensionAndForm) {
    struct Case {
        int filter;  // 0 text, 1 CSV, 2 all files
        const char* typed;
        const char* written;
        const char* startsWith;
    };
    // The third case shows that "all files" falls back to the text form for a bare name, and the
    // fourth that a typed .txt stands although the CSV filter is chosen.
    const Case cases[] = {{0, "one", "one.txt", "====="},
                          {1, "two", "two.csv", "Address,"},
                          {2, "three", "three.txt", "====="},
                          {1, "four.txt", "four.txt", "====="}};
    // Outlives the dialog declared after it, and the exports below are the only ones that use it.
    QtExportFileChooser real;
    chooser.real = &real;
    const auto dialog = listed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The click on Export does not return while the save dialog is open, so the dialog is
        // filled in from a timer that fires inside its event loop. If the dialog is not up yet,
        // the function schedules itself again; it is a std::function so that it can refer to
        // itself.
        const std::function<void()> fill = [&] {
            auto* save = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (save == nullptr) {
                QTimer::singleShot(0, fill);
                return;
            }
            // Puts the bare names into the test's folder instead of the dialog's current one.
            save->setDirectory(QString::fromStdString(folder.string()));
            save->selectNameFilter(save->nameFilters().at(c.filter));
            save->selectFile(QString::fromUtf8(c.typed));
            // QFileDialog declares accept() protected while QDialog has it public. The cast makes
            // the call possible, and as the function is virtual, the file dialog's own version
            // still runs.
            static_cast<QDialog*>(save)->accept();
        };
        QTimer::singleShot(0, fill);
        QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_TRUE(readFile(folder / c.written).starts_with(c.startsWith));
    }
    // None of the other plausible names may exist: a bare name without its extension, the wrong
    // extension for the filter, or a second extension added to a typed one.
    for (const char* other : {"one", "two", "three", "two.txt", "four.txt.csv"})
        EXPECT_FALSE(std::filesystem::exists(folder / other)) << other;
}

TEST_F(LogDlgExportTest, CsvHoldsTheWholeStoredTextsQuoted) {
    const auto dialog = listed();
    // The cut to 255 characters belongs to the list alone; the export must take the stored text.
    EXPECT_EQ(dialog->list()->itemText(0, 4).size(), 255) << "the list cuts the title";
    const std::filesystem::path path = folder / "out.csv";
    chooser.answer = QString::fromStdString(path.string());
    dialog->onExport();
    const std::string content = readFile(path);
    // A quote inside a field is doubled and the field is put in quotes, so Gate, "north" becomes
    // "Gate, ""north""". The address needs no quotes and has none.
    EXPECT_NE(content.find("10.0.0.9,\"Gate, \"\"north\"\"\","), std::string::npos) << content;
    // The comma in the title must not split it. The line end right after the closing quote shows
    // that the title is the last field.
    EXPECT_NE(content.find("\"" + std::string(300, 'T') + ",x\"\r\n"), std::string::npos)
        << "the title is whole and one field";
}

TEST_F(LogDlgExportTest, AnEventsControlBytesStayOnItsOwnLineOfTheTextForm) {
    CallbackEventInfo event;
    event.siteAddress = "10.0.0.9";
    event.dvrName = "tab\tname\x01";
    event.eventType = 3;
    // Written raw, the line break would end the row early, and the rest of the title would look
    // like a row of its own.
    event.eventTitle = "x\r\n   2 10.0.0.66 INJECTED\x7f";
    event.dateTime = kDay;
    // This test logs its own event instead of calling listed(), so the export holds exactly one
    // row.
    logger.log(CallbackLog(event));
    const auto dialog = open();
    dialog->firstBox()->setChecked(true);
    dialog->lastBox()->setChecked(true);
    dialog->onSearch();
    const std::filesystem::path path = folder / "out.txt";
    chooser.answer = QString::fromStdString(path.string());
    dialog->onExport();
    const std::string content = readFile(path);
    std::vector<std::string> lines;
    // Collects only lines that end with "\r\n"; text after the last line end would be left out.
    for (std::size_t at = 0, end; (end = content.find("\r\n", at)) != std::string::npos; at = end + 2) {
        lines.push_back(content.substr(at, end - at));
    }
    // An unescaped line break in the title would make a sixth line. The event's row is the fourth,
    // where each control byte appears as a visible escape, such as \t for the tab and \x01 for a
    // byte without a short form.
    ASSERT_EQ(lines.size(), 5U) << content;
    EXPECT_NE(lines[3].find("tab\\tname\\x01"), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find("x\\r\\n   2 10.0.0.66 INJECTED\\x7f"), std::string::npos) << lines[3];
}

TEST_F(LogDlgExportTest, MissingFolderShowsTheReason) {
    const auto dialog = listed();
    // The extension is a valid one, so the failure comes from the missing folder, which the export
    // must report and not create.
    const std::filesystem::path path = folder / "missing" / "out.csv";
    chooser.answer = QString::fromStdString(path.string());
    dialog->onExport();
    ASSERT_EQ(messages.shown.size(), 1U);
    EXPECT_TRUE(
        messages.shown[0].startsWith(QStringLiteral("warning|Notifier|The export could not be written: ")));
    EXPECT_TRUE(messages.shown[0].contains(QString::fromStdString(path.string())))
        << messages.shown[0].toStdString();
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST_F(LogDlgExportTest, TargetThatIsAFolderShowsTheReasonAndChangesNothing) {
    const auto dialog = listed();
    // The folder's name ends in .txt, so the extension is accepted and the failure comes from
    // writing. The file inside shows whether the folder's contents survive.
    const std::filesystem::path occupied = folder / "out.txt";
    std::filesystem::create_directory(occupied);
    std::ofstream(occupied / "earlier") << "earlier";
    chooser.answer = QString::fromStdString(occupied.string());
    dialog->onExport();
    ASSERT_EQ(messages.shown.size(), 1U);
    EXPECT_TRUE(
        messages.shown[0].startsWith(QStringLiteral("warning|Notifier|The export could not be written: ")));
    EXPECT_EQ(readFile(occupied / "earlier"), "earlier");
    // Counts everything in the test's folder, so any further file that the log or the settings
    // kept there would change the number.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 3)
        << "only the log, the settings and the folder: no temporary file is left";
}

TEST_F(LogDlgExportTest, WriteFailureShowsTheReasonAndKeepsTheEarlierFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into a folder without write permission";
    }
    const auto dialog = listed();
    const std::filesystem::path locked = folder / "locked";
    std::filesystem::create_directories(locked);
    const std::filesystem::path path = locked / "out.txt";
    std::ofstream(path) << "earlier";
    // Without write permission on the folder no entry can be created or replaced in it, while the
    // file itself stays writable. The expected warning thus relies on the export needing a new
    // entry beside the target; writing straight into the existing file would succeed and lose its
    // content.
    std::filesystem::permissions(locked,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    chooser.answer = QString::fromStdString(path.string());
    dialog->onExport();
    // Restored before the checks, because a failing ASSERT leaves the test at once and TearDown
    // could not empty a locked folder.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    ASSERT_EQ(messages.shown.size(), 1U);
    EXPECT_TRUE(
        messages.shown[0].startsWith(QStringLiteral("warning|Notifier|The export could not be written: ")));
    EXPECT_TRUE(messages.shown[0].contains(QString::fromStdString(path.string())));
    EXPECT_EQ(readFile(path), "earlier");
}

TEST(LogDlgMessagesTest, RealInformationBoxOpensAndCloses) {
    QWidget parent;
    bool seen = false;
    // The call below blocks until the box is closed, so this timer runs in the box's own event
    // loop, checks it there and closes it.
    QTimer::singleShot(0, [&seen] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
                // The outcome is only noted here and the box is accepted in either case, so a
                // wrong text or icon fails the test instead of leaving it waiting.
                seen = box->text() == QStringLiteral("No entries were found.") &&
                       box->icon() == QMessageBox::Information;
                box->accept();
            }
        }
    });
    QtLogDlgMessages().information(&parent, QStringLiteral("Notifier"),
                                   QStringLiteral("No entries were found."));
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace notifier

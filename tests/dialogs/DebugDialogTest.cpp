// The debug dialog: the product, version and system lines from given inputs (a copy of this
// test program with its version note patched, /bin/true without one, os-release fixtures),
// the two pages behind fixed tabs, and the debug log page's rows, fit and sort.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/SystemLogger.h"
#include "app/oem/Editions.h"
#include "app/ui/Lists.h"
#include "dialogs/ProductInfo.h"
#include "dialogs/qt/DebugDialog.h"
#include "tests/dialogs/DialogsFixture.h"
#include "tests/dialogs/SystemLogFixture.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/VersionNotePatch.h"

namespace monitor {
namespace {

using testing::readAll;
// Each test changes the inputs and builds a fresh ProductInfo from them, so the lines depend on
// given values and not on the machine the test runs on.
class ProductInfoTest : public ::testing::Test {
protected:
    ProductInfoTest() {
        inputs.executablePath = "/bin/true";
        inputs.osVersion.systemName = "Linux";
        inputs.osVersion.release = "6.1.0-18-amd64";
        inputs.osVersion.machine = "x86_64";
        inputs.controlRevision = 57;
        // The order matters: the first path is tried before the second. Neither file exists until
        // a test writes it.
        inputs.osReleasePaths = {folder.path() / "etc-os-release", folder.path() / "lib-os-release"};
    }

    // Replaces a file of the same name. The stream is a temporary, so it is closed and its content
    // written out by the end of the statement, before a ProductInfo reads it.
    void write(const std::string& name, const std::string& content) {
        std::ofstream(folder.path() / name, std::ios::binary) << content;
    }

    foundation::testing::TemporaryFolder folder{"torvo-product"};
    app::OemBLANK11 oem{app::Program::Monitoring};
    dialogs::ProductInfo::Inputs inputs;
};

TEST_F(ProductInfoTest, TheVersionLineJoinsTheProgramsVersionWithTheControlsRevision) {
    const std::string image = readAll("/proc/self/exe");
    // Patching needs a version note in the image. Without this check a build lacking one would
    // fail later with a confusing version text.
    ASSERT_NE(support::testing::versionNoteOffset(image), std::string::npos);
    const std::filesystem::path patched = folder.path() / "torvo2";
    std::ofstream(patched, std::ios::binary) << support::testing::withVersion(image, 2, 1, 4, 3);
    inputs.executablePath = patched.string();
    // The first three numbers come from the file and the fourth from the control revision, 57. The
    // file's own fourth number, 3, is not lost: it ends the build text, b110916 followed by 3.
    EXPECT_EQ(dialogs::ProductInfo(oem, inputs).versionLine(), "2.1.4.57 b1109163");

    inputs.executablePath = "/bin/true";
    EXPECT_EQ(dialogs::ProductInfo(oem, inputs).versionLine(), "0.0.0.57 b1109160");
    EXPECT_EQ(dialogs::ProductInfo(oem, inputs).productLine(), "TORVO (Network Monitoring Software)");
}

// The name comes from PRETTY_NAME, with single, double or no quotes. x86_64 turns into x64, i386
// and i686 into x86, and other machines such as i786 or aarch64 stay as they are. An etc file
// without the name gives the plain system name, even though the lib file has one.
TEST_F(ProductInfoTest, TheSystemLineNamesTheDistributionArchitectureAndKernel) {
    struct Case {
        const char* name;
        const char* etc;  // null: no file
        const char* lib;
        const char* machine;
        const char* line;
    };
    const Case cases[] = {
        {"etc", "NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", nullptr, "x86_64",
         "Debian GNU/Linux 12 (bookworm) x64 (kernel 6.1.0-18-amd64)"},
        {"etc before lib", "PRETTY_NAME='Etc'\n", "PRETTY_NAME=Lib\n", "i686",
         "Etc x86 (kernel 6.1.0-18-amd64)"},
        {"lib alone", nullptr, "PRETTY_NAME=Lib\n", "i386", "Lib x86 (kernel 6.1.0-18-amd64)"},
        {"no file", nullptr, nullptr, "x86_64", "Linux x64 (kernel 6.1.0-18-amd64)"},
        {"no name in etc", "NAME=Foo\n", "PRETTY_NAME=Lib\n", "aarch64",
         "Linux aarch64 (kernel 6.1.0-18-amd64)"},
        {"other machine", nullptr, nullptr, "i786", "Linux i786 (kernel 6.1.0-18-amd64)"},
    };
    for (const Case& c : cases) {
        // Both files go before each case, or one left by the case before would answer for a case
        // that expects none. Removing a file that is not there is no error.
        std::filesystem::remove(inputs.osReleasePaths[0]);
        std::filesystem::remove(inputs.osReleasePaths[1]);
        if (c.etc != nullptr) {
            write("etc-os-release", c.etc);
        }
        if (c.lib != nullptr) {
            write("lib-os-release", c.lib);
        }
        inputs.osVersion.machine = c.machine;
        EXPECT_EQ(dialogs::ProductInfo(oem, inputs).systemLine(), c.line) << c.name;
    }
    // With no system information at all the line is N/A rather than a kernel text with gaps. The
    // last case left no release file behind that could supply a name.
    inputs.osVersion = app::OsVersion{};
    EXPECT_EQ(dialogs::ProductInfo(oem, inputs).systemLine(), "N/A");
}

// Pairs a real log in a private folder with a fixed clock, and fixed product inputs, so that times
// and texts can be compared exactly. Tests write lines first and open the dialog afterwards,
// because its page shows the log as it was on opening.
class DebugDialogTest : public testing::DialogsFixture {
protected:
    DebugDialogTest() {
        // Each reading moves the clock on by one second, so lines get rising times from 08:00:00.
        // The seconds are not carried into minutes, so a test must stay within 60 readings.
        log.setClock([this] { return foundation::DateTime(2026, 12, 16, 8, 0, seconds++); });
        EXPECT_TRUE(log.open((folder.path() / "debug.log").string()));
    }

    // Adds to what the log already holds, while the numbers in the texts start at 0 again on each
    // call.
    void fill(int rows) {
        for (int i = 0; i < rows; ++i) {
            log.log(("line " + std::to_string(i)).c_str());
        }
    }

    std::unique_ptr<dialogs::DebugDialog> open() {
        auto dialog = std::make_unique<dialogs::DebugDialog>(info, log, tables.texts());
        dialog->show();
        // Waits until the window is exposed, because the column widths and page visibility the
        // tests read are settled only once the dialog is laid out and shown.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    static int columnsWidth(const app::ReportList& list) { return list.columnWidth(0) + list.columnWidth(1); }

    foundation::testing::TemporaryFolder folder{"torvo-debug"};
    // Declared before the log, whose clock counts it up, so it exists for as long as the log does.
    int seconds = 0;
    app::DebugLogger log;
    app::OemBLANK11 oem{app::Program::Monitoring};
    // Members are initialised in the order they are declared, so the edition must stand above this
    // one. The lambda fills the inputs and is called on the spot. With no release paths the system
    // line falls back to the system name, whatever distribution runs the test.
    dialogs::ProductInfo info{oem, [] {
                                  dialogs::ProductInfo::Inputs inputs;
                                  inputs.executablePath = "/bin/true";
                                  inputs.osVersion.systemName = "Linux";
                                  inputs.osVersion.release = "6.1.0";
                                  inputs.osVersion.machine = "x86_64";
                                  inputs.osReleasePaths = {};
                                  return inputs;
                              }()};
};

TEST_F(DebugDialogTest, FixedTabsSwitchBetweenTheTwoPages) {
    auto dialog = open();
    EXPECT_EQ(dialog->windowTitle(), "Debug");
    EXPECT_TRUE(dialog->systemPage()->isVisible());
    EXPECT_FALSE(dialog->logPage()->isVisible());
    EXPECT_EQ(dialog->systemPage()->productField()->text(), "TORVO (Network Monitoring Software)");
    EXPECT_EQ(dialog->systemPage()->versionField()->text(), "0.0.0.0 b1109160");
    EXPECT_EQ(dialog->systemPage()->systemField()->text(), "Linux x64 (kernel 6.1.0)");
    EXPECT_TRUE(dialog->systemPage()->versionField()->isReadOnly());
    // The pages share one place and only their visibility changes, so switching tabs must not move
    // or resize anything.
    EXPECT_EQ(dialog->systemPage()->geometry(), dialog->logPage()->geometry());

    QTest::mouseClick(dialog->tabBar(), Qt::LeftButton, {}, dialog->tabBar()->tabRect(1).center());
    EXPECT_FALSE(dialog->systemPage()->isVisible());
    EXPECT_TRUE(dialog->logPage()->isVisible());
    QTest::mouseClick(dialog->tabBar(), Qt::LeftButton, {}, dialog->tabBar()->tabRect(0).center());
    EXPECT_TRUE(dialog->systemPage()->isVisible());
    EXPECT_FALSE(dialog->logPage()->isVisible());
}

TEST_F(DebugDialogTest, TabTextsStayWhileColumnTitlesFollowTheLanguage) {
    app::StringTable texts;
    ASSERT_TRUE(texts.load((tables.folder.path() / "lang" / "Japanese.lng").string()));
    // Built directly instead of through open() because it needs the Japanese texts; it is never
    // shown, since only titles are read.
    dialogs::DebugDialog dialog(info, log, texts);
    EXPECT_EQ(dialog.tabBar()->tabText(0), "System");
    EXPECT_EQ(dialog.tabBar()->tabText(1), "Debug Log");
    const QTreeWidgetItem* header = dialog.logPage()->list()->headerItem();
    EXPECT_EQ(header->text(0).toStdString(), texts.getString("IDS_TIME"));
    EXPECT_EQ(header->text(1).toStdString(), texts.getString("IDS_CONTENTS"));
    // Guards the two checks above: they would also pass if the language file held the English
    // title.
    EXPECT_NE(header->text(0), "Time");
}

TEST_F(DebugDialogTest, TheContentsColumnFillsTheListLessAScrollBarFrom26Rows) {
    for (const int rows : {25, 26}) {
        // The log lives through both rounds, so the second adds a single line to the 25 already
        // there and reaches 26.
        fill(rows == 25 ? 25 : 1);
        auto dialog = open();
        const app::SortableListCtrl& list = *dialog->logPage()->list();
        ASSERT_EQ(list.itemCount(), rows);
        const int scrollBar =
            rows >= 26 ? list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &list) : 0;
        // The two columns together fill the inside of the frame exactly; from 26 rows on they
        // leave the width of a scroll bar free, so no horizontal one is needed.
        EXPECT_EQ(columnsWidth(list), list.width() - 2 * list.frameWidth() - scrollBar) << rows;
        EXPECT_GE(list.columnWidth(0), 120);
    }
}

// The dialog asks for Tahoma, which a Linux desktop rarely has: in the font that stands in, every
// time shows whole, with no row as well as with rows, and the contents column still fills the rest.
TEST_F(DebugDialogTest, TheTimeColumnShowsEveryTimeWholeInTheFontUsed) {
    for (const int rows : {0, 3}) {
        SCOPED_TRACE(rows);
        fill(rows);
        auto dialog = open();
        const app::SortableListCtrl& list = *dialog->logPage()->list();
        const QFontMetrics metrics(list.font());
        // Qt's item views keep the focus frame margin plus one pixel on each side of a text, so
        // the text alone fitting the column would not be enough to show it whole.
        const int margins = 2 * (list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1);
        EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("2026-12-18 05:00:00")) + margins,
                  list.columnWidth(0));
        // The column title must fit too, which matters most with no rows, when no time is there to
        // widen the column.
        EXPECT_LE(list.header()->sectionSizeHint(0), list.columnWidth(0));
        for (int row = 0; row < list.itemCount(); ++row) {
            EXPECT_LE(metrics.horizontalAdvance(list.itemText(row, 0)) + margins, list.columnWidth(0));
        }
        EXPECT_EQ(columnsWidth(list), list.width() - 2 * list.frameWidth());
    }
}

TEST_F(DebugDialogTest, RowsAreTheLogWhenOpenedOldestFirstAndSortByHeader) {
    fill(3);
    auto dialog = open();
    // Logged after the dialog was built: the open list must stay at 3 rows, and only the dialog
    // opened at the end shows this line as its fourth.
    log.log("while open");
    app::SortableListCtrl& list = *dialog->logPage()->list();
    ASSERT_EQ(list.itemCount(), 3);
    EXPECT_EQ(list.itemText(0, 0), "2026-12-16 08:00:00");
    EXPECT_EQ(list.itemText(0, 1), "line 0");
    EXPECT_EQ(list.itemText(2, 1), "line 2");
    // -1 means that no column sorts yet, so the rows stand in the order they were logged.
    EXPECT_EQ(list.sortColumn(), -1);
    // The log page must be in front before its header can be clicked.
    QTest::mouseClick(dialog->tabBar(), Qt::LeftButton, {}, dialog->tabBar()->tabRect(1).center());
    QHeaderView* header = list.header();
    const QPoint second(header->sectionViewportPosition(1) + header->sectionSize(1) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, second);
    EXPECT_EQ(list.sortColumn(), 1);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, second);
    EXPECT_EQ(list.itemText(0, 1), "line 2");
    EXPECT_EQ(list.itemText(2, 1), "line 0");

    // A new dialog starts again from the log itself, in logged order, without the sorting done in
    // the first one.
    auto again = open();
    ASSERT_EQ(again->logPage()->list()->itemCount(), 4);
    EXPECT_EQ(again->logPage()->list()->itemText(3, 1), "while open");
}

}  // namespace
}  // namespace monitor

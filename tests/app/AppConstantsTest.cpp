/*
 * Checks the pattern tables of AppConstants against independent references: GNU date for the
 * display patterns, Qt for the picker patterns and uname for the system version. The comparison
 * with date runs under several process locales, because the formatted text must not change with
 * them. Fixed strings beside it pin which pattern stands at which index.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QString>
#include <QTime>
#include <clocale>
#include <cstdlib>
#include <string>

#include "app/AppConstants.h"
#include "foundation/DateFormat.h"
#include "tests/app/AppTestSupport.h"

namespace app {
namespace {

using testing::runCommand;

// The afternoon hour tells 12-hour from 24-hour patterns (02 PM against 14), and day 31 cannot be
// mistaken for a month.
const foundation::DateTime kNewYearsEve(2025, 12, 31, 14, 15, 0, 0);

// The env prefix sets the C locale for the child alone, overriding the LC_ALL that the caller has
// put in this process's environment. No shell is involved, so the pattern needs no quoting.
std::string gnuDate(const std::string& pattern) {
    const testing::CommandResult result =
        runCommand({"env", "LC_ALL=C", "date", "-d", "2025-12-31 14:15:00", "+" + pattern});
    EXPECT_EQ(result.exitCode, 0) << pattern;
    std::string text = result.output;
    // date ends its output with a newline that formatDateTime() does not produce.
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// Every display pattern formats as GNU date does in the C locale, whatever locale the process
// switched to (as QCoreApplication does with setlocale(LC_ALL, "")).
void expectEveryPatternAsGnuDate(const char* localeName) {
    ::setenv("LC_ALL", localeName, 1);
    // The empty name takes the locale from the LC_ALL set above; null means the system does not
    // have it.
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr) << localeName;
    for (int index = 0; index < AppConstants::kDateFormatCount; ++index) {
        for (const char* pattern :
             {AppConstants::getDateFormat(index), AppConstants::getMonthYearFormat(index)}) {
            EXPECT_EQ(foundation::formatDateTime(pattern, kNewYearsEve), gnuDate(pattern))
                << localeName << " " << pattern;
        }
    }
    for (int index = 0; index < AppConstants::kTimeFormatCount; ++index) {
        const char* pattern = AppConstants::getTimeFormat(index);
        EXPECT_EQ(foundation::formatDateTime(pattern, kNewYearsEve), gnuDate(pattern))
            << localeName << " " << pattern;
    }
    // The locale is state of the whole process, so it is put back for the tests that run
    // afterwards.
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LC_ALL");
}

TEST(AppConstants, PatternsFormatAsGnuDateInTheCLocale) {
    expectEveryPatternAsGnuDate("C.UTF-8");
    // The comparison with date would hold for the patterns in any order; these literals fix
    // indexes 7, 1 and 0.
    EXPECT_EQ(foundation::formatDateTime(AppConstants::getDateFormat(7), kNewYearsEve), "31.12.2025");
    EXPECT_EQ(foundation::formatDateTime(AppConstants::getMonthYearFormat(7), kNewYearsEve), "12.2025");
    EXPECT_EQ(foundation::formatDateTime(AppConstants::getTimeFormat(1), kNewYearsEve), "14:15:00");
    EXPECT_EQ(foundation::formatDateTime(AppConstants::getTimeFormat(0), kNewYearsEve), "02:15:00 PM");
}

TEST(AppConstants, PatternsFormatInTheCLocaleUnderAGermanLocale) {
    const testing::CommandResult locales = runCommand({"locale", "-a"});
    // The locale command lists the name as de_DE.utf8, while setlocale() is given the spelling
    // de_DE.UTF-8.
    if (locales.output.find("de_DE.utf8") == std::string::npos) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (locale -a); the German case is skipped";
    }
    expectEveryPatternAsGnuDate("de_DE.UTF-8");
}

TEST(AppConstants, IndexesOutsideTheTablesAnswerTheFirstPatterns) {
    // Too small and too large indexes get the same answer; a large one is not clamped to the last
    // entry.
    for (const int index : {-1, 9, 1000}) {
        EXPECT_STREQ(AppConstants::getDateFormat(index), "%Y-%m-%d") << index;
        EXPECT_STREQ(AppConstants::getMonthYearFormat(index), "%Y-%m") << index;
        EXPECT_STREQ(AppConstants::getDatePickerFormat(index), "yyyy'-'MM'-'dd") << index;
    }
    for (const int index : {-1, 2}) {
        EXPECT_STREQ(AppConstants::getTimeFormat(index), "%I:%M:%S %p") << index;
    }
    EXPECT_STREQ(AppConstants::getTimePickerFormat(0), "hh':'mm':'ss tt");
    EXPECT_STREQ(AppConstants::getTimePickerFormat(1), "HH':'mm':'ss");
}

TEST(AppConstants, PickerPatternsReadAsQtFormats) {
    const QString time = QString::fromStdString(toQtPickerFormat(AppConstants::getTimePickerFormat(0)));
    // Qt reads hh as a 12-hour value only when the format also holds AP, so 02 here shows that tt
    // was converted.
    EXPECT_EQ(QTime(14, 15).toString(time).toStdString(), "02:15:00 PM");
    const QString date = QString::fromStdString(toQtPickerFormat(AppConstants::getDatePickerFormat(7)));
    EXPECT_EQ(QDate(2025, 12, 31).toString(date).toStdString(), "31.12.2025");
    // A quoted "tt" is a literal.
    EXPECT_EQ(toQtPickerFormat("'tt' tt"), "'tt' AP");
}

TEST(AppConstants, TheSystemVersionComesFromUname) {
    AppConstants& constants = AppConstants::getInstance();
    const OsVersion& os = constants.getOsVersion();
    const testing::CommandResult release = runCommand({"uname", "-r"});
    // The command's output ends with a newline, which the stored release lacks.
    EXPECT_EQ(os.release + "\n", release.output);
    // atoi stops at the first dot: a release of 6.8.0 gives 6.
    EXPECT_EQ(os.major, std::atoi(release.output.c_str()));
    EXPECT_EQ(os.platformId, 2);
    EXPECT_EQ(os.productType, 1);
    EXPECT_EQ(constants.controlRevision, 0);
}

}  // namespace
}  // namespace app

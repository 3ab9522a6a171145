// What the main window shows of a backup's progress and result, and how it answers a remote
// setup session's requests for files and a failed upgrade.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/StringTable.h"
#include "foundation/Exception.h"
#include "monitor/BackupNotices.h"
#include "monitor/SetupAnswers.h"
#include "tests/support/monitor/KeyTexts.h"

namespace monitor {
namespace {

// Plain numbers go through free functions, and the keys, texts or file choices that come back are
// compared with tables of expected values, with no window or fixture involved. For a backup, the
// result number first becomes a set of language keys with a completed flag, and a string table
// then turns those keys into the message. An upgrade failure goes the same way, from number to
// optional reason key to text. The tests share no state, so they can run in any order.
TEST(BackupStart, EachKindStartsItsFormatAndNoOtherKindStartsAnything) {
    // The kind and the format number are crossed over: kind 0 gives 1 and kind 1 gives 0. Passing
    // a kind on unconverted would therefore start the other format.
    EXPECT_EQ(backupTypeOfKind(0), 1);  // an MP4 file
    EXPECT_EQ(backupTypeOfKind(1), 0);  // the storage format
    // A kind outside the two throws instead of falling back to a format.
    EXPECT_THROW(backupTypeOfKind(2), foundation::Exception);
    EXPECT_THROW(backupTypeOfKind(-1), foundation::Exception);
}

TEST(BackupProgress, ThePercentIsHeldWithinZeroToAHundred) {
    // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit an int
    // before the minus sign is applied.
    const std::vector<std::pair<std::int32_t, int>> cases = {
        {-3, 0}, {-2147483647 - 1, 0}, {0, 0}, {1, 1}, {57, 57}, {100, 100}, {104, 100}, {2147483647, 100},
    };
    for (const auto& [reported, shown] : cases) {
        EXPECT_EQ(clampBackupPercent(reported), shown) << reported;
    }
}

TEST(BackupResult, EachResultGivesItsLinesAndAWriteFailureItsOwnText) {
    // Each row holds the result line's key, the second line's key (empty for none) and whether the
    // backup completed. Only 0 counts as completed: a cancel has its own result line but is still
    // false. Numbers without a reason of their own, such as 9 and -1, give the plain failure line.
    const std::vector<std::pair<std::int32_t, BackupResultTexts>> cases = {
        {0, {"IDS_MSG_COMPLETED", "", true}},
        {1, {"IDS_MSG_CANCEL", "", false}},
        {2, {"IDS_MSG_FAIL", "IDS_MSG_SPACE_SHORT", false}},
        {3, {"IDS_MSG_FAIL", "IDS_MSG_SPACE_SHORT", false}},
        {4, {"IDS_MSG_FAIL", "IDS_DATA_HAS_BEEN_OVERWRITTEN", false}},
        {5, {"IDS_MSG_FAIL", "IDS_DATA_WRITE_FAIL", false}},
        {6, {"IDS_MSG_FAIL", "", false}},
        {7, {"IDS_MSG_FAIL", "IDS_NO_RECORDING_DATA", false}},
        {8, {"IDS_MSG_FAIL", "", false}},
        {9, {"IDS_MSG_FAIL", "", false}},
        {-1, {"IDS_MSG_FAIL", "", false}},
    };
    for (const auto& [result, texts] : cases) {
        EXPECT_EQ(backupResultTexts(result), texts) << "result " << result;
    }
}

TEST(BackupResult, ASecondLineTheLanguageFileLacksStaysEmpty) {
    // Each listed key gets its own name plus " text" as its text, so leaving a key out stands for
    // a language file that lacks it.
    const app::StringTable old = testing::keyTexts({"IDS_MSG_FAIL", "IDS_MSG_SPACE_SHORT"});
    EXPECT_EQ(backupSecondLine("IDS_DATA_WRITE_FAIL", old), "");
    EXPECT_EQ(backupSecondLine("", old), "");
    EXPECT_EQ(backupSecondLine("IDS_MSG_SPACE_SHORT", old), "IDS_MSG_SPACE_SHORT text");
}

// The blank line between the two texts appears only when there is a second text. Result 5 gives
// both lines, while result 6 has an empty second key and ends right after the first, with no
// trailing line breaks.
TEST(BackupResult, AResultWithoutTheSavingDialogReadsAsItsTwoLines) {
    const app::StringTable texts = testing::keyTexts(
        {"IDS_MSG_FAIL", "IDS_MSG_COMPLETED", "IDS_DATA_WRITE_FAIL", "IDS_MSG_SPACE_SHORT"});
    EXPECT_EQ(backupResultMessage(backupResultTexts(5), texts),
              "IDS_MSG_FAIL text\r\n\r\nIDS_DATA_WRITE_FAIL text");
    EXPECT_EQ(backupResultMessage(backupResultTexts(3), texts),
              "IDS_MSG_FAIL text\r\n\r\nIDS_MSG_SPACE_SHORT text");
    EXPECT_EQ(backupResultMessage(backupResultTexts(0), texts), "IDS_MSG_COMPLETED text");
    EXPECT_EQ(backupResultMessage(backupResultTexts(6), texts), "IDS_MSG_FAIL text");
    // A language file without the write-failure text: the first line alone.
    EXPECT_EQ(backupResultMessage(backupResultTexts(5), testing::keyTexts({"IDS_MSG_FAIL"})),
              "IDS_MSG_FAIL text");
}

TEST(UpgradeFailure, EachResultAddsItsReasonAndOthersOnlyTheBlankLines) {
    // Two numbers, 1 and 9, share the invalid-file reason, and nullopt marks a number that has
    // none.
    const std::vector<std::pair<std::int32_t, std::optional<std::string_view>>> cases = {
        {0, std::nullopt},
        {1, "IDS_UPGRADE_FAILED_INVALID_FILE"},
        {2, "IDS_UPGRADE_FAILED_DOWNLOAD"},
        {3, "IDS_UPGRADE_FAILED_MOUNT"},
        {4, "IDS_UPGRADE_FAILED_PACKAGE_OPEN"},
        {5, "IDS_UPGRADE_FAILED_PACKAGE_READ"},
        {6, "IDS_UPGRADE_FAILED_PACKAGE_INSTALL"},
        {7, "IDS_UPGRADE_FAILED_ALREADY_UPGRADING"},
        {8, "IDS_UPGRADE_CANCELLED"},
        {9, "IDS_UPGRADE_FAILED_INVALID_FILE"},
        {10, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto& [result, key] : cases) {
        EXPECT_EQ(upgradeFailureReasonKey(result), key) << "result " << result;
    }
    const app::StringTable texts =
        testing::keyTexts({"IDS_UPGRADE_FAILED", "IDS_UPGRADE_FAILED_INVALID_FILE", "IDS_UPGRADE_CANCELLED"});
    // Unlike the backup message, the separator stays even when no reason follows it.
    EXPECT_EQ(upgradeFailureText(0, texts), "IDS_UPGRADE_FAILED text\r\n\r\n");
    EXPECT_EQ(upgradeFailureText(10, texts), "IDS_UPGRADE_FAILED text\r\n\r\n");
    EXPECT_EQ(upgradeFailureText(9, texts),
              "IDS_UPGRADE_FAILED text\r\n\r\nIDS_UPGRADE_FAILED_INVALID_FILE text");
    EXPECT_EQ(upgradeFailureText(8, texts), "IDS_UPGRADE_FAILED text\r\n\r\nIDS_UPGRADE_CANCELLED text");
}

// An unknown export type still yields a usable save choice with an empty extension, where an
// unknown backup kind throws.
TEST(SetupFiles, EachRequestGetsItsDialogAndAnUnknownExportTypeTheErrorFilter) {
    struct Case {
        const char* name;
        FileChoice choice;
        std::string filter;
        std::string extension;
        bool mustExist;
        bool overwritePrompt;
    };
    // The two flags are opposites in every row: a file to be read must exist, and a file to be
    // written asks before overwriting.
    const std::vector<Case> cases = {
        {"upgrade", upgradePackageChoice(), "Upgrade File(*.pkg)", "pkg", true, false},
        {"export cfg", exportChoice(0), "Config File(*.cfg)", "cfg", false, true},
        {"export csv", exportChoice(1), "Config File(*.csv)", "csv", false, true},
        {"export type 2", exportChoice(2), "error (*)", "", false, true},
        {"export type -1", exportChoice(-1), "error (*)", "", false, true},
        {"import", importChoice(), "Config File(*.cfg)", "cfg", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.choice.filter, c.filter) << c.name;
        EXPECT_EQ(c.choice.defaultExtension, c.extension) << c.name;
        EXPECT_EQ(c.choice.mustExist, c.mustExist) << c.name;
        EXPECT_EQ(c.choice.overwritePrompt, c.overwritePrompt) << c.name;
    }
}

TEST(SetupDisconnection, AClosedChannelAndTheUsersOwnRequestAreNotShown) {
    // The range takes in -1 as well, so a negative reason is also expected to be shown; 2 and 14
    // are the only silent values in it.
    for (int reason = -1; reason <= 31; ++reason) {
        EXPECT_EQ(isSetupDisconnectionShown(reason), reason != 2 && reason != 14) << "reason " << reason;
    }
}

}  // namespace
}  // namespace monitor

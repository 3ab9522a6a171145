// The connection dialog's rules without a window: its tabs per mode, the button rules over
// pages, rights and rows, the site dialog's port and address checks, the column fit, and the
// storage pages' sizes, periods, patterns (checked by glob(3) itself) and paths.
#include <glob.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/User.h"
#include "dialogs/ConnectRules.h"
#include "dialogs/LocalStorageListing.h"
#include "tests/support/TemporaryFolder.h"

namespace monitor {
namespace {

using app::User;
using enum dialogs::ConnectPageKey;

// Vectors are compared element by element, so the order of the tabs is fixed along with their set;
// the control tests pick tabs by these indexes. Mode 3 is one past the last mode and gives an
// empty list, not a fallback page.
TEST(ConnectTabs, EachModeHasItsPagesInOrder) {
    EXPECT_EQ(dialogs::pageKeysOf(0), (std::vector<dialogs::ConnectPageKey>{site, favorite, autoSite}));
    EXPECT_EQ(dialogs::pageKeysOf(1),
              (std::vector<dialogs::ConnectPageKey>{site, autoSite, backup, storage}));
    EXPECT_EQ(dialogs::pageKeysOf(2), (std::vector<dialogs::ConnectPageKey>{site, autoSite}));
    EXPECT_TRUE(dialogs::pageKeysOf(3).empty());
    EXPECT_EQ(dialogs::connectRightOf(0), User::kRemoteLive);
    EXPECT_EQ(dialogs::connectRightOf(1), User::kRemotePlayback);
    EXPECT_EQ(dialogs::connectRightOf(2), User::kRemoteSetup);
}

// The rules are a pure function of five inputs, so each row of the table differs from a neighbour
// in as little as possible, to show which input turned a button off.
TEST(ConnectButtonRules, FollowThePageTheRowsTheSelectionTheRightsAndTheMode) {
    constexpr std::uint32_t kAll = User::kAllRights;
    // Everything except the setup right: add, edit and remove go dark while connect stays, because
    // connecting hangs on the mode's own remote right.
    constexpr std::uint32_t kNoSetup = kAll & ~User::kSetup;
    struct Case {
        dialogs::ConnectPageKey page;
        int rows;
        int selected;
        std::uint32_t authority;
        int mode;
        dialogs::ConnectButtons expected;  // add, edit, remove, connect
    };
    // Rows worth knowing: 999 rows still allow an add and 1000 do not, so a list holds at most
    // 1000. Selection 2 of 2 rows is one past the end and counts as no selection. Mode 7 has no
    // connect right, so connect is off even for a user with all rights. The autoSite, backup and
    // storage pages offer connect alone, whatever the setup right says.
    const Case cases[] = {
        {site, 5, 2, kAll, 0, {true, true, true, true}},
        {site, 5, -1, kAll, 0, {true, false, false, false}},
        {site, 0, -1, kAll, 0, {true, false, false, false}},
        {site, 999, 0, kAll, 0, {true, true, true, true}},
        {site, 1000, 0, kAll, 0, {false, true, true, true}},
        {favorite, 1000, -1, kAll, 0, {false, false, false, false}},
        {favorite, 3, 1, kAll, 0, {true, true, true, true}},
        {site, 5, 2, kNoSetup, 0, {false, false, false, true}},
        {favorite, 5, 2, kNoSetup, 0, {false, false, false, true}},
        {autoSite, 5, 2, kAll, 0, {false, false, false, true}},
        {backup, 5, 2, kAll, 1, {false, false, false, true}},
        {storage, 5, 2, kAll, 1, {false, false, false, true}},
        {autoSite, 5, -1, kAll, 2, {false, false, false, false}},
        {site, 5, 2, User::kSetup | User::kRemoteLive, 1, {true, true, true, false}},
        {site, 5, 2, User::kSetup | User::kRemotePlayback, 1, {true, true, true, true}},
        {site, 5, 2, User::kRemoteSetup, 2, {false, false, false, true}},
        {site, 5, 2, User::kRemoteLive, 2, {false, false, false, false}},
        {site, 5, 2, kAll, 7, {true, true, true, false}},
        {site, 2, 2, kAll, 0, {true, false, false, false}},
    };
    // The rights are printed in hex because they are bit flags; std::dec switches the stream back,
    // or the mode would be printed in hex too.
    for (const Case& c : cases)
        EXPECT_EQ(dialogs::connectButtonsFor(c.page, c.rows, c.selected, c.authority, c.mode), c.expected)
            << "page " << static_cast<int>(c.page) << " rows " << c.rows << " selected " << c.selected
            << " authority " << std::hex << c.authority << std::dec << " mode " << c.mode;
}

// The upper bound is 65533, not the usual 65535. Length counts as well as value: "00080" has five
// characters and reads as 80, while "000080" has six and is refused.
TEST(SiteDialogChecks, APortIsOneTo65533InDigitsOnly) {
    // 4294967297 is 2^32 + 1 and would wrap to port 1 in 32-bit arithmetic, so it must be refused,
    // not truncated. Signs, blanks and trailing letters are refused as well, where a lenient
    // parser such as atoi would take them.
    const std::pair<std::string_view, std::optional<int>> cases[] = {
        {"9000", 9000}, {"1", 1},      {"65533", 65533},    {"00080", 80},  {"0", {}},
        {"65534", {}},  {"65535", {}}, {"99999999999", {}}, {"", {}},       {"-1", {}},
        {"+80", {}},    {" 80", {}},   {"80a", {}},         {"000080", {}}, {"4294967297", {}},
    };
    for (const auto& [text, port] : cases)
        EXPECT_EQ(dialogs::parseLivePort(text), port) << '"' << text << '"';
}

// Trimming comes first and the check runs on what is left, so a trailing tab is dropped but a tab
// between letters refuses the whole text. Control characters such as 0x01 and 0x7f are not blanks:
// they refuse the address even at its edge. Blanks alone trim to nothing, which is no address.
TEST(SiteDialogChecks, AnAddressLosesItsOuterBlanksAndHoldsNoneInside) {
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"192.168.0.10", "192.168.0.10"},
        {"  recorder.local\t", "recorder.local"},
        {"a b", {}},
        {"a\tb", {}},
        {"a\nb", {}},
        {"a\x7f", {}},
        {"\x01host", {}},
        {"   ", {}},
        {"", {}},
        {"gate-1.example", "gate-1.example"},
    };
    for (const auto& [text, address] : cases)
        EXPECT_EQ(dialogs::cleanAddress(text), address) << '"' << text << '"';
}

// The last column takes what the others leave: 760 - 200 - 200 = 360. Once the row count passes
// the page's threshold, the scroll bar's 17 pixels come off too, giving 343.
TEST(ConnectColumnFit, TheLastColumnLeavesScrollRoomFromItsRowCount) {
    const int sites[] = {200, 200};
    EXPECT_EQ(dialogs::lastColumnWidth(760, sites, 28, dialogs::kRecordPageScrollRows, 17), 360);
    EXPECT_EQ(dialogs::lastColumnWidth(760, sites, 29, dialogs::kRecordPageScrollRows, 17), 343);
    const int backups[] = {280, 80};
    EXPECT_EQ(dialogs::lastColumnWidth(700, backups, 26, dialogs::kStoragePageScrollRows, 17), 340);
    EXPECT_EQ(dialogs::lastColumnWidth(700, backups, 27, dialogs::kStoragePageScrollRows, 17), 323);
    // The columns need 360 of 300 pixels here; the result stops at 0 and never becomes a negative
    // width.
    EXPECT_EQ(dialogs::lastColumnWidth(300, backups, 40, dialogs::kStoragePageScrollRows, 17), 0);
    EXPECT_EQ(dialogs::lastColumnWidth(500, {}, 0, dialogs::kRecordPageScrollRows, 17), 500);
}

// The two forms differ in more than the decimal: oneDecimal rounds and whole cuts off, so 1999
// bytes read "2.0KB" and "1KB".
TEST(StorageSizes, DecimalUnitsWithOneDecimalOrWhole) {
    struct Case {
        std::uint64_t bytes;
        std::string_view backup;
        std::string_view storage;
    };
    // The unit is chosen before rounding, so 999'999 stays in KB and reads "1000.0KB", not
    // "1.0MB". TB is the last unit, and larger sizes simply grow in front of it, up to UINT64_MAX.
    const Case cases[] = {
        {0, "0B", "0B"},
        {999, "999B", "999B"},
        {1000, "1.0KB", "1KB"},
        {1999, "2.0KB", "1KB"},
        {999'999, "1000.0KB", "999KB"},
        {1'000'000, "1.0MB", "1MB"},
        {1'500'000'000, "1.5GB", "1GB"},
        {1'000'000'000'000, "1.0TB", "1TB"},
        {2'500'000'000'000'000, "2500.0TB", "2500TB"},
        {UINT64_MAX, "18446744.1TB", "18446744TB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dialogs::formatSize(c.bytes, dialogs::SizeForm::oneDecimal), c.backup) << c.bytes;
        EXPECT_EQ(dialogs::formatSize(c.bytes, dialogs::SizeForm::whole), c.storage) << c.bytes;
    }
}

// The third argument picks the date format and the fourth the time format: 0 and 1 give year first
// with a 24-hour clock, 8 and 0 give day first with AM or PM. Each end is formatted by itself, so
// one unset end leaves the other readable.
TEST(StoragePeriods, BothEndsInTheDisplayFormatsAndAnUnsetEndAsADash) {
    using foundation::DateTime;
    const DateTime from(2012, 3, 14, 9, 5, 7);
    const DateTime to(2012, 3, 15, 23, 0, 0);
    EXPECT_EQ(dialogs::formatPeriod(from, to, 0, 1), "2012-03-14 09:05:07 ~ 2012-03-15 23:00:00");
    EXPECT_EQ(dialogs::formatPeriod(from, to, 8, 0), "14/03/2012 09:05:07 AM ~ 15/03/2012 11:00:00 PM");
    EXPECT_EQ(dialogs::formatPeriod(from, DateTime::unset(), 0, 1), "2012-03-14 09:05:07 ~ -");
    EXPECT_EQ(dialogs::formatPeriod(DateTime::unset(), DateTime::unset(), 0, 1), "- ~ -");
}

// The files glob(3) finds for a pattern, by name: the control lists by the same call.
std::vector<std::string> globbed(const std::string& pattern) {
    // Zeroed so that globfree below has an empty result to free even when glob fails.
    glob_t found{};
    std::vector<std::string> names;
    // With no flags glob sorts its matches, which lets the tests compare ordered vectors. No match
    // is a nonzero return and leaves the names empty.
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i)
            names.push_back(std::filesystem::path(found.gl_pathv[i]).filename().string());
    }
    globfree(&found);
    return names;
}

// The stream is a temporary, so the file is written and closed by the end of the statement. The
// parent folder must exist already.
void touch(const std::filesystem::path& path) {
    std::ofstream(path) << "x";
}

// Read as a pattern, "cam[1] *" would match the folders "cam1 x" and "cam1 *" and miss itself,
// since [1] stands for the single character 1. The decoy folders make an unescaped pattern fail
// visibly.
TEST(BackupPattern, AFolderWithGlobCharactersMatchesOnlyItsOwnFiles) {
    const foundation::testing::TemporaryFolder root("connect-pattern");
    for (const std::string_view name : {"cam[1] *", "cam1 x", "cam1 *", "a\\b?"}) {
        std::filesystem::create_directory(root.path() / name);
        // The file is named after the folder's first three characters, so "a\b?" holds "a\b.strg".
        touch(root.path() / name / (std::string(name.substr(0, 3)) + ".strg"));
    }
    touch(root.path() / "cam[1] *" / "stray.txt");
    touch(root.path() / "cam[1] *" / "second.strg");

    const std::string folder = (root.path() / "cam[1] *").string();
    const std::string pattern = dialogs::backupPattern(folder, "strg");
    // Only the opening bracket needs a backslash, as a closing one without it is literal. The
    // expected text uses the root path as it is, so the temporary folder's own path must hold no
    // glob characters.
    EXPECT_EQ(pattern, root.path().string() + "/cam\\[1] \\*/*.strg");
    EXPECT_EQ(globbed(pattern), (std::vector<std::string>{"cam.strg", "second.strg"}));
    EXPECT_EQ(globbed(dialogs::backupPattern((root.path() / "a\\b?").string(), "strg")),
              (std::vector<std::string>{"a\\b.strg"}));
    EXPECT_EQ(dialogs::backupPattern("/", "strg"), "/*.strg");
    EXPECT_EQ(dialogs::backupPattern("/media/usb/", "strg"), "/media/usb/*.strg");
    EXPECT_EQ(dialogs::backupPattern("", "strg"), "");
}

// Unlike the pattern, a file path is opened literally, so the glob characters in the folder must
// come through without backslashes.
TEST(BackupPaths, FolderAndFileJoinWithOneSeparator) {
    EXPECT_EQ(dialogs::backupFilePath("/", "a.strg"), "/a.strg");
    EXPECT_EQ(dialogs::backupFilePath("/media/usb", "a.strg"), "/media/usb/a.strg");
    EXPECT_EQ(dialogs::backupFilePath("/media/usb/", "a.strg"), "/media/usb/a.strg");
    EXPECT_EQ(dialogs::backupFilePath("/tmp/cam[1] *", "b.strg"), "/tmp/cam[1] */b.strg");
    EXPECT_EQ(dialogs::drivePath(1), "\\\\.\\PHYSICALDRIVE1");
    EXPECT_EQ(dialogs::drivePath(12), "\\\\.\\PHYSICALDRIVE12");
}

}  // namespace
}  // namespace monitor

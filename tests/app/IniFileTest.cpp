/*
 * Checks the reader of ini files: the rules for parsing text, then loading from disk, where a
 * missing or special file makes load return false and leaves the caller's defaults in force. One
 * text, kIni, serves both the parsing and the loading test. Lookups pass a default that differs
 * from the stored value, so the result shows whether the key was found.
 */
#include <gtest/gtest.h>

#include "app/IniFile.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/SpecialFiles.h"

namespace app {
namespace {

using testing::ScratchFolder;
using testing::writeFile;

// One lookup and its result; an expected value of "fallback" means that the key must not be found.
struct IniCase {
    const char* name;
    const char* section;
    const char* key;
    const char* expected;
};

// Lines end in CR LF or in LF alone. The second Language and the second [TORVO2] section are there
// to be ignored: the first key and the first section of a name win, so Late is never found.
constexpr const char* kIni =
    "\xEF\xBB\xBF[TORVO2]\r\n"
    "; Language=commented\n"
    "  ;Lnf=also commented\n"
    "Language=lang\r\n"
    "  Lnf\t = \tlnf/default  \r\n"
    "Quoted=\"  with spaces  \"\n"
    "Single='single'\n"
    "Mismatched=\"half'\n"
    "Equals=a=b\n"
    "no equals sign here\n"
    "Language=second\n"
    "Empty=\n"
    "[torvocallback2]\n"
    "LANGUAGE=callback-lang\n"
    "[TORVO2]\n"
    "Lnf=from a repeated section\n"
    "Late=never read\n";

TEST(IniFile, ReadsKeysWithTheProfileReadersRules) {
    IniFile ini;
    ini.parse(kIni);
    // An empty value counts as found and gives an empty string, not the fallback.
    const IniCase cases[] = {
        {"BOM skipped, CR dropped", "TORVO2", "Language", "lang"},
        {"section and key in other case", "torvo2", "LANGUAGE", "lang"},
        {"blanks and tabs trimmed", "TORVO2", "Lnf", "lnf/default"},
        {"double quotes removed, inner spaces kept", "TORVO2", "Quoted", "  with spaces  "},
        {"single quotes removed", "TORVO2", "Single", "single"},
        {"mismatched quotes kept", "TORVO2", "Mismatched", "\"half'"},
        {"split at the first equals", "TORVO2", "Equals", "a=b"},
        {"empty value", "TORVO2", "Empty", ""},
        {"other section", "TORVOCallback2", "Language", "callback-lang"},
        {"repeated section not read", "TORVO2", "Late", "fallback"},
        {"missing key", "TORVO2", "Missing", "fallback"},
        {"missing section", "Other", "Language", "fallback"},
        {"commented key is absent", "TORVO2", "; Language", "fallback"},
    };
    for (const IniCase& c : cases) {
        EXPECT_EQ(ini.getString(c.section, c.key, "fallback"), c.expected) << c.name;
    }
}

TEST(IniFile, LoadsAFileAndAMissingFileGivesTheDefaults) {
    ScratchFolder folder;
    writeFile(folder.file("app.ini"), kIni);
    IniFile ini;
    ASSERT_TRUE(ini.load(folder.file("app.ini")));
    EXPECT_EQ(ini.getString("TORVO2", "Lnf", ""), "lnf/default");

    // The same object held lnf/default from the load before; a failed load drops it, so the
    // default is returned.
    EXPECT_FALSE(ini.load(folder.file("missing.ini")));
    EXPECT_EQ(ini.getString("TORVO2", "Lnf", "default"), "default");
}

// A FIFO named as app.ini would hold a reader that opened it the usual way until a writer came;
// every special file is refused at once and reads as a missing one.
TEST(IniFile, ASpecialFileIsRefusedAtOnceAndGivesTheDefaults) {
    ScratchFolder folder;
    for (const foundation::testing::SpecialFile& file :
         foundation::testing::makeSpecialFiles(folder.path())) {
        // A new object for each file, so no result is left over from the one before.
        IniFile ini;
        EXPECT_FALSE(ini.load(file.path.string())) << file.what;
        EXPECT_EQ(ini.getString("TORVO2", "Lnf", "default"), "default") << file.what;
    }
}

}  // namespace
}  // namespace app

/*
 * Tests the reading of language files and the filling of %s tokens in their texts. A table parses
 * keys in brackets, each followed by a quoted value, and answers "####" for a key it does not
 * have. The language object first learns which files a folder holds, by code and name, and reads
 * the texts of one of them only when that language is set; init must therefore come before
 * setLanguage. The folder tests write small files and follow them through both steps.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/LanguageIdentifier.h"
#include "app/StringTable.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/SpecialFiles.h"

namespace app {
namespace {

using testing::ScratchFolder;
using testing::writeFile;

// One file text and one lookup in it. A case that concerns two keys appears twice, once for each
// key.
struct TextCase {
    const char* name;
    std::string file;
    const char* key;
    std::string expected;  // "####" when the key must be missing
};

// GoogleTest appends this to the test's name, so each case needs a unique name of letters, digits
// and underscores.
std::string caseName(const ::testing::TestParamInfo<TextCase>& info) {
    return info.param.name;
}

class StringTableParse : public ::testing::TestWithParam<TextCase> {};

TEST_P(StringTableParse, StoresWhatTheLineRulesGive) {
    StringTable table;
    table.parse(GetParam().file);
    EXPECT_EQ(table.getString(GetParam().key), GetParam().expected);
}

// One long line, to show that parse does not cut a value at a shorter length.
const std::string kLong(2000, 'x');

// Outside a value, a bracketed name becomes the waiting key and replaces an earlier one, even
// inside quotes: "Select [All]" makes All the key, and "after" is stored under it. An opening
// quote starts a value that runs to the next quote, over several lines if need be; until then
// semicolons and brackets are plain text. Spaces are trimmed from each line, but tabs are not.
// Storing a value uses up its key, so a second value in a row is dropped. Bytes that are not UTF-8
// become U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Lines, StringTableParse,
    ::testing::Values(
        TextCase{"OneLineValue", "[IDS_A]\n\"text\"\n", "IDS_A", "text"},
        TextCase{"ValueOverThreeLinesTrimmed", "[IDS_A]\n  \"first  \n   second  \n  third\" tail\n", "IDS_A",
                 "first\nsecond\nthird"},
        TextCase{"TwoKeyLinesKeepTheSecond", "[IDS_A]\n[IDS_B]\n\"b\"\n", "IDS_B", "b"},
        TextCase{"TwoKeyLinesForgetTheFirst", "[IDS_A]\n[IDS_B]\n\"b\"\n", "IDS_A", "####"},
        TextCase{"CommentedKeyLineSkipped", "[IDS_A]\n;[IDS_B]\n\"a\"\n", "IDS_A", "a"},
        TextCase{"CommentInsideOpenValueIsText", "[IDS_A]\n\"one\n;[IDS_B] two\"\n", "IDS_A",
                 "one\n;[IDS_B] two"},
        TextCase{"MissingKeyReadsHashes", "[IDS_A]\n\"a\"\n", "IDS_Z", "####"},
        TextCase{"CrlfLines", "[IDS_A]\r\n\"crlf\"\r\n", "IDS_A", "crlf"},
        TextCase{"TextAfterCrDropped", "[IDS_A]\n\"a\" \rjunk\"b\"\n", "IDS_A", "a"},
        TextCase{"TabIsNotTrimmed", "[IDS_A]\n\"\tx\n\tcontinued\t\"\n", "IDS_A", "\tx\n\tcontinued\t"},
        TextCase{"KeyLineWithoutValue", "[IDS_A]\n[IDS_B]\n", "IDS_A", "####"},
        TextCase{"ValueWithoutKey", "\"orphan\"\n[IDS_A]\n", "IDS_A", "####"},
        TextCase{"KeyForgottenAfterValue", "[IDS_A]\n\"a\"\n\"b\"\n", "IDS_A", "a"},
        TextCase{"KeyWithoutClosingBracketIgnored", "[IDS_A]\n[IDS_B\n\"a\"\n", "IDS_A", "a"},
        TextCase{"UnterminatedValueAtEndDropped", "[IDS_A]\n\"open\nnever closed\n", "IDS_A", "####"},
        TextCase{"DuplicateKeyLaterWins", "[IDS_A]\n\"first\"\n[IDS_A]\n\"second\"\n", "IDS_A", "second"},
        TextCase{"BracketInValueLineIsAKeyLine", "[IDS_A]\n\"Select [All]\"\n\"after\"\n", "All", "after"},
        TextCase{"BracketInValueLineLeavesNoValue", "[IDS_A]\n\"Select [All]\"\n", "IDS_A", "####"},
        TextCase{"BomSkipped", "\xEF\xBB\xBF[IDS_A]\n\"bom\"\n", "IDS_A", "bom"},
        TextCase{"InvalidUtf8StoredAsReplacement", "[IDS_A]\n\"a\xC3z\xFF\"\n", "IDS_A",
                 "a\xEF\xBF\xBDz\xEF\xBF\xBD"},
        TextCase{"LongValueKeptWhole", "[IDS_A]\n\"" + kLong + "\"\n", "IDS_A", kLong},
        TextCase{"KeysAreCaseSensitive", "[IDS_A]\n\"a\"\n", "ids_a", "####"},
        TextCase{"EmptyValue", "[IDS_A]\n\"\"\n", "IDS_A", ""}),
    caseName);

TEST(StringTable, AFileThatCannotBeReadLeavesTheTableEmpty) {
    StringTable table;
    // Something is stored first, so that the empty table afterwards is the work of the failed
    // load.
    table.parse("[IDS_A]\n\"a\"\n");
    EXPECT_FALSE(table.load("/nonexistent/English.lng"));
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.getString("IDS_A"), "####");
}

TEST(StringTable, ASpecialFileIsRefusedAtOnceAndLeavesTheTableEmpty) {
    ScratchFolder folder;
    for (const foundation::testing::SpecialFile& file :
         foundation::testing::makeSpecialFiles(folder.path())) {
        // A filled table for each file, so that every refusal has to empty one itself.
        StringTable table;
        table.parse("[IDS_A]\n\"a\"\n");
        EXPECT_FALSE(table.load(file.path.string())) << file.what;
        EXPECT_EQ(table.getString("IDS_A"), "####") << file.what;
    }
}

// Builds a file with a code, a display name and one text. The code is written in hexadecimal:
// "0409" is 4 * 256 + 9 = 1033, the number the tests pass to setLanguage, and "0411" is 1041.
std::string languageFile(const char* lcid, const char* name, const char* hello) {
    return std::string("; test language\n[IDS_LOCALE_ID]\n\"") + lcid + "\"\n[IDS_LOCALE_DESCRIPTION]\n\"" +
           name + "\"\n[IDS_HELLO]\n\"" + hello + "\"\n";
}

// GoogleTest builds a new fixture for each test, so neither files nor learned languages carry
// over.
class LanguageFolder : public ::testing::Test {
protected:
    ScratchFolder _folder;
    LanguageIdentifier _languages;
};

// The suffix matches in any case, and the .txt file is passed over although its content is well
// formed. Two files share 0411, and the one whose name sorts later supplies both the display name
// and the texts.
TEST_F(LanguageFolder, FindsFilesOfAnyCaseAndTheLaterNameOfOneCodeWins) {
    writeFile(_folder.file("English.LNG"), languageFile("0409", "English", "Hello"));
    writeFile(_folder.file("Japanese-a.lng"), languageFile("0411", "Japanese A", "first"));
    writeFile(_folder.file("Japanese-b.lng"), languageFile("0411", "Japanese B", "second"));
    writeFile(_folder.file("notes.txt"), languageFile("0412", "Not a language file", "no"));
    _languages.init(_folder.path());

    const std::map<std::uint32_t, std::string> expected = {{1033, "English"}, {1041, "Japanese B"}};
    EXPECT_EQ(_languages.getLanguageNames(), expected);
    // Learning the languages loads no texts; that waits for setLanguage.
    EXPECT_EQ(_languages.getStringTable().size(), 0u);

    _languages.setLanguage(1041);
    EXPECT_EQ(_languages.getLcid(), 1041u);
    EXPECT_EQ(_languages.getStringTable().getString("IDS_HELLO"), "second");
}

// A second window of the process learns the languages again: the language it then sets is read
// from the new folder, although it is the one already set.
TEST_F(LanguageFolder, TheSameLanguageSetAfterASecondLearningIsReadAgain) {
    writeFile(_folder.file("English.lng"), languageFile("0409", "English", "Hello"));
    _languages.init(_folder.path());
    _languages.setLanguage(1033);
    ASSERT_EQ(_languages.getStringTable().getString("IDS_HELLO"), "Hello");

    writeFile(_folder.file("English.lng"), languageFile("0409", "English", "Hi"));
    // Without this second init, setting 1033 again would change nothing and the text would stay
    // "Hello".
    _languages.init(_folder.path());
    _languages.setLanguage(1033);
    EXPECT_EQ(_languages.getLcid(), 1033u);
    EXPECT_EQ(_languages.getStringTable().getString("IDS_HELLO"), "Hi");
}

TEST_F(LanguageFolder, AnUnknownCodeFallsBackToEnglish) {
    writeFile(_folder.file("English.lng"), languageFile("0409", "English", "Hello"));
    _languages.init(_folder.path());
    // 1042 belongs to none of the files, so the object switches to 1033 and reports that code, not
    // the one asked for.
    _languages.setLanguage(1042);
    EXPECT_EQ(_languages.getLcid(), 1033u);
    EXPECT_EQ(_languages.getStringTable().getString("IDS_HELLO"), "Hello");
}

// The fallback is English alone: the Japanese file is not used in its place. The code still reads
// 1033 although there are no texts for it, so the code does not tell whether a file was loaded.
TEST_F(LanguageFolder, WithoutAnEnglishFileEveryTextReadsHashes) {
    writeFile(_folder.file("Japanese.lng"), languageFile("0411", "Japanese", "konnichiwa"));
    _languages.init(_folder.path());
    _languages.setLanguage(1042);
    EXPECT_EQ(_languages.getLcid(), 1033u);
    EXPECT_EQ(_languages.getStringTable().getString("IDS_HELLO"), "####");
    EXPECT_EQ(_languages.getStringTable().getString("IDS_LOCALE_ID"), "####");
}

TEST_F(LanguageFolder, TheCurrentLanguageIsNotReadAgain) {
    writeFile(_folder.file("English.lng"), languageFile("0409", "English", "Hello"));
    _languages.init(_folder.path());
    _languages.setLanguage(1033);
    // The file now differs from what was loaded, so the old text below proves that it was not read
    // a second time.
    writeFile(_folder.file("English.lng"), languageFile("0409", "English", "Changed"));
    _languages.setLanguage(1033);
    EXPECT_EQ(_languages.getStringTable().getString("IDS_HELLO"), "Hello");
}

TEST_F(LanguageFolder, AFileWithoutACodeIsFiledUnderZero) {
    writeFile(_folder.file("Odd.lng"), "[IDS_LOCALE_DESCRIPTION]\n\"Odd\"\n");
    _languages.init(_folder.path());
    // at() throws when there is no entry for 0, which fails the test.
    EXPECT_EQ(_languages.getLanguageNames().at(0), "Odd");
}

TEST_F(LanguageFolder, ForgettingTheLanguagesKeepsTheLoadedTexts) {
    writeFile(_folder.file("English.lng"), languageFile("0409", "English", "Hello"));
    writeFile(_folder.file("Japanese.lng"), languageFile("0411", "Japanese", "konnichiwa"));
    _languages.init(_folder.path());
    _languages.setLanguage(1041);
    // Drops the list of files but not the texts in use. Setting another language afterwards finds
    // no file and replaces the old texts with an empty table, so the Japanese ones don't linger
    // under a different code.
    _languages.forgetLanguages();
    EXPECT_TRUE(_languages.getLanguageNames().empty());
    EXPECT_EQ(_languages.getStringTable().getString("IDS_HELLO"), "konnichiwa");
    _languages.setLanguage(1033);
    EXPECT_EQ(_languages.getStringTable().getString("IDS_HELLO"), "####") << "no file is known any more";
}

TEST_F(LanguageFolder, AMissingFolderLeavesNoLanguages) {
    // A missing folder is no error for init; the list is just empty.
    _languages.init(_folder.file("missing"));
    EXPECT_TRUE(_languages.getLanguageNames().empty());
}

// A single value fills the first %s only, and a later one stays as it is. The value is not read as
// a format: its own %d and %s come out unchanged.
TEST(SubstituteToken, OnlyTheTokenIsReplacedAndTheValueStaysData) {
    EXPECT_EQ(substituteToken("Failed: %s.", "disk %d full %s"), "Failed: disk %d full %s.");
    EXPECT_EQ(substituteToken("Remove %s? %s", "Gate"), "Remove Gate? %s");
    EXPECT_EQ(substituteToken("No token", "x"), "No token");
}

TEST(SubstituteToken, SeveralValuesFillTheTokensLeftToRightInOnePass) {
    struct Case {
        // The views point at string literals, which outlive the test. A case built from a
        // temporary std::string would leave a dangling view.
        std::string_view pattern;
        std::initializer_list<std::string_view> values;
        std::string_view expected;
    };
    // A "%s" inside a value is not filled by the next value: "%s" and "9" give "Between %s and
    // 9.". Values beyond the last token are ignored, and tokens beyond the last value stay in the
    // text.
    const Case cases[] = {
        {"Enter an integer between %s and %s.", {"1", "65533"}, "Enter an integer between 1 and 65533."},
        {"Between %s and %s.", {"%s", "9"}, "Between %s and 9."},
        {"Between %s and %s.", {"a%", "s"}, "Between a% and s."},
        {"Only %s.", {"one", "two"}, "Only one."},
        {"%s and %s and %s", {"x"}, "x and %s and %s"},
        {"%s%s", {"1", "2"}, "12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(substituteToken(c.pattern, c.values), c.expected) << c.pattern;
}

}  // namespace
}  // namespace app

// The storage-group document reader over outside bytes: the JSON reader's compaction, number
// test, string escapes and splitting, and whole documents, hostile ones included.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/UniqueID.h"
#include "storage/JsonValue.h"
#include "storage/StorageGroupDocument.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/PythonOracle.h"

namespace storage::testing {
namespace {

// Drives the JSON reader and the document reader built on it with hand-written, Python-written and
// randomly damaged text. Input is first compacted, then split into members and elements as they
// are asked for, and scalars are interpreted from their kept text. The document tests write text
// to a temporary directory and check both whether it loads and what it yields. Much of what is
// pinned here departs from standard JSON, such as comments, octal escapes and words that turn into
// null, so a stricter parser put in its place would fail these tests.
constexpr std::string_view kRepository = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
constexpr std::string_view kLastStorage = "11111111-2222-3333-4444-555555555555";

// Writes by length in binary mode, so zero bytes and line ends arrive unchanged. Truncation lets a
// test reuse one path for texts of different length.
void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Inserts its arguments as raw JSON: a section passed as 12 is a number, and a string needs its
// own quotes. The extra text lands between two members, so a line comment in it must end with a
// line break, or it would swallow the StorageFiles member.
std::string document(std::string_view sectionValue, std::string_view files, std::string_view extra = "") {
    std::string text =
        "{\n  \"Magic\": \"StorageGroupFile\",\n  \"Version\": \"1.0\",\n  \"RepositoryID\": \"";
    text += kRepository;
    text += "\",\n  \"LastStorageID\": \"";
    text += kLastStorage;
    text += "\",\n  \"LastRecordingSectionID\": ";
    text += sectionValue;
    text += ",\n";
    text += extra;
    text += "  \"StorageFiles\": ";
    text += files;
    text += "\n}\n";
    return text;
}

// ---- compaction ----

struct CompactCase {
    const char* name;
    std::string input;
    std::string compact;
};

TEST(JsonReaderTest, CompactionDropsBlanksAndCommentsAndStopsAtForeignBytes) {
    // Shows what is left for the parser. Reading stops for good at a byte that does not belong
    // outside a string, and what was gathered so far is kept. Only the markers of a block comment
    // go: its text stays, less the blanks, so "x y" becomes "xy" in front of the next member. The
    // zero-byte case passes its length, 12, because the literal would otherwise end at that byte.
    const std::vector<CompactCase> cases = {
        {"blanks", "{ \"a\" :\t1,\r\n \"b\": 2 }", "{\"a\":1,\"b\":2}"},
        {"blanks kept in strings", "{\"a b\": \" x \"}", "{\"a b\":\" x \"}"},
        {"hash comment", "{\"a\":1, # note\n\"b\":2}", "{\"a\":1,\"b\":2}"},
        {"slash comment", "{\"a\":1, // note\n\"b\":2}", "{\"a\":1,\"b\":2}"},
        {"comment to the end", "{\"a\":1} // end", "{\"a\":1}"},
        {"block comment keeps its inside", "{\"a\":1,/* x y */\"b\":2}", "{\"a\":1,xy\"b\":2}"},
        {"unterminated block comment ends", "{\"a\":1}/* open", "{\"a\":1}"},
        {"lone slash ends", "{\"a\":1}/x{", "{\"a\":1}"},
        {"zero byte ends", std::string("{\"a\":1}\0junk", 12), "{\"a\":1}"},
        {"byte-order mark ends at once", "\xEF\xBB\xBF{\"a\":1}", ""},
        {"high bytes pass inside strings", "{\"p\":\"caf\xC3\xA9\"}", "{\"p\":\"caf\xC3\xA9\"}"},
        {"escaped quote stays escaped", "{\"a\":\"x\\\"y\"}", "{\"a\":\"x\\\"y\"}"},
        {"unterminated string ends where it began", "{\"a\":\"open", "{\"a\":"},
        {"comment signs inside strings", "{\"a\":\"#//\"}", "{\"a\":\"#//\"}"},
    };
    for (const CompactCase& c : cases) {
        EXPECT_EQ(JsonValue::compact(c.input), c.compact) << c.name;
    }
}

// ---- numbers ----

TEST(JsonReaderTest, NumberTestTakesTheDecimalOctalAndHexForms) {
    // A leading zero selects octal or hex, so 08 and 019 fail on their digits, while 0x passes
    // without any. An exponent needs digits after it and a mantissa before it. The words inf and
    // nan, which the C library would accept, are no numbers here.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"0", true},      {"12", true},     {"-12", true},  {"+12", true},    {"1.5", true},  {".5", true},
        {"0.5", true},    {"1e5", true},    {"1E+5", true}, {"1.5e-3", true}, {"0e5", true},  {"017", true},
        {"0x1F", true},   {"0x", true},     {"00", false},  {"08", false},    {"019", false}, {"0xG", false},
        {"1.2.3", false}, {"1e5e5", false}, {"1e", false},  {"e5", false},    {"", false},    {"-", false},
        {"inf", false},   {"nan", false},   {"1a", false},  {"--1", false},   {".", false},
    };
    for (const auto& [text, number] : cases) {
        EXPECT_EQ(JsonValue::isNumberText(text), number) << text;
    }
}

TEST(JsonReaderTest, NumbersReadTheirDecimalFormAndKeepTheirText) {
    const JsonValue root = JsonValue::parse("[17, 017, 0x1F, -2.5, 1e999, 1.]");
    ASSERT_EQ(root.size(), 6u);
    EXPECT_EQ(root.at(0).number(), 17.0);
    // 017 passes the number test as octal but is read as decimal 17, not 15. The original spelling
    // stays available as text.
    EXPECT_EQ(root.at(1).number(), 17.0);
    EXPECT_EQ(root.at(1).text(), "017");
    // Hex reads as its leading zero; the C library would give 31.
    EXPECT_EQ(root.at(2).number(), 0.0);
    EXPECT_EQ(root.at(2).text(), "0x1F");
    EXPECT_EQ(root.at(3).number(), -2.5);
    // The value is beyond the range of a double, yet callers get a finite number.
    EXPECT_FALSE(std::isinf(root.at(4).number()));
    EXPECT_EQ(root.at(5).number(), 1.0);
}

// ---- strings ----

TEST(JsonReaderTest, StringEscapesDecodeToBytes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("a\"b")", "a\"b"},   {R"("a\\b")", "a\\b"},
        {R"("a\/b")", "a/b"},    {R"("\b\f\n\r\t\v")", "\b\f\n\r\t\v"},
        {R"("\x41\x6a")", "Aj"}, {R"("\u00e9")", "\xE9"},
        {R"("\u4142")", "B"},    {R"("\101\377\777")", "A\xFF\xFF"},
        {R"("\q")", "q"},        {R"("\u00G1")", "u00G1"},
        {R"("\x4")", "x4"},      {R"("\12")", "12"},
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(decodeJsonString(text), bytes) << text;
    }
}

// ---- values and splitting ----

TEST(JsonReaderTest, ValuesTakeTheirTypeFromTheirText) {
    const JsonValue root =
        JsonValue::parse(R"({"s":"x","n":5,"t":true,"f":false,"z":null,"a":[1],"o":{"k":1},"T":True,"e":})");
    using Type = JsonValue::Type;
    EXPECT_EQ(root.type(), Type::Object);
    EXPECT_EQ(root.member("s").type(), Type::String);
    EXPECT_EQ(root.member("n").type(), Type::Number);
    EXPECT_EQ(root.member("t").type(), Type::Bool);
    EXPECT_TRUE(root.member("t").boolean());
    EXPECT_EQ(root.member("f").text(), "false");
    EXPECT_EQ(root.member("z").type(), Type::Null);
    EXPECT_EQ(root.member("z").text(), "null");
    EXPECT_EQ(root.member("a").type(), Type::Array);
    // Containers have no text of their own; their content is reached only through their members
    // and elements.
    EXPECT_EQ(root.member("a").text(), "");
    EXPECT_EQ(root.member("o").member("k").text(), "1");
    // Words are case-sensitive.
    EXPECT_EQ(root.member("T").type(), Type::Null);
    EXPECT_EQ(root.member("e").type(), Type::Null);
    // A missing member is absent: empty text, unlike null.
    EXPECT_FALSE(root.member("missing").isPresent());
    EXPECT_EQ(root.member("missing").text(), "");
}

TEST(JsonReaderTest, SplittingIgnoresCommasAndColonsInStringsAndBrackets) {
    const JsonValue root = JsonValue::parse(R"({"a,b":"c:d","e":[1,{"f":2}],"g":"}","a,b":"second"})");
    // A repeated name still counts as a member, although a lookup by name finds only the first.
    ASSERT_EQ(root.size(), 4u);
    EXPECT_EQ(root.member("a,b").text(), "c:d");  // the first of a name wins
    EXPECT_EQ(root.member("e").size(), 2u);
    EXPECT_EQ(root.member("e").at(1).member("f").text(), "2");
    EXPECT_EQ(root.member("g").text(), "}");
}

TEST(JsonReaderTest, TrailingCommasAndMisplacedColons) {
    // After a comma no member follows: the whole object is null.
    EXPECT_EQ(JsonValue::parse(R"({"a":1,})").type(), JsonValue::Type::Null);
    // A member without a colon has the same effect as a missing one: the whole object is lost, not
    // just that member.
    EXPECT_EQ(JsonValue::parse(R"({"a":1,"b"})").type(), JsonValue::Type::Null);
    // In an array a trailing comma adds a null element.
    const JsonValue array = JsonValue::parse(R"(["x",])");
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(array.at(1).type(), JsonValue::Type::Null);
    // An element with a colon makes the array null.
    EXPECT_EQ(JsonValue::parse(R"(["x","y":1])").type(), JsonValue::Type::Null);
    // Too short to hold members or elements.
    EXPECT_EQ(JsonValue::parse("{}").size(), 0u);
    EXPECT_EQ(JsonValue::parse("[]").size(), 0u);
    // The root must be bracketed at both ends.
    EXPECT_EQ(JsonValue::parse(R"({"a":1}x)").type(), JsonValue::Type::Null);
    EXPECT_EQ(JsonValue::parse("\"text\"").type(), JsonValue::Type::Null);
}

TEST(JsonReaderTest, SharedValuesDecodeWithoutChangingOtherHolders) {
    const JsonValue root = JsonValue::parse(R"({"a":[1,2,3]})");
    const JsonValue first = root.member("a");
    const JsonValue second = first;  // shares the undecoded node
    // Asking for the size decodes the node through one copy. The other copy and the root must give
    // the same answer afterwards, whichever of them is asked first.
    EXPECT_EQ(second.size(), 3u);
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(root.member("a").at(2).text(), "3");
}

TEST(JsonReaderTest, DeepNestingIsOnlySplitAsDeepAsItIsRead) {
    std::string text = R"({"StorageFiles":)";
    // 200000 levels would exhaust the stack if the parser went down into them by recursion.
    // Splitting only the level that is asked for finds one element in the outermost array and
    // still reaches the member behind it.
    text += std::string(200000, '[');
    text += std::string(200000, ']');
    text += ",\"k\":\"v\"}";
    const JsonValue root = JsonValue::parse(text);
    EXPECT_EQ(root.member("k").text(), "v");
    EXPECT_EQ(root.member("StorageFiles").size(), 1u);
    EXPECT_EQ(root.member("StorageFiles").at(0).text(), "");
}

// ---- whole documents ----

class StorageGroupDocumentTest : public ::testing::Test {
protected:
    TempDir _dir;
};

TEST_F(StorageGroupDocumentTest, ReadsTheMembersOfAValidDocument) {
    const std::string path = _dir.file("g.strgx");
    writeBytes(path, document("12", R"(["a.strg", "/x/b.strg", "caf\u00e9.strg"])"));
    StorageGroupDocument doc;
    ASSERT_TRUE(doc.read(path));
    EXPECT_TRUE(doc.isOpen());
    EXPECT_EQ(doc.path(), path);
    EXPECT_EQ(doc.version(), "1.0");
    EXPECT_EQ(doc.repositoryId().text(), kRepository);
    EXPECT_EQ(doc.lastStorageId().text(), kLastStorage);
    EXPECT_EQ(doc.lastRecordingSectionId(), 12);
    EXPECT_EQ(doc.storageFiles(), (std::vector<std::string>{"a.strg", "/x/b.strg", "caf\xE9.strg"}));
    doc.closeDocument();
    EXPECT_FALSE(doc.isOpen());
}

// The section and file count are compared only for valid documents, so the refused cases leave
// them at their defaults.
struct DocumentCase {
    const char* name;
    std::string text;
    bool valid;
    std::int32_t section = 0;
    std::size_t files = 0;
};

TEST_F(StorageGroupDocumentTest, DocumentTable) {
    const std::string good = document("12", R"(["a.strg"])");
    std::string lowerMagic = good;
    lowerMagic.replace(lowerMagic.find("StorageGroupFile"), 16, "storagegroupfile");
    std::string noLastStorage = good;
    // Removes the member's whole line up to the next member, so the rest stays well formed.
    noLastStorage.erase(
        noLastStorage.find("  \"LastStorageID\""),
        noLastStorage.find("  \"LastRecordingSectionID\"") - noLastStorage.find("  \"LastStorageID\""));
    std::string trailing = good;
    // Puts the comma in front of the closing brace, which makes the whole root null.
    trailing.insert(trailing.rfind('}'), ",");
    std::string emptyVersion = good;
    emptyVersion.replace(emptyVersion.find("\"1.0\""), 5, "\"\"");
    std::string noFiles = document("1", "[]");
    // The 22 characters are the comma, the line break, the indented name, the colon with its blank
    // and the empty array. Starting at the comma matters: left behind, it would be a trailing
    // comma and spoil the document.
    noFiles.erase(noFiles.find(",\n  \"StorageFiles\""), 22);
    std::string blockBeforeMagic = good;
    // After compaction the x of the comment stands directly before the quoted name, so no member
    // called Magic is found.
    blockBeforeMagic.insert(blockBeforeMagic.find("\"Magic\""), "/* x */");
    std::string noRepository = good;
    noRepository.replace(noRepository.find("\"RepositoryID\""), 14, "\"Repository\"");

    // A section is read as base-10 text up to the first character that does not fit: "7abc" gives
    // 7 and "0x1F" gives 0. Values too large stop at 2147483647. Null passes because its text is
    // the word null, which is not empty. A trailing comma in the file list adds a null element,
    // hence two files.
    const std::vector<DocumentCase> cases = {
        {"valid", good, true, 12, 1},
        {"section as a number", document("12", "[]"), true, 12, 0},
        {"section as a string", document("\"12\"", "[]"), true, 12, 0},
        {"section in hex reads base 10", document("\"0x1F\"", "[]"), true, 0, 0},
        {"section with text after it", document("\"7abc\"", "[]"), true, 7, 0},
        {"section far too large saturates", document("99999999999999999999", "[]"), true, 2147483647, 0},
        {"negative section", document("-3", "[]"), true, -3, 0},
        {"section null is not empty", document("null", "[]"), true, 0, 0},
        {"files as an object's values", document("1", R"({"x":"a","y":"b"})"), true, 1, 2},
        {"files as a string gives none", document("1", R"("a.strg")"), true, 1, 0},
        {"files with a trailing comma", document("1", R"(["a",])"), true, 1, 2},
        {"no files member", noFiles, true, 1, 0},
        {"line comments between members", document("1", "[] # end", "  // a note\n"), true, 1, 0},
        {"magic in lower case", lowerMagic, false},
        {"no last storage loads", noLastStorage, true, 12, 1},
        {"trailing comma after the last member", trailing, false},
        {"byte-order mark", "\xEF\xBB\xBF" + good, false},
        {"empty version", emptyVersion, false},
        {"no repository", noRepository, false},
        {"block comment breaks its neighbours", blockBeforeMagic, false},
        {"array root", "[" + good + "]", false},
        {"empty file", "", false},
        {"not json", "Magic=StorageGroupFile", false},
    };
    for (const DocumentCase& c : cases) {
        // The same path serves all cases; each write replaces the previous text.
        const std::string path = _dir.file("case.strgx");
        writeBytes(path, c.text);
        StorageGroupDocument doc;
        EXPECT_EQ(doc.read(path), c.valid) << c.name;
        EXPECT_EQ(doc.isOpen(), c.valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(doc.lastRecordingSectionId(), c.section) << c.name;
            EXPECT_EQ(doc.storageFiles().size(), c.files) << c.name;
        }
    }
}

TEST_F(StorageGroupDocumentTest, MissingLastStorageMatchesNoStorage) {
    std::string text = document("3", "[]");
    // The member is present but cannot be read as an identifier. The document still loads, with a
    // zero identifier in its place.
    text.replace(text.find(kLastStorage), kLastStorage.size(), "not an identifier");
    const std::string path = _dir.file("g.strgx");
    writeBytes(path, text);
    StorageGroupDocument doc;
    ASSERT_TRUE(doc.read(path));
    EXPECT_TRUE(doc.lastStorageId().isZero());
}

TEST_F(StorageGroupDocumentTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
    // One reader goes through all three refusals and must not count as open after them.
    StorageGroupDocument doc;
    EXPECT_FALSE(doc.read(_dir.file("missing.strgx")));
    // A FIFO would hold a reader until a writer comes; it is refused at once.
    const std::string fifo = _dir.file("fifo.strgx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(doc.read(fifo));
    EXPECT_FALSE(doc.read(_dir.path().string()));
    EXPECT_FALSE(doc.isOpen());
}

TEST_F(StorageGroupDocumentTest, RefusesDocumentsAboveTheSizeLimit) {
    const std::string path = _dir.file("big.strgx");
    std::string text = document("1", "[]");
    // Blanks after the closing brace are dropped by the compaction, so padding changes the size
    // but not the content. Exactly kMaximumSize bytes are accepted, one more is not.
    const std::string atLimit = text + std::string(StorageGroupDocument::kMaximumSize - text.size(), ' ');
    writeBytes(path, atLimit);
    StorageGroupDocument doc;
    EXPECT_TRUE(doc.read(path));
    writeBytes(path, atLimit + " ");
    EXPECT_FALSE(doc.read(path));
    // The same reader had the smaller document open; a failed read does not leave it open on the
    // old one.
    EXPECT_FALSE(doc.isOpen());
}

// Documents written by python3's json module, with byte paths of every value but zero as
// latin-1 text (json escapes them as \u00XX and the control bytes as \uXXXX), read back to
// the same bytes in the same order.
TEST_F(StorageGroupDocumentTest, PythonWrittenDocumentsReadBackByteForByte) {
    const std::string path = _dir.file("python.strgx");
    const std::string program = R"(
import json, random
random.seed(22)
paths = ["plain.strg", "../up/one.strg", "/abs/x y.strg", "quote\"back\\slash/", "".join(chr(b) for b in range(1, 256))]
for n in range(40):
    paths.append("".join(chr(random.randint(1, 255)) for _ in range(random.randint(1, 60))))
doc = {"Magic": "StorageGroupFile", "Version": "1", "RepositoryID": "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
       "LastStorageID": "11111111-2222-3333-4444-555555555555", "LastRecordingSectionID": 41, "StorageFiles": paths}
open(")" + path + R"(", "w").write(json.dumps(doc, indent=2))
print(binascii.hexlify("\n".join(paths).encode("latin-1")).decode())
)";
    // The script writes the document and prints the expected paths as hex, so the comparison does
    // not depend on the reader under test.
    const std::vector<std::uint8_t> expected = pythonBytes(program);
    StorageGroupDocument doc;
    ASSERT_TRUE(doc.read(path));
    std::string joined;
    for (std::size_t i = 0; i < doc.storageFiles().size(); ++i) {
        joined += (i == 0 ? "" : "\n") + doc.storageFiles()[i];
    }
    // Five fixed paths and 40 random ones. The count is checked separately because paths may
    // contain line breaks themselves, so equal joined bytes would not prove equal splitting.
    EXPECT_EQ(doc.storageFiles().size(), 45u);
    EXPECT_EQ(std::vector<std::uint8_t>(joined.begin(), joined.end()), expected);
    EXPECT_EQ(doc.lastRecordingSectionId(), 41);
}

// Seeded mutations of a valid document: every parse ends in an answer, never a crash, and
// what it yields lies inside the document.
TEST(JsonReaderTest, MutatedDocumentsAlwaysAnswer) {
    const std::string base = document("12", R"(["a.strg", {"b":"c"}, [1,2], "d\u0041"])", "  # c\n");
    // The fixed seed and the plain remainders below repeat the same edits on each run, so a
    // failing round can be reproduced.
    std::mt19937 random(20261214);
    // Mostly characters that mean something to the reader: brackets, quotes, comment signs and
    // parts of numbers. The zero byte is appended separately because the string constructor would
    // stop at one inside the literal.
    const std::string alphabet = std::string("{}[]\",:\\/#*0x1eE.-+ tn\n\xff") + std::string(1, '\0');
    int valid = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = base;
        const int edits = 1 + static_cast<int>(random() % 4);
        // One to four edits. Erasing can empty the text, and the remainder by its size would then
        // divide by zero, so the loop stops.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
                case 0:
                    text[at] = alphabet[random() % alphabet.size()];
                    break;
                case 1:
                    // Removes one to three bytes, fewer when the end of the text is closer.
                    text.erase(at, 1 + random() % 3);
                    break;
                default:
                    text.insert(at, 1, alphabet[random() % alphabet.size()]);
                    break;
            }
        }
        const JsonValue root = JsonValue::parse(text);
        if (StorageGroupDocument::isValid(root)) {
            ++valid;
        }
        // Asked even when the document is not valid, so the lookup on a null root is exercised
        // too.
        const JsonValue files = root.member("StorageFiles");
        for (std::size_t i = 0; i < files.size(); ++i) {
            // Decoding may shorten a text but must not yield more than the document holds.
            EXPECT_LE(files.at(i).text().size(), text.size());
        }
    }
    // Guards the test itself: if no mutated document stayed valid, the rounds would have exercised
    // only the refusals.
    EXPECT_GT(valid, 0);
}

}  // namespace
}  // namespace storage::testing

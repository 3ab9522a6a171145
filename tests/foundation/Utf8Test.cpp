#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Utf8.h"

namespace foundation {
namespace {

std::string toHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

// python3's own decoder, run once over every input: one hex line out per hex argument in.
std::vector<std::string> pythonRepairs(const std::vector<std::string>& inputs) {
    std::string command =
        std::string(PYTHON3_EXECUTABLE) +
        " -c 'import sys\n"
        "for h in sys.argv[1:]: print(bytes.fromhex(h[1:]).decode(\"utf-8\", \"replace\").encode().hex())'";
    for (const std::string& input : inputs) {
        command += " x" + toHex(input);  // the prefix keeps an empty input an argument
    }
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::vector<std::string> lines;
    if (!pipe) {
        ADD_FAILURE() << "popen python3";
        return lines;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        lines.push_back(text);
    }
    return lines;
}

struct RepairCase {
    const char* name;
    std::string bytes;
};

TEST(Utf8, RepairReplacesEachMaximalInvalidSubsequenceAsPythonDoes) {
    const std::vector<RepairCase> cases = {
        {"valid ascii", "plain text"},
        {"valid mixed", "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80z"},
        {"empty", ""},
        {"truncated two-byte at end", "ab\xC3"},
        {"truncated three-byte at end", "ab\xE6\x97"},
        {"truncated four-byte then ascii", "\xF0\x9F\x98x"},
        {"truncated three-byte then lead", "\xE6\x97\xC3\xA9"},
        {"overlong two-byte", "\xC0\xAF"},
        {"overlong three-byte", "\xE0\x80\xAF"},
        {"overlong four-byte", "\xF0\x80\x80\xAF"},
        {"encoded high surrogate", "\xED\xA0\x80"},
        {"encoded low surrogate", "x\xED\xBF\xBFy"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"lead F5", "\xF5\x80\x80\x80"},
        {"byte FF", "\xFF"},
        {"stray continuation",
         "a\x80"
         "b"},
        {"stray continuations in a row", "\x80\x81\xBF"},
        {"lead followed by stray", "\xC3\xA9\xA9"},
        {"last valid code point", "\xF4\x8F\xBF\xBF"},
    };
    std::vector<std::string> inputs;
    for (const RepairCase& c : cases) {
        inputs.push_back(c.bytes);
    }
    const std::vector<std::string> expected = pythonRepairs(inputs);
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string repaired = repairUtf8(cases[i].bytes);
        EXPECT_EQ(toHex(repaired), expected[i]) << cases[i].name;
        EXPECT_TRUE(isValidUtf8(repaired)) << cases[i].name;
    }
}

TEST(Utf8, ValidTextIsRecognisedAndInvalidIsNot) {
    EXPECT_TRUE(isValidUtf8("\xE6\x97\xA5\xF0\x9F\x98\x80"));
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));
    EXPECT_FALSE(isValidUtf8("\xC3"));
}

struct CutCase {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string bytesCut;
    std::string unitsCut;
};

// "a" 1 byte 1 unit; "é" 2 bytes 1 unit; "日" 3 bytes 1 unit; "😀" 4 bytes 2 units.
TEST(Utf8, CutsKeepWholeCharactersInBytesAndInUtf16Units) {
    const std::string text = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80";
    const std::vector<CutCase> cases = {
        {"limit 0", text, 0, "", ""},
        {"limit 1", text, 1, "a", "a"},
        {"inside the two-byte", text, 2, "a", "a\xC3\xA9"},
        {"after the two-byte", text, 3, "a\xC3\xA9", "a\xC3\xA9\xE6\x97\xA5"},
        {"inside the three-byte", text, 5, "a\xC3\xA9", text},
        {"after the three-byte", text, 6, "a\xC3\xA9\xE6\x97\xA5", text},
        {"inside the four-byte", text, 9, "a\xC3\xA9\xE6\x97\xA5", text},
        {"whole", text, 10, text, text},
        {"beyond", text, 100, text, text},
        {"pair not split", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 3, "", "\xF0\x9F\x98\x80"},
        {"pair does not fit in one unit", "\xF0\x9F\x98\x80", 1, "", ""},
    };
    for (const CutCase& c : cases) {
        EXPECT_EQ(std::string(cutUtf8Bytes(c.text, c.limit)), c.bytesCut) << c.name;
        EXPECT_EQ(std::string(cutUtf16Units(c.text, c.limit)), c.unitsCut) << c.name;
    }
}

}  // namespace
}  // namespace foundation

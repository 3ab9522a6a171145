/*
 * Pins down what the text buffers do at the edge of their room. A FormatableBuffer of N bytes
 * keeps at most N - 1 characters, and longer text is cut there. The answer of append tells whether
 * the text went in whole, while format replaces the content and so ends the full state.
 * FormatableString is the counterpart without such a limit.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <string>

#include "foundation/Formatable.h"

namespace foundation {
namespace {

TEST(FormatableBuffer, FormatCutsToTheFirstNMinusOneCharacters) {
    FormatableBuffer<32> buffer;
    buffer.format("%s", std::string(40, 'a').c_str());
    // 32 bytes less the terminator leave room for 31 of the 40 characters.
    EXPECT_EQ(buffer.view(), std::string(31, 'a'));
    EXPECT_TRUE(buffer.isFull());
    EXPECT_FALSE(buffer.append("x"));
    EXPECT_EQ(buffer.view(), std::string(31, 'a'));
}

TEST(FormatableBuffer, AppendFitsUpToTheLastFreeByte) {
    FormatableBuffer<17> buffer("%s", "0123456789");
    // 10 characters plus 6 make 16, which is N - 1 for N = 17, so this append still fits whole.
    EXPECT_TRUE(buffer.append("%s", "abcdef"));
    EXPECT_EQ(buffer.view(), "0123456789abcdef");
    EXPECT_EQ(buffer.length(), 16u);
    EXPECT_FALSE(buffer.append("%s", ""));  // no byte left, even for nothing
    EXPECT_FALSE(buffer.append("x"));
    EXPECT_EQ(buffer.view(), "0123456789abcdef");
}

TEST(FormatableBuffer, AppendThatIsCutAnswersFalseAndFillsTheBuffer) {
    struct Case {
        const char* start;
        const char* appended;
        bool fitted;
        const char* text;
    };
    const Case cases[] = {
        {"", "0123456789abcdef", true, "0123456789abcdef"},    // exact fit: N - 1 characters
        {"", "0123456789abcdefg", false, "0123456789abcdef"},  // one over
        {"0123456789", "abcdefg", false, "0123456789abcdef"},  // cut by an append
        {"0123456789", "abc", true, "0123456789abc"},
    };
    for (const Case& c : cases) {
        FormatableBuffer<17> buffer("%s", c.start);
        EXPECT_EQ(buffer.append("%s", c.appended), c.fitted) << c.start << " + " << c.appended;
        EXPECT_EQ(buffer.view(), c.text);
        if (!c.fitted) {
            EXPECT_FALSE(buffer.append("%d", 1)) << "after a cut every append answers false";
            EXPECT_EQ(buffer.view(), c.text);
        }
    }
}

TEST(FormatableBuffer, FormatAfterACutStartsAfresh) {
    FormatableBuffer<8> buffer("%s", "far too long");
    // 8 bytes hold seven characters, so " long" is lost.
    EXPECT_EQ(buffer.view(), "far too");
    buffer.format("%d", 42);
    EXPECT_EQ(buffer.view(), "42");
    EXPECT_TRUE(buffer.append("-%s", "ok"));
    EXPECT_STREQ(buffer.text(), "42-ok");
}

TEST(FormatableBuffer, UnsignedSixtyFourBitValues) {
    // The largest unsigned 64-bit value, 2^64 - 1; a signed conversion would print -1.
    FormatableBuffer<32> buffer("%" PRIu64, UINT64_C(18446744073709551615));
    EXPECT_STREQ(buffer.text(), "18446744073709551615");
}

TEST(FormatableString, HoldsTextsOfAnyLength) {
    FormatableString sink;
    sink.format("%s-%d", std::string(5000, 'z').c_str(), 7);
    // 5000 letters plus "-7" make 5002, so position 4998 begins the last four characters.
    EXPECT_EQ(sink.str().size(), 5002u);
    EXPECT_EQ(sink.str().substr(4998), "zz-7");
}

}  // namespace
}  // namespace foundation

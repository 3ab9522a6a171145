/*
 * Checks the conversion of YUV 4:2:0 pictures to packed 24-bit colour. The lookup tables are first
 * compared with a separate arithmetic formula over the whole input range, then with a few
 * well-known colours. The picture conversion is tested on top of that for byte order, bottom-up
 * rows, chroma shared between neighbouring pixels, and the sizes it must refuse. Output buffers
 * are prefilled with 0xAA, so that stray writes can be seen.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "screen/ColourConversion.h"
#include "tests/screen/YuvPictures.h"

namespace screen {
namespace {

using testing::formulaRgb;
using testing::OwnedPicture;

// Covers 256 x 256 x 256 = 16,777,216 triples. ASSERT ends the test at the first mismatch instead
// of printing millions of them.
TEST(ConversionTablesTest, EveryTripleEqualsTheArithmeticFormula) {
    const ConversionTables& tables = ConversionTables::instance();
    for (int y = 0; y < 256; ++y) {
        for (int u = 0; u < 256; ++u) {
            for (int v = 0; v < 256; ++v) {
                ASSERT_EQ(tables.rgb(y, u, v), formulaRgb(y, u, v)) << y << " " << u << " " << v;
            }
        }
    }
}

struct KnownColour {
    int y, u, v;
    // Red sits in the top byte, as 0xRRGGBB: the checks below expect 0x0000FE to give the output
    // bytes FE, 00, 00.
    std::uint32_t rgb;
};

class KnownColourTest : public ::testing::TestWithParam<KnownColour> {};

TEST_P(KnownColourTest, ConvertsToTheExpectedColour) {
    const KnownColour& known = GetParam();
    EXPECT_EQ(ConversionTables::instance().rgb(known.y, known.u, known.v), known.rgb);
    OwnedPicture picture(4, 2);
    picture.fill(known.y, known.u, known.v);
    std::vector<std::uint8_t> output(24, 0xAA);
    ASSERT_TRUE(convertYuv420ToRgb24(picture.y, picture.u, picture.v, output, 4, 2));
    EXPECT_EQ(output[0], known.rgb & 0xFF);  // blue first
    EXPECT_EQ(output[1], (known.rgb >> 8) & 0xFF);
    EXPECT_EQ(output[2], known.rgb >> 16);
}

INSTANTIATE_TEST_SUITE_P(
    SixTriples, KnownColourTest,
    ::testing::Values(KnownColour{16, 128, 128, 0x000000}, KnownColour{128, 128, 128, 0x828282},
                      KnownColour{235, 128, 128, 0xFEFEFE}, KnownColour{81, 90, 240, 0xFE0000},
                      KnownColour{145, 54, 34, 0x00FF00}, KnownColour{41, 240, 110, 0x0000FE}));

TEST(ConvertYuv420ToRgb24Test, FourByTwoFillsTwentyFourBytesBottomUp) {
    OwnedPicture picture(4, 2);
    std::fill_n(picture.y.begin(), 4, 16);       // first row black
    std::fill_n(picture.y.begin() + 4, 4, 235);  // second row white
    // The picture needs 4 x 2 x 3 = 24 bytes; the other 6 are a guard that must keep its 0xAA.
    std::vector<std::uint8_t> output(30, 0xAA);
    ASSERT_TRUE(convertYuv420ToRgb24(picture.y, picture.u, picture.v, output, 4, 2));
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(output[i], 254) << i;  // output row 0 is the picture's last row
    }
    for (int i = 12; i < 24; ++i) {
        EXPECT_EQ(output[i], 0) << i;
    }
    for (int i = 24; i < 30; ++i) {
        EXPECT_EQ(output[i], 0xAA) << "written past the picture at " << i;
    }
}

TEST(ConvertYuv420ToRgb24Test, PixelsFollowTheirLumaAndSharedChroma) {
    // A row is 30 bytes here, so any rounding of rows up to a multiple of 4 would shift the pixels
    // of later rows.
    OwnedPicture picture(10, 6);  // a width that is not a multiple of 4
    picture.randomise(7);
    std::vector<std::uint8_t> output(10 * 6 * 3);
    ASSERT_TRUE(convertYuv420ToRgb24(picture.y, picture.u, picture.v, output, 10, 6));
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 10; ++column) {
            const std::uint32_t rgb = picture.rgbAt(column, row);
            // Rows are stored bottom-up without padding: column 2 of row 1 starts at (4 * 10 + 2)
            // * 3 = 126.
            const std::size_t at = (static_cast<std::size_t>(5 - row) * 10 + column) * 3;
            ASSERT_EQ(output[at] | output[at + 1] << 8 | output[at + 2] << 16, rgb) << column << "," << row;
        }
    }
}

struct RefusedConversion {
    const char* name;
    int width, height;
    std::size_t outputBytes, lumaBytes;
};

class ConvertYuv420RefusalTest : public ::testing::TestWithParam<RefusedConversion> {};

TEST_P(ConvertYuv420RefusalTest, AnswersFalseAndWritesNothing) {
    const RefusedConversion& c = GetParam();
    // The chroma planes are ample for these cases, so a refusal cannot be blamed on them.
    std::vector<std::uint8_t> y(c.lumaBytes, 100), u(64, 128), v(64, 128);
    std::vector<std::uint8_t> output(c.outputBytes, 0xAA);
    EXPECT_FALSE(convertYuv420ToRgb24(y, u, v, output, c.width, c.height));
    // The count equals the buffer size when no byte was changed, which shows that the arguments
    // are checked before the first write.
    EXPECT_EQ(std::count(output.begin(), output.end(), 0xAA), static_cast<long>(output.size()));
}

// Each case breaks one rule. ShortOutput has 23 bytes where 24 are needed and ShortLuma 7 where 8
// are needed; the odd, zero and negative sizes get 64-byte buffers, so the size itself must cause
// the refusal.
INSTANTIATE_TEST_SUITE_P(Cases, ConvertYuv420RefusalTest,
                         ::testing::Values(RefusedConversion{"ShortOutput", 4, 2, 23, 8},
                                           RefusedConversion{"OddWidth", 5, 2, 64, 64},
                                           RefusedConversion{"OddHeight", 4, 3, 64, 64},
                                           RefusedConversion{"ZeroWidth", 0, 2, 64, 64},
                                           RefusedConversion{"NegativeHeight", 4, -2, 64, 64},
                                           RefusedConversion{"ShortLuma", 4, 2, 64, 7}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace screen

/*
 * Checks the row routines behind picture conversion, in a portable and an AVX2 flavour, and the
 * scaled, clipped conversion to 32-bit pixels. The same tests run against both flavours: one
 * routine converts rows of luma and half-width chroma, the other picks pixels from a row by a list
 * of columns. The scaled conversion is then compared pixel by pixel with the formula at the source
 * position that sampleIndex names. Buffers are sized to the exact need or carry guard pixels, so
 * that reading or writing too far shows up.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "screen/ColourConversion.h"
#include "screen/ConversionRows.h"
#include "tests/screen/YuvPictures.h"

namespace screen {
namespace {

using testing::formulaRgb;
using testing::sampleIndex;

constexpr std::uint32_t opaque = 0xFF000000u;
// Its top byte is 0x5A while a converted pixel has 0xFF there, so a guard that was overwritten
// with a pixel cannot pass for an untouched one.
constexpr std::uint32_t untouched = 0x5A5A5A5Au;

// Every flavour this processor runs; the others are skipped, not failed.
class ConversionRowsTest : public ::testing::TestWithParam<std::string> {
protected:
    // avx2() returns null on a processor without it. A skip raised in SetUp also keeps the test
    // body from running, so the bodies can use `flavour` without a null check.
    void SetUp() override {
        flavour = GetParam() == "portable" ? &ConversionRows::portable() : ConversionRows::avx2();
        if (flavour == nullptr) {
            GTEST_SKIP() << GetParam() << " is not supported here";
        }
    }
    const ConversionRows* flavour = nullptr;
};

// The luma row is a ramp from 0 to 255 and each call holds one u and one v, so 65,536 calls cover
// all 16,777,216 triples.
TEST_P(ConversionRowsTest, EveryTripleEqualsTheTables) {
    const ConversionTables& tables = ConversionTables::instance();
    std::vector<std::uint8_t> luma(256);
    for (int y = 0; y < 256; ++y) {
        luma[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(y);
    }
    // One chroma sample serves two pixels, so 128 pairs match the 256 luma values.
    std::vector<std::uint8_t> blueDiff(128), redDiff(128);
    std::vector<std::uint32_t> out(256);
    for (int u = 0; u < 256; ++u) {
        for (int v = 0; v < 256; ++v) {
            std::fill(blueDiff.begin(), blueDiff.end(), static_cast<std::uint8_t>(u));
            std::fill(redDiff.begin(), redDiff.end(), static_cast<std::uint8_t>(v));
            flavour->convert(luma.data(), blueDiff.data(), redDiff.data(), 128, out.data());
            for (int y = 0; y < 256; ++y) {
                ASSERT_EQ(out[static_cast<std::size_t>(y)], opaque | tables.rgb(y, u, v))
                    << y << " " << u << " " << v;
            }
        }
    }
}

// Rows of every length around the block size, each pair with its own chroma: a pixel must take
// the chroma of its own pair, and nothing may be read or written past the row (the vectors are
// sized exactly, which the address sanitizer checks).
TEST_P(ConversionRowsTest, EachPixelTakesItsPairsChromaAtEveryLength) {
    // The fixed seed gives the same samples on each run, so a failing length can be reproduced.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> sample(0, 255);
    for (int pairs = 1; pairs <= 70; ++pairs) {
        const auto size = static_cast<std::size_t>(pairs);
        std::vector<std::uint8_t> luma(2 * size), blueDiff(size), redDiff(size);
        for (auto* plane : {&luma, &blueDiff, &redDiff}) {
            for (auto& value : *plane) {
                value = static_cast<std::uint8_t>(sample(random));
            }
        }
        // The extra element past the row is a guard, checked after the conversion.
        std::vector<std::uint32_t> out(2 * size + 1, untouched);
        flavour->convert(luma.data(), blueDiff.data(), redDiff.data(), pairs, out.data());
        for (std::size_t i = 0; i < 2 * size; ++i) {
            // Pixels 6 and 7 both take chroma sample 3.
            ASSERT_EQ(out[i], opaque | formulaRgb(luma[i], blueDiff[i / 2], redDiff[i / 2]))
                << pairs << " pairs, pixel " << i;
        }
        EXPECT_EQ(out[2 * size], untouched) << "written past " << pairs << " pairs";
    }
}

struct GatherCase {
    const char* name;
    // `source` and `target` are row widths, while `first` and `count` choose the part of the
    // target row to fill. Their sum must stay within the target: Short ends at 25 + 5 = 30.
    int source, target, first, count;
};

// The column maps of the sampling rule: enlarging, unscaled, shrinking by less than two, four and
// more; blocks spanning exactly 8, 16, 31 and 32 sources; counts that are not a multiple of the
// block; starts at odd columns.
TEST_P(ConversionRowsTest, GatherPicksTheMappedPixels) {
    for (const GatherCase c :
         {GatherCase{"CifTo480", 352, 480, 0, 480}, GatherCase{"Up8x", 22, 180, 3, 173},
          GatherCase{"Unscaled", 70, 70, 1, 67}, GatherCase{"D1To480", 720, 480, 5, 461},
          GatherCase{"D1To240", 720, 240, 0, 240}, GatherCase{"Sparse", 700, 9, 2, 7},
          GatherCase{"SpanOfEight", 80, 70, 0, 70}, GatherCase{"SpanOfSixteen", 160, 70, 0, 70},
          GatherCase{"SpanOfThirtyOne", 310, 70, 0, 70}, GatherCase{"SpanOfThirtyTwo", 320, 70, 0, 70},
          GatherCase{"Short", 40, 30, 25, 5}}) {
        std::vector<int> columns;
        for (int i = 0; i < c.count; ++i) {
            columns.push_back(sampleIndex(c.first + i, c.target, c.source));
        }
        // gather is given a row that is gatherSlack pixels longer than the source, so a wide load
        // at the last columns stays inside the allocation.
        std::vector<std::uint32_t> row(static_cast<std::size_t>(c.source + ConversionRows::gatherSlack));
        for (std::size_t i = 0; i < row.size(); ++i) {
            // A pixel's value tells its column, 0x10005 being column 5, so a mismatch shows which
            // column was taken instead. The slack pixels are numbered too, so picking one of them
            // is noticed.
            row[i] = static_cast<std::uint32_t>(0x10000 + i);
        }
        std::vector<std::uint32_t> out(static_cast<std::size_t>(c.count) + 1, untouched);
        flavour->gather(row.data(), columns.data(), c.count, out.data());
        for (std::size_t i = 0; i < columns.size(); ++i) {
            ASSERT_EQ(out[i], row[static_cast<std::size_t>(columns[i])]) << c.name << " at " << i;
        }
        EXPECT_EQ(out.back(), untouched) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Flavours, ConversionRowsTest, ::testing::Values("portable", "avx2"),
                         [](const auto& param) { return param.param; });

// Compares addresses, so best() has to hand out the same shared object as avx2() or portable(),
// not an equal copy.
TEST(ConversionRowsBestTest, IsTheWidestFlavourSupported) {
    const ConversionRows* avx2 = ConversionRows::avx2();
    EXPECT_EQ(&ConversionRows::best(), avx2 != nullptr ? avx2 : &ConversionRows::portable());
}

// A picture whose planes hold exactly the bytes its sizes and stride ask for, so that a read past
// them is a read outside the allocation.
struct TightPicture {
    // The stride counts luma samples; the chroma planes use half of it, so the padding has to be
    // even.
    int width, height, stride;
    std::vector<std::uint8_t> y, u, v;

    // The last row of a plane ends at its width, without padding. A 70 x 38 picture with padding 6
    // has stride 76, hence 37 * 76 + 70 = 2882 luma bytes and 18 * 38 + 35 = 719 bytes in each
    // chroma plane.
    TightPicture(int w, int h, int padding, unsigned seed) : width(w), height(h), stride(w + padding) {
        y.resize(static_cast<std::size_t>(h - 1) * stride + w);
        u.resize(static_cast<std::size_t>(h / 2 - 1) * (stride / 2) + w / 2);
        v.resize(u.size());
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> sample(0, 255);
        for (auto* plane : {&y, &u, &v}) {
            for (auto& value : *plane) {
                value = static_cast<std::uint8_t>(sample(random));
            }
        }
    }
    // The planes are views into the vectors, so the picture has to outlive them.
    YuvPlanes planes() const { return YuvPlanes{y, u, v, width, height, stride}; }
    // With stride 76, the pixel at column 5, row 3 reads luma 3 * 76 + 5 = 233 and chroma 1 * 38 +
    // 2 = 40.
    std::uint32_t rgbAt(int column, int row) const {
        const std::size_t chroma = static_cast<std::size_t>(row / 2) * (stride / 2) + column / 2;
        return formulaRgb(y[static_cast<std::size_t>(row) * stride + column], u[chroma], v[chroma]);
    }
};

struct ScaledCase {
    const char* name;
    int width, height, padding;
    // The target sizes describe the whole scaled picture; the other four select the clip within it
    // that is really written.
    int targetWidth, targetHeight, firstColumn, firstRow, columns, rows;
};

// GoogleTest finds this overload through the argument's namespace and prints the name instead of
// the struct's raw bytes.
void PrintTo(const ScaledCase& c, std::ostream* os) {
    *os << c.name;
}

class ScaledConversionTest : public ::testing::TestWithParam<ScaledCase> {};

// Every written pixel is the table formula at the sample the rule names, and nothing outside the
// clip is written: the output rows carry a margin on both sides that must stay untouched.
TEST_P(ScaledConversionTest, WritesTheRuleSamplesInsideTheClipOnly) {
    const ScaledCase& c = GetParam();
    const TightPicture picture(c.width, c.height, c.padding, 17);
    constexpr int margin = 3;
    // With 101 columns an output row is 107 pixels long, 3 spare ones on each side.
    const int outStride = c.columns + 2 * margin;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(outStride) * c.rows, untouched);
    // The output pointer starts after the left margin of the first row. Stepping by outStride then
    // skips the right margin of one row and the left margin of the next.
    ScaledTarget target{c.targetWidth, c.targetHeight, c.firstColumn,       c.firstRow,
                        c.columns,     c.rows,         out.data() + margin, outStride};
    convertYuv420ToRgb32Scaled(picture.planes(), target);
    for (int row = 0; row < c.rows; ++row) {
        // The clip's offset is added before the mapping, so a clipped drawing takes the same
        // samples as the same part of a full one.
        const int sy = sampleIndex(c.firstRow + row, c.targetHeight, c.height);
        for (int column = -margin; column < c.columns + margin; ++column) {
            // The index cannot go below zero: row 0 at column -3 gives 0.
            const std::uint32_t written = out[static_cast<std::size_t>(row * outStride + margin + column)];
            if (column < 0 || column >= c.columns) {
                ASSERT_EQ(written, untouched) << "outside the clip at " << column << "," << row;
                continue;
            }
            const int sx = sampleIndex(c.firstColumn + column, c.targetWidth, c.width);
            ASSERT_EQ(written, opaque | picture.rgbAt(sx, sy)) << column << "," << row;
        }
    }
}

// The clips also reach the far edges: 413 + 67 = 480 and 230 + 40 = 270. Odd first columns start
// on the second pixel of a chroma pair, and the 2 x 2 picture has a single chroma sample for all
// its pixels.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaledConversionTest,
    ::testing::Values(ScaledCase{"CifInto16TileCell", 352, 288, 0, 480, 270, 0, 0, 480, 270},
                      ScaledCase{"CifInto64TileCell", 352, 288, 0, 240, 135, 0, 0, 240, 135},
                      ScaledCase{"D1Into64TileCell", 720, 576, 0, 240, 135, 0, 0, 240, 135},
                      ScaledCase{"D1ClippedFromOddColumnAndRow", 720, 576, 8, 480, 270, 37, 11, 101, 50},
                      ScaledCase{"CifClippedAtTheRightAndBottom", 352, 288, 0, 480, 270, 413, 230, 67, 40},
                      ScaledCase{"UnscaledFromAnOddColumn", 70, 38, 6, 70, 38, 3, 1, 61, 30},
                      ScaledCase{"UnscaledFromAnEvenColumnOddCount", 70, 38, 0, 70, 38, 2, 0, 67, 38},
                      ScaledCase{"UnscaledEvenPartNotAMultipleOfTheBlock", 70, 38, 2, 70, 38, 4, 3, 34, 20},
                      ScaledCase{"UnscaledWhole", 70, 38, 0, 70, 38, 0, 0, 70, 38},
                      ScaledCase{"SmallPictureIntoAScreenPart", 22, 14, 0, 1920, 1080, 901, 333, 75, 21},
                      ScaledCase{"SmallestPicture", 2, 2, 0, 5, 3, 0, 0, 5, 3},
                      ScaledCase{"ShrunkBelowTheBlock", 64, 48, 4, 7, 5, 0, 0, 7, 5},
                      ScaledCase{"ShrunkLastColumnOnly", 64, 48, 0, 9, 9, 8, 8, 1, 1}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace screen

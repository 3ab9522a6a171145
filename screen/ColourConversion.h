#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace screen {

// One decoded picture in planar YUV 4:2:0 (YV12 order of planes does not matter here: each
// plane is named). The luma rows are lumaStride bytes apart, the chroma rows half of that.
// The planes are borrowed for the duration of the call they are passed to.
struct YuvPlanes {
    std::span<const std::uint8_t> y;
    std::span<const std::uint8_t> u;
    std::span<const std::uint8_t> v;
    int width = 0;
    int height = 0;
    int lumaStride = 0;

    // True when the sizes are even and at least 2, the stride covers a row, and every plane
    // holds all the rows the sizes and stride ask for.
    bool isDrawable() const;
};

// The fixed-point BT.601 tables of the conversion: built once, on first use, and never
// written afterwards, so any number of threads may read them.
class ConversionTables {
public:
    static const ConversionTables& instance();

    // The clamp table spans the sums k from -768 to 1279; C[k] = min(max(k, 0), 511) >> 1,
    // so that an arithmetic version of the conversion reproduces it exactly.
    static constexpr int clampLow = -768;
    static constexpr int clampHigh = 1279;

    std::int32_t lumaTerm[256];    // (76309 * (i - 16)) >> 15
    std::int32_t redTermV[256];    // (104597 * (i - 128)) >> 15
    std::int32_t greenTermU[256];  // 25675 * (i - 128), not shifted
    std::int32_t greenTermV[256];  // 53279 * (i - 128), not shifted
    std::int32_t blueTermU[256];   // (132201 * (i - 128)) >> 15
    std::uint8_t clamp[clampHigh - clampLow + 1];

    std::uint8_t clampAt(int k) const { return clamp[k - clampLow]; }
    // 0x00RRGGBB of one pixel.
    std::uint32_t rgb(int y, int u, int v) const {
        const int luma = lumaTerm[y];
        const std::uint32_t red = clampAt(luma + redTermV[v]);
        const std::uint32_t green = clampAt(luma - ((greenTermU[u] + greenTermV[v]) >> 15));
        const std::uint32_t blue = clampAt(luma + blueTermU[u]);
        return red << 16 | green << 8 | blue;
    }

private:
    ConversionTables();
};

// Converts a picture whose rows are `width` bytes apart (chroma rows width / 2) into a
// bottom-up 24-bit picture of rows of width * 3 bytes, pixels stored blue, green, red: picture
// row r lands in output row height - 1 - r. Answers false, writing nothing, when a size is odd
// or not positive, or when a plane or the output is too short for the sizes.
bool convertYuv420ToRgb24(std::span<const std::uint8_t> y, std::span<const std::uint8_t> u,
                          std::span<const std::uint8_t> v, std::span<std::uint8_t> output, int width,
                          int height);

// Where a picture is stretched to and which part of the stretched picture is written.
// The picture is scaled to targetWidth x targetHeight; only the columns [firstColumn,
// firstColumn + columns) and rows [firstRow, firstRow + rows) of that target are converted,
// into `out`, which addresses target pixel (firstColumn, firstRow); out rows are outStride
// pixels apart.
struct ScaledTarget {
    int targetWidth = 0;
    int targetHeight = 0;
    int firstColumn = 0;
    int firstRow = 0;
    int columns = 0;
    int rows = 0;
    std::uint32_t* out = nullptr;
    std::ptrdiff_t outStride = 0;
};

// Converts and stretches in one pass, nearest neighbour, into 0xFFRRGGBB pixels. The
// sampling rule: target column dx of a target w pixels wide reads picture column
// sx = floor((2 * dx + 1) * W / (2 * w)), the picture column under the centre of the target
// pixel (rows alike); chroma is read at (sx / 2, sy / 2). The rule never divides by a target
// size of zero: empty targets write nothing. The planes must pass isDrawable().
void convertYuv420ToRgb32Scaled(const YuvPlanes& planes, const ScaledTarget& target);

}  // namespace screen

/*
 * Supplies planar YUV test pictures and computes, by plain arithmetic, the pixels expected from
 * converting and scaling them. A picture's samples go to the code under test through planes(),
 * while rgbAt() reads the same samples through the formula. Chroma planes have half the luma's
 * stride and height, and the indexing here relies on that.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "screen/ColourConversion.h"

namespace screen::testing {

// The conversion as plain arithmetic, independent of the tables: 0x00RRGGBB.
inline std::uint32_t formulaRgb(int y, int u, int v) {
    // The 15-bit shifts leave values at twice the 8-bit scale, so the limit is 511 and the last
    // bit is dropped here. Luma 126 with neutral chroma gives 256, then 128: grey 0x808080.
    const auto clamp = [](int k) { return static_cast<std::uint32_t>(std::min(std::max(k, 0), 511) >> 1); };
    const int luma = (76309 * (y - 16)) >> 15;
    const std::uint32_t red = clamp(luma + ((104597 * (v - 128)) >> 15));
    const std::uint32_t green = clamp(luma - ((25675 * (u - 128) + 53279 * (v - 128)) >> 15));
    const std::uint32_t blue = clamp(luma + ((132201 * (u - 128)) >> 15));
    return red << 16 | green << 8 | blue;
}

// A picture that owns its planes, with a luma stride of width + padding.
struct OwnedPicture {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> y, u, v;

    OwnedPicture(int w, int h, int padding = 0) : width(w), height(h), stride(w + padding) {
        y.assign(static_cast<std::size_t>(stride) * std::max(h, 1), 0);
        // Chroma 128 is neutral, so a new picture has no colour. Each plane keeps at least one
        // row, even for height 0.
        u.assign(static_cast<std::size_t>(stride / 2) * std::max(h / 2, 1), 128);
        v.assign(u.size(), 128);
    }
    // Random samples within [low, high] for luma and [chromaLow, chromaHigh] for chroma.
    OwnedPicture& randomise(unsigned seed, int low = 0, int high = 255, int chromaLow = 0,
                            int chromaHigh = 255) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> luma(low, high);
        std::uniform_int_distribution<int> chroma(chromaLow, chromaHigh);
        // One generator feeds y, u and v in turn, so a seed fixes the whole picture, row padding
        // included.
        for (auto& sample : y)
            sample = static_cast<std::uint8_t>(luma(random));
        for (auto& sample : u)
            sample = static_cast<std::uint8_t>(chroma(random));
        for (auto& sample : v)
            sample = static_cast<std::uint8_t>(chroma(random));
        return *this;
    }
    OwnedPicture& fill(int luma, int blueDiff, int redDiff) {
        std::fill(y.begin(), y.end(), static_cast<std::uint8_t>(luma));
        std::fill(u.begin(), u.end(), static_cast<std::uint8_t>(blueDiff));
        std::fill(v.begin(), v.end(), static_cast<std::uint8_t>(redDiff));
        return *this;
    }
    // The same content with another row padding.
    OwnedPicture restrided(int padding) const {
        // Only visible samples are copied; the padding keeps the constructor's 0 and 128.
        OwnedPicture other(width, height, padding);
        for (int row = 0; row < height; ++row) {
            std::copy_n(y.begin() + row * stride, width, other.y.begin() + row * other.stride);
        }
        for (int row = 0; row < height / 2; ++row) {
            std::copy_n(u.begin() + row * (stride / 2), width / 2,
                        other.u.begin() + row * (other.stride / 2));
            std::copy_n(v.begin() + row * (stride / 2), width / 2,
                        other.v.begin() + row * (other.stride / 2));
        }
        return other;
    }
    YuvPlanes planes() const { return YuvPlanes{y, u, v, width, height, stride}; }
    std::uint32_t rgbAt(int column, int row) const {
        // Each chroma sample serves a 2x2 block: with stride 32, column 5 of row 3 reads chroma
        // index 1 * 16 + 2 = 18.
        const std::size_t chroma = static_cast<std::size_t>(row / 2) * (stride / 2) + column / 2;
        return formulaRgb(y[static_cast<std::size_t>(row) * stride + column], u[chroma], v[chroma]);
    }
};

// The documented sampling rule: the source index under the centre of a target pixel.
inline int sampleIndex(int target, int targetSize, int sourceSize) {
    // Doubling both sides keeps the half-pixel centre in integers: 10 source pixels shrunk to 2
    // are sampled at 2 and 7. The 64-bit product avoids int overflow.
    return static_cast<int>((2LL * target + 1) * sourceSize / (2LL * targetSize));
}

}  // namespace screen::testing

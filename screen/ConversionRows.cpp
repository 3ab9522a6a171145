#include "screen/ConversionRows.h"

#include <algorithm>
#include <cstring>

#include "screen/ColourConversion.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace screen {

namespace {

void convertPortable(const std::uint8_t* luma, const std::uint8_t* blueDiff, const std::uint8_t* redDiff,
                     int pairs, std::uint32_t* out) {
    const ConversionTables& tables = ConversionTables::instance();
    for (int pair = 0; pair < pairs; ++pair) {
        out[2 * pair] = 0xFF000000u | tables.rgb(luma[2 * pair], blueDiff[pair], redDiff[pair]);
        out[2 * pair + 1] = 0xFF000000u | tables.rgb(luma[2 * pair + 1], blueDiff[pair], redDiff[pair]);
    }
}

void gatherPortable(const std::uint32_t* row, const int* columns, int count, std::uint32_t* out) {
    for (int i = 0; i < count; ++i) {
        out[i] = row[columns[i]];
    }
}

#if defined(__x86_64__)

// The table formula in 16-bit lanes, exactly. Each factor c of the form (c * x) >> 15 splits into
// n * 32768 + f with f below 32768, so (c * x) >> 15 = n * x + ((2 * x * f) >> 16), the second
// term being one mulhi (2 * x stays within 16 bits for every sample). Green sums two products
// before its shift, so it takes a madd in 32 bits. The clamp min(max(k, 0), 511) >> 1 equals
// (k >> 1) saturated to 0..255, which the byte pack does by itself.
constexpr short lumaFraction = 76309 - 2 * 32768;   // luma: 2 * d + mulhi(2 * d, f)
constexpr short redFraction = 104597 - 3 * 32768;   // red: 3 * e + mulhi(2 * e, f)
constexpr short blueFraction = 132201 - 4 * 32768;  // blue: 4 * e + mulhi(2 * e, f)
constexpr int greenBlueFactor = 25675;              // green: e_v + (25675 e_u + f e_v) >> 15
constexpr int greenRedFraction = 53279 - 1 * 32768;

// Helpers of the block below; lambdas would not inherit its instruction set.
[[gnu::target("avx2")]] inline __m256i loadWide(const std::uint8_t* samples) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples)));
}

// Chroma less its bias, in the quadword order 0, 2, 1, 3: unpacking a lane against itself then
// puts each value under its two pixels, pixels 0-15 from the low halves and 16-31 from the high.
[[gnu::target("avx2")]] inline __m256i loadChroma(const std::uint8_t* samples) {
    return _mm256_permute4x64_epi64(_mm256_sub_epi16(loadWide(samples), _mm256_set1_epi16(128)), 0xD8);
}

[[gnu::target("avx2")]] inline __m256i lumaTerm(const std::uint8_t* samples) {
    const __m256i twice = _mm256_slli_epi16(_mm256_sub_epi16(loadWide(samples), _mm256_set1_epi16(16)), 1);
    return _mm256_add_epi16(twice, _mm256_mulhi_epi16(twice, _mm256_set1_epi16(lumaFraction)));
}

// One channel of 32 pixels as bytes: luma plus (or minus) the chroma term, halved, saturated. The
// pack interleaves the two halves by lane: bytes 0-7 are pixels 0-7, 8-15 pixels 16-23, 16-23
// pixels 8-15 and 24-31 pixels 24-31.
template <bool subtract>
[[gnu::target("avx2")]] inline __m256i channel(__m256i lumaFirst, __m256i lumaSecond, __m256i term) {
    const __m256i termFirst = _mm256_unpacklo_epi16(term, term);
    const __m256i termSecond = _mm256_unpackhi_epi16(term, term);
    const __m256i first =
        subtract ? _mm256_sub_epi16(lumaFirst, termFirst) : _mm256_add_epi16(lumaFirst, termFirst);
    const __m256i second =
        subtract ? _mm256_sub_epi16(lumaSecond, termSecond) : _mm256_add_epi16(lumaSecond, termSecond);
    return _mm256_packus_epi16(_mm256_srai_epi16(first, 1), _mm256_srai_epi16(second, 1));
}

// 32 pixels from 32 luma and 16 chroma bytes at each pointer.
[[gnu::target("avx2")]] inline void convertBlockAvx2(const std::uint8_t* luma, const std::uint8_t* blueDiff,
                                                     const std::uint8_t* redDiff, std::uint32_t* out) {
    const __m256i blue = loadChroma(blueDiff);
    const __m256i red = loadChroma(redDiff);
    const __m256i twiceRed = _mm256_add_epi16(red, red);
    const __m256i twiceBlue = _mm256_add_epi16(blue, blue);
    const __m256i redTerm = _mm256_add_epi16(_mm256_add_epi16(twiceRed, red),
                                             _mm256_mulhi_epi16(twiceRed, _mm256_set1_epi16(redFraction)));
    const __m256i blueTerm = _mm256_add_epi16(_mm256_slli_epi16(blue, 2),
                                              _mm256_mulhi_epi16(twiceBlue, _mm256_set1_epi16(blueFraction)));
    const __m256i greenFactors = _mm256_set1_epi32(greenRedFraction << 16 | greenBlueFactor);
    const __m256i greenLow =
        _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(blue, red), greenFactors), 15);
    const __m256i greenHigh =
        _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(blue, red), greenFactors), 15);
    const __m256i greenTerm = _mm256_add_epi16(red, _mm256_packs_epi32(greenLow, greenHigh));

    const __m256i lumaFirst = lumaTerm(luma);
    const __m256i lumaSecond = lumaTerm(luma + 16);
    const __m256i blueBytes = channel<false>(lumaFirst, lumaSecond, blueTerm);
    const __m256i greenBytes = channel<true>(lumaFirst, lumaSecond, greenTerm);
    const __m256i redBytes = channel<false>(lumaFirst, lumaSecond, redTerm);
    const __m256i opaque = _mm256_set1_epi8(-1);
    const __m256i blueGreenLow = _mm256_unpacklo_epi8(blueBytes, greenBytes);   // pixels 0-7 | 8-15
    const __m256i blueGreenHigh = _mm256_unpackhi_epi8(blueBytes, greenBytes);  // 16-23 | 24-31
    const __m256i redAlphaLow = _mm256_unpacklo_epi8(redBytes, opaque);
    const __m256i redAlphaHigh = _mm256_unpackhi_epi8(redBytes, opaque);
    const __m256i pixels0 = _mm256_unpacklo_epi16(blueGreenLow, redAlphaLow);    // 0-3 | 8-11
    const __m256i pixels1 = _mm256_unpackhi_epi16(blueGreenLow, redAlphaLow);    // 4-7 | 12-15
    const __m256i pixels2 = _mm256_unpacklo_epi16(blueGreenHigh, redAlphaHigh);  // 16-19 | 24-27
    const __m256i pixels3 = _mm256_unpackhi_epi16(blueGreenHigh, redAlphaHigh);  // 20-23 | 28-31
    __m256i* const target = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(target, _mm256_permute2x128_si256(pixels0, pixels1, 0x20));
    _mm256_storeu_si256(target + 1, _mm256_permute2x128_si256(pixels0, pixels1, 0x31));
    _mm256_storeu_si256(target + 2, _mm256_permute2x128_si256(pixels2, pixels3, 0x20));
    _mm256_storeu_si256(target + 3, _mm256_permute2x128_si256(pixels2, pixels3, 0x31));
}

[[gnu::target("avx2")]] void convertAvx2(const std::uint8_t* luma, const std::uint8_t* blueDiff,
                                         const std::uint8_t* redDiff, int pairs, std::uint32_t* out) {
    constexpr int blockPairs = 16;
    int pair = 0;
    for (; pair + blockPairs <= pairs; pair += blockPairs) {
        convertBlockAvx2(luma + 2 * pair, blueDiff + pair, redDiff + pair, out + 2 * pair);
    }
    if (pair == pairs) {
        return;
    }
    // The last partial block goes through the same code on copies, so the rows are never read or
    // written past their ends.
    const int rest = pairs - pair;
    std::uint8_t restLuma[2 * blockPairs] = {}, restBlue[blockPairs] = {}, restRed[blockPairs] = {};
    std::uint32_t restOut[2 * blockPairs];
    std::memcpy(restLuma, luma + 2 * pair, static_cast<std::size_t>(2 * rest));
    std::memcpy(restBlue, blueDiff + pair, static_cast<std::size_t>(rest));
    std::memcpy(restRed, redDiff + pair, static_cast<std::size_t>(rest));
    convertBlockAvx2(restLuma, restBlue, restRed, restOut);
    std::memcpy(out + 2 * pair, restOut, static_cast<std::size_t>(2 * rest) * sizeof(std::uint32_t));
}

[[gnu::target("avx2")]] inline __m256 permutedGroup(const __m256i* group, __m256i offset) {
    return _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(_mm256_loadu_si256(group), offset));
}

// Lane k takes pixel offset[k] of the groups of eight pixels at from, offsets below 8 * groups
// (1, 2 or 4 groups): every group is permuted by the offsets' low three bits, then bits 3 and 4
// choose among the groups.
[[gnu::target("avx2")]] inline __m256i pick(const __m256i* from, __m256i offset, int groups) {
    __m256 pixels = permutedGroup(from, offset);
    if (groups > 1) {
        const __m256 bit3 = _mm256_castsi256_ps(_mm256_slli_epi32(offset, 28));
        pixels = _mm256_blendv_ps(pixels, permutedGroup(from + 1, offset), bit3);
        if (groups > 2) {
            const __m256 upper =
                _mm256_blendv_ps(permutedGroup(from + 2, offset), permutedGroup(from + 3, offset), bit3);
            pixels = _mm256_blendv_ps(pixels, upper, _mm256_castsi256_ps(_mm256_slli_epi32(offset, 27)));
        }
    }
    return _mm256_castps_si256(pixels);
}

// Eight target pixels at a time, from the fewest groups of eight sources that hold them: enlarging
// one, shrinking by less than two two, by less than four four. Anything sparser takes the
// hardware gather, which is slower than four permutes here.
[[gnu::target("avx2")]] void gatherAvx2(const std::uint32_t* row, const int* columns, int count,
                                        std::uint32_t* out) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + i));
        const int base = columns[i];
        const int span = columns[i + 7] - base;
        __m256i pixels;
        if (span < 32) {
            const __m256i offset = _mm256_sub_epi32(index, _mm256_set1_epi32(base));
            pixels = pick(reinterpret_cast<const __m256i*>(row + base), offset,
                          span < 8    ? 1
                          : span < 16 ? 2
                                      : 4);
        } else {
            pixels = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), index, 4);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), pixels);
    }
    gatherPortable(row, columns + i, count - i, out + i);
}

#endif

}  // namespace

const ConversionRows& ConversionRows::portable() {
    static const ConversionRows rows{"portable", convertPortable, gatherPortable};
    return rows;
}

const ConversionRows* ConversionRows::avx2() {
#if defined(__x86_64__)
    static const ConversionRows rows{"avx2", convertAvx2, gatherAvx2};
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported ? &rows : nullptr;
#else
    return nullptr;
#endif
}

const ConversionRows& ConversionRows::best() {
    static const ConversionRows& rows = avx2() != nullptr ? *avx2() : portable();
    return rows;
}

}  // namespace screen
